#ifndef ZELDEVICEICON_H
#define ZELDEVICEICON_H

#include <QByteArray>

// One icon of a device description, with its own copy of the image data,
// served at its URL path.
struct ZelDeviceIcon
{
    QByteArray mimeType;
    int width = 0;
    int height = 0;
    int depth = 0;
    QByteArray urlPath;
    QByteArray data;
};

#endif // ZELDEVICEICON_H
