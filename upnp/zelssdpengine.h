#ifndef ZELSSDPENGINE_H
#define ZELSSDPENGINE_H

#include "zelssdpdevice.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>

class QNetworkDatagram;
class QTimer;
class QUdpSocket;
class ZelInterfaceWatcher;
class ZelSsdpMessage;

// The socket work of ZelSsdpServer, on its thread: announcements, search
// answers and the delayed-answer queue.
class ZelSsdpEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxPendingAnswers = 64;
    // One address's share of them: a control point searches for a few
    // targets, each a few times.
    static constexpr int maxPendingAnswersPerSender = 8;
    static constexpr int maxSearchDelaySeconds = 5;

    explicit ZelSsdpEngine(QObject *parent = nullptr);
    ~ZelSsdpEngine() override;

    bool start(QString *error);
    void stop();
    bool isRunning() const { return m_socket != nullptr; }
    void addDevice(const ZelSsdpDevice &device);
    void removeDevice(const QByteArray &udn);
    void setMaxAge(int seconds) { m_maxAge = seconds; }
    void setAnnounceInterval(int milliseconds);
    void announceAll();

private:
    struct Interface
    {
        QNetworkInterface interface;
        QHostAddress address;
        int prefixLength = 32;
    };

    // A search answer that waits for its moment, and whom it goes to.
    struct Pending
    {
        QTimer *timer = nullptr;
        QHostAddress sender;
    };

    void readDatagrams();
    void answerSearch(const QNetworkDatagram &datagram, const ZelSsdpMessage &search);
    QHostAddress localAddressFor(const QNetworkDatagram &datagram) const;
    // The interfaces to announce on: up, running, multicast-capable, each
    // with its first IPv4 address.
    static QList<Interface> currentInterfaces();
    // A network that comes up (or an address that changes) after the start
    // is joined and announced on.
    void refreshInterfaces();
    void notify(const ZelSsdpDevice &device, bool alive);
    void notifyOn(const Interface &interface, const ZelSsdpDevice &device, bool alive);
    QByteArray location(const ZelSsdpDevice &device, const QHostAddress &address) const;

    QUdpSocket *m_socket = nullptr;
    QTimer *m_announceTimer = nullptr;
    ZelInterfaceWatcher *m_watcher = nullptr;
    QList<Interface> m_interfaces;
    QList<ZelSsdpDevice> m_devices;
    QList<Pending> m_pending;
    int m_maxAge = 1800;
    int m_announceInterval = 600000;
};

#endif // ZELSSDPENGINE_H
