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
//   node's siblings, once per node rather than once per track.
// - Entries are gathered per node and stored once all tracks are read, each
//   node in one sorted pass. The entries' order is worked out once for the
//   whole library, with the album part of it (album artist, album name, id)
//   ranked once per album, so no node sorts by texts.
//
// The caller holds the tree's write lock from the first addTrack() until
// finish() returns; in between, the nodes are in place without their entries.
class ZelCategoryTreeBuilder
{
public:
    ZelCategoryTreeBuilder(ZelCategoryTree &tree, ZelMediaDbInterface *db);
    ~ZelCategoryTreeBuilder();
    ZelCategoryTreeBuilder(const ZelCategoryTreeBuilder &) = delete;
    ZelCategoryTreeBuilder &operator=(const ZelCategoryTreeBuilder &) = delete;

    // Places the track in every track category.
    void addTrack(qint64 id);
    // Stores the gathered entries in their nodes.
    void finish();

private:
    // A node found by ids, and the slot gathering its entries once it has one.
    struct NodeRef
    {
        QSharedPointer<ZelCategoryNode> node;
        int slot = -1;
    };
    // What a child's key is made of below its parent: a kind and one or two ids.
    enum ChildKind {
        NamedRecord, // the name of the record with the id
        AlbumItem, // the item key of the album with the id
        UnknownName, // "Unknown"
        UnknownGroup, // " !!Unknown"
        AllOtherTracksGroup, // " !!All other tracks"
        AlbumFolder, // the folder of the album (id) in the library (other)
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
        // The album's place among the albums of the library in the entries'
        // order, once finish() has ranked them.
        int group = -1;
    };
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
    struct Slot
    {
        ZelCategoryNode *node;
        // Indexes into m_entries, in the order the entries were placed.
        std::vector<quint32> entries;
    };

    template <typename T>
    const T &record(std::unordered_map<qint64, T> &known, qint64 id, T (ZelMediaDbInterface::*read)(qint64));
    const ZelArtist &artist(qint64 id);
    Album &album(qint64 id);
    GenrePath genrePath(const QList<qint64> &ids);
    QString artistsText(const Album &album, const QList<qint64> &artistIds);
    const ZelLibrary &library(qint64 id);

    static QString orUnknown(const QString &name);
    // The node of the category, below the root.
    NodeRef &category(ZelCategoryType type);
    // The parent's child for the kind and ids; key() makes its key the
    // first time.
    template <typename Key>
    NodeRef &child(const NodeRef &parent, ChildKind kind, qint64 id, qint64 other, const Key &key);
    NodeRef &albumChild(const NodeRef &parent, qint64 albumId, const Album &album);
    NodeRef &namedChild(const NodeRef &parent, qint64 id, const QString &name);
    // The Artists or Artists/Albums node of the artist a track is filed under.
    NodeRef &filingArtist(const NodeRef &parent, const Album &album, const QList<qint64> &artistIds);
    // Stores the entry (numbered index) in the node unless the node has
    // children, as addTrackToTree() does.
    void place(ZelCategoryType type, NodeRef &ref, quint32 index, qint64 trackId);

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
    QHash<QList<qint64>, GenrePath> m_genrePaths;
    QHash<QPair<qint64, QList<qint64>>, QString> m_artistsTexts;

    std::unordered_map<ChildKey, NodeRef, ChildKeyHash> m_children;
    std::unordered_map<QPair<qint64, QString>, NodeRef, FolderKeyHash> m_trackFolders;
    QHash<const ZelCategoryNode *, int> m_slotOfNode;
    std::vector<Slot> m_slots;

    std::vector<Group> m_groups;
    QHash<QPair<qint64, QPair<QString, QString>>, int> m_groupOf;
    std::vector<Entry> m_entries;
};

#endif // ZELCATEGORYTREEBUILDER_H
