#ifndef ZELUPNPMEDIASERVERDELEGATE_H
#define ZELUPNPMEDIASERVERDELEGATE_H

#include <QString>

class ZelHttpRequest;
class ZelHttpRequestContext;
class ZelHttpResponse;
class ZelUpnpAction;

// What a media server device asks of the program behind it. The Browse and
// Search calls set the action's outputs (Result, NumberReturned,
// TotalMatches, UpdateID) and return 0, or return non-zero, with an error
// set on the action (701 No such object) or without one (800 is answered).
// Every call runs on an HTTP connection thread, several at a time.
class ZelUpnpMediaServerDelegate
{
public:
    virtual ~ZelUpnpMediaServerDelegate();

    virtual int onBrowseMetadata(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context)
        = 0;
    virtual int onBrowseDirectChildren(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 startingIndex, quint32 requestedCount, const QString &sortCriteria,
        const ZelHttpRequestContext &context)
        = 0;
    virtual int onSearchContainer(ZelUpnpAction &action, const QString &containerId,
        const QString &searchCriteria, const QString &filter, quint32 startingIndex, quint32 requestedCount,
        const QString &sortCriteria, const ZelHttpRequestContext &context)
        = 0;
    // Every request outside the device's own documents, whatever its method.
    // Returns 0 when the answer is set up; otherwise the status set on the
    // response is sent.
    virtual int processFileRequest(
        const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
        = 0;
};

#endif // ZELUPNPMEDIASERVERDELEGATE_H
