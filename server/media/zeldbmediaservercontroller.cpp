#include "zeldbmediaservercontroller.h"

#include "logger.h"
#include "zelmediadb.h"
#include "zeltrackref.h"

#include <QMutexLocker>

ZelDbMediaServerController *ZelDbMediaServerController::instance()
{
    // A function-local static is built once even when threads race for it.
    static ZelDbMediaServerController controller;
    return &controller;
}

ZelDbMediaServerController::ZelDbMediaServerController()
{
    ZelTrackTreeObserver::setInstance(this);
}

ZelDbMediaServerController::~ZelDbMediaServerController()
{
    if (ZelTrackTreeObserver::instance() == this)
        ZelTrackTreeObserver::setInstance(nullptr);
}

bool ZelDbMediaServerController::isRunning() const
{
    QMutexLocker locker(&m_mutex);
    return m_running;
}

// The UPnP device is not part of this build yet: start and stop only keep the
// state, so start-up and shut-down already run their full course.
void ZelDbMediaServerController::start()
{
    QMutexLocker locker(&m_mutex);
    if (m_running)
        return;
    m_running = true;
    Logger::message(QStringLiteral("ZelDbMediaServerController::start(): the UPnP device is not part of this build"));
}

void ZelDbMediaServerController::stop()
{
    QMutexLocker locker(&m_mutex);
    if (!m_running)
        return;
    m_running = false;
    Logger::message(QStringLiteral("ZelDbMediaServerController::stop()"));
}

void ZelDbMediaServerController::restart()
{
    stop();
    start();
}

void ZelDbMediaServerController::addTrack(const ZelTrackRef &)
{
}

void ZelDbMediaServerController::removeTrack(const ZelTrackRef &)
{
}

void ZelDbMediaServerController::addTrackToTree(ZelMediaDb *db, qint64 trackId)
{
    addTrack(ZelTrackRef(db, trackId));
}

void ZelDbMediaServerController::removeTrackFromTree(ZelMediaDb *db, qint64 trackId)
{
    removeTrack(ZelTrackRef(db, trackId));
}

void ZelDbMediaServerController::updateCategory(int)
{
}
