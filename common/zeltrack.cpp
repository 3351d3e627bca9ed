#include "zeltrack.h"

#include "zelstream.h"

ZelTrack::ZelTrack(qint64 id)
    : id(id)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelTrack &track)
{
    stream << track.id << track.idLibrary << track.idAlbum << track.FilePath << track.FileName << track.Reserved
           << track.Title << track.Duration << track.TrackNumber << track.DiscNumber << track.BPM
           << track.SampleRate << track.BitsPerSample << track.Added << track.Active << track.Deleted
           << track.Modified;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelTrack &track)
{
    stream >> track.id >> track.idLibrary >> track.idAlbum >> track.FilePath >> track.FileName >> track.Reserved
        >> track.Title >> track.Duration >> track.TrackNumber >> track.DiscNumber >> track.BPM >> track.SampleRate
        >> track.BitsPerSample >> track.Added >> track.Active >> track.Deleted >> track.Modified;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelTrack> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelTrack> &list)
{
    return zelReadList(stream, list);
}
