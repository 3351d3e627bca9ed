/*
 * Gives ZelOrchestra its constructor and its stream operators. A single record leaves its stream
 * form to the inherited writeTo() and readFrom(); lists go through the shared zelWriteList() and
 * zelReadList().
 */
#include "zelorchestra.h"

#include "zelstream.h"

ZelOrchestra::ZelOrchestra(qint64 id, const QString &name)
    : ZelIdName(id, name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelOrchestra &orchestra)
{
    orchestra.writeTo(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelOrchestra &orchestra)
{
    orchestra.readFrom(stream);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelOrchestra> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelOrchestra> &list)
{
    return zelReadList(stream, list);
}
