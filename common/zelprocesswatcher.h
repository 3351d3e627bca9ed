#ifndef ZELPROCESSWATCHER_H
#define ZELPROCESSWATCHER_H

#include <QObject>

class QSocketNotifier;

// Tells from the event loop when a process ends, also one this program did
// not start as its child (a program started detached). It holds a handle on
// the process (a pidfd) that the kernel makes readable when the process
// ends, so nothing is polled. A process that has already gone when the
// watch begins is reported ended at once. Where the kernel has no pidfds
// nothing is watched: isWatching() is false and ended() never comes.
class ZelProcessWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ZelProcessWatcher(qint64 pid, QObject *parent = nullptr);
    ~ZelProcessWatcher() override;

    qint64 pid() const { return m_pid; }
    bool isWatching() const { return m_watching; }
    // Whether the process has ended, as its handle tells now.
    bool hasEnded() const;

    // Ends the process: SIGTERM, and SIGKILL when it still runs after
    // graceMs; waits up to graceMs more for that. Through the handle only, so
    // a process that took the number of one that ended is never reached.
    // True once it has ended (also when it had before); false where it is
    // not watched or still runs.
    bool end(int graceMs);

signals:
    // Emitted once, from the event loop of the watcher's thread.
    void ended(qint64 pid);

private:
    void reportEnded();
    bool waitForEnd(int timeoutMs) const;

    qint64 m_pid;
    int m_handle = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_watching = false;
    bool m_reported = false;
};

#endif // ZELPROCESSWATCHER_H
