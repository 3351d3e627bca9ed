#include "zelupnpaction.h"

#include "zelupnpresult.h"
#include "zelupnpservice.h"

ZelUpnpAction::ZelUpnpAction(std::shared_ptr<ZelUpnpService> service,
    const ZelUpnpActionDescription &description, const QList<Argument> &inputs)
    : m_service(std::move(service))
    , m_description(description)
    , m_inputs(inputs)
{ }

QString ZelUpnpAction::inputValue(const QByteArray &name) const
{
    for (const Argument &argument : m_inputs)
        if (argument.first == name)
            return argument.second;
    return {};
}

int ZelUpnpAction::setArgumentValue(const QByteArray &name, const QString &value)
{
    bool known = false;
    for (const ZelUpnpArgumentDescription &argument : m_description.arguments)
        known = known || (argument.output && argument.name == name);
    if (!known)
        return ZelUpnpResult::InternalError;
    for (Argument &output : m_outputs) {
        if (output.first == name) {
            output.second = value;
            return ZelUpnpResult::Success;
        }
    }
    m_outputs.append({ name, value });
    return ZelUpnpResult::Success;
}

int ZelUpnpAction::setArgumentsOutFromStateVariable()
{
    for (const ZelUpnpArgumentDescription &argument : m_description.arguments) {
        if (!argument.output)
            continue;
        const auto variable = m_service->stateVariable(argument.relatedStateVariable);
        if (!variable)
            return ZelUpnpResult::InternalError;
        setArgumentValue(argument.name, variable->value);
    }
    return ZelUpnpResult::Success;
}

QList<ZelUpnpAction::Argument> ZelUpnpAction::outputs() const
{
    QList<Argument> ordered;
    for (const ZelUpnpArgumentDescription &argument : m_description.arguments) {
        if (!argument.output)
            continue;
        QString value;
        for (const Argument &output : m_outputs)
            if (output.first == argument.name)
                value = output.second;
        ordered.append({ argument.name, value });
    }
    return ordered;
}

void ZelUpnpAction::setError(int code, const QString &description)
{
    m_errorCode = code;
    m_errorDescription = description;
}
