#include "zelcrashreporter.h"

#include "appstoredir.h"
#include "crashglobals.h"
#include "logger.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

int &reporterCount()
{
    static int count = 0;
    return count;
}

} // namespace

ZelCrashReporter::ZelCrashReporter(const QString &componentName)
{
    QMutexLocker locker(&crashReporterMutex());
    crashReporterComponentName() = componentName;
    makeCrashesToSendDir();
    if (reporterCount()++ == 0) {
        // The handler that writes crash dumps hooks in here and is taken out
        // again when the last reporter goes.
        Logger::message(QStringLiteral("setting up SEH exception handler"));
    }
}

ZelCrashReporter::~ZelCrashReporter()
{
    QMutexLocker locker(&crashReporterMutex());
    if (--reporterCount() == 0)
        Logger::message(QStringLiteral("unsetting up SEH exception handler"));
}

QString ZelCrashReporter::componentName()
{
    QMutexLocker locker(&crashReporterMutex());
    return crashReporterComponentName();
}

QString ZelCrashReporter::crashesToSendDir()
{
    QMutexLocker locker(&crashReporterMutex());
    return makeCrashesToSendDir();
}

QString ZelCrashReporter::makeCrashesToSendDir()
{
    const QString store = appStoreDir();
    if (store.isEmpty())
        return QString();
    const QString folder = store + crashesToSendFolderName();
    if (!QFileInfo::exists(folder)) {
        Logger::message(QStringLiteral("Creating CrashesToSend directory"));
        if (QDir(store).mkdir(crashesToSendFolderName()))
            Logger::message(QStringLiteral("Directory has been created"));
    }
    return folder;
}
