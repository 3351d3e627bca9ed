#ifndef ZELCLEANUPMANAGER_H
#define ZELCLEANUPMANAGER_H

#include "sprogressstate.h"
#include "zelfulltrackinfo.h"
#include "zelrequestpace.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>

#include <array>

class QTimer;
class ZelCleanupThread;

// The tag clean-up: tracks wait in a queue, the manager's thread hands one
// out every 2000 ms to the first free of ten workers, and when the last
// worker is done one "CleanUpReport" of (before, after) pairs goes out as
// progress state 4; its text says how many tracks could not be looked up
// because the service did not answer, and is empty when all were. The tracks themselves are not changed; only
// the albums the proposals point to are found or made.
//
// Threads: the manager's own thread runs only the hand-out; its slots run on
// the thread that first asked for the instance (the main thread), which
// receives the workers' results queued. start, isIdle, busyCount and
// cancelProcess may be called from any thread. Progress goes out through
// changeProgressState, never while the manager's mutex is held.
class ZelCleanupManager : public QThread
{
    Q_OBJECT

public:
    // Made and started at the lowest priority on the first call.
    static ZelCleanupManager *instance();

    // Adds one track to the clean-up under way, or begins a new one.
    void start(const ZelFullTrackInfo &track);
    using QThread::start;

    bool isIdle() const;
    // Tracks waiting plus workers busy.
    int busyCount() const;

    // Every wait of the clean-up (hand-out, watchdog, cancel, the requests'
    // pace and pause) is multiplied by permille / 1000; tests shorten them.
    static void setTimeScale(int permille);
    static int scaled(int msecs);

    static constexpr int workerCount = 10;
    static constexpr int handOutIntervalMs = 2000;
    static constexpr int watchdogMs = 30000;
    static constexpr int terminateDelayMs = 1000;
    // The service allows about one request a second from one client.
    static constexpr int requestPaceMs = 1000;

signals:
    void changeProgressState(const sProgressState &state);

public slots:
    void cancelProcess();
    void terminateThreads();
    void threadFinished(const ZelFullTrackInfo &before, const ZelFullTrackInfo &after);
    void threadFinished();
    void serviceUnreachable(const QString &error);

protected:
    void run() override;

private:
    ZelCleanupManager();
    void handOut();
    int busyCountLocked() const;
    void startWatchdog();
    void stopWatchdog();
    QByteArray reportBytes() const;

    mutable QMutex m_mutex;
    QList<ZelFullTrackInfo> m_queue;
    int m_total = 0;
    bool m_idle = true;
    ZelRequestPace m_pace;
    std::array<ZelCleanupThread *, workerCount> m_workers {};
    QTimer *m_watchdog;
    QList<QPair<ZelFullTrackInfo, ZelFullTrackInfo>> m_report;
    // Tracks of this clean-up whose look-ups the service never answered,
    // and the last failure's text: said in the report's text.
    int m_unreached = 0;
    QString m_serviceError;
};

#endif // ZELCLEANUPMANAGER_H
