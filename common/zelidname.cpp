/*
 * Implements the id and name base, whose writeTo and readFrom must stay in step.
 */
#include "zelidname.h"

#include <QDataStream>

ZelIdName::ZelIdName(qint64 id, const QString &name)
    : id(id)
    , Name(name)
{
}

void ZelIdName::writeTo(QDataStream &stream) const
{
    stream << id << Name;
}

void ZelIdName::readFrom(QDataStream &stream)
{
    stream >> id >> Name;
}
