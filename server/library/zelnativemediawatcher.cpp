#include "zelnativemediawatcher.h"

#include <QMutexLocker>

#include <algorithm>

ZelNativeMediaWatcher *ZelNativeMediaWatcher::instance()
{
    static QMutex mutex;
    static ZelNativeMediaWatcher *watcher = nullptr;
    QMutexLocker locker(&mutex);
    if (!watcher)
        watcher = new ZelNativeMediaWatcher;
    return watcher;
}

ZelNativeMediaWatcher::ZelNativeMediaWatcher() = default;

QStringList ZelNativeMediaWatcher::watchedDirectories() const
{
    QMutexLocker locker(&m_mutex);
    return m_watched;
}

void ZelNativeMediaWatcher::addDirectory(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    if (!m_watched.contains(path))
        m_watched.append(path);
}

void ZelNativeMediaWatcher::removeDirectory(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(),
                        [&path](const QString &watched) { return watched.startsWith(path); }),
        m_watched.end());
}

void ZelNativeMediaWatcher::removeAllDirectories()
{
    QMutexLocker locker(&m_mutex);
    m_watched.clear();
}

void ZelNativeMediaWatcher::ignoreChanges(const QString &, int) { }
