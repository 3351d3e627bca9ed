/*
 * Keeps one store folder path for the whole process behind a mutex and builds the other paths from
 * it by joining text. These are made afresh on each call, so they follow the latest
 * setAppStoreDir; before it they come out relative, such as "covers/". Link resolution has its own
 * cache and its own mutex.
 */
#include "appstoredir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace {
QMutex storeMutex;
// Hands out a reference, so callers hold storeMutex for as long as they use it.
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

QString appStoreCanonicalDir()
{
    // The copy releases storeMutex before cacheMutex is taken, so the two are not held together.
    const QString store = appStoreDir();
    struct stat status
    {
    };
    if (store.isEmpty() || stat(QFile::encodeName(store).constData(), &status) != 0)
        return QString();
    // The folder is known by its device and inode: the same text naming
    // another folder (the folder replaced, or a link on the way changed)
    // is resolved again.
    static QMutex cacheMutex;
    static QString cachedStore;
    static QString cachedCanonical;
    static dev_t cachedDevice = 0;
    static ino_t cachedInode = 0;
    QMutexLocker locker(&cacheMutex);
    // An empty cached result does not count as a hit, so a failed resolution is tried again.
    if (cachedStore == store && cachedDevice == status.st_dev && cachedInode == status.st_ino
        && !cachedCanonical.isEmpty())
        return cachedCanonical;
    const QString canonical = QFileInfo(store).canonicalFilePath();
    cachedStore = store;
    cachedCanonical = canonical;
    cachedDevice = status.st_dev;
    cachedInode = status.st_ino;
    return canonical;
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
