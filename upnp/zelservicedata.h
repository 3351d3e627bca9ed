#ifndef ZELSERVICEDATA_H
#define ZELSERVICEDATA_H

#include <QByteArray>
#include <QUrl>

#include <memory>

class ZelDeviceData;

// One service of a discovered device, as its description gave it, with its
// addresses resolved against the description's base. Never changes after
// the description is read, so any thread may read it.
class ZelServiceData
{
public:
    QByteArray serviceType;
    QByteArray serviceId;
    QUrl scpdUrl;
    QUrl controlUrl;
    QUrl eventSubUrl;

    // The short name of the type: "AVTransport" for
    // "urn:schemas-upnp-org:service:AVTransport:1".
    QByteArray name() const;

    // The device that has the service; null once that device is gone.
    std::shared_ptr<ZelDeviceData> device() const { return m_device.lock(); }

    // Whether the type matches a pattern whose version may be "*"
    // ("urn:schemas-upnp-org:service:AVTransport:*").
    static bool typeMatches(const QByteArray &type, const QByteArray &pattern);

private:
    friend class ZelDeviceData;
    std::weak_ptr<ZelDeviceData> m_device;
};

using ZelServiceDataReference = std::shared_ptr<ZelServiceData>;

#endif // ZELSERVICEDATA_H
