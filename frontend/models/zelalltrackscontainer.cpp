/*
 * Keeps the music library as tables of records plus one links record per track, which names the
 * track's album, artists, genres and the rest by id; full track infos are joined from these on
 * request. Server replies enter through executeTask() and either replace all tables, update tracks
 * already held, or merge a list of tracks. In the last two cases the views are told to remove rows
 * while the cache still has the old values, and to add them again after the change. One mutex
 * guards the tables, and since methods holding it call others that lock it too, it has to be
 * recursive. The id -1 marks a table's default record, which stands in for a missing one.
 */
#include "zelalltrackscontainer.h"

#include "logger.h"
#include "zelallcoverartscontainer.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltracksquery.h"
#include "zelwaitcursor.h"

#include <QDataStream>
#include <QMutexLocker>

#include <algorithm>

namespace {

// The caller code of this cache in updateList().
constexpr int TRACKS_CALLER = 1;

// A list's count comes from the peer: it reserves no more than this before
// the records arrive. A full library arrives in one reply, so the cap is
// higher than a request's.
constexpr quint32 FULL_LIST_RESERVE = 1 << 17;

// Both parts count: a renamed artist keeps its id, so comparing ids alone would miss the change.
template <typename A, typename B> bool sameIdName(const A &a, const B &b)
{
    return a.id == b.id && a.Name == b.Name;
}

// The order matters too: the same two artists in swapped places make the lists differ.
template <typename T> bool sameIdNames(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameIdName(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

// Each of the three containers may be null and is checked before use. They are not deleted here.
ZelAllTracksContainer::ZelAllTracksContainer(
    ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios, ZelAllCoverArtsContainer *coverArts)
    : m_playlists(playlists)
    , m_radios(radios)
    , m_coverArtsCache(coverArts)
{
    rebuildIndexes();
    if (m_coverArtsCache)
        connect(m_coverArtsCache, &ZelAllCoverArtsContainer::coverArtsGot, this,
            &ZelAllTracksContainer::addCoverIds);
}

ZelAllTracksContainer::~ZelAllTracksContainer()
{
    // A negative id clears everything, the pictures of the cover cache included, so a cover cache
    // that was passed in must still exist at this point.
    clearData(-1);
}

// The list arrives later in executeTask(), which hides the wait cursor shown here. When no reply
// will come, abandonRequests() has to release it.
void ZelAllTracksContainer::refreshData()
{
    emit setProgressText(QStringLiteral("Requesting all tracks from the server"));
    ZelTaskManager::instance()->addGetFullTrackInfosTask(listenerId());
    ZelWaitCursor::instance()->show(ZelWaitCursor::AllTracksContainer, false);
}

// Just the id of the library is filled in for the query. The reply brings a query back, and
// applySomeTracks() uses its flags and library id to find tracks the server no longer lists.
void ZelAllTracksContainer::loadLibrary(qint64 idLibrary)
{
    Logger::message(QStringLiteral("Load library:%1").arg(idLibrary));
    ZelLibrary library;
    library.id = idLibrary;
    ZelTaskManager::instance()->addGetTracksTask(ZelTracksQuery(0, { -1 }, library), listenerId());
    ZelWaitCursor::instance()->show(ZelWaitCursor::AllTracksContainer, false);
}

// The tracks of the reply are added or replaced by applySomeTracks(); those already in the cache
// but not asked for stay.
void ZelAllTracksContainer::requestTracksByIds(const QSet<qlonglong> &trackIds)
{
    ZelTaskManager::instance()->addGetTracksByIdsTask(trackIds, listenerId());
    ZelWaitCursor::instance()->show(ZelWaitCursor::AllTracksContainer, false);
}

// Each request showed the cursor once, so hiding repeats until this cache is no longer among the
// callers. No other state is kept per request here.
void ZelAllTracksContainer::abandonRequests()
{
    Logger::message(QStringLiteral("ZelAllTracksContainer::abandonRequests()"));
    ZelWaitCursor *cursor = ZelWaitCursor::instance();
    while (cursor->callers().contains(ZelWaitCursor::AllTracksContainer))
        cursor->hide(ZelWaitCursor::AllTracksContainer);
}

void ZelAllTracksContainer::executeTask(ZelTask *task, QDataStream *stream)
{
    // Held until the method returns, so a directly connected receiver of the signals below runs
    // while the task is still locked.
    QMutexLocker taskLocker(&task->mutex);
    switch (task->taskType) {
    case ttGetFullTrackInfos:
        emit setProgressText(QStringLiteral("Track list got. Processing..."));
        task->status = ZelTask::tsDone;
        // Sent while the old records are still in the tables; updateList() follows once the new
        // ones and their indexes are in place.
        emit beginResetTracks();
        readFullList(*stream);
        Logger::debug(QStringLiteral("ZelAllTracksContainer: all tracks was got"));
        emit updateList(TRACKS_CALLER, ZelLibrary());
        ZelWaitCursor::instance()->hide(ZelWaitCursor::AllTracksContainer);
        emit setProgressText(QString());
        return;
    // No request of this class shows the wait cursor for an update, so none is hidden here.
    case ttUpdateTracks:
        task->status = ZelTask::tsDone;
        emit beginResetTracks();
        applyUpdatedTracks(*stream);
        emit endResetTracks();
        return;
    case ttGetTracks:
    case ttGetTracksByIds:
        Logger::message(QStringLiteral("Got some tracks"));
        task->status = ZelTask::tsDone;
        applySomeTracks(*stream);
        ZelWaitCursor::instance()->hide(ZelWaitCursor::AllTracksContainer);
        return;
    default:
        // Nothing is asked for under another type: only the task is done.
        task->status = ZelTask::tsDone;
        return;
    }
}

// The tables follow each other in the stream without names, so the order of the reads is the
// format: swapping two would fill them with each other's data. The lock spans all reads and the
// rebuild, so no other thread that takes it sees new tracks beside old links.
void ZelAllTracksContainer::readFullList(QDataStream &stream)
{
    QMutexLocker locker(&m_mutex);
    m_tracks.read(stream, FULL_LIST_RESERVE);
    m_links.read(stream, FULL_LIST_RESERVE);
    m_albums.read(stream, FULL_LIST_RESERVE);
    m_libraries.read(stream, FULL_LIST_RESERVE);
    m_artists.read(stream, FULL_LIST_RESERVE);
    m_coverArts.read(stream, FULL_LIST_RESERVE);
    m_composers.read(stream, FULL_LIST_RESERVE);
    m_genres.read(stream, FULL_LIST_RESERVE);
    m_groupings.read(stream, FULL_LIST_RESERVE);
    m_instruments.read(stream, FULL_LIST_RESERVE);
    m_conductors.read(stream, FULL_LIST_RESERVE);
    m_orchestras.read(stream, FULL_LIST_RESERVE);
    // Has to come last, as it joins the links and the cover records just read.
    rebuildIndexes();
    Logger::message(QStringLiteral("Tracks loaded: %1").arg(m_links.size()));
}

// Works in two passes over the received tracks. The first compares them with the cache and
// collects those that differ; the second writes them. Between the two the views drop the changed
// rows, while lookups still give the album and artists under which the rows were filed. Writing
// first would leave nothing to compare and would make those lookups answer with the new values.
void ZelAllTracksContainer::applyUpdatedTracks(QDataStream &stream)
{
    QList<ZelFullTrackInfo> received;
    zelReadList(stream, received);
    QList<ZelTrack> changed;
    {
        QMutexLocker locker(&m_mutex);
        for (ZelFullTrackInfo &each : received) {
            // Set on the received copy, so it reaches the cache and the signals alike.
            // isSameTrack() does not compare it, so the mark alone does not make a track count as
            // changed.
            each.track.NeedToUpdate = true;
            // A track the cache does not hold is no row of any view.
            if (!m_tracks.holds(each.track.id))
                continue;
            if (!isSameTrack(each, getFullTrackInfo(each.track.id)))
                changed.append(each.track);
        }
    }
    if (!changed.isEmpty())
        emit removeTracks(changed);
    {
        QMutexLocker locker(&m_mutex);
        Logger::message(QStringLiteral("Tracks to update in model: %1").arg(received.size()));
        Logger::message(QStringLiteral("Tracks to update in vies: %1").arg(changed.size()));
        for (const ZelFullTrackInfo &each : std::as_const(received)) {
            // Tested again because the mutex was free while the views removed their rows.
            if (!m_tracks.holds(each.track.id))
                continue;
            // Every held track is written, not just the changed ones: fields that isSameTrack()
            // leaves out have to reach the cache as well.
            updateTrackInCache(getFullTrackInfo(each.track.id), each);
        }
    }
    Logger::debug(QStringLiteral("ZelAllTracksContainer: tracks updated"));
    if (!changed.isEmpty())
        emit addTracks(changed, false);
    // The server took the tracks removed from the library out of every
    // playlist with the same update: the playlists' copy is asked for again.
    const bool removedAny = std::any_of(received.cbegin(), received.cend(),
        [](const ZelFullTrackInfo &each) { return bool(each.track.Deleted); });
    if (removedAny && m_playlists)
        m_playlists->refreshData();
}

// Takes no lock itself; applySomeTracks() calls it with the mutex held. Both the links and the
// track record must exist before updateTrackInCache() runs, because that method fills in records
// it finds and adds neither.
void ZelAllTracksContainer::storeReceivedTrack(const ZelFullTrackInfo &received)
{
    const qint64 id = received.track.id;
    // A track the cache holds already is replaced where it stands: a second
    // record of one id would be counted, listed and grouped twice.
    ZelTrackLinks fresh;
    fresh.idTrack = id;
    if (m_links.holds(id))
        m_links.find(id) = fresh;
    else
        m_links.append(fresh);
    if (m_tracks.holds(id))
        m_tracks.find(id) = received.track;
    else
        m_tracks.append(received.track);
    // updateTrackInCache() reads nothing but the id from its first argument, so an otherwise empty
    // info will do.
    ZelFullTrackInfo cached;
    cached.track.id = id;
    updateTrackInCache(cached, received);
}

// The order of the steps counts: the arriving tracks leave the views, the cache takes them in,
// tracks gone from the server leave the views and then the cache, and finally the arrived ones are
// added to the views.
void ZelAllTracksContainer::applySomeTracks(QDataStream &stream)
{
    QList<ZelFullTrackInfo> received;
    zelReadList(stream, received);
    // A ttGetTracksByIds reply carries no query: it reads as a query of
    // library 0, which no stored library has.
    ZelTracksQuery query(0, {}, ZelLibrary(0, QString(), QString()));
    if (!stream.atEnd())
        stream >> query;

    QList<ZelTrack> arrived;
    arrived.reserve(received.size());
    for (const ZelFullTrackInfo &each : std::as_const(received)) {
        if (each.track.id > 0)
            arrived.append(each.track);
    }
    // The list also holds tracks that are new to the cache, so a receiver has to cope with ids it
    // does not show.
    if (!arrived.isEmpty())
        emit removeTracks(arrived);

    QSet<qint64> albumsWithCovers;
    QList<ZelTrack> stale;
    QSet<qlonglong> staleIds;
    {
        QMutexLocker locker(&m_mutex);
        QSet<qint64> receivedIds;
        receivedIds.reserve(received.size());
        for (const ZelFullTrackInfo &each : std::as_const(received)) {
            // A record without an id would take the default record's place.
            if (each.track.id <= 0)
                continue;
            storeReceivedTrack(each);
            if (!each.coverArts.isEmpty())
                albumsWithCovers.insert(each.album.id);
            receivedIds.insert(each.track.id);
        }
        // With tracks 1, 2 and 3 of library 5 in the cache and a complete list of library 5 naming
        // 1 and 3, track 2 is stale. Tracks of library 6 are left alone, and a query with other
        // flags makes nothing stale.
        if (query.flags == 0) {
            // The complete list of the library: what it lacks is gone on the
            // server, from the views and from the cache alike.
            for (const std::unique_ptr<ZelTrackLinks> &links : m_links.records()) {
                if (links->idTrack == -1 || links->idLibrary != query.library.id
                    || receivedIds.contains(links->idTrack))
                    continue;
                // A copy is kept, as the signal below still needs the track's data.
                stale.append(m_tracks.find(links->idTrack));
                staleIds.insert(links->idTrack);
            }
        }
    }
    // Called after the mutex is released. Unforced, so albums whose pictures are held or under way
    // are not requested again.
    if (m_coverArtsCache)
        m_coverArtsCache->loadCoverArts(albumsWithCovers, false);
    // The views find where a track was filed (its album, artists, genres)
    // by asking the cache: it forgets the gone tracks only once they are out
    // of the views. Forgotten first, a track of a file deleted on disk
    // stayed in its album's group, counted there as a row without a record.
    emit removeTracks(stale);
    if (!staleIds.isEmpty())
        removeTracksFromCache(staleIds);
    emit addTracks(arrived, true);
}

// Needed after the tables are read or cleared as a whole: m_coverArtsByAlbum holds plain pointers
// into the records of m_coverArts, which such a change replaces.
void ZelAllTracksContainer::rebuildIndexes()
{
    QSet<qint64> albumsWithCovers;
    {
        QMutexLocker locker(&m_mutex);
        m_tracks.rebuild();
        m_links.rebuild();
        m_albums.rebuild();
        m_libraries.rebuild();
        m_artists.rebuild();
        m_coverArts.rebuild();
        m_coverArtsByAlbum.clear();
        m_coverArtsByAlbum.reserve(m_coverArts.size());
        // Of several covers of one album the last in the table wins: with covers 7 and 9 for album
        // 3, getAlbumCoverArtIds(3) gives 9.
        for (const std::unique_ptr<ZelCoverArt> &cover : m_coverArts.records()) {
            if (cover->id != -1)
                m_coverArtsByAlbum.insert(cover->idAlbum, cover.get());
        }
        m_composers.rebuild();
        m_genres.rebuild();
        m_groupings.rebuild();
        m_instruments.rebuild();
        m_conductors.rebuild();
        m_orchestras.rebuild();

        m_albumArtists.clear();
        m_albumArtists.reserve(m_albums.size());
        albumsWithCovers.reserve(m_albums.size());
        // An album's artist is taken from its tracks' links; if they disagree, the last track in
        // the table decides.
        for (const std::unique_ptr<ZelTrackLinks> &links : m_links.records()) {
            m_albumArtists.insert(links->idAlbum, links->albumArtistId);
            if (!links->coverArtIds.isEmpty())
                albumsWithCovers.insert(links->idAlbum);
        }
        // The cover cache locks its own mutex inside this one. The opposite order does not arise
        // from coverArtsGot, which it emits with its mutex released.
        if (m_coverArtsCache)
            m_coverArtsCache->loadCoverArts(albumsWithCovers, false);
    }
}

// Writes the received values over the track named by cached.track.id and brings the records it
// refers to up to date. Records the track no longer refers to stay: after a move from album 3 to
// album 4, album 3 is still in its table.
void ZelAllTracksContainer::updateTrackInCache(
    const ZelFullTrackInfo &cached, const ZelFullTrackInfo &received)
{
    QMutexLocker locker(&m_mutex);
    ZelTrackLinks &links = m_links.find(cached.track.id);
    // An unknown track yields the default record, which must not be overwritten because it answers
    // for all missing tracks.
    if (links.idTrack != -1) {
        ZelTrack &track = m_tracks.find(links.idTrack);
        if (track.id != -1)
            track = received.track;
        links.idAlbum = received.album.id;
        links.idLibrary = received.track.idLibrary;
        links.albumArtistId = received.albumArtist.id;
        // Links keep ids instead of copies. When one track brings a new name for artist 12, all
        // other tracks linked to 12 show it too.
        zelCollectRecordIds(links.coverArtIds, received.coverArts);
        zelCollectRecordIds(links.artistIds, received.artists);
        zelCollectRecordIds(links.genrePathIds, received.genres);
        zelCollectRecordIds(links.instrumentIds, received.instruments);
        links.composerId = received.composer.id;
        links.groupingId = received.grouping.id;
        links.conductorId = received.conductor.id;
        links.orchestraId = received.orchestra.id;
    }
    m_albums.addOrUpdate(received.album);
    m_libraries.addOrUpdate(received.library);
    m_artists.addOrUpdate(received.albumArtist);
    // Keeps the album's artist current without a full rebuild; the track written last decides.
    m_albumArtists.insert(received.album.id, links.albumArtistId);
    for (const ZelCoverArt &cover : received.coverArts)
        m_coverArts.addOrUpdate(cover);
    for (const ZelArtist &artist : received.artists)
        m_artists.addOrUpdate(artist);
    m_composers.addOrUpdate(received.composer);
    for (const ZelGenre &genre : received.genres)
        m_genres.addOrUpdate(genre);
    m_groupings.addOrUpdate(received.grouping);
    for (const ZelInstrument &instrument : received.instruments)
        m_instruments.addOrUpdate(instrument);
    m_conductors.addOrUpdate(received.conductor);
    m_orchestras.addOrUpdate(received.orchestra);
}

// Compares what decides whether a track's rows are removed from the views and added again. Some
// fields are left out on purpose of that role, such as FilePath or the album's Gapless: a
// difference there does not count as a change.
bool ZelAllTracksContainer::isSameTrack(const ZelFullTrackInfo &a, const ZelFullTrackInfo &b)
{
    const ZelTrack &ta = a.track;
    const ZelTrack &tb = b.track;
    if (ta.Title != tb.Title || ta.BitsPerSample != tb.BitsPerSample || ta.Deleted != tb.Deleted
        || ta.DiscNumber != tb.DiscNumber || ta.Duration != tb.Duration || ta.SampleRate != tb.SampleRate
        || ta.TrackNumber != tb.TrackNumber)
        return false;
    if (ta.idAlbum != tb.idAlbum || a.album.id != b.album.id)
        return false;
    if (a.album.Name != b.album.Name || a.album.TracksTotal != b.album.TracksTotal
        || a.album.Year != b.album.Year)
        return false;
    if (!sameIdName(a.albumArtist, b.albumArtist) || !sameIdNames(a.artists, b.artists)
        || !sameIdName(a.composer, b.composer) || !sameIdName(a.conductor, b.conductor))
        return false;
    // Covers are compared by number and first id: 5, 8 and 5, 9 count as the same, 5, 8 and 8, 5
    // do not.
    if (a.coverArts.size() != b.coverArts.size()
        || (!a.coverArts.isEmpty() && a.coverArts.first().id != b.coverArts.first().id))
        return false;
    return sameIdName(a.grouping, b.grouping) && sameIdName(a.orchestra, b.orchestra)
        && sameIdNames(a.instruments, b.instruments) && sameIdNames(a.genres, b.genres);
}

// An id of zero or above clears one library: its links, tracks and albums, while artists, genres
// and the other tables stay. A negative id clears all tables.
void ZelAllTracksContainer::clearData(qint64 idLibrary)
{
    Logger::debug(QStringLiteral("ZelAllTracksContainer: clear data"));
    QMutexLocker locker(&m_mutex);
    if (idLibrary >= 0) {
        m_links.removeLibrary(idLibrary);
        m_tracks.removeLibrary(idLibrary);
        // The pictures are stored by album id alone, so the library's albums have to be walked
        // here, before their records are removed below.
        if (m_coverArtsCache) {
            for (const std::unique_ptr<ZelAlbum> &album : m_albums.records()) {
                if (album->id != -1 && album->idLibrary == idLibrary)
                    m_coverArtsCache->removeCoverArt(album->id);
            }
        }
        m_albums.removeLibrary(idLibrary);
        return;
    }
    m_links.clear();
    m_tracks.clear();
    m_albums.clear();
    m_libraries.clear();
    m_artists.clear();
    m_coverArts.clear();
    m_composers.clear();
    m_genres.clear();
    m_groupings.clear();
    m_instruments.clear();
    m_conductors.clear();
    m_orchestras.clear();
    // Clearing drops the cover records that m_coverArtsByAlbum points to, so the indexes must be
    // renewed under the same lock.
    rebuildIndexes();
    if (m_coverArtsCache)
        m_coverArtsCache->clearData();
}

// Links and tracks go under one lock, so no reader holding it finds one without the other. Album,
// artist and other records stay, even if no track names them any more.
void ZelAllTracksContainer::removeTracksFromCache(const QSet<qlonglong> &trackIds)
{
    QMutexLocker locker(&m_mutex);
    m_links.removeIf([&trackIds](const ZelTrackLinks &links) { return trackIds.contains(links.idTrack); });
    m_tracks.removeIf([&trackIds](const ZelTrack &track) { return trackIds.contains(track.id); });
}

// Changes one bit in each album and keeps its other gapless bits. No signal is sent and nothing
// goes to the server from here.
void ZelAllTracksContainer::changeGlobalGaplessInCache(ZelAlbum::GAPLESS_FLAGS flag)
{
    QMutexLocker locker(&m_mutex);
    const bool allGapless = (flag & ZelAlbum::gfAllGapless) != 0;
    for (const std::unique_ptr<ZelAlbum> &album : m_albums.records()) {
        // The default record stays as it is, or albums that are not found would appear to carry
        // the flag.
        if (album->id == -1)
            continue;
        if (allGapless)
            album->Gapless |= ZelAlbum::gfAllGapless;
        else
            album->Gapless &= ~quint32(ZelAlbum::gfAllGapless);
    }
}

// Marks the albums' tracks as having covers, so that rebuildIndexes() counts these albums too, and
// then asks for the previews.
void ZelAllTracksContainer::coverArtsDownloaded(const QSet<qlonglong> &albumIds)
{
    {
        QMutexLocker locker(&m_mutex);
        for (const std::unique_ptr<ZelTrackLinks> &links : m_links.records()) {
            // 1 stands for "this album has cover art" until the covers are
            // listed again.
            if (links->coverArtIds.isEmpty() && albumIds.contains(links->idAlbum))
                links->coverArtIds.append(1);
        }
    }
    // Forced, because a picture already held for the album may be older than the downloaded one.
    if (m_coverArtsCache)
        m_coverArtsCache->loadCoverArts(albumIds, true);
}

// Connected to the cover cache's coverArtsGot. An album without a known cover record gets the
// default one, so getAlbumCoverArtIds() gives a list with one entry instead of an empty list. An
// existing entry is kept, as it points to a real record.
void ZelAllTracksContainer::addCoverIds(const QList<qlonglong> &albumIds)
{
    QMutexLocker locker(&m_mutex);
    for (const qlonglong id : albumIds) {
        if (!m_coverArtsByAlbum.contains(id))
            m_coverArtsByAlbum.insert(id, &m_coverArts.defaultRecord());
    }
}

// Like the getters after it, returns a copy made under the lock, which stays valid when the table
// changes later. An id the table lacks gives the default record, so callers tell a miss by its id.
ZelLibrary ZelAllTracksContainer::getLibrary(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_libraries.find(id);
}

ZelTrack ZelAllTracksContainer::getTrack(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_tracks.find(id);
}

ZelAlbum ZelAllTracksContainer::getAlbum(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_albums.find(id);
}

ZelArtist ZelAllTracksContainer::getArtist(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_artists.find(id);
}

ZelComposer ZelAllTracksContainer::getComposer(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_composers.find(id);
}

ZelGrouping ZelAllTracksContainer::getGrouping(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_groupings.find(id);
}

ZelConductor ZelAllTracksContainer::getConductor(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_conductors.find(id);
}

ZelOrchestra ZelAllTracksContainer::getOrchestra(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_orchestras.find(id);
}

ZelInstrument ZelAllTracksContainer::getInstrument(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_instruments.find(id);
}

ZelCoverArt ZelAllTracksContainer::getCoverArt(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_coverArts.find(id);
}

ZelGenre ZelAllTracksContainer::getGenre(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_genres.find(id);
}

// Playlists are kept in their own container; without one an empty playlist is returned.
ZelPlaylist ZelAllTracksContainer::getPlaylist(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_playlists ? m_playlists->getPlaylist(id) : ZelPlaylist();
}

ZelRadio ZelAllTracksContainer::getRadio(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    return m_radios ? m_radios->getRadio(id) : ZelRadio();
}

ZelRadioInfo ZelAllTracksContainer::getRadioInfo(qint64 idRadio)
{
    QMutexLocker locker(&m_mutex);
    return m_radios ? m_radios->getRadioInfo(idRadio) : ZelRadioInfo();
}

// The returned list shares its data with the cached one until either is changed, so the copy is
// cheap and later updates do not alter it.
QList<qint64> ZelAllTracksContainer::getTrackArtistIds(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).artistIds;
}

QList<qint64> ZelAllTracksContainer::getTrackInstrumentIds(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).instrumentIds;
}

// Gives one id at most, even for an album with several covers, and an empty list for an album
// missing from the index.
QList<qint64> ZelAllTracksContainer::getAlbumCoverArtIds(qint64 idAlbum)
{
    QMutexLocker locker(&m_mutex);
    const ZelCoverArt *cover = m_coverArtsByAlbum.value(idAlbum, nullptr);
    return cover ? QList<qint64> { cover->id } : QList<qint64>();
}

// Answers from the index built from the tracks' links, or -1 for an album no track has named.
qint64 ZelAllTracksContainer::getAlbumArtistId(qint64 idAlbum)
{
    QMutexLocker locker(&m_mutex);
    return m_albumArtists.value(idAlbum, -1);
}

qint64 ZelAllTracksContainer::getTrackComposerId(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).composerId;
}

qint64 ZelAllTracksContainer::getTrackConductorId(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).conductorId;
}

qint64 ZelAllTracksContainer::getTrackOrchestraId(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).orchestraId;
}

// No single genre is kept per track; getTrackGenrePathIds() gives the ids that are.
qint64 ZelAllTracksContainer::getTrackGenreId(qint64)
{
    return -1;
}

qint64 ZelAllTracksContainer::getTrackGroupingId(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).groupingId;
}

qint64 ZelAllTracksContainer::getTrackAlbumId(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).idAlbum;
}

qint64 ZelAllTracksContainer::getTrackLibraryId(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).idLibrary;
}

qsizetype ZelAllTracksContainer::trackCount()
{
    QMutexLocker locker(&m_mutex);
    // The default record, if present, stands first and is not a track: 101 records with it count
    // as 100. The test for an empty table comes first because front() may not be called on one.
    const bool withDefault = !m_links.records().empty() && m_links.records().front()->idTrack == -1;
    return m_links.size() - (withDefault ? 1 : 0);
}

// Library -1 asks for the tracks of all libraries. The ids come in table order.
QList<qint64> ZelAllTracksContainer::getTrackIds(qint64 idLibrary)
{
    QMutexLocker locker(&m_mutex);
    QList<qint64> ids;
    ids.reserve(m_links.size());
    for (const std::unique_ptr<ZelTrackLinks> &links : m_links.records()) {
        if (links->idTrack == -1)
            continue;
        if (idLibrary == -1 || links->idLibrary == idLibrary)
            ids.append(links->idTrack);
    }
    return ids;
}

// Reads just the container pointer, which the mutex does not guard, so no lock is taken here or in
// getRadios().
QList<ZelPlaylist> ZelAllTracksContainer::getPlaylists()
{
    return m_playlists ? m_playlists->playlists() : QList<ZelPlaylist>();
}

QList<ZelRadio> ZelAllTracksContainer::getRadios()
{
    return m_radios ? m_radios->radios() : QList<ZelRadio>();
}

QList<qint64> ZelAllTracksContainer::getTrackGenrePathIds(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack).genrePathIds;
}

ZelTrackLinks ZelAllTracksContainer::getTrackLinksOf(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    ZelTrackLinks links = m_links.find(idTrack);
    // For an unknown track the default links come back under the id asked for, so idTrack does not
    // tell whether the track is held.
    links.idTrack = idTrack;
    return links;
}

// Returns a reference into the table, and the mutex is released on return. A caller keeps the
// record in place by holding lock() around both the call and the use.
const ZelTrackLinks &ZelAllTracksContainer::findTrackLinks(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_links.find(idTrack);
}

const ZelTrack &ZelAllTracksContainer::findTrack(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return m_tracks.find(idTrack);
}

ZelFullTrackInfo ZelAllTracksContainer::getFullTrackInfo(qint64 idTrack)
{
    QMutexLocker locker(&m_mutex);
    return buildFullTrackInfo(m_links.find(idTrack));
}

// Resolves each id of the links in its table. Ids without a record give default records, so the
// lists keep their length and order: artist ids 4 and 99 with 99 unknown give two artists, the
// second one the default.
ZelFullTrackInfo ZelAllTracksContainer::buildFullTrackInfo(const ZelTrackLinks &links)
{
    // One hold of the mutex for the whole record, so its parts agree. An
    // empty list is left without a block (reserving none still allocates).
    QMutexLocker locker(&m_mutex);
    ZelFullTrackInfo info;
    info.track = m_tracks.find(links.idTrack);
    info.album = m_albums.find(links.idAlbum);
    info.library = m_libraries.find(links.idLibrary);
    info.albumArtist = m_artists.find(links.albumArtistId);
    if (!links.coverArtIds.isEmpty())
        info.coverArts.reserve(links.coverArtIds.size());
    for (const qint64 id : links.coverArtIds)
        info.coverArts.append(m_coverArts.find(id));
    if (!links.artistIds.isEmpty())
        info.artists.reserve(links.artistIds.size());
    for (const qint64 id : links.artistIds)
        info.artists.append(m_artists.find(id));
    info.composer = m_composers.find(links.composerId);
    if (!links.genrePathIds.isEmpty())
        info.genres.reserve(links.genrePathIds.size());
    for (const qint64 id : links.genrePathIds)
        info.genres.append(m_genres.find(id));
    info.grouping = m_groupings.find(links.groupingId);
    if (!links.instrumentIds.isEmpty())
        info.instruments.reserve(links.instrumentIds.size());
    for (const qint64 id : links.instrumentIds)
        info.instruments.append(m_instruments.find(id));
    info.conductor = m_conductors.find(links.conductorId);
    info.orchestra = m_orchestras.find(links.orchestraId);
    return info;
}

// Walks the tracks one by one, so the cost grows with the library. Path and name must match
// exactly, upper and lower case included; the first match wins, and without one an empty info is
// returned.
ZelFullTrackInfo ZelAllTracksContainer::findFullTrackInfoByFile(
    const QString &filePath, const QString &fileName)
{
    QMutexLocker locker(&m_mutex);
    for (const std::unique_ptr<ZelTrack> &track : m_tracks.records()) {
        if (track->id != -1 && track->FilePath == filePath && track->FileName == fileName)
            return getFullTrackInfo(track->id);
    }
    return ZelFullTrackInfo();
}

// Lets a caller read several records as one consistent state. The getters may be called meanwhile
// from the same thread, as the mutex can be locked repeatedly; each lock() needs its own unlock()
// on that thread.
void ZelAllTracksContainer::lock()
{
    m_mutex.lock();
}

void ZelAllTracksContainer::unlock()
{
    m_mutex.unlock();
}
