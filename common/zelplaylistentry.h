#ifndef ZELPLAYLISTENTRY_H
#define ZELPLAYLISTENTRY_H

#include <QList>
#include <QMetaType>

class QDataStream;

// One entry of a playlist: a track (type code 1) or a radio station (2).
class ZelPlaylistEntry
{
public:
    enum EntryType {
        etTrack = 1,
        etRadio = 2,
    };

    ZelPlaylistEntry() = default;
    ZelPlaylistEntry(qint32 typeCode, qint64 idEntry);

    qint32 typeCode() const { return m_typeCode; }
    qint64 idEntry() const { return m_idEntry; }

private:
    qint32 m_typeCode = 0;
    qint64 m_idEntry = -1;
};

// Stream form: type code (32-bit signed), entry id.
QDataStream &operator<<(QDataStream &stream, const ZelPlaylistEntry &entry);
QDataStream &operator>>(QDataStream &stream, ZelPlaylistEntry &entry);
QDataStream &operator<<(QDataStream &stream, const QList<ZelPlaylistEntry> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelPlaylistEntry> &list);

Q_DECLARE_METATYPE(ZelPlaylistEntry)

#endif // ZELPLAYLISTENTRY_H
