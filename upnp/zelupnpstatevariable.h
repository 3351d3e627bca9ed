#ifndef ZELUPNPSTATEVARIABLE_H
#define ZELUPNPSTATEVARIABLE_H

#include <QByteArray>
#include <QList>
#include <QString>

// One state variable of a service description, with its current value.
struct ZelUpnpStateVariable
{
    QByteArray name;
    // "string", "ui4", "i4", "boolean".
    QByteArray dataType;
    bool sendEvents = false;
    QList<QByteArray> allowedValues;
    QString value;
};

#endif // ZELUPNPSTATEVARIABLE_H
