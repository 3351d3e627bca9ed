/*
 * Builds category queries and streams them, with lists going through the shared helpers.
 */
#include "zeldbitemsquery.h"

#include "zelstream.h"

ZelDbItemsQuery::ZelDbItemsQuery(quint64 type, const ZelLibrary &library, bool showUnused)
    : type(type)
    , library(library)
    , showUnused(showUnused)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelDbItemsQuery &query)
{
    // The library goes through its own operator, so its id, Name, Path and Active sit between type
    // and showUnused; a change to that form changes this one too.
    stream << query.type << query.library << query.showUnused;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelDbItemsQuery &query)
{
    stream >> query.type >> query.library >> query.showUnused;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelDbItemsQuery> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelDbItemsQuery> &list)
{
    return zelReadList(stream, list);
}
