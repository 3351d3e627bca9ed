/*
 * Keeps a list of devices and, while running, gives each an HTTP server and an SSDP entry. Start
 * brings up SSDP and then every device, or undoes its work and returns the failure; a device added
 * later is brought up at once. Servers taken down move to a retired list, where they stay until a
 * later start or stop finds them without connections. The mutex guards both lists and the running
 * flag; bringUp, takeDown and dropIdleRetired expect it to be held.
 */
#include "zelupnphost.h"

#include "logger.h"
#include "zelhttpserver.h"
#include "zelssdpserver.h"
#include "zelupnpresult.h"

#include <QMutexLocker>

ZelUpnpHost::ZelUpnpHost(const ZelHttpServerLimits &limits)
    : m_limits(limits)
    , m_ssdp(std::make_unique<ZelSsdpServer>())
{ }

ZelUpnpHost::~ZelUpnpHost()
{
    // Comes before the lock because stop takes the same non-recursive mutex; it also moves the
    // live servers to m_retired.
    stop();
    QMutexLocker locker(&m_mutex);
    // Servers end their connections and join their threads as they go.
    m_retired.clear();
    m_entries.clear();
    m_ssdp.reset();
}

int ZelUpnpHost::addDevice(const ZelUpnpDeviceReference &device)
{
    if (!device)
        return ZelUpnpResult::InternalError;
    QMutexLocker locker(&m_mutex);
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.device == device)
            return ZelUpnpResult::Success;
    // Added without a server; on a stopped host the next start brings it up. If bringUp fails
    // below, the entry goes again, so the device can be added anew.
    m_entries.append({ device, nullptr, false });
    if (m_running) {
        const int result = bringUp(m_entries.last());
        if (result != ZelUpnpResult::Success) {
            m_entries.removeLast();
            return result;
        }
    }
    return ZelUpnpResult::Success;
}

int ZelUpnpHost::removeDevice(const ZelUpnpDeviceReference &device)
{
    QMutexLocker locker(&m_mutex);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].device == device) {
            takeDown(m_entries[i]);
            m_ssdp->removeDevice(device->udn());
            m_entries.removeAt(i);
            return ZelUpnpResult::Success;
        }
    }
    return ZelUpnpResult::InternalError;
}

int ZelUpnpHost::start()
{
    QMutexLocker locker(&m_mutex);
    if (m_running)
        return ZelUpnpResult::Success;
    dropIdleRetired();
    QString error;
    if (!m_ssdp->start(&error)) {
        Logger::error(QStringLiteral("[upnp] SSDP cannot start: %1").arg(error));
        return ZelUpnpResult::InternalError;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const int result = bringUp(m_entries[i]);
        if (result != ZelUpnpResult::Success) {
            // With three devices and the third failing, the first two are taken down. The failing
            // one needs no takeDown, as bringUp stores a server only once it listens.
            for (qsizetype j = 0; j < i; ++j)
                takeDown(m_entries[j]);
            m_ssdp->stop();
            return result;
        }
    }
    m_running = true;
    return ZelUpnpResult::Success;
}

int ZelUpnpHost::stop()
{
    QMutexLocker locker(&m_mutex);
    if (!m_running)
        return ZelUpnpResult::Success;
    m_running = false;
    // Byebye for every device while the socket is still open, then the
    // devices are taken out of SSDP so the next start announces them anew.
    m_ssdp->stop();
    for (Entry &entry : m_entries) {
        takeDown(entry);
        m_ssdp->removeDevice(entry.device->udn());
    }
    dropIdleRetired();
    return ZelUpnpResult::Success;
}

bool ZelUpnpHost::isRunning() const
{
    QMutexLocker locker(&m_mutex);
    return m_running;
}

void ZelUpnpHost::setAnnounceInterval(int milliseconds)
{
    m_ssdp->setAnnounceInterval(milliseconds);
}

int ZelUpnpHost::bringUp(Entry &entry)
{
    // Stays set across stop and start, so the icons are set up once per entry.
    if (!entry.iconsReady) {
        entry.device->setupIcons();
        entry.iconsReady = true;
    }
    auto http = std::make_shared<ZelHttpServer>(m_limits);
    http->setHandler(entry.device);
    QString error;
    if (!http->listen(QHostAddress::AnyIPv4, entry.device->port(), &error)) {
        Logger::error(QStringLiteral("[upnp] Device %1 cannot listen on port %2: %3")
                          .arg(QString::fromUtf8(entry.device->udn()))
                          .arg(entry.device->port())
                          .arg(error));
        return ZelUpnpResult::InternalError;
    }
    // Port 0 lets the system pick a free port. If it picks 49200, the device is given 49200 before
    // its SSDP data is taken below, and the next start asks for 49200 again.
    if (entry.device->port() == 0)
        entry.device->setPort(http->port());
    entry.http = http;
    m_ssdp->addDevice(entry.device->ssdpDevice());
    return ZelUpnpResult::Success;
}

void ZelUpnpHost::takeDown(Entry &entry)
{
    // Without a server the device is not up, so calling this on a stopped host does nothing.
    if (!entry.http)
        return;
    entry.http->close();
    // Requests under way keep their server (and through it their device)
    // until they end.
    m_retired.append(entry.http);
    entry.http.reset();
}

void ZelUpnpHost::dropIdleRetired()
{
    // Dropping the host's reference to a server with open connections could make the caller wait
    // for a transfer, so busy ones stay for a later pass.
    m_retired.removeIf(
        [](const std::shared_ptr<ZelHttpServer> &server) { return server->activeConnections() == 0; });
}
