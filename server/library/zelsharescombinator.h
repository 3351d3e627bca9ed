#ifndef ZELSHARESCOMBINATOR_H
#define ZELSHARESCOMBINATOR_H

#include "zelshareinterface.h"

#include <QList>
#include <QMap>

// Several back ends as one. A machine is served by the first back end that
// named it in the last listMachines(); a machine no listing named has none,
// and is answered with an empty list, an empty folder and type 0.
class ZelSharesCombinator : public ZelShareInterface
{
public:
    ZelSharesCombinator() = default;
    // Deletes the back ends.
    ~ZelSharesCombinator() override;

    ZelSharesCombinator(const ZelSharesCombinator &) = delete;
    ZelSharesCombinator &operator=(const ZelSharesCombinator &) = delete;

    // Takes ownership; a null back end or one already added is ignored.
    void addShare(ZelShareInterface *share);

    QStringList listMachines() override;
    QStringList listResources(const QString &machine, const ZelAuthToken &auth) override;
    QString mount(const QString &machine, const QString &resource, const ZelAuthToken &auth) override;
    // Asks every back end.
    void unmount(const QString &mountPath) override;
    int shareType(const QString &machine) override;

private:
    ZelShareInterface *backEndOf(const QString &machine) const;

    QList<ZelShareInterface *> m_shares;
    QMap<QString, ZelShareInterface *> m_machines;
};

#endif // ZELSHARESCOMBINATOR_H
