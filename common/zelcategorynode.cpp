#include "zelcategorynode.h"

ZelCategoryNode::~ZelCategoryNode()
{
    clear();
}

void ZelCategoryNode::clear()
{
    for (QSharedPointer<ZelCategoryNode> &child : children) {
        if (child)
            child->clear();
        child.reset();
    }
    children.clear();
    entries.clear();
}

QSharedPointer<ZelCategoryNode> ZelCategoryNode::createChild(const QSharedPointer<ZelCategoryNode> &parent)
{
    // One allocation for the node and its count: a large library has a
    // node or two per track.
    QSharedPointer<ZelCategoryNode> child = QSharedPointer<ZelCategoryNode>::create();
    if (parent) {
        child->type = parent->type;
        child->sortingMode = parent->sortingMode;
        child->parent = parent;
    }
    return child;
}
