#ifndef ZELCATEGORYTREEBUILDER_H
#define ZELCATEGORYTREEBUILDER_H

#include "zelcategoryentries.h"
#include "zelcategorytype.h"
#include "zelrecords.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <array>
#include <unordered_map>
#include <vector>

class ZelCategoryNode;
class ZelCategoryTree;
class ZelMediaDbInterface;

// Fills the track categories of a tree that build() has just emptied, placing
// each track exactly where addTrackToTree() would, in the same nodes with the
// same keys and entries, only far cheaper: placed one by one, a library of a
// hundred thousand tracks took seconds, on the frontend's GUI thread.
// - Every record is read once per build rather than once per track and
//   category: albums, artists, genres and the rest are kept by id (nothing
//   writes to the library while the tree's write lock is held for a build).
// - A node is found by the ids its key is made of (an album's id, a
//   composer's id, ...), so each key is built, and searched for among the
//   node's siblings, once per node rather than once per track. The nodes
//   below an album's key are kept with the album, where its next track finds
//   them without a look-up in a large table. An album's item nodes are new
//   among their siblings by their keys, so they are not searched for there:
//   each parent takes its new items in one sorted pass at the end.
// - A placement only notes the node and the entry, in one list in the order
//   of the tracks. Once all tracks are read, the list is grouped by node and
//   each node's entries are stored in one sorted pass. The entries' order is
//   worked out once for the whole library, with the album part of it (album
//   artist, album name, id) ranked once per album, so no node sorts by
//   texts. The nodes' entries are stored on several threads at once.
// A large library is far larger than the processor's caches, so the time
// goes into waiting for memory more than into instructions: the work is laid
// out to touch each entry and node as few times, and as much in order, as it
// can.
//
// The caller holds the tree's write lock from the first addTrack() until
// finish() returns; in between, the nodes are in place without their entries,
// and the album items not yet among their parents' children.
class ZelCategoryTreeBuilder
{
public:
    ZelCategoryTreeBuilder(ZelCategoryTree &tree, ZelMediaDbInterface *db);
    ~ZelCategoryTreeBuilder();
    ZelCategoryTreeBuilder(const ZelCategoryTreeBuilder &) = delete;
    ZelCategoryTreeBuilder &operator=(const ZelCategoryTreeBuilder &) = delete;

    // Makes room for the tracks to come.
    void reserve(qsizetype tracks);
    // Places the track in every track category.
    void addTrack(qint64 id);
    // Stores the gathered entries in their nodes.
    void finish();

private:
    // A node found by ids, and its slot once it holds entries.
    struct NodeRef
    {
        QSharedPointer<ZelCategoryNode> node;
        int slot = -1;
        // Whether this is the one way to the node (an album item made in
        // this build): its slot needs no look-up by node, and no child is
        // ever made below it.
        bool only = false;
    };
    // What a child's key is made of below its parent: a kind and one or two
    // ids.
    enum ChildKind {
        NamedRecord, // the name of the record with the id
        AlbumItem, // the item key of the album with the id
        UnknownName, // "Unknown"
        UnknownGroup, // " !!Unknown"
        AllOtherTracksGroup, // " !!All other tracks"
        AlbumFolder, // the folder of the album (id) in the library (other)
        AlbumKeyItem, // the item key of the albums of one key (id: the first)
    };
    struct ChildKey
    {
        const ZelCategoryNode *parent;
        ChildKind kind;
        qint64 id;
        qint64 other;
        bool operator==(const ChildKey &o) const
        {
            return parent == o.parent && kind == o.kind && id == o.id && other == o.other;
        }
    };
    struct ChildKeyHash
    {
        std::size_t operator()(const ChildKey &key) const;
    };
    struct FolderKeyHash
    {
        std::size_t operator()(const QPair<qint64, QString> &key) const;
    };
    // A node below an album's key, kept with the album.
    struct AlbumChild
    {
        const ZelCategoryNode *parent;
        ChildKind kind;
        qint64 other;
        NodeRef ref;
    };
    // A track folder's node under Libraries (kept in m_trackFolders), as
    // the album whose tracks lie there keeps it.
    struct TrackFolder
    {
        qint64 library;
        QString path;
        NodeRef *ref;
    };
    // An album as its tracks' entries and keys use it (by the album id a
    // track links to).
    struct Album
    {
        ZelAlbum record;
        qint64 albumArtistId = -1;
        // The album artist's name and the album's name, as the tree shares
        // them.
        QString albumArtist;
        QString name;
        QString key;
        // The album's group in the entries' order (see Group).
        int group = -1;
        // The album's nodes (its item in each category, its folder), up to
        // maxAlbumChildren of them; the rest are found in m_children. A
        // reference to one holds only until the next is added.
        std::vector<AlbumChild> children;
        // The folders its tracks lie in, up to maxAlbumFolders of them; the
        // rest are found in m_trackFolders only.
        std::vector<TrackFolder> folders;
        // The first album with the same key (itself, mostly): its item
        // nodes serve every album of the key.
        Album *sameKey = nullptr;
        // The key's place in the order of the albums' keys (finish()).
        quint32 keyRank = 0;
    };
    // An album's item node made during the build and not yet among its
    // parent's children.
    struct PendingItem
    {
        ZelCategoryNode *parent;
        QSharedPointer<ZelCategoryNode> item;
        Album *album;
    };
    static constexpr std::size_t maxAlbumChildren = 32;
    static constexpr std::size_t maxAlbumFolders = 4;
    // The album part of the entries' order, the same for every track of an
    // album.
    struct Group
    {
        QString albumArtist;
        QString album;
        qint64 albumId;
    };
    struct GenrePath
    {
        QString text;
        NodeRef *level = nullptr;
    };
    struct Entry
    {
        ZelCategoryEntries::Shared entry;
        qint64 value;
        int group;
    };
    // An entry (numbered in m_entries) placed in the node of a slot.
    struct Placement
    {
        quint32 slot;
        quint32 entry;
    };

    template <typename T>
    const T &record(std::unordered_map<qint64, T> &known, qint64 id, T (ZelMediaDbInterface::*read)(qint64));
    const ZelArtist &artist(qint64 id);
    const ZelLibrary &library(qint64 id);
    Album &album(qint64 id);
    GenrePath genrePath(const QList<qint64> &ids);
    QString artistsText(const Album &album, const QList<qint64> &artistIds);

    static QString orUnknown(const QString &name);
    // The parent's child with the key, made when there is none, as
    // ZelCategoryTree::findPath makes each level of a path.
    QSharedPointer<ZelCategoryNode> childNode(
        const QSharedPointer<ZelCategoryNode> &parent, const QString &key);
    // The node of the category, below the root.
    NodeRef &category(ZelCategoryType type);
    // The parent's child for the kind and ids; key() makes its key the
    // first time.
    template <typename Key>
    NodeRef &child(const NodeRef &parent, ChildKind kind, qint64 id, qint64 other, const Key &key);
    NodeRef &namedChild(const NodeRef &parent, qint64 id, const QString &name);
    // The parent's child of the kind for the album (by its linked id); other
    // tells the album's folders in several libraries apart. The reference
    // holds until the next call (see Album::children).
    template <typename Key>
    NodeRef &albumChild(
        const NodeRef &parent, ChildKind kind, qint64 other, qint64 albumId, Album &album, const Key &key);
    // The parent's item node of the album. A key that does not start as a
    // group's (" !!") is had by no node but the item of one album key, so
    // a node made for it is new among its siblings: it joins them, in
    // order, at the end of the build (storePendingItems()).
    NodeRef &albumItem(const NodeRef &parent, qint64 albumId, Album &album);
    void storePendingItems();
    // Notes that the node received a child.
    void noteChildOf(const ZelCategoryNode *parent);
    // The Libraries node of the folder a track of the album lies in. The
    // tracks of an album mostly share one folder, and the album is at hand,
    // where a look-up of the path in a large table waited for memory.
    NodeRef &trackFolder(Album &album, qint64 libraryId, const QString &filePath);
    // The Artists or Artists/Albums node of the artist a track is filed under.
    NodeRef &filingArtist(const NodeRef &parent, const Album &album, const QList<qint64> &artistIds);
    // Notes the entry (numbered index) for the node unless the node has
    // children, as addTrackToTree() stores it.
    void place(ZelCategoryType type, NodeRef &ref, quint32 index, qint64 trackId);
    int slotOf(ZelCategoryNode *node);
    // Stores the entries placed in the slot's node (their numbers below
    // their ranks, from begin to end); kept is room to work in.
    void storeSlot(std::size_t slot, std::vector<quint64>::iterator begin, std::vector<quint64>::iterator end,
        std::vector<quint32> &kept);

    ZelCategoryTree &m_tree;
    ZelMediaDbInterface *m_db;
    std::array<NodeRef, ctPlaybackQueue + 1> m_categories;

    std::unordered_map<qint64, ZelArtist> m_artists;
    std::unordered_map<qint64, ZelGenre> m_genres;
    std::unordered_map<qint64, ZelLibrary> m_libraries;
    std::unordered_map<qint64, ZelComposer> m_composers;
    std::unordered_map<qint64, ZelConductor> m_conductors;
    std::unordered_map<qint64, ZelOrchestra> m_orchestras;
    std::unordered_map<qint64, ZelGrouping> m_groupings;
    std::unordered_map<qint64, ZelInstrument> m_instruments;
    std::unordered_map<qint64, Album> m_albums;
    QHash<QString, Album *> m_albumOfKey;
    std::vector<PendingItem> m_pendingItems;
    QHash<QList<qint64>, GenrePath> m_genrePaths;
    QHash<QPair<qint64, QList<qint64>>, QString> m_artistsTexts;

    std::unordered_map<ChildKey, NodeRef, ChildKeyHash> m_children;
    std::unordered_map<QPair<qint64, QString>, NodeRef, FolderKeyHash> m_trackFolders;

    // The nodes that hold entries, each numbered once (its slot), and
    // whether a child has been made below one since: a node with children
    // takes no more entries.
    QHash<const ZelCategoryNode *, int> m_slotOfNode;
    std::vector<ZelCategoryNode *> m_slots;
    std::vector<bool> m_slotHasChildren;
    std::vector<Placement> m_placements;

    std::vector<Group> m_groups;
    QHash<QPair<qint64, QPair<QString, QString>>, int> m_groupOf;
    std::vector<Entry> m_entries;
    // Whether an entry's value is not its id (see finish()).
    bool m_valuesDiffer = false;
};

#endif // ZELCATEGORYTREEBUILDER_H
