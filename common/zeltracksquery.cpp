/*
 * Builds and streams a track request, alone or in lists, with the reader taking the fields in the
 * writer's order.
 */
#include "zeltracksquery.h"

#include "zelstream.h"

ZelTracksQuery::ZelTracksQuery(quint64 flags, const QList<qint64> &ids, const ZelLibrary &library)
    : flags(flags)
    , ids(ids)
    , library(library)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelTracksQuery &query)
{
    // The flags go out as a plain 64-bit number, and neither direction checks them against
    // QueryFlags.
    stream << query.flags;
    zelWriteList(stream, query.ids);
    stream << query.library;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelTracksQuery &query)
{
    stream >> query.flags;
    zelReadList(stream, query.ids);
    stream >> query.library;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelTracksQuery> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelTracksQuery> &list)
{
    return zelReadList(stream, list);
}
