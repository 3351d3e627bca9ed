// A track together with everything linked to it: assembled from the cached
// look-ups as a whole record or as its ids, and stored as a whole.

#include "zelmediadb.h"

#include "zelmediadbcache.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Full track records and track links
// ---------------------------------------------------------------------------

namespace {

// The genre path as records, top-level genre first. The id path stops where
// a damaged file's parents loop back, so this walk ends too.
// The instruments a track really has: the four-slot link row keeps empty
// slots, which the full records do not carry.
QList<ZelInstrument> realInstruments(const QList<ZelInstrument> &slotList)
{
    QList<ZelInstrument> instruments;
    for (const ZelInstrument &instrument : slotList) {
        if (instrument.id > 0)
            instruments.append(instrument);
    }
    return instruments;
}

QList<qint64> realInstrumentIds(const QList<qint64> &slotList)
{
    QList<qint64> ids;
    for (qint64 id : slotList) {
        if (id > 0)
            ids.append(id);
    }
    return ids;
}

QList<ZelGenre> genrePath(ZelMediaDb &db, qint64 idTrack)
{
    QList<ZelGenre> genres;
    const QList<qint64> ids = db.getTrackGenrePathIds(idTrack);
    for (qint64 id : ids)
        genres.append(db.getGenre(id));
    return genres;
}

// The links of a track that the cache can answer without a statement, as
// bits of what it could not; read under the cache's read lock.
enum MissingLink : quint16 {
    mlArtists = 0x1,
    mlAlbumArtist = 0x2,
    mlComposer = 0x4,
    mlGrouping = 0x8,
    mlConductor = 0x10,
    mlOrchestra = 0x20,
    mlCoverArts = 0x40,
    mlGenrePath = 0x80,
    mlInstruments = 0x100,
};

template <typename V> bool cached(const QHash<qint64, V> &member, qint64 key, V *value)
{
    const auto it = member.constFind(key);
    if (it == member.constEnd())
        return false;
    *value = it.value();
    return true;
}

template <typename V> bool cached(const ZelLinkMember<V> &member, qint64 key, V *value)
{
    return member.lookUp(key, value);
}

// The genre path as getTrackGenrePathIds walks it, from cached genres only;
// false for anything the walk would look up or report (a genre not cached,
// a loop), which the caller then leaves to that look-up.
bool cachedGenrePath(const ZelMediaDbCache &cache, qint64 idTrack, QList<qint64> *path,
    QHash<qint64, QList<qint64>> *known = nullptr)
{
    qint64 id = -1;
    if (!cached(cache.trackGenreIds, idTrack, &id))
        return false;
    // Many tracks share a genre: its path is walked once per batch and the
    // list shared.
    if (known) {
        const auto found = known->constFind(id);
        if (found != known->constEnd()) {
            *path = found.value();
            return true;
        }
    }
    const qint64 idGenre = id;
    QList<qint64> ids;
    while (id != -1) {
        const auto genre = cache.genres.constFind(id);
        if (genre == cache.genres.constEnd() || ids.contains(id))
            return false;
        ids.append(id);
        id = genre->idParent;
    }
    std::reverse(ids.begin(), ids.end());
    *path = ids;
    if (known)
        known->insert(idGenre, ids);
    return true;
}

quint16 fillCachedLinks(
    const ZelMediaDbCache &cache, ZelTrackLinks &links, QHash<qint64, QList<qint64>> *genrePaths)
{
    quint16 missing = 0;
    const qint64 idTrack = links.idTrack;
    if (!cached(cache.trackArtistIds, idTrack, &links.artistIds))
        missing |= mlArtists;
    if (!cached(cache.albumArtistIds, links.idAlbum, &links.albumArtistId))
        missing |= mlAlbumArtist;
    if (!cached(cache.trackComposerIds, idTrack, &links.composerId))
        missing |= mlComposer;
    if (!cached(cache.trackGroupingIds, idTrack, &links.groupingId))
        missing |= mlGrouping;
    if (!cached(cache.trackConductorIds, idTrack, &links.conductorId))
        missing |= mlConductor;
    if (!cached(cache.trackOrchestraIds, idTrack, &links.orchestraId))
        missing |= mlOrchestra;
    if (!cached(cache.albumCoverArtIds, links.idAlbum, &links.coverArtIds))
        missing |= mlCoverArts;
    if (!cachedGenrePath(cache, idTrack, &links.genrePathIds, genrePaths))
        missing |= mlGenrePath;
    if (!cached(cache.trackInstrumentIds, idTrack, &links.instrumentIds))
        missing |= mlInstruments;
    return missing;
}

} // namespace

ZelFullTrackInfo ZelMediaDb::getFullTrackInfo(const ZelTrack &track)
{
    ZelFullTrackInfo info;
    // Read again rather than copied: the caller's record may be stale.
    info.track = getTrack(track.id);
    info.album = getAlbum(info.track.idAlbum);
    info.library = getLibrary(info.track.idLibrary);
    info.artists = getTrackArtists(track.id).toList();
    info.albumArtist = getAlbumArtist(info.album.id);
    info.composer = getTrackComposer(track.id);
    info.grouping = getTrackGrouping(track.id);
    info.conductor = getTrackConductor(track.id);
    info.orchestra = getTrackOrchestra(track.id);
    info.coverArts = getAlbumCoverArts(info.album.id).toList();
    info.genres = genrePath(*this, track.id);
    info.instruments = realInstruments(getTrackInstruments(track.id).toList());
    return info;
}

ZelTrackLinks ZelMediaDb::getTrackLinks(const ZelTrack &track)
{
    ZelTrackLinks links;
    // The given record's own ids, not read again.
    links.idTrack = track.id;
    links.idAlbum = track.idAlbum;
    links.idLibrary = track.idLibrary;
    links.artistIds = getTrackArtistIds(track.id);
    links.albumArtistId = getAlbumArtistId(track.idAlbum);
    links.composerId = getTrackComposerId(track.id);
    links.groupingId = getTrackGroupingId(track.id);
    links.conductorId = getTrackConductorId(track.id);
    links.orchestraId = getTrackOrchestraId(track.id);
    links.coverArtIds = getAlbumCoverArtIds(track.idAlbum);
    links.genrePathIds = getTrackGenrePathIds(track.id);
    links.instrumentIds = realInstrumentIds(getTrackInstrumentIds(track.id));
    return links;
}

QList<ZelFullTrackInfo> ZelMediaDb::getFullTrackInfos(ZelQueryResult<ZelTrack> tracks)
{
    QList<ZelFullTrackInfo> infos;
    for (; tracks.isValid(); tracks.next())
        infos.append(getFullTrackInfo(tracks.current()));
    return infos;
}

QList<ZelTrackLinks> ZelMediaDb::getTrackLinksList(ZelQueryResult<ZelTrack> tracks)
{
    QList<ZelTrack> list;
    for (; tracks.isValid(); tracks.next())
        list.append(tracks.current());
    return getTrackLinksList(list);
}

QList<ZelTrackLinks> ZelMediaDb::getTrackLinksList(const QList<ZelTrack> &tracks)
{
    QList<ZelTrackLinks> list(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // The given record's own ids, not read again.
        list[i].idTrack = tracks.at(i).id;
        list[i].idAlbum = tracks.at(i).idAlbum;
        list[i].idLibrary = tracks.at(i).idLibrary;
    }
    fillTrackLinks(list);
    return list;
}

void ZelMediaDb::fillTrackLinks(QList<ZelTrackLinks> &list)
{
    // The read lock is taken per batch, not for the whole list, so that a
    // writer waits for one batch at most.
    constexpr qsizetype batch = 4096;
    QList<quint16> missing(list.size(), 0);
    ZelMediaDbCache &cache = this->cache();
    for (qsizetype begin = 0; begin < list.size(); begin += batch) {
        const qsizetype end = std::min(list.size(), begin + batch);
        QReadLocker locker(&cache.lock);
        // Only under the lock: a writer may change the genres between batches.
        QHash<qint64, QList<qint64>> genrePaths;
        for (qsizetype i = begin; i < end; ++i)
            missing[i] = fillCachedLinks(cache, list[i], &genrePaths);
    }

    // What the cache did not hold, through the look-ups, which also keep it.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const quint16 lacking = missing.at(i);
        if (!lacking)
            continue;
        ZelTrackLinks &links = list[i];
        const qint64 idTrack = links.idTrack;
        if (lacking & mlArtists)
            links.artistIds = getTrackArtistIds(idTrack);
        if (lacking & mlAlbumArtist)
            links.albumArtistId = getAlbumArtistId(links.idAlbum);
        if (lacking & mlComposer)
            links.composerId = getTrackComposerId(idTrack);
        if (lacking & mlGrouping)
            links.groupingId = getTrackGroupingId(idTrack);
        if (lacking & mlConductor)
            links.conductorId = getTrackConductorId(idTrack);
        if (lacking & mlOrchestra)
            links.orchestraId = getTrackOrchestraId(idTrack);
        if (lacking & mlCoverArts)
            links.coverArtIds = getAlbumCoverArtIds(links.idAlbum);
        if (lacking & mlGenrePath)
            links.genrePathIds = getTrackGenrePathIds(idTrack);
        if (lacking & mlInstruments)
            links.instrumentIds = getTrackInstrumentIds(idTrack);
    }
    // The link row's empty instrument slots are not sent.
    for (ZelTrackLinks &links : list) {
        if (links.instrumentIds.contains(-1))
            links.instrumentIds = realInstrumentIds(links.instrumentIds);
    }
}
bool ZelMediaDb::fillCachedTrackLinks(const ZelMediaDbCache &cache, QList<ZelTrackLinks> &links)
{
    {
        QReadLocker locker(&cache.lock);
        QHash<qint64, QList<qint64>> genrePaths;
        for (ZelTrackLinks &each : links) {
            if (fillCachedLinks(cache, each, &genrePaths))
                return false;
        }
    }
    for (ZelTrackLinks &each : links) {
        if (each.instrumentIds.contains(-1))
            each.instrumentIds = realInstrumentIds(each.instrumentIds);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Storing a full track info
// ---------------------------------------------------------------------------

QList<qint64> ZelMediaDb::updateArtistList(QList<ZelArtist> &artists)
{
    QList<qint64> ids;
    for (ZelArtist &artist : artists) {
        updateArtist(artist);
        ids.append(artist.id);
    }
    return ids;
}

QList<qint64> ZelMediaDb::updateInstrumentList(QList<ZelInstrument> &instruments)
{
    QList<qint64> ids;
    for (ZelInstrument &instrument : instruments) {
        updateInstrument(instrument);
        ids.append(instrument.id);
    }
    return ids;
}

bool ZelMediaDb::updateFullTrackInfo(ZelFullTrackInfo &info)
{
    // Every step runs whatever the earlier ones answered (hence "ok &=", never
    // "ok = ok && ..."), so one bad value, an album artist without a name say,
    // does not keep the rest of an edit from being stored; the result tells
    // the caller that something was refused.
    bool ok = updateAlbum(info.album);
    info.track.idAlbum = info.album.id;
    ok &= updateTrack(info.track);
    ok &= updateArtist(info.albumArtist);
    for (ZelArtist &artist : info.artists) {
        if (!artist.Name.isEmpty())
            ok &= updateArtist(artist);
    }
    for (ZelInstrument &instrument : info.instruments) {
        if (!instrument.Name.isEmpty())
            ok &= updateInstrument(instrument);
    }

    const qint64 idTrack = info.track.id;
    ok &= setAlbumArtist(info.album.id, info.albumArtist.id);
    // An artist without a name keeps its slot, with the id its record holds.
    ok &= setTrackArtists(idTrack, updateArtistList(info.artists));
    ok &= setTrackInstruments(idTrack, updateInstrumentList(info.instruments));

    // These four stores do not count: one that is refused (no name) leaves its
    // record's id as it was, -1 for a new one, and the link write below then
    // removes the link. The link writes count.
    updateComposer(info.composer);
    updateConductor(info.conductor);
    updateOrchestra(info.orchestra);
    updateGrouping(info.grouping);
    ok &= setTrackComposer(idTrack, info.composer.id);
    ok &= setTrackGrouping(idTrack, info.grouping.id);
    ok &= setTrackConductor(idTrack, info.conductor.id);
    ok &= setTrackOrchestra(idTrack, info.orchestra.id);

    // The genre path from the top-level genre down: each genre is found or
    // made below the one before it, and the track is linked to the last.
    qint64 idParent = -1;
    for (ZelGenre &genre : info.genres) {
        genre = findOrCreateGenre(genre, idParent, true);
        idParent = genre.id;
    }
    const qint64 idGenre = info.genres.isEmpty() ? -1 : info.genres.last().id;
    setTrackGenre(idTrack, idGenre);

    return ok;
}
