/*
 * Presents the tracks, playlist entries, queue entries or stations of one chosen category as a Qt
 * item tree and gathers the edits made on it. A reset puts an empty root in place and asks the
 * filler thread for a filled one, which comes back through a mutex-guarded inbox and is installed
 * by a queued call on the model. Filtering, sorting and track updates rework the installed tree
 * between beginResetModel and endResetModel. Removals, insertions and changed records pile up in
 * lists until submit hands them on. Play, queue and drag requests flatten the chosen rows into
 * leaves.
 */
#include "zeltracktreemodel.h"

#include "logger.h"
#include "tracktablecolumns.h"
#include "tracktreeitemcontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zeldialogrunner.h"
#include "zelmimedata.h"
#include "zelplaylistscontainer.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltaskmanager.h"
#include "zeltracktreemodelfiller.h"
#include "zelwaitcursor.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QHash>
#include <QMessageBox>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Leaves one play or queue request takes at most.
constexpr int playEntryLimit = 100000;

// Item ids of the dragged rows, written when the view shows neither a playlist nor the play queue.
const QString rowsFormat = QStringLiteral("__internal/rows");
// Ids of the dragged groups, written only when every dragged row is a container group.
const QString albumsFormat = QStringLiteral("__internal/albums");
// The playlist's id first, then the row numbers: rows 2 and 4 of playlist 7 give "7,2,4".
const QString playlistItemsFormat = QStringLiteral("__internal/plItems");
// Laid out like the row list, but with each entry's RolePosition value in place of its row number.
const QString playlistNumbersFormat = QStringLiteral("__internal/plItemNumbers");
// Queue positions alone, with no leading list id.
const QString queueNumbersFormat = QStringLiteral("__internal/playingQueueNumbers");
// A QDataStream holding two string lists, of which the second carries the file addresses.
const QString listUriFormat = QStringLiteral("__internal/listURI");

// Joins with commas and no trailing one, so 4, 7, 9 becomes "4,7,9" and an empty list becomes an
// empty text.
QByteArray idListText(const QList<qint64> &ids)
{
    QByteArray text;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QByteArray::number(ids.at(i));
    }
    return text;
}

// True for the views whose rows are addressed by position instead of track id. They are left
// unsorted as well, because their order is the list itself.
bool showsEntries(int type)
{
    return type == ctPlaylists || type == ctPlaybackQueue;
}

} // namespace

ZelTrackTreeModel::ZelTrackTreeModel(const ZelLibrary &library, ZelAllTracksContainer *tracks,
    ZelAllCoverArtsContainer *coverArts, ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios,
    ZelCategoryTree *categoryTree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(new TrackTreeItemContainer(tracks, 0, nullptr))
    , m_library(library)
    , m_categoryTree(categoryTree)
    , m_tracks(tracks)
    , m_playlists(playlists)
    , m_radios(radios)
    , m_filler(std::make_unique<ZelTrackTreeModelFiller>(tracks, coverArts, playlists, radios))
    , m_inbox(std::make_shared<Inbox>())
{
    // The tree arrives on the filler's thread: it waits in the inbox, where
    // the destructor finds it when the model goes before it is installed.
    std::shared_ptr<Inbox> inbox = m_inbox;
    // Connected before the thread starts, so no finished tree can be missed. The lambda holds its
    // own reference to the inbox and appends the root before it posts the call, so takeArrivedRoot
    // finds it there.
    connect(
        m_filler.get(), &ZelTrackTreeModelFiller::finished, m_filler.get(),
        [this, inbox](TrackTreeItemContainer *root) {
            {
                QMutexLocker locker(&inbox->mutex);
                inbox->roots.append(root);
            }
            QMetaObject::invokeMethod(
                this, [this] { takeArrivedRoot(); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    m_filler->start(QThread::LowestPriority);
}

// The order matters: the filler is stopped, waited for and destroyed first, so nothing can append
// to the inbox while its leftover roots are deleted. Queued calls to takeArrivedRoot that have not
// run yet are dropped by Qt along with the model.
ZelTrackTreeModel::~ZelTrackTreeModel()
{
    // The fill reads the category tree and the caches, which the page
    // deletes right after the model: wait for it to end.
    m_filler->stop();
    m_filler->wait();
    m_filler.reset();
    {
        QMutexLocker locker(&m_inbox->mutex);
        qDeleteAll(m_inbox->roots);
        m_inbox->roots.clear();
    }
    // Each fill still owed put up the wait cursor in resetModel, and resetFinished will not run
    // for it any more. The cursor is therefore released once per fill: two outstanding fills mean
    // two hide calls.
    for (; m_pendingFills > 0; --m_pendingFills)
        ZelWaitCursor::instance()->hide(ZelWaitCursor::TrackSubmiter);
    delete m_root;
}

// The invalid index stands for the hidden root. Other indexes carry a raw item pointer, so one
// that was kept across a reset must not be used: the tree it points into has been given up.
TrackTreeItem *ZelTrackTreeModel::itemOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root;
    return static_cast<TrackTreeItem *>(index.internalPointer());
}

QModelIndex ZelTrackTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    // Children hang under column 0 only, as Qt's views expect; rowCount applies the same rule.
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    TrackTreeItem *parentItem = itemOf(parent);
    // childCount, child and rowCount are given the same flag here, so that a row number means the
    // same item in all of them.
    if (row >= parentItem->childCount(true))
        return QModelIndex();
    return createIndex(row, column, parentItem->child(row, true));
}

QModelIndex ZelTrackTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    TrackTreeItem *parentItem = itemOf(index)->parentItem();
    // A top-level item answers with the invalid index, which keeps m_root itself from ever being
    // handed to a view.
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int ZelTrackTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemOf(parent)->childCount(true);
}

int ZelTrackTreeModel::columnCount(const QModelIndex &) const
{
    // The count bounds the sections headerData answers for and sets the last column that
    // emitPlayingChanged covers, so it has to agree with the columns that columnRole knows for the
    // type.
    switch (m_categoryType) {
    case ctAllTracks:
    case ctArtists:
    case ctPlaylists:
    case ctPlaybackQueue:
        return 20;
    default:
        return 19;
    }
}

QVariant ZelTrackTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role < TrackTreeItem::RoleKind)
        return QVariant();
    // Answered from the model, not the item, so every valid row reports the same category type.
    if (role == 33)
        return m_categoryType;
    TrackTreeItem *item = itemOf(index);
    // The playing mark is computed on each request from m_playingIds and not stored in the items,
    // so it survives a refill of the tree. An id of -1 stands for no track and is never marked.
    if (role == 70) {
        const qint64 id = item->data(TrackTreeItem::RoleId).toLongLong();
        return id != -1 && m_playingIds.contains(id);
    }
    return item->data(role);
}

QVariant ZelTrackTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QVariant();
    // The stations' type shows the headers of the plain types here.
    const int type = m_categoryType == ctRadios ? int(ctAlbums) : m_categoryType;
    const int columnData = columnRole(type, section);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return columnHeaderName(columnData);
    case Qt::TextAlignmentRole:
        return int(columnHeaderAlignment(columnData) | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags ZelTrackTreeModel::flags(const QModelIndex &index) const
{
    // Drops are allowed on the invalid index too, so the empty area below the last row takes them.
    // dropMimeData then gets row -1 and no parent, and puts the entries at the end.
    Qt::ItemFlags result = QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

void ZelTrackTreeModel::setTreeView(QTreeView *view)
{
    m_view = view;
}

// The view's method is called by name, so the compiler does not check that it exists: renaming it
// there breaks this call only at run time. The direct connection makes the position saved before
// the next statement runs, which callers rely on when they start a reset right after.
void ZelTrackTreeModel::saveViewPosition(const QString &path)
{
    if (m_view)
        QMetaObject::invokeMethod(m_view, "saveCurrentPosition", Qt::DirectConnection, Q_ARG(QString, path));
}

void ZelTrackTreeModel::restoreViewPosition(const QString &path)
{
    if (m_view)
        QMetaObject::invokeMethod(
            m_view, "restoreCurrentPosition", Qt::DirectConnection, Q_ARG(QString, path));
}

// Filters the tree already installed, without asking for a new fill. The text is stored first, so
// a fill that is still running is filtered with it when it arrives in resetFinished.
void ZelTrackTreeModel::filter(const QString &text)
{
    {
        QMutexLocker locker(&m_mutex);
        m_filterText = text;
    }
    const QString path = m_categoryPath.join(QLatin1Char('/'));
    saveViewPosition(path);
    // Filter and sort share one reset, so the view reads the rows again once, when both are done.
    // applySort takes m_mutex itself, which is why the locked block is closed before it is called.
    beginResetModel();
    {
        QMutexLocker locker(&m_mutex);
        m_root->filter(m_filterText);
        treeChanged();
    }
    // The filter shows the rows in the order they were added: the sort the
    // user chose is applied to them again.
    applySort();
    endResetModel();
    restoreViewPosition(path);
}

void ZelTrackTreeModel::setTrackCategoryType(int type, const QStringList &path)
{
    Logger::debug(
        QStringLiteral("ZelTrackTreeModel::setTrackCategoryType. Path: %1").arg(path.join(QLatin1Char('/'))));
    {
        QMutexLocker locker(&m_mutex);
        // Has to come before the path is replaced: the scroll position on screen belongs to the
        // old category and is filed under the old path.
        saveViewPosition(m_categoryPath.join(QLatin1Char('/')));
        m_categoryType = type;
        m_categoryPath = path;
        // In the playlist view this id is the playlist's: submit, mimeData and dropMimeData use it
        // to name the list they work on.
        m_categoryItemId = ZelCategoryTree::parseItemKey(path);
    }
    // The text stays until resetFinished emits an empty one.
    emit setProgressText(tr("Reset track tree model for library \"%1\"").arg(m_library.Name));
    resetModel();
}

// Empties the view at once and orders a new tree for the current path and filter. The call returns
// before the rows exist; they come in later through takeArrivedRoot and resetFinished.
void ZelTrackTreeModel::resetModel()
{
    Logger::debug(QStringLiteral("ZelTrackTreeModel::resetModel"));
    QMutexLocker locker(&m_mutex);
    ZelWaitCursor::instance()->show(ZelWaitCursor::TrackSubmiter, true);
    beginResetModel();
    // The old tree is handed to the filler instead of being deleted here. From this line on
    // nothing may use its items, so the new root is set before the reset ends.
    m_filler->dispose(m_root);
    m_root = new TrackTreeItemContainer(m_tracks, 0, nullptr);
    treeChanged();
    endResetModel();
    // Paired with the wait cursor shown above. resetFinished takes one off for each tree
    // installed, and the destructor settles what is left.
    ++m_pendingFills;
    // Remembers which filter the ordered tree will be built with, so resetFinished can tell
    // whether the user has typed another one since.
    m_fillFilterText = m_filterText;
    m_filler->requestFill(m_categoryTree, m_filterText, m_categoryPath);
}

// Runs once for each root posted and takes the oldest, so trees are installed in the order they
// were finished. The inbox lock is released before resetFinished takes m_mutex, so the two are not
// held together here.
void ZelTrackTreeModel::takeArrivedRoot()
{
    TrackTreeItemContainer *root = nullptr;
    {
        QMutexLocker locker(&m_inbox->mutex);
        if (m_inbox->roots.isEmpty())
            return;
        root = m_inbox->roots.takeFirst();
    }
    resetFinished(root);
}

// Installs a filled tree, which the model owns from here on. A null root is replaced by an empty
// one, because the other methods use m_root without testing it.
void ZelTrackTreeModel::resetFinished(TrackTreeItemContainer *rootItem)
{
    Logger::debug(QStringLiteral("ZelTrackTreeModel::resetFinished"));
    if (!rootItem)
        rootItem = new TrackTreeItemContainer(m_tracks, 0, nullptr);
    // Held for the late filter and the exchange of the roots, and released before endResetModel
    // and the signals run the code connected to them.
    m_mutex.lock();
    // A filter typed while the fill ran is not in the rows that arrive.
    if (m_filterText != m_fillFilterText)
        rootItem->filter(m_filterText);
    beginResetModel();
    m_filler->dispose(m_root);
    m_root = rootItem;
    treeChanged();
    m_mutex.unlock();
    endResetModel();
    emit dataFillFinished();
    emit setProgressText(QString());
    if (m_pendingFills > 0)
        --m_pendingFills;
    ZelWaitCursor::instance()->hide(ZelWaitCursor::TrackSubmiter);
}

// An id of -1 on either side matches any library. So 3 against 5 is another library, while 3
// against -1 is not and the update is taken.
bool ZelTrackTreeModel::isOtherLibrary(const ZelLibrary &lib) const
{
    return lib.id != -1 && m_library.id != -1 && lib.id != m_library.id;
}

void ZelTrackTreeModel::updateTrackList(ZelLibrary lib)
{
    if (isOtherLibrary(lib))
        return;
    Logger::debug(QStringLiteral("updateTrackList"));
    emit setProgressText(tr("Reset track tree model for library \"%1\"").arg(m_library.Name));
    resetModel();
}

// Brings changed tracks into the shown tree. Artists, folders and playlists are refilled from
// scratch; the other types are patched in place, by removing the tracks and adding back those not
// deleted, which keeps the view position and spares a fill.
void ZelTrackTreeModel::updateTracks(ZelLibrary lib, QList<ZelTrack> changedTracks)
{
    if (isOtherLibrary(lib))
        return;
    Logger::debug(QStringLiteral("updateTracks"));
    if (m_categoryType == ctArtists || m_categoryType == ctFolders || m_categoryType == ctPlaylists) {
        resetModel();
        return;
    }
    const QString path = m_categoryPath.join(QLatin1Char('/'));
    saveViewPosition(path);
    beginResetModel();
    bool rebuild = false;
    {
        QMutexLocker locker(&m_mutex);
        // Every changed row goes in one walk, then the live ones come back.
        QSet<qint64> ids;
        ids.reserve(changedTracks.size());
        for (const ZelTrack &track : std::as_const(changedTracks))
            ids.insert(track.id);
        // Removed even when the track stays in the library: an edit may have moved it to another
        // group, and its old row would otherwise remain beside the new one.
        m_root->removeTracks(ids);
        // The category tree already files the changed tracks where they now
        // belong: a group takes a track back only where its node holds it.
        const auto holds = [this](const QStringList &keyPath, qint64 id) {
            // Without a category tree nothing is confirmed to hold the track, so the answer is
            // false for every group.
            return m_categoryTree && m_categoryTree->nodeRefByPath(keyPath).hasItem(id);
        };
        for (const ZelTrack &track : std::as_const(changedTracks)) {
            if (track.Deleted)
                continue;
            // One track that finds no place is enough to need a refill, so the remaining ones are
            // not tried. The patched tree is still filtered and sorted, since it stays installed
            // until resetModel replaces it below.
            if (!m_root->addTrack(track.id, holds)) {
                rebuild = true;
                break;
            }
        }
        m_root->filter(m_filterText);
        treeChanged();
    }
    applySort();
    endResetModel();
    restoreViewPosition(path);
    // Done only after endResetModel, because resetModel opens a reset of its own and takes the
    // mutex again.
    if (rebuild)
        resetModel();
}

// The items stay as they are apart from their covers. The reset only makes the view read them
// again, so its position is saved and restored around it.
void ZelTrackTreeModel::updateCovers()
{
    Logger::debug(QStringLiteral("updateCovers"));
    const QString path = m_categoryPath.join(QLatin1Char('/'));
    saveViewPosition(path);
    beginResetModel();
    {
        QMutexLocker locker(&m_mutex);
        QSet<qint64> ids;
        QSet<qint64> filled;
        m_root->updateCoverArts(ids, filled);
    }
    endResetModel();
    restoreViewPosition(path);
}

void ZelTrackTreeModel::refreshCoverArts(QSet<qint64> ids, bool askServer)
{
    QMutexLocker locker(&m_mutex);
    Logger::debug(QStringLiteral("Call loadCoverArts in refreshCoverArts with ask server: ")
        + (askServer ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" Disabled"));
    QSet<qint64> filled = ids;
    m_root->updateCoverArts(ids, filled);
}

// Gives a default record when the index is invalid or the track is not known, so callers can test
// for a track id of -1.
ZelFullTrackInfo ZelTrackTreeModel::getTrack(const QModelIndex &index)
{
    QMutexLocker locker(&m_mutex);
    if (!index.isValid() || !m_tracks)
        return ZelFullTrackInfo();
    const qint64 id = itemOf(index)->trackId();
    ZelFullTrackInfo info = m_tracks->getFullTrackInfo(id);
    if (info.track.id == -1)
        return ZelFullTrackInfo();
    // In a playlist the record is looked up again by folder and file name, and the one found that
    // way is preferred. If the file is not found, the record from the entry's own id is kept.
    if (m_categoryType == ctPlaylists) {
        ZelFullTrackInfo byFile = m_tracks->findFullTrackInfoByFile(info.track.FilePath, info.track.FileName);
        if (byFile.track.id != -1)
            info = byFile;
    }
    return info;
}

// Must be called without m_mutex held by its own callers' blocks, and between beginResetModel and
// endResetModel, since it moves rows without announcing them. Playlists and the queue return at
// once: their order is data, not a view setting.
void ZelTrackTreeModel::applySort()
{
    if (showsEntries(m_categoryType))
        return;
    QMutexLocker locker(&m_mutex);
    Logger::debug(QStringLiteral("Sort"));
    // The column is translated for the current type at each sort, so a column number kept from
    // another category sorts by whatever that column shows here.
    m_root->sort(columnRole(m_categoryType, m_sortColumn), m_sortOrder);
    Logger::debug(QStringLiteral("!Sort"));
}

void ZelTrackTreeModel::sort(int column, Qt::SortOrder order)
{
    Logger::debug(QStringLiteral("sort(int column, Qt::SortOrder order)"));
    const QString path = m_categoryPath.join(QLatin1Char('/'));
    saveViewPosition(path);
    beginResetModel();
    {
        QMutexLocker locker(&m_mutex);
        m_sortColumn = column;
        m_sortOrder = order;
    }
    applySort();
    endResetModel();
    restoreViewPosition(path);
    Logger::debug(QStringLiteral("!sort(int column, Qt::SortOrder order)"));
    emit sortingChanged(column, order, m_library.id);
}

qint64 ZelTrackTreeModel::itemId(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    return data(index, TrackTreeItem::RoleId).toLongLong();
}

// Appends the leaves under index, depth first. With walkSiblings it goes on with the rows below
// index but not those above it: starting at row 2 of 5 it visits rows 2, 3 and 4.
void ZelTrackTreeModel::collectInto(
    QModelIndexList &list, const QModelIndex &index, bool walkSiblings, int limit) const
{
    if (!index.isValid())
        return;
    const QModelIndex parentIndex = index.parent();
    for (int row = index.row(); list.size() < limit; ++row) {
        const QModelIndex current = this->index(row, 0, parentIndex);
        if (!current.isValid())
            break;
        // The recursion starts at the first child and walks all its siblings, so a group is taken
        // whole whatever walkSiblings says for this level. The limit counts leaves over the entire
        // list, not per group.
        if (rowCount(current) > 0)
            collectInto(list, this->index(0, 0, current), true, limit);
        else
            list.append(current);
        if (!walkSiblings)
            break;
    }
}

QModelIndexList ZelTrackTreeModel::collectIndexes(
    const QModelIndex &index, bool walkSiblings, int limit) const
{
    QModelIndexList list;
    collectInto(list, index, walkSiblings, limit);
    return list;
}

// Collects leaves and returns the place in the list where those of index begin. With wholeLevel
// the rows above index come along: if groups of 3 and 5 tracks are on the level and the second is
// chosen, the list has 8 leaves and the result is 3. An invalid index gives -1, and so does a
// limit reached before the row of index.
int ZelTrackTreeModel::collectIndexesFrom(
    QModelIndexList &list, const QModelIndex &index, bool wholeLevel, int limit) const
{
    if (!index.isValid())
        return -1;
    if (!wholeLevel) {
        const int start = int(list.size());
        collectInto(list, index, false, limit);
        return start;
    }
    int start = -1;
    const QModelIndex parentIndex = index.parent();
    for (int row = 0; list.size() < limit; ++row) {
        const QModelIndex current = this->index(row, 0, parentIndex);
        if (!current.isValid())
            break;
        // Noted before the row's own leaves are appended, so it points at the first of them.
        if (row == index.row())
            start = int(list.size());
        collectInto(list, current, false, limit);
    }
    return start;
}

// Leaves to play from index on. A group stands for its own tracks, so walking on to its siblings
// is switched off, as it is when the setting asks for the selected song only.
QList<ZelTrackTreeModel::PlayEntry> ZelTrackTreeModel::getPlayEntries(
    const QModelIndex &index, bool *isGroup, bool walkSiblings) const
{
    const bool hasChildren = index.isValid() && rowCount(index.siblingAtColumn(0)) > 0;
    if (ZelSettings::playSelectedSongOnly() || hasChildren)
        walkSiblings = false;
    bool group = hasChildren;
    // Comes last on purpose: a playlist plays on from the chosen entry, overriding both the
    // setting and the group case above.
    if (m_categoryType == ctPlaylists) {
        group = false;
        walkSiblings = true;
    }
    if (isGroup)
        *isGroup = group;
    QList<PlayEntry> entries;
    const QModelIndexList leaves = collectIndexes(index, walkSiblings, playEntryLimit);
    entries.reserve(leaves.size());
    for (const QModelIndex &leaf : leaves)
        entries.append({ itemId(leaf), data(leaf, TrackTreeItem::RoleKind).toInt() });
    return entries;
}

// Puts each group's leaves into album, disc and track order. It works on runs of neighbours with
// the same parent, so leaves must come in grouped, as collectInto delivers them; nothing crosses
// from one run to the next.
void ZelTrackTreeModel::orderAlbumRuns(QModelIndexList &leaves) const
{
    if (!m_tracks)
        return;
    // One lock spans all the runs, so the links and tracks looked up cannot change between the
    // first row and the last.
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    for (qsizetype first = 0; first < leaves.size();) {
        const QModelIndex group = leaves.at(first).parent();
        qsizetype end = first + 1;
        while (end < leaves.size() && leaves.at(end).parent() == group)
            ++end;
        if (group.isValid() && group.data(TrackTreeItem::RoleHoldsTracks).toBool()) {
            // An artist's group holds several albums: each keeps the place
            // of its first row.
            QHash<qint64, qsizetype> albumRank;
            struct Row
            {
                qsizetype album;
                qint64 order;
                QModelIndex index;
            };
            std::vector<Row> rows;
            rows.reserve(size_t(end - first));
            for (qsizetype i = first; i < end; ++i) {
                const qint64 id = itemOf(leaves.at(i))->trackId();
                const qint64 album = m_tracks->findTrackLinks(id).idAlbum;
                const ZelTrack &track = m_tracks->findTrack(id);
                // Ranks are given by first appearance: the first album met gets 0, the next new
                // one 1. The sort then keeps the albums in the order the table shows them.
                if (!albumRank.contains(album))
                    albumRank.insert(album, albumRank.size());
                rows.push_back({ albumRank.value(album),
                    qint64(track.DiscNumber) * 10000 + qint64(track.TrackNumber), leaves.at(i) });
            }
            // Disc 2 track 3 has order 20003 and sorts after disc 1 track 12 with 10012. Tracks
            // with equal numbers, such as several with none, keep their shown order because the
            // sort is stable.
            std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
                return a.album != b.album ? a.album < b.album : a.order < b.order;
            });
            for (qsizetype i = first; i < end; ++i)
                leaves[i] = rows.at(size_t(i - first)).index;
        }
        first = end;
    }
}

// Fills entries for the play queue and returns where the chosen row starts in them, or -1 when
// there is no start. Unlike getPlayEntries it takes the rows above the chosen one as well when
// wholeLevel is set. Earlier content of entries is thrown away.
int ZelTrackTreeModel::getQueueEntries(
    QList<PlayEntry> &entries, const QModelIndex &index, bool *isGroup, bool wholeLevel) const
{
    entries.clear();
    if (ZelSettings::playSelectedSongOnly())
        wholeLevel = false;
    if (isGroup)
        *isGroup = m_categoryType != ctPlaylists && index.isValid() && rowCount(index.siblingAtColumn(0)) > 0;
    QModelIndexList leaves;
    const int start = collectIndexesFrom(leaves, index, wholeLevel, playEntryLimit);
    // An album row plays in its disc and track order, whatever column the
    // table is sorted by. The order is changed within each group only, so
    // the start, the group's first row, stays where it is.
    if (!showsEntries(m_categoryType) && index.isValid() && rowCount(index.siblingAtColumn(0)) > 0)
        orderAlbumRuns(leaves);
    entries.reserve(leaves.size());
    for (const QModelIndex &leaf : std::as_const(leaves))
        entries.append({ itemId(leaf), data(leaf, TrackTreeItem::RoleKind).toInt() });
    return start;
}

void ZelTrackTreeModel::emitPlayingChanged(const QList<qint64> &ids)
{
    // The rows of these tracks, wherever they stand in the tree. A view
    // repaints what a change covers: told for the top-level rows, it was
    // repainted over those rows only, and an album's tracks below the last
    // of them (the last album expanded) kept the mark they had.
    if (ids.isEmpty())
        return;
    const int lastColumn = columnCount() - 1;
    // Visits every row at every depth, since a track can have more than one row. Each match is
    // announced on its own, over all its columns, with both corners under the same parent as
    // dataChanged requires.
    const std::function<void(const QModelIndex &)> announce = [&](const QModelIndex &parent) {
        const int rows = rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex first = index(row, 0, parent);
            if (ids.contains(itemOf(first)->data(TrackTreeItem::RoleId).toLongLong()))
                emit dataChanged(first, index(row, lastColumn, parent));
            announce(first);
        }
    };
    announce(QModelIndex());
}

// Makes id the only playing track, or none when it is -1. Nothing is emitted if that was already
// the state.
void ZelTrackTreeModel::setPlayingId(qint64 id)
{
    const QList<qint64> before = std::exchange(m_playingIds, {});
    if (id != -1)
        m_playingIds.append(id);
    if (before == m_playingIds)
        return;
    // The rows losing the mark must be repainted along with the one gaining it: going from 5 to 7
    // announces both, and going from 5 to -1 announces 5 alone.
    QList<qint64> changed = before;
    if (id != -1 && !changed.contains(id))
        changed.append(id);
    emitPlayingChanged(changed);
}

void ZelTrackTreeModel::removePlayingId(qint64 id)
{
    if (m_playingIds.removeOne(id))
        emitPlayingChanged({ id });
}

// Edits and drops.

Qt::DropActions ZelTrackTreeModel::supportedDropActions() const
{
    // A shown playlist takes its own rows moved, and tracks that a library
    // view offers as a copy.
    if (m_categoryType == ctPlaylists)
        return Qt::MoveAction | Qt::TargetMoveAction | Qt::CopyAction;
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction | QAbstractItemModel::supportedDropActions();
}

Qt::DropActions ZelTrackTreeModel::supportedDragActions() const
{
    if (m_categoryType == ctPlaylists)
        return Qt::MoveAction | Qt::TargetMoveAction;
    return supportedDropActions();
}

QStringList ZelTrackTreeModel::mimeTypes() const
{
    return { rowsFormat, playlistItemsFormat, QStringLiteral("text/uri-list"), listUriFormat };
}

// Only queues the record; nothing is sent before submit. The same holds for covers added through
// addChangedCover.
void ZelTrackTreeModel::addChangedTrack(const ZelFullTrackInfo &record)
{
    QMutexLocker locker(&m_mutex);
    m_changedRecords.append(record);
}

void ZelTrackTreeModel::addChangedCover(const ZelTaskManager::CoverArtRequest &cover)
{
    QMutexLocker locker(&m_mutex);
    m_changedCovers.append(cover);
}

void ZelTrackTreeModel::rescanLocation()
{
    QMutexLocker locker(&m_mutex);
    Logger::message(QStringLiteral("Rescaning location ") + m_library.Path);
    ZelTaskManager::instance()->addRescanLibraryTask(m_library, -1);
}

void ZelTrackTreeModel::markTracks(const QSet<qint64> &ids)
{
    QMutexLocker locker(&m_mutex);
    m_root->markTracks(ids);
}

// Queues every marked track as deleted and tells whether there was one, so the caller knows if a
// submit has work to do. The tracks do not enter m_removedRecords, so submit sends no remove task
// on their behalf.
bool ZelTrackTreeModel::takeMarkedTracks()
{
    QMutexLocker locker(&m_mutex);
    QSet<qint64> ids;
    m_root->getMarkedTrackIds(ids);
    if (ids.isEmpty())
        return false;
    for (const qint64 id : std::as_const(ids)) {
        ZelFullTrackInfo info = m_tracks->getFullTrackInfo(id);
        info.track.Deleted = true;
        m_changedRecords.append(info);
    }
    return true;
}

// Set of the track ids in the tree, built at the first call and kept while m_visibleIdsValid
// holds, so a batch of removals walks the tree once and not once per track. It takes no lock
// itself: setData calls it with m_mutex held. The reference is to the member and changes when the
// set is rebuilt.
const QSet<qint64> &ZelTrackTreeModel::visibleTrackIds()
{
    if (!m_visibleIdsValid) {
        QList<qint64> shown;
        m_root->collectTracks(QSet<qint64>(), shown);
        m_visibleIds = QSet<qint64>(shown.cbegin(), shown.cend());
        m_visibleIdsValid = true;
    }
    return m_visibleIds;
}

// Serves as a command channel, not as a cell edit: the index is ignored, role picks the command
// and value carries its argument. 32 and 35 queue a file path, 33 and 34 a removal. Nothing is
// sent and no row changes until submit.
bool ZelTrackTreeModel::setData(const QModelIndex &, const QVariant &value, int role)
{
    QMutexLocker locker(&m_mutex);
    switch (role) {
    case 32:
    case 35: {
        if (m_library.id < 0)
            return false;
        // The view hands over local file paths; anything else (an address,
        // a relative name) would be read by the server as a path.
        const QString path = value.toString();
        if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
            Logger::warning(
                QStringLiteral("ZelTrackTreeModel::setData(): not an absolute file path: ") + path);
            return false;
        }
        m_insertedPaths.append(path);
        // One flag serves the whole batch, so the role of the last path queued decides it for all
        // of them.
        m_insertFlag = role == 35;
        return true;
    }
    case 33:
    case 34: {
        const qint64 id = value.toLongLong();
        Logger::debug(QStringLiteral("Remove track id: ") + QString::number(id));
        // In a playlist or the queue the value is a position in the list, in the other views a
        // track id. A track id outside the shown tree is skipped, though the call still returns
        // true.
        if (m_categoryType == ctPlaylists) {
            m_removedPlaylistPositions.append(id);
        } else if (m_categoryType == ctPlaybackQueue) {
            m_removedQueuePositions.append(id);
        } else if (visibleTrackIds().contains(id)) {
            ZelFullTrackInfo info = m_tracks->getFullTrackInfo(id);
            info.track.Deleted = true;
            m_changedRecords.append(info);
            // Role 34 queues the record twice: as an edit marked deleted, and for the remove task
            // that submit sends after that edit has been accepted.
            if (role == 34)
                m_removedRecords.append(info);
        }
        return true;
    }
    default:
        return false;
    }
}

// Sends all that was queued and empties the lists whether or not it was accepted, so a refused
// batch is not sent again by the next submit. It returns true in either case; m_lastSubmitRefused
// holds the outcome.
bool ZelTrackTreeModel::submit()
{
    QMutexLocker locker(&m_mutex);
    ZelTaskManager *tasks = ZelTaskManager::instance();
    const qint64 listener = m_tracks ? m_tracks->listenerId() : -1;
    // Whether anything of this submit went; the refusal below says nothing
    // was changed only when nothing did.
    bool anySent = false;
    if (!m_removedPlaylistPositions.isEmpty()) {
        Logger::debug(QStringLiteral("Some playlist items removed"));
        ZelPlaylist playlist = m_playlists->getPlaylist(m_categoryItemId);
        if (playlist.id == -1) {
            // Sending the empty default would make a new playlist.
            Logger::warning(QStringLiteral("ZelTrackTreeModel::submit(): playlist %1 is not cached")
                                .arg(m_categoryItemId));
        } else {
            const QSet<qint64> removed(
                m_removedPlaylistPositions.cbegin(), m_removedPlaylistPositions.cend());
            QList<ZelPlaylistEntry> kept;
            // All positions refer to the list as it was before the removal, so it is filtered in
            // one pass: dropping 1 and 3 from A B C D E leaves A C E. Removing them one by one
            // would shift the later positions.
            for (qsizetype i = 0; i < playlist.entries.size(); ++i) {
                if (!removed.contains(qint64(i)))
                    kept.append(playlist.entries.at(i));
            }
            playlist.entries = kept;
            // The call stands first in the expression so that it runs even when anySent is already
            // true.
            anySent = m_playlists->updatePlaylist(playlist, false, m_view) || anySent;
        }
        m_removedPlaylistPositions.clear();
    }
    if (!m_removedQueuePositions.isEmpty()) {
        Logger::debug(QStringLiteral("Some playing now queue items removed"));
        // Copied and cleared before the lock is opened for the signal, so a submit started by a
        // receiver does not send the same positions again.
        const QList<qlonglong> positions = m_removedQueuePositions;
        m_removedQueuePositions.clear();
        anySent = true;
        locker.unlock();
        emit deletePlayingTracks(positions);
        locker.relock();
    }
    // A request too large for the server is not sent; the user hears of it
    // once, after the lock is released.
    qsizetype refused = 0;
    int tooLarge = ZelTaskManager::NoPart;
    // Taken out up front: when the edit they belong to is refused, they are dropped with it.
    const QList<ZelTaskManager::CoverArtRequest> covers = std::exchange(m_changedCovers, {});
    if (!m_changedRecords.isEmpty()) {
        Logger::debug(QStringLiteral("Some items changed"));
        // The covers of the edit go with it, or not at all.
        if (tasks->addUpdateTracksTask(m_changedRecords, listener, covers, &tooLarge)) {
            anySent = true;
        } else {
            // Counted before the list is cleared below, as the message names this number.
            refused = m_changedRecords.size();
            // The files of tracks left in the library stay on the disk.
            m_removedRecords.clear();
        }
        m_changedRecords.clear();
    } else {
        for (const ZelTaskManager::CoverArtRequest &cover : covers) {
            tasks->addSetCoverArtTask(cover.albumArtist, cover.album, cover.image, cover.listener);
            anySent = true;
        }
    }
    if (!m_removedRecords.isEmpty()) {
        Logger::debug(QStringLiteral("Some tracks was removed"));
        if (tasks->addRemoveTracksTask(m_removedRecords, listener)) {
            anySent = true;
        } else {
            // The largest refused batch is reported, not the sum: 300 removals and 500 files
            // refused together are told as 500.
            refused = qMax(refused, m_removedRecords.size());
            tooLarge |= ZelTaskManager::EditedTracks;
        }
        m_removedRecords.clear();
    }
    if (!m_insertedPaths.isEmpty()) {
        Logger::debug(QStringLiteral("Some items inserted"));
        if (tasks->addAddTracksTask(m_insertedPaths, m_insertFlag, m_library, listener)) {
            anySent = true;
        } else {
            refused = qMax(refused, m_insertedPaths.size());
            tooLarge |= ZelTaskManager::EditedTracks;
        }
        m_insertedPaths.clear();
    }
    // The next batch of removals looks at the tree afresh.
    treeChanged();
    m_lastSubmitRefused = refused > 0;
    locker.unlock();
    if (refused > 0) {
        // Shown without waiting for it, over the page's table: a submit comes
        // from inside a drop, a click or the tag editor's Accept.
        const Refusal refusal = refusalOf(tooLarge, refused, anySent);
        ZelDialogRunner::tell(m_view ? static_cast<QWidget *>(m_view) : QApplication::activeWindow(),
            QMessageBox::Warning, refusal.title, refusal.text);
    }
    return true;
}

// Builds the message for a refused submit. tooLarge is a set of bits, so tracks and cover can both
// be named. Without the cover bit the text speaks of the tracks alone. anySent picks between
// saying that nothing was changed and that the other changes went through.
ZelTrackTreeModel::Refusal ZelTrackTreeModel::refusalOf(int tooLarge, qsizetype tracks, bool anySent)
{
    // What was too large is named: a cover picture refuses the edit of a
    // single track as well.
    const bool tracksTooLarge = tooLarge & ZelTaskManager::EditedTracks;
    const bool coverTooLarge = tooLarge & ZelTaskManager::CoverPicture;
    const QString nothing = tr("nothing was changed.");
    if (!tracksTooLarge && coverTooLarge) {
        return { tr("Cover picture too large"),
            tr("The cover picture is larger than the server takes in one request, so %1 Choose a smaller "
               "picture and try again.")
                .arg(anySent ? tr("the edit was not made; the other changes were.") : nothing) };
    }
    const QString outcome = anySent ? tr("their changes were not made; the other changes were.") : nothing;
    if (coverTooLarge) {
        return { tr("Too many tracks"),
            tr("The %1 tracks and their cover picture are more than the server takes in one request, so %2 "
               "Select fewer tracks, choose a smaller picture and try again.")
                .arg(tracks)
                .arg(outcome) };
    }
    return { tr("Too many tracks"),
        tr("The %1 tracks are more than the server takes in one request, so %2 Select fewer tracks and try "
           "again.")
            .arg(tracks)
            .arg(outcome) };
}

// Packs the selection for a drag, in formats that depend on the view: playlists and the queue give
// positions, other views give ids and file addresses. The caller owns the returned object, as
// usual with Qt.
QMimeData *ZelTrackTreeModel::mimeData(const QModelIndexList &indexes) const
{
    Logger::debug(QStringLiteral("ZelTrackTreeModel::mimeData"));
    auto *mime = new ZelMimeData;
    const int type = m_categoryType;

    bool anyRow = false;
    bool albumDrag = true;
    QList<qint64> groupIds;
    QModelIndexList collected;
    collected.reserve(indexes.size());
    for (const QModelIndex &index : indexes) {
        // A selected row brings one index per column; taking column 0 only counts it once.
        if (!index.isValid() || index.column() != 0)
            continue;
        anyRow = true;
        const bool hasChildren = rowCount(index) > 0;
        if (!hasChildren) {
            // A row without children is its own leaf.
            albumDrag = false;
            collected.append(index);
            continue;
        }
        if (data(index, TrackTreeItem::RoleKind).toInt() != TrackTreeItem::KindContainer)
            albumDrag = false;
        else
            groupIds.append(itemId(index));
        // Every track of the group: a delete or a playlist drop acts on the
        // whole of it. What the server takes in one request bounds it, with
        // a message where the request is sent.
        collected += collectIndexes(index, false, std::numeric_limits<int>::max());
    }

    QSet<const void *> taken;
    QSet<QString> seenUrls;
    QList<QUrl> urls;
    QStringList urlTexts;
    QList<qint64> rows;
    QList<qint64> numbers;
    taken.reserve(collected.size());
    seenUrls.reserve(collected.size());
    urls.reserve(collected.size());
    urlTexts.reserve(collected.size());
    rows.reserve(collected.size());
    for (const QModelIndex &leaf : std::as_const(collected)) {
        // Selecting a group together with one of its tracks collects that track twice. The item
        // pointer identifies the row, so two playlist entries of the same file both stay.
        if (taken.contains(leaf.internalPointer()))
            continue;
        taken.insert(leaf.internalPointer());
        const QString path = data(leaf, TrackTreeItem::RolePath).toString();
        // Only rows with a local file make a file address (a station's
        // address is no file).
        if (QDir::isAbsolutePath(path)) {
            const QUrl url = QUrl::fromLocalFile(path);
            const QString text = url.toString(QUrl::FullyEncoded);
            Logger::debug(QStringLiteral("Hm: ") + text);
            // Comparing sizes shows whether the address was new with a single insert. A file that
            // stands in several rows thus gives one address but keeps all its rows.
            const qsizetype seenBefore = seenUrls.size();
            seenUrls.insert(text);
            if (seenUrls.size() != seenBefore) {
                urls.append(url);
                urlTexts.append(text);
            }
        }
        if (showsEntries(type)) {
            // Rows and positions are gathered in step, so the same place in both lists speaks of
            // the same entry.
            rows.append(leaf.row());
            numbers.append(data(leaf, TrackTreeItem::RolePosition).toLongLong());
        } else {
            rows.append(itemId(leaf));
        }
    }
    const QByteArray rowText = idListText(rows);
    Logger::message(QStringLiteral("rows: ") + QString::fromUtf8(rowText));

    if (type == ctPlaylists) {
        mime->setData(playlistItemsFormat, idListText(QList<qint64> { m_categoryItemId } + rows));
        mime->setData(playlistNumbersFormat, idListText(QList<qint64> { m_categoryItemId } + numbers));
    } else if (type == ctPlaybackQueue) {
        mime->setData(queueNumbersFormat, idListText(numbers));
    } else {
        mime->setData(rowsFormat, rowText);
        QByteArray stream;
        {
            QDataStream out(&stream, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << QStringList() << urlTexts;
        }
        mime->setData(listUriFormat, stream);
        mime->setUrls(urls);
    }
    // A single track or other kind of group in the selection has cleared albumDrag, so a mixed
    // drag carries no album list. anyRow keeps an empty selection from writing an empty one.
    if (anyRow && albumDrag) {
        const QByteArray albums = idListText(groupIds);
        mime->setData(albumsFormat, albums);
        Logger::message(QStringLiteral("albums: ") + QString::fromUtf8(albums));
    }
    // The URL list's text, without asking the data object to encode every
    // address a second time.
    Logger::message(QStringLiteral("drag files: ") + urlTexts.join(QStringLiteral("\r\n")).trimmed());
    return mime;
}

// Accepts drops on a shown playlist only: its own entries are put in a new order, anything else is
// merged in from outside. The rows on screen are not touched here; the changed list goes to the
// playlists container.
bool ZelTrackTreeModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    Q_UNUSED(column);
    Logger::message(QStringLiteral("ZelTrackTreeModel::dropMimeData"));
    Logger::message(QStringLiteral("Action: %1").arg(int(action)));
    if (m_categoryType != ctPlaylists)
        return false;

    int kind = ZelPlaylistsContainer::mkPosition;
    qint64 sourceId = -1;
    const QList<qint64> ids = ZelPlaylistsContainer::idsFromMimeData(data, &kind, &sourceId);
    if (ids.isEmpty()) {
        Logger::error(QStringLiteral("movedIds.size() <= 0"));
        return false;
    }

    // Positions mean something only together with the list they came from, so the reordering below
    // is used only when the drag started in this playlist.
    if (kind == ZelPlaylistsContainer::mkPosition && sourceId == m_categoryItemId) {
        ZelPlaylist playlist = m_playlists->getPlaylist(m_categoryItemId);
        if (playlist.id == -1)
            return false;
        const QList<ZelPlaylistEntry> &entries = playlist.entries;
        // Insertion goes before the target entry. A drop onto a row names it through parent, a
        // drop between rows through row, and without a valid row the target stays at the end of
        // the list.
        qint64 target = entries.size();
        if (row == -1) {
            if (parent.isValid())
                target = this->data(parent, TrackTreeItem::RolePosition).toLongLong();
        } else {
            const QModelIndex child = index(row, 0, parent);
            if (child.isValid())
                target = this->data(child, TrackTreeItem::RolePosition).toLongLong();
        }
        Logger::message(QStringLiteral("Move %1 items from %2 to %3 (%4)")
                            .arg(ids.size())
                            .arg(ids.first())
                            .arg(parent.row())
                            .arg(target));
        Logger::message(
            QStringLiteral("Parent row: %1 Entries size: %2").arg(parent.row()).arg(entries.size()));

        // Positions come from drag data: each entry moves once, and only
        // positions inside the list count.
        QSet<qint64> takenPositions;
        QList<ZelPlaylistEntry> taken;
        qint64 before = 0;
        for (const qint64 position : ids) {
            if (position < 0 || position >= entries.size() || takenPositions.contains(position))
                continue;
            takenPositions.insert(position);
            taken.append(entries.at(position));
            Logger::debug(QStringLiteral("Add playlist entry %1 with pos: %2 to the new entries list")
                              .arg(entries.at(position).idEntry())
                              .arg(position));
            // Taking out an entry that stood above the target moves the target up by one; these
            // are counted to correct the insert position.
            if (position < target)
                ++before;
        }
        if (taken.isEmpty()) {
            Logger::error(QStringLiteral(
                "ZelTrackTreeModel::dropMimeData(): no dropped position lies in the playlist"));
            return false;
        }
        QList<ZelPlaylistEntry> result;
        result.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (takenPositions.contains(qint64(i)))
                continue;
            Logger::debug(
                QStringLiteral("Remove playlist entry from position %1 with pos: %2").arg(i).arg(i));
            result.append(entries.at(i));
        }
        // Example: moving positions 1 and 2 of A B C D E to target 4 gives before = 2 and leaves A
        // D E, so B and C go in at 2 and the list reads A D B C E. The bound keeps a target
        // outside the list from inserting past its ends.
        qint64 insertAt = qBound(qint64(0), target - before, qint64(result.size()));
        for (const ZelPlaylistEntry &entry : std::as_const(taken)) {
            Logger::debug(QStringLiteral("Insert playlist entry to position %1 with id: %2")
                              .arg(insertAt)
                              .arg(entry.idEntry()));
            // The index advances with each insert, so the moved entries keep the order in which
            // the drag listed them.
            result.insert(insertAt++, entry);
        }
        playlist.entries = result;
        m_playlists->updatePlaylist(playlist, false, m_view);
        return true;
    }

    if (kind == ZelPlaylistsContainer::mkNone) {
        // Play queue positions name no track.
        Logger::error(
            QStringLiteral("ZelTrackTreeModel::dropMimeData(): play queue positions are no playlist items"));
        return false;
    }
    ZelPlaylist target = m_playlists->getPlaylist(m_categoryItemId);
    if (target.id == -1)
        return false;
    ZelPlaylist source;
    // Only positions need the list they point into; for the other kinds source stays a default
    // object. It cannot be the target list, since that case returned above.
    if (kind == ZelPlaylistsContainer::mkPosition)
        source = m_playlists->getPlaylist(sourceId);
    m_playlists->movePlItems(&source, &target, kind, ids, -1, action == Qt::MoveAction);
    // Skipped when there is no source list with an id. Otherwise both playlists are sent, as the
    // move was given pointers to both.
    if (source.id != -1)
        m_playlists->updatePlaylist(source, true, m_view);
    m_playlists->updatePlaylist(target, false, m_view);
    return true;
}
