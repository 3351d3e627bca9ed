#ifndef ZELUPNPHOST_H
#define ZELUPNPHOST_H

#include "zelhttpserverlimits.h"
#include "zelupnpdevice.h"

#include <QList>
#include <QMutex>

#include <memory>

class ZelHttpServer;
class ZelSsdpServer;

// Hosts UPnP root devices: one HTTP server per device on the device's port
// and SSDP for all of them. Start and stop can be repeated. Stop says
// byebye and closes the listening sockets, so the next start can bind the
// ports at once; transfers under way finish on the device they began with.
// Destroying the host ends open connections and joins its threads.
class ZelUpnpHost
{
public:
    explicit ZelUpnpHost(const ZelHttpServerLimits &limits = ZelHttpServerLimits());
    ~ZelUpnpHost();

    ZelUpnpHost(const ZelUpnpHost &) = delete;
    ZelUpnpHost &operator=(const ZelUpnpHost &) = delete;

    int addDevice(const ZelUpnpDeviceReference &device);
    int removeDevice(const ZelUpnpDeviceReference &device);
    // Non-zero when a port cannot be bound; nothing is left running then.
    int start();
    int stop();
    bool isRunning() const;

    // How often ssdp:alive is repeated (default a third of max-age).
    void setAnnounceInterval(int milliseconds);

private:
    struct Entry
    {
        ZelUpnpDeviceReference device;
        std::shared_ptr<ZelHttpServer> http;
        bool iconsReady = false;
    };

    int bringUp(Entry &entry);
    void takeDown(Entry &entry);
    void dropIdleRetired();

    mutable QMutex m_mutex;
    ZelHttpServerLimits m_limits;
    std::unique_ptr<ZelSsdpServer> m_ssdp;
    QList<Entry> m_entries;
    QList<std::shared_ptr<ZelHttpServer>> m_retired;
    bool m_running = false;
};

#endif // ZELUPNPHOST_H
