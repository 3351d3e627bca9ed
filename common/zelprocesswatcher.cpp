/*
 * Watches a process through a pidfd: the constructor opens it, a socket notifier calls
 * reportEnded() when it turns readable, and end() sends signals through the same handle. Waiting
 * and asking both poll that handle.
 */
#include "zelprocesswatcher.h"

#include "logger.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

ZelProcessWatcher::ZelProcessWatcher(qint64 pid, QObject *parent)
    : QObject(parent)
    , m_pid(pid)
{
    if (pid <= 0)
        return;
#ifdef SYS_pidfd_open
    m_handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (m_handle >= 0) {
        m_watching = true;
        m_notifier = new QSocketNotifier(qintptr(m_handle), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ZelProcessWatcher::reportEnded);
        return;
    }
    if (errno == ESRCH) {
        // Gone before the watch began: its end is reported as any other.
        m_watching = true;
        // Queued, so the creator can still connect to ended() after the constructor returns.
        QMetaObject::invokeMethod(this, &ZelProcessWatcher::reportEnded, Qt::QueuedConnection);
        return;
    }
#endif
    Logger::warning(QStringLiteral("The end of process %1 cannot be watched here").arg(pid));
}

ZelProcessWatcher::~ZelProcessWatcher()
{
    // The notifier goes before the handle is closed, so it never watches a closed descriptor.
    delete m_notifier;
    if (m_handle >= 0)
        ::close(m_handle);
}

void ZelProcessWatcher::reportEnded()
{
    if (m_reported)
        return;
    m_reported = true;
    // The handle stays readable after the end, so an enabled notifier would fire again and again.
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit ended(m_pid);
}

bool ZelProcessWatcher::waitForEnd(int timeoutMs) const
{
    // Without a handle, m_watching is true only for a process that was gone at the start.
    if (m_handle < 0)
        return m_watching;
    // The handle turns readable when the process ends.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        pollfd entry { m_handle, POLLIN, 0 };
        // After an interrupted poll only the time left is waited, so signals do not stretch the
        // timeout.
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool ZelProcessWatcher::hasEnded() const
{
    return m_reported || waitForEnd(0);
}

bool ZelProcessWatcher::end(int graceMs)
{
    if (!m_watching)
        return false;
    // Also covers the watch without a handle, so the loop below has a valid one.
    if (hasEnded())
        return true;
#ifdef SYS_pidfd_send_signal
    for (const int signal : { SIGTERM, SIGKILL }) {
        // ESRCH means the process is already gone, which the wait below confirms.
        if (::syscall(SYS_pidfd_send_signal, m_handle, signal, nullptr, 0) != 0 && errno != ESRCH) {
            Logger::warning(QStringLiteral("Process %1 could not be sent signal %2 (errno %3)")
                                .arg(m_pid)
                                .arg(signal)
                                .arg(errno));
            return false;
        }
        if (waitForEnd(graceMs))
            return true;
    }
#endif
    return false;
}
