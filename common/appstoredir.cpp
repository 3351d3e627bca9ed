#include "appstoredir.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex storeMutex;
QString &storeDir()
{
    static QString dir;
    return dir;
}
} // namespace

QString appStoreDir()
{
    QMutexLocker locker(&storeMutex);
    return storeDir();
}

void setAppStoreDir(const QString &dir)
{
    QMutexLocker locker(&storeMutex);
    storeDir() = dir;
}

QString appCoversDir()
{
    return appStoreDir() + QStringLiteral("covers/");
}

QString appGaplessDir()
{
    return appStoreDir() + QStringLiteral("gapless/");
}

QString appRadioPicturesDir()
{
    return appStoreDir() + QStringLiteral("pictures/radio/");
}

QString transcoderStopFilePath()
{
    return appStoreDir() + QStringLiteral("doNotStopTranscodeFile");
}

QString defaultAppStoreDir()
{
    return QDir::homePath() + QStringLiteral("/Corvane/");
}
