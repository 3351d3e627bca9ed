#ifndef ZELFULLTRACKINFO_H
#define ZELFULLTRACKINFO_H

#include "zelalbum.h"
#include "zelartist.h"
#include "zelcomposer.h"
#include "zelconductor.h"
#include "zelcoverart.h"
#include "zelgenre.h"
#include "zelgrouping.h"
#include "zelinstrument.h"
#include "zellibrary.h"
#include "zelorchestra.h"
#include "zeltrack.h"

#include <QList>
#include <QMetaType>
#include <QPair>

class QDataStream;

// One track with every record linked to it.
class ZelFullTrackInfo
{
public:
    ZelTrack track;
    ZelAlbum album;
    ZelLibrary library;
    ZelArtist albumArtist;
    QList<ZelCoverArt> coverArts;
    QList<ZelArtist> artists;
    ZelComposer composer;
    // Genre path, top-level genre first.
    QList<ZelGenre> genres;
    ZelGrouping grouping;
    QList<ZelInstrument> instruments;
    ZelConductor conductor;
    ZelOrchestra orchestra;
};

// Every member is an integer, a flag or an implicitly shared Qt value: a list
// of records grows by moving the bytes.
Q_DECLARE_TYPEINFO(ZelFullTrackInfo, Q_RELOCATABLE_TYPE);

// The tag clean-up report: each track before and after the proposed clean-up.
using ZelFullTrackInfoPair = QPair<ZelFullTrackInfo, ZelFullTrackInfo>;

// Stream form: track, album, library, artists, albumArtist, composer, genres,
// grouping, coverArts, instruments, conductor, orchestra.
QDataStream &operator<<(QDataStream &stream, const ZelFullTrackInfo &info);
QDataStream &operator>>(QDataStream &stream, ZelFullTrackInfo &info);
QDataStream &operator<<(QDataStream &stream, const QList<ZelFullTrackInfo> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelFullTrackInfo> &list);
// Each pair is written first member first.
QDataStream &operator<<(QDataStream &stream, const QList<ZelFullTrackInfoPair> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelFullTrackInfoPair> &list);

Q_DECLARE_METATYPE(ZelFullTrackInfo)

#endif // ZELFULLTRACKINFO_H
