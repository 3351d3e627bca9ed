/*
 * Streams artists through the writeTo() and readFrom() they inherit, so the base class alone
 * decides the stream form of a single artist.
 */
#include "zelartist.h"

#include "zelstream.h"

ZelArtist::ZelArtist(qint64 id, const QString &name)
    : ZelIdName(id, name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelArtist &artist)
{
    artist.writeTo(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelArtist &artist)
{
    artist.readFrom(stream);
    return stream;
}

// Lists go through the shared list helper, as other types' lists do.
QDataStream &operator<<(QDataStream &stream, const QList<ZelArtist> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelArtist> &list)
{
    return zelReadList(stream, list);
}
