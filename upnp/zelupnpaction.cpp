/*
 * Carries one action call between the SOAP handling and its handler: inputs are read by name,
 * outputs are checked against the action's description as they are set, and they are read back in
 * that description's order. Both setters go through setOutput(), which keeps at most one value per
 * name.
 */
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
    // The first match wins; a missing name gives a null string.
    for (const Argument &argument : m_inputs)
        if (argument.first == name)
            return argument.second;
    return {};
}

int ZelUpnpAction::setArgumentValue(const QByteArray &name, const QString &value)
{
    return setOutput({ name, value, QByteArray(), false });
}

int ZelUpnpAction::setArgumentValueUtf8(const QByteArray &name, const QByteArray &value)
{
    return setOutput({ name, QString(), value, true });
}

int ZelUpnpAction::setOutput(const Output &value)
{
    bool known = false;
    for (const ZelUpnpArgumentDescription &argument : m_description.arguments)
        known = known || (argument.output && argument.name == value.name);
    if (!known)
        return ZelUpnpResult::InternalError;
    // Setting a name again replaces its value, text or UTF-8 alike.
    for (Output &output : m_outputs) {
        if (output.name == value.name) {
            output = value;
            return ZelUpnpResult::Success;
        }
    }
    m_outputs.append(value);
    return ZelUpnpResult::Success;
}

int ZelUpnpAction::setArgumentsOutFromStateVariable()
{
    for (const ZelUpnpArgumentDescription &argument : m_description.arguments) {
        if (!argument.output)
            continue;
        const auto variable = m_service->stateVariable(argument.relatedStateVariable);
        // Outputs filled before the failing one stay set.
        if (!variable)
            return ZelUpnpResult::InternalError;
        setArgumentValue(argument.name, variable->value);
    }
    return ZelUpnpResult::Success;
}

QList<ZelUpnpAction::Argument> ZelUpnpAction::outputs() const
{
    QList<Argument> ordered;
    for (const Output &output : outputValues())
        ordered.append({ output.name, output.utf8 ? QString::fromUtf8(output.utf8Text) : output.text });
    return ordered;
}

QList<ZelUpnpAction::Output> ZelUpnpAction::outputValues() const
{
    QList<Output> ordered;
    for (const ZelUpnpArgumentDescription &argument : m_description.arguments) {
        if (!argument.output)
            continue;
        // Starts as empty text, so an unset output still has its place: with outputs A and B and
        // only B set, the list is A empty, then B.
        Output value { argument.name, QString(), QByteArray(), false };
        for (const Output &output : m_outputs)
            if (output.name == argument.name)
                value = output;
        ordered.append(value);
    }
    return ordered;
}

// Only records the error; ZelUpnpDevice looks at it when the handler returns something other than
// Success.
void ZelUpnpAction::setError(int code, const QString &description)
{
    m_errorCode = code;
    m_errorDescription = description;
}
