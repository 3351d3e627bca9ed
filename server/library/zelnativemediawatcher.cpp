#include "zelnativemediawatcher.h"

#include "fileutils.h"
#include "logger.h"
#include "mediawatchertask.h"
#include "zelfiletree.h"
#include "zelthreadedtaskexecutor.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString inotifyWatchLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine(32)).trimmed();
}

} // namespace

ZelNativeMediaWatcher *ZelNativeMediaWatcher::instance()
{
    static QMutex mutex;
    static ZelNativeMediaWatcher *watcher = nullptr;
    QMutexLocker locker(&mutex);
    if (!watcher) {
        watcher = new ZelNativeMediaWatcher;
        // Its notices and timer need a thread with an event loop for good.
        if (QCoreApplication *app = QCoreApplication::instance())
            watcher->moveToThread(app->thread());
    }
    return watcher;
}

ZelNativeMediaWatcher::ZelNativeMediaWatcher(Clock clock, QObject *parent)
    : ZelMediaWatcher(parent)
    , m_watcher(this)
    , m_executor(new ZelThreadedTaskExecutor(this))
    , m_batchTimer(new QTimer(this))
    , m_clock(std::move(clock))
    , m_started(now())
    , m_startupEndTimer(new QTimer(this))
    , m_deferredTimer(new QTimer(this))
{
    m_executor->setPriority(QThread::LowestPriority);
    qRegisterMetaType<MediaWatcherTask>("MediaWatcherTask");
    connect(m_executor, &ZelThreadedTaskExecutor::executeTask, this, &ZelNativeMediaWatcher::executeTask,
        Qt::DirectConnection);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ZelNativeMediaWatcher::changed);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ZelNativeMediaWatcher::changed);
    connect(m_batchTimer, &QTimer::timeout, this, &ZelNativeMediaWatcher::process);
    m_startupEndTimer->setSingleShot(true);
    connect(m_startupEndTimer, &QTimer::timeout, this, &ZelNativeMediaWatcher::releaseHeldNotices);
    m_deferredTimer->setSingleShot(true);
    connect(m_deferredTimer, &QTimer::timeout, this, &ZelNativeMediaWatcher::releaseDeferredNotices);

    m_writesFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_writesFd >= 0) {
        m_writesNotifier = new QSocketNotifier(qintptr(m_writesFd), QSocketNotifier::Read, this);
        connect(
            m_writesNotifier, &QSocketNotifier::activated, this, &ZelNativeMediaWatcher::readWrittenFiles);
    } else {
        Logger::warning(QStringLiteral("ZelNativeMediaWatcher: no inotify descriptor for written files; "
                                       "files rewritten in place are not seen."));
    }
}

ZelNativeMediaWatcher::~ZelNativeMediaWatcher()
{
    m_executor->exit();
    m_executor->wait();
    delete m_writesNotifier;
    if (m_writesFd >= 0)
        ::close(m_writesFd);
}

QDateTime ZelNativeMediaWatcher::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool ZelNativeMediaWatcher::isOnOwnThread() const
{
    return QThread::currentThread() == thread();
}

QStringList ZelNativeMediaWatcher::watchedDirectories() const
{
    QMutexLocker locker(&m_mutex);
    return m_watcher.directories();
}

void ZelNativeMediaWatcher::addDirectory(const QString &path)
{
    if (path.startsWith(QLatin1String("//"))) {
        Logger::debug(QStringLiteral("Can't add network paths to the file system watcher."));
        return;
    }
    enqueueTree(path, true);
}

void ZelNativeMediaWatcher::addScannedDirectory(const QString &path, const QDateTime &scanBegan)
{
    if (path.startsWith(QLatin1String("//"))) {
        Logger::debug(QStringLiteral("Can't add network paths to the file system watcher."));
        return;
    }
    enqueueTree(path, true, scanBegan.addMSecs(-scanClockSlackMs));
}

void ZelNativeMediaWatcher::enqueueTree(const QString &path, bool recursive, const QDateTime &changedSince)
{
    m_executor->enqueue(QVariant::fromValue(MediaWatcherTask { path, recursive, changedSince }));
}

void ZelNativeMediaWatcher::executeTask(const QVariant &task)
{
    if (!task.canConvert<MediaWatcherTask>() || task.userType() != qMetaTypeId<MediaWatcherTask>())
        return;
    const MediaWatcherTask watcherTask = task.value<MediaWatcherTask>();
    addDirectoryTree(watcherTask.path, watcherTask.recursive, watcherTask.changedSince);
}

void ZelNativeMediaWatcher::addDirectoryTree(
    const QString &path, bool recursive, const QDateTime &changedSince)
{
    QStringList folders;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The store's log and work files change all the time; a library around
    // it would refresh itself again and again.
    if (ZelFileTree::isExcludedFolder(canonical)) {
        Logger::message(QStringLiteral("Won't add '%1' to FileWatcher.").arg(path));
        return;
    }
    collectTree(path, recursive, QStringList { canonical.isEmpty() ? path : canonical }, folders);
    QMetaObject::invokeMethod(
        this, [this, folders, changedSince] { watchPaths(folders, changedSince); }, Qt::QueuedConnection);
}

void ZelNativeMediaWatcher::collectTree(
    const QString &path, bool recursive, const QStringList &trail, QStringList &folders)
{
    const QStringList subFolders = listFolderEntries(path).first;
    folders.append(path);
    if (!recursive)
        return;
    for (const QString &folder : subFolders) {
        {
            QMutexLocker locker(&m_mutex);
            if (m_modificationTimes.contains(folder))
                continue;
        }
        // A link back into the folders above would be walked until the
        // path grew too long.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (ZelFileTree::classifySubFolder(folder, canonical, trail) != ZelFileTree::WalkedFolder)
            continue;
        collectTree(folder, true, trail + QStringList { canonical }, folders);
    }
}

void ZelNativeMediaWatcher::watchPaths(const QStringList &paths, const QDateTime &changedSince)
{
    QStringList changed;
    {
        QMutexLocker locker(&m_mutex);
        for (const QString &path : paths) {
            if (watchPath(path) && changedSince.isValid() && m_modificationTimes.value(path) >= changedSince)
                changed.append(path);
        }
    }
    // A folder that a scan read before it was watched (a new library's) and
    // that changed since: a file copied into an album the walk had passed,
    // or an album made after it, was never seen, and its time, taken just
    // now, hid the change from every later look.
    for (const QString &path : std::as_const(changed)) {
        Logger::message(QStringLiteral("ZelNativeMediaWatcher: changed while scanned: ") + path);
        notice(path, true);
    }
}

bool ZelNativeMediaWatcher::watchPath(const QString &path)
{
    if (m_modificationTimes.contains(path) || !QFileInfo::exists(path)) {
        Logger::message(QStringLiteral("Won't add '%1' to FileWatcher.").arg(path));
        return false;
    }
    // A folder taken off the book may still be on the system watcher until
    // its removal, queued from another thread, runs: it counts as watched.
    if (!m_watcher.addPath(path) && !m_watcher.directories().contains(path)) {
        // The usual reason for an existing folder is the per-user limit of
        // inotify watches; once reached, every further folder fails too.
        if (!m_watchFailureLogged) {
            m_watchFailureLogged = true;
            Logger::warning(
                QStringLiteral("ZelNativeMediaWatcher: cannot watch '%1'; the system's limit of "
                               "watched folders (fs.inotify.max_user_watches, now %2) is probably "
                               "reached. Changes in folders that cannot be watched are not seen.")
                    .arg(path, inotifyWatchLimit()));
        }
        return false;
    }
    m_modificationTimes.insert(path, modificationTime(path));
    if (m_writesFd >= 0) {
        // The system watcher takes no note of a watched folder moved away
        // (a library's folder renamed): that comes here too.
        // Entries made, removed or moved in and out by name: the folder's
        // time alone cannot tell another program's change from the tag
        // write-back's own (see expectOwnReplacement).
        const int watch = ::inotify_add_watch(m_writesFd, QFile::encodeName(path).constData(),
            IN_CLOSE_WRITE | IN_MOVE_SELF | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
        if (watch >= 0) {
            m_writeWatchFolders.insert(watch, path);
            m_writeWatches.insert(path, watch);
            FolderKey key;
            if (folderKey(path, &key)) {
                m_writeWatchKeys.insert(watch, key);
                m_writeWatchByKey.insert(key, watch);
            }
        }
    }
    return true;
}

void ZelNativeMediaWatcher::unwatchWrites(const QString &path)
{
    const auto watch = m_writeWatches.find(path);
    if (watch == m_writeWatches.end())
        return;
    // Two paths of one folder (through a link) share one watch: it stays
    // while the other path is watched.
    const int descriptor = watch.value();
    m_writeWatches.erase(watch);
    if (m_writeWatchFolders.value(descriptor) == path) {
        m_writeWatchFolders.remove(descriptor);
        if (std::find(m_writeWatches.cbegin(), m_writeWatches.cend(), descriptor) == m_writeWatches.cend()) {
            ::inotify_rm_watch(m_writesFd, descriptor);
            forgetWriteWatch(descriptor);
        } else {
            m_writeWatchFolders.insert(descriptor, m_writeWatches.key(descriptor));
        }
    }
}

void ZelNativeMediaWatcher::forgetWriteWatch(int descriptor)
{
    const auto key = m_writeWatchKeys.find(descriptor);
    if (key != m_writeWatchKeys.end()) {
        if (m_writeWatchByKey.value(key.value(), -1) == descriptor)
            m_writeWatchByKey.remove(key.value());
        m_writeWatchKeys.erase(key);
    }
    m_ownReplacements.remove(descriptor);
    for (auto move = m_ownMoves.begin(); move != m_ownMoves.end();) {
        if (move.value().first == descriptor)
            move = m_ownMoves.erase(move);
        else
            ++move;
    }
}

bool ZelNativeMediaWatcher::folderKey(const QString &path, FolderKey *key)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    *key = FolderKey(quint64(status.st_dev), quint64(status.st_ino));
    return true;
}

void ZelNativeMediaWatcher::readWrittenFiles()
{
    QStringList folders;
    QStringList movedAway;
    {
        QMutexLocker locker(&m_mutex);
        // A whole event is at most this long (NAME_MAX + 1 bytes of name).
        alignas(struct inotify_event) char buffer[64 * (sizeof(struct inotify_event) + 256)];
        const QDateTime clock = QDateTime::currentDateTimeUtc();
        const QDateTime noticed = now();
        while (true) {
            const ssize_t length = ::read(m_writesFd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                at += ssize_t(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost, the write-back's own among them: a
                    // folder it writes into (the silenced ones) may have
                    // changed in any way, its time taken as seen regardless.
                    m_ownReplacements.clear();
                    m_ownMoves.clear();
                    for (auto watch = m_writeWatches.cbegin(); watch != m_writeWatches.cend(); ++watch) {
                        const auto silenced = m_ignoreUntil.constFind(watch.key());
                        if (silenced != m_ignoreUntil.constEnd() && silenced.value() > noticed
                            && !folders.contains(watch.key()))
                            folders.append(watch.key());
                    }
                    continue;
                }
                if (event->mask & IN_IGNORED) {
                    // The folder went away, or its watch was removed.
                    const QString folder = m_writeWatchFolders.take(event->wd);
                    if (!folder.isEmpty() && m_writeWatches.value(folder, -1) == event->wd)
                        m_writeWatches.remove(folder);
                    forgetWriteWatch(event->wd);
                    continue;
                }
                if (event->mask & IN_MOVE_SELF) {
                    // Gone from its path, as a deleted folder is.
                    const QString folder = m_writeWatchFolders.value(event->wd);
                    if (!folder.isEmpty() && !movedAway.contains(folder))
                        movedAway.append(folder);
                    continue;
                }
                constexpr quint32 entryChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
                if (!(event->mask & (IN_CLOSE_WRITE | entryChanged)) || event->len == 0)
                    continue;
                const QString name = QFile::decodeName(event->name);
                if (event->mask & IN_MOVED_FROM) {
                    // The write-back's copy renamed away: the move in that
                    // carries its cookie is that rename's other half.
                    const auto own = m_ownReplacements.find(event->wd);
                    if (own != m_ownReplacements.end()) {
                        QList<OwnReplacement> &expected = own.value();
                        const auto it = std::find_if(expected.begin(), expected.end(),
                            [&name](const OwnReplacement &each) { return each.copyName == name; });
                        if (it != expected.end()) {
                            m_ownMoves.insert(event->cookie, { event->wd, it->fileName });
                            expected.erase(it);
                            if (expected.isEmpty())
                                m_ownReplacements.erase(own);
                        }
                    }
                }
                // Dot-names are no music a scan takes: among them the copies
                // the tag write-back and the tag layer write before they
                // replace a file.
                if (event->name[0] == '.')
                    continue;
                if (event->mask & IN_MOVED_TO) {
                    // The write-back's copy renamed over the file it named;
                    // a file moved in under that name by another program
                    // comes with a cookie of its own.
                    const auto own = m_ownMoves.constFind(event->cookie);
                    if (own != m_ownMoves.constEnd() && own.value().first == event->wd
                        && own.value().second == name) {
                        m_ownMoves.erase(own);
                        continue;
                    }
                }
                const QString folder = m_writeWatchFolders.value(event->wd);
                if (folder.isEmpty() || folders.contains(folder))
                    continue;
                const QString file = folder + QLatin1Char('/') + name;
                const auto silenced = m_ignoreUntil.constFind(file);
                if (silenced != m_ignoreUntil.constEnd() && silenced.value() > noticed)
                    continue;
                // An entry made, removed or moved in or out by another
                // program: the folder changed, whatever its time says.
                if (event->mask & entryChanged) {
                    folders.append(folder);
                    continue;
                }
                // Opened for writing and closed unwritten (reading tags opens
                // files so): the file's time did not move.
                const QFileInfo info(file);
                if (!info.isFile())
                    continue;
                const qint64 age = info.lastModified().toUTC().msecsTo(clock);
                if (age > recentWriteMs || age < -recentWriteMs)
                    continue;
                folders.append(folder);
            }
        }
    }
    for (const QString &folder : qAsConst(movedAway))
        notice(folder, false);
    for (const QString &folder : qAsConst(folders))
        notice(folder, true);
}

QDateTime ZelNativeMediaWatcher::modificationTime(const QString &path)
{
    // To the millisecond, not whole seconds: a folder changed twice within
    // one second would otherwise look unchanged the second time.
    return QFileInfo(path).lastModified().toUTC();
}

void ZelNativeMediaWatcher::changed(const QString &dir)
{
    notice(dir, false);
}

void ZelNativeMediaWatcher::notice(const QString &dir, bool written)
{
    // One folder watched under several paths (a link to it inside a
    // library, two libraries naming it differently) is one watch of the
    // system's, which tells of it under one of the paths only: the tracks
    // under the others kept the files gone and lacked the new ones. Two
    // paths of one folder get the same descriptor from the written-files
    // watch.
    QStringList paths { dir };
    {
        QMutexLocker locker(&m_mutex);
        const int watch = m_writeWatches.value(dir, -1);
        if (watch >= 0) {
            for (auto other = m_writeWatches.cbegin(); other != m_writeWatches.cend(); ++other) {
                if (other.value() == watch && other.key() != dir)
                    paths.append(other.key());
            }
        }
    }
    for (const QString &path : std::as_const(paths))
        noticePath(path, written);
}

void ZelNativeMediaWatcher::noticePath(const QString &dir, bool written)
{
    const QDateTime noticed = now();
    if (isStartingUp(noticed)) {
        // Held, once per folder, until the start-up time ends; a path
        // silenced now stays silent, however late its notice is handled.
        {
            QMutexLocker locker(&m_mutex);
            const auto ignored = m_ignoreUntil.constFind(dir);
            if (ignored != m_ignoreUntil.constEnd() && ignored.value() > noticed)
                return;
        }
        if (!m_heldNotices.contains(dir))
            m_heldNotices.append(dir);
        if (written)
            m_heldWritten.insert(dir);
        if (!m_startupEndTimer->isActive())
            armStartupEnd(noticed);
        return;
    }
    releaseHeldNotices();
    accept(dir, written, noticed);
}

bool ZelNativeMediaWatcher::isStartingUp(const QDateTime &at) const
{
    // A clock set back before the start ends the quiet rather than
    // stretching it by the step.
    const qint64 since = m_started.msecsTo(at);
    return since >= 0 && since < startupQuietMs;
}

void ZelNativeMediaWatcher::armStartupEnd(const QDateTime &at)
{
    m_startupEndTimer->start(int(qBound<qint64>(1, startupQuietMs - m_started.msecsTo(at), startupQuietMs)));
}

void ZelNativeMediaWatcher::releaseHeldNotices()
{
    if (m_heldNotices.isEmpty())
        return;
    const QDateTime noticed = now();
    if (isStartingUp(noticed)) {
        // The timer ran ahead of the watcher's clock: look again when it is due.
        armStartupEnd(noticed);
        return;
    }
    const QStringList held = std::exchange(m_heldNotices, QStringList());
    const QSet<QString> written = std::exchange(m_heldWritten, QSet<QString>());
    Logger::message(
        QStringLiteral("ZelNativeMediaWatcher: %1 folder(s) noticed while starting up").arg(held.size()));
    for (const QString &dir : held)
        accept(dir, written.contains(dir), noticed);
}

void ZelNativeMediaWatcher::accept(const QString &dir, bool written, const QDateTime &noticed)
{
    const QStringList subFolders = listFolderEntries(dir).first;
    QStringList watched;
    {
        QMutexLocker locker(&m_mutex);
        watched = m_watcher.directories();
    }
    const QString dirCanonical = QFileInfo(dir).canonicalFilePath();
    for (const QString &folder : subFolders) {
        if (watched.contains(folder))
            continue;
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (ZelFileTree::classifySubFolder(folder, canonical, QStringList { dirCanonical })
            != ZelFileTree::WalkedFolder)
            continue;
        Logger::debug(QStringLiteral("Add: ") + folder);
        // With its whole tree: a folder copied in as "Artist/Album" brings
        // "Album" along, and no notice of "Artist" may ever come for it.
        enqueueTree(folder, true);
    }

    Logger::message(QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + dir);

    QMutexLocker locker(&m_mutex);
    const auto ignored = m_ignoreUntil.find(dir);
    if (ignored != m_ignoreUntil.end()) {
        if (ignored.value() > noticed) {
            // Not now, but once the silence ends: dropped, a file copied in
            // while the tag write-back wrote there did not show up until some
            // later change in that folder.
            Logger::debug(QStringLiteral("... ignore change"));
            const auto deferred = m_deferred.find(dir);
            if (deferred == m_deferred.end())
                m_deferred.insert(dir, written);
            else
                deferred.value() = deferred.value() || written;
            locker.unlock();
            armDeferredEnd(noticed);
            return;
        }
        m_ignoreUntil.erase(ignored);
    }
    m_batchTimer->start(batchIntervalMs);
    m_pendingChanges.append(dir);
    if (written)
        m_writtenFolders.insert(dir);
    m_lastChange = noticed;
}

void ZelNativeMediaWatcher::armDeferredEnd(const QDateTime &at)
{
    QDateTime earliest;
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = m_deferred.cbegin(); it != m_deferred.cend(); ++it) {
            const QDateTime end = m_ignoreUntil.value(it.key());
            if (!earliest.isValid() || end < earliest)
                earliest = end;
        }
    }
    if (!earliest.isValid())
        return;
    m_deferredTimer->start(
        int(qBound<qint64>(1, at.msecsTo(earliest) + 1, qint64(std::numeric_limits<int>::max()))));
}

void ZelNativeMediaWatcher::releaseDeferredNotices()
{
    if (m_deferred.isEmpty())
        return;
    const QDateTime noticed = now();
    QList<QPair<QString, bool>> due;
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = m_deferred.begin(); it != m_deferred.end();) {
            if (m_ignoreUntil.value(it.key()) > noticed) {
                ++it;
                continue;
            }
            due.append(qMakePair(it.key(), it.value()));
            it = m_deferred.erase(it);
        }
    }
    for (const auto &[dir, written] : std::as_const(due))
        accept(dir, written, noticed);
    // Silences still running (one moved on by a later write) are looked at
    // again when they end.
    armDeferredEnd(noticed);
}

void ZelNativeMediaWatcher::expectOwnReplacement(
    const QString &folder, const QString &copyName, const QString &fileName)
{
    FolderKey key;
    if (!folderKey(folder, &key))
        return;
    QMutexLocker locker(&m_mutex);
    const int watch = m_writeWatchByKey.value(key, -1);
    if (watch >= 0)
        m_ownReplacements[watch].append({ copyName, fileName });
}

void ZelNativeMediaWatcher::forgetOwnReplacement(
    const QString &folder, const QString &copyName, const QString &fileName)
{
    FolderKey key;
    if (!folderKey(folder, &key))
        return;
    QMutexLocker locker(&m_mutex);
    const auto own = m_ownReplacements.find(m_writeWatchByKey.value(key, -1));
    if (own != m_ownReplacements.end() && own.value().removeOne({ copyName, fileName })
        && own.value().isEmpty())
        m_ownReplacements.erase(own);
}

void ZelNativeMediaWatcher::acceptOwnChange(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    // Taken as seen, the folder's time no longer tells of a file another
    // program moved in meanwhile: only the watch by name does.
    if (!m_writeWatches.contains(path))
        return;
    const auto stored = m_modificationTimes.find(path);
    if (stored != m_modificationTimes.end())
        stored.value() = modificationTime(path);
}

void ZelNativeMediaWatcher::process()
{
    releaseHeldNotices();
    // Notices whose silence has ended count as arriving now, after this
    // batch: taken in first, they would hold back the folders noticed before
    // them by another quiet time.
    const auto releaseDeferred = qScopeGuard([this] { releaseDeferredNotices(); });
    QStringList batch;
    QStringList rewatch;
    QStringList gone;
    {
        QMutexLocker locker(&m_mutex);
        if (m_lastChange.isNull() || m_lastChange.msecsTo(now()) < quietMs || m_pendingChanges.isEmpty())
            return;
        for (const QString &path : qAsConst(m_pendingChanges)) {
            const QFileInfo info(path);
            if (!info.exists()) {
                // Off the system watcher too, with the vanished folders below
                // it (no notice comes for those): a folder moved away keeps
                // its watches, which would go on naming these paths for it,
                // and a folder made at one of them later would count as
                // watched and never be.
                for (auto watched = m_modificationTimes.begin(); watched != m_modificationTimes.end();) {
                    if (watched.key() == path
                        || (isSameOrInside(watched.key(), path) && !QFileInfo::exists(watched.key()))) {
                        unwatchWrites(watched.key());
                        gone.append(watched.key());
                        watched = m_modificationTimes.erase(watched);
                    } else {
                        ++watched;
                    }
                }
                batch.append(path);
                continue;
            }
            const auto stored = m_modificationTimes.find(path);
            if (stored == m_modificationTimes.end())
                continue;
            const QDateTime modified = modificationTime(path);
            if (stored.value().msecsTo(modified) > modificationThresholdMs) {
                batch.append(path);
                stored.value() = modified;
                if (!info.isFile())
                    rewatch.append(path);
            } else if (m_writtenFolders.contains(path) && !batch.contains(path)) {
                // A file in it was written: the folder's own time tells nothing.
                batch.append(path);
            }
        }
        m_pendingChanges.clear();
        m_writtenFolders.clear();
    }

    if (!gone.isEmpty())
        unwatchSystemPaths(gone);
    for (const QString &folder : qAsConst(rewatch))
        enqueueTree(folder, false);

    if (batch.isEmpty())
        return;
    const QStringList paths = distinctPaths(batch);
    Logger::message(
        QStringLiteral("About to rescan %1 location(s) by ZelNativeMediaWatcher.").arg(paths.size()));
    emit directoriesChanged(paths);
}

QStringList ZelNativeMediaWatcher::distinctPaths(QStringList paths)
{
    // A changed folder inside another changed one stays in the report: the
    // refresh of a folder scans its own files and its new and vanished
    // sub-folders only, so a folder folded into its parent (an album folder
    // whose file was renamed, in a library folder that changed too) was
    // never scanned, and kept tracks of files gone and lacked the new ones.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

void ZelNativeMediaWatcher::removeDirectory(const QString &path)
{
    // An empty path names no folder (and would match every absolute path);
    // final "/"s are dropped so that "Music/" removes what "Music" does.
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder.isEmpty())
        return;
    // The book of watched folders changes at once, whatever the thread: a
    // folder tree added next by the same caller (a library inside the removed
    // one) is walked against it, and would otherwise skip the folders still
    // listed and never watch them again.
    QStringList paths;
    {
        QMutexLocker locker(&m_mutex);
        Logger::message(QStringLiteral("Removing directory '%1' from watch list.").arg(folder));
        for (auto watched = m_modificationTimes.cbegin(); watched != m_modificationTimes.cend(); ++watched) {
            if (isSameOrInside(watched.key(), folder))
                paths.append(watched.key());
        }
        Logger::message(QStringLiteral("About to remove %1 paths from watch list.").arg(paths.size()));
        for (const QString &watched : qAsConst(paths)) {
            m_modificationTimes.remove(watched);
            unwatchWrites(watched);
        }
    }
    if (paths.isEmpty())
        return;
    // The system watcher itself only on its own thread.
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(
            this, [this, paths] { unwatchSystemPaths(paths); }, Qt::QueuedConnection);
        return;
    }
    unwatchSystemPaths(paths);
}

void ZelNativeMediaWatcher::unwatchSystemPaths(const QStringList &paths)
{
    QMutexLocker locker(&m_mutex);
    QStringList removed;
    // A folder watched again since it was taken off the book stays.
    for (const QString &path : paths) {
        if (!m_modificationTimes.contains(path))
            removed.append(path);
    }
    if (!removed.isEmpty())
        m_watcher.removePaths(removed);
}

void ZelNativeMediaWatcher::removeAllDirectories()
{
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(this, &ZelNativeMediaWatcher::removeAllDirectories, Qt::QueuedConnection);
        return;
    }
    QMutexLocker locker(&m_mutex);
    Logger::message(QStringLiteral("Cleaning all watching dirs"));
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_modificationTimes.clear();
    for (auto watch = m_writeWatchFolders.cbegin(); watch != m_writeWatchFolders.cend(); ++watch)
        ::inotify_rm_watch(m_writesFd, watch.key());
    m_writeWatchFolders.clear();
    m_writeWatches.clear();
    m_writeWatchKeys.clear();
    m_writeWatchByKey.clear();
    m_ownReplacements.clear();
    m_ownMoves.clear();
    m_lastChange = QDateTime();
}

void ZelNativeMediaWatcher::ignoreChanges(const QString &path, int msecs)
{
    QMutexLocker locker(&m_mutex);
    const QDateTime until = now().addMSecs(msecs);
    const auto present = m_ignoreUntil.constFind(path);
    if (present == m_ignoreUntil.constEnd() || present.value() < until)
        m_ignoreUntil.insert(path, until);
}

void ZelNativeMediaWatcher::doSomeDebug()
{
    QMutexLocker locker(&m_mutex);
    Logger::debug(QStringLiteral("*** Currently watching for ***"));
    Logger::debug(QStringLiteral("Watching for dirs:"));
    for (const QString &dir : m_watcher.directories())
        Logger::debug(dir);
    Logger::debug(QStringLiteral("Watching for files:"));
    for (const QString &file : m_watcher.files())
        Logger::debug(file);
}
