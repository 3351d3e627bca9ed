#ifndef ZELUPNPSERVICE_H
#define ZELUPNPSERVICE_H

#include <QByteArray>

// One service of a device: its type and id, its description document and
// the URL paths of description, control and eventing.
class ZelUpnpService
{
public:
    // The paths are /upnp/<name>/scpd.xml, /upnp/<name>/control and
    // /upnp/<name>/event.
    ZelUpnpService(const QByteArray &serviceType, const QByteArray &serviceId, const QByteArray &name,
        const QByteArray &description);
    virtual ~ZelUpnpService();

    QByteArray serviceType() const { return m_serviceType; }
    QByteArray serviceId() const { return m_serviceId; }
    QByteArray name() const { return m_name; }
    QByteArray description() const { return m_description; }
    QByteArray scpdPath() const { return "/upnp/" + m_name + "/scpd.xml"; }
    QByteArray controlPath() const { return "/upnp/" + m_name + "/control"; }
    QByteArray eventPath() const { return "/upnp/" + m_name + "/event"; }

private:
    QByteArray m_serviceType;
    QByteArray m_serviceId;
    QByteArray m_name;
    QByteArray m_description;
};

#endif // ZELUPNPSERVICE_H
