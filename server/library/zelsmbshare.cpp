/*
 * Lists machines and shares by running named commands and reading their output lines, and mounts
 * shares in folders named after machine and resource. mount() only picks the SMB mount function;
 * mountWith() does the name checks, reuse and bookkeeping, whichever function it is given. Two
 * maps record the mounts: mountWith() fills them, and unmount(), which the destructor also uses,
 * clears them.
 */
#include "zelsmbshare.h"

#include "logger.h"
#include "zelauthexception.h"
#include "zelauthtoken.h"
#include "zelsharecommands.h"

#include <QFileInfo>

ZelSmbShare::~ZelSmbShare()
{
    // A separate list of the keys, since unmount() removes entries from the map during the loop.
    const QStringList folders = m_mountedShares.keys();
    for (const QString &folder : folders)
        ZelSmbShare::unmount(folder);
}

QStringList ZelSmbShare::listMachines()
{
    return shareCommandLines(runShareCommand(QStringLiteral("list_smb"), {}));
}

QStringList ZelSmbShare::listResources(const QString &machine, const ZelAuthToken &auth)
{
    QStringList lines = shareCommandLines(
        runShareCommand(QStringLiteral("list_smb_resources"), { machine, auth.login(), auth.password() }));
    if (lines.isEmpty())
        throw ZelGeneralException();
    // The first line is a status and never a share: "ok", "music", "C$" gives just "music".
    if (lines.takeFirst() == QLatin1String("auth failed"))
        throw ZelAuthException();
    QStringList resources;
    for (const QString &line : qAsConst(lines)) {
        if (!line.endsWith(QLatin1Char('$')))
            resources.append(line);
    }
    return resources;
}

QString ZelSmbShare::mount(const QString &machine, const QString &resource, const ZelAuthToken &auth)
{
    return mountWith(machine, resource, auth, &mountSmbResource);
}

QString ZelSmbShare::mountWith(
    const QString &machine, const QString &resource, const ZelAuthToken &auth, MountFunction mountResource)
{
    // The names come from a peer and become folders below the browse root.
    checkShareHostName(machine);
    checkShareHostName(resource);
    const QStringList key { machine, resource };
    const QString folder = shareMountRoot() + machine + QLatin1Char('/') + resource;
    Logger::message(QStringLiteral("Access to (mount) ") + folder);
    const auto mounted = m_mounted.constFind(key);
    if (mounted != m_mounted.constEnd())
        return mounted.value();
    // Left from an earlier run: whatever is mounted there goes first.
    if (QFileInfo::exists(folder))
        unmount(folder);
    if (!mountResource(machine, resource, auth, folder))
        throw ZelGeneralException();
    // Recorded only after the mount succeeded, so a failed one is tried again on the next call.
    m_mountedShares.insert(folder, key);
    m_mounted.insert(key, folder);
    return folder;
}

void ZelSmbShare::unmount(const QString &mountPath)
{
    // Read before the entry goes; a folder not recorded here gives an empty key, which matches
    // nothing in m_mounted.
    const QStringList key = m_mountedShares.value(mountPath);
    Logger::message(QStringLiteral("Queried to unmount ") + mountPath);
    umountSmbResource(mountPath);
    m_mountedShares.remove(mountPath);
    m_mounted.remove(key);
}

int ZelSmbShare::shareType(const QString &)
{
    return stSmb;
}
