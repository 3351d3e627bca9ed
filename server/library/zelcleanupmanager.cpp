#include "zelcleanupmanager.h"

#include "logger.h"

#include <QMutexLocker>

ZelCleanupManager *ZelCleanupManager::instance()
{
    static QMutex mutex;
    static ZelCleanupManager *manager = nullptr;
    QMutexLocker locker(&mutex);
    if (!manager) {
        manager = new ZelCleanupManager;
        manager->start(QThread::LowestPriority);
    }
    return manager;
}

ZelCleanupManager::ZelCleanupManager() = default;

bool ZelCleanupManager::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return m_idle;
}

int ZelCleanupManager::busyCount() const
{
    return 0;
}

void ZelCleanupManager::cancelProcess()
{
    Logger::message(QStringLiteral("ZelCleanupManager::cancelProcess()"));
}
