/*
 * Fills the browsing tree with many tracks at once, in two phases. addTrack() turns a track into
 * one shared entry, finds or makes the nodes it belongs under, and only notes which entry goes to
 * which node. finish() then attaches the album items held back until then, ranks the entries and
 * stores them node by node, partly on helper threads. Nodes and records are cached by database id,
 * so key texts are built and compared only when an id is new in its place. The caller holds the
 * tree's write lock throughout and calls finish() after the last addTrack(), because it uses up
 * the notes.
 */
#include "zelcategorytreebuilder.h"

#include "logger.h"
#include "zelcategorynode.h"
#include "zelcategorytree.h"
#include "zelmediadbinterface.h"
#include "zelprefetch.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

std::size_t ZelCategoryTreeBuilder::ChildKeyHash::operator()(const ChildKey &key) const
{
    // The parent counts by its address, so the same id under two parents gives two keys. The kind
    // keeps equal numbers apart: genre id 0 and the Unknown group, also id 0, can both sit below
    // Genres.
    return qHashMulti(0, quintptr(key.parent), int(key.kind), key.id, key.other);
}

std::size_t ZelCategoryTreeBuilder::FolderKeyHash::operator()(const QPair<qint64, QString> &key) const
{
    return qHashMulti(0, key.first, key.second);
}

// The builder keeps using both the tree and the database after construction, so they must outlive
// it.
ZelCategoryTreeBuilder::ZelCategoryTreeBuilder(ZelCategoryTree &tree, ZelMediaDbInterface *db)
    : m_tree(tree)
    , m_db(db)
{ }

ZelCategoryTreeBuilder::~ZelCategoryTreeBuilder() = default;

void ZelCategoryTreeBuilder::reserve(qsizetype tracks)
{
    // A track is placed in a dozen nodes or so, the first few of its album
    // in nodes of their own.
    const auto count = std::size_t(std::max<qsizetype>(tracks, 0));
    // These sizes are only a head start and the containers still grow past them. For 1000 tracks
    // this makes room for 1000 entries and 13000 placements; a negative count has become 0 above.
    m_entries.reserve(count);
    m_placements.reserve(count * 13);
    m_slotOfNode.reserve(qsizetype(count));
}

QString ZelCategoryTreeBuilder::orUnknown(const QString &name)
{
    return name.isEmpty() ? ZelCategoryTree::unknownName() : name;
}

// ---------------------------------------------------------------------------
// Records, each read once

template <typename T>
const T &ZelCategoryTreeBuilder::record(
    std::unordered_map<qint64, T> &known, qint64 id, T (ZelMediaDbInterface::*read)(qint64))
{
    // The result is a reference into the map. Inserting into an unordered_map does not move its
    // values, so callers may hold one record while they read others. Whatever the database returns
    // for an id is kept, so a second request does not ask again.
    auto it = known.find(id);
    if (it == known.end())
        it = known.emplace(id, (m_db->*read)(id)).first;
    return it->second;
}

const ZelArtist &ZelCategoryTreeBuilder::artist(qint64 id)
{
    return record(m_artists, id, &ZelMediaDbInterface::getArtist);
}

const ZelLibrary &ZelCategoryTreeBuilder::library(qint64 id)
{
    return record(m_libraries, id, &ZelMediaDbInterface::getLibrary);
}

ZelCategoryTreeBuilder::Album &ZelCategoryTreeBuilder::album(qint64 id)
{
    // The table's values stay where they are as it grows (sameKey).
    const auto [it, inserted] = m_albums.try_emplace(id);
    Album &album = it->second;
    // The album is in the table before it is filled in, and later calls return it as it stands.
    // The texts below go through sharedText(), which needs the caller's write lock.
    if (!inserted)
        return album;
    album.children.reserve(16);
    album.record = m_db->getAlbum(id);
    album.albumArtistId = m_db->getAlbumArtistId(id);
    album.albumArtist = m_tree.sharedText(artist(album.albumArtistId).Name);
    album.name = m_tree.sharedText(album.record.Name);
    album.key = ZelCategoryTree::albumKeyOf(album.record);
    // The first album read with a key becomes that key's owner and points to itself; later albums
    // with the same key point to it. albumItem() hangs its nodes on the owner, so two album ids
    // with one key share an item instead of making twins.
    const auto sameKey = m_albumOfKey.constFind(album.key);
    if (sameKey != m_albumOfKey.cend()) {
        album.sameKey = *sameKey;
    } else {
        album.sameKey = &album;
        m_albumOfKey.insert(album.key, &album);
    }
    // Albums that agree in every text and id the order reads are one group.
    const auto groupKey = qMakePair(album.record.id, qMakePair(album.albumArtist, album.name));
    const auto group = m_groupOf.constFind(groupKey);
    if (group != m_groupOf.cend()) {
        album.group = *group;
    } else {
        // Groups are numbered as they are first met, which says nothing about their order.
        // finish() works out the ranks once the whole set is known.
        album.group = int(m_groups.size());
        m_groups.push_back({ album.albumArtist, album.name, album.record.id });
        m_groupOf.insert(groupKey, album.group);
    }
    return album;
}

QString ZelCategoryTreeBuilder::artistsText(const Album &album, const QList<qint64> &artistIds)
{
    // The text depends on the album artist as well as the track's artists, so both are in the key.
    // The list counts in its order: 3, 5 and 5, 3 are cached separately.
    const auto key = qMakePair(album.albumArtistId, artistIds);
    const auto it = m_artistsTexts.constFind(key);
    if (it != m_artistsTexts.cend())
        return *it;
    QStringList names;
    for (qint64 id : artistIds)
        names.append(artist(id).Name);
    const QString text = m_tree.sharedText(ZelCategoryEntry::artistsText(album.albumArtist, names));
    m_artistsTexts.insert(key, text);
    return text;
}

ZelCategoryTreeBuilder::GenrePath ZelCategoryTreeBuilder::genrePath(const QList<qint64> &ids)
{
    // Tracks with the same genre ids share both the text and the node, so the walk below runs once
    // per distinct list.
    const auto it = m_genrePaths.constFind(ids);
    if (it != m_genrePaths.cend())
        return *it;
    QStringList names;
    // Moves down one level per id. With ids 4, 9 it ends at genre 9 inside genre 4; with 4 alone
    // at All Other Tracks inside genre 4; with no ids at All Other Tracks inside Unknown.
    NodeRef *level = &category(ctGenres);
    for (qint64 id : ids) {
        const ZelGenre &genre = record(m_genres, id, &ZelMediaDbInterface::getGenre);
        // The entry's text gets the name as stored, even when empty, while the node's key gets
        // Unknown in its place.
        names.append(genre.Name);
        level = &child(*level, NamedRecord, id, 0,
            [&genre] { return ZelCategoryTree::groupKey(orUnknown(genre.Name)); });
    }
    // A track without genres is filed under Unknown; a top genre alone gets
    // a level of its own beside its sub-genres.
    if (ids.isEmpty())
        level = &child(*level, UnknownGroup, 0, 0,
            [] { return ZelCategoryTree::groupKey(ZelCategoryTree::unknownName()); });
    if (ids.size() <= 1)
        level = &child(*level, AllOtherTracksGroup, 0, 0,
            [] { return ZelCategoryTree::groupKey(ZelCategoryTree::allOtherTracksName()); });
    GenrePath path;
    path.text = m_tree.sharedText(ZelCategoryEntry::genresText(names));
    // This points at the reference kept in the table of children, not at a copy, so a slot or node
    // noted there is seen by later tracks of the same genres.
    path.level = level;
    m_genrePaths.insert(ids, path);
    return path;
}

// ---------------------------------------------------------------------------
// Nodes, each found by the ids of its key

QSharedPointer<ZelCategoryNode> ZelCategoryTreeBuilder::childNode(
    const QSharedPointer<ZelCategoryNode> &parent, const QString &key)
{
    // Set only when the key was absent and the function below ran. An existing child changes
    // nothing for its parent, so noteChildOf() is skipped for it.
    bool made = false;
    QSharedPointer<ZelCategoryNode> child = parent->children.valueOrInsert(key, [&] {
        made = true;
        QSharedPointer<ZelCategoryNode> node = ZelCategoryNode::createChild(parent);
        node->key = key;
        return node;
    });
    if (made)
        noteChildOf(parent.data());
    return child;
}

void ZelCategoryTreeBuilder::noteChildOf(const ZelCategoryNode *parent)
{
    // A node that holds entries takes no more once it has a child.
    if (parent->leaf) {
        // Nodes marked as having a single reference get their slot in place() without an entry in
        // this table. That holds because those are album items, and the builder puts no children
        // below them.
        const auto slot = m_slotOfNode.constFind(parent);
        if (slot != m_slotOfNode.cend())
            m_slotHasChildren[std::size_t(*slot)] = true;
    }
}

ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::category(ZelCategoryType type)
{
    NodeRef &ref = m_categories[type];
    // The category's node is made on first use, so a category no track reaches gets no node from
    // here.
    if (!ref.node)
        ref.node = childNode(m_tree.m_root, ZelCategoryTree::categoryKey(type));
    return ref;
}

template <typename Key>
ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::child(
    const NodeRef &parent, ChildKind kind, qint64 id, qint64 other, const Key &key)
{
    // The key text is made only for a new combination of ids. Different combinations may still end
    // at one node: two artists of the same name have two references, but childNode() finds the
    // second one's node by its text.
    const auto [it, inserted] = m_children.try_emplace(ChildKey { parent.node.data(), kind, id, other });
    if (inserted)
        it->second.node = childNode(parent.node, key());
    return it->second;
}

ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::namedChild(
    const NodeRef &parent, qint64 id, const QString &name)
{
    return child(parent, NamedRecord, id, 0, [&name] { return name; });
}

template <typename Key>
ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::albumChild(
    const NodeRef &parent, ChildKind kind, qint64 other, qint64 albumId, Album &album, const Key &key)
{
    // The album's own short list is searched before the shared table, which spares hashing for the
    // nodes its tracks keep coming back to. Once the list is full, further children live in the
    // table and are found there each time.
    const ZelCategoryNode *node = parent.node.data();
    for (AlbumChild &known : album.children) {
        if (known.parent == node && known.kind == kind && known.other == other)
            return known.ref;
    }
    if (album.children.size() >= maxAlbumChildren)
        return child(parent, kind, albumId, other, key);
    album.children.push_back({ node, kind, other, NodeRef { childNode(parent.node, key()), -1 } });
    // This refers into a vector that can move when it grows, so use it at once and do not keep it
    // across another call for the same album.
    return album.children.back().ref;
}

ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::albumItem(
    const NodeRef &parent, qint64 albumId, Album &album)
{
    const auto key = [&album] { return album.key; };
    // An album key that begins like a group's may equal the key of a group already below this
    // parent. It therefore takes the path through childNode(), which looks among the siblings, and
    // is not held back.
    if (ZelCategoryTree::isGroupKey(album.key))
        return albumChild(parent, AlbumItem, 0, albumId, album, key);
    Album &owner = *album.sameKey;
    const ZelCategoryNode *node = parent.node.data();
    for (AlbumChild &known : owner.children) {
        if (known.parent == node && known.kind == AlbumKeyItem)
            return known.ref;
    }
    // Found among the siblings; it may be one made above.
    if (owner.children.size() >= maxAlbumChildren)
        return child(parent, AlbumKeyItem, qint64(quintptr(&owner)), 0, key);
    // The new item is not yet among its parent's children; storePendingItems() puts it there. As
    // childNode() is bypassed, the parent has to be told of its child by hand.
    QSharedPointer<ZelCategoryNode> item = ZelCategoryNode::createChild(parent.node);
    item->key = owner.key;
    noteChildOf(node);
    m_pendingItems.push_back({ parent.node.data(), item, &owner });
    // The last value marks this as the one reference leading to the node, which lets place() give
    // it a slot without looking the node up.
    owner.children.push_back({ node, AlbumKeyItem, 0, NodeRef { std::move(item), -1, true } });
    return owner.children.back().ref;
}

void ZelCategoryTreeBuilder::storePendingItems()
{
    if (m_pendingItems.empty())
        return;
    // The album keys ranked once, so each parent's new items are put in
    // order by number.
    std::vector<Album *> owners;
    // Pending items always belong to the owner of a key, so ranking the owners is enough. Owners
    // have distinct keys, hence distinct ranks.
    for (auto &[id, album] : m_albums) {
        if (album.sameKey == &album)
            owners.push_back(&album);
    }
    std::sort(owners.begin(), owners.end(), [](const Album *a, const Album *b) { return a->key < b->key; });
    for (std::size_t rank = 0; rank < owners.size(); ++rank)
        owners[rank]->keyRank = quint32(rank);
    struct Order
    {
        ZelCategoryNode *parent;
        quint32 rank;
        quint32 index;
    };
    std::vector<Order> order;
    order.reserve(m_pendingItems.size());
    for (std::size_t i = 0; i < m_pendingItems.size(); ++i) {
        const PendingItem &pending = m_pendingItems[i];
        order.push_back({ pending.parent, pending.album->keyRank, quint32(i) });
    }
    // Sorting by parent address only brings the items of one parent together; the order among
    // parents does not matter. std::less gives unrelated pointers a consistent order, which a
    // plain comparison does not promise.
    std::sort(order.begin(), order.end(), [](const Order &a, const Order &b) {
        return a.parent != b.parent ? std::less<>()(a.parent, b.parent) : a.rank < b.rank;
    });
    std::vector<QSharedPointer<ZelCategoryNode>> items;
    for (std::size_t begin = 0; begin < order.size();) {
        ZelCategoryNode *parent = order[begin].parent;
        std::size_t end = begin;
        items.clear();
        // Takes the run of items with the same parent, already in key order, so that they go in
        // with a single call. An owner has at most one pending item per parent, so a run holds no
        // key twice.
        for (; end < order.size() && order[end].parent == parent; ++end)
            items.push_back(std::move(m_pendingItems[order[end].index].item));
        parent->children.insertSorted(std::move(items));
        items = {};
        begin = end;
    }
    m_pendingItems = {};
}

ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::trackFolder(
    Album &album, qint64 libraryId, const QString &filePath)
{
    // An album's tracks tend to share a few folders, so comparing with those first avoids hashing
    // the whole path for each track.
    for (const TrackFolder &known : album.folders) {
        if (known.library == libraryId && known.path == filePath)
            return *known.ref;
    }
    const auto [it, inserted] = m_trackFolders.try_emplace(qMakePair(libraryId, filePath));
    if (inserted) {
        // Makes the folders from the Libraries node downwards, one per key. With no keys the track
        // belongs to the Libraries node itself.
        QSharedPointer<ZelCategoryNode> node = category(ctLibraries).node;
        const QStringList keys = ZelCategoryTree::libraryFolderKeys(filePath, library(libraryId));
        for (const QString &key : keys)
            node = childNode(node, key);
        it->second.node = node;
    }
    // The table's values stay where they are as it grows.
    if (album.folders.size() < maxAlbumFolders)
        album.folders.push_back({ libraryId, filePath, &it->second });
    return it->second;
}

ZelCategoryTreeBuilder::NodeRef &ZelCategoryTreeBuilder::filingArtist(
    const NodeRef &parent, const Album &album, const QList<qint64> &artistIds)
{
    // The album artist, else the track's first named artist, else Unknown.
    if (!album.albumArtist.isEmpty())
        return namedChild(parent, album.albumArtistId, album.albumArtist);
    for (qint64 id : artistIds) {
        const ZelArtist &named = artist(id);
        if (!named.Name.isEmpty())
            return namedChild(parent, id, named.Name);
    }
    // This key is plain text, not a group key. An artist really named like the Unknown text gets a
    // reference of its own but shares this node.
    return child(parent, UnknownName, 0, 0, [] { return ZelCategoryTree::unknownName(); });
}

void ZelCategoryTreeBuilder::place(ZelCategoryType type, NodeRef &ref, quint32 index, qint64 trackId)
{
    // Before a node has a slot its children are looked at directly; afterwards the flag stands in
    // for them, and noteChildOf() keeps it up to date.
    const bool hasChildren
        = ref.slot >= 0 ? m_slotHasChildren[std::size_t(ref.slot)] : !ref.node->children.isEmpty();
    if (hasChildren) {
        // In Libraries a folder that already has sub-folders keeps its own
        // tracks out, silently.
        if (type != ctLibraries)
            Logger::error(QStringLiteral("wtf in ZelCategoryTree::addTrack: there're already folders"));
        return;
    }
    // The first entry for this reference turns the node into a leaf and gives it a slot, the
    // number by which finish() groups placements.
    if (ref.slot < 0) {
        ref.node->leaf = true;
        if (ref.only) {
            ref.slot = int(m_slots.size());
            m_slots.push_back(ref.node.data());
            m_slotHasChildren.push_back(false);
        } else {
            ref.slot = slotOf(ref.node.data());
        }
    }
    // Nothing is stored in the node yet; finish() does that. The count goes up per placement, even
    // for one that finish() later drops as a duplicate, so it may be too high but not too low.
    m_placements.push_back({ quint32(ref.slot), index });
    m_tree.m_trackEntryCounts.add(trackId);
}

int ZelCategoryTreeBuilder::slotOf(ZelCategoryNode *node)
{
    // Several keys of ids may lead to one node (two artists of one name):
    // it has one slot.
    const auto it = m_slotOfNode.constFind(node);
    if (it != m_slotOfNode.cend())
        return *it;
    const int slot = int(m_slots.size());
    m_slots.push_back(node);
    // The flag starts as false because place() has just turned away nodes with children. The two
    // vectors are indexed by the same slot and must grow together.
    m_slotHasChildren.push_back(false);
    m_slotOfNode.insert(node, slot);
    return slot;
}

// ---------------------------------------------------------------------------
// Tracks

void ZelCategoryTreeBuilder::addTrack(qint64 id)
{
    const ZelTrack track = m_db->getTrack(id);
    const ZelTrackLinks links = m_db->getTrackLinksOf(id);
    const qint64 albumId = links.idAlbum;
    const qint64 libraryId = links.idLibrary;
    // The reference stays valid through the whole function, also while other records are read.
    Album &album = this->album(albumId);
    const QList<qint64> &artistIds = links.artistIds;
    const GenrePath genres = genrePath(links.genrePathIds);

    // The entry ZelCategoryEntry(track) gives, its texts shared.
    ZelCategoryEntry entry;
    entry.kind = ZelCategoryEntry::KindTrack;
    entry.title = track.Title;
    entry.album = album.name;
    entry.artists = artistsText(album, artistIds);
    entry.genres = genres.text;
    entry.albumArtist = album.albumArtist;
    entry.trackNumber = int(track.TrackNumber);
    entry.discNumber = int(track.DiscNumber);
    entry.albumId = album.record.id;
    entry.id = track.id;
    // Taken before the entry is added, so it is that entry's position. It has to fit 32 bits, as
    // finish() packs it into the lower half of a 64-bit number.
    const auto index = quint32(m_entries.size());
    m_entries.push_back({ ZelCategoryEntries::Shared::create(std::move(entry)), id, album.group });
    // One mismatch makes storeSlot() compare the values of the nodes it fills in bulk; without
    // any, that pass is skipped.
    m_valuesDiffer = m_valuesDiffer || track.id != id;

    // The categories in the order of allCategoryTypes(), each path as
    // ZelCategoryTree::trackPaths gives it.
    place(ctLibraries, trackFolder(album, libraryId, track.FilePath), index, id);
    place(ctAlbums, albumItem(category(ctAlbums), albumId, album), index, id);
    place(ctAllTracks, category(ctAllTracks), index, id);
    place(ctArtists, filingArtist(category(ctArtists), album, artistIds), index, id);
    // A compilation is filed even without an album artist, under a track artist or Unknown. Any
    // other album without an album artist is left out of this category.
    if (album.record.Compilation) {
        place(ctArtistsAlbums,
            albumItem(filingArtist(category(ctArtistsAlbums), album, artistIds), albumId, album), index, id);
    } else if (!album.albumArtist.isEmpty()) {
        NodeRef &artistNode = namedChild(category(ctArtistsAlbums), album.albumArtistId, album.albumArtist);
        place(ctArtistsAlbums, albumItem(artistNode, albumId, album), index, id);
    }
    const auto person = [&](ZelCategoryType type, qint64 personId, const QString &name) {
        // An id whose record has no name leads to the plain Unknown node, so several such ids meet
        // there.
        NodeRef &level = child(category(type), NamedRecord, personId, 0, [&name] { return orUnknown(name); });
        place(type, albumItem(level, albumId, album), index, id);
    };
    const qint64 composerId = links.composerId;
    person(ctComposers, composerId, record(m_composers, composerId, &ZelMediaDbInterface::getComposer).Name);
    const qint64 conductorId = links.conductorId;
    person(ctConductors, conductorId,
        record(m_conductors, conductorId, &ZelMediaDbInterface::getConductor).Name);
    // Called only when the folder is new. The library's id is part of the look-up, since an
    // album's folder key depends on the library too.
    const auto folderKey = [&] { return ZelCategoryTree::folderKey(album.record.Path, library(libraryId)); };
    place(ctFolders, albumChild(category(ctFolders), AlbumFolder, libraryId, albumId, album, folderKey),
        index, id);
    place(ctGenres, albumItem(*genres.level, albumId, album), index, id);
    const qint64 groupingId = links.groupingId;
    person(ctGroupings, groupingId, record(m_groupings, groupingId, &ZelMediaDbInterface::getGrouping).Name);
    {
        // One path for each named instrument, else Unknown.
        const QList<qint64> &instrumentIds = links.instrumentIds;
        // With instruments 2, 5 and 7, where 5 has no name, the track goes under 2 and 7. If 2 and
        // 7 have the same name, it is placed twice at one node and storeSlot() keeps one.
        bool named = false;
        for (qint64 instrumentId : instrumentIds) {
            const ZelInstrument &instrument
                = record(m_instruments, instrumentId, &ZelMediaDbInterface::getInstrument);
            if (instrument.Name.isEmpty())
                continue;
            named = true;
            NodeRef &level = namedChild(category(ctInstruments), instrumentId, instrument.Name);
            place(ctInstruments, albumItem(level, albumId, album), index, id);
        }
        if (!named) {
            NodeRef &unknown = child(
                category(ctInstruments), UnknownName, 0, 0, [] { return ZelCategoryTree::unknownName(); });
            place(ctInstruments, albumItem(unknown, albumId, album), index, id);
        }
    }
    const qint64 orchestraId = links.orchestraId;
    person(ctOrchestras, orchestraId,
        record(m_orchestras, orchestraId, &ZelMediaDbInterface::getOrchestra).Name);
}

// ---------------------------------------------------------------------------
// Storing the entries

void ZelCategoryTreeBuilder::finish()
{
    storePendingItems();

    // The groups of albums in the order of their entries: album artist,
    // name, id (every entry here has position 0 and kind track, which the
    // order reads first).
    std::vector<int> groups(m_groups.size());
    std::iota(groups.begin(), groups.end(), 0);
    std::sort(groups.begin(), groups.end(), [this](int a, int b) {
        const Group &x = m_groups[std::size_t(a)];
        const Group &y = m_groups[std::size_t(b)];
        if (const int order = QString::compare(x.albumArtist, y.albumArtist))
            return order < 0;
        if (const int order = QString::compare(x.album, y.album))
            return order < 0;
        return x.albumId < y.albumId;
    });
    // Turns the sorted list around, from rank to group into group to rank: groups 2, 0, 1 in order
    // give the ranks 1, 2, 0 for groups 0, 1, 2.
    std::vector<quint32> groupRank(m_groups.size());
    for (std::size_t rank = 0; rank < groups.size(); ++rank)
        groupRank[std::size_t(groups[rank])] = quint32(rank);

    // Every entry ranked in ZelCategoryEntry's order: its album group's
    // rank, then disc, track number, title and id. Equal entries share a
    // rank.
    struct Key
    {
        quint32 group;
        int disc;
        int track;
        quint32 index;
    };
    std::vector<Key> keys;
    keys.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        keys.push_back(
            { groupRank[std::size_t(e.group)], e.entry->discNumber, e.entry->trackNumber, quint32(i) });
    }
    // Titles and ids are read from the entries only when the numbers in the keys tie. The same
    // comparison decides below whether neighbours are equal, so sorting and ranking agree.
    const auto compareRest = [this](const Key &a, const Key &b) {
        const ZelCategoryEntry &x = *m_entries[a.index].entry;
        const ZelCategoryEntry &y = *m_entries[b.index].entry;
        if (const int order = QString::compare(x.title, y.title))
            return order;
        return x.id < y.id ? -1 : x.id > y.id ? 1 : 0;
    };
    std::sort(keys.begin(), keys.end(), [&compareRest](const Key &a, const Key &b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.disc != b.disc)
            return a.disc < b.disc;
        if (a.track != b.track)
            return a.track < b.track;
        return compareRest(a, b) < 0;
    });
    std::vector<quint32> rank(m_entries.size());
    quint32 next = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key &key = keys[i];
        // The rank rises only where an entry differs from the one before it. Sorted entries a, b,
        // b, c get 0, 1, 1, 2, and the shared 1 is how storeSlot() recognises duplicates.
        if (i > 0) {
            const Key &before = keys[i - 1];
            if (key.group != before.group || key.disc != before.disc || key.track != before.track
                || compareRest(before, key) != 0)
                ++next;
        }
        rank[key.index] = next;
    }
    keys = {};

    // The placements grouped by node, in the order they were made, each as
    // its entry's rank above the entry's number.
    std::vector<std::size_t> start(m_slots.size() + 1, 0);
    for (const Placement &placement : m_placements)
        ++start[placement.slot + 1];
    for (std::size_t slot = 0; slot < m_slots.size(); ++slot)
        start[slot + 1] += start[slot];
    std::vector<quint64> grouped(m_placements.size());
    {
        // A copy of the starts that moves forward as the slots fill; the originals are still
        // needed as range bounds.
        std::vector<std::size_t> at(start.begin(), start.end() - 1);
        // With the rank in the upper half, comparing plain numbers orders by rank first and by
        // entry number within a rank.
        for (const Placement &placement : m_placements)
            grouped[at[placement.slot]++] = quint64(rank[placement.entry]) << 32 | placement.entry;
    }
    m_placements = {};
    rank = {};

    // Each node's entries by rank. Of equal entries placed more than once,
    // the last placed stays, as an insert replaces an equal entry: it has
    // the higher number. Every slot is a node of its own, so slots are
    // stored on several threads at once; the entries they share are only
    // counted, which is atomic. Readers wait for the write lock the caller
    // holds.
    std::atomic<std::size_t> nextSlot { 0 };
    const auto storeSlots = [&] {
        std::vector<quint32> kept;
        constexpr std::size_t slotsAtOnce = 64;
        for (;;) {
            // Each call hands out a different block of 64 slots, so no two threads work on one
            // node. Going past the end just tells a thread to stop.
            const std::size_t first = nextSlot.fetch_add(slotsAtOnce);
            if (first >= m_slots.size())
                return;
            const std::size_t last = std::min(first + slotsAtOnce, m_slots.size());
            for (std::size_t slot = first; slot < last; ++slot)
                storeSlot(slot, grouped.begin() + qsizetype(start[slot]),
                    grouped.begin() + qsizetype(start[slot + 1]), kept);
        }
    };
    // Threads pay only where there are many entries to store.
    constexpr std::size_t placementsPerThread = 4096;
    // The calling thread is included: 3000 placements give 1 and start no helper, 10000 give up to
    // 3, and 4 is the limit. The core count may be reported as 0, hence the lower bound.
    const std::size_t threads = std::min<std::size_t>(
        { 4, std::max(1u, std::thread::hardware_concurrency()), 1 + grouped.size() / placementsPerThread });
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(storeSlots);
        } catch (const std::system_error &) {
            // No thread to be had: the ones there do the rest.
            break;
        }
    }
    storeSlots();
    // The helpers use local variables of this function, so it must not return before they are
    // done.
    for (std::thread &helper : helpers)
        helper.join();
}

void ZelCategoryTreeBuilder::storeSlot(std::size_t slot, std::vector<quint64>::iterator begin,
    std::vector<quint64>::iterator end, std::vector<quint32> &kept)
{
    if (!std::is_sorted(begin, end))
        std::sort(begin, end);
    kept.clear();
    for (auto it = begin; it != end; ++it) {
        // Looks at the upper halves, the ranks. From rank and entry pairs 5/3, 5/9 and 6/1 it
        // keeps entries 9 and 1. The conversion below then cuts off the rank.
        if (it + 1 != end && (*(it + 1) >> 32) == (*it >> 32))
            continue;
        kept.push_back(quint32(*it));
    }
    ZelCategoryEntries &entries = m_slots[slot]->entries;
    if (!entries.isEmpty()) {
        // Not a node this build emptied: placed one by one.
        for (quint32 index : kept)
            entries.insert(m_entries[index].entry, m_entries[index].value);
        return;
    }
    // The entries lie scattered in memory, and each is counted as it
    // is stored: asked for some steps ahead, they arrive in time.
    constexpr std::size_t ahead = 8;
    // The calls below ask for entries 8 steps ahead, so the first 8 would be missed without this.
    for (std::size_t i = 0; i < std::min(ahead, kept.size()); ++i)
        zelPrefetch(m_entries[kept[i]].entry.data(), ZelPrefetch::ForWrite);
    // The bulk append relies on the node being empty and on the kept entries having strictly
    // rising ranks. The record 16 steps ahead is fetched first, because the fetch at 8 steps has
    // to read the entry's pointer from it.
    entries.appendSorted(kept.size(), [this, &kept](std::size_t i) -> const ZelCategoryEntries::Shared & {
        if (i + 2 * ahead < kept.size())
            zelPrefetch(&m_entries[kept[i + 2 * ahead]]);
        if (i + ahead < kept.size())
            zelPrefetch(m_entries[kept[i + ahead]].entry.data(), ZelPrefetch::ForWrite);
        return m_entries[kept[i]].entry;
    });
    // A track the database does not know has an entry of id -1 and its
    // own id as the value.
    for (std::size_t i = 0; m_valuesDiffer && i < kept.size(); ++i) {
        const Entry &e = m_entries[kept[i]];
        if (e.value != e.entry->id)
            entries.setValue(entries.iteratorAt(qsizetype(i)), e.value);
    }
}
