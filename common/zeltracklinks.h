#ifndef ZELTRACKLINKS_H
#define ZELTRACKLINKS_H

#include <QList>
#include <QMetaType>

class QDataStream;
class ZelBufferReader;

// The ids that link one track to its related records, so that a receiver of
// the full track list can answer link look-ups without the database.
class ZelTrackLinks
{
public:
    qint64 idTrack = -1;
    qint64 idAlbum = -1;
    qint64 idLibrary = -1;
    qint64 albumArtistId = -1;
    QList<qint64> coverArtIds;
    QList<qint64> artistIds;
    qint64 composerId = -1;
    // Top-level genre first, the track's own genre last.
    QList<qint64> genrePathIds;
    qint64 groupingId = -1;
    QList<qint64> instrumentIds;
    qint64 conductorId = -1;
    qint64 orchestraId = -1;
};

// Stream form: idTrack, idAlbum, idLibrary, artistIds, albumArtistId,
// composerId, genrePathIds, groupingId, coverArtIds, instrumentIds,
// conductorId, orchestraId.
QDataStream &operator<<(QDataStream &stream, const ZelTrackLinks &links);
QDataStream &operator>>(QDataStream &stream, ZelTrackLinks &links);
ZelBufferReader &operator>>(ZelBufferReader &reader, ZelTrackLinks &links);
QDataStream &operator<<(QDataStream &stream, const QList<ZelTrackLinks> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelTrackLinks> &list);

Q_DECLARE_METATYPE(ZelTrackLinks)

#endif // ZELTRACKLINKS_H
