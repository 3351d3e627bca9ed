#include "zelnetworkshareswatcher.h"

#include <QMutexLocker>

ZelNetworkSharesWatcher::ZelNetworkSharesWatcher(QObject *parent)
    : QThread(parent)
{ }

ZelNetworkSharesWatcher::~ZelNetworkSharesWatcher()
{
    stop();
}

bool ZelNetworkSharesWatcher::stop(int msecs)
{
    {
        QMutexLocker locker(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    requestInterruption();
    return wait(QDeadlineTimer(msecs));
}

void ZelNetworkSharesWatcher::run()
{
    QMutexLocker locker(&m_mutex);
    while (!m_stop)
        m_wake.wait(&m_mutex, 1000);
}
