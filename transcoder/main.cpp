#include "appstoredir.h"
#include "appversion.h"
#include "fileutils.h"
#include "logger.h"
#include "zelffmpegcommunicationserver.h"
#include "zelsingleinstance.h"
#include "zelstorelockwatch.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// Sets the store folder and makes it when missing: without it the stop file
// could not be made and the first check would end the program at once.
void CreateStoreDir()
{
    setAppStoreDir(defaultAppStoreDir());
    QDir().mkpath(appStoreDir());
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CreateStoreDir();
    Logger::setFileName(appStoreDir() + QStringLiteral("transcode.log"));
    ZelFfmpegCommunicationServer::applyDebugLogSetting();
    Logger::message(QStringLiteral("Starting transcoder of version ") + ZelAppSystem() + QLatin1Char(' ')
        + ZelAppVersion());

    // One transcoder per store folder: the channel's names follow the store
    // folder, so the transcoder of another server of this user (another
    // store folder) serves only that server and is no other instance of this
    // one. Only without a lock file (no store folder) is any transcoder of
    // the computer taken for one: by process name first, then by the ports,
    // with a short wait each, since the server waits for this start.
    const QString appName = QCoreApplication::applicationName();
    ZelSingleInstance guard(ZelSingleInstance::CorvaneTranscodeServerPorts);
    const ZelSingleInstance::StoreLock lock = guard.lockStoreFolder(appName);
    if (lock == ZelSingleInstance::StoreLockBusy
        || (lock == ZelSingleInstance::StoreLockUnavailable
            && (guard.checkAnotherInstance(appName) || guard.checkAnotherInstance(100, false, appName)))) {
        Logger::error(QStringLiteral("Another instance found!"));
        return 0;
    }
    // Made only once this start is the one that runs: a start that gives
    // way would put back the stop file the server had just removed to stop
    // the running transcoder.
    const QString stopFile = transcoderStopFilePath();
    Logger::debug(QStringLiteral("Create stop file ") + stopFile);
    createEmptyFile(stopFile);
    guard.createServer();

    ZelFfmpegCommunicationServer server;
    server.start();
    // The server that started this program holds its lock of the store
    // folder while it runs: once that goes, however the server ended (killed
    // too, when it removed no stop file), nothing is left to serve, and a
    // transcoder kept running would stand beside the next server's.
    ZelStoreLockWatch serverWatch(QStringLiteral("CorvaneServer"));
    if (serverWatch.isWatching()) {
        QObject::connect(&serverWatch, &ZelStoreLockWatch::released, &server,
            [&server] { server.stopServing(QStringLiteral("The server has ended.")); });
    }
    app.exec();
    server.wait();
    return 0;
}
