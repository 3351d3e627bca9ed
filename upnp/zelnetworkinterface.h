#ifndef ZELNETWORKINTERFACE_H
#define ZELNETWORKINTERFACE_H

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// One network interface of this machine with its IPv4 addresses and their
// netmasks.
struct ZelNetworkInterface
{
    QString name;
    // (address, netmask), in the system's order.
    QList<QPair<QHostAddress, QHostAddress>> addresses;

    // Every interface that is up, in the system's order.
    static QList<ZelNetworkInterface> all();
};

#endif // ZELNETWORKINTERFACE_H
