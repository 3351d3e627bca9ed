/*
 * Gives conductors a type of their own over the id and name base, with ordering and stream
 * operators.
 */
#ifndef ZELCONDUCTOR_H
#define ZELCONDUCTOR_H

#include "zelidname.h"

#include <QList>
#include <QMetaType>

class QDataStream;

class ZelConductor : public ZelIdName
{
public:
    ZelConductor() = default;
    // The name may be left out, so explicit is needed to stop a bare integer from converting
    // silently to a conductor.
    explicit ZelConductor(qint64 id, const QString &name = QString());

    // Lists of names are shown and merged in name order.
    bool operator<(const ZelConductor &other) const { return Name < other.Name; }
};

QDataStream &operator<<(QDataStream &stream, const ZelConductor &conductor);
QDataStream &operator>>(QDataStream &stream, ZelConductor &conductor);
QDataStream &operator<<(QDataStream &stream, const QList<ZelConductor> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelConductor> &list);

Q_DECLARE_METATYPE(ZelConductor)

#endif // ZELCONDUCTOR_H
