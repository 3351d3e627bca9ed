/*
 * Streams the link ids of a track, mixing single ids with id lists that go through the shared list
 * helpers. The writer and the template behind both readers must keep the same order, since nothing
 * in the stream tells one id from another.
 */
#include "zeltracklinks.h"

#include "zelbufferreader.h"
#include "zelstream.h"

QDataStream &operator<<(QDataStream &stream, const ZelTrackLinks &links)
{
    // The wire order is not the member order: coverArtIds is declared before artistIds but is
    // written after groupingId.
    stream << links.idTrack << links.idAlbum << links.idLibrary;
    zelWriteList(stream, links.artistIds);
    stream << links.albumArtistId << links.composerId;
    zelWriteList(stream, links.genrePathIds);
    stream << links.groupingId;
    zelWriteList(stream, links.coverArtIds);
    zelWriteList(stream, links.instrumentIds);
    stream << links.conductorId << links.orchestraId;
    return stream;
}

namespace {

// One field order for both readers.
template <typename Stream> Stream &readLinks(Stream &stream, ZelTrackLinks &links)
{
    stream >> links.idTrack >> links.idAlbum >> links.idLibrary;
    // The four lists hold the same element type, so two of them swapped here would still read
    // without an error and link the track to wrong records.
    zelReadList(stream, links.artistIds);
    stream >> links.albumArtistId >> links.composerId;
    zelReadList(stream, links.genrePathIds);
    stream >> links.groupingId;
    zelReadList(stream, links.coverArtIds);
    zelReadList(stream, links.instrumentIds);
    stream >> links.conductorId >> links.orchestraId;
    return stream;
}

} // namespace

QDataStream &operator>>(QDataStream &stream, ZelTrackLinks &links)
{
    return readLinks(stream, links);
}

ZelBufferReader &operator>>(ZelBufferReader &reader, ZelTrackLinks &links)
{
    return readLinks(reader, links);
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelTrackLinks> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelTrackLinks> &list)
{
    return zelReadList(stream, list);
}
