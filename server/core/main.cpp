#include "appstoredir.h"
#include "appversion.h"
#include "fileutils.h"
#include "logger.h"
#include "processutils.h"
#include "serversettings.h"
#include "zelcommunicationservercontroller.h"
#include "zelconsole.h"
#include "zelcrashreporter.h"
#include "zeldbmediaservercontroller.h"
#include "zelitunesdataminer.h"
#include "zellibraryupgradeservices.h"
#include "zelmaincontroller.h"
#include "zelmediadb.h"
#include "zelsearchmediaqueue.h"
#include "zelserverstartup.h"
#include "zelsingleinstance.h"
#include "zelstagingcopy.h"
#include "zelstopsignals.h"
#include "zeltaskmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaType>
#include <QSet>

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    // The server has no window and often runs where no display exists.
    QCoreApplication app(argc, argv);
    // Early, so Ctrl-C during the start-up waits for the event loop and then
    // stops in order.
    ZelStopSignals stopSignals;

    QDir plugins(QCoreApplication::applicationDirPath());
    plugins.cdUp();
    plugins.cd(QStringLiteral("PlugIns"));
    QCoreApplication::addLibraryPath(plugins.absolutePath());

    initDataFolders();
    Logger::setFileName(appStoreDir() + QStringLiteral("backend.log"));
    consoleLine(QStringLiteral("CorvaneServer ") + ZelAppFullVersion());
    consoleLine(QStringLiteral("Store folder: ") + appStoreDir());
    consoleLine(QStringLiteral("Log file: ") + appStoreDir() + QStringLiteral("backend.log"));
    Logger::setEnabled(ServerSettings::showServersDebugLogs());
    const QtMessageHandler previousMessageHandler = installLoggerMessageHandler();
    Logger::message(
        QStringLiteral("Starting backend of version ") + ZelAppSystem() + QLatin1Char(' ') + ZelAppVersion());

    applySettingsMigrations();
    initPicturesFolder();

    qDebug().noquote() << QStringLiteral("Args: ") + QCoreApplication::arguments().join(QLatin1Char(' '));
    Logger::debug(QStringLiteral("User: ") + qEnvironmentVariable("USER"));

    ZelCrashReporter crashReporter(QStringLiteral("backend"), ZelCrashReporter::NoAbilities);

    // One server per store folder, by the store folder's lock: a server of
    // another store folder (another home folder of this user) runs beside
    // this one with its own transcoder. Only without a lock file is any
    // server of the computer taken for another instance: first by the
    // guard's ports, then, for an instance whose guard could not listen, by
    // the process name. The guard listens on the server's ports either way,
    // where frontends look for a server.
    const QString appName = QCoreApplication::applicationName();
    ZelSingleInstance guard(ZelSingleInstance::CorvaneServerPorts);
    const ZelSingleInstance::StoreLock lock = guard.lockStoreFolder(appName);
    if (lock == ZelSingleInstance::StoreLockBusy
        || (lock == ZelSingleInstance::StoreLockUnavailable
            && (guard.checkAnotherInstance(2000, false, appName) || guard.checkAnotherInstance(appName)))) {
        Logger::error(QStringLiteral("Another instance found!"));
        qint64 other = 0;
        if (lock == ZelSingleInstance::StoreLockBusy) {
            // The id the holder wrote, when it names that program here (the
            // holder may run in another process namespace).
            ZelSingleInstance::storeLockState(appName, &other);
            if (!isProcessNamed(other, appName))
                other = 0;
        } else {
            other = findProcess(appName);
        }
        consoleLine(
            QStringLiteral("Not started: another CorvaneServer is already running (%1).")
                .arg(other ? QStringLiteral("process %1").arg(other) : QStringLiteral("process id unknown")));
        return 0;
    }
    // Made only once this start is the one that runs: a start that gives
    // way would put back the stop file of a server that was just asked to
    // stop by its removal, and that server would run on.
    const QString stopFile = serverStopFilePath();
    Logger::debug(QStringLiteral("Create stop file ") + stopFile);
    const bool stopFileMade = createEmptyFile(stopFile);
    if (!stopFileMade)
        Logger::error(QStringLiteral("Cannot make the stop file %1: the server stops at its first check")
                          .arg(stopFile));
    guard.createServer();
    cleanGaplessFolder();
    // Copies of music files the tag write-back was writing when the last
    // run was killed.
    ZelStagingCopy::removeStrayCopies();

    // The upgrade makes the device bitmaps of existing covers through these.
    static ZelLibraryUpgradeServices upgradeServices;
    ZelUpgradeServices::setInstance(&upgradeServices);
    ZelMediaDb database;
    database.serviceDatabase();
    // The caches are loaded, and the media server's category tree built from
    // them, on the tree's build thread, so that frontends can connect
    // meanwhile. A request that reads the caches during the load waits for
    // it on the cache's lock.
    ZelDbMediaServerController::setTreePreparation([] {
        ZelMediaDb db;
        db.prepareCaches();
    });

    // The iTunes library, when the user has one, adds to what scanning finds.
    ZelITunesDataMiner::instance();

    ZelMainController *controller = ZelMainController::instance();
    controller->setPreviousMessageHandler(previousMessageHandler);
    if (!stopFileMade)
        controller->setStopFileNotMade();
    QObject::connect(&stopSignals, &ZelStopSignals::received, controller, &ZelMainController::stopOnSignal);
    const ZelCommunicationServerController *link = ZelCommunicationServerController::instance();
    if (link->isListening())
        consoleLine(QStringLiteral("Frontends connect on TCP port %1.").arg(link->serverPort()));
    else
        consoleLine(QStringLiteral("Frontends cannot connect: TCP port %1 is not open (%2).")
                        .arg(link->port())
                        .arg(link->errorString()));

    Logger::message(QStringLiteral("Creating ZelTaskManager..."));
    ZelTaskManager *taskManager = ZelTaskManager::instance();

    Logger::message(QStringLiteral("Creating ZelSearchMediaQueue..."));
    ZelSearchMediaQueue *scanQueue = ZelSearchMediaQueue::instance();

    Logger::message(QStringLiteral("It seems all that stuff has been created"));

    QObject::connect(&app, &QCoreApplication::aboutToQuit, controller, &ZelMainController::stopProgram);
    QObject::connect(controller, &ZelMainController::quitProgram, &app, &QCoreApplication::quit);
    QObject::connect(scanQueue, &ZelSearchMediaQueue::libraryAdded, taskManager,
        qOverload<qlonglong>(&ZelTaskManager::downloadCovers));
    qRegisterMetaType<QSet<qlonglong>>("QSet<qlonglong>");
    QObject::connect(scanQueue, &ZelSearchMediaQueue::downloadCovers, taskManager,
        qOverload<const QSet<qlonglong> &>(&ZelTaskManager::downloadCovers));

    return app.exec();
}
