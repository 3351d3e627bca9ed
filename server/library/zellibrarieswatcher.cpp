/*
 * Processes the thread's pending events once, unless stop() came first. The flag that stop() sets
 * under the mutex is not cleared again, so a thread started after it ends without processing
 * events.
 */
#include "zellibrarieswatcher.h"

#include "zelthreadbody.h"

#include <QCoreApplication>
#include <QMutexLocker>

ZelLibrariesWatcher::ZelLibrariesWatcher(QObject *parent)
    : QThread(parent)
{ }

ZelLibrariesWatcher::~ZelLibrariesWatcher()
{
    stop();
}

bool ZelLibrariesWatcher::stop(int msecs)
{
    {
        QMutexLocker locker(&m_mutex);
        m_stop = true;
    }
    requestInterruption();
    return wait(QDeadlineTimer(msecs));
}

void ZelLibrariesWatcher::run()
{
    zelRunThreadBody(QStringLiteral("ZelLibrariesWatcher::run()"), [this] {
        {
            QMutexLocker locker(&m_mutex);
            if (m_stop)
                return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    });
}
