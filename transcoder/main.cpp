#include "appstoredir.h"
#include "appversion.h"
#include "fileutils.h"
#include "logger.h"
#include "zelffmpegcommunicationserver.h"
#include "zelsingleinstance.h"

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

    const QString stopFile = transcoderStopFilePath();
    Logger::debug(QStringLiteral("Create stop file ") + stopFile);
    createEmptyFile(stopFile);

    // By process name first; the ports only when no such process runs, with
    // a short wait each, since the server waits for this start.
    const QString appName = QCoreApplication::applicationName();
    ZelSingleInstance guard(ZelSingleInstance::CorvaneTranscodeServerPorts);
    if (guard.checkAnotherInstance(appName) || guard.checkAnotherInstance(100, false, appName)) {
        Logger::error(QStringLiteral("Another instance found!"));
        return 0;
    }
    guard.createServer();

    ZelFfmpegCommunicationServer server;
    server.start();
    app.exec();
    server.wait();
    return 0;
}
