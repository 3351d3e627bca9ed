#ifndef ZELEVENTVARIABLE_H
#define ZELEVENTVARIABLE_H

#include <QList>
#include <QString>

// One state variable an event reported, with its value as text.
struct ZelEventVariable
{
    QString name;
    QString value;

    bool operator==(const ZelEventVariable &other) const
    {
        return name == other.name && value == other.value;
    }
};

using ZelEventVariableList = QList<ZelEventVariable>;

#endif // ZELEVENTVARIABLE_H
