#ifndef ZELUPNPCONTROLLER_H
#define ZELUPNPCONTROLLER_H

#include "zelfulltrackinfo.h"

#include <QString>

// The network output: plays the media server's tracks on UPnP media
// renderers.
class ZelUPnPController
{
public:
    // The DIDL-Lite document handed to a renderer with a track's address
    // (UTF-8 text, no XML declaration, no white space between elements). The
    // document comes back from the renderer, so standard fields carry the
    // system's own values: upnp:originalTrackNumber the low 32 bits of the
    // track id, upnp:longDescription the file-name extension, res@bitrate the
    // BPM value and dc:creator the address of the album's gapless document.
    static QString didlFromTrackInfo(
        const ZelFullTrackInfo &track, const QString &serverBaseUrl, const QString &trackUrl);
    // A renderer's track metadata read back: the title, the album artist, the
    // track id, the extension, the BPM value, the sample rate, the bits per
    // sample and the first cover address of the document's first object. A
    // document that cannot be read, or holds no object, gives the default
    // record.
    static ZelFullTrackInfo trackInfoFromDidl(const QString &didl);
    // The track id a media-server address names in its last segment
    // ("…/123.track.flac", "…/123.5.gapless.wav"), -1 when it names none.
    static qint64 trackIdFromUri(const QString &uri);
};

#endif // ZELUPNPCONTROLLER_H
