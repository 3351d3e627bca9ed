#ifndef ZELCATEGORYNODEREF_H
#define ZELCATEGORYNODEREF_H

#include "zelcategorynode.h"

#include <QMetaType>
#include <QSharedPointer>

class ZelCategoryTree;

// What views and the media server hold of the category tree: a node (null when
// there is none) together with the tree it belongs to. Copying shares the node.
class ZelCategoryNodeRef
{
public:
    ZelCategoryNodeRef() = default;
    ZelCategoryNodeRef(const QSharedPointer<ZelCategoryNode> &node, ZelCategoryTree *tree)
        : node(node)
        , tree(tree)
    { }

    bool isValid() const { return !node.isNull(); }

    QSharedPointer<ZelCategoryNode> node;
    ZelCategoryTree *tree = nullptr;
};

Q_DECLARE_METATYPE(ZelCategoryNodeRef)

#endif // ZELCATEGORYNODEREF_H
