#ifndef ZELNATIVEMEDIAWATCHER_H
#define ZELNATIVEMEDIAWATCHER_H

#include "zelmediawatcher.h"

#include <QMutex>

// The server's library watcher on the operating system's change notices.
//
// The notice handling is not part of this build yet: the watch list is kept,
// so start-up and shut-down already fill and empty it, but no change is
// reported.
class ZelNativeMediaWatcher : public ZelMediaWatcher
{
    Q_OBJECT

public:
    static ZelNativeMediaWatcher *instance();

    QStringList watchedDirectories() const;

public slots:
    void addDirectory(const QString &path) override;
    void removeDirectory(const QString &path) override;
    void removeAllDirectories() override;
    void ignoreChanges(const QString &path, int msecs) override;

private:
    ZelNativeMediaWatcher();

    mutable QMutex m_mutex;
    QStringList m_watched;
};

#endif // ZELNATIVEMEDIAWATCHER_H
