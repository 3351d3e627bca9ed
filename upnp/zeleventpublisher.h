#ifndef ZELEVENTPUBLISHER_H
#define ZELEVENTPUBLISHER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QUrl>

#include <memory>

class QThreadPool;
class ZelHttpRequest;
class ZelHttpRequestContext;
class ZelHttpResponse;
class ZelUpnpService;

// GENA eventing of a device's services: SUBSCRIBE (new and renewal),
// UNSUBSCRIBE, the initial event and numbered change events. Each
// subscriber's events go out in order on a thread of their own, with short
// time-outs; a subscriber that does not answer is dropped without holding up
// the others. A subscription whose sending still runs after it ended keeps
// its place until that ends, so there is a thread for every place.
class ZelEventPublisher
{
public:
    static constexpr int maxSubscriptions = 32;
    // One address must not take every subscription: a control point holds
    // one per service, a few programs on one computer a handful.
    static constexpr int maxSubscriptionsPerPeer = 8;
    static constexpr int maxTimeoutSeconds = 1800;
    static constexpr int maxQueuedEvents = 16;
    // The longest one event may take to reach one callback address, from
    // connecting to its answer's status line.
    static constexpr int sendTimeoutMs = 3000;

    ZelEventPublisher();
    ~ZelEventPublisher();

    ZelEventPublisher(const ZelEventPublisher &) = delete;
    ZelEventPublisher &operator=(const ZelEventPublisher &) = delete;

    void handleRequest(const std::shared_ptr<ZelUpnpService> &service, const ZelHttpRequest &request,
        const ZelHttpRequestContext &context, ZelHttpResponse &response);
    // Sends the service's evented variables to its subscribers.
    void publish(const std::shared_ptr<ZelUpnpService> &service);
    int subscriptionCount() const;

private:
    struct Subscription
    {
        QByteArray sid;
        // The subscriber's address, which its callbacks name too.
        QString peer;
        std::shared_ptr<ZelUpnpService> service;
        QList<QUrl> callbacks;
        QDeadlineTimer expiry;
        quint32 nextSeq = 0;
        QList<QPair<quint32, QByteArray>> queue;
        bool sending = false;
    };

    void subscribe(const std::shared_ptr<ZelUpnpService> &service, const ZelHttpRequest &request,
        const ZelHttpRequestContext &context, ZelHttpResponse &response);
    void dropExpired();
    // Subscriptions held, and those of the address, counting ended ones
    // whose sending still runs.
    int heldLocked(const QString &peer, int *ofPeer) const;
    void enqueue(const std::shared_ptr<Subscription> &subscription, const QByteArray &body);
    void drain(std::shared_ptr<Subscription> subscription);
    static bool send(const Subscription &subscription, quint32 seq, const QByteArray &body);
    static QByteArray propertySet(const ZelUpnpService &service);

    mutable QMutex m_mutex;
    QHash<QByteArray, std::shared_ptr<Subscription>> m_subscriptions;
    // Subscriptions whose events a pool thread sends at the moment.
    QHash<QByteArray, std::shared_ptr<Subscription>> m_sending;
    QThreadPool *m_pool;
};

#endif // ZELEVENTPUBLISHER_H
