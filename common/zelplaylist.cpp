/*
 * Writes and reads playlists, each with its entries nested inside its own record, and lists of
 * playlists through the shared list helpers.
 */
#include "zelplaylist.h"

#include "zelstream.h"

ZelPlaylist::ZelPlaylist(qint64 id, const QString &name, const QString &fileName)
    : id(id)
    , Name(name)
    , FileName(fileName)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelPlaylist &playlist)
{
    stream << playlist.id << playlist.Name << playlist.FileName << playlist.entries;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelPlaylist &playlist)
{
    // Must keep the order of the writer above: a field added on one side only shifts all that
    // follows it.
    stream >> playlist.id >> playlist.Name >> playlist.FileName >> playlist.entries;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelPlaylist> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelPlaylist> &list)
{
    return zelReadList(stream, list);
}
