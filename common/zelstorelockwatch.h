#ifndef ZELSTORELOCKWATCH_H
#define ZELSTORELOCKWATCH_H

#include <QObject>
#include <QString>

class QSocketNotifier;

// Tells when a program's lock of the store folder
// (ZelSingleInstance::lockStoreFolder) is let go: its holder has ended,
// however it ended, killed too, since the kernel drops the lock with the
// holder's descriptor. The close of that descriptor, which opened the file
// for writing, is reported by inotify on the lock file; the lock is looked at
// again then, in the event loop of the thread that made the watch.
class ZelStoreLockWatch : public QObject
{
    Q_OBJECT

public:
    explicit ZelStoreLockWatch(const QString &programName, QObject *parent = nullptr);
    ~ZelStoreLockWatch() override;

    // Whether the lock was held when the watch began and is watched: only
    // then does released() come.
    bool isWatching() const { return m_fd >= 0; }

signals:
    // Once, when the lock is no longer held.
    void released();

private:
    void check();
    void stopWatching();

    QString m_programName;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

#endif // ZELSTORELOCKWATCH_H
