/*
 * Builds failure records and streams them singly or as lists, with the same field order in both
 * directions.
 */
#include "zeltrackfailure.h"

#include "zelstream.h"

// Leaves fileName and content empty and size 0 for the caller to fill in.
ZelTrackFailure::ZelTrackFailure(qint64 idTrack, const QString &description)
    : idTrack(idTrack)
    , description(description)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelTrackFailure &failure)
{
    // The size travels as its own value, so it can be given even when content is empty.
    stream << failure.idTrack << failure.description << failure.fileName << failure.content << failure.size;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelTrackFailure &failure)
{
    stream >> failure.idTrack >> failure.description >> failure.fileName >> failure.content >> failure.size;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelTrackFailure> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelTrackFailure> &list)
{
    return zelReadList(stream, list);
}
