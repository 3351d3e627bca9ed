#ifndef ZELDBITEMSQUERY_H
#define ZELDBITEMSQUERY_H

#include "zellibrary.h"

#include <QList>
#include <QMetaType>

class QDataStream;

// The request for the items of one category of a library; the server writes
// it back at the head of its reply.
class ZelDbItemsQuery
{
public:
    ZelDbItemsQuery() = default;
    ZelDbItemsQuery(quint64 type, const ZelLibrary &library, bool showUnused = false);

    // A category type value.
    quint64 type = 0;
    // Id -1 stands for all libraries.
    ZelLibrary library;
    // Also list items that no track uses.
    bool showUnused = false;
};

// Stream form: type, library, showUnused.
QDataStream &operator<<(QDataStream &stream, const ZelDbItemsQuery &query);
QDataStream &operator>>(QDataStream &stream, ZelDbItemsQuery &query);
QDataStream &operator<<(QDataStream &stream, const QList<ZelDbItemsQuery> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelDbItemsQuery> &list);

Q_DECLARE_METATYPE(ZelDbItemsQuery)

#endif // ZELDBITEMSQUERY_H
