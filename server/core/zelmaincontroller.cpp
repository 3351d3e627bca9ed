#include "zelmaincontroller.h"

#include "appstoredir.h"
#include "fileutils.h"
#include "logger.h"
#include "zelcleanupmanager.h"
#include "zelcommunicationservercontroller.h"
#include "zelconsole.h"
#include "zelcoverartsdownloadmanager.h"
#include "zeldbmediaservercontroller.h"
#include "zelitunesdataminer.h"
#include "zellibrarieswatcher.h"
#include "zelmediadb.h"
#include "zelnativemediawatcher.h"
#include "zelnetworkshareswatcher.h"
#include "zelradiolistwatcher.h"
#include "zelscaledcovercache.h"
#include "zelsearchmediaqueue.h"
#include "zelserverdiscovery.h"
#include "zelserverstartup.h"
#include "zelstopsignals.h"
#include "zeltracksupdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int stopFileIntervalMs = 1000;
constexpr int stopRetryMs = 1000;
constexpr int lastStopAttempt = 3;
// How long the shut-down waits for a worker thread it asked to end.
constexpr int threadStopWaitMs = 2000;

void stopWorkerThread(QThread *thread, const QString &name)
{
    if (!thread || !thread->isRunning())
        return;
    thread->requestInterruption();
    thread->quit();
    if (!thread->wait(QDeadlineTimer(threadStopWaitMs)))
        Logger::warning(QStringLiteral("ZelMainController: %1 did not stop within %2 ms")
                            .arg(name)
                            .arg(threadStopWaitMs));
}

} // namespace

ZelMainController *ZelMainController::instance(QObject *parent)
{
    static QMutex mutex;
    static ZelMainController *controller = nullptr;
    QMutexLocker locker(&mutex);
    if (!controller) {
        controller = new ZelMainController(parent);
        // Destroyed with the application object when main returns normally.
        if (!parent)
            qAddPostRoutine([] {
                delete controller;
                controller = nullptr;
            });
    }
    return controller;
}

ZelMainController::ZelMainController(QObject *parent)
    : QObject(parent)
    , m_mediaServer(ZelDbMediaServerController::instance())
    , m_communicationServer(ZelCommunicationServerController::instance())
    , m_exit([](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    })
{
    // Transcoding streams reach the watchdog from here on.
    ZelStreamWatchdogHook::setInstance(this);
    init();

    // A server that cannot listen keeps running without frontends; the link
    // server logs why.
    Logger::message(QStringLiteral("Going to start Communication Server in ZelMainController()"));
    m_communicationServer->slotStart();

    // The category tree is still being built on a thread of its own: the
    // device is served as soon as it is ready.
    Logger::message(QStringLiteral("Going to start UPnP Server in ZelMainController()"));
    m_mediaServer->startWhenReady();

    // From here on the server answers the frontends' searches.
    m_networkDiscovery = createServerDiscovery(this);
}

ZelMainController::~ZelMainController()
{
    if (ZelStreamWatchdogHook::instance() == this)
        ZelStreamWatchdogHook::setInstance(nullptr);
    m_stopFileTimer.stop();
    m_retryTimer.stop();
    m_deviceMonitor.stop();
}

void ZelMainController::init()
{
    connect(ZelNativeMediaWatcher::instance(), &ZelMediaWatcher::directoriesChanged, this,
        &ZelMainController::directoriesChanged);

    {
        ZelMediaDb db;
        ZelQueryResult<ZelLibrary> libraries = db.getLibraries(false);
        for (const ZelLibrary &library : libraries.toList()) {
            Logger::message(QStringLiteral("Adding dir '%1' to watch list at startup").arg(library.Path));
            ZelNativeMediaWatcher::instance()->addDirectory(library.Path);
        }
    }

    connect(
        &m_deviceMonitor, &ZelDeviceMonitor::locationAvailable, this, &ZelMainController::locationAvailable);
    connect(&m_deviceMonitor, &ZelDeviceMonitor::locationUnavailable, this,
        &ZelMainController::locationUnavailable);
    m_deviceMonitor.start();

    m_librariesWatcher = new ZelLibrariesWatcher(this);
    connect(m_librariesWatcher, &ZelLibrariesWatcher::locationAvailable, this,
        &ZelMainController::locationAvailable);
    connect(m_librariesWatcher, &ZelLibrariesWatcher::locationUnavailable, this,
        &ZelMainController::locationUnavailable);
    m_librariesWatcher->start(QThread::InheritPriority);

    m_sharesWatcher = new ZelNetworkSharesWatcher(this);
    m_sharesWatcher->start(QThread::InheritPriority);

    new ZelRadioListWatcher(this);

    // The stream watchdog ticks every 100 ms from its construction on.

    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &ZelMainController::stopProgram);

    connect(&m_stopFileTimer, &QTimer::timeout, this, &ZelMainController::checkForStopFile);
    m_stopFileTimer.start(stopFileIntervalMs);
}

void ZelMainController::requestSetStream(ZelFfmpegStream *stream, int timeout)
{
    m_watchdog.arm(stream, timeout);
}

void ZelMainController::requestResetStream(ZelFfmpegStream *stream)
{
    m_watchdog.disarm(stream);
}

void ZelMainController::setStream(ZelFfmpegStream *stream, int timeout)
{
    m_watchdog.arm(stream, timeout);
}

void ZelMainController::resetStream(ZelFfmpegStream *stream)
{
    m_watchdog.disarm(stream);
}

void ZelMainController::checkSemaphores()
{
    m_watchdog.checkSemaphores();
}

void ZelMainController::setPreviousMessageHandler(QtMessageHandler handler)
{
    m_previousMessageHandler = handler;
}

void ZelMainController::setStopFileNotMade()
{
    m_stopFileMade = false;
}

void ZelMainController::setExitFunction(ExitFunction exitFunction)
{
    m_exit = std::move(exitFunction);
}

QStringList ZelMainController::presentSubFolders(const QString &folder)
{
    QStringList folders;
    // No QDir::System: on this platform it adds pipes, sockets, device files
    // and dangling links, none of them a folder. A folder that became a
    // dangling link must count as gone, so the tracks stored below it are
    // rescanned.
    const QStringList names
        = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : names)
        folders.append(folder + QLatin1Char('/') + name);
    return folders;
}

QList<ZelSearchMediaTask> ZelMainController::changedFolderTasks(
    const QString &folder, const QStringList &knownFolders, const QStringList &presentFolders)
{
    QList<ZelSearchMediaTask> tasks;
    QStringList changed;
    for (const QString &present : presentFolders) {
        const bool known = std::any_of(knownFolders.begin(), knownFolders.end(),
            [&](const QString &k) { return isSameOrInside(k, present); });
        if (!known)
            changed.append(present);
    }
    for (const QString &known : knownFolders) {
        // The database's folder match treats "_" and "%" in names as
        // wildcards; only folders really below this one count.
        if (known == folder || !isSameOrInside(known, folder))
            continue;
        const bool present = std::any_of(presentFolders.begin(), presentFolders.end(),
            [&](const QString &p) { return isSameOrInside(known, p); });
        if (!present && !changed.contains(known))
            changed.append(known);
    }
    for (const QString &path : changed)
        tasks.append(ZelSearchMediaTask(2, path, true, false));
    tasks.append(ZelSearchMediaTask(2, folder, false, true));
    return tasks;
}

void ZelMainController::directoriesChanged(const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        Logger::message(QStringLiteral("Directory changed: ") + dir);
        const QStringList known = ZelMediaDb().getTrackFolders(dir);
        const QList<ZelSearchMediaTask> tasks = changedFolderTasks(dir, known, presentSubFolders(dir));
        for (const ZelSearchMediaTask &task : tasks) {
            if (task.recursive)
                Logger::debug(QStringLiteral("Rescan: ") + task.path);
            ZelSearchMediaQueue::instance()->addTask(task);
        }
    }
}

void ZelMainController::locationAvailable(const QString &location, const QString &name)
{
    Logger::message(QStringLiteral("New location connected: %1").arg(location));
    ZelSearchMediaTask task(1, location, true, true);
    task.name = name;
    ZelSearchMediaQueue::instance()->addTask(task);
}

void ZelMainController::locationUnavailable(const QString &location)
{
    Logger::message(QStringLiteral("Location disconnected: %1").arg(location));
    ZelSearchMediaQueue::instance()->addTask(ZelSearchMediaTask(6, location, false, true));
}

void ZelMainController::checkForStopFile()
{
    if (QFile::exists(serverStopFilePath()))
        return;
    Logger::message(QStringLiteral("Stop file not found. Killing server."));
    m_stopFileTimer.stop();
    // A file never made was not removed by anyone: saying so sent the user
    // looking for a program that stopped the server.
    requestStop(
        QStringLiteral("its stop file %1 %2")
            .arg(serverStopFilePath(),
                m_stopFileMade ? QStringLiteral("was removed") : QStringLiteral("could not be made")));
}

void ZelMainController::requestStop(const QString &reason)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, reason] { requestStop(reason); }, Qt::QueuedConnection);
        return;
    }
    if (m_stopReason.isEmpty())
        m_stopReason = reason;
    stopProgram();
}

void ZelMainController::stopOnSignal(int signalNumber)
{
    const QString name = ZelStopSignals::signalName(signalNumber);
    Logger::message(QStringLiteral("Got %1. Stopping server.").arg(name));
    requestStop(name + QStringLiteral(" received"));
}

void ZelMainController::stopProgram()
{
    // A frontend's shut-down request arrives on the task manager's thread;
    // the attempt counter and the timers belong to the main thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &ZelMainController::stopProgram, Qt::QueuedConnection);
        return;
    }

    Logger::debug(QStringLiteral("ZelTaskManager::stopProgram()"));
    QFile::remove(transcoderStopFilePath());
    if (m_stopAttempts == -1) {
        Logger::debug(QStringLiteral("Unnecessary stop call. Exiting."));
        return;
    }
    // A second trigger (stop file, frontend request, quitting application)
    // while a retry is pending joins that retry instead of starting a second
    // series, which would use up the attempts twice as fast.
    if (m_retryTimer.isActive()) {
        Logger::debug(QStringLiteral("Shut-down already under way."));
        return;
    }

    // A signal during the stop ends the process at once.
    ZelStopSignals::setStopUnderWay();
    stopWatchers();
    m_mediaServer->stop();

    if ((m_stopAttempts > 0 && allJobsIdle()) || m_stopAttempts == lastStopAttempt) {
        exitProgram();
        return;
    }
    cancelTasks();
    m_retryTimer.start(stopRetryMs);
    ++m_stopAttempts;
}

void ZelMainController::stopWatchers()
{
    ZelNativeMediaWatcher::instance()->removeAllDirectories();
    if (m_sharesWatcher && !m_sharesWatcher->stop(threadStopWaitMs))
        Logger::warning(QStringLiteral("ZelMainController: the network shares watcher did not stop in time"));
    if (m_librariesWatcher && !m_librariesWatcher->stop(threadStopWaitMs))
        Logger::warning(QStringLiteral("ZelMainController: the libraries watcher did not stop in time"));
}

bool ZelMainController::allJobsIdle() const
{
    // The tag write-back counts too: ending the process while it rewrites a
    // music file would leave that file cut short.
    return ZelSearchMediaQueue::instance()->isIdle() && ZelCoverArtsDownloadManager::instance()->isIdle()
        && ZelCleanupManager::instance()->isIdle() && ZelTracksUpdater::instance()->isIdle();
}

void ZelMainController::cancelTasks()
{
    Logger::message(QStringLiteral("Shutdown server task."));
    ZelSearchMediaQueue::instance()->cancelAllTasks();
    ZelCoverArtsDownloadManager::instance()->cancelProcess();
    ZelCleanupManager::instance()->cancelProcess();
    ZelTracksUpdater::instance()->cancelProcess();
}

void ZelMainController::exitProgram()
{
    Logger::debug(QStringLiteral("All tasks stopped. Disable the logger and shutdown the server."));
    Logger::setEnabled(false);
    stopWorkerThread(ZelSearchMediaQueue::instance(), QStringLiteral("the scan queue"));
    stopWorkerThread(ZelCleanupManager::instance(), QStringLiteral("the clean-up manager"));
    stopWorkerThread(ZelTracksUpdater::instance(), QStringLiteral("the tag write-back"));
    if (!ZelITunesDataMiner::shutdown(threadStopWaitMs))
        Logger::warning(QStringLiteral("ZelMainController: the iTunes reader did not stop in time"));
    // The previews a frontend's cover load took in since its last batch are
    // written now: the load's own end would come after the exit.
    ZelScaledCoverCache::instance().endLoad();
    if (m_previousMessageHandler)
        qInstallMessageHandler(m_previousMessageHandler);
    m_stopAttempts = -1;
    // Stopped in order whatever the trigger: a signal or a frontend's request
    // would otherwise leave the stop file behind.
    QFile::remove(serverStopFilePath());
    consoleLine(QStringLiteral("CorvaneServer stopped: %1.")
                    .arg(m_stopReason.isEmpty() ? QStringLiteral("the application quit") : m_stopReason));
    m_exit(0);
}
