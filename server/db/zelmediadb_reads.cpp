// Look-ups of whole records by id (answered from the process-wide cache where
// possible) and of tracks, albums, radio stations and shares by value.

#include "zelmediadb.h"

#include "nametemplate.h"
#include "zelmediadbcache.h"
#include "zelqueryresult.h"
#include "zelrowcursor.h"
#include "zelrowreaders.h"
#include "zelsqlitedatabase.h"

#include <QSqlQuery>

namespace {

template <typename T> qint64 cacheKey(const T &record)
{
    return record.id;
}

qint64 cacheKey(const ZelRadioInfo &info)
{
    return info.idRadio;
}

// The cached look-up every record type shares: probe under the read lock,
// read the row with no lock held, and store only a record that was found
// (and only when no write overtook the read, see storeLookedUp).
template <typename T, typename Read>
T lookUpRecord(ZelMediaDbCache &cache, QHash<qint64, T> &member, qint64 id, Read readRow)
{
    if (id == -1)
        return T();
    T record;
    quint64 writeCount = 0;
    if (cache.find(member, id, &record, &writeCount))
        return record;
    record = readRow();
    if (cacheKey(record) <= 0)
        return record;
    return cache.storeLookedUp(member, cacheKey(record), record, writeCount);
}

} // namespace

ZelMediaDbCache &ZelMediaDb::cache() const
{
    return m_cache ? *m_cache : ZelMediaDbCache::instance();
}

void ZelMediaDb::setCache(ZelMediaDbCache *cache)
{
    m_cache = cache;
}

template <typename T> T ZelMediaDb::getById(const QString &table, const QString &keyColumn, qint64 id)
{
    if (id == -1)
        return zelDefaultRow<T>();
    ZelCachedQuery queryStatement = prepareCached(
        QStringLiteral("select %1 from %2 where %3 = :id").arg(ZelRowTraits<T>::columns(), table, keyColumn));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next()) {
        // Logs only a real error: a missing row leaves no trace.
        reportError(query);
        return zelDefaultRow<T>();
    }
    return ZelRowTraits<T>::read(query);
}

template ZelLibrary ZelMediaDb::getById<ZelLibrary>(const QString &, const QString &, qint64);
template ZelTrack ZelMediaDb::getById<ZelTrack>(const QString &, const QString &, qint64);
template ZelAlbum ZelMediaDb::getById<ZelAlbum>(const QString &, const QString &, qint64);
template ZelArtist ZelMediaDb::getById<ZelArtist>(const QString &, const QString &, qint64);
template ZelComposer ZelMediaDb::getById<ZelComposer>(const QString &, const QString &, qint64);
template ZelGrouping ZelMediaDb::getById<ZelGrouping>(const QString &, const QString &, qint64);
template ZelConductor ZelMediaDb::getById<ZelConductor>(const QString &, const QString &, qint64);
template ZelOrchestra ZelMediaDb::getById<ZelOrchestra>(const QString &, const QString &, qint64);
template ZelInstrument ZelMediaDb::getById<ZelInstrument>(const QString &, const QString &, qint64);
template ZelCoverArt ZelMediaDb::getById<ZelCoverArt>(const QString &, const QString &, qint64);
template ZelGenre ZelMediaDb::getById<ZelGenre>(const QString &, const QString &, qint64);
template ZelPlaylist ZelMediaDb::getById<ZelPlaylist>(const QString &, const QString &, qint64);
template ZelRadio ZelMediaDb::getById<ZelRadio>(const QString &, const QString &, qint64);
template ZelRadioInfo ZelMediaDb::getById<ZelRadioInfo>(const QString &, const QString &, qint64);
template ZelNetworkShare ZelMediaDb::getById<ZelNetworkShare>(const QString &, const QString &, qint64);

ZelLibrary ZelMediaDb::getLibrary(qint64 id)
{
    return lookUpRecord(cache(), cache().libraries, id,
        [&] { return getById<ZelLibrary>(QStringLiteral("Library"), QStringLiteral("id"), id); });
}

ZelTrack ZelMediaDb::getTrack(qint64 id)
{
    return lookUpRecord(cache(), cache().tracks, id,
        [&] { return getById<ZelTrack>(QStringLiteral("Track"), QStringLiteral("id"), id); });
}

ZelAlbum ZelMediaDb::getAlbum(qint64 id)
{
    return lookUpRecord(cache(), cache().albums, id,
        [&] { return getById<ZelAlbum>(QStringLiteral("Album"), QStringLiteral("id"), id); });
}

// Artists and instruments are asked for with the raw slot values of the
// four-slot link tables, where 0 and below mean an empty slot.
ZelArtist ZelMediaDb::getArtist(qint64 id)
{
    if (id <= 0)
        return ZelArtist();
    return lookUpRecord(cache(), cache().artists, id,
        [&] { return getById<ZelArtist>(QStringLiteral("Artist"), QStringLiteral("id"), id); });
}

ZelComposer ZelMediaDb::getComposer(qint64 id)
{
    return lookUpRecord(cache(), cache().composers, id,
        [&] { return getById<ZelComposer>(QStringLiteral("Composer"), QStringLiteral("id"), id); });
}

ZelGrouping ZelMediaDb::getGrouping(qint64 id)
{
    return lookUpRecord(cache(), cache().groupings, id,
        [&] { return getById<ZelGrouping>(QStringLiteral("Grouping"), QStringLiteral("id"), id); });
}

ZelConductor ZelMediaDb::getConductor(qint64 id)
{
    return lookUpRecord(cache(), cache().conductors, id,
        [&] { return getById<ZelConductor>(QStringLiteral("Conductor"), QStringLiteral("id"), id); });
}

ZelOrchestra ZelMediaDb::getOrchestra(qint64 id)
{
    return lookUpRecord(cache(), cache().orchestras, id,
        [&] { return getById<ZelOrchestra>(QStringLiteral("Orchestra"), QStringLiteral("id"), id); });
}

ZelInstrument ZelMediaDb::getInstrument(qint64 id)
{
    if (id <= 0)
        return ZelInstrument();
    return lookUpRecord(cache(), cache().instruments, id,
        [&] { return getById<ZelInstrument>(QStringLiteral("Instrument"), QStringLiteral("id"), id); });
}

ZelCoverArt ZelMediaDb::getCoverArt(qint64 id)
{
    return lookUpRecord(cache(), cache().coverArts, id,
        [&] { return getById<ZelCoverArt>(QStringLiteral("CoverArt"), QStringLiteral("id"), id); });
}

ZelGenre ZelMediaDb::getGenre(qint64 id)
{
    return lookUpRecord(cache(), cache().genres, id,
        [&] { return getById<ZelGenre>(QStringLiteral("GenreTree"), QStringLiteral("id"), id); });
}

ZelPlaylist ZelMediaDb::getPlaylist(qint64 id)
{
    return lookUpRecord(cache(), cache().playlists, id, [&] {
        ZelPlaylist playlist = getById<ZelPlaylist>(QStringLiteral("Playlist"), QStringLiteral("id"), id);
        if (playlist.id <= 0)
            return ZelPlaylist();
        QSqlQuery query
            = prepare(QStringLiteral("select %1 from PlaylistEntry where PlaylistEntry.idPlaylist = "
                                     ":idPlaylist order by playlistEntryOrderKey")
                          .arg(ZelRowTraits<ZelPlaylistEntry>::columns()));
        query.bindValue(QStringLiteral(":idPlaylist"), id);
        if (!query.exec()) {
            // A playlist without its entries would be cached as empty: answer
            // as if it had not been found, so the next look-up tries again.
            reportError(query);
            return ZelPlaylist();
        }
        playlist.entries = ZelQueryResult<ZelPlaylistEntry>(std::move(query)).toList();
        return playlist;
    });
}

ZelRadio ZelMediaDb::getRadio(qint64 id)
{
    return lookUpRecord(cache(), cache().radios, id, [&] {
        ZelRadio radio = getById<ZelRadio>(QStringLiteral("Radio"), QStringLiteral("id"), id);
        // The row names the genre by id only; a station without a genre
        // (NULL, read as 0) ends up with the default genre.
        if (radio.id > 0)
            radio.genre = getGenre(radio.genre.id);
        return radio;
    });
}

ZelRadioInfo ZelMediaDb::getRadioInfo(qint64 idRadio)
{
    return lookUpRecord(cache(), cache().radioInfos, idRadio, [&] {
        return getById<ZelRadioInfo>(QStringLiteral("RadioInfo"), QStringLiteral("idRadio"), idRadio);
    });
}

ZelTrack ZelMediaDb::getTrackByFile(const QString &fileName, const QString &filePath, qint64 libraryId)
{
    QString statement
        = QStringLiteral("select %1 from Track where fileName = :fileName and filePath = :filePath")
              .arg(ZelRowTraits<ZelTrack>::columns());
    // "+" keeps SQLite off the library index: without statistics it prefers
    // it to the file-name index and walks every track of the library, which
    // made a scan slow down with each track it added.
    if (libraryId != -1)
        statement += QStringLiteral(" and +idLibrary = :idLibrary");
    {
        // Read straight from SQLite: Qt's driver rebuilt the row's column
        // description at every run, which cost more than the look-up itself
        // on a scan. A failure is run again below through the driver, so it
        // is logged and answered exactly as before.
        ZelRowCursor row(sqliteHandle(), statement, m_database->statementPool());
        row.bindText(":fileName", fileName);
        row.bindText(":filePath", filePath);
        if (libraryId != -1)
            row.bindValue(":idLibrary", libraryId);
        const bool found = row.next();
        if (found)
            return readTrack(row);
        if (!row.failed())
            return ZelTrack();
    }
    ZelCachedQuery queryStatement = prepareCached(statement);
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":fileName"), fileName);
    query.bindValue(QStringLiteral(":filePath"), filePath);
    if (libraryId != -1)
        query.bindValue(QStringLiteral(":idLibrary"), libraryId);
    if (!query.exec() || !query.next()) {
        reportError(query);
        return ZelTrack();
    }
    return ZelRowTraits<ZelTrack>::read(query);
}

QList<qint64> ZelMediaDb::getTrackIdsByFilePath(const QString &path, qint64 libraryId)
{
    QString statement
        = QStringLiteral("select id from Track where (filePath || '/' || fileName) = :filePath");
    if (libraryId > 0)
        statement += QStringLiteral(" and idLibrary = :idLibrary");
    ZelCachedQuery queryStatement = prepareCached(statement);
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":filePath"), path);
    if (libraryId > 0)
        query.bindValue(QStringLiteral(":idLibrary"), libraryId);
    return getIds(query);
}

QList<qint64> ZelMediaDb::getRadioIdByUrl(const QString &url)
{
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral("select id from Radio where Url = :url"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":url"), url);
    return getIds(query);
}

ZelAlbum ZelMediaDb::findAlbumByPath(
    qint64 libraryId, const QString &name, const QString &path, bool compilation)
{
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("select %1 from Album where idLibrary = :id and template = :template "
                                       "and path = :path and compilation = :compilation")
                            .arg(ZelRowTraits<ZelAlbum>::columns()));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":id"), libraryId);
    query.bindValue(QStringLiteral(":template"), nameTemplate(name));
    query.bindValue(QStringLiteral(":path"), path);
    query.bindValue(QStringLiteral(":compilation"), compilation);
    if (!query.exec() || !query.next()) {
        reportError(query);
        return ZelAlbum();
    }
    return ZelRowTraits<ZelAlbum>::read(query);
}

ZelNetworkShare ZelMediaDb::getNetworkShare(qint64 libraryId)
{
    return getById<ZelNetworkShare>(QStringLiteral("NetworkShare"), QStringLiteral("idLibrary"), libraryId);
}
