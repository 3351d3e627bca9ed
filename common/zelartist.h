/*
 * An artist is an id and a name, both handled by ZelIdName, plus an order by name. That order
 * ignores the id, so two artists with equal names are equivalent in a sort.
 */
#ifndef ZELARTIST_H
#define ZELARTIST_H

#include "zelidname.h"

#include <QList>
#include <QMetaType>

class QDataStream;

class ZelArtist : public ZelIdName
{
public:
    ZelArtist() = default;
    explicit ZelArtist(qint64 id, const QString &name = QString());

    // Lists of names are shown and merged in name order.
    bool operator<(const ZelArtist &other) const { return Name < other.Name; }
};

QDataStream &operator<<(QDataStream &stream, const ZelArtist &artist);
QDataStream &operator>>(QDataStream &stream, ZelArtist &artist);
QDataStream &operator<<(QDataStream &stream, const QList<ZelArtist> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelArtist> &list);

Q_DECLARE_METATYPE(ZelArtist)

#endif // ZELARTIST_H
