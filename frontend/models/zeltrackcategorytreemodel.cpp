/*
 * Serves a page's category tree to a QTreeView and carries out the edits, drags and drops made on
 * it. Server settings arrive in executeTask(), which sets the root categories and builds the
 * items; until then the model has no rows. View state is saved before that rebuild and restored
 * after it. A drop is first read into static pending fields that all instances share, then either
 * added to an existing playlist at once or held until the name dialog accepts a new one. Dialogs
 * run later from the event loop, so requests copy their ids first, and the model may be gone when
 * a dialog closes.
 */
#include "zeltrackcategorytreemodel.h"

#include "categorytreeitem.h"
#include "logger.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zeldialogrunner.h"
#include "zelmediaserverinfo.h"
#include "zelmimedata.h"
#include "zelplaylist.h"
#include "zelplaylistscontainer.h"
#include "zelradio.h"
#include "zelradiodialog.h"
#include "zelradioscontainer.h"
#include "zelrenamedialog.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QDataStream>
#include <QHash>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPair>
#include <QPushButton>
#include <QTreeView>

ZelTrackCategoryTreeModel::ZelTrackCategoryTreeModel(const ZelLibrary &library, ZelAllTracksContainer *tracks,
    ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios, ZelCategoryTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
    , m_tracks(tracks)
    , m_playlists(playlists)
    , m_radios(radios)
    , m_library(library)
    , m_playlistNameDialog(new ZelRenameDialog)
    , m_radioDialog(new ZelRadioDialog)
    , m_runner(new ZelDialogRunner(this))
{
    // The checks are lambdas without captures that get the model back through a void pointer. The
    // pointer passed must be exactly this class's, since the class has two bases and a pointer to
    // either one might not survive the cast.
    m_radioDialog->setAcceptCheck(
        [](const ZelRadio &radio, void *model) {
            return static_cast<ZelTrackCategoryTreeModel *>(model)->validateRadio(radio);
        },
        this);
    m_playlistNameDialog->setTitle(tr("Enter playlist name"));
    m_playlistNameDialog->setAcceptCheck(
        [](const QString &name, void *model) {
            return static_cast<ZelTrackCategoryTreeModel *>(model)->acceptPlaylistName(name);
        },
        this);
    // The answer comes back through executeTask(). No item exists before that, so every method
    // that starts from m_rootItem has to cope with null.
    ZelTaskManager::instance()->addGetDefaultServerSettingsTask(listenerId());
}

// These three values describe one drop and must be changed together: an id list is only meaningful
// with its kind, and the source only matters for positions.
QList<qint64> ZelTrackCategoryTreeModel::pendingDropIds;
int ZelTrackCategoryTreeModel::pendingDropKind = ZelPlaylistsContainer::mkPosition;
qint64 ZelTrackCategoryTreeModel::pendingDropSource = -1;

ZelTrackCategoryTreeModel::~ZelTrackCategoryTreeModel()
{
    // Both dialogs were created without a parent, so nothing else deletes them. The runner is a
    // QObject child of the model and goes with the base class.
    delete m_radioDialog;
    delete m_playlistNameDialog;
    delete m_rootItem;
}

// An invalid index stands for the invisible root, as usual in Qt models. The result is null for it
// while no tree has been built.
CategoryTreeItem *ZelTrackCategoryTreeModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<CategoryTreeItem *>(index.internalPointer()) : m_rootItem;
}

QModelIndex ZelTrackCategoryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!m_rootItem || column != 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    // The item pointer stored in the index is what itemOf() reads back, so an index is usable only
    // as long as its item lives, that is until the next resetModel().
    CategoryTreeItem *child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ZelTrackCategoryTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    CategoryTreeItem *parentItem = itemOf(child)->parent();
    // Top-level rows report no parent, which keeps the root item itself hidden from the views.
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int ZelTrackCategoryTreeModel::rowCount(const QModelIndex &parent) const
{
    // An invalid parent has column -1 and passes this test, so the top level is still counted.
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
        // The item's own count wins when it is not zero. For the whole cache and for playlists the
        // containers supply the number instead, so a playlist without a node count but with 12
        // entries shows "(12)". Radios always take the container's number.
        qint64 count = item->count();
        // The whole cache's tracks are the Master List's: a library's page
        // without tracks has none.
        if (item->type() == ctAllTracks && count == 0 && m_library.id == -1)
            count = m_tracks->trackCount();
        else if (item->type() == ctPlaylists && count == 0)
            count = m_playlists->getPlaylist(item->id()).entries.size();
        else if (item->type() == ctRadios)
            count = m_radios->radios().size();
        // One call for both: a name holding "%2" keeps it.
        return QStringLiteral("%1 (%2)").arg(item->node().name(), QString::number(count));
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
    // The "Playlists" row accepts drops as well as the playlists below it; its id of -1 makes
    // dropMimeData() ask for a new playlist's name.
    if (type == ctPlaylists)
        result |= Qt::ItemIsDropEnabled;
    // Rows with id -1 are the category headings, which stand for no single playlist or station and
    // so cannot be dragged.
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
    // The lookup is exact, and an unknown name gives ctNone, which executeTask() skips. A server
    // may therefore list categories this client does not know.
    return types.value(name, ctNone);
}

void ZelTrackCategoryTreeModel::executeTask(ZelTask *task, QDataStream *stream)
{
    Logger::debug(QStringLiteral("ZelTrackCategoryTreeModel::executeTask"));
    // The mutex is held only while the task and its stream are read. It is released before the
    // model reset, which calls into the views and should not run under a task's lock.
    QMutexLocker taskLocker(&task->mutex);
    // Other task types are marked done and otherwise ignored, so the model stays as it was.
    if (task->taskType != ttGetDefaultServerSettings) {
        task->status = ZelTask::tsDone;
        return;
    }
    // The values must be read in this order because the stream has no field names. The sorting and
    // the transcoding flag are not used here, but reading them moves the stream on to the
    // categories.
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
        // The bool tells whether the server has the category enabled; disabled ones get no root
        // row.
        if (!category.second)
            continue;
        const int type = categoryTypeFromName(category.first);
        if (type != ctNone)
            roots.append(ZelCategoryType(type));
    }
    // If no known category is enabled, the tree keeps the root categories it had.
    if (!roots.isEmpty())
        m_tree->setRootCategories(roots);

    // Must be set before resetModel(), which otherwise returns without building anything.
    m_categoriesKnown = true;
    // The save has to come before the reset, because a reset makes the view drop its current index
    // and its expanded rows. The restore needs the new rows and so comes last.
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
    // Deleting the items invalidates m_dropItem too, so it is cleared with them. The root stays
    // null while the new one is built, and a call into the model meanwhile finds an empty tree
    // instead of freed items.
    delete m_rootItem;
    m_rootItem = nullptr;
    m_dropItem = nullptr;
    // The remembered keys are joined with a closing slash: the keys "a" and "b" give "a/b/", and
    // an empty path gives "/". The items are built along this path, so m_savedPath must be current
    // before a reset.
    const QString expansionPath = m_savedPath.join(QLatin1Char('/')) + QLatin1Char('/');
    m_rootItem = new CategoryTreeItem(m_tree->nodeRefByPath(QStringList()), m_tree, nullptr, expansionPath);
}

void ZelTrackCategoryTreeModel::saveCurrentTreeView()
{
    Logger::message(QStringLiteral("ZelTrackCategoryTreeModel::saveCurrentTreeView"));
    if (!m_view)
        return;
    const QModelIndex current = m_view->currentIndex();
    // Without a current row the earlier type and path are kept, so a selection lost for a moment
    // does not erase the remembered category.
    if (current.isValid()) {
        m_savedType = current.data(RoleType).toInt();
        m_savedPath = current.data(RolePath).toStringList();
        Logger::debug(QStringLiteral("Save: ") + m_savedPath.join(QStringLiteral(" | ")));
    }
    m_expandedRows.clear();
    // Only top-level rows are recorded, and by row number. Indexes would not survive the reset
    // that usually follows.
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
    selectRememberedCategory();
    for (int row : std::as_const(m_expandedRows)) {
        const QModelIndex top = index(row, 0);
        // The new tree may have fewer root categories than the one the rows were saved from.
        if (top.isValid())
            m_view->expand(top);
    }
}

void ZelTrackCategoryTreeModel::selectRememberedCategory()
{
    if (!m_view)
        return;
    // A type of -1 means that nothing was ever saved or set, and the view's current row is then
    // left alone.
    if (m_savedType != -1) {
        Logger::debug(QStringLiteral("Search: ") + m_savedPath.join(QStringLiteral(" | ")));
        QModelIndex position;
        int depth = 0;
        // Walks down one level per key. With a saved path of three keys whose last one no longer
        // has a row, the loop ends at depth 2 and the second-level row becomes current. If not
        // even the first key matches, position stays invalid and the view ends up with no current
        // row.
        while (rowCount(position) > 0 && depth < m_savedPath.size()) {
            QModelIndex next;
            for (int row = 0; row < rowCount(position); ++row) {
                const QModelIndex candidate = index(row, 0, position);
                // value() gives an empty string when the candidate's path is shorter than depth +
                // 1, where at() would be out of range.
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
    // An id of -1 on either side covers every library. A page of library 3 ignores a change in
    // library 4, but reacts to one in library 3 or -1.
    if (lib.id == -1 || m_library.id == -1 || lib.id == m_library.id)
        updateTrackCategoriesList();
}

void ZelTrackCategoryTreeModel::rebuildCategory(int type)
{
    // updateCategory() changes nodes that the track table's filler may be walking in another
    // thread, so it runs only between lock() and unlock().
    m_tree->lock();
    m_tree->updateCategory(ZelCategoryType(type));
    m_tree->unlock();
}

void ZelTrackCategoryTreeModel::updatePlaylists()
{
    Logger::message(QStringLiteral("updatePlaylists"));
    // The category is rebuilt inside the reset, so the views ask for nothing between the change of
    // the nodes and the creation of the items made from them.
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
    // The Radios row counts the cached stations, and the model is not reset
    // here: without a word to the views they showed the old count until
    // something else repainted the row.
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex top = index(row, 0);
        if (itemOf(top)->type() == ctRadios)
            emit dataChanged(top, top, { Qt::DisplayRole });
    }
}

// A slot without arguments, so that signals carrying none can be connected to it.
void ZelTrackCategoryTreeModel::updateRadios()
{
    updateRadios(false);
}

// Editing and drops.

namespace {

const QString playlistFormat = QStringLiteral("__internal/playlist");
const QString radioFormat = QStringLiteral("__internal/radio");

} // namespace

bool ZelTrackCategoryTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const CategoryTreeItem *item = index.isValid() ? itemOf(index) : nullptr;
    const int type = item ? item->type() : -1;
    switch (role) {
    case RoleType: {
        // The target is the item that flags() or dropMimeData() noted last; the index argument
        // plays no part in this role.
        if (!m_dropItem) {
            Logger::debug(QStringLiteral("DropItem is NULL"));
            return false;
        }
        if (m_dropItem->type() != ctPlaylists)
            return false;
        // The dialog opens later from the event loop, so the call still returns at once with the
        // answer for the track id.
        if (m_dropItem->id() == -1)
            runPlaylistNameDialog(QString());
        return m_tracks->getFullTrackInfo(value.toLongLong()).track.id != -1;
    }
    // This role has no enumerator. For a playlist the id comes from value, while a station is
    // looked up by the id of its own row.
    case 33:
        if (type == ctPlaylists) {
            m_editedPlaylistId = value.toLongLong();
            runPlaylistNameDialog(index.data(RoleName).toString());
        } else if (type == ctRadios) {
            // "Radios" itself (id -1) gives a new station.
            runRadioDialog(m_radios->getRadio(index.data(RoleId).toInt()));
        }
        return true;
    case RoleId:
        if (type == ctPlaylists) {
            // The id is stored first because deletePlaylist(bool) reads it from the member.
            m_editedPlaylistId = value.toLongLong();
            deletePlaylist(false);
        } else if (type == ctRadios) {
            m_editedRadioId = value.toLongLong();
            deleteRadio(false);
        }
        return true;
    case RoleName:
        // Applies to the whole model and stays set for later drops until changed; the index is not
        // looked at.
        m_copyOnDrop = value.toBool();
        Logger::debug(QStringLiteral("Copy on drop: ") + QString::number(m_copyOnDrop ? 1 : 0));
        return true;
    default:
        return true;
    }
}

// Qt's default canDropMimeData() compares dragged data with this list, so a format missing here is
// refused before dropMimeData() is reached.
QStringList ZelTrackCategoryTreeModel::mimeTypes() const
{
    return { QStringLiteral("__internal/rows"), radioFormat, QStringLiteral("__internal/plItems") };
}

QMimeData *ZelTrackCategoryTreeModel::mimeData(const QModelIndexList &indexes) const
{
    Logger::debug(QStringLiteral("ZelTrackCategoryTreeModel::mimeData"));
    auto *mime = new ZelMimeData;
    // Only the first index is used. An empty or invalid selection gives an object without data,
    // not null, and the caller owns it either way.
    if (indexes.isEmpty() || !indexes.first().isValid())
        return mime;
    const QModelIndex first = indexes.first();
    Logger::debug(QStringLiteral("Drag Item: ") + first.data().toString());
    const int type = first.data(RoleType).toInt();
    if (type == ctPlaylists) {
        const qint64 id = first.data(RoleId).toLongLong();
        // The id travels as decimal text, so playlist 12 is sent as "12".
        mime->setData(playlistFormat, QByteArray::number(id));
        m_editedPlaylistId = id;
    } else if (type == ctRadios) {
        const qint64 id = first.data(RoleId).toInt();
        mime->setData(radioFormat, QByteArray::number(id));
        m_editedRadioId = id;
        // A dragged station clears the edited playlist, so a later deletePlaylist(bool) cannot hit
        // the one dragged before.
        m_editedPlaylistId = -1;
    }
    return mime;
}

Qt::DropActions ZelTrackCategoryTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool ZelTrackCategoryTreeModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &parent)
{
    Logger::message(QStringLiteral("ZelTrackCategoryTreeModel::dropMimeData"));
    // Whatever an earlier drop left pending belongs to no playlist now.
    pendingDropIds.clear();
    pendingDropSource = -1;
    // The target is taken from parent and replaces what flags() noted. Row and column are ignored,
    // as items go to the playlist as a whole and not to a place in the tree.
    m_dropItem = parent.isValid() ? itemOf(parent) : nullptr;
    if (!m_dropItem) {
        Logger::debug(QStringLiteral("DropItem is NULL"));
        return false;
    }
    if (m_dropItem->type() != ctPlaylists || !data)
        return false;
    takePendingDrop(data);
    if (pendingDropKind == ZelPlaylistsContainer::mkNone) {
        Logger::warning(QStringLiteral("ZelTrackCategoryTreeModel::dropMimeData(): play queue positions "
                                       "are no track ids; the drop is refused"));
        pendingDropIds.clear();
        return false;
    }
    // A copy leaves every source whole; a move takes only entries of the
    // shown playlist out of it.
    const bool removeFromSource = action == Qt::MoveAction && !m_copyOnDrop;
    const qint64 targetId = m_dropItem->id();
    // The drop on "Playlists" itself is finished in acceptPlaylistName() once a name is given.
    // That path always copies, so removeFromSource is not passed on.
    if (targetId == -1) {
        m_editedPlaylistId = -1;
        runPlaylistNameDialog(QString());
    } else {
        dropOnPlaylist(targetId, removeFromSource);
    }
    return true;
}

void ZelTrackCategoryTreeModel::addTracksToPlaylist(const QMimeData *data, qint64 playlistId)
{
    takePendingDrop(data);
    dropOnPlaylist(playlistId, false);
}

void ZelTrackCategoryTreeModel::takePendingDrop(const QMimeData *data)
{
    // The data names the playlist its entries come from: the tree's current
    // row is the target by the time a paste or a drop arrives.
    pendingDropSource = -1;
    pendingDropIds = ZelPlaylistsContainer::idsFromMimeData(data, &pendingDropKind, &pendingDropSource);
    // Only positions refer to entries of a playlist. For other kinds the source is dropped, which
    // keeps moveDroppedItems() from removing anything from it.
    if (pendingDropKind != ZelPlaylistsContainer::mkPosition)
        pendingDropSource = -1;
}

void ZelTrackCategoryTreeModel::dropOnPlaylist(qint64 playlistId, bool removeFromSource)
{
    // The playlist is edited as a local object and takes effect through updatePlaylist();
    // moveDroppedItems() does not send the target itself.
    ZelPlaylist target = m_playlists->getPlaylist(playlistId);
    moveDroppedItems(target, removeFromSource);
    m_playlists->updatePlaylist(target, false, m_view);
}

void ZelTrackCategoryTreeModel::moveDroppedItems(ZelPlaylist &target, bool removeFromSource)
{
    if (pendingDropKind == ZelPlaylistsContainer::mkNone) {
        Logger::warning(QStringLiteral("ZelTrackCategoryTreeModel::moveDroppedItems(): play queue positions "
                                       "are no track ids; nothing is added"));
        pendingDropIds.clear();
        return;
    }
    const qint64 sourceId = pendingDropSource;
    // Entries of a playlist dropped on itself stay where they are; anything
    // else pasted there is appended.
    if (sourceId == target.id && target.id != -1 && pendingDropKind == ZelPlaylistsContainer::mkPosition) {
        pendingDropIds.clear();
        return;
    }
    ZelPlaylist source = m_playlists->getPlaylist(sourceId);
    Logger::debug(QStringLiteral("Current playlist: ") + source.Name);
    const bool fromOtherPlaylist = source.id != -1 && source.id != target.id;
    // Entries leave the source only if all conditions hold. Positions moved from playlist 5 to
    // playlist 9 are removed from 5; with track ids, or with copying on, 5 stays whole and is not
    // sent.
    const bool removing
        = removeFromSource && fromOtherPlaylist && pendingDropKind == ZelPlaylistsContainer::mkPosition;
    m_playlists->movePlItems(&source, &target, pendingDropKind, pendingDropIds, -1, removing);
    if (removing)
        m_playlists->updatePlaylist(source, true, m_view);
    pendingDropIds.clear();
    pendingDropSource = -1;
}

void ZelTrackCategoryTreeModel::runFromEventLoop(std::function<void()> run)
{
    m_runner->run(std::move(run));
}

void ZelTrackCategoryTreeModel::runPlaylistNameDialog(const QString &text)
{
    // The request as it stands now: another drop or drag may come before
    // the dialog opens.
    const QList<qint64> ids = pendingDropIds;
    const int kind = pendingDropKind;
    const qint64 source = pendingDropSource;
    const qint64 playlistId = m_editedPlaylistId;
    runFromEventLoop([this, text, ids, kind, source, playlistId] {
        // exec() runs an event loop of its own, so a second request can arrive while the first
        // dialog is still open.
        if (m_playlistNameDialog->isVisible()) {
            Logger::message(QStringLiteral("ZelTrackCategoryTreeModel: the playlist-name dialog is open "
                                           "already; the second request is dropped"));
            return;
        }
        // Puts the request's own values back, since acceptPlaylistName() reads the shared fields
        // and not the copies.
        pendingDropIds = ids;
        pendingDropKind = kind;
        pendingDropSource = source;
        m_editedPlaylistId = playlistId;
        m_nameAccepted = false;
        m_playlistNameDialog->setText(text);
        // Closing the page can delete the model during exec(). The pending fields are static and
        // can still be cleared then, but no member may be read.
        const QPointer<ZelTrackCategoryTreeModel> alive(this);
        m_playlistNameDialog->exec();
        // A cancelled name takes no items with it into a later playlist, nor
        // does a drop whose page went while the dialog ran.
        if (!alive) {
            pendingDropIds.clear();
            pendingDropSource = -1;
            return;
        }
        // After an accepted name moveDroppedItems() has already emptied the list.
        if (!m_nameAccepted)
            pendingDropIds.clear();
    });
}

bool ZelTrackCategoryTreeModel::acceptPlaylistName(const QString &name)
{
    // Blanks name nothing either: such a playlist shows as a row without a
    // name in every tree and on the players.
    if (name.trimmed().isEmpty())
        return false;
    // The id -1 marks a playlist to be created; otherwise the stored one is fetched, so that its
    // entries survive the renaming.
    ZelPlaylist playlist(-1);
    if (m_editedPlaylistId != -1)
        playlist = m_playlists->getPlaylist(m_editedPlaylistId);
    moveDroppedItems(playlist, false);
    playlist.Name = name;
    // A renamed playlist keeps its file; a new one has none yet.
    if (m_editedPlaylistId == -1)
        playlist.FileName = QString();
    m_playlists->updatePlaylist(playlist, false, m_view);
    m_nameAccepted = true;
    return true;
}

bool ZelTrackCategoryTreeModel::validateRadio(const ZelRadio &radio)
{
    // The trimmed copy is what gets checked and stored, so " Jazz " counts as a duplicate of
    // "Jazz".
    ZelRadio checked = radio;
    checked.Title = checked.Title.trimmed();
    checked.Url = checked.Url.trimmed();
    QString error;
    if (checked.Url.isEmpty())
        error = QApplication::translate("QApplication", "Please, set url");
    // A later error replaces an earlier one: with both fields empty the user is asked for the
    // title first.
    if (checked.Title.isEmpty())
        error = QApplication::translate("QApplication", "Please, set title");
    // A stored station skips the comparison, as it would find its own title in the list.
    if (checked.id == -1) {
        const QList<ZelRadio> stations = m_radios->radios();
        for (const ZelRadio &station : stations) {
            if (station.Title == checked.Title) {
                error = QApplication::translate("QApplication", "Radio with same name already exists");
                break;
            }
        }
    }
    if (!error.isEmpty()) {
        // Shown without waiting for it: the check runs inside the radio
        // editor's accept button, and the editor goes with the page.
        auto *box = new QMessageBox(QMessageBox::Warning, QApplication::translate("QApplication", "Warning"),
            error, QMessageBox::Ok, m_radioDialog);
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_openBox = box;
        box->open();
        return false;
    }
    m_radios->updateRadio(checked);
    return true;
}

bool ZelTrackCategoryTreeModel::confirmPlaylistDeletion(qint64 id, bool *deleteFile)
{
    *deleteFile = false;
    const ZelPlaylist playlist = m_playlists->getPlaylist(id);
    // An id of -1 in the result means the container has no such playlist, for instance because it
    // was deleted between the request and the question.
    if (playlist.id == -1) {
        Logger::message(
            QStringLiteral("ZelTrackCategoryTreeModel: playlist %1 is gone; nothing to delete").arg(id));
        return false;
    }
    // The question names the playlist: the tree may have changed under the
    // menu, and the row then selected is another.
    auto *box = new QMessageBox(QMessageBox::Question, tr("Delete playlist"),
        tr("Do you really want to delete the playlist \"%1\"?").arg(playlist.Name), QMessageBox::NoButton,
        QApplication::activeWindow());
    // Without a file there is nothing to remove from disk, so a plain confirmation is enough.
    if (playlist.FileName.isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return m_runner->ask(box, { box->button(QMessageBox::Ok) }) == 0;
    }
    box->addButton(tr("Cancel"), QMessageBox::NoRole);
    QPushButton *fromLibrary = box->addButton(tr("From the Corvane"), QMessageBox::YesRole);
    QPushButton *fromDisk = box->addButton(tr("From the disk"), QMessageBox::YesRole);
    // The answer is the button's place in the list: 0 deletes the playlist alone, 1 its file as
    // well, and a negative number means cancelled. Reordering the list would change what gets
    // deleted.
    const int answer = m_runner->ask(box, { fromLibrary, fromDisk });
    *deleteFile = answer == 1;
    return answer >= 0;
}

void ZelTrackCategoryTreeModel::deletePlaylist(bool silent)
{
    deletePlaylist(m_editedPlaylistId, silent);
}

void ZelTrackCategoryTreeModel::deletePlaylist(qint64 id, bool silent)
{
    // The silent way acts at once, outside the event loop, and leaves the playlist's file alone.
    if (silent) {
        Logger::debug(QStringLiteral("Delete playlist: ") + QString::number(id));
        m_playlists->removePlaylist(id, false);
        return;
    }
    runFromEventLoop([this, id] {
        bool deleteFile = false;
        // A false result may also mean that the model is gone, so the function has to return
        // without touching a member.
        if (!confirmPlaylistDeletion(id, &deleteFile))
            return;
        Logger::debug(QStringLiteral("Delete playlist: ") + QString::number(id));
        m_playlists->removePlaylist(id, deleteFile);
    });
}

void ZelTrackCategoryTreeModel::deletePlaylist()
{
    deletePlaylist(false);
}

void ZelTrackCategoryTreeModel::deleteRadio(bool silent)
{
    // Copied now, because a drag can change m_editedRadioId before the question is answered.
    const qint64 id = m_editedRadioId;
    if (silent) {
        m_radios->removeRadio(id);
        return;
    }
    runFromEventLoop([this, id] {
        auto *box = new QMessageBox(QMessageBox::Question, tr("Delete radio"),
            tr("Do you really want to delete this radio?"), QMessageBox::Ok | QMessageBox::Cancel,
            QApplication::activeWindow());
        // Members are used only after a confirmed answer; if the model went while the question was
        // open, the comparison fails and nothing is touched.
        if (m_runner->ask(box, { box->button(QMessageBox::Ok) }) == 0)
            m_radios->removeRadio(id);
    });
}

void ZelTrackCategoryTreeModel::deleteRadio()
{
    deleteRadio(false);
}

void ZelTrackCategoryTreeModel::addNewPlaylist()
{
    // The -1 makes acceptPlaylistName() create a playlist instead of renaming the one edited last.
    m_editedPlaylistId = -1;
    runPlaylistNameDialog(tr("New Playlist"));
}

void ZelTrackCategoryTreeModel::addNewRadio()
{
    Logger::debug(QStringLiteral("ZelTrackCategoryTreeModel::addNewRadio"));
    runRadioDialog(ZelRadio());
}

void ZelTrackCategoryTreeModel::editRadio(const ZelRadio &radio)
{
    runRadioDialog(radio);
}

void ZelTrackCategoryTreeModel::runRadioDialog(const ZelRadio &radio)
{
    runFromEventLoop([this, radio] {
        // A second request must not call setRadio() on the open editor, as that would replace what
        // the user is typing.
        if (m_radioDialog->isVisible()) {
            Logger::message(QStringLiteral("ZelTrackCategoryTreeModel: the radio editor is open already; the "
                                           "second request is dropped"));
            return;
        }
        m_radioDialog->setRadio(radio);
        // Nothing of the model is used once the editor closed: the model
        // may be gone by then.
        m_radioDialog->exec();
    });
}

void ZelTrackCategoryTreeModel::closeDialogs(const QString &reason)
{
    // Nothing asked for and not yet open opens any more; the deletion
    // question open goes, and nothing was deleted.
    m_runner->cancel(reason.isEmpty() ? QString() : tr("%1; nothing was deleted").arg(reason));
    // The pointer turns null by itself once the warning is closed and deleted, so a warning
    // already answered is not touched.
    if (m_openBox)
        m_openBox->reject();
    // What the user typed goes with the dialog: the user is told, without
    // waiting, as this runs while the pages go.
    QWidget *window = m_view ? m_view->window() : nullptr;
    // Only a visible dialog is rejected and reported. Rejecting ends its exec() with no name
    // accepted, and the pending items are then discarded by the code that opened it.
    if (m_playlistNameDialog->isVisible()) {
        m_playlistNameDialog->reject();
        if (!reason.isEmpty())
            ZelDialogRunner::tell(window, QMessageBox::Information, tr("Playlist name"),
                tr("%1; the playlist name you entered was not applied").arg(reason));
    }
    if (m_radioDialog->isVisible()) {
        m_radioDialog->cancelClicked();
        if (!reason.isEmpty())
            ZelDialogRunner::tell(window, QMessageBox::Information, tr("Radio station"),
                tr("%1; the station you edited was not saved").arg(reason));
    }
}
