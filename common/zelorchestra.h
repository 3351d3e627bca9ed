/*
 * A record of an id and a name as a type of its own, which adds an order by name, stream operators
 * and a meta-type declaration to ZelIdName.
 */
#ifndef ZELORCHESTRA_H
#define ZELORCHESTRA_H

#include "zelidname.h"

#include <QList>
#include <QMetaType>

class QDataStream;

class ZelOrchestra : public ZelIdName
{
public:
    ZelOrchestra() = default;
    // Explicit, so a bare number is never turned into an orchestra by an implicit conversion.
    explicit ZelOrchestra(qint64 id, const QString &name = QString());

    // Lists of names are shown and merged in name order.
    bool operator<(const ZelOrchestra &other) const { return Name < other.Name; }
};

QDataStream &operator<<(QDataStream &stream, const ZelOrchestra &orchestra);
QDataStream &operator>>(QDataStream &stream, ZelOrchestra &orchestra);
QDataStream &operator<<(QDataStream &stream, const QList<ZelOrchestra> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelOrchestra> &list);

Q_DECLARE_METATYPE(ZelOrchestra)

#endif // ZELORCHESTRA_H
