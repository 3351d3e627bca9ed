/*
 * Lists the machine's active network interfaces with their IPv4 addresses, asking Qt afresh on
 * each call.
 */
#include "zelnetworkinterface.h"

#include <QNetworkInterface>

QList<ZelNetworkInterface> ZelNetworkInterface::all()
{
    QList<ZelNetworkInterface> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        ZelNetworkInterface entry;
        entry.name = interface.name();
        // Other address families are skipped, so an interface with no IPv4 address is still
        // listed, with an empty address list.
        for (const QNetworkAddressEntry &address : interface.addressEntries())
            if (address.ip().protocol() == QAbstractSocket::IPv4Protocol)
                entry.addresses.append({ address.ip(), address.netmask() });
        interfaces.append(entry);
    }
    return interfaces;
}
