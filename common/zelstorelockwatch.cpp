#include "zelstorelockwatch.h"

#include "logger.h"
#include "zelsingleinstance.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

ZelStoreLockWatch::ZelStoreLockWatch(const QString &programName, QObject *parent)
    : QObject(parent)
    , m_programName(programName)
{
    const QString path = ZelSingleInstance::storeLockPath(programName);
    m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_fd < 0) {
        Logger::warning(
            QStringLiteral("ZelStoreLockWatch: cannot watch %1: %2").arg(path, qt_error_string(errno)));
        return;
    }
    // The watch is set before the lock is looked at, so a release in between
    // is not missed.
    if (::inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
            IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB)
            < 0
        || ZelSingleInstance::storeLockState(programName) != ZelSingleInstance::StoreLockHeld) {
        stopWatching();
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ZelStoreLockWatch::check);
}

ZelStoreLockWatch::~ZelStoreLockWatch()
{
    stopWatching();
}

void ZelStoreLockWatch::check()
{
    char events[4096];
    while (::read(m_fd, events, sizeof events) > 0) { }
    // Another program may have opened the file for writing and closed it
    // again (a second start that gave way): the lock tells.
    if (ZelSingleInstance::storeLockState(m_programName) == ZelSingleInstance::StoreLockHeld)
        return;
    stopWatching();
    emit released();
}

void ZelStoreLockWatch::stopWatching()
{
    // It may be the notifier's own report that is being handled.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
