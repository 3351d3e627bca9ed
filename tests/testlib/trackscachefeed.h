#ifndef TRACKSCACHEFEED_H
#define TRACKSCACHEFEED_H

// A synthetic library in the form the server sends it to a frontend, and the
// replies that fill a tracks cache (linking Corvane::FrontendModels) handed
// over as the reply executer hands them, for tests and benchmarks:
//
//   const TracksFeed::Library library = TracksFeed::syntheticLibrary(600, 48);
//   TracksFeed::feedFullList(cache, library);                  // 46
//   TracksFeed::feedLibraryTracks(cache, 1, tracks);          // 3
//   TracksFeed::feedTracksByIds(cache, tracks);                // 47
//   TracksFeed::feedUpdatedTracks(cache, tracks);              // 4
//
// The default is the size of bench/bench_tasks.cpp's library: 100 000 tracks
// on 8 000 albums in two libraries, 2 000 artists, 500 composers.

#include "cachefeed.h"
#include "zelalltrackscontainer.h"
#include "zelrecords.h"
#include "zeltasktype.h"
#include "zeltracksquery.h"

#include <QByteArray>
#include <QList>

namespace TracksFeed {

// The twelve lists of a full list reply; every id is its position plus one.
struct Library
{
    QList<ZelTrack> tracks;
    QList<ZelTrackLinks> links;
    QList<ZelAlbum> albums;
    QList<ZelLibrary> libraries;
    QList<ZelArtist> artists;
    QList<ZelCoverArt> coverArts;
    QList<ZelComposer> composers;
    QList<ZelGenre> genres;
    QList<ZelGrouping> groupings;
    QList<ZelInstrument> instruments;
    QList<ZelConductor> conductors;
    QList<ZelOrchestra> orchestras;

    // The payload of the ttGetFullTrackInfos reply.
    QByteArray fullListPayload() const
    {
        return CacheFeed::payloadOf(tracks, links, albums, libraries, artists, coverArts, composers, genres,
            groupings, instruments, conductors, orchestras);
    }

    // The full record of the track at that position, as the server sends it
    // in the replies by library, by id and of updates.
    ZelFullTrackInfo fullTrack(qsizetype index) const
    {
        const ZelTrackLinks &link = links.at(index);
        ZelFullTrackInfo info;
        info.track = tracks.at(index);
        info.album = albums.at(link.idAlbum - 1);
        info.library = libraries.at(link.idLibrary - 1);
        info.albumArtist = artists.at(link.albumArtistId - 1);
        for (const qint64 id : link.coverArtIds)
            info.coverArts.append(coverArts.at(id - 1));
        for (const qint64 id : link.artistIds)
            info.artists.append(artists.at(id - 1));
        if (link.composerId > 0)
            info.composer = composers.at(link.composerId - 1);
        for (const qint64 id : link.genrePathIds)
            info.genres.append(genres.at(id - 1));
        if (link.groupingId > 0)
            info.grouping = groupings.at(link.groupingId - 1);
        for (const qint64 id : link.instrumentIds)
            info.instruments.append(instruments.at(id - 1));
        if (link.conductorId > 0)
            info.conductor = conductors.at(link.conductorId - 1);
        if (link.orchestraId > 0)
            info.orchestra = orchestras.at(link.orchestraId - 1);
        return info;
    }

    // The full records of the tracks of one library, in list order.
    QList<ZelFullTrackInfo> libraryTracks(qint64 idLibrary) const
    {
        QList<ZelFullTrackInfo> result;
        for (qsizetype i = 0; i < links.size(); ++i) {
            if (links.at(i).idLibrary == idLibrary)
                result.append(fullTrack(i));
        }
        return result;
    }
};

// Albums take turns between the libraries (two unless told); each has one
// cover. Every
// tenth track has a second artist, every third a composer; genres form a
// tree of three levels (each album's tracks share a path of one to three
// genres); one track in seven has an instrument, one in eleven a grouping,
// one in thirteen a conductor and an orchestra.
inline Library syntheticLibrary(int trackCount = 100000, int albumCount = 8000, int libraryCount = 2)
{
    constexpr int artistCount = 2000;
    constexpr int composerCount = 500;
    Library made;
    for (int i = 1; i <= libraryCount; ++i)
        made.libraries.append(
            ZelLibrary(i, QStringLiteral("Library %1").arg(i), QStringLiteral("/music/%1").arg(i)));
    for (int i = 0; i < artistCount; ++i)
        made.artists.append(ZelArtist(i + 1, QStringLiteral("Artist %1").arg(i)));
    for (int i = 0; i < composerCount; ++i)
        made.composers.append(ZelComposer(i + 1, QStringLiteral("Composer %1").arg(i)));
    // Ten top-level genres, three sub-genres each, one further level below
    // the first sub-genre of each.
    QList<QList<qint64>> paths;
    for (int top = 0; top < 10; ++top) {
        const qint64 topId = made.genres.size() + 1;
        made.genres.append(ZelGenre(topId, -1, QStringLiteral("Genre %1").arg(top)));
        paths.append(QList<qint64> { topId });
        for (int sub = 0; sub < 3; ++sub) {
            const qint64 subId = made.genres.size() + 1;
            made.genres.append(ZelGenre(subId, topId, QStringLiteral("Genre %1.%2").arg(top).arg(sub)));
            paths.append(QList<qint64> { topId, subId });
            if (sub == 0) {
                const qint64 leafId = made.genres.size() + 1;
                made.genres.append(
                    ZelGenre(leafId, subId, QStringLiteral("Genre %1.%2.1").arg(top).arg(sub)));
                paths.append(QList<qint64> { topId, subId, leafId });
            }
        }
    }
    for (int i = 0; i < 20; ++i) {
        made.groupings.append(ZelGrouping(i + 1, QStringLiteral("Grouping %1").arg(i)));
        made.instruments.append(ZelInstrument(i + 1, QStringLiteral("Instrument %1").arg(i)));
        made.conductors.append(ZelConductor(i + 1, QStringLiteral("Conductor %1").arg(i)));
        made.orchestras.append(ZelOrchestra(i + 1, QStringLiteral("Orchestra %1").arg(i)));
    }
    for (int i = 0; i < albumCount; ++i) {
        const int artist = i % artistCount;
        const int library = 1 + i % libraryCount;
        ZelAlbum album(i + 1, library, QStringLiteral("Album %1").arg(i),
            QStringLiteral("/music/%1/Artist %2/Album %3").arg(library).arg(artist).arg(i));
        album.Year = quint32(1960 + i % 60);
        made.albums.append(album);
        ZelCoverArt cover(i + 1, album.Path + QStringLiteral("/cover.jpg"),
            album.Path + QStringLiteral("/cover_scaled.jpg"), QString(), album.id);
        cover.maxAxisResolution = 600;
        made.coverArts.append(cover);
    }
    made.tracks.reserve(trackCount);
    made.links.reserve(trackCount);
    for (int i = 0; i < trackCount; ++i) {
        const int albumIndex = i % albumCount;
        const ZelAlbum &album = made.albums.at(albumIndex);
        ZelTrack track(i + 1);
        track.idLibrary = album.idLibrary;
        track.idAlbum = album.id;
        track.FilePath = album.Path;
        track.FileName
            = QStringLiteral("%1 Track %2.flac").arg(i / albumCount + 1, 2, 10, QLatin1Char('0')).arg(i);
        track.Title = QStringLiteral("Track %1").arg(i);
        track.Duration = quint32(180 + i % 240);
        track.TrackNumber = quint32(i / albumCount + 1);
        track.DiscNumber = 1;
        track.SampleRate = 44100;
        track.BitsPerSample = 16;
        made.tracks.append(track);

        ZelTrackLinks link;
        link.idTrack = track.id;
        link.idAlbum = album.id;
        link.idLibrary = album.idLibrary;
        link.albumArtistId = albumIndex % artistCount + 1;
        link.coverArtIds = { made.coverArts.at(albumIndex).id };
        link.artistIds = { link.albumArtistId };
        if (i % 10 == 0)
            link.artistIds.append((albumIndex + 7) % artistCount + 1);
        if (i % 3 == 0)
            link.composerId = i % composerCount + 1;
        link.genrePathIds = paths.at(albumIndex % paths.size());
        if (i % 11 == 0)
            link.groupingId = i % 20 + 1;
        if (i % 7 == 0)
            link.instrumentIds = { i % 20 + 1 };
        if (i % 13 == 0) {
            link.conductorId = i % 20 + 1;
            link.orchestraId = i % 20 + 1;
        }
        made.links.append(link);
    }
    return made;
}

inline void feedFullList(ZelAllTracksContainer &cache, const Library &library)
{
    CacheFeed::deliver(cache, ttGetFullTrackInfos, library.fullListPayload());
}

// The complete tracks of one library, as the answer to loadLibrary().
inline void feedLibraryTracks(
    ZelAllTracksContainer &cache, qint64 idLibrary, const QList<ZelFullTrackInfo> &tracks)
{
    ZelLibrary library;
    library.id = idLibrary;
    CacheFeed::deliver(cache, ttGetTracks, CacheFeed::payloadOf(tracks, ZelTracksQuery(0, { -1 }, library)));
}

inline void feedTracksByIds(ZelAllTracksContainer &cache, const QList<ZelFullTrackInfo> &tracks)
{
    CacheFeed::deliver(cache, ttGetTracksByIds, CacheFeed::payloadOf(tracks));
}

inline void feedUpdatedTracks(ZelAllTracksContainer &cache, const QList<ZelFullTrackInfo> &tracks)
{
    CacheFeed::deliver(cache, ttUpdateTracks, CacheFeed::payloadOf(tracks));
}

} // namespace TracksFeed

#endif // TRACKSCACHEFEED_H
