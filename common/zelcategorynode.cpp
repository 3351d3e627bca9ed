#include "zelcategorynode.h"

#include "zelprefetch.h"

ZelCategoryNode::~ZelCategoryNode()
{
    // The children are released, not cleared: a child someone else still
    // holds keeps its content, since the destruction may run on another
    // thread than the reader's (a rebuilt tree frees its old nodes so).
    children.clear();
    entries.clear();
}

void ZelCategoryNode::clear()
{
    // The next children are asked for while one is cleared: a large tree's
    // nodes lie scattered over far more memory than the caches hold.
    auto ahead = children.begin();
    for (int i = 0; i < 2 && ahead != children.end(); ++i)
        ++ahead;
    for (QSharedPointer<ZelCategoryNode> &child : children) {
        if (ahead != children.end()) {
            zelPrefetch(ahead->data(), ZelPrefetch::ForWrite);
            ++ahead;
        }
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
