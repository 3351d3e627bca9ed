#ifndef ZELNATIVEMEDIAWATCHER_H
#define ZELNATIVEMEDIAWATCHER_H

#include "zelmediawatcher.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <functional>

class QSocketNotifier;
class QTimer;
class ZelThreadedTaskExecutor;

// The server's library watcher on the system's folder-change notices
// (inotify through QFileSystemWatcher).
//
// Notices are collected and handled in batches: a batch is looked at on the
// first tick of a 10 s timer that comes at least 15 s after the last notice;
// only paths whose modification time moved by more than 100 ms (or that are
// gone) are reported, each once, so a change shows up about 20 s after it
// when no other follows. Notices in the first 300 s after the watcher was
// made (the server's start) are held, not handled: they are mostly the echo
// of the start-up scans. When that time ends, each folder noticed in it is
// handled once as a notice arriving then, so a folder copied in meanwhile is
// still refreshed and watched.
//
// A file rewritten in place (a tag edited by another program) leaves its
// folder's time alone. A second inotify descriptor therefore takes the
// close-after-write events of the files in every watched folder (one watch
// per folder, no per-file watches); a file whose modification time is recent
// then reports its folder without the time test. The same watch tells of a
// watched folder moved away (a library's folder renamed), which the system
// watcher does not report: the folder is noticed and, being gone from its
// path, reported like a deleted one. Closing a file that was only
// opened for writing (as reading tags does) changes nothing and is passed
// over. The same descriptor names the entries made, removed and moved in
// and out of every watched folder: such a change in a folder (other than of
// a dot-name) reports the folder without the time test, like a written
// file. A folder silenced with ignoreChanges (the tag write-back silences
// the folder it writes into for a minute) is not handled while it is silent;
// its notices are looked at once the silence ends, like notices arriving
// then, so a file copied or moved in meanwhile still shows up. The writer's
// own changes do not: it names each file it is about to replace
// (expectOwnReplacement), and the entry its rename makes is passed over, as
// are its copies under dot-names; acceptOwnChange then takes the folder's
// time as it leaves it. Only what the writer named is taken for its own:
// any other entry changed in the folder meanwhile, by another program, is
// still reported by name, though the folder's time was taken as seen.
//
// Threads: QFileSystemWatcher is not thread-safe and handles its notices on
// the thread that owns it, so every call on it runs on this object's thread
// (the main thread); removeDirectory and removeAllDirectories called from
// another thread are handed over there and return at once (removeDirectory
// takes the folders off its own book at once, so a tree added right after it
// is walked against the book as it will be). Folder trees
// given to addDirectory are walked on a helper thread of low priority, which
// then hands the folders it found over to be watched. ignoreChanges may be
// called from any thread. The maps are guarded by one mutex, never held while
// listing folders or emitting.
class ZelNativeMediaWatcher : public ZelMediaWatcher
{
    Q_OBJECT

public:
    // The watcher's notion of now; tests pass their own to step through the
    // waits below without sleeping.
    using Clock = std::function<QDateTime()>;

    // Notices in this time after the watcher was made are held until it
    // ends.
    static constexpr qint64 startupQuietMs = 300000;
    // A closed file counts as written when its modification time is at most
    // this old (by the system clock) when the close is seen.
    static constexpr qint64 recentWriteMs = 60000;
    // A batch waits until no notice came for this long.
    static constexpr qint64 quietMs = 15000;
    // How often a waiting batch is looked at.
    static constexpr int batchIntervalMs = 10000;
    // A path counts as changed when its modification time moved by more.
    static constexpr qint64 modificationThresholdMs = 100;
    // File times come from a coarser clock than the one a scan reads at its
    // start, and may lag it: a folder this much older than the start still
    // counts as changed during the scan.
    static constexpr qint64 scanClockSlackMs = 1000;

    static ZelNativeMediaWatcher *instance();

    explicit ZelNativeMediaWatcher(Clock clock = Clock(), QObject *parent = nullptr);
    ~ZelNativeMediaWatcher() override;

    // The folders on the system watcher. Call it on the watcher's thread.
    QStringList watchedDirectories() const;

    // Watches a folder tree that a scan has just read, as addDirectory does.
    // A folder that this starts to watch and whose time is not before
    // scanBegan changed while the scan ran, unwatched: it is reported as
    // changed. Call it from any thread.
    void addScannedDirectory(const QString &path, const QDateTime &scanBegan);

public slots:
    void addDirectory(const QString &path) override;
    // Unwatches path and every watched path below it (by whole path
    // elements: removing "Music" leaves "Music2" watched).
    void removeDirectory(const QString &path) override;
    void removeAllDirectories() override;
    void ignoreChanges(const QString &path, int msecs) override;
    // The tag write-back is about to rename its written copy copyName over
    // fileName in folder (the file's real folder): the entry that rename
    // makes there is its own, not a change to report. Only that rename is
    // taken, told by the move out of copyName that the system pairs with
    // it: a file another program moves in under the same name meanwhile is
    // still reported. Call it from any thread before the rename, and
    // forgetOwnReplacement when the rename did not happen.
    void expectOwnReplacement(const QString &folder, const QString &copyName, const QString &fileName);
    void forgetOwnReplacement(const QString &folder, const QString &copyName, const QString &fileName);
    // Takes a watched folder's time as it is now as seen: a change this
    // server made itself there is no change to report. Only where the
    // folder's entries are watched by name, which tells any other change
    // made there meanwhile apart: elsewhere the folder's time is the only
    // witness of such a change, and is left alone. Call it from any thread,
    // right after the change.
    void acceptOwnChange(const QString &path);

    // A notice for a folder or file; connected to the system watcher.
    void changed(const QString &dir);
    // The batch timer's tick. Notices held in the start-up time are handled
    // first once that time is over.
    void process();
    // Handles the notices held in the start-up time once it is over; the
    // end of that time calls it.
    void releaseHeldNotices();
    // Handles the notices of folders whose silence has ended, as notices
    // arriving now; the end of the earliest silence calls it.
    void releaseDeferredNotices();
    // Runs on the helper thread: walks and hands over one MediaWatcherTask.
    void executeTask(const QVariant &task);
    void doSomeDebug();

private:
    // A folder by device and inode.
    using FolderKey = QPair<quint64, quint64>;

    void notice(const QString &dir, bool written);
    void noticePath(const QString &dir, bool written);
    void accept(const QString &dir, bool written, const QDateTime &noticed);
    void readWrittenFiles();
    void unwatchWrites(const QString &path);
    // Forgets what is kept of a watch of the written-files descriptor that
    // is gone. Called with the mutex held.
    void forgetWriteWatch(int descriptor);
    static bool folderKey(const QString &path, FolderKey *key);
    void unwatchSystemPaths(const QStringList &paths);
    QDateTime now() const;
    // Whether that moment falls in the start-up quiet.
    bool isStartingUp(const QDateTime &at) const;
    // Has the held notices handled when the start-up quiet ends, as seen
    // from that moment.
    void armStartupEnd(const QDateTime &at);
    // Has releaseDeferredNotices called when the earliest silence of a
    // deferred folder ends, as seen from that moment.
    void armDeferredEnd(const QDateTime &at);
    bool isOnOwnThread() const;
    void enqueueTree(const QString &path, bool recursive, const QDateTime &changedSince = QDateTime());
    void addDirectoryTree(const QString &path, bool recursive, const QDateTime &changedSince);
    void collectTree(const QString &path, bool recursive, const QStringList &trail, QStringList &folders);
    void watchPaths(const QStringList &paths, const QDateTime &changedSince);
    bool watchPath(const QString &path);
    static QDateTime modificationTime(const QString &path);
    static QStringList distinctPaths(QStringList paths);

    mutable QMutex m_mutex;
    QFileSystemWatcher m_watcher;
    QStringList m_pendingChanges;
    QMap<QString, QDateTime> m_modificationTimes;
    QDateTime m_lastChange;
    ZelThreadedTaskExecutor *m_executor;
    QMap<QString, QDateTime> m_ignoreUntil;
    QTimer *m_batchTimer;

    Clock m_clock;
    // When the watcher was made, by its clock: the start-up quiet counts
    // from here. Counted from the first notice instead, it held the first
    // change of a server up for days five minutes, however long ago the
    // start-up scans had ended.
    const QDateTime m_started;
    // Folders noticed in the start-up time, in order, and those of them
    // noticed for a written file; main thread only.
    QStringList m_heldNotices;
    QSet<QString> m_heldWritten;
    QTimer *m_startupEndTimer;
    // Folders noticed while silenced, and whether for a written file; main
    // thread only.
    QHash<QString, bool> m_deferred;
    QTimer *m_deferredTimer;
    // Pending folders noticed for a written file: reported without the time
    // test. Under the mutex.
    QSet<QString> m_writtenFolders;
    // The close-after-write watches: an inotify descriptor of this object's
    // own (-1 when none could be made) and its watches by descriptor and by
    // folder. Under the mutex.
    int m_writesFd = -1;
    QSocketNotifier *m_writesNotifier = nullptr;
    QHash<int, QString> m_writeWatchFolders;
    QHash<QString, int> m_writeWatches;
    // The folder of each watch by device and inode, and back: a writer names
    // a folder by whatever path it reached it under.
    QHash<int, FolderKey> m_writeWatchKeys;
    QHash<FolderKey, int> m_writeWatchByKey;
    // The tag write-back's renames to come, by watch: the copy's name and
    // the name it is renamed over.
    struct OwnReplacement
    {
        QString copyName;
        QString fileName;
        bool operator==(const OwnReplacement &other) const
        {
            return copyName == other.copyName && fileName == other.fileName;
        }
    };
    QHash<int, QList<OwnReplacement>> m_ownReplacements;
    // Its renames under way: the move out of a copy seen, by the cookie that
    // pairs it with the move in, and where that move in is to come.
    QHash<quint32, QPair<int, QString>> m_ownMoves;
    bool m_watchFailureLogged = false;
};

#endif // ZELNATIVEMEDIAWATCHER_H
