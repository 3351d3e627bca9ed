#ifndef ZELNETWORKSHARESWATCHER_H
#define ZELNETWORKSHARESWATCHER_H

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

// Watches the stored network shares, one pass every second, and queues scans
// when a share comes or goes.
//
// The share access is not part of this build yet: the thread runs its passes
// and ends on request, but a pass looks at nothing.
class ZelNetworkSharesWatcher : public QThread
{
    Q_OBJECT

public:
    explicit ZelNetworkSharesWatcher(QObject *parent = nullptr);
    ~ZelNetworkSharesWatcher() override;

    // Asks the thread to end and waits for it at most msecs milliseconds;
    // true when it has ended.
    bool stop(int msecs = 2000);

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
};

#endif // ZELNETWORKSHARESWATCHER_H
