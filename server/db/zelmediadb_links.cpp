// Look-ups of what a track or an album is linked to, behind the process-wide
// cache, and the start-up load of that cache.
//
// Every look-up probes the cache under its read lock, runs its statement with
// no lock held, and stores the answer under the write lock (storeLookedUp,
// which also keeps a write that overtook the statement from being undone).
// A missing link is remembered as -1 or an empty list; a failed statement is
// not, or one busy moment would hide the link until the next write.

#include "zelmediadb.h"

#include "logger.h"
#include "zelmediadbcache.h"
#include "zelrowcursor.h"
#include "zelrowtraits.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace {

// Runs a prepared statement with the owner id bound; false after reporting a
// failure.
bool runForOwner(QSqlQuery &query, const QString &placeholder, qint64 idOwner)
{
    query.bindValue(placeholder, idOwner);
    if (query.exec())
        return true;
    ZelMediaDb::reportError(query);
    return false;
}

// The first row of an executed statement, as a cursor over it would give it.
template <typename T> T firstRowOf(QSqlQuery &query)
{
    if (query.isActive() && query.isSelect() && query.next())
        return ZelRowTraits<T>::read(query);
    return zelDefaultRow<T>();
}

// The one linked id of a two-column link table: `statement` selects it for
// the owner bound to `placeholder`.
template <typename Member>
qint64 lookUpLinkedId(ZelMediaDb &db, Member &member, qint64 idOwner, const QString &statement,
    const QString &placeholder)
{
    ZelMediaDbCache &cache = db.cache();
    qint64 idLinked = -1;
    quint64 writeCount = 0;
    if (cache.find(member, idOwner, &idLinked, &writeCount))
        return idLinked;

    ZelCachedQuery query = db.prepareCached(statement);
    if (!runForOwner(*query, placeholder, idOwner))
        return -1;
    idLinked = firstRowOf<qint64>(*query);
    return cache.storeLookedUp(member, idOwner, idLinked, writeCount);
}

// The linked record itself. On a hit the record comes from its own look-up by
// id; on a miss from `statement` ("%1" the record's columns), and only its id
// is remembered.
template <typename T, typename Member, typename ById>
T lookUpLinkedRecord(ZelMediaDb &db, Member &member, qint64 idOwner, const QString &statement,
    const QString &placeholder, ById recordById)
{
    ZelMediaDbCache &cache = db.cache();
    qint64 idLinked = -1;
    quint64 writeCount = 0;
    if (cache.find(member, idOwner, &idLinked, &writeCount))
        return recordById(idLinked);

    ZelCachedQuery query = db.prepareCached(statement.arg(ZelRowTraits<T>::columns()));
    if (!runForOwner(*query, placeholder, idOwner))
        return T();
    const T record = firstRowOf<T>(*query);
    const qint64 answer = cache.storeLookedUp(member, idOwner, record.id, writeCount);
    // A link written while the statement ran wins over what it read.
    return answer == record.id ? record : recordById(answer);
}

// The four slots of a track's Track_Artist or Track_Instrument row, -1 for
// an empty (NULL) slot; empty when the track has no row. `ok` tells a failed
// statement from a missing row.
QList<qint64> readSlots(ZelMediaDb &db, const QString &table, qint64 idTrack, bool *ok)
{
    QList<qint64> ids;
    ZelCachedQuery queryStatement
        = db.prepareCached(QStringLiteral("select * from %1 where idTrack = :idTrack").arg(table));
    QSqlQuery &query = *queryStatement;
    *ok = runForOwner(query, QStringLiteral(":idTrack"), idTrack);
    if (*ok && query.next()) {
        for (int column = 1; column <= 4; ++column) {
            const QVariant value = query.value(column);
            ids.append(value.isNull() ? -1 : value.toLongLong());
        }
    }
    return ids;
}

template <typename Member>
QList<qint64> lookUpSlots(
    ZelMediaDb &db, Member &member, const QString &table, qint64 idTrack)
{
    ZelMediaDbCache &cache = db.cache();
    QList<qint64> ids;
    quint64 writeCount = 0;
    if (cache.find(member, idTrack, &ids, &writeCount))
        return ids;
    bool ok = false;
    ids = readSlots(db, table, idTrack, &ok);
    if (!ok)
        return ids;
    return cache.storeLookedUp(member, idTrack, ids, writeCount);
}

template <typename T, typename ById> ZelQueryResult<T> slotRecords(const QList<qint64> &ids, ById recordById)
{
    if (ids.isEmpty())
        return ZelQueryResult<T>();
    QList<T> records;
    records.reserve(ids.size());
    for (qint64 id : ids)
        records.append(recordById(id));
    return ZelQueryResult<T>(records);
}

} // namespace

// ---------------------------------------------------------------------------
// Ids
// ---------------------------------------------------------------------------

QList<qint64> ZelMediaDb::getTrackArtistIds(qint64 idTrack)
{
    return lookUpSlots(*this, cache().trackArtistIds, QStringLiteral("Track_Artist"), idTrack);
}

QList<qint64> ZelMediaDb::getTrackInstrumentIds(qint64 idTrack)
{
    return lookUpSlots(*this, cache().trackInstrumentIds, QStringLiteral("Track_Instrument"), idTrack);
}

QList<qint64> ZelMediaDb::getAlbumCoverArtIds(qint64 idAlbum)
{
    ZelMediaDbCache &cache = this->cache();
    QList<qint64> ids;
    quint64 writeCount = 0;
    if (cache.find(cache.albumCoverArtIds, idAlbum, &ids, &writeCount))
        return ids;
    ZelCachedQuery query = prepareCached(QStringLiteral("select id from CoverArt where idAlbum = :idAlbum"));
    if (!runForOwner(*query, QStringLiteral(":idAlbum"), idAlbum))
        return ids;
    while (query->next())
        ids.append(ZelRowTraits<qint64>::read(*query));
    return cache.storeLookedUp(cache.albumCoverArtIds, idAlbum, ids, writeCount);
}

qint64 ZelMediaDb::getAlbumArtistId(qint64 idAlbum)
{
    return lookUpLinkedId(*this, cache().albumArtistIds, idAlbum,
        QStringLiteral("select idArtist from Album_Artist where idAlbum = :idAlbum"),
        QStringLiteral(":idAlbum"));
}

qint64 ZelMediaDb::getTrackComposerId(qint64 idTrack)
{
    return lookUpLinkedId(*this, cache().trackComposerIds, idTrack,
        QStringLiteral("select idComposer from Track_Composer where idTrack = :idTrack"),
        QStringLiteral(":idTrack"));
}

qint64 ZelMediaDb::getTrackConductorId(qint64 idTrack)
{
    return lookUpLinkedId(*this, cache().trackConductorIds, idTrack,
        QStringLiteral("select idConductor from Track_Conductor where idTrack = :idTrack"),
        QStringLiteral(":idTrack"));
}

qint64 ZelMediaDb::getTrackOrchestraId(qint64 idTrack)
{
    return lookUpLinkedId(*this, cache().trackOrchestraIds, idTrack,
        QStringLiteral("select idOrchestra from Track_Orchestra where idTrack = :idTrack"),
        QStringLiteral(":idTrack"));
}

qint64 ZelMediaDb::getTrackGenreId(qint64 idTrack)
{
    return lookUpLinkedId(*this, cache().trackGenreIds, idTrack,
        QStringLiteral("select idGenre from Track_Genre where idTrack = :idTrack"),
        QStringLiteral(":idTrack"));
}

qint64 ZelMediaDb::getTrackGroupingId(qint64 idTrack)
{
    return lookUpLinkedId(*this, cache().trackGroupingIds, idTrack,
        QStringLiteral(" select idGrouping from Track_Grouping where idTrack = :idTrack"),
        QStringLiteral(":idTrack"));
}

qint64 ZelMediaDb::getTrackAlbumId(qint64 idTrack)
{
    // getTrack answers -1 without the cache and remembers only a track found.
    return getTrack(idTrack).idAlbum;
}

qint64 ZelMediaDb::getTrackLibraryId(qint64 idTrack)
{
    return getTrack(idTrack).idLibrary;
}

QList<qint64> ZelMediaDb::getTrackGenrePathIds(qint64 idTrack)
{
    QList<qint64> path;
    QSet<qint64> seen;
    for (ZelGenre genre = getTrackGenre(idTrack); genre.id >= 0; genre = getGenre(genre.idParent)) {
        if (seen.contains(genre.id)) {
            // Every writer keeps the parents a tree; only a damaged file can
            // get here, and walking on would never end.
            Logger::error(
                QStringLiteral("ZelMediaDb::getTrackGenrePathIds: genre %1 is its own ancestor; the "
                               "genre path of track %2 stops there")
                    .arg(genre.id)
                    .arg(idTrack));
            break;
        }
        seen.insert(genre.id);
        path.append(genre.id);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

ZelArtist ZelMediaDb::getAlbumArtist(qint64 idAlbum)
{
    return lookUpLinkedRecord<ZelArtist>(*this, cache().albumArtistIds, idAlbum,
        QStringLiteral(
            "select %1 from Artist where artistId in ( select idArtist from Album_Artist where idAlbum = "
            ":idAlbum )"),
        QStringLiteral(":idAlbum"), [this](qint64 id) { return getArtist(id); });
}

ZelQueryResult<ZelArtist> ZelMediaDb::getTrackArtists(qint64 idTrack)
{
    return slotRecords<ZelArtist>(getTrackArtistIds(idTrack), [this](qint64 id) { return getArtist(id); });
}

ZelComposer ZelMediaDb::getTrackComposer(qint64 idTrack)
{
    return lookUpLinkedRecord<ZelComposer>(*this, cache().trackComposerIds, idTrack,
        QStringLiteral(
            "select %1 from Composer where composerId in ( select idComposer from Track_Composer where "
            "idTrack = :idTrack )"),
        QStringLiteral(":idTrack"), [this](qint64 id) { return getComposer(id); });
}

ZelConductor ZelMediaDb::getTrackConductor(qint64 idTrack)
{
    return lookUpLinkedRecord<ZelConductor>(*this, cache().trackConductorIds, idTrack,
        QStringLiteral(
            "select %1 from Conductor where conductorId in ( select idConductor from Track_Conductor "
            "where idTrack = :idTrack )"),
        QStringLiteral(":idTrack"), [this](qint64 id) { return getConductor(id); });
}

ZelOrchestra ZelMediaDb::getTrackOrchestra(qint64 idTrack)
{
    return lookUpLinkedRecord<ZelOrchestra>(*this, cache().trackOrchestraIds, idTrack,
        QStringLiteral(
            "select %1 from Orchestra where orchestraId in ( select idOrchestra from Track_Orchestra "
            "where idTrack = :idTrack )"),
        QStringLiteral(":idTrack"), [this](qint64 id) { return getOrchestra(id); });
}

ZelQueryResult<ZelInstrument> ZelMediaDb::getTrackInstruments(qint64 idTrack)
{
    return slotRecords<ZelInstrument>(
        getTrackInstrumentIds(idTrack), [this](qint64 id) { return getInstrument(id); });
}

ZelGenre ZelMediaDb::getTrackGenre(qint64 idTrack)
{
    return lookUpLinkedRecord<ZelGenre>(*this, cache().trackGenreIds, idTrack,
        QStringLiteral(
            "select %1 from GenreTree where genreId in ( select idGenre from Track_Genre where idTrack = "
            ":idTrack )"),
        QStringLiteral(":idTrack"), [this](qint64 id) { return getGenre(id); });
}

ZelGrouping ZelMediaDb::getTrackGrouping(qint64 idTrack)
{
    return lookUpLinkedRecord<ZelGrouping>(*this, cache().trackGroupingIds, idTrack,
        QStringLiteral(
            "select %1 from Grouping where groupingId in ( select idGrouping from Track_Grouping where "
            "idTrack = :idTrack )"),
        QStringLiteral(":idTrack"), [this](qint64 id) { return getGrouping(id); });
}

ZelQueryResult<ZelCoverArt> ZelMediaDb::getAlbumCoverArts(qint64 idAlbum)
{
    ZelMediaDbCache &cache = this->cache();
    QList<qint64> ids;
    quint64 writeCount = 0;
    if (cache.find(cache.albumCoverArtIds, idAlbum, &ids, &writeCount))
        return slotRecords<ZelCoverArt>(ids, [this](qint64 id) { return getCoverArt(id); });

    // A scan asks for the covers of the album of every track it adds.
    ZelCachedQuery query = prepareCached(QStringLiteral("select %1 from CoverArt where idAlbum = :idAlbum")
                                             .arg(ZelRowTraits<ZelCoverArt>::columns()));
    if (!runForOwner(*query, QStringLiteral(":idAlbum"), idAlbum))
        return ZelQueryResult<ZelCoverArt>();
    QList<ZelCoverArt> covers;
    while (query->next()) {
        covers.append(ZelRowTraits<ZelCoverArt>::read(*query));
        ids.append(covers.last().id);
    }
    const QList<qint64> answer = cache.storeLookedUp(cache.albumCoverArtIds, idAlbum, ids, writeCount);
    if (answer != ids)
        return slotRecords<ZelCoverArt>(answer, [this](qint64 id) { return getCoverArt(id); });
    return ZelQueryResult<ZelCoverArt>(covers);
}

ZelQueryResult<ZelCoverArt> ZelMediaDb::getTrackCoverArts(qint64 idTrack)
{
    return getAlbumCoverArts(getTrack(idTrack).idAlbum);
}

// ---------------------------------------------------------------------------
// Loading at start-up
// ---------------------------------------------------------------------------

template <typename Member> bool ZelMediaDb::fillLinkTableCache(const QString &table, Member &member)
{
    ZelRowCursor rows(sqliteHandle(), QStringLiteral(" select * from ") + table);
    while (rows.next()) {
        const ZelLinkTable row = readLinkTable(rows);
        member.insert(row.idOwner, row.idLinked);
    }
    reportError(rows);
    return !rows.failed();
}

template <typename Member> bool ZelMediaDb::fillMultyLinkTableCache(const QString &table, Member &member)
{
    // The row reader gives an empty (NULL) slot as 0.
    const auto slot = [](qint64 id) { return id > 0 ? id : qint64(-1); };
    ZelRowCursor rows(sqliteHandle(), QStringLiteral(" select * from ") + table);
    while (rows.next()) {
        const ZelMultyLinkTable row = readMultyLinkTable(rows);
        member.insert(row.idTrack,
            cache().kept(member, QList<qint64> { slot(row.id1), slot(row.id2), slot(row.id3), slot(row.id4) }));
    }
    reportError(rows);
    return !rows.failed();
}

void ZelMediaDb::loadGenresAndCovers(ZelMediaDbCache &cache)
{
    QSqlQuery genres
        = prepare(QStringLiteral("select %1 from GenreTree").arg(ZelRowTraits<ZelGenre>::columns()));
    if (!genres.exec()) {
        reportError(genres);
    } else {
        while (genres.next()) {
            const ZelGenre genre = ZelRowTraits<ZelGenre>::read(genres);
            if (genre.id > 0)
                cache.genres.insert(genre.id, genre);
        }
    }

    // In the order the look-up of one album's covers reads them: by id,
    // along the album's index. An album without covers remembers that, but
    // only when the whole table was read.
    QHash<qint64, QList<qint64>> albumCovers;
    ZelRowCursor covers(
        sqliteHandle(), QStringLiteral("select idAlbum, id from CoverArt order by idAlbum, id"));
    while (covers.next())
        albumCovers[covers.int64At(0)].append(covers.int64At(1));
    reportError(covers);
    if (covers.failed())
        return;
    ZelRowCursor albums(sqliteHandle(), QStringLiteral("select id from Album"));
    while (albums.next()) {
        const qint64 idAlbum = albums.int64At(0);
        if (!albumCovers.contains(idAlbum))
            albumCovers.insert(idAlbum, QList<qint64>());
    }
    reportError(albums);
    for (auto it = albumCovers.cbegin(); it != albumCovers.cend(); ++it)
        cache.albumCoverArtIds.insert(it.key(), it.value());
}

void ZelMediaDb::prepareCaches()
{
    Logger::debug(QStringLiteral("prepareCaches"));
    ZelMediaDbCache &cache = this->cache();
    {
        ZelMediaDbCache::WriteScope scope(cache);
        scope.changedAll();

        // Every track gets an entry in each of these: room for all is made
        // once instead of growing each table a dozen times. The other link
        // members of tracks keep "no link" as a bit and need no room.
        qint64 trackRows = 0;
        {
            ZelRowCursor count(sqliteHandle(), QStringLiteral("select count(*) from Track"));
            if (count.next())
                trackRows = count.int64At(0);
        }
        cache.trackArtistIds.reserve(trackRows);
        cache.tracks.reserve(trackRows);

        const bool artists = fillMultyLinkTableCache(QStringLiteral("Track_Artist"), cache.trackArtistIds);
        const bool composers = fillLinkTableCache(QStringLiteral("Track_Composer"), cache.trackComposerIds);
        const bool conductors
            = fillLinkTableCache(QStringLiteral("Track_Conductor"), cache.trackConductorIds);
        const bool genres = fillLinkTableCache(QStringLiteral("Track_Genre"), cache.trackGenreIds);
        const bool groupings = fillLinkTableCache(QStringLiteral("Track_Grouping"), cache.trackGroupingIds);
        const bool orchestras
            = fillLinkTableCache(QStringLiteral("Track_Orchestra"), cache.trackOrchestraIds);
        const bool albumArtists = fillLinkTableCache(QStringLiteral("Album_Artist"), cache.albumArtistIds);
        // Instruments are looked up like artists, so they are loaded like them.
        const bool instruments
            = fillMultyLinkTableCache(QStringLiteral("Track_Instrument"), cache.trackInstrumentIds);

        // A table that could not be read gets no "no link" answers either:
        // its tracks are asked for on demand instead of showing no link until
        // the next write.
        const QList<qint64> noSlots { -1, -1, -1, -1 };
        // A track without an artist row answers as a look-up of it does, with
        // no ids (and so no empty artist records in its full record), however
        // its entry came into the cache.
        const QList<qint64> noArtists;
        const auto remember = [](bool loaded, auto &member, qint64 key, const auto &none) {
            if (loaded && !member.contains(key))
                member.insert(key, none);
        };
        // The genres and every album's cover arts too: a full dump finds
        // each link of a track in the cache then, the first one after a
        // start included, instead of looking up thousands one by one.
        loadGenresAndCovers(cache);

        forEachTrack(-1, [&](const ZelTrack &track) {
            cache.tracks.insert(track.id, cache.kept(cache.tracks, track));
            remember(artists, cache.trackArtistIds, track.id, noArtists);
            remember(composers, cache.trackComposerIds, track.id, qint64(-1));
            remember(conductors, cache.trackConductorIds, track.id, qint64(-1));
            remember(genres, cache.trackGenreIds, track.id, qint64(-1));
            remember(groupings, cache.trackGroupingIds, track.id, qint64(-1));
            remember(orchestras, cache.trackOrchestraIds, track.id, qint64(-1));
            remember(instruments, cache.trackInstrumentIds, track.id, noSlots);
            remember(albumArtists, cache.albumArtistIds, track.idAlbum, qint64(-1));
        });
        Logger::debug(QStringLiteral("prepared"));
    }
}
