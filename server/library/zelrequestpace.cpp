/*
 * Spaces out the requests of several threads through a single next-turn time, kept under a mutex
 * and measured on one running clock; waiters recheck cancellation and time after each wake.
 */
#include "zelrequestpace.h"

#include <QMutexLocker>

ZelRequestPace::ZelRequestPace(int intervalMs)
    : m_intervalMs(intervalMs)
{
    m_clock.start();
}

void ZelRequestPace::setInterval(int intervalMs)
{
    QMutexLocker locker(&m_mutex);
    m_intervalMs = intervalMs;
}

bool ZelRequestPace::waitTurn(const CancelCheck &isCancelled)
{
    QMutexLocker locker(&m_mutex);
    forever
    {
        if (isCancelled && isCancelled())
            return false;
        const qint64 now = m_clock.elapsed();
        if (now >= m_nextTurn) {
            // Counted from now, so idle time saves up no burst: with an interval of 1000, a turn
            // taken at 5300 sets the next to 6300.
            m_nextTurn = now + m_intervalMs;
            return true;
        }
        m_condition.wait(&m_mutex, QDeadlineTimer(m_nextTurn - now));
    }
}

bool ZelRequestPace::pause(int msecs, const CancelCheck &isCancelled)
{
    QMutexLocker locker(&m_mutex);
    const qint64 end = m_clock.elapsed() + msecs;
    forever
    {
        if (isCancelled && isCancelled())
            return false;
        const qint64 now = m_clock.elapsed();
        if (now >= end)
            return true;
        m_condition.wait(&m_mutex, QDeadlineTimer(end - now));
    }
}

void ZelRequestPace::wakeAll()
{
    // Taking the mutex keeps the wake from slipping between a waiter's check and its wait.
    QMutexLocker locker(&m_mutex);
    m_condition.wakeAll();
}
