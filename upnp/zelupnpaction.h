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

    // Sets one output argument; non-zero for a name that is no output of
    // the action.
    int setArgumentValue(const QByteArray &name, const QString &value);
    // Fills every output argument from its related state variable.
    int setArgumentsOutFromStateVariable();
    // The outputs in description order; one left unset is empty.
    QList<Argument> outputs() const;

    void setError(int code, const QString &description);
    int errorCode() const { return m_errorCode; }
    QString errorDescription() const { return m_errorDescription; }

private:
    std::shared_ptr<ZelUpnpService> m_service;
    ZelUpnpActionDescription m_description;
    QList<Argument> m_inputs;
    QList<Argument> m_outputs;
    int m_errorCode = 0;
    QString m_errorDescription;
};

#endif // ZELUPNPACTION_H
