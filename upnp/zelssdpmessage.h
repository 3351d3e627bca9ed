#ifndef ZELSSDPMESSAGE_H
#define ZELSSDPMESSAGE_H

#include "zelhttpheaders.h"

#include <QByteArray>

// One SSDP datagram: an HTTP-like start line and header fields, no body.
class ZelSsdpMessage
{
public:
    static constexpr int maxDatagramSize = 8192;
    static constexpr int maxHeaderCount = 40;

    QByteArray startLine;
    ZelHttpHeaders headers;

    bool isSearch() const { return startLine == "M-SEARCH * HTTP/1.1"; }
    bool isNotify() const { return startLine == "NOTIFY * HTTP/1.1"; }

    // False for an oversize datagram, a missing start line or more fields
    // than the cap.
    static bool parse(const QByteArray &datagram, ZelSsdpMessage *message);
    // The start line, the fields in order and the closing empty line.
    QByteArray toDatagram() const;
};

#endif // ZELSSDPMESSAGE_H
