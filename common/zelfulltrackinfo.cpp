/*
 * Streams a track together with its linked records by chaining the stream operators of the member
 * types, so a change to one of their forms changes this one as well. Lists of records and of
 * record pairs go through the shared helpers.
 */
#include "zelfulltrackinfo.h"

#include "zelstream.h"

QDataStream &operator<<(QDataStream &stream, const ZelFullTrackInfo &info)
{
    stream << info.track << info.album << info.library << info.artists << info.albumArtist << info.composer
           << info.genres << info.grouping << info.coverArts << info.instruments << info.conductor
           << info.orchestra;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelFullTrackInfo &info)
{
    // The order is that of the writer, not of the members: artists come before albumArtist here.
    stream >> info.track >> info.album >> info.library >> info.artists >> info.albumArtist >> info.composer
        >> info.genres >> info.grouping >> info.coverArts >> info.instruments >> info.conductor >> info.orchestra;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelFullTrackInfo> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelFullTrackInfo> &list)
{
    return zelReadList(stream, list);
}

// The pair is a QPair, which Qt streams with the operators of its two members.
QDataStream &operator<<(QDataStream &stream, const QList<ZelFullTrackInfoPair> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelFullTrackInfoPair> &list)
{
    return zelReadList(stream, list);
}
