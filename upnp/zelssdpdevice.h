#ifndef ZELSSDPDEVICE_H
#define ZELSSDPDEVICE_H

#include <QByteArray>
#include <QList>

// What SSDP announces of one root device.
struct ZelSsdpDevice
{
    // Used as given; need not be a canonical UUID.
    QByteArray udn;
    QByteArray deviceType;
    QList<QByteArray> serviceTypes;
    // The device description is at http://ADDRESS:port + descriptionPath.
    quint16 port = 0;
    QByteArray descriptionPath;

    // The notification types of the device, in announcement order: the root
    // device, the UDN, the device type and each service type once.
    QList<QByteArray> notificationTypes() const;
    // The USN that goes with a notification or search target.
    QByteArray usnFor(const QByteArray &type) const;
    // The targets a search for st is answered with (st itself for a match
    // by type, every type for "ssdp:all"); empty when nothing matches.
    QList<QByteArray> answersFor(const QByteArray &st) const;
};

#endif // ZELSSDPDEVICE_H
