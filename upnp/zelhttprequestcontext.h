#ifndef ZELHTTPREQUESTCONTEXT_H
#define ZELHTTPREQUESTCONTEXT_H

#include "zelhttpheaders.h"

#include <QString>

// Where a request came from and on which of this machine's addresses it
// arrived. Addresses are dotted IPv4 texts, never the "::ffff:" form.
class ZelHttpRequestContext
{
public:
    QString localAddress;
    quint16 localPort = 0;
    QString remoteAddress;
    quint16 remotePort = 0;
    ZelHttpHeaders headers;
};

#endif // ZELHTTPREQUESTCONTEXT_H
