#include "zeltracksupdater.h"

#include "logger.h"

#include <QMutexLocker>

ZelTracksUpdater *ZelTracksUpdater::instance()
{
    static QMutex mutex;
    static ZelTracksUpdater *updater = nullptr;
    QMutexLocker locker(&mutex);
    if (!updater) {
        updater = new ZelTracksUpdater;
        updater->start(QThread::InheritPriority);
        updater->setPriority(QThread::LowestPriority);
    }
    return updater;
}

ZelTracksUpdater::ZelTracksUpdater()
{
    setObjectName(QStringLiteral("ZelTracksUpdater"));
}

bool ZelTracksUpdater::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return !m_writing;
}

void ZelTracksUpdater::cancelProcess()
{
    Logger::message(QStringLiteral("ZelTracksUpdater::cancelProcess"));
}

void ZelTracksUpdater::addTracks(const QList<ZelTrack> &tracks)
{
    Logger::message(QStringLiteral("ZelTracksUpdater: %1 tracks to update; writing tags is not available in this "
                                   "build")
                        .arg(tracks.size()));
}
