/*
 * Answers questions about one tree node for callers that may run beside a writer. Each accessor
 * that touches the node keeps the locker in a local, so the result is built before the lock goes.
 * The lock covers one call only: two calls in a row, such as a count and then a page of ids, may
 * see different states of the tree.
 */
#include "zelcategorynoderef.h"

#include "zelcategorytree.h"

#include <QReadLocker>

namespace {
// The tree's read lock for the life of the value; nothing for a reference
// without a tree.
QSharedPointer<QReadLocker> readLock(ZelCategoryTree *tree)
{
    return tree ? tree->readLocker() : QSharedPointer<QReadLocker>();
}
} // namespace

int ZelCategoryNodeRef::type() const
{
    const auto locker = readLock(tree);
    return node ? node->type : 0;
}

bool ZelCategoryNodeRef::isItem() const
{
    const auto locker = readLock(tree);
    return node && node->leaf;
}

QString ZelCategoryNodeRef::key() const
{
    const auto locker = readLock(tree);
    return node ? node->key : QString();
}

QString ZelCategoryNodeRef::name() const
{
    // key() has released its lock by the time the text is parsed; the parsing works on the
    // returned string alone.
    return parseCategoryKey(key(), nullptr);
}

QStringList ZelCategoryNodeRef::path() const
{
    const auto locker = readLock(tree);
    QStringList keys;
    // Every node but the root has a parent; the root's key is not part of a
    // path.
    for (QSharedPointer<ZelCategoryNode> at = node; at;) {
        QSharedPointer<ZelCategoryNode> parent = at->parent.toStrongRef();
        // Stops before the key is added, so a node whose parent has been freed ends the path just
        // as the root does.
        if (!parent)
            break;
        keys.prepend(at->key);
        at = parent;
    }
    return keys;
}

qint64 ZelCategoryNodeRef::count() const
{
    const auto locker = readLock(tree);
    if (!node)
        return 0;
    // A leaf can also have sub-nodes (Libraries folders); only its entries count here.
    return node->leaf ? node->entries.size() : node->children.size();
}

qint64 ZelCategoryNodeRef::itemCount() const
{
    const auto locker = readLock(tree);
    return node ? node->entries.size() : 0;
}

qint64 ZelCategoryNodeRef::childCount() const
{
    const auto locker = readLock(tree);
    return node ? node->children.size() : 0;
}

QList<qint64> ZelCategoryNodeRef::itemIds() const
{
    const auto locker = readLock(tree);
    return node ? node->entries.values() : QList<qint64>();
}

QList<qint64> ZelCategoryNodeRef::itemIds(qint64 from, qint64 count) const
{
    const auto locker = readLock(tree);
    QList<qint64> ids;
    const qint64 size = node ? node->entries.size() : 0;
    // A null node has size 0 and so returns here, which lets the code below use node unchecked.
    if (from < 0 || from >= size || count == 0)
        return ids;
    // Comparing with size - from avoids overflow in from + count for a huge count. With size 10
    // and from 8, a count of 5 ends at 10, a count of 1 at 9.
    const qint64 end = count < 0 || count > size - from ? size : from + count;
    ids.reserve(end - from);
    auto it = node->entries.iteratorAt(from);
    for (qint64 n = from; n < end; ++n, ++it)
        ids.append(it.value());
    return ids;
}

QList<ZelCategoryEntry> ZelCategoryNodeRef::itemEntries() const
{
    const auto locker = readLock(tree);
    return node ? node->entries.keys() : QList<ZelCategoryEntry>();
}

bool ZelCategoryNodeRef::hasItem(qint64 id) const
{
    const auto locker = readLock(tree);
    if (!node)
        return false;
    // Entries are ordered by their record, not by value, so finding an id means walking them.
    for (auto it = node->entries.cbegin(); it != node->entries.cend(); ++it)
        if (it.value() == id)
            return true;
    return false;
}
