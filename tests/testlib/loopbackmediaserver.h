#ifndef LOOPBACKMEDIASERVER_H
#define LOOPBACKMEDIASERVER_H

// The media server device over the database as it stands, started on the
// port of Server/Port (loopback inside the private network namespace), for
// tests that browse it or fetch its files. The tree is built from the
// database when start() runs, so the library is filled first.

#include "zeldbmediaserver.h"
#include "zelmediaserverdelegate.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"

#include <QSharedPointer>

#include <memory>

class LoopbackMediaServer
{
public:
    ~LoopbackMediaServer() { stop(); }

    bool start()
    {
        delegate.reset(new ZelMediaServerDelegate);
        device = std::make_shared<ZelDbMediaServer>(delegate, QStringLiteral("Corvane"));
        host = std::make_unique<ZelUpnpHost>();
        return host->addDevice(device) == ZelUpnpResult::Success && host->start() == ZelUpnpResult::Success;
    }

    // The host first: its requests still use the device and the delegate.
    void stop()
    {
        host.reset();
        device.reset();
        delegate.reset();
    }

    QSharedPointer<ZelMediaServerDelegate> delegate;
    std::shared_ptr<ZelDbMediaServer> device;
    std::unique_ptr<ZelUpnpHost> host;
};

#endif // LOOPBACKMEDIASERVER_H
