#ifndef ZELNETWORKSHARESWATCHER_H
#define ZELNETWORKSHARESWATCHER_H

#include <QAtomicInt>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class ZelLibrary;
class ZelNetworkShare;

// Watches the share libraries (libraries with a network share), one pass a
// second: a share whose library folder cannot be read is mounted again, a
// visible library whose folder is gone is hidden and a hidden one whose
// folder is back is brought back, each through one scan-queue job per change.
//
// The thread opens its own database connection when it starts and uses it on
// that thread only.
class ZelNetworkSharesWatcher : public QThread
{
    Q_OBJECT

public:
    explicit ZelNetworkSharesWatcher(QObject *parent = nullptr);
    ~ZelNetworkSharesWatcher() override;

    // Asks the thread to end and waits for it at most msecs milliseconds;
    // true when it has ended.
    bool stop(int msecs = 2000);

    // Whether listing the library's folder gives at least one entry; an
    // empty, missing or unreadable folder is not reachable.
    static bool isLibraryReachable(const ZelLibrary &library);
    // Mount and unmount the share of a share library at its library mount
    // folder; types other than 2 and 4 have nothing to mount. Failures are
    // dropped: the next pass tries again.
    static void mountLibraryShare(const ZelLibrary &library, const ZelNetworkShare &share);
    static void unmountLibraryShare(const ZelLibrary &library, const ZelNetworkShare &share);

    // Passes done so far; for tests and diagnostics.
    int passes() const { return m_passes.loadRelaxed(); }

protected:
    void run() override;

private:
    enum Request { NoRequest = 0, HideRequested = 1, ShowRequested = 2 };

    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
    QAtomicInt m_passes;
    // Per library id, the last request sent to the scan queue, so that a
    // change is queued once while the queue has not carried it out yet. Used
    // on the watcher's thread only.
    QMap<qint64, int> m_requests;
};

#endif // ZELNETWORKSHARESWATCHER_H
