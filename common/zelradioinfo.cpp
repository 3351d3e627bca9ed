/*
 * Writes and reads what a station's stream announces, as ten fields without tags or lengths of
 * their own, so both operators must list them in the same order.
 */
#include "zelradioinfo.h"

#include "zelstream.h"

QDataStream &operator<<(QDataStream &stream, const ZelRadioInfo &info)
{
    // Bitrate is a double, whose width follows the stream's floating-point precision: both ends
    // need the same setting.
    stream << info.idRadio << info.MediaFormat << info.SampleRate << info.Channels << info.Bitrate << info.Name
           << info.Description << info.Genre << info.Server << info.Url;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelRadioInfo &info)
{
    stream >> info.idRadio >> info.MediaFormat >> info.SampleRate >> info.Channels >> info.Bitrate >> info.Name
        >> info.Description >> info.Genre >> info.Server >> info.Url;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelRadioInfo> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelRadioInfo> &list)
{
    return zelReadList(stream, list);
}
