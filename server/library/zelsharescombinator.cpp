/*
 * Routes each call for a machine to one back end through a map that listMachines() rebuilds, so a
 * listing has to come before mounting or listing shares. Unmounting bypasses the map.
 */
#include "zelsharescombinator.h"

#include "zelsharecommands.h"

ZelSharesCombinator::~ZelSharesCombinator()
{
    qDeleteAll(m_shares);
}

void ZelSharesCombinator::addShare(ZelShareInterface *share)
{
    // A duplicate would be deleted twice by the destructor.
    if (share && !m_shares.contains(share))
        m_shares.append(share);
}

QStringList ZelSharesCombinator::listMachines()
{
    // A machine that no back end names any more loses its entry here and is no longer served.
    m_machines.clear();
    QStringList machines;
    for (ZelShareInterface *share : qAsConst(m_shares)) {
        const QStringList named = share->listMachines();
        for (const QString &machine : named) {
            // If two back ends name "nas", the one added first keeps it and the name is returned
            // once.
            if (m_machines.contains(machine))
                continue;
            m_machines.insert(machine, share);
            machines.append(machine);
        }
    }
    return machines;
}

ZelShareInterface *ZelSharesCombinator::backEndOf(const QString &machine) const
{
    ZelShareInterface *share = m_machines.value(machine);
    return share && m_shares.contains(share) ? share : nullptr;
}

QStringList ZelSharesCombinator::listResources(const QString &machine, const ZelAuthToken &auth)
{
    ZelShareInterface *share = backEndOf(machine);
    return share ? share->listResources(machine, auth) : QStringList();
}

QString ZelSharesCombinator::mount(const QString &machine, const QString &resource, const ZelAuthToken &auth)
{
    ZelShareInterface *share = backEndOf(machine);
    return share ? share->mount(machine, resource, auth) : QString();
}

void ZelSharesCombinator::unmount(const QString &mountPath)
{
    // The mount path alone does not tell which back end mounted it.
    for (ZelShareInterface *share : qAsConst(m_shares))
        share->unmount(mountPath);
}

int ZelSharesCombinator::shareType(const QString &machine)
{
    ZelShareInterface *share = backEndOf(machine);
    return share ? share->shareType(machine) : stNone;
}
