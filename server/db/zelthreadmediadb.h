#ifndef ZELTHREADMEDIADB_H
#define ZELTHREADMEDIADB_H

#include "zelmediadbinterface.h"

#include <memory>

class ZelMediaDb;

// The database as one long-lived object that many threads read through: each
// calling thread gets a ZelMediaDb (and so a connection) of its own, made on
// its first call and closed on that thread when it finishes. A connection
// belongs to the thread that opened it, so an object shared between threads
// must never hand one thread's connection to another.
//
// The record cache is process-wide, so every thread's answers agree.
class ZelThreadMediaDb : public ZelMediaDbInterface
{
public:
    ZelThreadMediaDb();
    // Closes every connection still open (see closeAll).
    ~ZelThreadMediaDb() override;

    ZelThreadMediaDb(const ZelThreadMediaDb &) = delete;
    ZelThreadMediaDb &operator=(const ZelThreadMediaDb &) = delete;

    // The calling thread's database object, opened on first use (and again
    // when the store folder has moved to another file).
    ZelMediaDb &local();
    // Closes every connection now, each thread's included; a later call opens
    // a new one for its thread. Meant for the end of the program, once the
    // threads that read have stopped.
    void closeAll();
    // Connections open at the moment.
    int openCount() const;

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
    QList<qint64> getAlbumCoverArtIds(qint64 idAlbum) override;
    qint64 getAlbumArtistId(qint64 idAlbum) override;
    qint64 getTrackComposerId(qint64 idTrack) override;
    qint64 getTrackConductorId(qint64 idTrack) override;
    qint64 getTrackOrchestraId(qint64 idTrack) override;
    qint64 getTrackGenreId(qint64 idTrack) override;
    qint64 getTrackGroupingId(qint64 idTrack) override;
    qint64 getTrackAlbumId(qint64 idTrack) override;
    qint64 getTrackLibraryId(qint64 idTrack) override;
    QList<qint64> getTrackIds(qint64 idLibrary) override;
    QList<ZelPlaylist> getPlaylists() override;
    QList<ZelRadio> getRadios() override;
    QList<qint64> getTrackGenrePathIds(qint64 idTrack) override;

private:
    struct Connections;
    // Shared with the thread-end handlers, which may run after this object is
    // gone.
    std::shared_ptr<Connections> m_connections;
};

#endif // ZELTHREADMEDIADB_H
