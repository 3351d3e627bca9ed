/*
 * Takes its machines from the output lines of one share command and mounts through mountWith(),
 * handing it mountMacSmbResource() as the mount step.
 */
#include "zelsmbmacshare.h"

#include "zelsharecommands.h"

QStringList ZelSmbMacShare::listMachines()
{
    return shareCommandLines(runShareCommand(QStringLiteral("list_mac_smb"), {}));
}

QString ZelSmbMacShare::mount(const QString &machine, const QString &resource, const ZelAuthToken &auth)
{
    return mountWith(machine, resource, auth, &mountMacSmbResource);
}

int ZelSmbMacShare::shareType(const QString &)
{
    return stMacSmb;
}
