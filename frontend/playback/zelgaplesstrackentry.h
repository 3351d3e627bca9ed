#ifndef ZELGAPLESSTRACKENTRY_H
#define ZELGAPLESSTRACKENTRY_H

#include <QString>
#include <QtGlobal>

// One track of a gapless album run, as the media server's gapless-album
// document lists it.
class ZelGaplessTrackEntry
{
public:
    QString title;
    // Several artists joined by ", ".
    QString artists;
    int trackNumber = 0;
    int discNumber = 0;
    // Seconds.
    qint64 duration = 0;
    // Seconds from the start of the album's run to the start of this track.
    qint64 position = 0;
};

#endif // ZELGAPLESSTRACKENTRY_H
