#ifndef ZELTRACKPOSITIONINFO_H
#define ZELTRACKPOSITIONINFO_H

#include "zelrendererdescription.h"

#include <QMetaType>
#include <QString>

// Where the active renderer is in its current track.
class ZelTrackPositionInfo
{
public:
    ZelRendererDescription renderer;
    // The track number the renderer reports; 0 from the local output.
    int trackNumber = 0;
    // Seconds.
    qint64 duration = 0;
    qint64 position = 0;
    // As the renderer reports it; empty from the local output.
    QString trackUri;

    QString positionText() const;
    // Negative, with a minus sign, once the position has run past the duration.
    QString remainingText() const;
};

// "m:ss": whole minutes without leading zeros (never folded into hours), then
// the seconds in two digits; a negative time gets a leading "-".
QString formatPlaybackTime(qint64 seconds);

Q_DECLARE_METATYPE(ZelTrackPositionInfo)

#endif // ZELTRACKPOSITIONINFO_H
