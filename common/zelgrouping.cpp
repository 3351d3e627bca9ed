/*
 * Streams groupings through the id and name base, and lists of them through the shared list
 * helpers.
 */
#include "zelgrouping.h"

#include "zelstream.h"

ZelGrouping::ZelGrouping(qint64 id, const QString &name)
    : ZelIdName(id, name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelGrouping &grouping)
{
    // A field added to ZelGrouping itself would not be streamed, as writeTo knows only the base's
    // members.
    grouping.writeTo(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelGrouping &grouping)
{
    grouping.readFrom(stream);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelGrouping> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelGrouping> &list)
{
    return zelReadList(stream, list);
}
