#ifndef ZELMEDIARESOURCE_H
#define ZELMEDIARESOURCE_H

#include <QString>

#include <optional>

// One res element of a DIDL-Lite object. The numbers are written only when
// set (0 included).
struct ZelMediaResource
{
    QString uri;
    QString protocolInfo;
    std::optional<quint64> size;
    std::optional<qint64> durationMs;
    std::optional<quint32> bitsPerSample;
    std::optional<quint32> sampleFrequency;
    std::optional<quint32> bitrate;
};

#endif // ZELMEDIARESOURCE_H
