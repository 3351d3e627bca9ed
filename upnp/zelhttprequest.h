#ifndef ZELHTTPREQUEST_H
#define ZELHTTPREQUEST_H

#include "zelhttpheaders.h"

#include <QByteArray>

// One HTTP request as it arrived. The path is the request target up to "?",
// exactly as received: still percent-encoded, never normalised or decoded.
class ZelHttpRequest
{
public:
    QByteArray method;
    // The protocol text of the request line, "HTTP/1.1" or "HTTP/1.0".
    QByteArray protocol;
    // The request target as sent (path and query).
    QByteArray target;
    QByteArray path;
    QByteArray query;
    // The full URL: "http://" + the Host header (or the local address and
    // port when the client sent none) + the target.
    QByteArray url;
    ZelHttpHeaders headers;
    QByteArray body;

    bool isHead() const { return method == "HEAD"; }
};

#endif // ZELHTTPREQUEST_H
