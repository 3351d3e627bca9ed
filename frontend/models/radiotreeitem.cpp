/*
 * A tree of rows in which each item deletes its children along with itself.
 */
#include "radiotreeitem.h"

RadioTreeItem::RadioTreeItem(RadioTreeItem *parent)
    : m_parent(parent)
{ }

RadioTreeItem::~RadioTreeItem()
{
    deleteChildren();
}

// The child's own parent pointer is not touched: construct the child with this item as parent, or
// its row() will not be its index here.
void RadioTreeItem::appendChild(RadioTreeItem *child)
{
    m_children.append(child);
}

RadioTreeItem *RadioTreeItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int RadioTreeItem::row() const
{
    if (!m_parent)
        return 0;
    return int(m_parent->m_children.indexOf(const_cast<RadioTreeItem *>(this)));
}

void RadioTreeItem::deleteChildren()
{
    qDeleteAll(m_children);
    m_children.clear();
}
