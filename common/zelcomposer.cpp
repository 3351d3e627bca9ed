/*
 * Streams composers by calling the base's writeTo and readFrom, and lists of them through the
 * shared helpers.
 */
#include "zelcomposer.h"

#include "zelstream.h"

ZelComposer::ZelComposer(qint64 id, const QString &name)
    : ZelIdName(id, name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelComposer &composer)
{
    composer.writeTo(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelComposer &composer)
{
    // Nothing is checked here, so a caller learns of a short stream from stream.status().
    composer.readFrom(stream);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelComposer> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelComposer> &list)
{
    return zelReadList(stream, list);
}
