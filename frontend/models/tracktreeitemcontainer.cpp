/*
 * Keeps two lists per tree level: m_children holds what the level owns, in the order added, and
 * m_visible what is shown, in display order. filter() rebuilds the second from the first and
 * sort() reorders it, with m_row following each item's place there. A sort reaches nested groups
 * lazily through m_pendingSort, so code that depends on display order calls applyPendingSort()
 * first. Adding and removing start from the owned list, while names, covers and totals are looked
 * up in the shared tracks cache.
 */
#include "tracktreeitemcontainer.h"

#include "formatutils.h"
#include "trackfiltermatcher.h"
#include "trackinfosorterasc.h"
#include "trackinfosorterdesc.h"
#include "tracktreeitemtrack.h"
#include "zelalltrackscontainer.h"

#include "zelcategorytype.h"
#include <QMutexLocker>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace {

const QString unknownName = QStringLiteral("Unknown");

bool isContainer(const TrackTreeItem *item)
{
    return item->kind() == TrackTreeItem::KindContainer;
}

bool isTrack(const TrackTreeItem *item)
{
    return item->kind() == TrackTreeItem::KindTrack;
}

} // namespace

TrackTreeItemContainer::TrackTreeItemContainer(
    ZelAllTracksContainer *tracks, int position, TrackTreeItem *parent)
    : TrackTreeItem(tracks, KindContainer, position, parent)
{ }

TrackTreeItemContainer::~TrackTreeItemContainer()
{
    qDeleteAll(m_children);
}

void TrackTreeItemContainer::appendChild(TrackTreeItem *child)
{
    child->m_parent = this;
    // -1 is the row number of an item outside m_visible; filterWith() and removeTracksWhere() set
    // the same value when they hide one.
    child->m_row = -1;
    m_children.append(child);
    if (isContainer(child))
        ++m_groupCount;
}

void TrackTreeItemContainer::renumberVisible()
{
    for (int row = 0; row < m_visible.size(); ++row)
        m_visible.at(row)->m_row = row;
}

// Gives each shown group a cover from its own tracks: the first one in display order whose album
// has cover art wins, and a group that already has a cover album keeps it.
void TrackTreeItemContainer::updateCoverArts(QSet<qint64> &ids, QSet<qint64> &filledIds)
{
    applyPendingSort();
    // A nested group on the same container locks it again while this level still holds it, so the
    // lock must be one that a thread can take repeatedly. With no container the locker does
    // nothing.
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child)) {
            child->updateCoverArts(ids, filledIds);
        } else if (isTrack(child) && m_tracks && m_info.coverAlbumId == -1) {
            const qint64 albumId = m_tracks->findTrackLinks(child->trackId()).idAlbum;
            if (!m_tracks->getAlbumCoverArtIds(albumId).isEmpty())
                m_info.coverAlbumId = albumId;
        }
    }
}

void TrackTreeItemContainer::collectTracks(const QSet<qint64> &ids, QList<qint64> &result)
{
    // The ids are appended in display order, group by group, so the rows have to be sorted before
    // the walk.
    applyPendingSort();
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child)) {
            child->collectTracks(ids, result);
        } else if (isTrack(child)) {
            const qint64 id = child->trackId();
            // An empty set means no restriction: with {} the tracks 5 and 7 both go in, with {7}
            // only 7 does.
            if (ids.isEmpty() || ids.contains(id))
                result.append(id);
        }
    }
}

// Replaces the marks of the shown tracks rather than adding to them: a track missing from ids
// loses its mark. Rows hidden by the filter keep the mark they had.
void TrackTreeItemContainer::markTracks(const QSet<qint64> &ids)
{
    applyPendingSort();
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child))
            child->markTracks(ids);
        else if (isTrack(child))
            static_cast<TrackTreeItemTrack *>(child)->setMarked(ids.contains(child->trackId()));
    }
}

void TrackTreeItemContainer::getMarkedTrackIds(QSet<qint64> &ids)
{
    applyPendingSort();
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child))
            child->getMarkedTrackIds(ids);
        else if (isTrack(child) && static_cast<TrackTreeItemTrack *>(child)->isMarked())
            ids.insert(child->trackId());
    }
}

// Only the group that holds the track's row directly takes new names; the groups above it are just
// walked through. The return ends this level alone, so the caller's loop still reaches sibling
// groups that hold the same track.
void TrackTreeItemContainer::updateTrack(const ZelTrackLinks &links)
{
    applyPendingSort();
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child)) {
            child->updateTrack(links);
        } else if (isTrack(child) && child->trackId() == links.idTrack) {
            fillGroupNames(links);
            return;
        }
    }
}

void TrackTreeItemContainer::removeTrack(qint64 id)
{
    removeTracksWhere(QSet<qint64>(), id);
}

void TrackTreeItemContainer::removeTracks(const QSet<qint64> &ids)
{
    // An empty set would make removeTracksWhere() fall back to the single id, and -1 is the id of
    // a track row that was never given one.
    if (!ids.isEmpty())
        removeTracksWhere(ids, -1);
}

// One of the two: the set when it is not empty, else the single id.
bool TrackTreeItemContainer::removeTracksWhere(const QSet<qint64> &ids, qint64 single)
{
    applyPendingSort();
    const bool bySet = !ids.isEmpty();
    QList<TrackTreeItem *> kept;
    QList<TrackTreeItem *> dropped;
    // Groups that keep rows, none of them shown: hidden as filter() would.
    QList<TrackTreeItem *> hidden;
    kept.reserve(m_children.size());
    for (TrackTreeItem *child : std::as_const(m_children)) {
        if (isContainer(child)) {
            auto *group = static_cast<TrackTreeItemContainer *>(child);
            // True means that the group's own lists changed, not just something deeper, so only
            // then can this call have emptied it or taken its last shown row.
            if (group->removeTracksWhere(ids, single)) {
                if (group->m_children.isEmpty()) {
                    dropped.append(child);
                    continue;
                }
                // Still owned, as it keeps rows the filter hides: it goes into kept below and only
                // leaves m_visible.
                if (group->m_visible.isEmpty())
                    hidden.append(child);
            }
        } else if (isTrack(child)) {
            const qint64 id = child->trackId();
            if (bySet ? ids.contains(id) : id == single) {
                dropped.append(child);
                continue;
            }
        }
        kept.append(child);
    }
    if (dropped.isEmpty() && hidden.isEmpty())
        return false;

    m_children = kept;
    m_groupCount = 0;
    for (const TrackTreeItem *child : std::as_const(m_children)) {
        if (isContainer(child))
            ++m_groupCount;
    }
    if (!m_visible.isEmpty()) {
        // Erasing keeps the remaining rows in their order, so they need new row numbers but no new
        // sort.
        QSet<TrackTreeItem *> gone(dropped.cbegin(), dropped.cend());
        for (TrackTreeItem *item : std::as_const(hidden)) {
            gone.insert(item);
            item->m_row = -1;
        }
        m_visible.erase(std::remove_if(m_visible.begin(), m_visible.end(),
                            [&gone](TrackTreeItem *item) { return gone.contains(item); }),
            m_visible.end());
        renumberVisible();
    }
    // Deleted last, once neither list refers to these items.
    qDeleteAll(dropped);
    return true;
}

bool TrackTreeItemContainer::addTrack(qint64 id)
{
    return addTrack(id, GroupHoldsTrack());
}

// Offers the track to the nested groups first and stops at the first one that takes it, so one
// call adds at most one row. False tells the caller that this level and everything below it
// refused.
bool TrackTreeItemContainer::addTrack(qint64 id, const GroupHoldsTrack &holds)
{
    // A flat list (All Tracks) has no group to ask: adding many tracks to
    // it stays linear.
    if (m_groupCount > 0) {
        for (TrackTreeItem *child : std::as_const(m_children)) {
            if (isContainer(child) && static_cast<TrackTreeItemContainer *>(child)->addTrack(id, holds))
                return true;
        }
    }
    switch (m_info.type) {
    case ctAllTracks: {
        auto *track = new TrackTreeItemTrack(m_tracks, 0, this);
        track->setTrackId(id);
        appendChild(track);
        return true;
    }
    case ctArtists:
    case ctFolders:
    case ctRadios:
        return false;
    default: {
        if (!m_tracks)
            return false;
        const qint64 albumId = m_tracks->getTrackAlbumId(id);
        // A track the cache does not hold has no album: no group is its own.
        if (albumId == -1 || albumId != m_info.id)
            return false;
        // Without a callback, or for a group with no key path, the album match alone decides.
        if (holds && !m_info.keyPath.isEmpty() && !holds(m_info.keyPath, id))
            return false;
        auto *track = new TrackTreeItemTrack(m_tracks, 0, this);
        track->setTrackId(id);
        appendChild(track);
        QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
        return fillGroupNames(m_tracks->findTrackLinks(id));
    }
    }
}

// Takes the group's names from one track's links: album and album artist for the album types, the
// first artist for an artist group. Other types keep the name they have. The result is true in
// each case, and addTrack() passes it on as its own success.
bool TrackTreeItemContainer::fillGroupNames(const ZelTrackLinks &links)
{
    if (!m_tracks)
        return true;
    const int type = m_info.type;
    if (type == 1 || (type >= ctArtistsAlbums && type <= ctOrchestras)) {
        m_info.name = m_tracks->getAlbum(links.idAlbum).Name;
        m_info.secondName = m_tracks->getArtist(links.albumArtistId).Name;
    } else if (type == ctArtists && !links.artistIds.isEmpty()) {
        m_info.name = m_tracks->getArtist(links.artistIds.first()).Name;
        m_info.secondName.clear();
    }
    if (m_info.name.isEmpty())
        m_info.name = unknownName;
    if (!links.coverArtIds.isEmpty())
        m_info.coverAlbumId = links.idAlbum;
    return true;
}

void TrackTreeItemContainer::filter(const QString &text)
{
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    TrackFilterMatcher matcher(m_tracks, text);
    filterWith(matcher, text.isEmpty());
}

void TrackTreeItemContainer::filterWith(TrackFilterMatcher &matcher, bool showAll)
{
    // The rows come back in the order they were added: no sort holds.
    m_pendingSort.reset();
    for (TrackTreeItem *child : std::as_const(m_visible))
        child->m_row = -1;
    m_visible.clear();
    m_visible.reserve(m_children.size());
    for (TrackTreeItem *child : std::as_const(m_children)) {
        bool shown = true;
        if (isContainer(child)) {
            auto *group = static_cast<TrackTreeItemContainer *>(child);
            group->filterWith(matcher, showAll);
            // Judged after the group's own rows were filtered: it shows only if at least one of
            // them does, so an empty group stays hidden even with showAll.
            shown = !group->m_visible.isEmpty();
        } else if (isTrack(child)) {
            shown = showAll || matcher.matches(child->trackId());
        }
        if (shown)
            m_visible.append(child);
    }
    renumberVisible();
}

void TrackTreeItemContainer::sort(int role, Qt::SortOrder order)
{
    // Shared because the shown groups hold on to it as their pending sort after this call has
    // returned; the last one to apply or drop it frees it.
    std::shared_ptr<const TrackInfoSorter> sorter;
    if (order == Qt::AscendingOrder)
        sorter = std::make_shared<TrackInfoSorterAsc>(role, m_tracks);
    else
        sorter = std::make_shared<TrackInfoSorterDesc>(role, m_tracks);
    // An earlier sort still deferred goes first: the stable sort keeps the
    // order it leaves among equal rows.
    applyPendingSort();
    sortLevel(*sorter);
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child))
            static_cast<TrackTreeItemContainer *>(child)->deferSort(sorter);
    }
}

void TrackTreeItemContainer::sortWith(const TrackInfoSorter &sorter)
{
    applyPendingSort();
    sortLevel(sorter);
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child))
            static_cast<TrackTreeItemContainer *>(child)->sortWith(sorter);
    }
}

void TrackTreeItemContainer::deferSort(const std::shared_ptr<const TrackInfoSorter> &sorter)
{
    // Example: after a sort by artist and then one by year, a group not read in between orders its
    // rows by artist here and then holds the year sort, so rows with equal year keys stay in
    // artist order.
    applyPendingSort();
    m_pendingSort = sorter;
}

void TrackTreeItemContainer::applyPendingSort() const
{
    if (!m_pendingSort)
        return;
    // Taken out of the member first, so the level no longer counts as unsorted. The groups one
    // level down only receive the sort and work it off when they are read in turn.
    const std::shared_ptr<const TrackInfoSorter> sorter = std::move(m_pendingSort);
    m_pendingSort.reset();
    sortLevel(*sorter);
    for (TrackTreeItem *child : std::as_const(m_visible)) {
        if (isContainer(child))
            static_cast<TrackTreeItemContainer *>(child)->deferSort(sorter);
    }
}

void TrackTreeItemContainer::sortLevel(const TrackInfoSorter &sorter) const
{
    // The rows of a group that holds tracks (an album, or an artist's
    // albums) sorted by name keep their albums' disc and track order, as
    // sorted by the album: in title order, an album double-clicked played
    // backwards or at random. Group rows and flat lists sort by name.
    // (The root's type is its category's, and Albums is 1 too: the root is
    // no group.)
    const bool holdsTracks = m_parent && m_info.type == 1;
    const int role = sorter.role() == RoleName && holdsTracks ? int(RoleAlbum) : sorter.role();
    // Each row's values are read once; the comparisons then cost no look-up,
    // which matters for a table of a hundred thousand tracks.
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    std::vector<TrackInfoSorter::Key> keys;
    keys.reserve(size_t(m_visible.size()));
    for (const TrackTreeItem *child : std::as_const(m_visible))
        keys.push_back(sorter.key(child, role));
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices instead of rows, so the keys stay where they are. With ascending names C, A, B
    // the indices become 1, 2, 0, and reading m_visible through them gives A, B, C.
    std::stable_sort(order.begin(), order.end(),
        [&](int a, int b) { return sorter.keyLess(keys[size_t(a)], keys[size_t(b)], role, true); });
    QList<TrackTreeItem *> sorted;
    sorted.reserve(m_visible.size());
    for (int index : order)
        sorted.append(m_visible.at(index));
    m_visible = sorted;
    for (int row = 0; row < m_visible.size(); ++row)
        m_visible.at(row)->m_row = row;
}

TrackTreeCategoryInfo TrackTreeItemContainer::categoryInfo() const
{
    return m_info;
}

TrackTreeItem *TrackTreeItemContainer::child(int row, bool visibleOnly) const
{
    if (visibleOnly)
        applyPendingSort();
    const QList<TrackTreeItem *> &list = visibleOnly ? m_visible : m_children;
    if (row < 0 || row >= list.size())
        return nullptr;
    return list.at(row);
}

int TrackTreeItemContainer::childCount(bool visibleOnly) const
{
    // A deferred sort changes the order but not the count, so it is left pending.
    return int(visibleOnly ? m_visible.size() : m_children.size());
}

// Adds up only the tracks shown directly in this group; nested groups contribute nothing. The sum
// runs in 64 bits and is capped, so a huge list gives the largest int instead of wrapping.
int TrackTreeItemContainer::totalTime() const
{
    if (!m_tracks)
        return 0;
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    qint64 total = 0;
    for (const TrackTreeItem *child : std::as_const(m_visible)) {
        if (isTrack(child))
            total += m_tracks->findTrack(child->trackId()).Duration;
    }
    return int(qMin<qint64>(total, std::numeric_limits<int>::max()));
}

// The value all shown rows agree on, compared as text, or an empty string once one differs: the
// years 1999, 1999, 2001 give an empty result. Nested groups answer with their own common value.
// Order plays no part, so no deferred sort is applied.
QString TrackTreeItemContainer::commonValue(int role) const
{
    if (m_visible.isEmpty())
        return QString();
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    const QString first = m_visible.first()->data(role).toString();
    for (qsizetype i = 1; i < m_visible.size(); ++i) {
        if (m_visible.at(i)->data(role).toString() != first)
            return QString();
    }
    return first;
}

QString TrackTreeItemContainer::countText() const
{
    const qsizetype count = m_visible.size();
    // Which group comes first is only read for genres.
    if (m_info.type == ctGenres)
        applyPendingSort();
    QString word = QStringLiteral(" album");
    if (m_info.type == 1) {
        word = QStringLiteral(" song");
    } else if (m_info.type == ctGenres && count > 0 && isContainer(m_visible.first())
        && m_visible.first()->categoryInfo().type == ctGenres) {
        word = QStringLiteral(" sub genre");
    }
    return QStringLiteral("%1 %2%3").arg(count).arg(word, count == 1 ? QString() : QStringLiteral("s"));
}

QVariant TrackTreeItemContainer::data(int role) const
{
    switch (role) {
    case RoleKind:
        return int(KindContainer);
    case RoleId:
        return m_info.id;
    case RoleAlbumId:
        return m_info.coverAlbumId;
    case RoleName:
        return m_info.name;
    case RoleSecondName:
        return m_info.secondName;
    case RoleBitDepth:
    case RoleGenre:
    case RoleSubGenre:
    case RoleComposer:
    case RoleFormat:
    case RoleYear:
    case RoleArtist:
    case RoleArtist + 1:
    case RoleArtist + 2:
    case RoleArtist4:
    case RoleAlbum:
    case RoleOrchestra:
    case RoleConductor:
    case RoleGrouping:
    case RoleSampleRate:
    case RoleDateAdded:
    case RoleDateModified:
        return commonValue(role);
    case RolePath:
        return m_tracks ? m_tracks->getAlbum(m_info.id).Path : QString();
    case RoleNumber:
        return countText();
    case RoleTime:
        return formatDuration(quint32(totalTime()));
    case RoleMarked: {
        // Without this test an empty group would pass the loop and count as marked.
        if (m_visible.isEmpty())
            return false;
        for (const TrackTreeItem *child : std::as_const(m_visible)) {
            if (!child->data(RoleMarked).toBool())
                return false;
        }
        return true;
    }
    case RoleLevel:
        return m_info.level;
    case RoleKeyPath:
        return m_info.keyPath;
    case RoleHoldsTracks:
        return m_info.type == 1;
    case RolePosition:
        return m_position;
    default:
        return QString();
    }
}
