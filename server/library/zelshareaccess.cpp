/*
 * Walks a network path name by name, taking machine and share off the front, mounting the share
 * through the combinator and listing the local folder that the remaining names lead to. The
 * combinator routes by its last machine listing, so a browse with an empty path has to come before
 * one that names a machine.
 */
#include "zelshareaccess.h"

#include "fileutils.h"
#include "zelgeneralexception.h"
#include "zelsecurityexception.h"
#include "zelsharecommands.h"
#include "zelsharescombinator.h"
#include "zelsmbmacshare.h"
#include "zelsmbshare.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QStringList namesOnly(const QStringList &paths)
{
    QStringList names;
    names.reserve(paths.size());
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole text.
    for (const QString &path : paths)
        names.append(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    return names;
}

} // namespace

ZelShareAccess *ZelShareAccess::instance()
{
    static QMutex mutex;
    static std::unique_ptr<ZelShareAccess> access;
    QMutexLocker locker(&mutex);
    if (!access)
        access = std::make_unique<ZelShareAccess>();
    return access.get();
}

ZelShareAccess::ZelShareAccess()
    : m_shares(new ZelSharesCombinator)
{
    m_shares->addShare(new ZelSmbMacShare);
    m_shares->addShare(new ZelSmbShare);
}

// Defined here, where ZelSharesCombinator is a complete type, as unique_ptr needs for deleting it.
ZelShareAccess::~ZelShareAccess() = default;

QPair<QStringList, QStringList> ZelShareAccess::browse(QStringList path, const ZelAuthToken &auth)
{
    if (path.isEmpty())
        return { m_shares->listMachines(), QStringList() };
    const QString machine = path.takeFirst();
    checkShareHostName(machine);
    if (path.isEmpty())
        return { m_shares->listResources(machine, auth), QStringList() };
    const QString resource = path.takeFirst();
    checkShareHostName(resource);
    const QString mounted = m_shares->mount(machine, resource, auth);
    if (mounted.isEmpty())
        throw ZelGeneralException();
    for (const QString &name : qAsConst(path))
        checkShareFolderName(name);
    // For nas, music, rock, live this is the mount path plus "/rock/live"; with no names left it
    // is the mount path plus "/".
    const QString folder = mounted + QLatin1Char('/') + path.join(QLatin1Char('/'));
    const QPair<QStringList, QStringList> entries = listFolderEntries(folder);
    return { namesOnly(entries.first), namesOnly(entries.second) };
}

int ZelShareAccess::shareType(const QString &machine)
{
    return m_shares->shareType(machine);
}
