#ifndef ZELCATEGORYNODEREF_H
#define ZELCATEGORYNODEREF_H

#include "zelcategoryentry.h"
#include "zelcategorynode.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QStringList>

class ZelCategoryTree;

// What views and the media server hold of the category tree: a node (null when
// there is none) together with the tree it belongs to. Copying shares the node.
//
// The accessors read the node under the tree's read lock (taken again when the
// caller already holds it); an invalid reference answers 0, false or empty.
class ZelCategoryNodeRef
{
public:
    ZelCategoryNodeRef() = default;
    ZelCategoryNodeRef(const QSharedPointer<ZelCategoryNode> &node, ZelCategoryTree *tree)
        : node(node)
        , tree(tree)
    { }

    bool isValid() const { return !node.isNull(); }

    // The node's category type; 0 for the root and for an invalid reference.
    int type() const;
    // A node that holds items (tracks or stations) rather than child nodes.
    bool isItem() const;
    QString key() const;
    // The name part of the key (parseCategoryKey).
    QString name() const;
    // The keys from the top-level category down to the node; empty for the
    // root.
    QStringList path() const;
    // Items of an item node, else child nodes.
    qint64 count() const;
    qint64 itemCount() const;
    qint64 childCount() const;
    // The values of the node's entries (track or station ids, or playlist
    // positions) and the entries themselves, both in the tree's item order.
    QList<qint64> itemIds() const;
    QList<ZelCategoryEntry> itemEntries() const;
    // The values of count entries (every one to the end for a negative
    // count) from the one numbered from (0 is the first); a page of a long
    // node without copying the rest.
    QList<qint64> itemIds(qint64 from, qint64 count) const;
    // Whether one of the entries carries the id as its value.
    bool hasItem(qint64 id) const;

    QSharedPointer<ZelCategoryNode> node;
    ZelCategoryTree *tree = nullptr;
};

Q_DECLARE_METATYPE(ZelCategoryNodeRef)

#endif // ZELCATEGORYNODEREF_H
