/*
 * Keeps a list of streams with their deadlines and runs a check on those that expire. Arming and
 * disarming change the list under the mutex, then have the timer set again on the watchdog's own
 * thread. When it fires, checkSemaphores removes the expired entries, checks them and points the
 * timer at the next deadline.
 */
#include "zelstreamwatchdog.h"

#include "logger.h"
#include "zelffmpegstream.h"

#include <QMutexLocker>
#include <QThread>

#include <limits>

ZelStreamWatchdog::ZelStreamWatchdog(QObject *parent)
    : QObject(parent)
    , m_check([](ZelFfmpegStream *stream) { stream->checkSemaphoreState(); })
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ZelStreamWatchdog::checkSemaphores);
    m_timer.start(IDLE_TICK_MS);
}

void ZelStreamWatchdog::setCheckFunction(CheckFunction check)
{
    QMutexLocker locker(&m_mutex);
    m_check = std::move(check);
}

void ZelStreamWatchdog::arm(ZelFfmpegStream *stream, int timeoutMs)
{
    {
        // Arming again replaces the old deadline and moves the stream to the end of the list; a
        // negative time-out counts as 0.
        QMutexLocker locker(&m_mutex);
        for (auto it = m_armed.begin(); it != m_armed.end();) {
            if (it->first == stream)
                it = m_armed.erase(it);
            else
                ++it;
        }
        m_armed.append({stream, QDeadlineTimer(qMax(0, timeoutMs), Qt::PreciseTimer)});
    }
    requestReschedule();
}

void ZelStreamWatchdog::disarm(ZelFfmpegStream *stream)
{
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = m_armed.begin(); it != m_armed.end();) {
            if (it->first == stream)
                it = m_armed.erase(it);
            else
                ++it;
        }
    }
    requestReschedule();
}

bool ZelStreamWatchdog::isArmed(ZelFfmpegStream *stream) const
{
    QMutexLocker locker(&m_mutex);
    for (const auto &armed : m_armed) {
        if (armed.first == stream)
            return true;
    }
    return false;
}

void ZelStreamWatchdog::checkSemaphores()
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_armed.isEmpty())
            return;
        bool logged = false;
        for (auto it = m_armed.begin(); it != m_armed.end();) {
            if (!it->second.hasExpired()) {
                ++it;
                continue;
            }
            if (!logged) {
                Logger::debug(QStringLiteral("Check semaphores"));
                logged = true;
            }
            ZelFfmpegStream *stream = it->first;
            // Taken off before the check, so one arming leads to one check at most. The mutex is
            // held and not recursive: a check function that calls arm or disarm would deadlock.
            it = m_armed.erase(it);
            m_check(stream);
        }
    }
    reschedule();
}

// From another thread the timer is set later, through the event loop; a timeout that comes too
// early meanwhile finds no expired entry and checks nothing.
void ZelStreamWatchdog::requestReschedule()
{
    // The timer belongs to the watchdog's thread.
    if (QThread::currentThread() == thread())
        reschedule();
    else
        QMetaObject::invokeMethod(this, &ZelStreamWatchdog::reschedule, Qt::QueuedConnection);
}

void ZelStreamWatchdog::reschedule()
{
    QMutexLocker locker(&m_mutex);
    if (m_armed.isEmpty()) {
        if (m_timer.isSingleShot() || !m_timer.isActive()) {
            m_timer.setSingleShot(false);
            m_timer.start(IDLE_TICK_MS);
        }
        return;
    }
    // With 250 ms and 40 ms left the timer fires once after 40 ms; an expired deadline has 0 left
    // and fires as soon as the event loop runs.
    qint64 earliest = m_armed.first().second.remainingTime();
    for (const auto &armed : m_armed)
        earliest = qMin(earliest, armed.second.remainingTime());
    m_timer.setSingleShot(true);
    m_timer.start(int(qBound(qint64(0), earliest, qint64(std::numeric_limits<int>::max()))));
}
