#include "zelcategorynode.h"

ZelCategoryNode::~ZelCategoryNode()
{
    clear();
}

void ZelCategoryNode::clear()
{
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (*it)
            (*it)->clear();
        it->reset();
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
