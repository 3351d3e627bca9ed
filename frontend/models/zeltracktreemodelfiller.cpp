/*
 * Turns a category node into a tree of group and row items on a worker thread. requestFill()
 * stores what to build and releases a semaphore; run() takes one count per fill, copies the
 * request, lets fill() build and filter the tree, and emits it. fillContainer() does the building,
 * going down the child nodes before it adds a node's own rows, while makeCategoryInfo() supplies
 * the group records of nodes. The request and the list of trees to delete are shared between
 * threads under m_requestMutex; the category tree has its own lock, held for the whole build.
 */
#include "zeltracktreemodelfiller.h"

#include "tracktreeitemradio.h"
#include "tracktreeitemtrack.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zelplaylistscontainer.h"

#include <QMetaMethod>
#include <QMutexLocker>

namespace {

// Playlist entries added as part of a whole album; grouped by album.
constexpr int albumEntryCode = 3;

} // namespace

// The thread is not started here; requests made before start() stay counted in the semaphore and
// are filled once it runs.
ZelTrackTreeModelFiller::ZelTrackTreeModelFiller(ZelAllTracksContainer *tracks,
    ZelAllCoverArtsContainer *coverArts, ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios,
    QObject *parent)
    : QThread(parent)
    , m_tracks(tracks)
    , m_playlists(playlists)
    , m_radios(radios)
{
    Q_UNUSED(coverArts);
}

ZelTrackTreeModelFiller::~ZelTrackTreeModelFiller()
{
    // The order matters: after wait() the thread can no longer touch m_disposed, so the remaining
    // trees are deleted without the mutex, and run() does not outlive the members it uses.
    stop();
    wait();
    qDeleteAll(m_disposed);
}

void ZelTrackTreeModelFiller::dispose(TrackTreeItemContainer *root)
{
    if (!root)
        return;
    // m_wake is left alone, since a release here would cost a whole extra fill.
    QMutexLocker locker(&m_requestMutex);
    m_disposed.append(root);
}

void ZelTrackTreeModelFiller::requestFill(
    ZelCategoryTree *tree, const QString &filterText, const QStringList &path)
{
    {
        QMutexLocker locker(&m_requestMutex);
        m_tree = tree;
        m_filterText = filterText;
        m_path = path;
    }
    // Released only after the request is stored, so the fill it wakes finds it. Three calls before
    // the thread gets to read give three fills, all with the third call's path and filter.
    m_wake.release();
}

void ZelTrackTreeModelFiller::stop()
{
    // Set before the release, so the woken thread sees the flag and returns instead of filling;
    // requests still counted in the semaphore are dropped.
    m_stop = true;
    m_wake.release();
}

void ZelTrackTreeModelFiller::run()
{
    for (;;) {
        m_wake.acquire();
        if (m_stop)
            return;
        ZelCategoryTree *tree = nullptr;
        QStringList path;
        QString filterText;
        {
            QMutexLocker locker(&m_requestMutex);
            tree = m_tree;
            path = m_path;
            filterText = m_filterText;
        }
        TrackTreeItemContainer *root = fill(tree, path, filterText);
        // The finished(root) declared in this class hides QThread::finished(), so the check
        // concerns the handover alone. With no receiver the tree would have no owner, so it is
        // deleted here.
        if (isSignalConnected(QMetaMethod::fromSignal(&ZelTrackTreeModelFiller::finished)))
            emit finished(root);
        else
            delete root;
        QList<TrackTreeItemContainer *> disposed;
        {
            // Swapping the list out keeps the lock short: the deletions run without it, and
            // requestFill() and dispose() do not wait for them.
            QMutexLocker locker(&m_requestMutex);
            disposed.swap(m_disposed);
        }
        qDeleteAll(disposed);
    }
}

TrackTreeItemContainer *ZelTrackTreeModelFiller::fill(
    ZelCategoryTree *tree, const QStringList &path, const QString &filterText)
{
    auto *root = new TrackTreeItemContainer(m_tracks, 0, nullptr);
    TrackTreeCategoryInfo rootInfo;
    if (tree) {
        // Every writer of the tree on the GUI thread takes the build mutex
        // too, so the walk below never meets a node being changed.
        tree->lock();
        m_fillingTree = tree;
        const ZelCategoryNodeRef node = tree->nodeRefByPath(path);
        if (node.isValid())
            fillContainer(node, root, -1, 0);
        // Replaces the record fillContainer() put on the root. The node's own type is kept here,
        // even where that record said 1 because the node holds tracks.
        rootInfo.type = node.type();
        root->setCategoryInfo(rootInfo);
        root->filter(filterText);
        m_fillingTree = nullptr;
        tree->unlock();
    } else {
        root->setCategoryInfo(rootInfo);
    }
    return root;
}

TrackTreeCategoryInfo ZelTrackTreeModelFiller::makeCategoryInfo(
    const ZelCategoryNodeRef &node, ZelAllTracksContainer *tracks)
{
    return makeCategoryInfo(node, node.itemIds(), tracks);
}

TrackTreeCategoryInfo ZelTrackTreeModelFiller::makeCategoryInfo(
    const ZelCategoryNodeRef &node, const QList<qint64> &ids, ZelAllTracksContainer *tracks)
{
    TrackTreeCategoryInfo info;
    const int nodeType = node.type();
    info.type = nodeType;
    info.name = node.name();
    info.keyPath = node.path();
    info.id = ZelCategoryTree::parseItemKey(info.keyPath);

    if (ids.isEmpty())
        return info;
    info.type = 1;
    if (!tracks)
        return info;

    QMutexLocker<ZelAllTracksContainer> locker(tracks);
    // The first track decides the group's album. If it has no cover ids, the first track whose
    // album has some lends the cover: tracks 5, 6, 7 on albums 10, 10, 11, with a cover on 11
    // only, give id 10 and coverAlbumId 11. An unknown first track leaves the id from the key path
    // and no cover.
    const ZelTrackLinks links = tracks->findTrackLinks(ids.first());
    if (links.idTrack != -1) {
        if (nodeType != ctArtists)
            info.secondName = tracks->getArtist(links.albumArtistId).Name;
        info.id = links.idAlbum;
        if (!links.coverArtIds.isEmpty()) {
            info.coverAlbumId = links.idAlbum;
        } else {
            for (const qint64 id : ids) {
                const qint64 albumId = tracks->getTrackAlbumId(id);
                if (!tracks->getAlbumCoverArtIds(albumId).isEmpty()) {
                    info.coverAlbumId = albumId;
                    break;
                }
            }
        }
    }
    return info;
}

void ZelTrackTreeModelFiller::fillContainer(
    const ZelCategoryNodeRef &node, TrackTreeItemContainer *parent, int depth, int position)
{
    const QList<ZelCategoryNodeRef> children = m_fillingTree->childItems(node);
    const QList<qint64> ids = node.itemIds();
    TrackTreeCategoryInfo info = makeCategoryInfo(node, ids, m_tracks);
    const int type = node.type();

    TrackTreeItemContainer *current = parent;
    if (depth >= 0 && type != ctPlaylists) {
        current = new TrackTreeItemContainer(m_tracks, position, parent);
        current->setCategoryInfo(info);
        parent->appendChild(current);
    }
    // position goes by value and is still unchanged here, so each node numbers its rows from the
    // same start, the 0 passed by fill().
    for (const ZelCategoryNodeRef &child : children)
        fillContainer(child, current, depth + 1, position);

    // Without a cover of its own, a node takes the first one found among its child groups. The
    // recursion has already completed those, so a cover climbs from the deepest level upwards.
    for (int i = 0; info.coverAlbumId == -1 && i < current->childCount(false); ++i) {
        const TrackTreeItem *item = current->child(i, false);
        if (item->kind() == TrackTreeItem::KindContainer)
            info.coverAlbumId = item->categoryInfo().coverAlbumId;
    }
    // Stored again because the record set before the recursion may have lacked the cover.
    current->setCategoryInfo(info);

    if (ids.isEmpty())
        return;
    const QStringList &keyPath = info.keyPath;
    // A key path of "a" and "b" gives "a/b/".
    const QString textFolder = keyPath.join(QLatin1Char('/')) + QLatin1Char('/');

    // Stations are told apart by their entries: the play queue holds both
    // kinds, and the radio category's nodes hold stations only.
    QList<ZelCategoryEntry> entries;
    if (type == ctPlaybackQueue || type == ctRadios)
        entries = node.itemEntries();
    ZelPlaylist playlist;
    if (type == ctPlaylists && m_playlists)
        playlist = m_playlists->getPlaylist(ZelCategoryTree::parseItemKey(keyPath));

    TrackTreeItemContainer *albumGroup = nullptr;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        qint64 id = ids.at(i);
        bool radio = false;
        TrackTreeItemContainer *target = current;
        if (type == ctPlaylists) {
            // A playlist row is named by its entry's position: the tree skips
            // entries it cannot show, and a running count would then name
            // the entry before the row's own in a delete or a move.
            if (id >= 0 && id < playlist.entries.size())
                position = int(id);
            // The value is a position in the playlist; one the cached
            // playlist does not reach (the two disagree for a moment) is
            // left out.
            if (id < 0 || id >= playlist.entries.size()) {
                id = -1;
            } else {
                const ZelPlaylistEntry &entry = playlist.entries.at(qsizetype(id));
                id = entry.idEntry();
                if (entry.typeCode() == albumEntryCode) {
                    const qint64 albumId = m_tracks ? m_tracks->getTrack(id).idAlbum : -1;
                    // A new group at every change of album, so an album
                    // can be split over several groups.
                    if (!albumGroup || albumGroup->categoryInfo().id != albumId) {
                        albumGroup = new TrackTreeItemContainer(m_tracks, position, current);
                        TrackTreeCategoryInfo albumInfo;
                        albumInfo.type = 1;
                        albumInfo.id = albumId;
                        if (m_tracks) {
                            albumInfo.name = m_tracks->getAlbum(albumId).Name;
                            albumInfo.secondName
                                = m_tracks->getArtist(m_tracks->getAlbumArtistId(albumId)).Name;
                            if (!m_tracks->getAlbumCoverArtIds(albumId).isEmpty())
                                albumInfo.coverAlbumId = albumId;
                        }
                        albumGroup->setCategoryInfo(albumInfo);
                        current->appendChild(albumGroup);
                    }
                    target = albumGroup;
                } else {
                    // Any other entry ends the run: entries from album 10, 10, a single track,
                    // then album 10 again give a group of two rows, the track, and a second group
                    // of one.
                    albumGroup = nullptr;
                    radio = entry.typeCode() == ZelPlaylistEntry::etRadio;
                }
            }
        } else if (i < entries.size()) {
            // Entries run parallel to ids for the queue and radio nodes; for other types the list
            // is empty and their ids become tracks.
            radio = entries.at(i).kind == ZelCategoryEntry::KindRadio;
        }
        if (id == -1)
            continue;

        if (radio) {
            auto *item = new TrackTreeItemRadio(m_radios, position, target);
            item->setRadioId(id);
            target->appendChild(item);
        } else {
            auto *item = new TrackTreeItemTrack(m_tracks, position, target);
            item->setTrackId(id);
            item->setItemFolder(textFolder);
            target->appendChild(item);
        }
        // In a playlist the next entry in range overwrites this count; elsewhere it numbers the
        // rows actually added.
        ++position;
    }
}
