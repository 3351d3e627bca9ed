#include "zelnetworkdiscovery.h"

#include "appversion.h"
#include "zelstream.h"

#include <QDataStream>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace {

const char *const requestCommand = "discovery";
const char *const replyCommand = "discovery_reply";

QString defaultName()
{
    return QStringLiteral("Corvane");
}

} // namespace

ZelNetworkDiscovery::Endpoints ZelNetworkDiscovery::defaultEndpoints(Role role)
{
    Endpoints endpoints;
    endpoints.receivePort = role == Frontend ? 12876 : 12875;
    endpoints.peerPort = role == Frontend ? 12875 : 12876;
    return endpoints;
}

const QString &ZelNetworkDiscovery::magicText()
{
    static const QString text = QStringLiteral("DrovanAudio Corvane discovery");
    return text;
}

ZelNetworkDiscovery::ZelNetworkDiscovery(Role role, QObject *parent)
    : ZelNetworkDiscovery(role, defaultEndpoints(role), parent)
{ }

ZelNetworkDiscovery::ZelNetworkDiscovery(Role role, const Endpoints &endpoints, QObject *parent)
    : QObject(parent)
    , m_sendSocket(new QUdpSocket(this))
    , m_receiveSocket(new QUdpSocket(this))
    , m_role(role)
    , m_endpoints(endpoints)
    , m_nameSource(defaultName)
{
    connect(m_receiveSocket, &QUdpSocket::readyRead, this, &ZelNetworkDiscovery::processPendingDatagrams);
    // Broadcasts are IPv4; binding IPv4 only also keeps sender addresses in
    // dotted form. A failed bind leaves a program that simply hears nothing.
    m_receiveSocket->bind(QHostAddress::AnyIPv4, m_endpoints.receivePort,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

void ZelNetworkDiscovery::setNameSource(std::function<QString()> source)
{
    m_nameSource = source ? std::move(source) : std::function<QString()>(defaultName);
}

QList<ZelDiscoveredPeer> ZelNetworkDiscovery::discoveredDevices() const
{
    QMutexLocker locker(&m_mutex);
    return m_peers;
}

void ZelNetworkDiscovery::discover()
{
    QByteArray datagram;
    QDataStream out(&datagram, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << magicText() << QString::fromLatin1(requestCommand);
    {
        QMutexLocker locker(&m_mutex);
        m_peers.clear();
    }
    m_sendSocket->writeDatagram(datagram, m_endpoints.broadcastAddress, m_endpoints.peerPort);
}

void ZelNetworkDiscovery::processPendingDatagrams()
{
    while (m_receiveSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_receiveSocket->receiveDatagram();
        const QByteArray data = datagram.data();
        QDataStream in(data);
        in.setVersion(ZEL_STREAM_VERSION);
        QString magic;
        QString command;
        in >> magic >> command;
        if (magic != magicText())
            continue;
        if (command == QLatin1String(requestCommand))
            sendDiscoveryReply(datagram.senderAddress());
        // A server never asks, so it has no use for answers: keeping them
        // would only let anyone on the network fill its memory.
        else if (command == QLatin1String(replyCommand) && m_role == Frontend)
            addDiscoveredPeer(in, datagram.senderAddress());
    }
}

void ZelNetworkDiscovery::sendDiscoveryReply(const QHostAddress &address)
{
    QByteArray datagram;
    QDataStream out(&datagram, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << magicText() << QString::fromLatin1(replyCommand) << roleText() << ZelAppVersion() << ZelAppSystem()
        << m_nameSource();
    m_sendSocket->writeDatagram(datagram, address, m_endpoints.peerPort);
}

void ZelNetworkDiscovery::addDiscoveredPeer(QDataStream &stream, const QHostAddress &address)
{
    ZelDiscoveredPeer peer;
    peer.address = isLocalAddress(address) ? QStringLiteral("localhost") : address.toString();
    stream >> peer.role >> peer.version >> peer.system >> peer.name;
    // One entry per address, the latest answer winning, and no more than
    // MAX_PEERS addresses between two requests: repeated or forged answers
    // cannot grow the list without end.
    QMutexLocker locker(&m_mutex);
    for (ZelDiscoveredPeer &known : m_peers) {
        if (known.address == peer.address) {
            known = peer;
            return;
        }
    }
    if (m_peers.size() < MAX_PEERS)
        m_peers.append(peer);
}

bool ZelNetworkDiscovery::isLocalAddress(const QHostAddress &address)
{
    // The loopback interface's own addresses are answered without listing
    // the interfaces, which asks the kernel for every address each time: a
    // local server answers every second.
    if (address.isEqual(QHostAddress(QHostAddress::LocalHost), QHostAddress::TolerantConversion)
        || address.isEqual(QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress::TolerantConversion))
        return true;
    const QList<QHostAddress> local = QNetworkInterface::allAddresses();
    for (const QHostAddress &candidate : local) {
        if (candidate.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

QString ZelNetworkDiscovery::roleText() const
{
    return m_role == Frontend ? QStringLiteral("frontend") : QStringLiteral("backend");
}
