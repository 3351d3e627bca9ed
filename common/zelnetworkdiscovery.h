#ifndef ZELNETWORKDISCOVERY_H
#define ZELNETWORKDISCOVERY_H

#include "zeldiscoveredpeer.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>

class QDataStream;
class QUdpSocket;

// Lets frontends find the servers on the local network by UDP broadcast, and
// lets every program answer such a search. Frontends listen on 12876 and ask
// on 12875; servers listen on 12875 and answer to the asker's address at 12876,
// so two frontends never answer each other. Each datagram is a data stream of
// texts: the magic text, then "discovery", or "discovery_reply" followed by
// role, version, system and name.
//
// The frontend polls: each discover() empties the answers collected so far and
// asks again; discoveredDevices() taken before the next discover() holds the
// answers to the previous one. A server never asks; it only answers.
class ZelNetworkDiscovery : public QObject
{
    Q_OBJECT

public:
    enum Role {
        Frontend,
        Backend,
    };

    // Where a program listens and where it sends. Tests give their own.
    struct Endpoints
    {
        quint16 receivePort = 0;
        quint16 peerPort = 0;
        QHostAddress broadcastAddress{QHostAddress::Broadcast};
    };
    static Endpoints defaultEndpoints(Role role);

    // "DrovanAudio Corvane discovery": a datagram without it is not ours.
    static const QString &magicText();

    explicit ZelNetworkDiscovery(Role role, QObject *parent = nullptr);
    ZelNetworkDiscovery(Role role, const Endpoints &endpoints, QObject *parent = nullptr);

    // The name this program gives in its answers, asked at every answer so a
    // renamed server answers with its new name. Unset, it is "Corvane".
    void setNameSource(std::function<QString()> source);

    // The answers recorded since the last discover(); safe from any thread.
    QList<ZelDiscoveredPeer> discoveredDevices() const;

    void sendDiscoveryReply(const QHostAddress &address);

    // True when the address is one of this computer's interface addresses.
    static bool isLocalAddress(const QHostAddress &address);

public slots:
    void discover();

private slots:
    void processPendingDatagrams();

private:
    void addDiscoveredPeer(QDataStream &stream, const QHostAddress &address);
    QString roleText() const;

    mutable QMutex m_mutex;
    QList<ZelDiscoveredPeer> m_peers;
    QUdpSocket *m_sendSocket;
    QUdpSocket *m_receiveSocket;
    Role m_role;
    Endpoints m_endpoints;
    std::function<QString()> m_nameSource;
};

#endif // ZELNETWORKDISCOVERY_H
