#include "zelcoverartsdownloadmanager.h"

#include "logger.h"

#include <QMutexLocker>

ZelCoverArtsDownloadManager *ZelCoverArtsDownloadManager::instance()
{
    static QMutex mutex;
    static ZelCoverArtsDownloadManager *manager = nullptr;
    QMutexLocker locker(&mutex);
    if (!manager)
        manager = new ZelCoverArtsDownloadManager;
    return manager;
}

ZelCoverArtsDownloadManager::ZelCoverArtsDownloadManager() = default;

bool ZelCoverArtsDownloadManager::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return !m_busy;
}

void ZelCoverArtsDownloadManager::cancelProcess()
{
    Logger::message(QStringLiteral("ZelCoverArtsDownloadManager::cancelProcess()"));
}
