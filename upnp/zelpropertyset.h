#ifndef ZELPROPERTYSET_H
#define ZELPROPERTYSET_H

#include "zeleventvariable.h"

#include <QByteArray>

// Reads the body of an event NOTIFY: an e:propertyset of changed state
// variables. A LastChange property (an XML document carried as escaped text)
// is opened up into the variables of InstanceID 0; of those, Volume and Mute
// are kept only for the channel "Master". Every other property passes as it
// is.
class ZelPropertySet
{
public:
    static constexpr int maxVariables = 256;

    // False with the reason for a body that is no property set, or holds a
    // DTD, an entity, elements nested too deep or too many variables.
    static bool parse(const QByteArray &body, ZelEventVariableList *variables, QString *error);
    static bool parseLastChange(const QString &document, ZelEventVariableList *variables, QString *error);
};

#endif // ZELPROPERTYSET_H
