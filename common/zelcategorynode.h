#ifndef ZELCATEGORYNODE_H
#define ZELCATEGORYNODE_H

#include "zelcategorychildren.h"
#include "zelcategoryentries.h"
#include "zelcategoryentry.h"

#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

// One node of the category tree, always held through a shared pointer. A node
// owns its children; a child refers to its parent weakly, so releasing the root
// frees the whole tree. Children are keyed by their key, so every child list is
// in key order and the " !!" group keys sort ahead of ordinary names.
class ZelCategoryNode
{
public:
    ZelCategoryNode() = default;
    // Releases the children and entries; a child held elsewhere stays as it
    // is (only what nothing else holds is freed with the node).
    ~ZelCategoryNode();
    ZelCategoryNode(const ZelCategoryNode &) = delete;
    ZelCategoryNode &operator=(const ZelCategoryNode &) = delete;

    // Clears each child recursively, releases it, then empties children and
    // entries; key, type and leaf stay.
    void clear();

    // A node with an empty key, the parent's type and sorting mode, and a weak
    // reference to the parent. The caller sets the key and inserts it.
    static QSharedPointer<ZelCategoryNode> createChild(const QSharedPointer<ZelCategoryNode> &parent);

    QString key;
    int type = 0;
    // Set when the node receives its first entry; cleared when a removal
    // takes its last entry (and any sub-node it holds is shown). Beside
    // type, in the room its alignment leaves: a node and its count then fit
    // an allocation of 128 bytes, a large library has a node or two a track.
    bool leaf = false;
    int *sortingMode = nullptr;
    QWeakPointer<ZelCategoryNode> parent;
    ZelCategoryChildren children;
    // The value is a track id, a station id or a playlist position.
    ZelCategoryEntries entries;
};

#endif // ZELCATEGORYNODE_H
