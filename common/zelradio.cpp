/*
 * Writes and reads radio stations and lists of them. Autopopulated is left out, so reading into an
 * existing station keeps the value it had.
 */
#include "zelradio.h"

#include "zelstream.h"

QDataStream &operator<<(QDataStream &stream, const ZelRadio &radio)
{
    stream << radio.id << radio.Title << radio.genre << radio.Url;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelRadio &radio)
{
    // The genre comes before Url, unlike in the class declaration.
    stream >> radio.id >> radio.Title >> radio.genre >> radio.Url;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelRadio> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelRadio> &list)
{
    return zelReadList(stream, list);
}
