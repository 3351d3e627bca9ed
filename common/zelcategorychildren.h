#ifndef ZELCATEGORYCHILDREN_H
#define ZELCATEGORYCHILDREN_H

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ZelCategoryNode;

// The children of one category-tree node, in the order of their keys. It
// reads like the QMap<QString, QSharedPointer<ZelCategoryNode>> it replaces
// (value, insert, remove, find, erase, first, firstKey), and iterating it
// yields the children.
//
// A child's key is its node's key, so it is not stored a second time: the
// children lie in one sorted array of pointers, 16 bytes a child, where a map
// spent a tree node of some 80 bytes on each and a header on every node with
// children. A node without children (every node that holds entries) carries a
// null pointer only.
class ZelCategoryChildren
{
    using Items = std::vector<QSharedPointer<ZelCategoryNode>>;

public:
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;

    bool isEmpty() const { return !m_items || m_items->empty(); }
    qsizetype size() const { return m_items ? qsizetype(m_items->size()) : 0; }
    void clear() { m_items.reset(); }

    iterator begin() { return m_items ? m_items->begin() : iterator(); }
    iterator end() { return m_items ? m_items->end() : iterator(); }
    const_iterator begin() const { return m_items ? m_items->cbegin() : const_iterator(); }
    const_iterator end() const { return m_items ? m_items->cend() : const_iterator(); }

    // The child with the key, or null.
    QSharedPointer<ZelCategoryNode> value(const QString &key) const;
    iterator find(const QString &key);
    // Stores the child under its node's key; a child there under the same key
    // is replaced.
    void insert(const QSharedPointer<ZelCategoryNode> &child);
    // The number of children removed (0 or 1).
    qsizetype remove(const QString &key);
    // The iterator after the erased child.
    iterator erase(iterator it);

    // The keys in order.
    QStringList keys() const;
    // The first child and its key; there must be one.
    const QSharedPointer<ZelCategoryNode> &first() const { return m_items->front(); }
    const QString &firstKey() const;

private:
    // Where the key is or would be inserted.
    iterator lowerBound(const QString &key) const;

    std::unique_ptr<Items> m_items;
};

#endif // ZELCATEGORYCHILDREN_H
