#include "zelprocesswatcher.h"

#include "logger.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>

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
        QMetaObject::invokeMethod(this, &ZelProcessWatcher::reportEnded, Qt::QueuedConnection);
        return;
    }
#endif
    Logger::warning(QStringLiteral("The end of process %1 cannot be watched here").arg(pid));
}

ZelProcessWatcher::~ZelProcessWatcher()
{
    delete m_notifier;
    if (m_handle >= 0)
        ::close(m_handle);
}

void ZelProcessWatcher::reportEnded()
{
    if (m_reported)
        return;
    m_reported = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit ended(m_pid);
}
