#ifndef ZELUPNPSERVICE_H
#define ZELUPNPSERVICE_H

#include "zelupnpactiondescription.h"
#include "zelupnpstatevariable.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

// One service of a device: its type and id, its actions and state
// variables, its description document and the URL paths of description,
// control and eventing.
class ZelUpnpService
{
public:
    // The paths are /upnp/<name>/scpd.xml, /upnp/<name>/control and
    // /upnp/<name>/event.
    ZelUpnpService(const QByteArray &serviceType, const QByteArray &serviceId, const QByteArray &name,
        const QByteArray &description);
    // The description document is written from the tables.
    ZelUpnpService(const QByteArray &serviceType, const QByteArray &serviceId, const QByteArray &name,
        const QList<ZelUpnpActionDescription> &actions, const QList<ZelUpnpStateVariable> &variables);
    virtual ~ZelUpnpService();

    QByteArray serviceType() const { return m_serviceType; }
    QByteArray serviceId() const { return m_serviceId; }
    QByteArray name() const { return m_name; }
    QByteArray description() const { return m_description; }
    QByteArray scpdPath() const { return "/upnp/" + m_name + "/scpd.xml"; }
    QByteArray controlPath() const { return "/upnp/" + m_name + "/control"; }
    QByteArray eventPath() const { return "/upnp/" + m_name + "/event"; }

    const QList<ZelUpnpActionDescription> &actions() const { return m_actions; }
    std::optional<ZelUpnpActionDescription> findAction(const QByteArray &name) const;
    // A copy with the current value; nullopt for an unknown name.
    std::optional<ZelUpnpStateVariable> stateVariable(const QByteArray &name) const;
    // False for an unknown name.
    bool setStateVariableValue(const QByteArray &name, const QString &value);
    // The evented variables with their current values, in table order.
    QList<ZelUpnpStateVariable> eventedVariables() const;

private:
    QByteArray writeDescription() const;

    QByteArray m_serviceType;
    QByteArray m_serviceId;
    QByteArray m_name;
    QList<ZelUpnpActionDescription> m_actions;
    mutable QMutex m_mutex;
    QList<ZelUpnpStateVariable> m_variables;
    QByteArray m_description;
};

#endif // ZELUPNPSERVICE_H
