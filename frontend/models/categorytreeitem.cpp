/*
 * Builds a tree of category items over the nodes of a ZelCategoryTree. The constructor recurses,
 * so a finished item already holds its whole visible subtree. The expansion path passes down
 * unchanged and decides which deeper branches are built. Each item owns its children, while the
 * parent pointer only leads back up for row().
 */
#include "categorytreeitem.h"

#include "zelcategorytree.h"
#include "zelcategorytype.h"

CategoryTreeItem::CategoryTreeItem(const ZelCategoryNodeRef &node, ZelCategoryTree *tree,
    CategoryTreeItem *parent, const QString &expansionPath)
    : m_node(node)
    , m_tree(tree)
    , m_parent(parent)
{
    m_count = int(node.count());
    m_type = node.type();
    // A group of one group may show the groups below that one instead; All
    // Tracks holds its tracks itself and has no groups: for a library of
    // one track, one is its count.
    if (m_count == 1 && m_type != ctPlaybackQueue && m_type != ctAllTracks)
        m_count = int(tree->childItems(node).size());

    if (!node.isValid() || !showsChildren(m_type))
        return;
    const QList<ZelCategoryNodeRef> children = tree->childItems(node);
    for (const ZelCategoryNodeRef &child : children) {
        // Below the root, only the branch on the expansion path is built, except under playlists.
        // The added slash makes whole path parts match: "1/1/" is no prefix of "1/12/".
        if (m_parent && m_type != ctPlaylists
            && !expansionPath.startsWith(child.path().join(QLatin1Char('/')) + QLatin1Char('/')))
            continue;
        const int childType = child.type();
        // Children with items of their own are left out, apart from these two types and anything
        // under playlists.
        if (child.itemCount() == 0 || childType == ctAllTracks || childType == ctPlaybackQueue
            || m_type == ctPlaylists)
            m_children.append(new CategoryTreeItem(child, tree, this, expansionPath));
    }
}

CategoryTreeItem::~CategoryTreeItem()
{
    qDeleteAll(m_children);
}

CategoryTreeItem *CategoryTreeItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int CategoryTreeItem::row() const
{
    if (!m_parent)
        return 0;
    // Gives -1 while this item's constructor still runs, since the parent appends it only
    // afterwards.
    return int(m_parent->m_children.indexOf(const_cast<CategoryTreeItem *>(this)));
}

qint64 CategoryTreeItem::id() const
{
    return ZelCategoryTree::parseItemKey(m_node.path());
}

bool CategoryTreeItem::showsChildren(int type)
{
    switch (type) {
    case ctNone:
    case ctArtistsAlbums:
    case ctComposers:
    case ctConductors:
    case ctGenres:
    case ctGroupings:
    case ctInstruments:
    case ctOrchestras:
    case ctPlaylists:
    case ctPlaybackQueue:
        return true;
    default:
        return false;
    }
}
