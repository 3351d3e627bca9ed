#include "zeltrackcategorytreemodel.h"

#include "categorytreeitem.h"
#include "logger.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zelmediaserverinfo.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDataStream>
#include <QHash>
#include <QMutexLocker>
#include <QPair>
#include <QTreeView>

ZelTrackCategoryTreeModel::ZelTrackCategoryTreeModel(const ZelLibrary &library, ZelAllTracksContainer *tracks,
    ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios, ZelCategoryTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
    , m_tracks(tracks)
    , m_playlists(playlists)
    , m_radios(radios)
    , m_library(library)
{
    ZelTaskManager::instance()->addGetDefaultServerSettingsTask(listenerId());
}

ZelTrackCategoryTreeModel::~ZelTrackCategoryTreeModel()
{
    delete m_rootItem;
}

CategoryTreeItem *ZelTrackCategoryTreeModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<CategoryTreeItem *>(index.internalPointer()) : m_rootItem;
}

QModelIndex ZelTrackCategoryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!m_rootItem || column != 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    CategoryTreeItem *child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ZelTrackCategoryTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    CategoryTreeItem *parentItem = itemOf(child)->parent();
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int ZelTrackCategoryTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!m_rootItem || parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int ZelTrackCategoryTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ZelTrackCategoryTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const CategoryTreeItem *item = itemOf(index);
    switch (role) {
    case Qt::DisplayRole: {
        qint64 count = item->count();
        if (item->type() == ctAllTracks && count == 0)
            count = m_tracks->trackCount();
        else if (item->type() == ctPlaylists && count == 0)
            count = m_playlists->getPlaylist(item->id()).entries.size();
        else if (item->type() == ctRadios)
            count = m_radios->radios().size();
        return QStringLiteral("%1 (%2)").arg(item->node().name()).arg(count);
    }
    case RoleType:
        return item->type();
    case RoleId:
        return item->id();
    case RoleName:
        return item->node().name();
    case RolePath:
        return item->node().path();
    default:
        return QVariant();
    }
}

QVariant ZelTrackCategoryTreeModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags ZelTrackCategoryTreeModel::flags(const QModelIndex &index) const
{
    // The space between rows takes no drops and cannot be selected.
    if (!index.isValid())
        return QAbstractItemModel::flags(index);
    Qt::ItemFlags result = QAbstractItemModel::flags(index) | Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    CategoryTreeItem *item = itemOf(index);
    const int type = item->type();
    if (type == ctPlaylists)
        result |= Qt::ItemIsDropEnabled;
    if ((type == ctPlaylists || type == ctRadios) && int(item->id()) != -1)
        result |= Qt::ItemIsDragEnabled;
    // The view asks for the flags of the row under a moving drag.
    m_dropItem = item;
    return result;
}

int ZelTrackCategoryTreeModel::categoryTypeFromName(const QString &name)
{
    static const QHash<QString, int> types {
        { QStringLiteral("album"), ctAlbums },
        { QStringLiteral("all_tracks"), ctAllTracks },
        { QStringLiteral("artist"), ctArtists },
        { QStringLiteral("artist_album"), ctArtistsAlbums },
        { QStringLiteral("composer"), ctComposers },
        { QStringLiteral("conductor"), ctConductors },
        { QStringLiteral("folder"), ctFolders },
        { QStringLiteral("genre"), ctGenres },
        { QStringLiteral("grouping"), ctGroupings },
        { QStringLiteral("instrument"), ctInstruments },
        { QStringLiteral("orchestra"), ctOrchestras },
        { QStringLiteral("playlist"), ctPlaylists },
        { QStringLiteral("radio"), ctRadios },
        { QStringLiteral("playingquery"), ctPlaybackQueue },
    };
    return types.value(name, ctNone);
}

void ZelTrackCategoryTreeModel::executeTask(ZelTask *task, QDataStream *stream)
{
    Logger::debug(QStringLiteral("ZelTrackCategoryTreeModel::executeTask"));
    QMutexLocker taskLocker(&task->mutex);
    if (task->taskType != ttGetDefaultServerSettings) {
        task->status = ZelTask::tsDone;
        return;
    }
    QString name;
    QString sorting;
    bool transcoding = false;
    QList<QPair<QString, bool>> categories;
    *stream >> name >> sorting >> transcoding;
    zelReadList(*stream, categories);
    task->status = ZelTask::tsDone;
    taskLocker.unlock();

    ZelMediaServerInfo server;
    server.address = ZelSettings::mediaServerAddress();
    server.name = name;
    ZelSettings::addOrUpdateMediaServer(server);

    QList<ZelCategoryType> roots;
    for (const QPair<QString, bool> &category : std::as_const(categories)) {
        if (!category.second)
            continue;
        const int type = categoryTypeFromName(category.first);
        if (type != ctNone)
            roots.append(ZelCategoryType(type));
    }
    if (!roots.isEmpty())
        m_tree->setRootCategories(roots);

    m_categoriesKnown = true;
    saveCurrentTreeView();
    beginResetModel();
    resetModel();
    endResetModel();
    restoreCurrentTreeView();
}

void ZelTrackCategoryTreeModel::resetModel()
{
    if (!m_categoriesKnown) {
        Logger::debug(
            QStringLiteral("We can't fill categories tree cause we still did not get categories list."));
        return;
    }
    Logger::debug(
        QStringLiteral("ZelTrackCategoryTreeModel::resetModel Library:") + QString::number(m_library.id));
    delete m_rootItem;
    m_rootItem = nullptr;
    m_dropItem = nullptr;
    const QString expansionPath = m_savedPath.join(QLatin1Char('/')) + QLatin1Char('/');
    m_rootItem = new CategoryTreeItem(m_tree->nodeRefByPath(QStringList()), m_tree, nullptr, expansionPath);
}

void ZelTrackCategoryTreeModel::saveCurrentTreeView()
{
    Logger::message(QStringLiteral("ZelTrackCategoryTreeModel::saveCurrentTreeView"));
    if (!m_view)
        return;
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid()) {
        m_savedType = current.data(RoleType).toInt();
        m_savedPath = current.data(RolePath).toStringList();
        Logger::debug(QStringLiteral("Save: ") + m_savedPath.join(QStringLiteral(" | ")));
    }
    m_expandedRows.clear();
    for (int row = 0; row < rowCount(); ++row) {
        if (m_view->isExpanded(index(row, 0)))
            m_expandedRows.append(row);
    }
}

void ZelTrackCategoryTreeModel::restoreCurrentTreeView()
{
    Logger::message(QStringLiteral("ZelTrackCategoryTreeModel::restoreCurrentTreeView"));
    if (!m_view)
        return;
    if (m_savedType != -1) {
        Logger::debug(QStringLiteral("Search: ") + m_savedPath.join(QStringLiteral(" | ")));
        QModelIndex position;
        int depth = 0;
        while (rowCount(position) > 0 && depth < m_savedPath.size()) {
            QModelIndex next;
            for (int row = 0; row < rowCount(position); ++row) {
                const QModelIndex candidate = index(row, 0, position);
                if (candidate.data(RolePath).toStringList().value(depth) == m_savedPath.at(depth)) {
                    next = candidate;
                    break;
                }
            }
            if (!next.isValid())
                break;
            position = next;
            ++depth;
        }
        Logger::debug(QStringLiteral("Index changed"));
        m_view->setCurrentIndex(position);
    }
    for (int row : std::as_const(m_expandedRows)) {
        const QModelIndex top = index(row, 0);
        if (top.isValid())
            m_view->expand(top);
    }
}

void ZelTrackCategoryTreeModel::setCategory(int type, const QStringList &path)
{
    m_savedType = type;
    m_savedPath = path;
    restoreCurrentTreeView();
}

void ZelTrackCategoryTreeModel::updateTrackCategoriesList()
{
    Logger::message(QStringLiteral("updateTrackCategoriesList"));
    ZelTaskManager::instance()->addGetDefaultServerSettingsTask(listenerId());
}

void ZelTrackCategoryTreeModel::updateTrackCategoriesList(ZelLibrary lib)
{
    if (lib.id == -1 || m_library.id == -1 || lib.id == m_library.id)
        updateTrackCategoriesList();
}

void ZelTrackCategoryTreeModel::rebuildCategory(int type)
{
    m_tree->lock();
    m_tree->updateCategory(ZelCategoryType(type));
    m_tree->unlock();
}

void ZelTrackCategoryTreeModel::updatePlaylists()
{
    Logger::message(QStringLiteral("updatePlaylists"));
    beginResetModel();
    rebuildCategory(ctPlaylists);
    resetModel();
    endResetModel();
}

void ZelTrackCategoryTreeModel::updateModel()
{
    Logger::message(QStringLiteral("updateModel"));
    beginResetModel();
    resetModel();
    endResetModel();
}

void ZelTrackCategoryTreeModel::updateRadios(bool refreshPlaylists)
{
    Q_UNUSED(refreshPlaylists);
    Logger::message(QStringLiteral("ZelTrackCategoryTreeModel::updateRadios"));
    rebuildCategory(ctRadios);
}

void ZelTrackCategoryTreeModel::updateRadios()
{
    updateRadios(false);
}
