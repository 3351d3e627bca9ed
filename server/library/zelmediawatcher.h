#ifndef ZELMEDIAWATCHER_H
#define ZELMEDIAWATCHER_H

#include <QObject>
#include <QStringList>

// A watcher of library folders: folders go on and off its watch list, notices
// for a path can be silenced for a while, and batches of changed folders leave
// it through directoriesChanged, already reduced to top-level paths.
class ZelMediaWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // Start watching a folder tree.
    virtual void addDirectory(const QString &path) = 0;
    // Stop watching path and every watched folder below it, matched by
    // whole path elements ("/music/Rock" leaves "/music/Rockabilly" alone).
    // An empty path names no folder and removes nothing.
    virtual void removeDirectory(const QString &path) = 0;
    virtual void removeAllDirectories() = 0;
    // Ignore notices for path until now plus msecs milliseconds.
    virtual void ignoreChanges(const QString &path, int msecs) = 0;

signals:
    void directoriesChanged(const QStringList &dirs);
};

#endif // ZELMEDIAWATCHER_H
