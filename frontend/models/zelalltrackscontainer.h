#ifndef ZELALLTRACKSCONTAINER_H
#define ZELALLTRACKSCONTAINER_H

#include "zelfulltrackinfo.h"
#include "zelmediadbinterface.h"
#include "zelrecords.h"
#include "zelrecordtable.h"
#include "zeltaskeventlistener.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

class ZelAllCoverArtsContainer;
class ZelPlaylistsContainer;
class ZelRadiosContainer;

// The frontend's copy of the server's media database: every track of every
// library with the albums, libraries, people, genres and cover-art records
// linked to it, indexed by id, filled from the server's replies. Views read
// it through ZelMediaDbInterface and learn of changes from its signals.
//
// Every change happens on the GUI thread under the recursive cache mutex;
// readers on other threads use the look-ups, which take the mutex, and hold
// it with lock() / unlock() when several answers must agree.
class ZelAllTracksContainer : public QObject, public ZelTaskEventListener, public ZelMediaDbInterface
{
    Q_OBJECT

public:
    // The caches are not owned; each outlives this one.
    ZelAllTracksContainer(
        ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios, ZelAllCoverArtsContainer *coverArts);
    ~ZelAllTracksContainer() override;

    void executeTask(ZelTask *task, QDataStream *stream) override;

    // Requests; each shows the wait cursor until its reply.
    void loadLibrary(qint64 idLibrary);
    void requestTracksByIds(const QSet<qlonglong> &trackIds);
    // Releases the wait cursor of requests whose replies will not come (the
    // link was lost).
    void abandonRequests();

    // Drops one library's tracks, links and albums (and their album covers),
    // or everything for a negative id. Nothing is announced.
    void clearData(qint64 idLibrary);
    void removeTracksFromCache(const QSet<qlonglong> &trackIds);
    // The albums now have cover art: their tracks count as tracks with a
    // cover, and the previews are asked for again.
    void coverArtsDownloaded(const QSet<qlonglong> &albumIds);
    void rebuildIndexes();
    // Copies a received track and its records into the cache.
    void updateTrackInCache(const ZelFullTrackInfo &cached, const ZelFullTrackInfo &received);
    // Whether the two differ in nothing a view shows (title, numbers, album,
    // people, first cover, genres); paths, BPM, times and flags of no view
    // are not compared.
    static bool isSameTrack(const ZelFullTrackInfo &a, const ZelFullTrackInfo &b);

    // ZelMediaDbInterface, from memory.
    ZelLibrary getLibrary(qint64 id) override;
    ZelTrack getTrack(qint64 id) override;
    ZelAlbum getAlbum(qint64 id) override;
    ZelArtist getArtist(qint64 id) override;
    ZelComposer getComposer(qint64 id) override;
    ZelGrouping getGrouping(qint64 id) override;
    ZelConductor getConductor(qint64 id) override;
    ZelOrchestra getOrchestra(qint64 id) override;
    ZelInstrument getInstrument(qint64 id) override;
    ZelCoverArt getCoverArt(qint64 id) override;
    ZelGenre getGenre(qint64 id) override;
    ZelPlaylist getPlaylist(qint64 id) override;
    ZelRadio getRadio(qint64 id) override;
    ZelRadioInfo getRadioInfo(qint64 idRadio) override;
    QList<qint64> getTrackArtistIds(qint64 idTrack) override;
    QList<qint64> getTrackInstrumentIds(qint64 idTrack) override;
    // One id, that of the album's cover at the last index build (-1 for an
    // album marked by addCoverIds), or none.
    QList<qint64> getAlbumCoverArtIds(qint64 idAlbum) override;
    qint64 getAlbumArtistId(qint64 idAlbum) override;
    qint64 getTrackComposerId(qint64 idTrack) override;
    qint64 getTrackConductorId(qint64 idTrack) override;
    qint64 getTrackOrchestraId(qint64 idTrack) override;
    // Always -1: the cache keeps the genre path (getTrackGenrePathIds).
    qint64 getTrackGenreId(qint64 idTrack) override;
    qint64 getTrackGroupingId(qint64 idTrack) override;
    qint64 getTrackAlbumId(qint64 idTrack) override;
    qint64 getTrackLibraryId(qint64 idTrack) override;
    // In list order; -1 for every library.
    QList<qint64> getTrackIds(qint64 idLibrary) override;
    // GUI thread only.
    QList<ZelPlaylist> getPlaylists() override;
    QList<ZelRadio> getRadios() override;
    QList<qint64> getTrackGenrePathIds(qint64 idTrack) override;
    // The track's stored links, in one look-up.
    ZelTrackLinks getTrackLinksOf(qint64 idTrack) override;

    // The cached links record of the track (the default one when the track is
    // not cached). Use it on the GUI thread, or between lock() and unlock().
    const ZelTrackLinks &findTrackLinks(qint64 idTrack);
    // The cached track record, read in place as findTrackLinks is: a pass
    // over many tracks copies none of their texts.
    const ZelTrack &findTrack(qint64 idTrack);
    ZelFullTrackInfo getFullTrackInfo(qint64 idTrack);
    // The number of cached per-track link records, the default one left out.
    qsizetype trackCount();
    ZelFullTrackInfo buildFullTrackInfo(const ZelTrackLinks &links);
    // The first cached track with exactly that path and file name.
    ZelFullTrackInfo findFullTrackInfoByFile(const QString &filePath, const QString &fileName);
    void lock();
    void unlock();

signals:
    void beginResetTracks();
    void updateList(int caller, ZelLibrary library);
    void removeTracks(const QList<ZelTrack> &tracks);
    void addTracks(const QList<ZelTrack> &tracks, bool newTracks);
    void setProgressText(const QString &text);
    // An update of tracks (begun with beginResetTracks()) is applied.
    void endResetTracks();

public slots:
    void refreshData();
    void changeGlobalGaplessInCache(ZelAlbum::GAPLESS_FLAGS flag);
    void addCoverIds(const QList<qlonglong> &albumIds);

private:
    void readFullList(QDataStream &stream);
    void applyUpdatedTracks(QDataStream &stream);
    void applySomeTracks(QDataStream &stream);
    // A received track in its place: its old records replaced in place when
    // it is cached, appended otherwise.
    void storeReceivedTrack(const ZelFullTrackInfo &received);

    QRecursiveMutex m_mutex;
    ZelRecordTable<ZelTrackLinks> m_links;
    ZelRecordTable<ZelTrack> m_tracks;
    ZelRecordTable<ZelAlbum> m_albums;
    ZelRecordTable<ZelLibrary> m_libraries;
    ZelRecordTable<ZelArtist> m_artists;
    ZelRecordTable<ZelCoverArt> m_coverArts;
    ZelRecordTable<ZelComposer> m_composers;
    ZelRecordTable<ZelGenre> m_genres;
    ZelRecordTable<ZelGrouping> m_groupings;
    ZelRecordTable<ZelInstrument> m_instruments;
    ZelRecordTable<ZelConductor> m_conductors;
    ZelRecordTable<ZelOrchestra> m_orchestras;
    // Album id to the cover record the album shows.
    QHash<qint64, ZelCoverArt *> m_coverArtsByAlbum;
    QHash<qint64, qint64> m_albumArtists;

    ZelPlaylistsContainer *m_playlists;
    ZelRadiosContainer *m_radios;
    ZelAllCoverArtsContainer *m_coverArtsCache;
};

#endif // ZELALLTRACKSCONTAINER_H
