#ifndef ZELEDITEDLISTITEM_H
#define ZELEDITEDLISTITEM_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// One entry of a tag-value list in the list editor.
class ZelEditedListItem
{
public:
    ZelEditedListItem() = default;
    ZelEditedListItem(qint64 id, const QString &name, bool subItem = false, bool toDelete = false);

    QString name;
    qint64 id = -1;
    // The value has a parent (a genre below another genre).
    bool subItem = false;
    bool toDelete = false;
};

// Stream form: id, name, subItem, toDelete (the id first, unlike the members).
QDataStream &operator<<(QDataStream &stream, const ZelEditedListItem &item);
QDataStream &operator>>(QDataStream &stream, ZelEditedListItem &item);
QDataStream &operator<<(QDataStream &stream, const QList<ZelEditedListItem> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelEditedListItem> &list);

Q_DECLARE_METATYPE(ZelEditedListItem)

#endif // ZELEDITEDLISTITEM_H
