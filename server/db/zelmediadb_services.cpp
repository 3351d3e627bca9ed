// Small services of the media database: the global gapless switch, the list
// of tracks the media server failed to stream, the play counter of old files,
// the clean-up of playlist entries whose track or station is gone, and the
// library summaries.

#include "zelmediadb.h"

#include "logger.h"
#include "zelmediadbcache.h"

#include <QObject>
#include <QSqlError>
#include <QVariant>

#include <utility>

// ---------------------------------------------------------------------------
// Gapless switch, track failures, play statistics, orphan playlist entries
// ---------------------------------------------------------------------------

bool ZelMediaDb::makeAllGapless(int flags)
{
    // Only bit value 4 switches every album gapless; any other value, the
    // settings' 8 ("global switch off") included, takes the bit away again
    // and leaves the album's own two bits as they were.
    const bool allGapless = (flags & ZelAlbum::gfAllGapless) != 0;
    QSqlQuery query = prepare(allGapless ? QStringLiteral("update album set Gapless = (Gapless | 4)")
                                         : QStringLiteral("update album set Gapless = (Gapless & 3)"));
    if (!query.exec()) {
        Logger::message(query.lastError().text());
        return false;
    }

    ZelMediaDbCache &records = cache();
    ZelMediaDbCache::WriteScope scope(records);
    for (auto it = records.albums.begin(); it != records.albums.end(); ++it) {
        if (allGapless)
            it->Gapless |= ZelAlbum::gfAllGapless;
        else
            it->Gapless &= ZelAlbum::gfAlbumMask;
        scope.changed(records.albums, it.key());
    }
    return true;
}

bool ZelMediaDb::addTrackFailure(qint64 idTrack, const QString &description)
{
    // idTrack is unique with ON CONFLICT REPLACE: a second failure of one
    // track replaces the first.
    QSqlQuery query = prepare(
        QStringLiteral("insert into Track_Failures (idTrack, description) values (:idTrack, :desc)"));
    query.bindValue(QStringLiteral(":idTrack"), idTrack);
    query.bindValue(QStringLiteral(":desc"), description);
    if (query.exec())
        return true;
    reportError(query);
    return false;
}

bool ZelMediaDb::eraseTrackFailures(qint64 idTrack)
{
    QSqlQuery query = prepare(QStringLiteral("delete from Track_Failures where idTrack=:idTrackFailures"));
    query.bindValue(QStringLiteral(":idTrackFailures"), idTrack);
    if (query.exec())
        return true;
    Logger::message(__FILE__, "ZelMediaDb::eraseTrackFailures", __LINE__, query.lastError().text());
    return false;
}

bool ZelMediaDb::eraseAllTrackFailures()
{
    QSqlQuery query = prepare(QStringLiteral("delete from Track_Failures"));
    if (query.exec())
        return true;
    Logger::message(__FILE__, "ZelMediaDb::eraseAllTrackFailures", __LINE__, query.lastError().text());
    return false;
}

QList<ZelTrackFailure> ZelMediaDb::getAllTrackFailures()
{
    QList<ZelTrackFailure> failures;
    QSqlQuery query = prepare(QStringLiteral("select * from Track_Failures"));
    if (!query.exec()) {
        Logger::message(__FILE__, "ZelMediaDb::getAllTrackFailures", __LINE__, query.lastError().text());
        return failures;
    }
    // Columns: id, idTrack, description. The file name, content and size of
    // the record are the task executor's to fill.
    while (query.next())
        failures.append(ZelTrackFailure(query.value(1).toLongLong(), query.value(2).toString()));
    return failures;
}

void ZelMediaDb::updatePlayingStatistics(qint64 idTrack)
{
    // The insert fails on the primary key for every play but the first; only
    // a failed update means something is wrong, and then both are shown.
    QSqlQuery insert = prepare(QStringLiteral(
        "insert into TrackPlayingStatistics (id, LastPlayed, TimesPlayed) values (:id, datetime(), 0)"));
    insert.bindValue(QStringLiteral(":id"), idTrack);
    insert.exec();

    QSqlQuery update = prepare(QStringLiteral("update TrackPlayingStatistics set LastPlayed = datetime(), "
                                              "TimesPlayed = TimesPlayed + 1 where id = :id"));
    update.bindValue(QStringLiteral(":id"), idTrack);
    if (!update.exec()) {
        reportError(insert);
        reportError(update);
    }
}

void ZelMediaDb::removeOrphanPlaylistEntries(bool removeEmptyPlaylists)
{
    // Kind 3 is a track too: one dropped on the playlist with its album's
    // rows, which the playlist shows grouped by album. Left out, its entries
    // outlived their tracks for good.
    const QString orphan = QStringLiteral("(TypeCode in (1, 3) and (idEntry not in (select id from Track)   "
                                          "or idEntry in (select id from Track where Deleted = 1))) "
                                          "or (TypeCode = 2 and idEntry not in (select id from Radio))");

    // Only a playlist that this clean-up empties goes with its entries: one
    // the user made and has not filled yet is no leftover of the removal.
    QList<qint64> losing;
    if (removeEmptyPlaylists) {
        QSqlQuery touched
            = prepare(QStringLiteral("select distinct idPlaylist from PlaylistEntry where ") + orphan);
        if (touched.exec()) {
            while (touched.next())
                losing.append(touched.value(0).toLongLong());
        } else {
            reportError(touched);
        }
    }

    QSqlQuery entries = prepare(QStringLiteral("delete from PlaylistEntry where ") + orphan);
    if (!entries.exec())
        reportError(entries);

    if (!losing.isEmpty()) {
        QSqlQuery playlists
            = prepare(QStringLiteral("delete from Playlist where id = :id and not exists "
                                     "(select 1 from PlaylistEntry where idPlaylist = :owner)"));
        for (const qint64 id : std::as_const(losing)) {
            playlists.bindValue(QStringLiteral(":id"), id);
            playlists.bindValue(QStringLiteral(":owner"), id);
            if (!playlists.exec())
                reportError(playlists);
        }
    }

    // Which playlists lost entries is not known here, so every cached
    // playlist goes; the next look-ups read the remaining entries again.
    ZelMediaDbCache &records = cache();
    ZelMediaDbCache::WriteScope scope(records);
    records.playlists.clear();
}

// ---------------------------------------------------------------------------
// Library summaries
// ---------------------------------------------------------------------------

namespace {

const char *const TRACK_COUNT
    = "select count(*) from Track where idLibrary = :idLibrary and Track.Deleted = 0";

// An artist counts once for a library, whether it names a live track of the
// library in any of the four slots or is the album artist of an album that
// holds one: the union drops repeated ids.
const char *const ARTIST_COUNT
    = "select count(*) from ( "
      "select idArtist1 from Track_Artist where exists ( select 1 from Track where Track_Artist.idTrack = "
      "Track.id "
      "and Track.idLibrary = :idLibrary1 and Track.Deleted = 0 ) and idArtist1 is not null "
      "union select idArtist2 from Track_Artist where exists ( select 1 from Track where "
      "Track_Artist.idTrack = Track.id "
      "and Track.idLibrary = :idLibrary2 and Track.Deleted = 0 ) and idArtist2 is not null "
      "union select idArtist3 from Track_Artist where exists ( select 1 from Track where "
      "Track_Artist.idTrack = Track.id "
      "and Track.idLibrary = :idLibrary3 and Track.Deleted = 0 ) and idArtist3 is not null "
      "union select idArtist4 from Track_Artist where exists ( select 1 from Track where "
      "Track_Artist.idTrack = Track.id "
      "and Track.idLibrary = :idLibrary4 and Track.Deleted = 0 ) and idArtist4 is not null "
      "union select idArtist from Album_Artist where exists ( select 1 from Album inner join Track "
      "on Track.idAlbum = Album.id where Album_Artist.idAlbum = Album.id and Track.idLibrary = :idLibrary5 "
      "and Track.Deleted = 0 ) and idArtist is not null )";

// Albums with a live track of the library, wherever the album itself is filed.
const char *const ALBUM_COUNT
    = "select count(distinct Album.id) from Album left join Track on idAlbum = Album.id "
      "where Track.idLibrary = :idLibrary and Track.Deleted = 0";

// The first column of the first row as text, "-1" after a failed statement
// (which the error report has logged).
QString countText(ZelMediaDb &db, const char *statement, qint64 idLibrary, int libraryBinds)
{
    QSqlQuery query = db.prepare(QLatin1String(statement));
    if (libraryBinds == 1) {
        query.bindValue(QStringLiteral(":idLibrary"), idLibrary);
    } else {
        for (int k = 1; k <= libraryBinds; ++k)
            query.bindValue(QStringLiteral(":idLibrary%1").arg(k), idLibrary);
    }
    return ZelMediaDb::getFirstString(query, QStringLiteral("-1"));
}

} // namespace

bool ZelMediaDb::getLibrarySummary(qint64 idLibrary, QStringList &header, QList<QStringList> &rows)
{
    header.clear();
    rows.clear();
    header << QObject::tr("Tracks") << QObject::tr("Artists") << QObject::tr("Albums")
           << QObject::tr("Path to library");

    QList<ZelLibrary> libraries;
    if (idLibrary > 0)
        libraries.append(getLibrary(idLibrary));
    else
        libraries = getLibraries(false).toList();

    for (const ZelLibrary &library : std::as_const(libraries)) {
        QStringList row;
        row << library.Name << countText(*this, TRACK_COUNT, library.id, 1)
            << countText(*this, ARTIST_COUNT, library.id, 5) << countText(*this, ALBUM_COUNT, library.id, 1)
            << library.Path;
        rows.append(row);
    }
    return true;
}

qint64 ZelMediaDb::getTrackCount(qint64 idLibrary)
{
    // Live tracks of every library, whether the library is marked deleted or
    // not, or of the one library.
    QSqlQuery query
        = prepare(idLibrary < 0 ? QStringLiteral("select count(*) from Track where Track.Deleted = 0")
                                : QLatin1String(TRACK_COUNT));
    if (idLibrary >= 0)
        query.bindValue(QStringLiteral(":idLibrary"), idLibrary);
    return getFirstId(query, 0);
}
