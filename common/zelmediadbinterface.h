#ifndef ZELMEDIADBINTERFACE_H
#define ZELMEDIADBINTERFACE_H

#include "zelrecords.h"
#include "zeltracklinks.h"

#include <QList>
#include <QtGlobal>

// The read side of the media database, as the category tree and the record
// assembly see it. The server answers it from its SQLite file behind a
// process-wide cache; the frontend from its in-memory copy of the library.
//
// Nothing here ever fails loudly: a look-up that finds nothing answers the
// type's default record (id -1), -1, or an empty list, and a caller tests the
// id. None of the operations changes the database.
class ZelMediaDbInterface
{
public:
    virtual ~ZelMediaDbInterface() = default;

    // Records by id.
    virtual ZelLibrary getLibrary(qint64 id) = 0;
    virtual ZelTrack getTrack(qint64 id) = 0;
    virtual ZelAlbum getAlbum(qint64 id) = 0;
    virtual ZelArtist getArtist(qint64 id) = 0;
    virtual ZelComposer getComposer(qint64 id) = 0;
    virtual ZelGrouping getGrouping(qint64 id) = 0;
    virtual ZelConductor getConductor(qint64 id) = 0;
    virtual ZelOrchestra getOrchestra(qint64 id) = 0;
    virtual ZelInstrument getInstrument(qint64 id) = 0;
    virtual ZelCoverArt getCoverArt(qint64 id) = 0;
    virtual ZelGenre getGenre(qint64 id) = 0;
    // With its entries in playlist order.
    virtual ZelPlaylist getPlaylist(qint64 id) = 0;
    // With its whole genre record.
    virtual ZelRadio getRadio(qint64 id) = 0;
    // Keyed by the station's id.
    virtual ZelRadioInfo getRadioInfo(qint64 idRadio) = 0;

    // Links of a track or an album.
    // The track's artists in slot order; -1 marks an empty slot.
    virtual QList<qint64> getTrackArtistIds(qint64 idTrack) = 0;
    virtual QList<qint64> getTrackInstrumentIds(qint64 idTrack) = 0;
    virtual QList<qint64> getAlbumCoverArtIds(qint64 idAlbum) = 0;
    virtual qint64 getAlbumArtistId(qint64 idAlbum) = 0;
    virtual qint64 getTrackComposerId(qint64 idTrack) = 0;
    virtual qint64 getTrackConductorId(qint64 idTrack) = 0;
    virtual qint64 getTrackOrchestraId(qint64 idTrack) = 0;
    virtual qint64 getTrackGenreId(qint64 idTrack) = 0;
    virtual qint64 getTrackGroupingId(qint64 idTrack) = 0;
    virtual qint64 getTrackAlbumId(qint64 idTrack) = 0;
    virtual qint64 getTrackLibraryId(qint64 idTrack) = 0;
    // What the track's own link look-ups above and getTrackGenrePathIds
    // answer, at once (idTrack the id asked for); albumArtistId and
    // coverArtIds, which belong to the album, may be left unset. A reader
    // of every track (the category tree's build) asks this once a track
    // rather than nine times.
    virtual ZelTrackLinks getTrackLinksOf(qint64 idTrack)
    {
        ZelTrackLinks links;
        links.idTrack = idTrack;
        links.idAlbum = getTrackAlbumId(idTrack);
        links.idLibrary = getTrackLibraryId(idTrack);
        links.artistIds = getTrackArtistIds(idTrack);
        links.composerId = getTrackComposerId(idTrack);
        links.genrePathIds = getTrackGenrePathIds(idTrack);
        links.groupingId = getTrackGroupingId(idTrack);
        links.instrumentIds = getTrackInstrumentIds(idTrack);
        links.conductorId = getTrackConductorId(idTrack);
        links.orchestraId = getTrackOrchestraId(idTrack);
        return links;
    }

    // Whole collections.
    // The live tracks of one library, or of every library for -1.
    virtual QList<qint64> getTrackIds(qint64 idLibrary) = 0;
    virtual QList<ZelPlaylist> getPlaylists() = 0;
    virtual QList<ZelRadio> getRadios() = 0;

    // The track's genre path: top-level genre first, the track's own last.
    virtual QList<qint64> getTrackGenrePathIds(qint64 idTrack) = 0;
};

#endif // ZELMEDIADBINTERFACE_H
