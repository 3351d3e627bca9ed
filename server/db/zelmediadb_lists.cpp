// Whole tables, or the part of a table that the live tracks use, for every
// library or for one. A live track is a Track row with Deleted = 0.

#include "zelmediadb.h"

#include "zelqueryresult.h"
#include "zelrowcursor.h"
#include "zelsqlitedatabase.h"

#include <QSqlQuery>

namespace {

// The three forms of a record list: the whole table, the entries used by a
// live track of any library, and those used by a live track of one library.
struct ListStatements
{
    QString all;
    QString used;
    QString perLibrary;
};

// A table linked to tracks through one link column (Track_Composer and the like).
ListStatements singleLinkStatements(
    const QString &table, const QString &alias, const QString &linkColumn, const QString &linkTable)
{
    const QString used
        = QStringLiteral("select %1 from %2 where %3 in ( select %4 from %5 cross join Track on "
                         "%5.idTrack = Track.id where ")
              .arg(QStringLiteral("%1"), table, alias, linkColumn, linkTable);
    return { QStringLiteral("select %1 from ") + table, used + QStringLiteral("Track.Deleted = 0 )"),
        used + QStringLiteral("Track.idLibrary = :idLibrary and Track.Deleted = 0 )") };
}

// A table linked to tracks through the four slots of a four-valued link table
// (Track_Artist, Track_Instrument). The per-library form binds the library id
// once per slot (":idLibrary1" to ":idLibrary4").
ListStatements fourSlotStatements(
    const QString &table, const QString &alias, const QString &slotColumn, const QString &linkTable)
{
    QStringList used;
    QStringList perLibrary;
    for (int slot = 1; slot <= 4; ++slot) {
        const QString select = QStringLiteral("select %1%2 from %3 cross join Track on %3.idTrack = Track.id "
                                              "where Track.Deleted = 0")
                                   .arg(slotColumn)
                                   .arg(slot)
                                   .arg(linkTable);
        used.append(select);
        perLibrary.append(select + QStringLiteral(" and Track.idLibrary = :idLibrary%1").arg(slot));
    }
    const QString head = QStringLiteral("select %1 from ") + table + QStringLiteral(" where ") + alias
        + QStringLiteral(" in ( ");
    return { QStringLiteral("select %1 from ") + table,
        head + used.join(QStringLiteral(" union ")) + QStringLiteral(" )"),
        head + perLibrary.join(QStringLiteral(" union ")) + QStringLiteral(" )") };
}

} // namespace

// The "used" forms read the link table first and find each link's track by
// its id ("cross join" keeps SQLite to that order). Left to itself SQLite
// walks every track and looks each up in the link table, even when that
// table is empty or small (conductors, orchestras, instruments mostly are):
// about 25 ms per list on 100 000 tracks instead of next to nothing. The
// rows and their order are the same either way: only the inner set changes
// how it is found.

template <typename T>
ZelQueryResult<T> ZelMediaDb::listRecords(const QString &all, const QString &used, const QString &perLibrary,
    qint64 idLibrary, bool showUnused, int libraryBinds)
{
    const bool oneLibrary = idLibrary >= 0;
    const QString statement = oneLibrary ? perLibrary : (showUnused ? all : used);
    QSqlQuery query = prepare(statement.arg(ZelRowTraits<T>::columns()));
    if (oneLibrary) {
        if (libraryBinds == 1) {
            query.bindValue(QStringLiteral(":idLibrary"), idLibrary);
        } else {
            for (int slot = 1; slot <= libraryBinds; ++slot)
                query.bindValue(QStringLiteral(":idLibrary%1").arg(slot), idLibrary);
        }
    }
    if (!query.exec())
        reportError(query);
    return ZelQueryResult<T>(std::move(query));
}

template <typename T> ZelQueryResult<T> ZelMediaDb::listAll(const QString &statement)
{
    QSqlQuery query = prepare(statement.arg(ZelRowTraits<T>::columns()));
    if (!query.exec())
        reportError(query);
    return ZelQueryResult<T>(std::move(query));
}

ZelQueryResult<ZelLibrary> ZelMediaDb::getLibraries(bool includeDeleted)
{
    QString statement = QStringLiteral("select %1 from Library");
    if (!includeDeleted)
        statement += QStringLiteral(" where Deleted = 0");
    return listAll<ZelLibrary>(statement);
}

ZelQueryResult<ZelGenre> ZelMediaDb::getGenres(qint64 idLibrary, bool showUnused)
{
    return listRecords<ZelGenre>(
        QStringLiteral("select %1 from GenreTree  order by genreIdParent, genreName"),
        QStringLiteral(
            "select %1 from GenreTree  where genreId in ( select idGenre from Track_Genre inner join "
            "Track on Track_Genre.idTrack = Track.id where Track.Deleted = 0 ) order by genreIdParent, "
            "genreName"),
        QStringLiteral(
            "select %1 from GenreTree where genreId in ( select idGenre from Track_Genre inner join "
            "Track on Track_Genre.idTrack = Track.id where Track.idLibrary = :idLibrary and "
            "Track.Deleted = 0 ) order by genreIdParent, genreName"),
        idLibrary, showUnused);
}

namespace {

const QString &allTracksStatement()
{
    static const QString statement
        = QStringLiteral("select %1 from Track inner join Library on Track.idLibrary = Library.id "
                         " where Track.Deleted = 0 and Library.Deleted = 0");
    return statement;
}

const QString &libraryTracksStatement()
{
    static const QString statement
        = QStringLiteral("select %1 from Track inner join Library on Track.idLibrary = Library.id "
                         " where trackIdLibrary = :idLibrary and Track.Deleted = 0 and "
                         "Library.Deleted = 0");
    return statement;
}

} // namespace

ZelQueryResult<ZelTrack> ZelMediaDb::getTracks(qint64 idLibrary)
{
    return listRecords<ZelTrack>(
        allTracksStatement(), allTracksStatement(), libraryTracksStatement(), idLibrary, false);
}

bool ZelMediaDb::forEachTrack(qint64 idLibrary, const std::function<void(ZelTrack &)> &take)
{
    const QString &statement = idLibrary >= 0 ? libraryTracksStatement() : allTracksStatement();
    ZelRowCursor rows(sqliteHandle(), statement.arg(ZelRowTraits<ZelTrack>::columns()));
    if (idLibrary >= 0)
        rows.bindValue(":idLibrary", idLibrary);
    while (rows.next()) {
        ZelTrack track = readTrack(rows);
        take(track);
    }
    reportError(rows);
    return !rows.failed();
}

void ZelMediaDb::mapFileForReading()
{
    // Up to 1 GiB of the file; SQLite reads any rest as before.
    executeStatement(QStringLiteral("PRAGMA mmap_size = 1073741824;"));
}

ZelQueryResult<ZelAlbum> ZelMediaDb::getAlbums(qint64 idLibrary, bool showUnused)
{
    return listRecords<ZelAlbum>(QStringLiteral("select %1 from Album"),
        // Each album asks its own tracks through the album index, rather
        // than every track being read to collect the albums in use.
        QStringLiteral("select %1 from Album where exists ( select 1 from Track where Track.idAlbum = "
                       "Album.id and Track.Deleted = 0 )"),
        QStringLiteral("select %1 from Album where exists ( select 1 from Track where Track.idAlbum = "
                       "Album.id and Track.idLibrary = :idLibrary and Track.Deleted = 0 )"),
        idLibrary, showUnused);
}

ZelQueryResult<ZelArtist> ZelMediaDb::getArtists(qint64 idLibrary, bool showUnused)
{
    const ListStatements statements = fourSlotStatements(QStringLiteral("Artist"), QStringLiteral("artistId"),
        QStringLiteral("idArtist"), QStringLiteral("Track_Artist"));
    return listRecords<ZelArtist>(
        statements.all, statements.used, statements.perLibrary, idLibrary, showUnused, 4);
}

ZelQueryResult<ZelArtist> ZelMediaDb::getAlbumArtistsUsed(qint64 idLibrary, bool showUnused)
{
    return listRecords<ZelArtist>(QStringLiteral("select %1 from Artist"),
        QStringLiteral(
            "select %1 from Artist where artistId in ( select idArtist from Album_Artist inner join Album "
            "on Album_Artist.idAlbum = Album.id inner join Track on Album.id = Track.idAlbum where "
            "Track.Deleted = 0 )"),
        QStringLiteral(
            "select %1 from Artist where artistId in ( select idArtist from Album_Artist inner join Album "
            "on Album_Artist.idAlbum = Album.id inner join Track on Album.id = Track.idAlbum where "
            "Track.idLibrary = :idLibrary and Track.Deleted = 0 )"),
        idLibrary, showUnused);
}

ZelQueryResult<ZelArtist> ZelMediaDb::getAlbumTrackArtists(qint64 idAlbum)
{
    // Only the first artist slot of each track counts here.
    QSqlQuery query
        = prepare(QStringLiteral("select %1 from Artist where id in ( select idArtist1 from "
                                 "Track_Artist inner join Track on Track_Artist.idTrack = Track.id "
                                 "where Track.idAlbum = :idAlbum and Track.Deleted = 0 )")
                      .arg(ZelRowTraits<ZelArtist>::columns()));
    query.bindValue(QStringLiteral(":idAlbum"), idAlbum);
    if (!query.exec())
        reportError(query);
    return ZelQueryResult<ZelArtist>(std::move(query));
}

ZelQueryResult<ZelComposer> ZelMediaDb::getComposers(qint64 idLibrary, bool showUnused)
{
    const ListStatements statements = singleLinkStatements(QStringLiteral("Composer"),
        QStringLiteral("composerId"), QStringLiteral("idComposer"), QStringLiteral("Track_Composer"));
    return listRecords<ZelComposer>(
        statements.all, statements.used, statements.perLibrary, idLibrary, showUnused);
}

ZelQueryResult<ZelGrouping> ZelMediaDb::getGroupings(qint64 idLibrary, bool showUnused)
{
    const ListStatements statements = singleLinkStatements(QStringLiteral("Grouping"),
        QStringLiteral("groupingId"), QStringLiteral("idGrouping"), QStringLiteral("Track_Grouping"));
    return listRecords<ZelGrouping>(
        statements.all, statements.used, statements.perLibrary, idLibrary, showUnused);
}

ZelQueryResult<ZelConductor> ZelMediaDb::getConductors(qint64 idLibrary, bool showUnused)
{
    const ListStatements statements = singleLinkStatements(QStringLiteral("Conductor"),
        QStringLiteral("conductorId"), QStringLiteral("idConductor"), QStringLiteral("Track_Conductor"));
    return listRecords<ZelConductor>(
        statements.all, statements.used, statements.perLibrary, idLibrary, showUnused);
}

ZelQueryResult<ZelOrchestra> ZelMediaDb::getOrchestras(qint64 idLibrary, bool showUnused)
{
    const ListStatements statements = singleLinkStatements(QStringLiteral("Orchestra"),
        QStringLiteral("orchestraId"), QStringLiteral("idOrchestra"), QStringLiteral("Track_Orchestra"));
    return listRecords<ZelOrchestra>(
        statements.all, statements.used, statements.perLibrary, idLibrary, showUnused);
}

ZelQueryResult<ZelInstrument> ZelMediaDb::getInstruments(qint64 idLibrary, bool showUnused)
{
    const ListStatements statements = fourSlotStatements(QStringLiteral("Instrument"),
        QStringLiteral("instrumentId"), QStringLiteral("idInstrument"), QStringLiteral("Track_Instrument"));
    return listRecords<ZelInstrument>(
        statements.all, statements.used, statements.perLibrary, idLibrary, showUnused, 4);
}

ZelQueryResult<ZelCoverArt> ZelMediaDb::getCoverArts()
{
    return listAll<ZelCoverArt>(QStringLiteral("select %1 from CoverArt"));
}

QList<qint64> ZelMediaDb::getTrackIds(qint64 idLibrary)
{
    QString statement = QStringLiteral("select Track.id from Track inner join Library on Track.idLibrary = "
                                       "Library.id  where Track.Deleted = 0 and Library.Deleted = 0");
    if (idLibrary >= 0)
        statement += QStringLiteral(" and Track.idLibrary = :idLibrary");
    QSqlQuery query = prepare(statement);
    if (idLibrary >= 0)
        query.bindValue(QStringLiteral(":idLibrary"), idLibrary);
    return getIds(query);
}

// The ids are collected completely before the first record is looked up, so
// the look-ups (which may run statements of their own) never interleave with
// the id statement. A row deleted in between gives a default record.
QList<ZelPlaylist> ZelMediaDb::getPlaylists()
{
    QSqlQuery query = prepare(QStringLiteral("select id from Playlist"));
    QList<ZelPlaylist> playlists;
    for (qint64 id : getIds(query))
        playlists.append(getPlaylist(id));
    return playlists;
}

QList<ZelRadio> ZelMediaDb::getRadios()
{
    QSqlQuery query = prepare(QStringLiteral("select id from Radio"));
    QList<ZelRadio> radios;
    for (qint64 id : getIds(query))
        radios.append(getRadio(id));
    return radios;
}

QList<ZelNetworkShare> ZelMediaDb::getNetworkShares()
{
    QSqlQuery query = prepare(QStringLiteral("select idLibrary from NetworkShare"));
    QList<ZelNetworkShare> shares;
    for (qint64 id : getIds(query))
        shares.append(getNetworkShare(id));
    return shares;
}

// Every distinct folder below `folder` that holds a track (deleted tracks
// included), not the folder itself. The folder is bound, never written into
// the statement, and matched exactly: letter case counts, "%", "_" and quotes
// are plain characters, and the match ends on a "/" boundary. The range
// [folder + "/", folder + "0") holds exactly the texts that begin with
// folder + "/", because "0" is the character right after "/" and Track.FilePath
// compares byte-wise.
QStringList ZelMediaDb::getTrackFolders(const QString &folder)
{
    QSqlQuery query = prepare(QStringLiteral("select FilePath from Track where FilePath >= :below and "
                                             "FilePath < :above group by FilePath"));
    query.bindValue(QStringLiteral(":below"), QString(folder + QLatin1Char('/')));
    query.bindValue(QStringLiteral(":above"), QString(folder + QLatin1Char('0')));
    return getStrings(query);
}
