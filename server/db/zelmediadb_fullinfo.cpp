// A track together with everything linked to it: assembled from the cached
// look-ups as a whole record or as its ids, and stored as a whole.

#include "zelmediadb.h"

// ---------------------------------------------------------------------------
// Full track records and track links
// ---------------------------------------------------------------------------

namespace {

// The genre path as records, top-level genre first. The id path stops where
// a damaged file's parents loop back, so this walk ends too.
QList<ZelGenre> genrePath(ZelMediaDb &db, qint64 idTrack)
{
    QList<ZelGenre> genres;
    const QList<qint64> ids = db.getTrackGenrePathIds(idTrack);
    for (qint64 id : ids)
        genres.append(db.getGenre(id));
    return genres;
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
    info.instruments = getTrackInstruments(track.id).toList();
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
    links.instrumentIds = getTrackInstrumentIds(track.id);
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
    QList<ZelTrackLinks> list;
    for (; tracks.isValid(); tracks.next())
        list.append(getTrackLinks(tracks.current()));
    return list;
}
