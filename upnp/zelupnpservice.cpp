#include "zelupnpservice.h"

#include <QMutexLocker>
#include <QXmlStreamWriter>

ZelUpnpService::ZelUpnpService(const QByteArray &serviceType, const QByteArray &serviceId,
    const QByteArray &name, const QByteArray &description)
    : m_serviceType(serviceType)
    , m_serviceId(serviceId)
    , m_name(name)
    , m_description(description)
{ }

ZelUpnpService::ZelUpnpService(const QByteArray &serviceType, const QByteArray &serviceId,
    const QByteArray &name, const QList<ZelUpnpActionDescription> &actions,
    const QList<ZelUpnpStateVariable> &variables)
    : m_serviceType(serviceType)
    , m_serviceId(serviceId)
    , m_name(name)
    , m_actions(actions)
    , m_variables(variables)
{
    m_description = writeDescription();
}

ZelUpnpService::~ZelUpnpService() = default;

std::optional<ZelUpnpActionDescription> ZelUpnpService::findAction(const QByteArray &name) const
{
    for (const ZelUpnpActionDescription &action : m_actions)
        if (action.name == name)
            return action;
    return std::nullopt;
}

std::optional<ZelUpnpStateVariable> ZelUpnpService::stateVariable(const QByteArray &name) const
{
    QMutexLocker locker(&m_mutex);
    for (const ZelUpnpStateVariable &variable : m_variables)
        if (variable.name == name)
            return variable;
    return std::nullopt;
}

bool ZelUpnpService::setStateVariableValue(const QByteArray &name, const QString &value)
{
    QMutexLocker locker(&m_mutex);
    for (ZelUpnpStateVariable &variable : m_variables) {
        if (variable.name == name) {
            variable.value = value;
            return true;
        }
    }
    return false;
}

QList<ZelUpnpStateVariable> ZelUpnpService::eventedVariables() const
{
    QMutexLocker locker(&m_mutex);
    QList<ZelUpnpStateVariable> evented;
    for (const ZelUpnpStateVariable &variable : m_variables)
        if (variable.sendEvents)
            evented.append(variable);
    return evented;
}

QByteArray ZelUpnpService::writeDescription() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeDefaultNamespace(QStringLiteral("urn:schemas-upnp-org:service-1-0"));
    writer.writeStartElement(QStringLiteral("scpd"));
    writer.writeStartElement(QStringLiteral("specVersion"));
    writer.writeTextElement(QStringLiteral("major"), QStringLiteral("1"));
    writer.writeTextElement(QStringLiteral("minor"), QStringLiteral("0"));
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("actionList"));
    for (const ZelUpnpActionDescription &action : m_actions) {
        writer.writeStartElement(QStringLiteral("action"));
        writer.writeTextElement(QStringLiteral("name"), QString::fromUtf8(action.name));
        if (!action.arguments.isEmpty()) {
            writer.writeStartElement(QStringLiteral("argumentList"));
            for (const ZelUpnpArgumentDescription &argument : action.arguments) {
                writer.writeStartElement(QStringLiteral("argument"));
                writer.writeTextElement(QStringLiteral("name"), QString::fromUtf8(argument.name));
                writer.writeTextElement(QStringLiteral("direction"),
                    argument.output ? QStringLiteral("out") : QStringLiteral("in"));
                writer.writeTextElement(
                    QStringLiteral("relatedStateVariable"), QString::fromUtf8(argument.relatedStateVariable));
                writer.writeEndElement();
            }
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("serviceStateTable"));
    for (const ZelUpnpStateVariable &variable : m_variables) {
        writer.writeStartElement(QStringLiteral("stateVariable"));
        writer.writeAttribute(
            QStringLiteral("sendEvents"), variable.sendEvents ? QStringLiteral("yes") : QStringLiteral("no"));
        writer.writeTextElement(QStringLiteral("name"), QString::fromUtf8(variable.name));
        writer.writeTextElement(QStringLiteral("dataType"), QString::fromUtf8(variable.dataType));
        if (!variable.allowedValues.isEmpty()) {
            writer.writeStartElement(QStringLiteral("allowedValueList"));
            for (const QByteArray &allowed : variable.allowedValues)
                writer.writeTextElement(QStringLiteral("allowedValue"), QString::fromUtf8(allowed));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}
