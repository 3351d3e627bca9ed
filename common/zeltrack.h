#ifndef ZELTRACK_H
#define ZELTRACK_H

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;
class ZelBufferReader;

// One audio file of a library.
class ZelTrack
{
public:
    ZelTrack() = default;
    explicit ZelTrack(qint64 id);

    qint64 id = -1;
    qint64 idLibrary = -1;
    qint64 idAlbum = -1;
    QString FilePath;
    QString FileName;
    // Carried in memory and on the wire so the stream keeps its width; nothing
    // sets or reads it.
    bool Reserved = false;
    QString Title;
    quint32 Duration = 0;
    // Not streamed.
    qint64 Size = 0;
    quint32 TrackNumber = 0;
    quint32 DiscNumber = 0;
    quint32 BPM = 0;
    quint32 SampleRate = 0;
    quint32 BitsPerSample = 0;
    QDateTime Added;
    QDateTime Modified;
    bool Active = true;
    bool Deleted = false;
    // Not streamed: the database's tags must be written back to the file.
    bool NeedToUpdate = false;
    // Neither stored nor streamed: how many tracks a gapless run that starts
    // here may hold, as a request address names it; -1 when it names none.
    int GaplessCount = -1;

    // Older modification first.
    bool operator<(const ZelTrack &other) const { return Modified < other.Modified; }
};

// Stream form: id, idLibrary, idAlbum, FilePath, FileName, Reserved, Title,
// Duration, TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample, Added,
// Active, Deleted, Modified.
QDataStream &operator<<(QDataStream &stream, const ZelTrack &track);
QDataStream &operator>>(QDataStream &stream, ZelTrack &track);
ZelBufferReader &operator>>(ZelBufferReader &reader, ZelTrack &track);
QDataStream &operator<<(QDataStream &stream, const QList<ZelTrack> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelTrack> &list);

Q_DECLARE_METATYPE(ZelTrack)

#endif // ZELTRACK_H
