/*
 * Finds UPnP devices by SSDP, reads their descriptions, sends them actions and keeps their event
 * subscriptions. An announcement or search answer goes through heardAlive, requestDescription,
 * fetchDescription and readDescription to described, which enters the device in m_known and tells
 * the listeners; byebye, expiry and stopping take it out again. This state belongs to the thread
 * the object lives on, and calls such as invokeAction, subscribe and discover hand their work over
 * to it. m_mutex guards the values other threads ask for: options, running flag, event port and
 * device snapshot. Nothing goes out on the network before startOnThread has made the sockets.
 */
#include "zelcontrolpoint.h"

#include "logger.h"
#include "zelcontrolpointlistener.h"
#include "zeleventregistry.h"
#include "zelhttpclient.h"
#include "zelhttpserver.h"
#include "zelinterfacewatcher.h"
#include "zelsoap.h"
#include "zelssdpmessage.h"
#include "zelupnpresult.h"

#include <QFutureWatcher>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPromise>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QUdpSocket>

namespace {
const QHostAddress ssdpGroup(QStringLiteral("239.255.255.250"));
constexpr quint16 ssdpPort = 1900;
constexpr int maxKnownDevices = 256;
constexpr int maxFetches = 16;
// One address's share: no host can take every fetch or fill the list.
constexpr int maxFetchesPerSender = 2;
constexpr int maxKnownPerSender = 8;
// Announcements remembered while the fetches are busy.
constexpr int maxWaitingFetches = 64;
constexpr int maxWaitingPerSender = 8;
constexpr int maxQueuedActions = 64;
constexpr int maxDirectedSearches = 8;
// Descriptions read side by side, away from the kit's thread.
constexpr int descriptionReaders = 2;
const QByteArray xmlType = "text/xml; charset=\"utf-8\"";

QByteArray udnOf(const QByteArray &usn)
{
    // A USN such as uuid:x::upnp:rootdevice gives uuid:x; one that holds just the UDN comes back
    // whole.
    const int separator = usn.indexOf("::");
    return (separator < 0 ? usn : usn.left(separator)).trimmed();
}

int maxAgeOf(const QByteArray &cacheControl)
{
    // The first directive with a usable number wins: "no-cache, max-age = 60" gives 60. Zero, a
    // negative number or text is passed over, which ends in 1800, and anything above a day is cut
    // to 86400.
    for (const QByteArray &part : cacheControl.split(',')) {
        const QByteArray item = part.trimmed().toLower();
        if (!item.startsWith("max-age"))
            continue;
        const int equals = item.indexOf('=');
        bool ok = false;
        const int seconds = equals < 0 ? 0 : item.mid(equals + 1).trimmed().toInt(&ok);
        if (ok && seconds > 0)
            return qMin(seconds, 86400);
    }
    return 1800;
}

QString dotted(const QHostAddress &address)
{
    // An IPv4 address can arrive in its IPv6-mapped form. Senders are compared as text, so both
    // forms have to come out the same.
    bool ok = false;
    const quint32 ip4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ip4).toString() : address.toString();
}

// The time a device granted a subscription, as granted, held to at most a
// day before anything is computed with it: renewing at half of it then does
// not overflow.
int grantedSeconds(const QByteArray &header)
{
    constexpr qint64 most = 24 * 3600;
    const QByteArray value = header.trimmed().toLower();
    if (value.startsWith("second-")) {
        // Second-300 gives 300. Second-0, a missing number or a trailing letter falls through to
        // 1800.
        const QByteArray digits = value.mid(7);
        bool ok = !digits.isEmpty();
        qint64 seconds = 0;
        for (const char c : digits) {
            ok = ok && c >= '0' && c <= '9';
            // Saturates: any number past a day counts as a day.
            if (ok)
                seconds = qMin(seconds * 10 + (c - '0'), most);
        }
        if (ok && seconds > 0)
            return int(seconds);
    }
    // "infinite" or nothing readable: renew as if the usual time was given.
    return 1800;
}

// When a subscription granted for that long is renewed: at half the time, so
// a slow answer still comes before the device lets us go, but not sooner
// than a few seconds on, so a device granting next to nothing is not
// flooded with renewals.
int renewalMs(int grantedSeconds)
{
    // A grant of 1800 s is renewed after 900 s; one of 4 s would give 2 s and is raised to 3. The
    // longest grant, a day, gives 43200000 ms, which fits an int.
    constexpr int fewestMs = 3000;
    return qMax(fewestMs, grantedSeconds * 500);
}
} // namespace

ZelControlPoint::ZelControlPoint(const QByteArray &searchTarget)
    : m_searchTarget(searchTarget)
    , m_descriptionReaders(new QThreadPool(this))
{
    m_descriptionReaders->setMaxThreadCount(descriptionReaders);
}

ZelControlPoint::~ZelControlPoint()
{
    // Stopping touches sockets and timers and calls the listeners, so a running object has to be
    // destroyed on its own thread, while the listeners still exist.
    if (m_running)
        stopOnThread();
}

void ZelControlPoint::setOptions(const Options &options)
{
    QMutexLocker locker(&m_mutex);
    m_options = options;
}

ZelControlPoint::Options ZelControlPoint::options() const
{
    QMutexLocker locker(&m_mutex);
    return m_options;
}

void ZelControlPoint::addListener(ZelControlPointListener *listener)
{
    QMutexLocker locker(&m_listenerMutex);
    // Added once, however often it is asked for, so a listener hears of each change once.
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
}

void ZelControlPoint::removeListener(ZelControlPointListener *listener)
{
    QMutexLocker locker(&m_listenerMutex);
    m_listeners.removeAll(listener);
}

template <typename F> void ZelControlPoint::forEachListener(F call)
{
    QMutexLocker locker(&m_listenerMutex);
    // A copy is walked and membership tested again before each call, so a listener taken out by an
    // earlier callback is skipped and the loop is not upset. The mutex stays held during the
    // calls: once removeListener returns on another thread, that listener is not being called.
    const QList<ZelControlPointListener *> listeners = m_listeners;
    for (ZelControlPointListener *listener : listeners)
        if (m_listeners.contains(listener))
            call(listener);
}

QList<ZelDeviceDataReference> ZelControlPoint::devices() const
{
    QMutexLocker locker(&m_mutex);
    // A copy of the list made for other threads; m_known itself is left to the object's thread.
    return m_snapshot;
}

bool ZelControlPoint::isRunning() const
{
    QMutexLocker locker(&m_mutex);
    return m_running;
}

quint16 ZelControlPoint::eventPort() const
{
    QMutexLocker locker(&m_mutex);
    return m_eventPort;
}

int ZelControlPoint::startOnThread()
{
    // Starting twice is no error. m_running changes only on this thread, which is why it is read
    // here without the mutex.
    if (m_running)
        return ZelUpnpResult::Success;
    const Options options = this->options();
    m_registry = std::make_shared<ZelEventRegistry>(this);
    ZelHttpServerLimits eventLimits;
    eventLimits.maxBodyBytes = ZelEventRegistry::maxEventBytes;
    m_eventServer = std::make_unique<ZelHttpServer>(eventLimits);
    m_eventServer->setHandler(m_registry);
    QString error;
    // Port 0 lets the system pick one. The port got is put into the CALLBACK address of a new
    // subscription, so devices learn it there.
    if (!m_eventServer->listen(QHostAddress::AnyIPv4, 0, &error)) {
        Logger::error(QStringLiteral("[upnp] Event listener cannot listen: %1").arg(error));
        // Each failure takes down what was made before it, so a later start begins from nothing.
        m_eventServer.reset();
        m_registry.reset();
        return ZelUpnpResult::BindFailed;
    }
    m_searchSocket = new QUdpSocket(this);
    // Devices answer a search to the port it came from, so this socket is needed even without
    // multicast; directed searches go out through it too.
    if (!m_searchSocket->bind(QHostAddress::AnyIPv4, 0)) {
        Logger::error(
            QStringLiteral("[upnp] Search socket cannot bind: %1").arg(m_searchSocket->errorString()));
        delete m_searchSocket;
        m_searchSocket = nullptr;
        m_eventServer.reset();
        m_registry.reset();
        return ZelUpnpResult::BindFailed;
    }
    m_searchSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    // Loopback lets devices on this same machine hear the searches.
    m_searchSocket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    connect(m_searchSocket, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_searchSocket); });
    if (options.multicast) {
        // Bound as the device side binds it, so the machine's other SSDP
        // users keep hearing the group too.
        m_ssdpSocket = new QUdpSocket(this);
        if (m_ssdpSocket->bind(
                QHostAddress::AnyIPv4, ssdpPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            joinNewInterfaces();
            connect(m_ssdpSocket, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_ssdpSocket); });
        } else {
            // Searches still find devices; only their announcements are missed.
            Logger::warning(QStringLiteral("[upnp] Control point cannot bind port 1900: %1")
                                .arg(m_ssdpSocket->errorString()));
            delete m_ssdpSocket;
            m_ssdpSocket = nullptr;
        }
    }
    m_expiryTimer = new QTimer(this);
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &QTimer::timeout, this, &ZelControlPoint::expire);
    m_searchTimer = new QTimer(this);
    connect(m_searchTimer, &QTimer::timeout, this, &ZelControlPoint::sendSearches);
    {
        QMutexLocker locker(&m_mutex);
        m_running = true;
        m_eventPort = m_eventServer->port();
    }
    if (options.multicast) {
        m_watcher = new ZelInterfaceWatcher(this);
        connect(m_watcher, &ZelInterfaceWatcher::changed, this, &ZelControlPoint::interfacesChanged);
        m_searchTimer->start(options.searchIntervalMs);
        // Twice: a datagram may be lost.
        sendSearches();
        sendSearches();
    }
    // Searches asked for before the start were only stored, and stopOnThread keeps the list, so
    // they all begin here, also after a restart.
    for (DirectedSearch &search : m_directed) {
        sendSearch(search.host, search.port, search.target, search.mx);
        if (search.timer)
            search.timer->start();
    }
    return ZelUpnpResult::Success;
}

void ZelControlPoint::stopOnThread()
{
    if (!m_running)
        return;
    const Options options = this->options();
    // Every subscription is cancelled, bounded in time; nothing else is sent.
    for (const Subscription &subscription : std::as_const(m_subscriptions)) {
        delete subscription.renewTimer;
        if (subscription.sid.isEmpty() || subscription.cancelled)
            continue;
        const QUrl url = subscription.service->eventSubUrl;
        // Written with blocking waits, because the clients that work through the event loop are
        // deleted further down. Three waits of unsubscribeTimeoutMs are the most one subscription
        // can take.
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port(80)));
        if (!socket.waitForConnected(options.unsubscribeTimeoutMs))
            continue;
        const QByteArray path = url.path(QUrl::FullyEncoded).isEmpty()
            ? QByteArray("/")
            : url.path(QUrl::FullyEncoded).toUtf8();
        socket.write("UNSUBSCRIBE " + path + " HTTP/1.1\r\nHOST: " + url.host().toUtf8() + ':'
            + QByteArray::number(url.port(80)) + "\r\nSID: " + subscription.sid
            + "\r\nCONTENT-LENGTH: 0\r\nCONNECTION: close\r\n\r\n");
        socket.waitForBytesWritten(options.unsubscribeTimeoutMs);
        // The answer is waited for but not looked at; it gives the device the chance to take the
        // request before the socket closes.
        socket.waitForReadyRead(options.unsubscribeTimeoutMs);
    }
    m_subscriptions.clear();
    if (m_eventServer) {
        m_eventServer->close();
        m_eventServer->abortConnections();
    }
    m_eventServer.reset();
    // The event server got a shared reference to the registry too, so the registry is emptied
    // before this one is let go.
    if (m_registry)
        m_registry->clear();
    m_registry.reset();
    // Pending actions are dropped; their clients are gone with the answer.
    for (ZelHttpClient *client : findChildren<ZelHttpClient *>(Qt::FindDirectChildrenOnly))
        delete client;
    // So are the descriptions still being read: nothing comes of them.
    for (QFutureWatcherBase *reading : findChildren<QFutureWatcherBase *>(Qt::FindDirectChildrenOnly))
        delete reading;
    // Waiting actions are dropped without a call of their done function.
    m_actions.clear();
    m_actionBusy.clear();
    m_fetching.clear();
    m_waitingFetches.clear();
    for (DirectedSearch &search : m_directed)
        if (search.timer)
            search.timer->stop();
    delete m_watcher;
    m_watcher = nullptr;
    delete m_ssdpSocket;
    m_ssdpSocket = nullptr;
    m_joined.clear();
    delete m_searchSocket;
    m_searchSocket = nullptr;
    delete m_searchTimer;
    m_searchTimer = nullptr;
    delete m_expiryTimer;
    m_expiryTimer = nullptr;
    // Taken aside first, so a listener called below already finds the control point stopped and
    // its device list empty.
    const QList<Known> known = m_known;
    m_known.clear();
    {
        QMutexLocker locker(&m_mutex);
        m_running = false;
        m_eventPort = 0;
        m_snapshot.clear();
    }
    for (const Known &entry : known)
        for (const ZelDeviceDataReference &device : entry.root->allDevices())
            forEachListener([&](ZelControlPointListener *listener) { listener->onDeviceRemoved(device); });
}

int ZelControlPoint::discover(const QUrl &url, const QByteArray &target, int mx, int repeatSeconds)
{
    const QHostAddress host(url.host());
    // A host name is not looked up: only a literal IPv4 address passes. A line break in the target
    // would let it add header lines of its own to the search.
    if (host.protocol() != QAbstractSocket::IPv4Protocol || url.port(ssdpPort) <= 0 || target.isEmpty()
        || target.contains('\r') || target.contains('\n'))
        return ZelUpnpResult::Failure;
    const quint16 port = quint16(url.port(ssdpPort));
    // Success only means the search was handed over; past eight entries it is dropped. A one-time
    // search takes an entry too and is sent again at the next start.
    QMetaObject::invokeMethod(this, [this, host, port, target, mx, repeatSeconds] {
        if (m_directed.size() >= maxDirectedSearches)
            return;
        DirectedSearch search { host, port, target, mx, nullptr };
        if (repeatSeconds > 0) {
            search.timer = new QTimer(this);
            search.timer->setInterval(repeatSeconds * 1000);
            connect(search.timer, &QTimer::timeout, this,
                [this, host, port, target, mx] { sendSearch(host, port, target, mx); });
        }
        m_directed.append(search);
        if (m_running) {
            sendSearch(host, port, target, mx);
            if (search.timer)
                search.timer->start();
        }
    });
    return ZelUpnpResult::Success;
}

void ZelControlPoint::sendSearches()
{
    if (!m_searchSocket)
        return;
    const int mx = options().searchMx;
    bool sent = false;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast))
            continue;
        searchOn(interface);
        sent = true;
    }
    // With no usable interface listed, the system's own route is tried.
    if (!sent)
        sendSearch(ssdpGroup, ssdpPort, m_searchTarget, mx);
}

void ZelControlPoint::searchOn(const QNetworkInterface &interface)
{
    // The interface is a setting of the one shared socket, so it has to be set right before each
    // multicast send.
    m_searchSocket->setMulticastInterface(interface);
    sendSearch(ssdpGroup, ssdpPort, m_searchTarget, options().searchMx);
}

QList<QNetworkInterface> ZelControlPoint::joinNewInterfaces()
{
    QList<QNetworkInterface> joined;
    if (!m_ssdpSocket)
        return joined;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast)
            || m_joined.contains(interface.index()))
            continue;
        // An interface without an IPv4 address yet cannot join; its address
        // arriving is a change of its own.
        if (!m_ssdpSocket->joinMulticastGroup(ssdpGroup, interface))
            continue;
        // Remembered by index, so an interface is joined once and only the new ones are returned,
        // for interfacesChanged to search on.
        m_joined.append(interface.index());
        joined.append(interface);
    }
    return joined;
}

void ZelControlPoint::interfacesChanged()
{
    // An interface that went away is forgotten: one made later may be given
    // its index.
    m_joined.removeIf([](int index) { return !QNetworkInterface::interfaceFromIndex(index).isValid(); });
    const QList<QNetworkInterface> joined = joinNewInterfaces();
    for (const QNetworkInterface &interface : joined) {
        Logger::message(QStringLiteral("[upnp] Control point now listens on %1").arg(interface.name()));
        // Twice, as at the start: a datagram may be lost.
        searchOn(interface);
        searchOn(interface);
    }
}

void ZelControlPoint::sendSearch(const QHostAddress &address, quint16 port, const QByteArray &target, int mx)
{
    if (!m_searchSocket)
        return;
    ZelSsdpMessage message;
    message.startLine = "M-SEARCH * HTTP/1.1";
    // Serves multicast and directed searches alike, so HOST names the address actually used. MX is
    // the number of seconds over which devices may spread their answers.
    message.headers.add("HOST", dotted(address).toUtf8() + ':' + QByteArray::number(port));
    message.headers.add("MAN", "\"ssdp:discover\"");
    message.headers.add("MX", QByteArray::number(mx));
    message.headers.add("ST", target);
    message.headers.add("USER-AGENT", ZelHttpServer::serverSignature());
    m_searchSocket->writeDatagram(message.toDatagram(), address, port);
}

void ZelControlPoint::readDatagrams(QUdpSocket *socket)
{
    // Emptied in one go, because readyRead is not sent again for datagrams left unread.
    while (socket && socket->hasPendingDatagrams()) {
        const qint64 size = socket->pendingDatagramSize();
        if (size < 0 || size > ZelSsdpMessage::maxDatagramSize) {
            // Asking for 0 bytes takes the datagram off the queue and discards it; left there, it
            // would keep the loop from ending.
            socket->receiveDatagram(0);
            Logger::debug(QStringLiteral("[upnp] Oversize SSDP datagram dropped"));
            continue;
        }
        const QNetworkDatagram datagram = socket->receiveDatagram(ZelSsdpMessage::maxDatagramSize);
        handleDatagram(datagram.data(), datagram.senderAddress());
    }
}

void ZelControlPoint::handleDatagram(const QByteArray &data, const QHostAddress &sender)
{
    ZelSsdpMessage message;
    if (!ZelSsdpMessage::parse(data, &message))
        return;
    if (message.isNotify()) {
        // Notifications other than alive and byebye are ignored.
        const QByteArray nts = message.headers.value("NTS").trimmed();
        if (nts == "ssdp:alive")
            heardAlive(message.headers.value("USN"), message.headers.value("LOCATION"),
                message.headers.value("CACHE-CONTROL"), message.headers.value("BOOTID.UPNP.ORG"), sender);
        else if (nts == "ssdp:byebye")
            heardByebye(message.headers.value("USN"), sender);
        return;
    }
    // In "HTTP/1.1 200 OK" the status stands at offset 9. A search answer carries the same fields
    // as an announcement and takes the same path; other hosts' own searches match neither test.
    if (message.startLine.startsWith("HTTP/1.") && message.startLine.mid(9, 3) == "200")
        heardAlive(message.headers.value("USN"), message.headers.value("LOCATION"),
            message.headers.value("CACHE-CONTROL"), message.headers.value("BOOTID.UPNP.ORG"), sender);
}

void ZelControlPoint::heardAlive(const QByteArray &usn, const QByteArray &locationText,
    const QByteArray &cacheControl, const QByteArray &bootIdText, const QHostAddress &sender)
{
    const QByteArray udn = udnOf(usn);
    if (udn.isEmpty())
        return;
    const int maxAge = maxAgeOf(cacheControl);
    const QString from = dotted(sender);
    const QByteArray bootId = bootIdText.trimmed().left(32);
    const QUrl location(QString::fromUtf8(locationText.trimmed()), QUrl::StrictMode);
    for (Known &entry : m_known) {
        // Another address naming a known UDN does not renew it; its
        // description is read and compared below.
        if (entry.udns.contains(udn) && entry.address == from) {
            // Put off even when the device turns out to have moved, so the old entry lasts while
            // the new description is read.
            entry.expiry = QDeadlineTimer(qint64(maxAge) * 1000);
            scheduleExpiry();
            // A device restarted without a byebye tells so by another
            // LOCATION (a new port) or a new BOOTID.UPNP.ORG: what was read
            // of it, and its subscriptions, belong to the one before.
            const bool moved = location.isValid() && location != entry.root->location;
            // Both sides must have given a boot id: a device that sends none does not look
            // restarted, and the first one heard is stored as the mark for later announcements.
            const bool restarted = !bootId.isEmpty() && !entry.bootId.isEmpty() && bootId != entry.bootId;
            if (entry.bootId.isEmpty())
                entry.bootId = bootId;
            if ((moved || restarted) && location.scheme() == QLatin1String("http")
                && location.host() == from) {
                Logger::message(QStringLiteral("[upnp] %1 announced anew at %2: described again")
                                    .arg(QString::fromUtf8(udn.left(100)), location.toString()));
                // The last field marks a device described again, which lets requestDescription
                // pass over the known entry and the limits on known devices.
                requestDescription({ udn, location, maxAge, from, bootId, true });
            }
            return;
        }
    }
    // Only the device that spoke is asked for its description: a datagram
    // cannot send us to fetch from a third host.
    if (!location.isValid() || location.scheme() != QLatin1String("http") || location.host() != from) {
        logIgnored(udn,
            QStringLiteral("[upnp] SSDP from %1 ignored: LOCATION %2 is not an http address on it")
                .arg(from, QString::fromUtf8(locationText.left(200))));
        return;
    }
    // Reached for an unknown UDN, or for a known one named by another address; described settles
    // the second case.
    requestDescription({ udn, location, maxAge, from, bootId, false });
}

bool ZelControlPoint::mayFetchNow(const QString &sender) const
{
    if (m_fetching.size() >= maxFetches)
        return false;
    // m_fetching maps each location to its sender, and a fetch keeps its entry until its
    // description has been read, so downloads and readings count together.
    int fromSender = 0;
    for (const QString &fetching : m_fetching)
        if (fetching == sender)
            ++fromSender;
    return fromSender < maxFetchesPerSender;
}

void ZelControlPoint::requestDescription(const Announcement &announcement)
{
    const QString key = announcement.location.toString();
    // A device sends several announcements, for its devices and services, all with one LOCATION,
    // so the location as the key turns that burst into one fetch.
    if (m_fetching.contains(key))
        return;
    int knownFromSender = 0;
    for (const Known &entry : std::as_const(m_known)) {
        if (entry.address != announcement.sender)
            continue;
        // Found meanwhile (an announcement that waited); a device described
        // again takes the place it has.
        if (entry.udns.contains(announcement.udn)) {
            if (!announcement.again)
                return;
            continue;
        }
        ++knownFromSender;
    }
    // The limits are tested before anything is fetched: with 8 devices known at an address, its
    // ninth is turned down here. A device described again takes no new place and is let through.
    if (!announcement.again && (knownFromSender >= maxKnownPerSender || m_known.size() >= maxKnownDevices))
        return;
    if (mayFetchNow(announcement.sender)) {
        fetchDescription(announcement);
        return;
    }
    // Remembered (the latest word per location) for when a fetch ends.
    int fromSender = 0;
    for (Announcement &waiting : m_waitingFetches) {
        if (waiting.location.toString() == key) {
            // Takes the place of the older announcement without losing its turn.
            waiting = announcement;
            return;
        }
        if (waiting.sender == announcement.sender)
            ++fromSender;
    }
    if (fromSender >= maxWaitingPerSender || m_waitingFetches.size() >= maxWaitingFetches) {
        Logger::debug(QStringLiteral("[upnp] Announcement of %1 from %2 dropped: too many wait")
                          .arg(QString::fromUtf8(announcement.udn.left(100)), announcement.sender));
        return;
    }
    m_waitingFetches.append(announcement);
}

void ZelControlPoint::fetchWaiting()
{
    // A sender at its limit is stepped over, so it does not hold up others behind it. After takeAt
    // the next entry moves into place i, so i stays. As mayFetchNow has just agreed, the entry
    // cannot go back into the queue and the loop comes to an end.
    for (qsizetype i = 0; i < m_waitingFetches.size() && m_fetching.size() < maxFetches;) {
        if (!mayFetchNow(m_waitingFetches.at(i).sender)) {
            ++i;
            continue;
        }
        // May fetch it, or find it known or fetched meanwhile; either way it
        // waits no more.
        requestDescription(m_waitingFetches.takeAt(i));
    }
}

void ZelControlPoint::fetchDescription(const Announcement &announcement)
{
    const QString key = announcement.location.toString();
    // Entered before the request goes out, so the announcements that follow find the fetch under
    // way.
    m_fetching.insert(key, announcement.sender);
    ZelHttpClient::send(
        "GET", announcement.location, ZelHttpHeaders(), QByteArray(), options().descriptionTimeoutMs,
        [this, announcement, key](const ZelHttpClient::Reply &reply) {
            if (!m_fetching.contains(key))
                return;
            if (!reply.ok || reply.status != 200) {
                // A failed fetch gives up its place before fetchWaiting looks for free ones.
                m_fetching.remove(key);
                Logger::message(
                    QStringLiteral("[upnp] Description %1 not read: %2")
                        .arg(announcement.location.toString(),
                            reply.ok ? QStringLiteral("status %1").arg(reply.status) : reply.error));
                fetchWaiting();
                return;
            }
            readDescription(announcement, reply.body, reply.localAddress);
        },
        this);
}

void ZelControlPoint::readDescription(
    const Announcement &announcement, const QByteArray &body, const QHostAddress &localAddress)
{
    // Read on a worker, so the kit's thread goes on meanwhile with the
    // announcements, actions and events of every other device. The fetch
    // keeps its place in the sender's share until the reading ends.
    struct Reading
    {
        ZelDeviceDataReference root;
        QString error;
    };
    const QString key = announcement.location.toString();
    auto *watcher = new QFutureWatcher<Reading>(this);
    // Connected before setFuture, so a reading that ends at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, announcement, key] {
        watcher->deleteLater();
        if (!m_fetching.contains(key))
            return;
        m_fetching.remove(key);
        // A future that ended without a result would have none to take, so an empty Reading stands
        // in and counts as refused.
        const Reading reading = watcher->future().resultCount() > 0 ? watcher->result() : Reading();
        if (reading.root)
            described(announcement, reading.root);
        else
            Logger::message(QStringLiteral("[upnp] Description %1 refused: %2")
                                .arg(announcement.location.toString(), reading.error));
        fetchWaiting();
    });
    // QPromise can only be moved, while the pool's function has to be copyable, so the promise is
    // held through a shared pointer.
    auto promise = std::make_shared<QPromise<Reading>>();
    watcher->setFuture(promise->future());
    promise->start();
    const QUrl location = announcement.location;
    // Takes copies and no pointer to this object, so the worker can finish after stopOnThread has
    // deleted the watcher.
    m_descriptionReaders->start([promise, body, location, localAddress] {
        Reading reading;
        reading.root = ZelDeviceData::fromDescription(body, location, localAddress, &reading.error);
        promise->addResult(reading);
        promise->finish();
    });
}

void ZelControlPoint::described(const Announcement &announcement, const ZelDeviceDataReference &root)
{
    Known entry;
    entry.root = root;
    entry.expiry = QDeadlineTimer(qint64(announcement.maxAge) * 1000);
    entry.address = announcement.sender;
    entry.bootId = announcement.bootId;
    const QList<ZelDeviceDataReference> devices = root->allDevices();
    for (const ZelDeviceDataReference &device : devices)
        entry.udns.append(device->udn);
    // The announced UDN is kept even if the description does not list it; otherwise each
    // announcement would fetch it again and a byebye would find nothing.
    if (!entry.udns.contains(announcement.udn))
        entry.udns.append(announcement.udn);
    int knownFromSender = 0;
    for (Known &known : m_known) {
        if (known.address == entry.address)
            ++knownFromSender;
        for (const QByteArray &udn : std::as_const(entry.udns)) {
            // The first shared UDN decides: known at another address, the new description is
            // dropped whole; known here, it replaces the old one or only extends its expiry.
            if (!known.udns.contains(udn))
                continue;
            // A UDN stays with the address that described it first, until
            // that entry leaves: another address naming it is no reason to
            // send that device's actions elsewhere.
            if (known.address != entry.address) {
                Logger::message(
                    QStringLiteral("[upnp] %1 described at %2 is known at %3; kept there")
                        .arg(QString::fromUtf8(udn), announcement.location.toString(), known.address));
                return;
            }
            // Restarted at another place, or after a new boot: the new
            // description takes the old one's place.
            const bool restarted
                = !entry.bootId.isEmpty() && !known.bootId.isEmpty() && entry.bootId != known.bootId;
            if (root->location != known.root->location || restarted) {
                replaceKnown(known, entry);
                return;
            }
            // Described twice (an announcement heard while the first fetch
            // ran): one device per UDN.
            known.expiry = entry.expiry;
            scheduleExpiry();
            return;
        }
    }
    // Fetches from one address may have run side by side.
    if (knownFromSender >= maxKnownPerSender || m_known.size() >= maxKnownDevices) {
        Logger::message(QStringLiteral("[upnp] %1 at %2 not added: too many devices known there")
                            .arg(QString::fromUtf8(root->udn), entry.address));
        return;
    }
    m_known.append(entry);
    {
        // The snapshot is brought up to date before the listeners hear of the device, so devices()
        // already holds it when they ask, and the mutex is free by then.
        QMutexLocker locker(&m_mutex);
        m_snapshot += devices;
    }
    scheduleExpiry();
    Logger::debug(QStringLiteral("[upnp] Found %1 (%2) at %3")
                      .arg(root->friendlyName, QString::fromUtf8(root->udn), root->location.toString()));
    for (const ZelDeviceDataReference &device : devices)
        forEachListener([&](ZelControlPointListener *listener) { listener->onDeviceAdded(device); });
}

void ZelControlPoint::replaceKnown(Known &known, const Known &entry)
{
    // known refers to the entry inside m_known, so the old contents are copied out before they are
    // overwritten in place.
    const Known old = known;
    known = entry;
    const QList<ZelDeviceDataReference> devices = entry.root->allDevices();
    const QList<ZelDeviceDataReference> oldDevices = old.root->allDevices();
    {
        QMutexLocker locker(&m_mutex);
        for (const ZelDeviceDataReference &device : oldDevices)
            m_snapshot.removeAll(device);
        m_snapshot += devices;
    }
    // The old subscriptions went with the device that granted them; their
    // followers subscribe to the new one.
    dropSubscriptionsOf(old.root);
    scheduleExpiry();
    Logger::message(QStringLiteral("[upnp] %1 (%2) is back at %3")
                        .arg(entry.root->friendlyName, QString::fromUtf8(entry.root->udn),
                            entry.root->location.toString()));
    // Added before the old ones leave, so a follower can take the new
    // device in the old one's place.
    for (const ZelDeviceDataReference &device : devices)
        forEachListener([&](ZelControlPointListener *listener) { listener->onDeviceAdded(device); });
    for (const ZelDeviceDataReference &device : oldDevices)
        forEachListener([&](ZelControlPointListener *listener) { listener->onDeviceRemoved(device); });
}

void ZelControlPoint::heardByebye(const QByteArray &usn, const QHostAddress &sender)
{
    const QByteArray udn = udnOf(usn);
    const QString from = dotted(sender);
    // Takes back announcements still waiting, so a device that has left is not asked for its
    // description. A fetch already running goes on.
    m_waitingFetches.removeIf(
        [&](const Announcement &waiting) { return waiting.udn == udn && waiting.sender == from; });
    for (qsizetype i = 0; i < m_known.size(); ++i) {
        if (m_known[i].udns.contains(udn)) {
            if (m_known[i].address != from) {
                logIgnored(udn,
                    QStringLiteral("[upnp] Byebye for %1 from %2 ignored: it was described at %3")
                        .arg(QString::fromUtf8(udn.left(100)), from, m_known[i].address));
                return;
            }
            // Any UDN of the tree removes the whole entry, embedded devices included.
            removeKnown(i, QStringLiteral("said byebye"));
            return;
        }
    }
}

void ZelControlPoint::logIgnored(const QByteArray &udn, const QString &text)
{
    // Bounded: senders that make up a new device for every datagram start
    // the record over rather than grow it.
    constexpr qsizetype maxLogged = 256;
    // The text is part of the key, so one device ignored for two reasons is logged for both.
    const QByteArray key = udn.left(200) + '\n' + text.toUtf8();
    if (m_loggedIgnored.contains(key))
        return;
    if (m_loggedIgnored.size() >= maxLogged)
        m_loggedIgnored.clear();
    m_loggedIgnored.insert(key);
    Logger::message(text + QStringLiteral(" (said once for this device)"));
}

void ZelControlPoint::removeKnown(qsizetype index, const QString &reason)
{
    // Out of both lists before the listeners are told, so they no longer find the device in
    // devices(). Its subscriptions go first too, without an UNSUBSCRIBE.
    const Known entry = m_known.takeAt(index);
    const QList<ZelDeviceDataReference> devices = entry.root->allDevices();
    {
        QMutexLocker locker(&m_mutex);
        for (const ZelDeviceDataReference &device : devices)
            m_snapshot.removeAll(device);
    }
    Logger::debug(QStringLiteral("[upnp] %1 (%2) %3")
                      .arg(entry.root->friendlyName, QString::fromUtf8(entry.root->udn), reason));
    dropSubscriptionsOf(entry.root);
    for (const ZelDeviceDataReference &device : devices)
        forEachListener([&](ZelControlPointListener *listener) { listener->onDeviceRemoved(device); });
    // The entry that left may have been the one the timer was waiting for.
    scheduleExpiry();
}

void ZelControlPoint::scheduleExpiry()
{
    if (!m_expiryTimer)
        return;
    qint64 nearest = -1;
    for (const Known &entry : std::as_const(m_known)) {
        const qint64 remaining = entry.expiry.remainingTime();
        if (nearest < 0 || remaining < nearest)
            nearest = remaining;
    }
    // One timer serves all entries and is set to the nearest deadline, or stopped when nothing is
    // known. The extra millisecond puts the firing behind the deadline, so expire does not find it
    // still ahead.
    if (nearest < 0)
        m_expiryTimer->stop();
    else
        m_expiryTimer->start(int(qMin<qint64>(nearest, 24 * 3600 * 1000)) + 1);
}

void ZelControlPoint::expire()
{
    // From the end, so removing an entry does not move those still to be looked at.
    for (qsizetype i = m_known.size() - 1; i >= 0; --i)
        if (m_known[i].expiry.hasExpired())
            removeKnown(i, QStringLiteral("expired"));
    scheduleExpiry();
}

void ZelControlPoint::invokeAction(const ZelServiceDataReference &service, const QByteArray &actionName,
    const Arguments &arguments, ActionDone done)
{
    // A null service is carried on with a null device and refused later through done, so this
    // refusal reaches the caller the same way as the others.
    PendingAction action { service ? service->device() : nullptr, service, actionName, arguments,
        std::move(done) };
    // On a later turn of the kit's loop even when called on the kit's own
    // thread: a result handler that sends the next action (a delayed Play)
    // holds its caller's locks, and a refusal of that action delivered
    // inside it would take them a second time.
    QMetaObject::invokeMethod(
        this, [this, action]() mutable { enqueueAction(std::move(action)); }, Qt::QueuedConnection);
}

void ZelControlPoint::enqueueAction(PendingAction action)
{
    auto refuse = [](const PendingAction &pending, int result) {
        if (pending.done)
            pending.done(result, {});
    };
    if (!m_running) {
        refuse(action, ZelUpnpResult::NotRunning);
        return;
    }
    if (!action.device || !action.service) {
        refuse(action, ZelUpnpResult::Failure);
        return;
    }
    // The raw pointer serves only as a key. Each action holds a reference to its device, so the
    // key stays valid while one waits or runs.
    ZelDeviceData *key = action.device.get();
    QList<PendingAction> &queue = m_actions[key];
    // Counts the waiting actions only; the one on its way has already left the queue.
    if (queue.size() >= maxQueuedActions) {
        Logger::message(QStringLiteral("[upnp] Action %1 for %2 dropped: too many waiting")
                            .arg(QString::fromUtf8(action.name), action.device->friendlyName));
        refuse(action, ZelUpnpResult::Failure);
        return;
    }
    queue.append(std::move(action));
    // With an action on its way, nothing is sent: its answer starts the next one. So a device gets
    // one action at a time, in the order asked.
    if (!m_actionBusy.value(key))
        runNextAction(key);
}

void ZelControlPoint::runNextAction(ZelDeviceData *key)
{
    auto found = m_actions.find(key);
    if (found == m_actions.end() || found->isEmpty()) {
        // Both entries go once the queue is empty, so devices that have left do not pile up in the
        // maps.
        m_actions.remove(key);
        m_actionBusy.remove(key);
        return;
    }
    const PendingAction action = found->takeFirst();
    m_actionBusy[key] = true;
    ZelHttpHeaders headers;
    headers.add("CONTENT-TYPE", xmlType);
    headers.add("SOAPACTION", '"' + action.service->serviceType + '#' + action.name + '"');
    headers.add("USER-AGENT", ZelHttpServer::serverSignature());
    ZelHttpClient::send(
        "POST", action.service->controlUrl, headers,
        ZelSoap::request(action.service->serviceType, action.name, action.arguments),
        options().actionTimeoutMs,
        [this, key, action](const ZelHttpClient::Reply &reply) {
            int result = ZelUpnpResult::Success;
            Arguments outputs;
            if (!reply.ok) {
                // A timeout is tested first, then a malformed answer; what remains counts as a
                // failed connection.
                result = reply.timedOut ? ZelUpnpResult::TimedOut
                    : reply.malformed   ? ZelUpnpResult::InvalidResponse
                                        : ZelUpnpResult::ConnectionFailed;
                Logger::message(
                    QStringLiteral("[upnp] Action %1 on %2 failed: %3")
                        .arg(QString::fromUtf8(action.name), action.device->friendlyName, reply.error));
            } else {
                int fault = 0;
                QString error;
                if (!ZelSoap::parseResponse(reply.body, action.name, &outputs, &fault, &error)) {
                    result = ZelUpnpResult::InvalidResponse;
                    Logger::message(QStringLiteral("[upnp] Action %1 on %2: answer refused (status %3): %4")
                                        .arg(QString::fromUtf8(action.name), action.device->friendlyName)
                                        .arg(reply.status)
                                        .arg(error));
                } else if (fault != 0 || reply.status != 200) {
                    // A device's own error code goes to the caller unchanged, so fault 701 arrives
                    // as 701. A status other than 200 without a fault is an invalid response, and
                    // outputs parsed by then are dropped.
                    result = fault > 0 ? fault : ZelUpnpResult::InvalidResponse;
                    outputs.clear();
                }
            }
            if (action.done)
                action.done(result, outputs);
            // Cleared only after done has run. An action that done sends is queued behind those
            // already waiting.
            m_actionBusy[key] = false;
            runNextAction(key);
        },
        this);
}

int ZelControlPoint::subscribe(const ZelServiceDataReference &service, bool cancel)
{
    if (!service)
        return ZelUpnpResult::Failure;
    // Carried out on the object's thread; Success means the call was passed on, not that the
    // device agreed.
    QMetaObject::invokeMethod(this, [this, service, cancel] { subscribeOnThread(service, cancel); });
    return ZelUpnpResult::Success;
}

void ZelControlPoint::subscribeOnThread(const ZelServiceDataReference &service, bool cancel)
{
    if (!m_running)
        return;
    ZelServiceData *key = service.get();
    auto found = m_subscriptions.find(key);
    if (cancel) {
        if (found == m_subscriptions.end())
            return;
        if (found->waiting) {
            // Cancelled once the answer tells us what to cancel.
            found->cancelled = true;
            return;
        }
        // Copied out before erase destroys the entry that holds it.
        const QByteArray sid = found->sid;
        delete found->renewTimer;
        m_subscriptions.erase(found);
        m_registry->forget(sid);
        sendUnsubscribe(service, sid);
        return;
    }
    if (found != m_subscriptions.end()) {
        // Already subscribed or being subscribed. Asking again withdraws a cancellation that was
        // still waiting for the answer.
        found->cancelled = false;
        return;
    }
    Subscription subscription;
    subscription.service = service;
    subscription.host = service->eventSubUrl.host();
    // Tells this entry from an earlier one for the same service: after a drop and a new
    // subscription, the answer to the first request carries generation 5 while the entry says 6,
    // and is not taken for its own.
    subscription.generation = ++m_generation;
    m_subscriptions.insert(key, subscription);
    sendSubscribe(key, false);
}

void ZelControlPoint::sendSubscribe(ZelServiceData *key, bool renewal)
{
    auto found = m_subscriptions.find(key);
    if (found == m_subscriptions.end())
        return;
    const ZelServiceDataReference service = found->service;
    const ZelDeviceDataReference device = service->device();
    if (!device) {
        m_subscriptions.erase(found);
        return;
    }
    ZelHttpHeaders headers;
    const int seconds = options().subscriptionSeconds;
    if (renewal) {
        // A renewal names the SID alone; CALLBACK and NT belong to a first subscription, and UPnP
        // does not allow them together with a SID.
        headers.add("SID", found->sid);
    } else {
        const QString local = device->localInterfaceAddress.isNull() ? QStringLiteral("127.0.0.1")
                                                                     : dotted(device->localInterfaceAddress);
        headers.add(
            "CALLBACK", "<http://" + local.toUtf8() + ':' + QByteArray::number(m_eventPort) + "/upnp/event>");
        headers.add("NT", "upnp:event");
        // A device may send its first event before the answer with the SID gets here, so the
        // registry is told beforehand. When the answer comes, one grant or refused settles it.
        m_registry->expect(found->host);
    }
    headers.add("TIMEOUT", "Second-" + QByteArray::number(seconds));
    headers.add("USER-AGENT", ZelHttpServer::serverSignature());
    found->waiting = true;
    const quint64 generation = found->generation;
    const QString host = found->host;
    ZelHttpClient::send(
        "SUBSCRIBE", service->eventSubUrl, headers, QByteArray(), options().actionTimeoutMs,
        [this, key, generation, renewal, host, service](const ZelHttpClient::Reply &reply) {
            // Looked up again, because the entry may have been erased or replaced while the
            // request was out.
            auto found = m_subscriptions.find(key);
            const bool current = found != m_subscriptions.end() && found->generation == generation;
            const QByteArray sid = reply.headers.value("SID").trimmed();
            // A 200 without a SID, or with one over 256 bytes, counts as refused.
            const bool granted = reply.ok && reply.status == 200 && !sid.isEmpty() && sid.size() <= 256;
            if (!renewal) {
                if (granted && current && !found->cancelled)
                    m_registry->grant(host, sid, service);
                else
                    m_registry->refused(host, granted ? sid : QByteArray());
            }
            // No entry is left for this answer. A SID just granted is given back, or the device
            // would go on sending events for it.
            if (!current) {
                if (granted && !renewal)
                    sendUnsubscribe(service, sid);
                return;
            }
            found->waiting = false;
            if (!granted) {
                Logger::message(
                    QStringLiteral("[upnp] Subscription to %1 failed: %2")
                        .arg(service->eventSubUrl.toString(),
                            reply.ok ? QStringLiteral("status %1").arg(reply.status) : reply.error));
                // Worked out before the erase. Only a renewal is tried again: a first subscription
                // that fails ends there, so a device that refuses is not asked in a loop.
                const bool retry = renewal && !found->cancelled;
                if (!found->sid.isEmpty())
                    m_registry->forget(found->sid);
                delete found->renewTimer;
                m_subscriptions.erase(found);
                // A renewal the device refused (it may have restarted and
                // lost us): subscribe afresh.
                if (retry)
                    subscribeOnThread(service, false);
                return;
            }
            // The cancellation came while the request was out; now that the SID is known, it can
            // be passed on to the device.
            if (found->cancelled) {
                if (!found->sid.isEmpty())
                    m_registry->forget(found->sid);
                delete found->renewTimer;
                m_subscriptions.erase(found);
                sendUnsubscribe(service, sid);
                return;
            }
            found->sid = sid;
            const int granted_seconds = grantedSeconds(reply.headers.value("TIMEOUT"));
            // The timer is made with the first grant and started anew after each renewal; being
            // single-shot, it waits for the answer before the next one.
            if (!found->renewTimer) {
                found->renewTimer = new QTimer(this);
                found->renewTimer->setSingleShot(true);
                connect(found->renewTimer, &QTimer::timeout, this, [this, key] { sendSubscribe(key, true); });
            }
            const int renewal = renewalMs(granted_seconds);
            found->renewTimer->start(renewal);
            Logger::debug(QStringLiteral("[upnp] Subscribed to %1: %2 for %3 s, renewed in %4 ms")
                              .arg(service->eventSubUrl.toString(), QString::fromUtf8(sid))
                              .arg(granted_seconds)
                              .arg(renewal));
        },
        this);
}

void ZelControlPoint::sendUnsubscribe(const ZelServiceDataReference &service, const QByteArray &sid)
{
    ZelHttpHeaders headers;
    headers.add("SID", sid);
    ZelHttpClient::send(
        "UNSUBSCRIBE", service->eventSubUrl, headers, QByteArray(), options().actionTimeoutMs,
        [service, sid](const ZelHttpClient::Reply &reply) {
            // Only logged: the entry is already gone here, and a subscription that is not renewed
            // runs out at the device by itself.
            if (!reply.ok || reply.status != 200)
                Logger::message(
                    QStringLiteral("[upnp] Unsubscribing %1 from %2 failed: %3")
                        .arg(QString::fromUtf8(sid), service->eventSubUrl.toString(),
                            reply.ok ? QStringLiteral("status %1").arg(reply.status) : reply.error));
        },
        this);
}

void ZelControlPoint::dropSubscriptionsOf(const ZelDeviceDataReference &root)
{
    const QList<ZelDeviceDataReference> devices = root->allDevices();
    // Nothing is sent to the device, which has left, expired or restarted. An entry whose device
    // no longer exists goes as well, and an answer still on its way finds no entry of its
    // generation.
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        const ZelDeviceDataReference device = it->service->device();
        if (!device || devices.contains(device)) {
            if (!it->sid.isEmpty())
                m_registry->forget(it->sid);
            delete it->renewTimer;
            it = m_subscriptions.erase(it);
        } else {
            ++it;
        }
    }
}

void ZelControlPoint::deliverEvent(
    const QByteArray &sid, const ZelServiceDataReference &service, const ZelEventVariableList &variables)
{
    // Told of every event, also of one that is dropped below.
    if (m_registry)
        m_registry->taken(sid);
    // An event may arrive after its subscription was cancelled; the listeners do not get it.
    if (!m_running || !m_subscriptions.contains(service.get()))
        return;
    forEachListener([&](ZelControlPointListener *listener) { listener->onEventNotify(service, variables); });
}
