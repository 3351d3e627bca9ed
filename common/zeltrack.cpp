/*
 * Streams a track field by field in one fixed order, which the writer and both readers must share
 * because the stream carries no field names. The list operators hand over to the shared list
 * helpers.
 */
#include "zeltrack.h"

#include "zelbufferreader.h"
#include "zelstream.h"

ZelTrack::ZelTrack(qint64 id)
    : id(id)
{ }

QDataStream &operator<<(QDataStream &stream, const ZelTrack &track)
{
    // Added, Active, Deleted, Modified is the wire order, not the order of the members. A change
    // here needs the same change in readTrack, or later fields are read from the wrong bytes.
    stream << track.id << track.idLibrary << track.idAlbum << track.FilePath << track.FileName
           << track.Reserved << track.Title << track.Duration << track.TrackNumber << track.DiscNumber
           << track.BPM << track.SampleRate << track.BitsPerSample << track.Added << track.Active
           << track.Deleted << track.Modified;
    return stream;
}

namespace {

// One field order for both readers.
template <typename Stream> Stream &readTrack(Stream &stream, ZelTrack &track)
{
    // Size, NeedToUpdate and GaplessCount are not read, so they keep whatever the target track
    // held before.
    stream >> track.id >> track.idLibrary >> track.idAlbum >> track.FilePath >> track.FileName
        >> track.Reserved >> track.Title >> track.Duration >> track.TrackNumber >> track.DiscNumber
        >> track.BPM >> track.SampleRate >> track.BitsPerSample >> track.Added >> track.Active
        >> track.Deleted >> track.Modified;
    return stream;
}

} // namespace

QDataStream &operator>>(QDataStream &stream, ZelTrack &track)
{
    return readTrack(stream, track);
}

ZelBufferReader &operator>>(ZelBufferReader &reader, ZelTrack &track)
{
    return readTrack(reader, track);
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelTrack> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelTrack> &list)
{
    return zelReadList(stream, list);
}
