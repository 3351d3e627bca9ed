#ifndef ZELCATEGORYTREE_H
#define ZELCATEGORYTREE_H

#include "zelcategoryentry.h"
#include "zelcategorynode.h"
#include "zelcategorynoderef.h"
#include "zelcategorytrackcounts.h"
#include "zelcategorytype.h"
#include "zeltrackref.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <vector>

class QReadLocker;
class QTextStream;
class ZelAlbum;
class ZelLibrary;
class ZelMediaDbInterface;
class ZelPlayingQueryInterface;
class ZelPlaylist;
class ZelRadio;

// The browsing tree of a collection. The first level holds one node per
// category; below them nodes group the tracks by the category's values, and
// the deepest nodes hold the entries (tracks or radio stations). The frontend
// keeps one per library page, the server one over all libraries for its media
// server; both read the library only through ZelMediaDbInterface.
//
// Locking: every change takes the recursive write lock. childItems, dump,
// categoryNode and rootCategoryTypes take no lock; a reader that runs beside a
// writer holds readLocker() while it walks. lock()/unlock() is a separate mutex
// the tree never takes itself; the frontend uses it to keep a whole build apart
// from the track table's filler.
// The name and id a node key carries: " !!Name" (a group of its own) gives
// the name and -1, "Name$id$12$" the name and 12, any other key itself and
// -1. Both forms must cover the whole key; the id may be null.
QString parseCategoryKey(const QString &key, qint64 *id);

class ZelCategoryTree : public QObject
{
    Q_OBJECT

public:
    // Only the server shows the Libraries category (its media server browses
    // every library at once); the frontend's trees are one library each.
    enum Host {
        FrontendHost,
        ServerHost,
    };

    // A play queue entry: the id and the kind (1 track, 2 radio station).
    using QueueItem = QPair<qlonglong, int>;

    ZelCategoryTree(ZelMediaDbInterface *db, ZelPlayingQueryInterface *playingQuery, qint64 libraryId,
        Host host = FrontendHost);
    ~ZelCategoryTree() override;

    Host host() const { return m_host; }
    qint64 libraryId() const { return m_libraryId; }
    int sortingMode() const { return m_sortingMode; }

    // Keeps, in order, every value that names a category (duplicates stay).
    void setRootCategories(const QList<ZelCategoryType> &categories);
    // 0 classic (the initial mode), 1 genre; any other mode empties the default
    // root list.
    void setSortingMode(int mode);
    QList<ZelCategoryType> rootCategoryTypes() const;

    static QString categoryTypeName(ZelCategoryType type);

    // The root for 0, otherwise the category node of the type, or null.
    QSharedPointer<ZelCategoryNode> categoryNode(ZelCategoryType type) const;
    ZelCategoryNodeRef categoryNodeRef(ZelCategoryType type);
    // The node at the path of keys below the root (the root for an empty path);
    // a null reference when a key is missing.
    ZelCategoryNodeRef nodeRefByPath(const QStringList &path);

    QSharedPointer<QReadLocker> readLocker();
    void lock();
    void unlock();

    // The id at the end of an item key path ("Name$id$12$"), or -1.
    static qint64 parseItemKey(const QStringList &path);
    static QString makeItemKey(const ZelAlbum &album);
    static QString makeItemKey(const ZelPlaylist &playlist);

    // Building and placing tracks.
    static QList<QStringList> trackPaths(
        ZelCategoryType type, const ZelTrackRef &track, const QString &albumKey);
    // Places the entry at every path of the track in the category. Takes no
    // lock: callers hold the write lock.
    void addTrack(ZelCategoryType type, const ZelTrackRef &track, const ZelCategoryEntry &entry,
        const QString &albumKey);
    // Places one track (unless it or its library is marked deleted) in every
    // track category.
    void addTrackToTree(const ZelTrackRef &track);
    // Empties the tree and fills it again; emits TracksAdded every 1000 tracks.
    void build();
    QSharedPointer<ZelCategoryNode> nodeByPath(const QStringList &path, bool create);
    QSharedPointer<ZelCategoryNode> findPath(
        const QSharedPointer<ZelCategoryNode> &node, const QStringList &path, bool create, int index);

    // Incremental changes.
    void updateCategory(ZelCategoryType type);
    void addPlaylist(const ZelPlaylist &playlist);
    void removePlaylist(const ZelPlaylist &playlist);
    void addRadio(const ZelRadio &radio);
    void removeRadio(const ZelRadio &radio);
    void addPlayingQuery(const QList<QueueItem> &queue);
    void removeTrackFromTree(const ZelTrackRef &track);
    void removeTrack(ZelCategoryType type, const ZelTrackRef &track);
    void removeEmptyChildren(const ZelCategoryNodeRef &node);

    // Queries.
    // The children a view shows under a node; nothing under a leaf.
    QList<ZelCategoryNodeRef> childItems(const ZelCategoryNodeRef &node);
    // Writes the subtree to the standard error stream, or to out.
    void dump(const ZelCategoryNodeRef &node, int depth) const;
    void dump(const ZelCategoryNodeRef &node, int depth, QTextStream &out) const;

signals:
    void TracksAdded(int curr, int total);

private:
    // Fills the track categories during build().
    friend class ZelCategoryTreeBuilder;

    // The texts keys are made of, shared by trackPaths() and the builder.
    static const QString &unknownName();
    static const QString &allOtherTracksName();
    // " !!" and the name: a group of its own.
    static QString groupKey(const QString &name);
    // Whether the key names a group of its own (starts with " !!").
    static bool isGroupKey(const QString &key);
    // The key of the category's own node below the root.
    static const QString &categoryKey(ZelCategoryType type);
    static QString albumKeyOf(const ZelTrackRef &track);
    // The item key of the album, named "Unknown" when it has no name.
    static QString albumKeyOf(ZelAlbum album);
    // The one key below Folders of an album in the library.
    static QString folderKey(const QString &albumPath, const ZelLibrary &library);
    // The keys below Libraries of a track's folder in its library.
    static QStringList libraryFolderKeys(const QString &filePath, const ZelLibrary &library);
    // The entry to store, its album and artist and genre texts replaced by
    // equal ones already in the tree, so the entries of one album or artist
    // share one copy (a text per entry cost memory, and the search matches a
    // shared text once). Callers hold the write lock.
    ZelCategoryEntries::Shared sharedEntry(ZelCategoryEntry entry);
    QString sharedText(const QString &text);
    // Places the one shared entry of a track at every path of the track in
    // the category. Takes no lock: callers hold the write lock.
    void addTrackEntry(ZelCategoryType type, const ZelTrackRef &track,
        const ZelCategoryEntries::Shared &entry, const QString &albumKey);
    // The entry the track's records give, to find its stored entry by; an
    // empty one when no entry of the tree carries the track's id.
    ZelCategoryEntry entryToRemove(const ZelTrackRef &track) const;
    // Removes the track's entry (the given one, or else the first carrying
    // its id) from the node at each path and cleans up upwards. Takes no
    // lock: callers hold the write lock.
    void removeTrackAt(const QList<QStringList> &paths, qint64 trackId, const ZelCategoryEntry &entry);
    // Takes the entries below the node out of the entry counts, before the
    // node is emptied.
    void forgetTrackEntries(const QSharedPointer<ZelCategoryNode> &node);
    static void removeEmptyChildrenOf(const QSharedPointer<ZelCategoryNode> &node);
    static void cleanUpwards(QSharedPointer<ZelCategoryNode> node);
    // Frees nodes taken out of the tree on the tree's release thread.
    void releaseLater(std::shared_ptr<std::vector<std::unique_ptr<ZelCategoryNode>>> nodes);
    QSharedPointer<ZelCategoryNode> radioGenreNode(
        const QSharedPointer<ZelCategoryNode> &radios, const ZelRadio &radio);

    mutable QReadWriteLock m_lock { QReadWriteLock::Recursive };
    int m_sortingMode = 0;
    QSharedPointer<ZelCategoryNode> m_root;
    QList<ZelCategoryType> m_rootCategories;
    ZelMediaDbInterface *m_db = nullptr;
    ZelPlayingQueryInterface *m_playingQuery = nullptr;
    qint64 m_libraryId = -1;
    QMutex m_mutex;
    Host m_host = FrontendHost;
    // How many entries of the track categories carry each track id. A
    // removal looks through a node's entries only for an id counted here:
    // every new track is first removed under id -1, and the walk through
    // All Tracks made each such removal cost the size of the library. The
    // counts may run high (a category rebuilt, an equal entry replaced),
    // never low.
    ZelCategoryTrackCounts m_trackEntryCounts;
    // The texts the entries share. A text no entry holds any more is
    // dropped when the set has doubled since the last sweep, so renamed
    // albums and artists do not pile up.
    QSet<QString> m_sharedTexts;
    qsizetype m_sharedTextsSwept = 0;
    // One thread that frees what a build took out of the tree; its
    // destruction waits for the work left.
    QThreadPool m_releases;
};

#endif // ZELCATEGORYTREE_H
