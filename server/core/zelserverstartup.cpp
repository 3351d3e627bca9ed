#include "zelserverstartup.h"

#include "appstoredir.h"
#include "serversettings.h"
#include "zelcoverfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void initDataFolders()
{
    const QString store = defaultAppStoreDir();
    QDir().mkpath(store);
    setAppStoreDir(store);

    QDir().mkpath(appCoversDir());
    QDir().mkpath(appGaplessDir());
}

void cleanGaplessFolder()
{
    // Gapless album files live only as long as one run of the server.
    QDir gapless(appGaplessDir());
    const QStringList entries = gapless.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QString &entry : entries) {
        const QString path = gapless.filePath(entry);
        // Removing as a file leaves sub-folders in place; a link is removed
        // itself, never what it points to.
        if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
            QFile::remove(path);
    }
}

void initPicturesFolder()
{
    QDir().mkpath(appStoreDir() + QStringLiteral("pictures/"));
    const QString radio = appRadioPicturesDir();
    QDir().mkpath(radio);

    const QString png = radio + QStringLiteral("fstream-icon.png");
    if (QFile::exists(png))
        return;
    if (!QFile::copy(QStringLiteral(":/pic/radio/fstream-icon.png"), png))
        return;
    // A copy out of the resources is read-only; the user may replace the icon.
    QFile::setPermissions(png, QFile::permissions(png) | QFileDevice::WriteOwner);
    writeDeviceBitmap(png, radio + QStringLiteral("fstream-icon.bmp"));
}

void applySettingsMigrations()
{
    const QString group = QStringLiteral("SmallUpdates");
    const QString done = QStringLiteral("done");

    const QString categoriesMarker = QStringLiteral("ChangeDefCatsFormat1");
    if (!ServerSettings::value(categoriesMarker, QVariant(), group).isValid()
        || ServerSettings::serverCategories().isEmpty()) {
        ServerSettings::setServerCategories({
            {QStringLiteral("artist"), true},
            {QStringLiteral("artist_album"), true},
            {QStringLiteral("genre"), true},
            {QStringLiteral("album"), true},
            {QStringLiteral("folder"), true},
            {QStringLiteral("all_tracks"), true},
            {QStringLiteral("playlist"), true},
            {QStringLiteral("radio"), true},
            {QStringLiteral("composer"), false},
            {QStringLiteral("conductor"), false},
            {QStringLiteral("grouping"), false},
            {QStringLiteral("instrument"), false},
            {QStringLiteral("orchestra"), false},
        });
        ServerSettings::setValue(categoriesMarker, done, group);
    }

    const QString embedTagsMarker = QStringLiteral("TurnEmbedTagsOff1");
    if (!ServerSettings::value(embedTagsMarker, QVariant(), group).isValid()) {
        ServerSettings::setEmbedTags(false);
        ServerSettings::setValue(embedTagsMarker, done, group);
    }
}

QString serverStopFilePath()
{
    return appStoreDir() + QStringLiteral("doNotStopServerFile");
}

void pinLocalTimeZone()
{
    // With TZ unset, glibc's tzset() stats /etc/localtime on every call, and
    // Qt calls it for every local date-time it makes: two system calls per
    // track row, most of the time of loading 100 000 tracks. Naming the file
    // glibc would read anyway keeps the same zone (Qt reads this value as
    // "the system zone" too) and loads it once; a change of the machine's
    // zone is then seen at the next start. A TZ the user set, even an empty
    // one (UTC), is left alone.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}
