#ifndef ZELCONTROLPOINT_H
#define ZELCONTROLPOINT_H

#include "zeldevicedata.h"
#include "zeleventvariable.h"
#include "zelservicedata.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkInterface;
class QTimer;
class QThreadPool;
class QUdpSocket;
class ZelInterfaceWatcher;
class ZelControlPointListener;
class ZelHttpServer;
class ZelEventRegistry;

// The control-point side of the kit: finds devices by SSDP (multicast and
// directed search, announcements), reads their descriptions, sends SOAP
// actions (one at a time per device, in call order) and keeps event
// subscriptions with a NOTIFY listener of its own. It works on the thread
// of the ZelUpnpEngine it is added to; every public call is safe from any
// thread and returns at once, and listeners and action results are called
// on that thread.
class ZelControlPoint : public QObject
{
    Q_OBJECT
public:
    using Arguments = QList<QPair<QByteArray, QString>>;
    // The result is 0, a device's UPnPError code, or a failure of the kit's
    // own (ZelUpnpResult).
    using ActionDone = std::function<void(int result, const Arguments &outputs)>;

    struct Options
    {
        // Off: no group membership and no multicast search, so devices are
        // found only by directed searches.
        bool multicast = true;
        int searchIntervalMs = 60000;
        int searchMx = 3;
        int descriptionTimeoutMs = 10000;
        int actionTimeoutMs = 30000;
        int subscriptionSeconds = 1800;
        // Bounds the wait for UNSUBSCRIBE answers at stop.
        int unsubscribeTimeoutMs = 2000;
    };

    explicit ZelControlPoint(const QByteArray &searchTarget = "upnp:rootdevice");
    ~ZelControlPoint() override;

    // Takes effect at the next start.
    void setOptions(const Options &options);
    Options options() const;

    void addListener(ZelControlPointListener *listener);
    // Waits for a callback running on the kit's thread to return.
    void removeListener(ZelControlPointListener *listener);

    // A unicast M-SEARCH for target to the url's host and port, now and
    // then every repeatSeconds while running (0: once).
    int discover(const QUrl &url, const QByteArray &target, int mx, int repeatSeconds);
    // Starts (cancel false) or ends (cancel true) the event subscription of
    // a service. The outcome is logged.
    int subscribe(const ZelServiceDataReference &service, bool cancel);
    // done runs exactly once on the kit's thread, never inside this call,
    // unless the control point stops first.
    void invokeAction(const ZelServiceDataReference &service, const QByteArray &actionName,
        const Arguments &arguments, ActionDone done);

    QList<ZelDeviceDataReference> devices() const;
    bool isRunning() const;
    // The NOTIFY listener's port while running.
    quint16 eventPort() const;

private:
    friend class ZelUpnpEngine;
    friend class ZelEventRegistry;

    struct Known
    {
        ZelDeviceDataReference root;
        QList<QByteArray> udns;
        QDeadlineTimer expiry;
        // The address the description came from: only it may renew the
        // entry or say byebye for it.
        QString address;
        // BOOTID.UPNP.ORG as the device last announced it; empty when it
        // gives none.
        QByteArray bootId;
    };
    // An announcement whose description is to be read.
    struct Announcement
    {
        QByteArray udn;
        QUrl location;
        int maxAge = 0;
        QString sender;
        QByteArray bootId;
        // A known device announced at another place or after a restart: it
        // is described again.
        bool again = false;
    };
    struct DirectedSearch
    {
        QHostAddress host;
        quint16 port = 0;
        QByteArray target;
        int mx = 0;
        QTimer *timer = nullptr;
    };
    struct PendingAction
    {
        ZelDeviceDataReference device;
        ZelServiceDataReference service;
        QByteArray name;
        Arguments arguments;
        ActionDone done;
    };
    struct Subscription
    {
        ZelServiceDataReference service;
        QByteArray sid;
        QString host;
        QTimer *renewTimer = nullptr;
        bool waiting = false;
        bool cancelled = false;
        quint64 generation = 0;
    };

    // On the kit's thread.
    int startOnThread();
    void stopOnThread();
    void sendSearches();
    void searchOn(const QNetworkInterface &interface);
    // Joins the SSDP group on the interfaces that came up (or gained an
    // address) since the last look; the ones joined now.
    QList<QNetworkInterface> joinNewInterfaces();
    // A network that came up after the start: its devices' announcements
    // are heard, and the devices already on it are searched for at once.
    void interfacesChanged();
    void sendSearch(const QHostAddress &address, quint16 port, const QByteArray &target, int mx);
    void readDatagrams(QUdpSocket *socket);
    void handleDatagram(const QByteArray &data, const QHostAddress &sender);
    void heardAlive(const QByteArray &usn, const QByteArray &location, const QByteArray &cacheControl,
        const QByteArray &bootId, const QHostAddress &sender);
    void heardByebye(const QByteArray &usn, const QHostAddress &sender);
    // Logs why an announcement of the device was ignored, once for each
    // device and reason: a device that repeats it every few seconds would
    // fill the log.
    void logIgnored(const QByteArray &udn, const QString &text);
    // Fetches the description now when the sender's share and the whole
    // allow it, else remembers the announcement for when a fetch ends.
    void requestDescription(const Announcement &announcement);
    bool mayFetchNow(const QString &sender) const;
    void fetchDescription(const Announcement &announcement);
    void readDescription(
        const Announcement &announcement, const QByteArray &body, const QHostAddress &localAddress);
    void fetchWaiting();
    void described(const Announcement &announcement, const ZelDeviceDataReference &root);
    void removeKnown(qsizetype index, const QString &reason);
    // A known device described anew: entry takes known's place.
    void replaceKnown(Known &known, const Known &entry);
    void scheduleExpiry();
    void expire();
    void enqueueAction(PendingAction action);
    void runNextAction(ZelDeviceData *key);
    void subscribeOnThread(const ZelServiceDataReference &service, bool cancel);
    void sendSubscribe(ZelServiceData *key, bool renewal);
    void sendUnsubscribe(const ZelServiceDataReference &service, const QByteArray &sid);
    void dropSubscriptionsOf(const ZelDeviceDataReference &root);
    void deliverEvent(
        const QByteArray &sid, const ZelServiceDataReference &service, const ZelEventVariableList &variables);
    template <typename F> void forEachListener(F call);

    const QByteArray m_searchTarget;
    mutable QMutex m_mutex;
    Options m_options;
    bool m_running = false;
    QList<ZelDeviceDataReference> m_snapshot;
    quint16 m_eventPort = 0;

    QRecursiveMutex m_listenerMutex;
    QList<ZelControlPointListener *> m_listeners;

    // Kit thread only.
    QUdpSocket *m_ssdpSocket = nullptr;
    // The indexes of the interfaces the SSDP socket joined the group on.
    QList<int> m_joined;
    ZelInterfaceWatcher *m_watcher = nullptr;
    QUdpSocket *m_searchSocket = nullptr;
    QTimer *m_searchTimer = nullptr;
    QTimer *m_expiryTimer = nullptr;
    QList<DirectedSearch> m_directed;
    QList<Known> m_known;
    // Descriptions being read, by location, with the address that
    // announced each.
    QHash<QString, QString> m_fetching;
    QList<Announcement> m_waitingFetches;
    QThreadPool *m_descriptionReaders;
    // What logIgnored() has logged: device and text, a bounded number.
    QSet<QByteArray> m_loggedIgnored;
    QHash<ZelDeviceData *, QList<PendingAction>> m_actions;
    QHash<ZelDeviceData *, bool> m_actionBusy;
    QHash<ZelServiceData *, Subscription> m_subscriptions;
    quint64 m_generation = 0;
    std::unique_ptr<ZelHttpServer> m_eventServer;
    std::shared_ptr<ZelEventRegistry> m_registry;
};

using ZelControlPointReference = std::shared_ptr<ZelControlPoint>;

#endif // ZELCONTROLPOINT_H
