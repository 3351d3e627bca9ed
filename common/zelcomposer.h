/*
 * Gives composers a type of their own over the id and name base, with ordering and stream
 * operators.
 */
#ifndef ZELCOMPOSER_H
#define ZELCOMPOSER_H

#include "zelidname.h"

#include <QList>
#include <QMetaType>

class QDataStream;

// Ordering looks at Name alone: ids 3 and 7 with the same name count as equivalent in a sort.
class ZelComposer : public ZelIdName
{
public:
    ZelComposer() = default;
    explicit ZelComposer(qint64 id, const QString &name = QString());

    // Lists of names are shown and merged in name order.
    bool operator<(const ZelComposer &other) const { return Name < other.Name; }
};

QDataStream &operator<<(QDataStream &stream, const ZelComposer &composer);
QDataStream &operator>>(QDataStream &stream, ZelComposer &composer);
QDataStream &operator<<(QDataStream &stream, const QList<ZelComposer> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelComposer> &list);

Q_DECLARE_METATYPE(ZelComposer)

#endif // ZELCOMPOSER_H
