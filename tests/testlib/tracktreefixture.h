#ifndef TRACKTREEFIXTURE_H
#define TRACKTREEFIXTURE_H

// The four frontend caches as the library area makes them, optionally with
// a library fed as the server sends it, and small libraries told track by
// track, for tests of the track cache and tree (linking
// Corvane::FrontendModels).
//
//   TrackTreeFixture::Caches caches(TrackTreeFixture::libraryOf({
//       { "Zebra", 1, 1, 1, { 1 } }, { "Éclair", 2, 1, 3, { 2 } } }));

#include "trackscachefeed.h"
#include "zelallcoverartscontainer.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"

#include <memory>

namespace TrackTreeFixture {

// One track: its title, album (1-based, of the library's albums), disc and
// track numbers and artists (1-based ids).
struct TrackOutline
{
    QString title;
    int album = 1;
    int disc = 1;
    int number = 1;
    QList<qint64> artists { 1 };
};

// The synthetic library, its tracks made from the outlines (ids 1, 2, ...
// in the order given) on albumCount albums "Album 0", "Album 1", ...
inline TracksFeed::Library libraryOf(const QList<TrackOutline> &outlines, int albumCount = 4)
{
    TracksFeed::Library library = TracksFeed::syntheticLibrary(int(outlines.size()), albumCount);
    for (qsizetype i = 0; i < outlines.size(); ++i) {
        const TrackOutline &outline = outlines.at(i);
        const ZelAlbum &album = library.albums.at(outline.album - 1);
        ZelTrack &track = library.tracks[i];
        ZelTrackLinks &links = library.links[i];
        track.Title = outline.title;
        track.idAlbum = album.id;
        track.idLibrary = album.idLibrary;
        track.FilePath = album.Path;
        track.DiscNumber = quint32(outline.disc);
        track.TrackNumber = quint32(outline.number);
        links.idAlbum = album.id;
        links.idLibrary = album.idLibrary;
        links.albumArtistId = outline.album;
        links.coverArtIds = { library.coverArts.at(outline.album - 1).id };
        links.artistIds = outline.artists;
    }
    return library;
}

struct Caches
{
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    std::unique_ptr<ZelAllTracksContainer> tracks
        = std::make_unique<ZelAllTracksContainer>(&playlists, &radios, &covers);

    Caches() = default;
    explicit Caches(const TracksFeed::Library &library) { TracksFeed::feedFullList(*tracks, library); }
    ~Caches()
    {
        tracks.reset();
        covers.abandonRequests();
    }

    void setPlaylists(const QList<ZelPlaylist> &lists)
    {
        CacheFeed::deliver(playlists, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), lists));
    }
    void setRadios(const QList<ZelRadio> &stations)
    {
        CacheFeed::deliver(radios, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), stations));
    }
};

} // namespace TrackTreeFixture

Q_DECLARE_METATYPE(TrackTreeFixture::TrackOutline)

#endif // TRACKTREEFIXTURE_H
