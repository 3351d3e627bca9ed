/*
 * Streams conductors through the id and name base, and lists of them through the shared list
 * helpers.
 */
#include "zelconductor.h"

#include "zelstream.h"

ZelConductor::ZelConductor(qint64 id, const QString &name)
    : ZelIdName(id, name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelConductor &conductor)
{
    conductor.writeTo(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelConductor &conductor)
{
    // Replaces both fields of the conductor passed in, so a reused object keeps nothing of its old
    // value.
    conductor.readFrom(stream);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelConductor> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelConductor> &list)
{
    return zelReadList(stream, list);
}
