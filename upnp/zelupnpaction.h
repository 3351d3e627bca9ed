#ifndef ZELUPNPACTION_H
#define ZELUPNPACTION_H

#include "zelupnpactiondescription.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class ZelUpnpService;

// One action call: its input arguments as parsed, the output arguments a
// handler sets, and the error it answers with.
class ZelUpnpAction
{
public:
    using Argument = QPair<QByteArray, QString>;

    ZelUpnpAction(std::shared_ptr<ZelUpnpService> service, const ZelUpnpActionDescription &description,
        const QList<Argument> &inputs);

    QByteArray name() const { return m_description.name; }
    const std::shared_ptr<ZelUpnpService> &service() const { return m_service; }
    QString inputValue(const QByteArray &name) const;
    // The input arguments in the order they arrived.
    const QList<Argument> &inputs() const { return m_inputs; }

    // Sets one output argument; non-zero for a name that is no output of
    // the action.
    int setArgumentValue(const QByteArray &name, const QString &value);
    // The same with the value in UTF-8, for a long value (a Browse Result)
    // that goes into the answer without a round trip through UTF-16.
    int setArgumentValueUtf8(const QByteArray &name, const QByteArray &value);
    // Fills every output argument from its related state variable.
    int setArgumentsOutFromStateVariable();
    // The outputs in description order; one left unset is empty.
    QList<Argument> outputs() const;

    // One output value as it was set: text, or UTF-8 bytes when utf8 holds.
    struct Output
    {
        QByteArray name;
        QString text;
        QByteArray utf8Text;
        bool utf8 = false;
    };
    // The outputs in description order, as set; one left unset is empty.
    QList<Output> outputValues() const;

    void setError(int code, const QString &description);
    int errorCode() const { return m_errorCode; }
    QString errorDescription() const { return m_errorDescription; }

private:
    std::shared_ptr<ZelUpnpService> m_service;
    ZelUpnpActionDescription m_description;
    QList<Argument> m_inputs;
    // Sets the output unless the name is no output of the action.
    int setOutput(const Output &value);

    QList<Output> m_outputs;
    int m_errorCode = 0;
    QString m_errorDescription;
};

#endif // ZELUPNPACTION_H
