#ifndef ZELMEDIASERVER_H
#define ZELMEDIASERVER_H

#include "zelupnpdevice.h"

#include <QString>

class ZelEventPublisher;
class ZelUpnpMediaServerDelegate;
class ZelUpnpAction;

// A MediaServer:1 device with ContentDirectory:1 and ConnectionManager:1.
// It reads and checks the SOAP actions itself and hands Browse, Search and
// file requests to its delegate.
class ZelMediaServer : public ZelUpnpDevice
{
public:
    // The UDN is "uuid:" followed by the uuid as given.
    ZelMediaServer(const QString &friendlyName, const QString &uuid, quint16 port);
    ~ZelMediaServer() override;

    // Not owned; must outlive the device (a subclass keeps it alive).
    void setDelegate(ZelUpnpMediaServerDelegate *delegate);
    // The ConnectionManager's Source list ("http-get:*:audio/mpeg:...,...").
    void setSourceProtocolInfo(const QString &list);
    // Raises SystemUpdateID and tells the subscribers.
    void setSystemUpdateId(quint32 id);
    ZelEventPublisher &eventPublisher();

protected:
    virtual int onGetSearchCapabilities(ZelUpnpAction &action);
    virtual int onGetSortCapabilities(ZelUpnpAction &action);

    int dispatch(ZelUpnpAction &action, const ZelHttpRequestContext &context) override;
    void processEventRequest(const std::shared_ptr<ZelUpnpService> &service, const ZelHttpRequest &request,
        const ZelHttpRequestContext &context, ZelHttpResponse &response) override;
    int processFileRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override;
    void writeExtraDeviceElements(QXmlStreamWriter &writer) const override;

private:
    int dispatchContentDirectory(ZelUpnpAction &action, const ZelHttpRequestContext &context);
    int dispatchConnectionManager(ZelUpnpAction &action);

    ZelUpnpMediaServerDelegate *m_delegate = nullptr;
    std::shared_ptr<ZelUpnpService> m_contentDirectory;
    std::shared_ptr<ZelUpnpService> m_connectionManager;
    std::unique_ptr<ZelEventPublisher> m_events;
};

#endif // ZELMEDIASERVER_H
