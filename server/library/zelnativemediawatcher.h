#ifndef ZELNATIVEMEDIAWATCHER_H
#define ZELNATIVEMEDIAWATCHER_H

#include "zelmediawatcher.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <functional>

class QTimer;
class ZelThreadedTaskExecutor;

// The server's library watcher on the system's folder-change notices
// (inotify through QFileSystemWatcher).
//
// Notices are collected and handled in batches: a batch is looked at on the
// first tick of a 10 s timer that comes at least 15 s after the last notice;
// only paths whose modification time moved by more than 100 ms (or that are
// gone) are reported, reduced to the top-level folders among them. Notices in
// the first 300 s after the first one ever received are dropped: they are the
// echo of the start-up scans.
//
// Threads: QFileSystemWatcher is not thread-safe and handles its notices on
// the thread that owns it, so every call on it runs on this object's thread
// (the main thread); removeDirectory and removeAllDirectories called from
// another thread are handed over there and return at once. Folder trees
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

    // Notices in this time after the first notice ever received are dropped.
    static constexpr qint64 startupQuietMs = 300000;
    // A batch waits until no notice came for this long.
    static constexpr qint64 quietMs = 15000;
    // How often a waiting batch is looked at.
    static constexpr int batchIntervalMs = 10000;
    // A path counts as changed when its modification time moved by more.
    static constexpr qint64 modificationThresholdMs = 100;

    static ZelNativeMediaWatcher *instance();

    explicit ZelNativeMediaWatcher(Clock clock = Clock(), QObject *parent = nullptr);
    ~ZelNativeMediaWatcher() override;

    // The folders on the system watcher. Call it on the watcher's thread.
    QStringList watchedDirectories() const;

public slots:
    void addDirectory(const QString &path) override;
    // Unwatches path and every watched path below it (by whole path
    // elements: removing "Music" leaves "Music2" watched).
    void removeDirectory(const QString &path) override;
    void removeAllDirectories() override;
    void ignoreChanges(const QString &path, int msecs) override;

    // A notice for a folder or file; connected to the system watcher.
    void changed(const QString &dir);
    // The batch timer's tick.
    void process();
    // Runs on the helper thread: walks and hands over one MediaWatcherTask.
    void executeTask(const QVariant &task);
    void doSomeDebug();

private:
    QDateTime now() const;
    bool isOnOwnThread() const;
    void enqueueTree(const QString &path, bool recursive);
    void addDirectoryTree(const QString &path, bool recursive);
    void collectTree(const QString &path, bool recursive, const QStringList &trail, QStringList &folders);
    void watchPaths(const QStringList &paths);
    void watchPath(const QString &path);
    static QDateTime modificationTime(const QString &path);
    static QStringList topLevelPaths(QStringList paths);

    mutable QMutex m_mutex;
    QFileSystemWatcher m_watcher;
    QStringList m_pendingChanges;
    QMap<QString, QDateTime> m_modificationTimes;
    QDateTime m_lastChange;
    ZelThreadedTaskExecutor *m_executor;
    QMap<QString, QDateTime> m_ignoreUntil;
    QTimer *m_batchTimer;

    Clock m_clock;
    // When the first notice came; main thread only.
    QDateTime m_firstNotice;
    bool m_watchFailureLogged = false;
};

#endif // ZELNATIVEMEDIAWATCHER_H
