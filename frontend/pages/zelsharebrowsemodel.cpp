/*
 * Presents a lazily filled tree of network shares to item views. Expanding a node leads from
 * fetchMore() to requestListing(), which marks it ListingRequested and hands a task to
 * ZelTaskManager; the reply arrives in executeTask(), which finds the node again by its path of
 * names and fills in its children, or reports the failure. The node's state ties this together:
 * rows exist only for Listed nodes, and only NotListed ones may be fetched. Indexes carry a number
 * rather than a pointer, resolved through two maps that are filled as indexes are handed out.
 */
#include "zelsharebrowsemodel.h"

#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QApplication>
#include <QDataStream>
#include <QIcon>
#include <QMutexLocker>
#include <QPersistentModelIndex>
#include <QStyle>

#include <algorithm>

namespace {

const QString okResult = QStringLiteral("ok");
const QString authFailedResult = QStringLiteral("auth failed");

} // namespace

ZelShareBrowseModel::ZelShareBrowseModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(new ZelShareNode)
{
    // The root starts out NotListed, so the first fetch on the invalid index requests the top
    // level, with an empty path.
    m_root->name = QStringLiteral("root");
    m_root->container = true;
}

ZelShareNodePtr ZelShareBrowseModel::nodeForIndex(const QModelIndex &index) const
{
    // The invalid index stands for the root. An id without an entry in the map gives a null
    // pointer, which the callers check for.
    if (!index.isValid())
        return m_root;
    return m_nodeById.value(int(index.internalId()));
}

int ZelShareBrowseModel::idForNode(const ZelShareNodePtr &node) const
{
    auto found = m_idByNode.constFind(node.data());
    if (found != m_idByNode.constEnd())
        return found.value();
    // Entries are not taken out of the map, so its size plus one is a fresh number: the first node
    // gets 1, the next 2. The map's shared pointer also keeps a removed node alive, so its
    // address, the key of the other map, cannot come to belong to a new node.
    const int id = int(m_nodeById.size()) + 1;
    m_nodeById.insert(id, node);
    m_idByNode.insert(node.data(), id);
    return id;
}

QModelIndex ZelShareBrowseModel::indexForNode(const ZelShareNodePtr &node) const
{
    if (!node || node == m_root)
        return QModelIndex();
    return createIndex(node->row, 0, quintptr(idForNode(node)));
}

QModelIndex ZelShareBrowseModel::index(int row, int column, const QModelIndex &parent) const
{
    const ZelShareNodePtr node = nodeForIndex(parent);
    if (!node || column != 0 || row < 0 || row >= node->children.size())
        return QModelIndex();
    return createIndex(row, 0, quintptr(idForNode(node->children.at(row))));
}

QModelIndex ZelShareBrowseModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    const ZelShareNodePtr node = nodeForIndex(index);
    if (!node)
        return QModelIndex();
    return indexForNode(node->parent.toStrongRef());
}

int ZelShareBrowseModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const ZelShareNodePtr node = nodeForIndex(parent);
    // Children count as rows only in the Listed state. This must agree with the row changes that
    // executeTask() and setAuthToken() announce.
    return node && node->state == ZelShareNode::Listed ? int(node->children.size()) : 0;
}

int ZelShareBrowseModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool ZelShareBrowseModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return false;
    const ZelShareNodePtr node = nodeForIndex(parent);
    if (!node)
        return false;
    // Not listed yet: it may have some, so the view offers to expand it.
    return node->state != ZelShareNode::Listed || !node->children.isEmpty();
}

int ZelShareBrowseModel::depthOf(const ZelShareNodePtr &node)
{
    int depth = 0;
    for (ZelShareNodePtr up = node->parent.toStrongRef(); up; up = up->parent.toStrongRef())
        ++depth;
    return depth;
}

QVariant ZelShareBrowseModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return QVariant();
    const ZelShareNodePtr node = nodeForIndex(index);
    if (!node)
        return QVariant();
    if (role == Qt::DisplayRole)
        return node->name;
    if (role != Qt::DecorationRole)
        return QVariant();
    QStyle::StandardPixmap picture = QStyle::SP_FileIcon;
    const int depth = depthOf(node);
    if (depth == 1)
        picture = QStyle::SP_ComputerIcon;
    else if (depth == 2)
        picture = QStyle::SP_DriveNetIcon;
    else if (node->container)
        picture = node->state == ZelShareNode::Listed ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
    return QApplication::style()->standardIcon(picture);
}

Qt::ItemFlags ZelShareBrowseModel::flags(const QModelIndex &index) const
{
    // The root is no item.
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    const ZelShareNodePtr node = nodeForIndex(index);
    // Shares and folders can be added; computers and files not.
    if (node && node->container && depthOf(node) >= 2)
        result |= Qt::ItemIsSelectable;
    return result;
}

bool ZelShareBrowseModel::canFetchMore(const QModelIndex &parent) const
{
    const ZelShareNodePtr node = nodeForIndex(parent);
    // A node in ListingRequested is refused, so a view that asks again while the reply is on its
    // way does not start a second request.
    return node && node->state == ZelShareNode::NotListed;
}

void ZelShareBrowseModel::fetchMore(const QModelIndex &parent)
{
    const ZelShareNodePtr node = nodeForIndex(parent);
    if (node && node->state == ZelShareNode::NotListed)
        requestListing(node);
}

QStringList ZelShareBrowseModel::pathOf(const ZelShareNodePtr &node)
{
    QStringList path;
    // Stops at the root, which has no parent, so its name stays out: folder c in share b on
    // computer a gives a, b, c.
    for (ZelShareNodePtr at = node; at && at->parent; at = at->parent.toStrongRef())
        path.prepend(at->name);
    return path;
}

ZelShareNodePtr ZelShareBrowseModel::nodeForPath(const QStringList &path) const
{
    // An empty path skips the loop and gives the root; a name that is not found at its level gives
    // a null pointer.
    ZelShareNodePtr node = m_root;
    for (const QString &name : path) {
        const auto found = std::find_if(node->children.cbegin(), node->children.cend(),
            [&name](const ZelShareNodePtr &child) { return child->name == name; });
        if (found == node->children.cend())
            return ZelShareNodePtr();
        node = *found;
    }
    return node;
}

QStringList ZelShareBrowseModel::pathForIndex(const QModelIndex &index) const
{
    const ZelShareNodePtr node = nodeForIndex(index);
    return node ? pathOf(node) : QStringList();
}

ZelAuthToken ZelShareBrowseModel::authTokenForIndex(const QModelIndex &index) const
{
    const ZelShareNodePtr node = nodeForIndex(index);
    return node ? node->authToken : ZelAuthToken();
}

bool ZelShareBrowseModel::canList(const QModelIndex &index) const
{
    const ZelShareNodePtr node = nodeForIndex(index);
    return node && node->container;
}

void ZelShareBrowseModel::setAuthToken(const QStringList &path, const ZelAuthToken &token)
{
    const ZelShareNodePtr node = nodeForPath(path);
    // Listing a file asked the server for a folder that is not there: the
    // file gained an expander and the user an error message.
    if (!node || !node->container)
        return;
    node->authToken = token;
    // The listing that comes brings the children back; until then the node
    // shows none, and says so to its views.
    if (node->state == ZelShareNode::Listed && !node->children.isEmpty()) {
        // Announced while the children are still there. The check for an empty list keeps the last
        // row from becoming -1.
        beginRemoveRows(indexForNode(node), 0, int(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    // The node has to leave the Listed state first, since requestListing() returns at once for a
    // listed one.
    node->state = ZelShareNode::ListingRequested;
    requestListing(node);
}

void ZelShareBrowseModel::requestListing(const ZelShareNodePtr &node)
{
    if (node->state == ZelShareNode::Listed)
        return;
    const QStringList path = pathOf(node);
    node->state = ZelShareNode::ListingRequested;
    // Paired with the hide() in executeTask(), which runs for failed listings too.
    ZelWaitCursor::instance()->show(ZelWaitCursor::ShareBrowser, false);
    ZelTaskManager::instance()->addListNetworkShareTask(path, node->authToken, listenerId());
}

void ZelShareBrowseModel::addChildren(const ZelShareNodePtr &node, QStringList folders, QStringList files)
{
    // QString's < compares character codes, so upper case sorts before lower: Zeta comes ahead of
    // alpha.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    auto append = [&node](const QString &name, bool container) {
        ZelShareNodePtr child(new ZelShareNode);
        child->name = name;
        child->container = container;
        // A file has nothing to list: it shows no expander.
        child->state = container ? ZelShareNode::NotListed : ZelShareNode::Listed;
        // The size before the append is the child's own index. It stays right because children are
        // only appended or cleared together, never removed singly.
        child->row = int(node->children.size());
        child->parent = node;
        child->authToken = node->authToken;
        node->children.append(child);
    };
    for (const QString &folder : std::as_const(folders))
        append(folder, true);
    for (const QString &file : std::as_const(files))
        append(file, false);
}

void ZelShareBrowseModel::executeTask(ZelTask *task, QDataStream *stream)
{
    QStringList path;
    ZelAuthToken token;
    QString result;
    QStringList folders;
    QStringList files;
    {
        // The lock covers reading the reply and setting the status, and is released before views
        // or slots can run. The fields must be read in this order: path, token, result, folders,
        // files.
        QMutexLocker locker(&task->mutex);
        const bool ours = task->taskType == ttListNetworkShare;
        if (ours) {
            zelReadList(*stream, path);
            *stream >> token >> result;
            zelReadList(*stream, folders);
            zelReadList(*stream, files);
        }
        task->status = 0;
        if (!ours)
            return;
    }
    ZelWaitCursor::instance()->hide(ZelWaitCursor::ShareBrowser);

    const ZelShareNodePtr node = nodeForPath(path);
    if (result == okResult) {
        // When setAuthToken() asks again while a request is still out, two replies come for one
        // node; the later one finds it Listed and is dropped.
        if (!node || node->state == ZelShareNode::Listed)
            return;
        // Children of a node not listed were never shown (no rows).
        node->children.clear();
        // Set before the rows are announced, because rowCount() reports 0 for a node in any other
        // state. With 2 folders and 3 files, rows 0 to 4 are announced; an empty listing announces
        // none.
        node->state = ZelShareNode::Listed;
        const int count = int(folders.size() + files.size());
        if (count > 0) {
            beginInsertRows(indexForNode(node), 0, count - 1);
            addChildren(node, folders, files);
            node->authToken = token;
            endInsertRows();
        }
        return;
    }

    // Ready to be listed again before anyone hears of the failure: a slot
    // that asks for new credentials lists it at once, and that request must
    // stay the only one.
    if (node && node->state != ZelShareNode::Listed)
        node->state = ZelShareNode::NotListed;
    // Persistent because the signal goes out later through the event loop, when rows may have
    // changed; it turns invalid if its row is removed.
    const QPersistentModelIndex index(indexForNode(node));
    if (result == authFailedResult) {
        QMetaObject::invokeMethod(
            this, [this, path, token, index] { emit authRequired(path, token, index); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this, [this, path, result, index] { emit errorOccured(path, result, index); },
            Qt::QueuedConnection);
    }
}
