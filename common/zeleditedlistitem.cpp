/*
 * Builds list editor entries and streams them, with lists going through the shared helpers.
 */
#include "zeleditedlistitem.h"

#include "zelstream.h"

// The initialisers follow the member order, name before id, while the parameters take the id
// first.
ZelEditedListItem::ZelEditedListItem(qint64 id, const QString &name, bool subItem, bool toDelete)
    : name(name)
    , id(id)
    , subItem(subItem)
    , toDelete(toDelete)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelEditedListItem &item)
{
    stream << item.id << item.name << item.subItem << item.toDelete;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelEditedListItem &item)
{
    // subItem and toDelete are both bool: reading them in the wrong order would turn a sub-item
    // into a deletion without any error.
    stream >> item.id >> item.name >> item.subItem >> item.toDelete;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelEditedListItem> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelEditedListItem> &list)
{
    return zelReadList(stream, list);
}
