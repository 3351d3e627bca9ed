/*
 * Builds the local mount paths, checks the names that go into them, and funnels mounting and
 * unmounting through runShareCommand(). The two root folders are shared state behind one mutex and
 * are handed out as copies, so a path built earlier keeps its old root after setShareMountRoots().
 */
#include "zelsharecommands.h"

#include "zelauthtoken.h"
#include "zellibrary.h"
#include "zelnetworkshare.h"
#include "zelsecurityexception.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex rootsMutex;
QString browseRoot = QStringLiteral("/mnt/zel_smb/");
QString libraryRoot = QStringLiteral("/mnt/zel_libs/");

// Lets callers append names directly: "/tmp/a" becomes "/tmp/a/", and "/tmp/a/" stays as it is.
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool mountWithCommand(const QString &command, const QString &machine, const QString &resource,
    const ZelAuthToken &auth, const QString &mountPath)
{
    // A folder that exists is reused; when a missing one cannot be created, the command is not
    // run.
    if (!QFileInfo::exists(mountPath) && !QDir().mkpath(mountPath))
        return false;
    return runShareCommand(command, { machine, resource, mountPath, auth.login(), auth.password() })
        .isEmpty();
}

} // namespace

QString runShareCommand(const QString &command, const QStringList &arguments)
{
    Q_UNUSED(command)
    Q_UNUSED(arguments)
    return QString();
}

QStringList shareCommandLines(const QString &output)
{
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool mountSmbResource(
    const QString &machine, const QString &resource, const ZelAuthToken &auth, const QString &mountPath)
{
    return mountWithCommand(QStringLiteral("mount_smb_resource"), machine, resource, auth, mountPath);
}

bool mountMacSmbResource(
    const QString &machine, const QString &resource, const ZelAuthToken &auth, const QString &mountPath)
{
    return mountWithCommand(QStringLiteral("mount_mac_smb_resource"), machine, resource, auth, mountPath);
}

void umountSmbResource(const QString &mountPath)
{
    runShareCommand(QStringLiteral("umount_smb_resource"), { mountPath });
}

QString shareMountRoot()
{
    QMutexLocker locker(&rootsMutex);
    return browseRoot;
}

QString shareLibraryMountRoot()
{
    QMutexLocker locker(&rootsMutex);
    return libraryRoot;
}

void setShareMountRoots(const QString &browse, const QString &library)
{
    QMutexLocker locker(&rootsMutex);
    browseRoot = withSlash(browse);
    libraryRoot = withSlash(library);
}

QString shareLibraryMountPath(const ZelLibrary &library, const ZelNetworkShare &share)
{
    // Library 7 with the resource "music" under the default root gives "/mnt/zel_libs/lib7/music";
    // the id keeps equal share names of two libraries apart.
    return shareLibraryMountRoot() + QStringLiteral("lib%1/").arg(library.id) + share.resource;
}

void checkShareHostName(const QString &name)
{
    if (name.isEmpty())
        throw ZelSecurityException();
    checkShareFolderName(name);
}

void checkShareFolderName(const QString &name)
{
    // Looks for ".." anywhere, so "mix..2" is refused too. An empty name passes here, which is why
    // checkShareHostName() tests for it first.
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1Char('/')))
        throw ZelSecurityException();
}
