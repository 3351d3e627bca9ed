// The schema upgrade ladder: one dated step after another, from the oldest
// version this program can upgrade to the current one.
//
// Every step is all or nothing. It runs inside a savepoint; when one of its
// statements fails the savepoint is rolled back, the ladder stops, and the
// version of the last step that succeeded stays stored, so the next start
// resumes at the failed step. A step must therefore be safe to run on a file
// that already holds its result (the process may stop between the commit of
// the file and the write of the version): columns and tables that exist are
// not added again and old tables are rebuilt only while in their old form.
//
// The data steps read and write the file with statements of their own that
// fit the schema the file has at that step. The record operations of the
// rest of this class select today's columns (Track.Modified, Album.Gapless,
// ...), which an old file does not have yet.

#include "zelmediadb.h"

#include "logger.h"
#include "nametemplate.h"
#include "serversettings.h"
#include "zelalbum.h"
#include "zelcolumns.h"
#include "zeldatabase.h"
#include "zelmediadbcache.h"
#include "zelrowreaders.h"
#include "zelupgradeservices.h"

#include <QFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

namespace {

const char *const SAVEPOINT = "schema_upgrade_step";

// Tables of the schema as step 2011.06.24 left them; later steps replace them.
const char *const EARLY_PLAYLIST_ENTRY
    = "CREATE TABLE PlaylistEntry ( "
      "idPlaylist INTEGER NOT NULL REFERENCES Playlist ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
      "ArtistName VARCHAR NOT NULL, "
      "Title VARCHAR NOT NULL, "
      "Length INTEGER NOT NULL, "
      "Url VARCHAR NOT NULL, "
      "OrderKey INTEGER NOT NULL )";

const char *const EARLY_RADIO
    = "CREATE TABLE Radio ( "
      "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "Title VARCHAR NOT NULL, "
      "Url VARCHAR NOT NULL, "
      "idGenre INTEGER REFERENCES GenreTree ( id ) ON DELETE SET NULL ON UPDATE CASCADE )";

// As a new file has it, except that idTrack follows a changed track id.
const char *const UPGRADED_TRACK_ARTIST
    = "CREATE TABLE Track_Artist ( "
      "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
      "idArtist1 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
      "idArtist2 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
      "idArtist3 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
      "idArtist4 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
      "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )";

const char *const TRACK_PLAYING_STATISTICS
    = "CREATE TABLE IF NOT EXISTS TrackPlayingStatistics ( "
      "id INTEGER PRIMARY KEY NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
      "LastPlayed DATETIME NOT NULL, "
      "TimesPlayed INTEGER NOT NULL )";

class SchemaUpgrade
{
public:
    explicit SchemaUpgrade(ZelMediaDb &db)
        : m_db(db)
    { }

    bool dataChanged() const { return m_dataChanged; }

    bool exec(const QString &statement)
    {
        QSqlQuery query = m_db.prepare(statement);
        if (query.exec())
            return true;
        ZelMediaDb::reportError(query);
        return false;
    }

    static bool run(QSqlQuery &query)
    {
        if (query.exec())
            return true;
        ZelMediaDb::reportError(query);
        return false;
    }

    // --- The steps, in ladder order ----------------------------------------

    bool nothing() { return true; }

    bool coverArtResolution()
    {
        return addColumn("CoverArt", "maxAxisResolution",
            "ALTER TABLE CoverArt ADD maxAxisResolution INTEGER DEFAULT (0)");
    }

    bool libraryDeleted()
    {
        return addColumn("Library", "Deleted", "ALTER TABLE Library ADD Deleted INTEGER DEFAULT (0)");
    }

    bool mergeDuplicateGenres();

    bool playingStatistics() { return exec(QString::fromUtf8(TRACK_PLAYING_STATISTICS)); }

    bool coverArtBitmap()
    {
        return addColumn(
            "CoverArt", "BmpFileName", "ALTER TABLE CoverArt ADD BmpFileName VARCHAR DEFAULT('')");
    }

    bool peopleAndPlaylists();

    bool playlistEntries()
    {
        // Only the early form (entries by artist, title and address) is
        // replaced; a table that already names entries by kind and id is
        // the user's playlists.
        if (tableExists("PlaylistEntry") && !columnExists("PlaylistEntry", "ArtistName"))
            return true;
        // The drop takes the table's index with it; a new file has it.
        return exec(QStringLiteral("drop table if exists PlaylistEntry")) && createTable("PlaylistEntry")
            && exec(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS PlaylistEntry_fk ON PlaylistEntry ( idPlaylist )"));
    }

    bool radioInfo() { return createTable("RadioInfo"); }
    bool networkShares() { return createTable("NetworkShare"); }

    bool albumGapless()
    {
        return addColumn("Album", "Gapless", "ALTER TABLE Album ADD Gapless INTEGER DEFAULT (0)");
    }

    bool albumFolders()
    {
        m_albumSplitNeeded = true;
        return addColumn("Album", "Path", "ALTER TABLE Album ADD Path VARCHAR(2500) DEFAULT('')")
            && addColumn("Album", "idLibrary",
                "ALTER TABLE Album ADD idLibrary INTEGER "
                "REFERENCES Library ( id ) ON DELETE CASCADE ON UPDATE RESTRICT");
    }

    bool trackSize()
    {
        if (!addColumn("Track", "Size", "ALTER TABLE Track ADD Size UNSIGNED INT( 10 ) DEFAULT (0)"))
            return false;
        return !m_albumSplitNeeded || splitAlbumsByFolder();
    }

    bool radioAutopopulated()
    {
        return addColumn(
            "Radio", "Autopopulated", "ALTER TABLE Radio ADD Autopopulated INTEGER(1) NOT NULL DEFAULT(0)");
    }

    bool trackNeedToUpdate()
    {
        return addColumn(
            "Track", "NeedToUpdate", "ALTER TABLE Track ADD NeedToUpdate INTEGER(1) NOT NULL DEFAULT(0)");
    }

    bool removeWmaTracks();

    bool showServerDebugLogs()
    {
        ServerSettings::setShowServersDebugLogs(true);
        return true;
    }

    bool autoDownloadCovers()
    {
        ServerSettings::setAutoDownloadCovers(true);
        return true;
    }

    bool makeDevicePictures();

    bool trackModified()
    {
        return addColumn("Track", "Modified", "ALTER TABLE Track ADD Modified DATETIME ");
    }

    bool markTracksWithoutPicture();

    bool trackFailures() { return createTable("Track_Failures"); }

    bool playingQueueCategory()
    {
        ServerSettings::CategoryList categories = ServerSettings::serverCategories();
        const QString name = QStringLiteral("playingquery");
        // A step run again after an interrupted start must not show the
        // category twice.
        const bool present = std::any_of(categories.cbegin(), categories.cend(),
            [&name](const ServerSettings::Category &c) { return c.first == name; });
        if (!present) {
            categories.append(ServerSettings::Category(name, true));
            ServerSettings::setServerCategories(categories);
        }
        return true;
    }

private:
    bool tableExists(const char *table)
    {
        QSqlQuery query = m_db.prepare(
            QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = :name"));
        query.bindValue(QStringLiteral(":name"), QString::fromUtf8(table));
        return ZelMediaDb::getFirstId(query, 0) > 0;
    }

    // Column names compare without regard to case, as SQLite does.
    bool columnExists(const char *table, const char *column)
    {
        QSqlQuery query = m_db.prepare(QStringLiteral("select name from pragma_table_info(:table)"));
        query.bindValue(QStringLiteral(":table"), QString::fromUtf8(table));
        const QStringList names = ZelMediaDb::getStrings(query);
        return names.contains(QString::fromUtf8(column), Qt::CaseInsensitive);
    }

    bool addColumn(const char *table, const char *column, const char *statement)
    {
        if (columnExists(table, column)) {
            Logger::message(QStringLiteral("Column %1.%2 is already there")
                                .arg(QLatin1String(table), QLatin1String(column)));
            return true;
        }
        return exec(QString::fromUtf8(statement));
    }

    // The table as a new file has it, unless the file already has one.
    bool createTable(const char *table)
    {
        return createTable(table, ZelMediaDb::createTableStatement(QString::fromUtf8(table)));
    }

    bool createTable(const char *table, const QString &statement)
    {
        if (tableExists(table))
            return true;
        return exec(statement);
    }

    bool rebuildTrackArtists();
    bool rebuildCoverArts();
    bool splitAlbumsByFolder();

    struct CoverFile
    {
        QString fileName;
        qint64 idAlbum = -1;
    };
    // Cover arts whose file exists, in table order.
    bool existingCoverFiles(QList<CoverFile> *covers);

    ZelMediaDb &m_db;
    bool m_albumSplitNeeded = false;
    bool m_dataChanged = false;
};

// Genres that share parent and template are one genre. The tracks and
// sub-genres of each duplicate move to the genre that stays before the
// duplicate goes: its track links would otherwise go with it (Track_Genre
// cascades deletes) and its sub-genres would hang from a parent that is gone.
// A file that runs this step again after an interrupted start has stations
// too, whose genre the delete would set to NULL.
bool SchemaUpgrade::mergeDuplicateGenres()
{
    const bool hasStations = tableExists("Radio");
    QSqlQuery groups = m_db.prepare(
        QStringLiteral("select id from GenreTree group by idParent, Template having sum(1) > 1"));
    if (!run(groups))
        return false;
    const QList<qint64> kept = ZelMediaDb::getIds(groups);
    for (qint64 keep : kept) {
        QSqlQuery others = m_db.prepare(QStringLiteral(
            "select distinct a.id from GenreTree as a left join GenreTree as b "
            "on a.idParent = b.idParent and a.Template = b.Template where a.id != :keep and b.id = :keep"));
        others.bindValue(QStringLiteral(":keep"), keep);
        if (!run(others))
            return false;
        const QList<qint64> duplicates = ZelMediaDb::getIds(others);
        for (qint64 duplicate : duplicates) {
            QSqlQuery tracks = m_db.prepare(
                QStringLiteral("update Track_Genre set idGenre = :keep where idGenre = :duplicate"));
            QSqlQuery children = m_db.prepare(
                QStringLiteral("update GenreTree set idParent = :keep where idParent = :duplicate"));
            for (QSqlQuery *query : { &tracks, &children }) {
                query->bindValue(QStringLiteral(":keep"), keep);
                query->bindValue(QStringLiteral(":duplicate"), duplicate);
            }
            QSqlQuery stations;
            if (hasStations) {
                stations = m_db.prepare(
                    QStringLiteral("update Radio set idGenre = :keep where idGenre = :duplicate"));
                stations.bindValue(QStringLiteral(":keep"), keep);
                stations.bindValue(QStringLiteral(":duplicate"), duplicate);
            }
            QSqlQuery remove = m_db.prepare(QStringLiteral("delete from GenreTree where id = :duplicate"));
            remove.bindValue(QStringLiteral(":duplicate"), duplicate);
            if (!run(tracks) || !run(children) || (hasStations && !run(stations)) || !run(remove))
                return false;
            m_dataChanged = true;
        }
    }
    return true;
}

// The schema of mid-2011: the category-tree tables go (the tree is built in
// memory since), conductors, orchestras, instruments, playlists and stations
// arrive, a track holds up to four artists, and the cover art's scaled file
// column gets its spelling right.
bool SchemaUpgrade::peopleAndPlaylists()
{
    m_db.dropIndices();
    const bool ok = exec(QStringLiteral("drop table if exists CategoryTree;"))
        && exec(QStringLiteral("drop table if exists CategoryTreeClassic;"))
        && exec(QStringLiteral("drop table if exists CategoryTreeGenres;")) && createTable("Conductor")
        && createTable("Orchestra") && createTable("Instrument") && createTable("Playlist")
        && createTable("PlaylistEntry", QString::fromUtf8(EARLY_PLAYLIST_ENTRY))
        && createTable("Radio", QString::fromUtf8(EARLY_RADIO)) && createTable("Track_Conductor")
        && createTable("Track_Instrument") && createTable("Track_Orchestra") && rebuildTrackArtists()
        && rebuildCoverArts();
    return ok && m_db.createIndices();
}

// Each old table is copied aside, dropped, made anew and filled from the
// copy. A failure anywhere undoes the whole step, so the drop never outlives
// a copy that failed.
bool SchemaUpgrade::rebuildTrackArtists()
{
    if (!columnExists("Track_Artist", "idArtist") || columnExists("Track_Artist", "idArtist1"))
        return true;
    return exec(QStringLiteral("create temporary table Track_Artist_bak ( idTrack, idArtist );"))
        && exec(QStringLiteral("insert into Track_Artist_bak select idTrack, idArtist from Track_Artist;"))
        && exec(QStringLiteral("drop table Track_Artist")) && exec(QString::fromUtf8(UPGRADED_TRACK_ARTIST))
        && exec(QStringLiteral(
            "insert into Track_Artist (idTrack, idArtist1) select idTrack, idArtist from Track_Artist_bak"))
        && exec(QStringLiteral("drop table Track_Artist_bak"));
}

bool SchemaUpgrade::rebuildCoverArts()
{
    if (!columnExists("CoverArt", "ScalledFileName"))
        return true;
    return exec(QStringLiteral("create temporary table CoverArt_bak (  id, filename, scaledfilename, "
                               "bmpfilename, idalbum, maxres);"))
        && exec(QStringLiteral(
            "insert into CoverArt_bak select id, FileName, ScalledFileName, BmpFileName, idAlbum, "
            "MaxAxisResolution from CoverArt"))
        && exec(QStringLiteral("drop table CoverArt"))
        && exec(ZelMediaDb::createTableStatement(QStringLiteral("CoverArt")))
        && exec(QStringLiteral("insert into CoverArt select * from CoverArt_bak"))
        && exec(QStringLiteral("drop table CoverArt_bak"));
}

// Albums became albums of one folder and library. An album without a folder
// takes the folder and library of its first track; every track in another
// folder or library moves to the album of the same name and compilation flag
// there, made when missing with copies of the album artist and cover arts.
bool SchemaUpgrade::splitAlbumsByFolder()
{
    Logger::debug(QStringLiteral("Update albums to version 2011.09.29"));

    struct Album
    {
        qint64 id;
        qint64 idLibrary;
        QString name;
        QString path;
        bool compilation;
    };
    struct Track
    {
        qint64 id;
        qint64 idLibrary;
        QString folder;
        QString fileName;
    };

    QList<Album> albums;
    {
        QSqlQuery query = m_db.prepare(
            QStringLiteral("select id, idLibrary, Name, Path, Compilation from Album order by id"));
        if (!query.exec()) {
            ZelMediaDb::reportError(query);
            return false;
        }
        while (query.next()) {
            albums.append(
                { query.value(0).toLongLong(), query.value(1).isNull() ? -1 : query.value(1).toLongLong(),
                    query.value(2).toString(), query.value(3).toString(), query.value(4).toLongLong() != 0 });
        }
    }

    for (Album &album : albums) {
        Logger::debug(QStringLiteral("Album: ") + album.name);
        QList<Track> tracks;
        {
            QSqlQuery query = m_db.prepare(QStringLiteral("select id, idLibrary, FilePath, FileName from "
                                                          "Track where idAlbum = :idAlbum and Deleted = 0"));
            query.bindValue(QStringLiteral(":idAlbum"), album.id);
            if (!run(query))
                return false;
            while (query.next()) {
                tracks.append({ query.value(0).toLongLong(), query.value(1).toLongLong(),
                    query.value(2).toString(), query.value(3).toString() });
            }
        }

        for (const Track &track : tracks) {
            Logger::debug(QStringLiteral("track: ") + track.folder + QLatin1Char('/') + track.fileName);
            if (album.path.isEmpty()) {
                Logger::debug(QStringLiteral("Use current album"));
                album.path = track.folder;
                album.idLibrary = track.idLibrary;
                QSqlQuery query = m_db.prepare(
                    QStringLiteral("update Album set Path = :path, idLibrary = :idLibrary where id = :id"));
                query.bindValue(QStringLiteral(":path"), album.path);
                query.bindValue(QStringLiteral(":idLibrary"), album.idLibrary);
                query.bindValue(QStringLiteral(":id"), album.id);
                if (!run(query))
                    return false;
                m_dataChanged = true;
            }
            if (album.path == track.folder && album.idLibrary == track.idLibrary)
                continue;

            Logger::debug(QStringLiteral("Try to find new album"));
            qint64 target = -1;
            {
                QSqlQuery query
                    = m_db.prepare(QStringLiteral("select id from Album where idLibrary = :idLibrary and "
                                                  "coalesce(Template, '') = :template "
                                                  "and Path = :path and Compilation = :compilation"));
                query.bindValue(QStringLiteral(":idLibrary"), track.idLibrary);
                query.bindValue(QStringLiteral(":template"), nameTemplate(album.name));
                query.bindValue(QStringLiteral(":path"), track.folder);
                query.bindValue(QStringLiteral(":compilation"), album.compilation ? 1 : 0);
                if (!run(query))
                    return false;
                target = ZelMediaDb::getFirstId(query, -1);
            }
            if (target == -1) {
                Logger::debug(QStringLiteral("Add new album ") + album.name);
                QSqlQuery insert = m_db.prepare(
                    QStringLiteral("insert into Album (idLibrary, Name, Path, Template, ReleaseDate, "
                                   "TracksTotal, DiscsTotal, Year, "
                                   "Compilation, Gapless) select :idLibrary, Name, :path, Template, "
                                   "ReleaseDate, TracksTotal, "
                                   "DiscsTotal, Year, Compilation, Gapless from Album where id = :id"));
                insert.bindValue(QStringLiteral(":idLibrary"), track.idLibrary);
                insert.bindValue(QStringLiteral(":path"), track.folder);
                insert.bindValue(QStringLiteral(":id"), album.id);
                target = m_db.insertAndGetId(insert);
                if (target == -1)
                    return false;

                QSqlQuery artist
                    = m_db.prepare(QStringLiteral("insert into Album_Artist (idAlbum, idArtist) select "
                                                  ":idNew, idArtist from Album_Artist where idAlbum = :id"));
                artist.bindValue(QStringLiteral(":idNew"), target);
                artist.bindValue(QStringLiteral(":id"), album.id);
                QSqlQuery covers
                    = m_db.prepare(QStringLiteral("insert into CoverArt (FileName, ScaledFileName, "
                                                  "BmpFileName, idAlbum, MaxAxisResolution) "
                                                  "select FileName, ScaledFileName, BmpFileName, :idNew, "
                                                  "MaxAxisResolution from CoverArt where idAlbum = :id"));
                covers.bindValue(QStringLiteral(":idNew"), target);
                covers.bindValue(QStringLiteral(":id"), album.id);
                if (!run(artist) || !run(covers))
                    return false;
            }

            QSqlQuery move
                = m_db.prepare(QStringLiteral("update Track set idAlbum = :idAlbum where id = :id"));
            move.bindValue(QStringLiteral(":idAlbum"), target);
            move.bindValue(QStringLiteral(":id"), track.id);
            if (!run(move))
                return false;
            m_dataChanged = true;
        }
    }
    return true;
}

// WMA files are no longer served; their tracks go, and tags are embedded in
// the files from now on.
bool SchemaUpgrade::removeWmaTracks()
{
    QList<qint64> ids;
    {
        QSqlQuery query = m_db.prepare(QStringLiteral(
            "select Track.id, Track.FileName from Track join Library on Library.id = Track.idLibrary "
            "where Track.Deleted = 0 and Library.Deleted = 0 order by Track.id"));
        if (!query.exec()) {
            ZelMediaDb::reportError(query);
            return false;
        }
        while (query.next()) {
            if (query.value(1).toString().endsWith(QLatin1String(".wma"), Qt::CaseInsensitive))
                ids.append(query.value(0).toLongLong());
        }
    }
    Logger::debug(QStringLiteral("Going to remove %1 WMA tracks").arg(ids.size()));
    for (qint64 id : ids) {
        QSqlQuery query = m_db.prepare(QStringLiteral("delete from Track where id = :idTrack"));
        query.bindValue(QStringLiteral(":idTrack"), id);
        if (!query.exec()) {
            ZelMediaDb::reportError(query);
            return false;
        }
        m_dataChanged = true;
    }
    ServerSettings::setEmbedTags(true);
    return true;
}

bool SchemaUpgrade::existingCoverFiles(QList<CoverFile> *covers)
{
    QSqlQuery query = m_db.prepare(QStringLiteral("select FileName, idAlbum from CoverArt order by id"));
    if (!query.exec()) {
        ZelMediaDb::reportError(query);
        return false;
    }
    while (query.next()) {
        const QString fileName = query.value(0).toString();
        if (!fileName.isEmpty() && QFile::exists(fileName))
            covers->append({ fileName, query.value(1).toLongLong() });
    }
    return true;
}

// The players show a small bitmap of each cover; make the missing ones.
bool SchemaUpgrade::makeDevicePictures()
{
    QList<CoverFile> covers;
    if (!existingCoverFiles(&covers))
        return false;
    for (const CoverFile &cover : covers) {
        ZelAlbum album;
        QString artistName;
        {
            QSqlQuery query = m_db.prepare(
                QStringLiteral("select %1 from Album where albumId = :id").arg(albumColumns()));
            query.bindValue(QStringLiteral(":id"), cover.idAlbum);
            if (!query.exec()) {
                ZelMediaDb::reportError(query);
                return false;
            }
            if (query.next())
                album = readAlbum(query);
        }
        {
            QSqlQuery query = m_db.prepare(QStringLiteral(
                "select Artist.Name from Album_Artist join Artist on Artist.id = Album_Artist.idArtist "
                "where Album_Artist.idAlbum = :id"));
            query.bindValue(QStringLiteral(":id"), cover.idAlbum);
            artistName = ZelMediaDb::getFirstString(query, QString());
        }
        ZelUpgradeServices::instance().deviceCoverPath(cover.fileName, artistName, album, false);
    }
    return true;
}

// Tracks of albums with a cover whose files carry no picture of their own get
// the cover embedded at the next tag write-back, and nothing else: marked for
// every field, files nobody had edited were given the album's values too.
bool SchemaUpgrade::markTracksWithoutPicture()
{
    QList<CoverFile> covers;
    if (!existingCoverFiles(&covers))
        return false;
    for (const CoverFile &cover : covers) {
        QList<QPair<qint64, QString>> tracks;
        {
            QSqlQuery query
                = m_db.prepare(QStringLiteral("select id, FilePath, FileName from Track where idAlbum = "
                                              ":idAlbum and Deleted = 0 and NeedToUpdate = 0"));
            query.bindValue(QStringLiteral(":idAlbum"), cover.idAlbum);
            if (!query.exec()) {
                ZelMediaDb::reportError(query);
                return false;
            }
            while (query.next()) {
                tracks.append({ query.value(0).toLongLong(),
                    query.value(1).toString() + QLatin1Char('/') + query.value(2).toString() });
            }
        }
        for (const auto &track : tracks) {
            const auto probe = ZelUpgradeServices::instance().probeEmbeddedPicture(track.second);
            if (probe != ZelUpgradeServices::PictureProbe::NoPicture)
                continue;
            QSqlQuery query
                = m_db.prepare(QStringLiteral("update Track set NeedToUpdate = :cover where id = :id"));
            query.bindValue(QStringLiteral(":cover"), qint64(ZelMediaDb::writeBackCover));
            query.bindValue(QStringLiteral(":id"), track.first);
            if (!query.exec()) {
                ZelMediaDb::reportError(query);
                return false;
            }
            m_dataChanged = true;
        }
    }
    return true;
}

struct Step
{
    const char *version;
    bool (SchemaUpgrade::*run)();
    bool logged;
    // The next step belongs to the same unit: the album split of 2011.10.05
    // needs the columns of 2011.09.29 and must not be skipped by a resume.
    bool joinedWithNext;
};

const Step STEPS[] = {
    { "2011.03.16", &SchemaUpgrade::nothing, true, false },
    { "2011.03.22", &SchemaUpgrade::coverArtResolution, true, false },
    { "2011.03.30", &SchemaUpgrade::libraryDeleted, true, false },
    { "2011.04.24", &SchemaUpgrade::mergeDuplicateGenres, true, false },
    { "2011.05.13", &SchemaUpgrade::nothing, true, false },
    { "2011.05.23", &SchemaUpgrade::nothing, true, false },
    { "2011.06.01", &SchemaUpgrade::playingStatistics, true, false },
    { "2011.06.02", &SchemaUpgrade::coverArtBitmap, true, false },
    { "2011.06.24", &SchemaUpgrade::peopleAndPlaylists, true, false },
    { "2011.07.01", &SchemaUpgrade::playlistEntries, true, false },
    { "2011.07.07", &SchemaUpgrade::radioInfo, true, false },
    { "2011.08.24", &SchemaUpgrade::networkShares, true, false },
    { "2011.09.14", &SchemaUpgrade::albumGapless, true, false },
    { "2011.09.29", &SchemaUpgrade::albumFolders, true, true },
    { "2011.10.05", &SchemaUpgrade::trackSize, true, false },
    { "2011.10.29", &SchemaUpgrade::radioAutopopulated, true, false },
    { "2012.01.11", &SchemaUpgrade::trackNeedToUpdate, true, false },
    { "2012.03.15", &SchemaUpgrade::removeWmaTracks, true, false },
    { "2012.03.18", &SchemaUpgrade::showServerDebugLogs, true, false },
    { "2012.03.20", &SchemaUpgrade::autoDownloadCovers, true, false },
    { "2012.04.10", &SchemaUpgrade::makeDevicePictures, true, false },
    { "2012.04.16", &SchemaUpgrade::trackModified, true, false },
    { "2012.04.23", &SchemaUpgrade::markTracksWithoutPicture, true, false },
    { "2012.06.01", &SchemaUpgrade::trackFailures, true, false },
    { "2012.07.12", &SchemaUpgrade::playingQueueCategory, false, false },
};

} // namespace

bool ZelMediaDb::upgradeDatabase()
{
    QMutexLocker locker(&constructionMutex());
    const QString from = readVersion();
    if (from > CURRENT_VERSION) {
        Logger::error(
            QStringLiteral("DB has version newer (%1) than a program knows (%2)").arg(from, CURRENT_VERSION));
        return true;
    }
    if (from == CURRENT_VERSION) {
        Logger::message(QStringLiteral("No need to update DB (already at ") + CURRENT_VERSION
            + QStringLiteral(" version)"));
        return true;
    }
    Logger::message(QStringLiteral("Updating DB from ") + from + QStringLiteral(" to ") + CURRENT_VERSION
        + QStringLiteral("..."));

    SchemaUpgrade upgrade(*this);
    const QString savepoint = QString::fromUtf8(SAVEPOINT);
    QString reached = from;
    bool unitOpen = false;
    bool ok = true;
    for (const Step &step : STEPS) {
        const QString version = QString::fromUtf8(step.version);
        if (version <= from)
            continue;
        if (step.logged)
            Logger::message(QStringLiteral("Updating to version ") + version);
        if (!unitOpen) {
            if (!upgrade.exec(QStringLiteral("savepoint ") + savepoint)) {
                ok = false;
                break;
            }
            unitOpen = true;
        }
        if (!(upgrade.*step.run)()) {
            if (!upgrade.exec(QStringLiteral("rollback to ") + savepoint)) {
                // Releasing the savepoint now would keep the half-done step:
                // the whole transaction has to go instead.
                Logger::error(
                    QStringLiteral("Updating DB to version %1 failed and that step could not be undone; "
                                   "nothing of the update is kept")
                        .arg(version));
                if (connection()->hasOpenTransaction())
                    m_mustRollBack = true;
                else
                    upgrade.exec(QStringLiteral("rollback"));
                ok = false;
                break;
            }
            upgrade.exec(QStringLiteral("release ") + savepoint);
            Logger::error(
                QStringLiteral("Updating DB to version %1 failed: that step was undone and the DB stays at "
                               "version %2; the update goes on from there at the next start")
                    .arg(version, reached));
            ok = false;
            break;
        }
        if (step.joinedWithNext)
            continue;
        if (!upgrade.exec(QStringLiteral("release ") + savepoint)) {
            ok = false;
            break;
        }
        unitOpen = false;
        reached = version;
        stampVersion(version);
    }

    // The data steps changed rows behind the record cache's back, and a step
    // that was undone may have cached rows that are gone again.
    if (upgrade.dataChanged() || !ok)
        cache().clear();
    if (ok)
        Logger::message(QStringLiteral("DB updated"));
    return ok;
}
