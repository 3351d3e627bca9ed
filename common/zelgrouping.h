/*
 * Gives groupings a type of their own over the id and name base, with ordering and stream
 * operators.
 */
#ifndef ZELGROUPING_H
#define ZELGROUPING_H

#include "zelidname.h"

#include <QList>
#include <QMetaType>

class QDataStream;

class ZelGrouping : public ZelIdName
{
public:
    // Leaves id at -1 and Name empty, which suits an object about to be filled by operator>>.
    ZelGrouping() = default;
    explicit ZelGrouping(qint64 id, const QString &name = QString());

    // Lists of names are shown and merged in name order.
    bool operator<(const ZelGrouping &other) const { return Name < other.Name; }
};

QDataStream &operator<<(QDataStream &stream, const ZelGrouping &grouping);
QDataStream &operator>>(QDataStream &stream, ZelGrouping &grouping);
QDataStream &operator<<(QDataStream &stream, const QList<ZelGrouping> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelGrouping> &list);

Q_DECLARE_METATYPE(ZelGrouping)

#endif // ZELGROUPING_H
