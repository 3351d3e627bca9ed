#ifndef ZELSMBSHARE_H
#define ZELSMBSHARE_H

#include "zelshareinterface.h"

#include <QMap>

// The back end for ordinary SMB hosts (share type 2). It remembers the shares
// it mounted for browsing, below the browse root (shareMountRoot()), and
// unmounts them when it is destroyed.
class ZelSmbShare : public ZelShareInterface
{
public:
    ZelSmbShare() = default;
    ~ZelSmbShare() override;

    ZelSmbShare(const ZelSmbShare &) = delete;
    ZelSmbShare &operator=(const ZelSmbShare &) = delete;

    QStringList listMachines() override;
    // Raises ZelGeneralException when the command answers nothing and
    // ZelAuthException when it answers "auth failed". Administrative shares
    // (names ending in "$") are left out.
    QStringList listResources(const QString &machine, const ZelAuthToken &auth) override;
    // Mounts once: a share already mounted answers its folder at once.
    QString mount(const QString &machine, const QString &resource, const ZelAuthToken &auth) override;
    // Runs the unmount command whether or not this back end mounted the folder.
    void unmount(const QString &mountPath) override;
    int shareType(const QString &machine) override;

protected:
    using MountFunction = bool (*)(const QString &, const QString &, const ZelAuthToken &, const QString &);
    QString mountWith(const QString &machine, const QString &resource, const ZelAuthToken &auth,
        MountFunction mountResource);

private:
    // Share key (machine, resource) to mount folder, and back; always the
    // same pairs.
    QMap<QStringList, QString> m_mounted;
    QMap<QString, QStringList> m_mountedShares;
};

#endif // ZELSMBSHARE_H
