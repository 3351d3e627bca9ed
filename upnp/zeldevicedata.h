#ifndef ZELDEVICEDATA_H
#define ZELDEVICEDATA_H

#include "zelservicedata.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class ZelDeviceData;
using ZelDeviceDataReference = std::shared_ptr<ZelDeviceData>;

// A device found on the network (a root device or one embedded in it), as
// its description gave it. Shared and never changed once read, so a
// callback or the GUI may keep one after the device left.
class ZelDeviceData : public std::enable_shared_from_this<ZelDeviceData>
{
public:
    QByteArray deviceType;
    QString friendlyName;
    // "uuid:..." as the description gives it.
    QByteArray udn;
    // URLBase when the description has one, else LOCATION.
    QUrl baseUrl;
    QUrl location;
    // This machine's address on the connection that fetched the
    // description: the address the device can reach us under.
    QHostAddress localInterfaceAddress;
    QList<ZelServiceDataReference> services;
    QList<ZelDeviceDataReference> embeddedDevices;

    // The UDN without "uuid:".
    QString uuid() const;
    // The first service whose type matches (a version of "*" matches any).
    ZelServiceDataReference findServiceByType(const QByteArray &pattern) const;
    // The device and every device embedded in it, depth first.
    QList<ZelDeviceDataReference> allDevices();

    // Reads a device description fetched from location. Services whose
    // addresses lead to another host than the description's are left out
    // with a log line. Null with the reason for a document that is not a
    // description.
    static ZelDeviceDataReference fromDescription(
        const QByteArray &xml, const QUrl &location, const QHostAddress &localAddress, QString *error);
};

#endif // ZELDEVICEDATA_H
