/*
 * Streams instruments through the id and name base, and lists of them through the shared list
 * helpers.
 */
#include "zelinstrument.h"

#include "zelstream.h"

ZelInstrument::ZelInstrument(qint64 id, const QString &name)
    : ZelIdName(id, name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelInstrument &instrument)
{
    instrument.writeTo(stream);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelInstrument &instrument)
{
    // Qt zeroes a number it cannot read, so a stream that ends early leaves id 0, not -1.
    instrument.readFrom(stream);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelInstrument> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelInstrument> &list)
{
    return zelReadList(stream, list);
}
