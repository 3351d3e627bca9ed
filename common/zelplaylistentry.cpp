/*
 * Writes and reads playlist entries as a type code followed by an id, one by one or as a list
 * through the shared helpers.
 */
#include "zelplaylistentry.h"

#include "zelstream.h"

ZelPlaylistEntry::ZelPlaylistEntry(qint32 typeCode, qint64 idEntry)
    : m_typeCode(typeCode)
    , m_idEntry(idEntry)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelPlaylistEntry &entry)
{
    stream << entry.typeCode() << entry.idEntry();
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelPlaylistEntry &entry)
{
    qint32 typeCode = 0;
    qint64 idEntry = -1;
    stream >> typeCode >> idEntry;
    // The entry has no setters, so it is replaced whole by one built from the two values read.
    entry = ZelPlaylistEntry(typeCode, idEntry);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelPlaylistEntry> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelPlaylistEntry> &list)
{
    return zelReadList(stream, list);
}
