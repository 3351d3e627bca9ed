#ifndef ZELSHAREINTERFACE_H
#define ZELSHAREINTERFACE_H

#include <QString>
#include <QStringList>

class ZelAuthToken;

// One back end of network shares: it lists the machines that offer shares and
// the shares of a machine, and mounts a share at a local folder and unmounts
// it again. Failures are raised as ZelGeneralException (ZelAuthException when
// a share refuses the login, ZelSecurityException for a name that would leave
// the mount folders).
class ZelShareInterface
{
public:
    virtual ~ZelShareInterface();

    virtual QStringList listMachines() = 0;
    virtual QStringList listResources(const QString &machine, const ZelAuthToken &auth) = 0;
    // The folder at which the share is mounted.
    virtual QString mount(const QString &machine, const QString &resource, const ZelAuthToken &auth) = 0;
    virtual void unmount(const QString &mountPath) = 0;
    // One of the ZelShareType codes.
    virtual int shareType(const QString &machine) = 0;
};

#endif // ZELSHAREINTERFACE_H
