/*
 * Gives instruments a type of their own over the id and name base, with ordering and stream
 * operators.
 */
#ifndef ZELINSTRUMENT_H
#define ZELINSTRUMENT_H

#include "zelidname.h"

#include <QList>
#include <QMetaType>

class QDataStream;

class ZelInstrument : public ZelIdName
{
public:
    ZelInstrument() = default;
    explicit ZelInstrument(qint64 id, const QString &name = QString());

    // Lists of names are shown and merged in name order.
    bool operator<(const ZelInstrument &other) const { return Name < other.Name; }
};

QDataStream &operator<<(QDataStream &stream, const ZelInstrument &instrument);
QDataStream &operator>>(QDataStream &stream, ZelInstrument &instrument);
QDataStream &operator<<(QDataStream &stream, const QList<ZelInstrument> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelInstrument> &list);

// Lets a QVariant hold an instrument; the macro needs the complete type, so it has to stay below
// the class.
Q_DECLARE_METATYPE(ZelInstrument)

#endif // ZELINSTRUMENT_H
