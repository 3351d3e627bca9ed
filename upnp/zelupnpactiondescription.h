#ifndef ZELUPNPACTIONDESCRIPTION_H
#define ZELUPNPACTIONDESCRIPTION_H

#include <QByteArray>
#include <QList>

struct ZelUpnpArgumentDescription
{
    QByteArray name;
    bool output = false;
    QByteArray relatedStateVariable;
};

// One action of a service description: its arguments in description order.
struct ZelUpnpActionDescription
{
    QByteArray name;
    QList<ZelUpnpArgumentDescription> arguments;
};

#endif // ZELUPNPACTIONDESCRIPTION_H
