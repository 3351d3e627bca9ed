/*
 * Announces the registered devices by SSDP multicast and answers M-SEARCH requests, all through
 * one UDP socket. A non-null m_socket is what marks the engine as running: start() sets it once
 * the bind has worked, stop() clears it, and devices added or removed in between are announced at
 * once. Incoming datagrams go from readDatagrams() to answerSearch(), which replies at once or
 * parks the reply behind a single-shot timer in m_pending. The interface list serves both
 * directions, as it decides where notifications go out and helps to choose the address that
 * LOCATION names.
 */
#include "zelssdpengine.h"

#include "logger.h"
#include "zelhttpdate.h"
#include "zelhttpserver.h"
#include "zelinterfacewatcher.h"
#include "zelssdpmessage.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {
const QHostAddress ssdpGroup(QStringLiteral("239.255.255.250"));
constexpr quint16 ssdpPort = 1900;
} // namespace

ZelSsdpEngine::ZelSsdpEngine(QObject *parent)
    : QObject(parent)
{ }

ZelSsdpEngine::~ZelSsdpEngine() = default;

bool ZelSsdpEngine::start(QString *error)
{
    if (m_socket)
        return true;
    // Kept in a local until the bind succeeds, so that a failure leaves m_socket null and start()
    // can be tried again.
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(
            QHostAddress::AnyIPv4, ssdpPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        if (error)
            *error = socket->errorString();
        Logger::warning(QStringLiteral("[upnp] SSDP cannot bind port 1900: %1").arg(socket->errorString()));
        delete socket;
        return false;
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    m_interfaces = currentInterfaces();
    // A failed join is only logged: the interface stays in the list, so devices are still
    // announced on it.
    for (const Interface &entry : std::as_const(m_interfaces)) {
        if (!socket->joinMulticastGroup(ssdpGroup, entry.interface))
            Logger::warning(QStringLiteral("[upnp] SSDP cannot join the group on %1: %2")
                                .arg(entry.interface.name(), socket->errorString()));
    }
    if (m_interfaces.isEmpty())
        Logger::warning(
            QStringLiteral("[upnp] SSDP found no multicast interface; only unicast searches reach it"));
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, &ZelSsdpEngine::readDatagrams);
    m_announceTimer = new QTimer(this);
    connect(m_announceTimer, &QTimer::timeout, this, &ZelSsdpEngine::announceAll);
    m_announceTimer->start(m_announceInterval);
    m_watcher = new ZelInterfaceWatcher(this);
    connect(m_watcher, &ZelInterfaceWatcher::changed, this, &ZelSsdpEngine::refreshInterfaces);
    // Devices added before the start have not been announced yet, as addDevice() sends nothing
    // without a socket.
    announceAll();
    return true;
}

QList<ZelSsdpEngine::Interface> ZelSsdpEngine::currentInterfaces()
{
    QList<Interface> interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || !(flags & QNetworkInterface::CanMulticast))
            continue;
        // Stopping at the first IPv4 address keeps one entry per interface, so notify() sends each
        // message once on it.
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            interfaces.append({ interface, entry.ip(), entry.prefixLength() });
            break;
        }
    }
    return interfaces;
}

// Compares a new interface list with the stored one and announces only on entries that are new or
// have a new address. Entries that vanished just drop out.
void ZelSsdpEngine::refreshInterfaces()
{
    if (!m_socket)
        return;
    const QList<Interface> now = currentInterfaces();
    const auto holds = [](const QList<Interface> &list, const Interface &wanted, bool sameAddress) {
        for (const Interface &entry : list) {
            // The index identifies the interface. With sameAddress set, an interface that changed
            // its address counts as unknown; without it, it counts as known, so it is announced on
            // again but the group is not joined a second time.
            if (entry.interface.index() == wanted.interface.index()
                && (!sameAddress || entry.address == wanted.address))
                return true;
        }
        return false;
    };
    QList<Interface> fresh;
    for (const Interface &entry : now) {
        if (holds(m_interfaces, entry, true))
            continue;
        // A network that came up since the start, or an interface with a
        // new address: searches on it are heard, and it hears of our devices
        // at their address there.
        if (!holds(m_interfaces, entry, false) && !m_socket->joinMulticastGroup(ssdpGroup, entry.interface))
            Logger::warning(QStringLiteral("[upnp] SSDP cannot join the group on %1: %2")
                                .arg(entry.interface.name(), m_socket->errorString()));
        Logger::message(QStringLiteral("[upnp] SSDP now announces on %1 (%2)")
                            .arg(entry.interface.name(), entry.address.toString()));
        fresh.append(entry);
    }
    m_interfaces = now;
    for (const Interface &entry : std::as_const(fresh))
        for (const ZelSsdpDevice &device : std::as_const(m_devices))
            notifyOn(entry, device, true);
}

// The byebyes need the open socket, so they go out before anything is torn down. m_devices is
// kept: a later start() announces the same devices again.
void ZelSsdpEngine::stop()
{
    if (!m_socket)
        return;
    for (const ZelSsdpDevice &device : std::as_const(m_devices))
        notify(device, false);
    // Deleting the timers drops the answers still waiting; they are not sent.
    for (const Pending &pending : std::as_const(m_pending))
        delete pending.timer;
    m_pending.clear();
    delete m_announceTimer;
    m_announceTimer = nullptr;
    delete m_watcher;
    m_watcher = nullptr;
    delete m_socket;
    m_socket = nullptr;
}

// Keeps at most one entry per UDN. Adding a known UDN replaces the old entry, and while running,
// listeners first get its byebye, then the alive of the new one.
void ZelSsdpEngine::addDevice(const ZelSsdpDevice &device)
{
    removeDevice(device.udn);
    m_devices.append(device);
    if (m_socket)
        notify(device, true);
}

void ZelSsdpEngine::removeDevice(const QByteArray &udn)
{
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].udn == udn) {
            if (m_socket)
                notify(m_devices[i], false);
            m_devices.removeAt(i);
            return;
        }
    }
}

void ZelSsdpEngine::setAnnounceInterval(int milliseconds)
{
    // While stopped, the value waits for the next start(). While running, restarting the timer
    // begins a full new interval from now.
    m_announceInterval = milliseconds;
    if (m_announceTimer)
        m_announceTimer->start(m_announceInterval);
}

void ZelSsdpEngine::announceAll()
{
    for (const ZelSsdpDevice &device : std::as_const(m_devices))
        notify(device, true);
}

QByteArray ZelSsdpEngine::location(const ZelSsdpDevice &device, const QHostAddress &address) const
{
    return "http://" + address.toString().toUtf8() + ':' + QByteArray::number(device.port)
        + device.descriptionPath;
}

void ZelSsdpEngine::notify(const ZelSsdpDevice &device, bool alive)
{
    for (const Interface &interface : std::as_const(m_interfaces))
        notifyOn(interface, device, alive);
}

void ZelSsdpEngine::notifyOn(const Interface &interface, const ZelSsdpDevice &device, bool alive)
{
    // All interfaces share one socket, so the outgoing interface has to be chosen again before
    // each batch.
    m_socket->setMulticastInterface(interface.interface);
    for (const QByteArray &type : device.notificationTypes()) {
        ZelSsdpMessage message;
        message.startLine = "NOTIFY * HTTP/1.1";
        message.headers.add("HOST", "239.255.255.250:1900");
        // A byebye carries no lifetime, location or server. The announce interval must stay below
        // m_maxAge or listeners let the device lapse between announcements: by default 1800 s
        // against 600000 ms, so about three announcements fall in each lifetime.
        if (alive) {
            message.headers.add("CACHE-CONTROL", "max-age=" + QByteArray::number(m_maxAge));
            message.headers.add("LOCATION", location(device, interface.address));
        }
        message.headers.add("NT", type);
        message.headers.add("NTS", alive ? "ssdp:alive" : "ssdp:byebye");
        if (alive)
            message.headers.add("SERVER", ZelHttpServer::serverSignature());
        message.headers.add("USN", device.usnFor(type));
        m_socket->writeDatagram(message.toDatagram(), ssdpGroup, ssdpPort);
    }
}

void ZelSsdpEngine::readDatagrams()
{
    // Drains the queue completely, since Qt gives no new readyRead while a datagram is left
    // unread.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size < 0 || size > ZelSsdpMessage::maxDatagramSize) {
            // Read and dropped: an oversize datagram is no SSDP message.
            m_socket->receiveDatagram(0);
            continue;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(ZelSsdpMessage::maxDatagramSize);
        ZelSsdpMessage message;
        // Drops malformed datagrams and everything that is no search, such as the NOTIFY messages
        // of other devices and looped-back copies of our own.
        if (!ZelSsdpMessage::parse(datagram.data(), &message) || !message.isSearch())
            continue;
        answerSearch(datagram, message);
    }
}

// Works down from the surest hint: the address a unicast search was sent to, the interface the
// datagram came in on, an interface whose subnet holds the sender, then simply the first one.
// Loopback is left when there are no interfaces.
QHostAddress ZelSsdpEngine::localAddressFor(const QNetworkDatagram &datagram) const
{
    const QHostAddress destination = datagram.destinationAddress();
    if (destination.protocol() == QAbstractSocket::IPv4Protocol && !destination.isMulticast()
        && destination != QHostAddress(QHostAddress::Broadcast))
        return destination;
    for (const Interface &interface : m_interfaces)
        if (datagram.interfaceIndex() != 0 && uint(interface.interface.index()) == datagram.interfaceIndex())
            return interface.address;
    // With a prefix length of 24, a sender matches when its first 24 bits equal those of the
    // interface's address.
    const QHostAddress sender(datagram.senderAddress().toIPv4Address());
    for (const Interface &interface : m_interfaces)
        if (sender.isInSubnet(interface.address, interface.prefixLength))
            return interface.address;
    return m_interfaces.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : m_interfaces.first().address;
}

void ZelSsdpEngine::answerSearch(const QNetworkDatagram &datagram, const ZelSsdpMessage &search)
{
    if (search.headers.value("MAN") != "\"ssdp:discover\"")
        return;
    const QByteArray st = search.headers.value("ST");
    if (st.isEmpty())
        return;
    const bool multicast = datagram.destinationAddress().isMulticast();
    int delayMs = 0;
    if (multicast) {
        // A multicast search must give MX; answers are spread over it so that
        // many devices do not answer at the same instant. Capped at 5 s.
        bool ok = false;
        const int mx = search.headers.value("MX").toInt(&ok);
        if (!ok || mx < 0)
            return;
        // MX 3 gives a delay of 0 to 2999 ms, MX 120 is treated as 5 and gives 0 to 4999 ms, and
        // MX 0 gives no delay.
        const int spread = qMin(mx, maxSearchDelaySeconds) * 1000;
        delayMs = spread > 0 ? int(QRandomGenerator::global()->bounded(spread)) : 0;
    }
    const QHostAddress local = localAddressFor(datagram);
    const QHostAddress to(datagram.senderAddress().toIPv4Address());
    const quint16 port = quint16(datagram.senderPort());
    if (to.isNull() || port == 0)
        return;

    // The datagrams are built now even when they go out later, so DATE and LOCATION are those of
    // the moment the search was handled.
    QList<QByteArray> answers;
    for (const ZelSsdpDevice &device : std::as_const(m_devices)) {
        for (const QByteArray &target : device.answersFor(st)) {
            ZelSsdpMessage message;
            message.startLine = "HTTP/1.1 200 OK";
            message.headers.add("CACHE-CONTROL", "max-age=" + QByteArray::number(m_maxAge));
            message.headers.add("DATE", ZelHttpDate::format(QDateTime::currentDateTimeUtc()));
            message.headers.add("EXT", "");
            message.headers.add("LOCATION", location(device, local));
            message.headers.add("SERVER", ZelHttpServer::serverSignature());
            message.headers.add("ST", target);
            message.headers.add("USN", device.usnFor(target));
            answers.append(message.toDatagram());
        }
    }
    if (answers.isEmpty())
        return;
    auto send = [this, answers, to, port] {
        if (m_socket)
            for (const QByteArray &answer : answers)
                m_socket->writeDatagram(answer, to, port);
    };
    // Sent directly, outside the limits on waiting answers; a multicast search that drew a delay
    // of 0 comes here too.
    if (delayMs == 0) {
        send();
        return;
    }
    if (m_pending.size() >= maxPendingAnswers)
        return;
    // One address that floods the group with searches must not take every
    // place and leave the other control points' searches unanswered.
    const auto ofSender = std::count_if(
        m_pending.cbegin(), m_pending.cend(), [&to](const Pending &pending) { return pending.sender == to; });
    if (ofSender >= maxPendingAnswersPerSender)
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // The entry leaves m_pending before the timer is deleted, so stop() cannot delete the same
    // timer again. deleteLater() is needed because this runs inside the timer's own signal.
    connect(timer, &QTimer::timeout, this, [this, timer, send] {
        send();
        m_pending.removeIf([timer](const Pending &pending) { return pending.timer == timer; });
        timer->deleteLater();
    });
    m_pending.append({ timer, to });
    timer->start(delayMs);
}
