#ifndef ZELHTTPREQUESTHANDLER_H
#define ZELHTTPREQUESTHANDLER_H

class ZelHttpRequest;
class ZelHttpRequestContext;
class ZelHttpResponse;

// What the HTTP server hands each whole request to. Runs on a connection
// thread, several at a time; the response is sent after it returns.
class ZelHttpRequestHandler
{
public:
    virtual ~ZelHttpRequestHandler();
    virtual void handleRequest(
        const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
        = 0;
};

#endif // ZELHTTPREQUESTHANDLER_H
