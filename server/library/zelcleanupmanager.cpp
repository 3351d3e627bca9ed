/*
 * Runs a batch of track clean-ups on a fixed set of worker threads and gathers their results into
 * one report. start() fills the queue, handOut() moves tracks to free workers, and the workers'
 * queued signals come back to threadFinished(), which sends progress and closes the batch once
 * nothing is queued or busy. The queue, the report and the idle flag are shared between threads
 * under one mutex. A watchdog, restarted as results arrive, calls cancelProcess() when they stop
 * coming, and terminateThreads() follows after a delay.
 */
#include "zelcleanupmanager.h"

#include "logger.h"
#include "zelcleanupthread.h"
#include "zelstream.h"
#include "zelthreadbody.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>

namespace {

// Atomic because the manager's thread and the thread its slots run on both read it through
// scaled().
std::atomic<int> timeScalePermille { 1000 };

} // namespace

// The lock keeps two first callers from making two managers. The caller that makes it also fixes
// the thread its slots and watchdog belong to, so that thread needs a running event loop.
ZelCleanupManager *ZelCleanupManager::instance()
{
    static QMutex mutex;
    static ZelCleanupManager *manager = nullptr;
    QMutexLocker locker(&mutex);
    if (!manager) {
        manager = new ZelCleanupManager;
        manager->QThread::start(QThread::LowestPriority);
    }
    return manager;
}

ZelCleanupManager::ZelCleanupManager()
    : m_pace(scaled(requestPaceMs))
    , m_watchdog(new QTimer(this))
{
    // Queued connections copy their arguments into an event, which needs these types known to Qt's
    // meta-object system by name.
    qRegisterMetaType<ZelFullTrackInfo>("ZelFullTrackInfo");
    qRegisterMetaType<sProgressState>("sProgressState");
    m_watchdog->setInterval(scaled(watchdogMs));
    for (ZelCleanupThread *&worker : m_workers) {
        worker = new ZelCleanupThread(&m_pace, this);
        connect(worker,
            qOverload<const ZelFullTrackInfo &, const ZelFullTrackInfo &>(&ZelCleanupThread::workFinished),
            this,
            qOverload<const ZelFullTrackInfo &, const ZelFullTrackInfo &>(&ZelCleanupManager::threadFinished),
            Qt::QueuedConnection);
        connect(worker, qOverload<>(&ZelCleanupThread::workFinished), this,
            qOverload<>(&ZelCleanupManager::threadFinished), Qt::QueuedConnection);
        connect(worker, &ZelCleanupThread::serviceUnreachable, this, &ZelCleanupManager::serviceUnreachable,
            Qt::QueuedConnection);
    }
}

void ZelCleanupManager::setTimeScale(int permille)
{
    // A new scale reaches a timer only when that timer is next started; the hand-out timer keeps
    // the interval it got when run() began.
    timeScalePermille = qMax(1, permille);
}

int ZelCleanupManager::scaled(int msecs)
{
    // The product is taken in 64 bits, as 30000 ms at a large scale would overflow an int. The
    // result is at least 1 ms: 2000 ms at 10 permille gives 20, and 50 ms at 10 permille gives 1
    // instead of 0.
    return int(qMax<qint64>(1, qint64(msecs) * timeScalePermille / 1000));
}

void ZelCleanupManager::run()
{
    zelRunThreadBody(QStringLiteral("ZelCleanupManager::run()"), [this] {
        // The hand-out runs on this thread's event loop, so the shut-down's
        // quit() ends it at once instead of after a 2000 ms sleep.
        QTimer handOutTimer;
        connect(
            &handOutTimer, &QTimer::timeout, &handOutTimer, [this] { handOut(); }, Qt::DirectConnection);
        handOutTimer.start(scaled(handOutIntervalMs));
        exec();
    });
}

void ZelCleanupManager::handOut()
{
    // Set again on each tick, so a changed time scale also reaches the pace the workers share.
    m_pace.setInterval(scaled(requestPaceMs));
    QMutexLocker locker(&m_mutex);
    if (m_queue.isEmpty()) {
        locker.unlock();
        stopWatchdog();
        return;
    }
    for (ZelCleanupThread *worker : m_workers) {
        // An abandoned worker may still sit in its last request.
        if (worker->isBusy() || worker->isRunning())
            continue;
        worker->setTrack(m_queue.takeFirst());
        worker->start(priority());
        // One track per tick at most; with no free worker the track stays at the head of the queue
        // for a later tick.
        break;
    }
}

void ZelCleanupManager::start(const ZelFullTrackInfo &track)
{
    bool fresh = false;
    {
        QMutexLocker locker(&m_mutex);
        // Must be worked out before the append below, which would make the queue non-empty and
        // hide that a new batch begins.
        fresh = m_queue.isEmpty() && busyCountLocked() == 0;
        if (fresh) {
            m_report.clear();
            m_unreached = 0;
            m_serviceError.clear();
        }
        m_idle = false;
        m_queue.append(track);
        m_total = int(m_queue.size());
    }
    if (fresh)
        emit changeProgressState(sProgressState(3, 0, tr("Cleaning up tracks"), QByteArray()));
    startWatchdog();
}

// Stays false after the last worker ends until threadFinished() has built the report, so it can be
// false while busyCount() is already 0.
bool ZelCleanupManager::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return m_idle;
}

int ZelCleanupManager::busyCount() const
{
    QMutexLocker locker(&m_mutex);
    return busyCountLocked();
}

// The caller must hold m_mutex. The mutex is not recursive, so locking it again here would
// deadlock.
int ZelCleanupManager::busyCountLocked() const
{
    int busy = int(m_queue.size());
    for (const ZelCleanupThread *worker : m_workers) {
        if (worker->isBusy())
            ++busy;
    }
    return busy;
}

void ZelCleanupManager::startWatchdog()
{
    // A QTimer may only be started from its own thread, while start() may be called from any; from
    // another thread this is posted to the timer's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // threadFinished() cuts this connection when a batch ends, so each start makes it
            // anew; the unique flag keeps repeated starts from calling cancelProcess() several
            // times per timeout.
            connect(
                m_watchdog, &QTimer::timeout, this, &ZelCleanupManager::cancelProcess, Qt::UniqueConnection);
            m_watchdog->start(scaled(watchdogMs));
        },
        Qt::AutoConnection);
}

void ZelCleanupManager::stopWatchdog()
{
    QMetaObject::invokeMethod(m_watchdog, &QTimer::stop, Qt::AutoConnection);
}

void ZelCleanupManager::threadFinished(const ZelFullTrackInfo &before, const ZelFullTrackInfo &after)
{
    Logger::message(QStringLiteral("Update track info"));
    {
        QMutexLocker locker(&m_mutex);
        // A result that comes after the report was sent (a worker that ended
        // just as the clean-up was cancelled) belongs to no report.
        if (m_idle)
            return;
        // Added before the call below, which takes the last pair's file name for the progress text
        // and may put the list into the final report.
        m_report.append(qMakePair(before, after));
    }
    threadFinished();
}

void ZelCleanupManager::serviceUnreachable(const QString &error)
{
    Logger::warning(QStringLiteral("ZelCleanupManager: a track could not be looked up: ") + error);
    QMutexLocker locker(&m_mutex);
    // Comes just before its worker's threadFinished(), so never after the
    // report of its clean-up was sent.
    if (m_idle)
        return;
    ++m_unreached;
    m_serviceError = error;
}

void ZelCleanupManager::threadFinished()
{
    Logger::debug(QStringLiteral("ZelCleanupManager::threadFinished"));
    int busy = 0;
    int total = 0;
    QString lastName;
    bool done = false;
    QByteArray report;
    QString reportText;
    {
        QMutexLocker locker(&m_mutex);
        if (m_idle)
            return;
        // Each finished track gives the rest a full watchdog interval again.
        m_watchdog->start(scaled(watchdogMs));
        busy = busyCountLocked();
        total = m_total;
        Logger::debug(QStringLiteral("Count: %1 Size: %2").arg(total).arg(busy));
        if (!m_report.isEmpty())
            lastName = m_report.last().first.track.FileName;
        if (busy == 0) {
            Logger::message(QStringLiteral("Create clenup report"));
            m_watchdog->stop();
            disconnect(m_watchdog, &QTimer::timeout, this, &ZelCleanupManager::cancelProcess);
            // Set under the same lock that found nothing left, so later calls return early and the
            // report goes out once. It is also set before the signals below, so a receiver of
            // state 4 that asks isIdle() does not see this batch as running.
            m_idle = true;
            report = reportBytes();
            // A track whose every request failed was not looked up at all:
            // with the service unreachable the report would otherwise read
            // as if it knew none of the tracks.
            if (m_unreached > 0)
                reportText = tr("%1 track(s) could not be looked up: the MusicBrainz service did not "
                                "answer (%2)")
                                 .arg(m_unreached)
                                 .arg(m_serviceError);
            done = true;
        }
    }
    if (total > 0) {
        // The busy count includes workers as well as the queue and can exceed the total, hence the
        // floor of 0. With a total of 4 and 1 busy, 3 are finished and the progress is 75.
        const int finished = qMax(0, total - busy);
        const QString text = lastName.isEmpty() ? QString()
                                                : QStringLiteral("%1: %2 (%3 of %4)")
                                                      .arg(tr("Cleaning up tracks"), lastName)
                                                      .arg(finished)
                                                      .arg(total);
        emit changeProgressState(sProgressState(5, finished * 100 / total, text, QByteArray()));
    }
    if (done)
        emit changeProgressState(sProgressState(4, 0, reportText, report));
}

// Reads m_report without locking, so the caller must hold m_mutex. A reader must set the same
// stream version and take the name first, then the list of pairs.
QByteArray ZelCleanupManager::reportBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << QStringLiteral("CleanUpReport") << m_report;
    return bytes;
}

void ZelCleanupManager::cancelProcess()
{
    Logger::debug(QStringLiteral("ZelCleanupManager::cancelProcess"));
    bool anything = false;
    {
        QMutexLocker locker(&m_mutex);
        int canceled = 0;
        for (ZelCleanupThread *worker : m_workers) {
            if (worker->isBusy()) {
                worker->cancel();
                ++canceled;
            }
        }
        anything = canceled + m_queue.size() != 0;
        if (anything) {
            Logger::debug(QStringLiteral("All processes must be canceled soon."));
            // Emptied along with the cancel flags; otherwise the next hand-out would give waiting
            // tracks to workers and the batch would go on.
            m_queue.clear();
        } else {
            Logger::debug(QStringLiteral("Nothing to cancel"));
        }
    }
    if (!anything)
        return;
    // Workers waiting for their turn look at their cancel flag now.
    m_pace.wakeAll();
    // The single shot needs a thread with an event loop, which the caller's may lack, so it is set
    // up on the manager object's own thread.
    QMetaObject::invokeMethod(
        this,
        [this] { QTimer::singleShot(scaled(terminateDelayMs), this, &ZelCleanupManager::terminateThreads); },
        Qt::QueuedConnection);
}

void ZelCleanupManager::terminateThreads()
{
    Logger::debug(QStringLiteral("ZelCleanupManager::terminateThreads"));
    {
        QMutexLocker locker(&m_mutex);
        for (ZelCleanupThread *worker : m_workers) {
            if (worker->isBusy())
                worker->forceStop();
        }
    }
    // Closes the batch with the results gathered so far if nothing counts as busy any more; if the
    // workers already ended it in time, the idle flag makes this call do nothing.
    threadFinished();
    Logger::debug(QStringLiteral("All processes must be terminated."));
}
