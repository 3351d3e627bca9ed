#ifndef ZELMEDIAINFO_H
#define ZELMEDIAINFO_H

#include "zelfulltrackinfo.h"
#include "zelrendererdescription.h"

#include <QMetaType>
#include <QString>

// What is loaded on the active renderer.
class ZelMediaInfo
{
public:
    ZelRendererDescription renderer;
    // As the renderer reports it; 0 from the local output.
    int trackCount = 0;
    // The local output fills it in milliseconds.
    qint64 mediaDuration = 0;
    QString currentUri;
    ZelFullTrackInfo track;

    // A fresh track record whose track, library and album ids and library
    // record id are 0 rather than -1: a track handed to a renderer that is
    // not yet known to the library.
    void resetTrack();
};

Q_DECLARE_METATYPE(ZelMediaInfo)

#endif // ZELMEDIAINFO_H
