/*
 * Keeps the event subscriptions of a device's services and posts their changes to the subscribers
 * as NOTIFY requests. A request opens, renews or cancels a subscription; a change is rendered once
 * as XML and queued for each subscriber of that service. The first event queued starts a pool
 * task, which sends until the queue is empty or the subscription is gone. A subscription is live
 * as long as its SID is in m_subscriptions; shared pointers keep it in memory for a task still
 * sending. One mutex guards both maps and the changing fields of each subscription, and is not
 * held while a task talks to the network.
 */
#include "zeleventpublisher.h"

#include "logger.h"
#include "zeldidl.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelthreadbody.h"
#include "zelupnpservice.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUuid>

namespace {
// Reads the TIMEOUT header as a number from 1 to maxTimeoutSeconds: "Second-300" gives 300 and
// "Second-99999" gives 1800. A missing header, "Second-infinite", zero or a negative number give
// 1800 too. The limit is applied in 64 bits, before the value is narrowed to int.
int timeoutSeconds(const QByteArray &header)
{
    const QByteArray value = header.trimmed().toLower();
    if (value.startsWith("second-")) {
        bool ok = false;
        const qint64 seconds = value.mid(7).toLongLong(&ok);
        if (ok && seconds > 0)
            return int(qMin<qint64>(seconds, ZelEventPublisher::maxTimeoutSeconds));
    }
    return ZelEventPublisher::maxTimeoutSeconds;
}

// A new subscription and a renewal are answered alike. The seconds are those granted, not those
// asked for, so the subscriber knows when it must renew.
void answer(ZelHttpResponse &response, const QByteArray &sid, int seconds)
{
    response.setStatus(200);
    response.setHeader("SID", sid);
    response.setHeader("TIMEOUT", "Second-" + QByteArray::number(seconds));
}
} // namespace

ZelEventPublisher::ZelEventPublisher()
    : m_pool(new QThreadPool)
{
    // One thread for every place: a silent subscriber's sending must never
    // wait for a thread another silent one holds.
    m_pool->setMaxThreadCount(maxSubscriptions);
}

ZelEventPublisher::~ZelEventPublisher()
{
    {
        // Emptying the map tells each running task to stop after the event it is sending. The lock
        // must be released before the wait, since those tasks take it to finish, and the wait must
        // come before the members go, since the tasks use them.
        QMutexLocker locker(&m_mutex);
        m_subscriptions.clear();
    }
    m_pool->waitForDone();
    delete m_pool;
}

int ZelEventPublisher::subscriptionCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_subscriptions.size());
}

void ZelEventPublisher::handleRequest(const std::shared_ptr<ZelUpnpService> &service,
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    const QByteArray sid = request.headers.value("SID").trimmed();
    // CALLBACK and NT belong to a new subscription, SID to an existing one; a request with both is
    // contradictory and gets 400.
    const bool fresh = request.headers.contains("CALLBACK") || request.headers.contains("NT");
    if (!sid.isEmpty() && fresh) {
        response.setStatus(400);
        return;
    }
    // Branches off before the lock, because subscribe takes the same non-recursive mutex itself.
    // An UNSUBSCRIBE without a SID goes on to the lookup, where an empty SID matches nothing and
    // gives 412.
    if (request.method == "SUBSCRIBE" && sid.isEmpty()) {
        subscribe(service, request, context, response);
        return;
    }
    QMutexLocker locker(&m_mutex);
    // Expired subscriptions go first, so one whose time has run out cannot be renewed and gets
    // 412. So does a SID that belongs to another service.
    dropExpired();
    const auto found = m_subscriptions.find(sid);
    if (found == m_subscriptions.end() || found.value()->service != service) {
        response.setStatus(412);
        return;
    }
    if (request.method == "UNSUBSCRIBE") {
        m_subscriptions.erase(found);
        response.setStatus(200);
        return;
    }
    const int seconds = timeoutSeconds(request.headers.value("TIMEOUT"));
    // A renewal moves only the expiry. SID, queue and event numbers go on as before, and no
    // initial event is sent again.
    found.value()->expiry = QDeadlineTimer(qint64(seconds) * 1000);
    answer(response, sid, seconds);
}

void ZelEventPublisher::subscribe(const std::shared_ptr<ZelUpnpService> &service,
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    if (request.headers.value("NT").trimmed() != "upnp:event") {
        response.setStatus(412);
        return;
    }
    // Events go only to the subscriber itself: a CALLBACK naming any other
    // host would make this device send requests on a stranger's behalf.
    static const QRegularExpression urls(QStringLiteral("<([^>]*)>"));
    QList<QUrl> callbacks;
    auto it = urls.globalMatch(QString::fromUtf8(request.headers.value("CALLBACK")));
    // At most four callbacks are read, which bounds the time one event can take; later ones are
    // ignored. One unsuitable URL among those read refuses the whole subscription.
    while (it.hasNext() && callbacks.size() < 4) {
        const QUrl url(it.next().captured(1), QUrl::StrictMode);
        // The host is compared as text with the peer's address, so a host name is refused even
        // when it would resolve to that address.
        if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host() != context.remoteAddress) {
            Logger::message(QStringLiteral("[upnp] Event subscription from %1 refused: callback %2")
                                .arg(context.remoteAddress, url.toString()));
            response.setStatus(412);
            return;
        }
        callbacks.append(url);
    }
    if (callbacks.isEmpty()) {
        response.setStatus(412);
        return;
    }
    auto subscription = std::make_shared<Subscription>();
    subscription->sid = "uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    subscription->peer = context.remoteAddress;
    subscription->service = service;
    subscription->callbacks = callbacks;
    const int seconds = timeoutSeconds(request.headers.value("TIMEOUT"));
    subscription->expiry = QDeadlineTimer(qint64(seconds) * 1000);
    {
        // Counting and inserting share one lock, so two requests at the same time cannot both take
        // the last place.
        QMutexLocker locker(&m_mutex);
        dropExpired();
        int ofPeer = 0;
        if (heldLocked(subscription->peer, &ofPeer) >= maxSubscriptions) {
            response.setStatus(503);
            return;
        }
        if (ofPeer >= maxSubscriptionsPerPeer) {
            Logger::message(QStringLiteral("[upnp] Event subscription from %1 refused: %2 subscriptions open")
                                .arg(subscription->peer)
                                .arg(ofPeer));
            response.setStatus(503);
            return;
        }
        m_subscriptions.insert(subscription->sid, subscription);
    }
    answer(response, subscription->sid, seconds);
    // The initial event carries every evented variable and must follow the
    // answer that gave the subscriber its SID.
    response.afterSent = [this, subscription] {
        QMutexLocker locker(&m_mutex);
        if (m_subscriptions.contains(subscription->sid))
            enqueue(subscription, propertySet(*subscription->service));
    };
}

void ZelEventPublisher::publish(const std::shared_ptr<ZelUpnpService> &service)
{
    // Built once and shared by all subscribers of the service, before the lock is taken.
    const QByteArray body = propertySet(*service);
    QMutexLocker locker(&m_mutex);
    dropExpired();
    for (const auto &subscription : std::as_const(m_subscriptions))
        if (subscription->service == service)
            enqueue(subscription, body);
}

// The caller holds m_mutex. No timer ends a subscription: expiry takes effect when a request or a
// change comes in, so subscriptionCount can still include one that has run out.
void ZelEventPublisher::dropExpired()
{
    m_subscriptions.removeIf([](const auto &entry) { return entry.value()->expiry.hasExpired(); });
}

// The caller holds m_mutex. With 30 open subscriptions and 2 cancelled ones still sending, the
// result is 32 and the next subscriber gets 503. One that is open and sending is counted once.
int ZelEventPublisher::heldLocked(const QString &peer, int *ofPeer) const
{
    int held = 0;
    *ofPeer = 0;
    const auto count = [&](const std::shared_ptr<Subscription> &subscription) {
        ++held;
        if (subscription->peer == peer)
            ++*ofPeer;
    };
    for (const auto &subscription : m_subscriptions)
        count(subscription);
    // A subscription cancelled while its callback has not answered yet
    // still holds its thread: cancelling and subscribing again must not
    // take more threads than there are places.
    for (const auto &subscription : m_sending)
        if (!m_subscriptions.contains(subscription->sid))
            count(subscription);
    return held;
}

void ZelEventPublisher::enqueue(const std::shared_ptr<Subscription> &subscription, const QByteArray &body)
{
    // The caller holds m_mutex. The event being sent has already left the queue, so up to 16 can
    // wait behind it. Ending the subscription instead of leaving out an event means its subscriber
    // never meets a gap in SEQ.
    if (subscription->queue.size() >= maxQueuedEvents) {
        Logger::message(QStringLiteral("[upnp] Event subscriber %1 dropped: too many events waiting")
                            .arg(QString::fromUtf8(subscription->sid)));
        m_subscriptions.remove(subscription->sid);
        return;
    }
    // SEQ 0 is the initial event; the counter wraps to 1, never back to 0.
    const quint32 seq = subscription->nextSeq;
    subscription->nextSeq = seq == 0xFFFFFFFFu ? 1 : seq + 1;
    subscription->queue.append({ seq, body });
    // One task at a time per subscription keeps its events in order. A running task looks at the
    // queue again under the lock, so it finds this event by itself.
    if (subscription->sending)
        return;
    subscription->sending = true;
    m_sending.insert(subscription->sid, subscription);
    m_pool->start([this, subscription] {
        zelEnsureAlternateStack();
        drain(subscription);
    });
}

void ZelEventPublisher::drain(std::shared_ptr<Subscription> subscription)
{
    for (;;) {
        QPair<quint32, QByteArray> event;
        {
            QMutexLocker locker(&m_mutex);
            // The empty queue is seen and the flag cleared under one lock. An event queued earlier
            // is therefore taken here, and one queued later finds sending false and starts a new
            // task.
            if (subscription->queue.isEmpty() || !m_subscriptions.contains(subscription->sid)) {
                subscription->sending = false;
                m_sending.remove(subscription->sid);
                return;
            }
            event = subscription->queue.takeFirst();
        }
        // Sent without the lock, so a slow subscriber does not hold up requests or other
        // subscribers. send reads only the SID and the callbacks, which stay unchanged once the
        // subscription is in the map.
        if (!send(*subscription, event.first, event.second)) {
            Logger::message(QStringLiteral("[upnp] Event subscriber %1 dropped: no answer")
                                .arg(QString::fromUtf8(subscription->sid)));
            QMutexLocker locker(&m_mutex);
            m_subscriptions.remove(subscription->sid);
            subscription->sending = false;
            m_sending.remove(subscription->sid);
            return;
        }
    }
}

// Tries the callbacks in order until one answers with success. Each gets its own deadline, so four
// silent ones take about 12 seconds in all.
bool ZelEventPublisher::send(const Subscription &subscription, quint32 seq, const QByteArray &body)
{
    for (const QUrl &url : subscription.callbacks) {
        // One deadline for the whole exchange: a callback that answers a
        // byte at a time must not hold a sender thread for minutes.
        const QDeadlineTimer deadline(sendTimeoutMs);
        // Never negative, because Qt's socket waits take a negative time as no limit.
        const auto left = [&deadline] { return int(qMax<qint64>(0, deadline.remainingTime())); };
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port(80)));
        if (!socket.waitForConnected(left()))
            continue;
        // The encoded form keeps spaces and other special characters from breaking the request
        // line; a URL without a path asks for the root.
        const QByteArray path = url.path(QUrl::FullyEncoded).isEmpty()
            ? QByteArray("/")
            : url.path(QUrl::FullyEncoded).toUtf8();
        const QByteArray query = url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded).toUtf8() : QByteArray();
        socket.write("NOTIFY " + path + query + " HTTP/1.1\r\nHOST: " + url.host().toUtf8() + ':'
            + QByteArray::number(url.port(80))
            + "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\n"
              "SID: "
            + subscription.sid + "\r\nSEQ: " + QByteArray::number(seq) + "\r\nCONTENT-LENGTH: "
            + QByteArray::number(body.size()) + "\r\nCONNECTION: close\r\n\r\n" + body);
        QByteArray status;
        while (!status.contains('\n') && status.size() < 256 && !deadline.hasExpired()
            && socket.waitForReadyRead(left()))
            status += socket.read(256 - status.size());
        // In "HTTP/1.1 200 OK" the character at index 9 is the first digit of the status, so any
        // 2xx counts as delivered. Another status, or none in time, moves on to the next callback.
        if (status.startsWith("HTTP/1.") && status.mid(9, 1) == "2")
            return true;
    }
    return false;
}

QByteArray ZelEventPublisher::propertySet(const ZelUpnpService &service)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                      "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
    // Only the value is escaped, so a value that is XML itself arrives as text. The name is
    // written as it is and must be a valid element name.
    for (const auto &variable : service.eventedVariables())
        body += "<e:property><" + variable.name + '>' + ZelDidl::escape(variable.value) + "</" + variable.name
            + "></e:property>";
    return body + "</e:propertyset>";
}
