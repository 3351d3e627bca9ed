#ifndef ZELSMBMACSHARE_H
#define ZELSMBMACSHARE_H

#include "zelsmbshare.h"

// The back end for Mac hosts (share type 4): its own machine list and mount
// command, the rest as for ordinary SMB hosts.
class ZelSmbMacShare : public ZelSmbShare
{
public:
    QStringList listMachines() override;
    QString mount(const QString &machine, const QString &resource, const ZelAuthToken &auth) override;
    int shareType(const QString &machine) override;
};

#endif // ZELSMBMACSHARE_H
