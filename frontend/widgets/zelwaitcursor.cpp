/*
 * Keeps a list of who is waiting and ties the application's override cursor to whether that list
 * is empty. show() and hide() check the id first, then change the list and the cursor under one
 * mutex, so the two stay in step.
 */
#include "zelwaitcursor.h"

#include "logger.h"

#include <QApplication>
#include <QMutexLocker>

namespace {

// Indexed by caller id, so the order must follow the enum. A name left out at the end still
// compiles and leaves a null pointer.
const char *const callerNames[ZelWaitCursor::CallerCount] = {
    "Progress indicator",
    "Tracks loader",
    "Tracks sorter",
    "Tracks submiter",
    "Server activator",
    "Tags editor",
    "Column resize",
    "All tracks container",
    "All scaled covers container",
    "Set cover art",
    "Track submiter",
    "Share Browser",
    "Track table model reset",
    "Waiting for playback starts",
    "Bug reporter form",
};

bool isCaller(int caller)
{
    return caller >= 0 && caller < ZelWaitCursor::CallerCount;
}

} // namespace

ZelWaitCursor *ZelWaitCursor::instance()
{
    static ZelWaitCursor *cursor = new ZelWaitCursor;
    return cursor;
}

QString ZelWaitCursor::callerName(int caller)
{
    return isCaller(caller) ? QString::fromLatin1(callerNames[caller]) : QString();
}

QList<int> ZelWaitCursor::callers()
{
    QMutexLocker locker(&m_mutex);
    // Returns a copy, which the caller can read after the lock is released.
    return m_callers;
}

void ZelWaitCursor::show(int caller, bool force)
{
    if (!isCaller(caller)) {
        Logger::warning(QStringLiteral("ZelWaitCursor::show(): unknown caller %1 ignored").arg(caller));
        return;
    }
    QMutexLocker locker(&m_mutex);
    // Logged before the append, so the first caller shows a total of 0; hide() logs after its
    // removal.
    Logger::message(QStringLiteral("Show wait cursor. Caller: %1 | Total calls: %2")
                        .arg(callerName(caller))
                        .arg(m_callers.size()));
    if (force || !m_callers.contains(caller)) {
        // Qt stacks override cursors, so a second set would need a second restore.
        if (m_callers.isEmpty())
            QApplication::setOverrideCursor(Qt::WaitCursor);
        m_callers.append(caller);
        return;
    }
    Logger::message(QStringLiteral("Show wait cursor. This caller already in list"));
}

void ZelWaitCursor::hide(int caller)
{
    if (!isCaller(caller)) {
        Logger::warning(QStringLiteral("ZelWaitCursor::hide(): unknown caller %1 ignored").arg(caller));
        return;
    }
    QMutexLocker locker(&m_mutex);
    // Removes one entry only: after show(1) and show(1, true) the list is [1, 1], the first
    // hide(1) leaves [1] and the cursor stays, the second restores it.
    if (m_callers.removeOne(caller)) {
        Logger::message(QStringLiteral("Hide wait cursor. Caller: %1 | Total calls: %2")
                            .arg(callerName(caller))
                            .arg(m_callers.size()));
        if (m_callers.isEmpty())
            QApplication::restoreOverrideCursor();
    } else {
        Logger::message(
            QStringLiteral("Hide wait cursor. There is no %1 caller in list").arg(callerName(caller)));
    }
    for (int waiting : std::as_const(m_callers))
        Logger::debug(QStringLiteral("Still in wait: ") + callerName(waiting));
}
