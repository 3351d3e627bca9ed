#ifndef CATEGORYTREEITEM_H
#define CATEGORYTREEITEM_H

#include "zelcategorynoderef.h"

#include <QList>
#include <QString>

class ZelCategoryTree;

// One row of the category tree beside a library page's track table: a node of
// the page's category tree with its count. Below the root categories only the
// nodes on the expansion path get rows (every playlist does); groups that hold
// tracks themselves are left to the track table.
class CategoryTreeItem
{
public:
    // Builds the item and, by the rules above, its children. The expansion
    // path is the remembered key path joined with "/" and ending in "/".
    CategoryTreeItem(const ZelCategoryNodeRef &node, ZelCategoryTree *tree, CategoryTreeItem *parent,
        const QString &expansionPath);
    ~CategoryTreeItem();

    CategoryTreeItem(const CategoryTreeItem &) = delete;
    CategoryTreeItem &operator=(const CategoryTreeItem &) = delete;

    // Null for a row outside the children.
    CategoryTreeItem *child(int row) const;
    int childCount() const { return int(m_children.size()); }
    // Its index among its parent's children, 0 for the root.
    int row() const;
    CategoryTreeItem *parent() const { return m_parent; }

    const ZelCategoryNodeRef &node() const { return m_node; }
    int count() const { return m_count; }
    int type() const { return m_type; }
    // The id the item key carries ("Name$id$12$"), -1 for other keys.
    qint64 id() const;

    // Whether nodes of the type ever show children in this tree.
    static bool showsChildren(int type);

private:
    ZelCategoryNodeRef m_node;
    ZelCategoryTree *m_tree;
    QList<CategoryTreeItem *> m_children;
    CategoryTreeItem *m_parent;
    int m_count = 0;
    int m_type = 0;
};

#endif // CATEGORYTREEITEM_H
