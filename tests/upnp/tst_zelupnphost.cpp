/*
 * Runs a ZelUpnpHost with a small TestDevice on one fixed port and checks it from outside, through
 * raw HTTP connections and SSDP datagrams. The HTTP tests read the description, icon and service
 * document, and see which requests get through to the device's own handler. The SSDP tests send
 * searches or listen to the group for announcements. The rest stop, restart or destroy the host
 * while connections are open. A device is added before start(), and each test makes its own host,
 * which has to give the port back before the next test can bind it.
 */
#include "rawhttpclient.h"
#include "vethpair.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelmemoryinputstream.h"
#include "zelssdpengine.h"
#include "zelssdpmessage.h"
#include "zelupnpdevice.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"
#include "zelupnpservice.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <atomic>

namespace {
const QByteArray testUdn = "uuid:Corvane_0123456789abcdef0123456789abcdef";
const QByteArray mediaServerType = "urn:schemas-upnp-org:device:MediaServer:1";
const QByteArray serviceType = "urn:schemas-upnp-org:service:ConnectionManager:1";
// The eight signature bytes of a PNG and 500 filler bytes, 508 in all. The length is given because
// the text is binary; the test only compares bytes, so the image need not decode.
const QByteArray iconData = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, 'i');

// A device with one service, one icon and one streamable path. The counters are atomic so that a
// test can read them whichever thread the host calls the device from.
class TestDevice : public ZelUpnpDevice
{
public:
    explicit TestDevice(quint16 port)
        : ZelUpnpDevice(mediaServerType, QStringLiteral("Musik Zimmer \u00fc"), testUdn, port)
    {
        setManufacturer(QStringLiteral("Drovan Audio"));
        setModelName(QStringLiteral("Corvane Media Server"));
        addService(std::make_shared<ZelUpnpService>(
            serviceType, "urn:upnp-org:serviceId:ConnectionManager", "ConnectionManager", "<scpd/>"));
    }
    int setupIcons() override
    {
        // Counted so that descriptionAndIcon() can check that one start() asks for the icons
        // exactly once.
        ++iconSetups;
        addIcon({ "image/png", 48, 48, 24, "/images/icon-48.png", iconData });
        return ZelUpnpResult::Success;
    }
    std::atomic<int> iconSetups { 0 };
    std::atomic<int> fileRequests { 0 };
    // The body of /stream. Tests fill it before they start the host, so no request can meet a
    // half-set value.
    QByteArray streamData;

protected:
    int processFileRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        // Counted before the path is looked at, so the count covers streams and refused paths
        // alike.
        ++fileRequests;
        if (request.path == "/stream")
            return ZelHttpServer::serveStream(request, context, response,
                std::make_shared<ZelMemoryInputStream>(streamData), "audio/x-wav");
        // The client gets this 404 although the return value is an error:
        // fileRequestsReachDevice() relies on the status set here being the one sent.
        response.setStatus(404, "Not found");
        return ZelUpnpResult::InternalError;
    }
};

// Listens on the SSDP port and group, as a control point does.
class SsdpListener
{
public:
    bool open()
    {
        // The host under test needs port 1900 in the same process, so the port is opened for
        // sharing; an exclusive bind here would keep the host from receiving searches.
        if (!m_socket.bind(
                QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return false;
        return m_socket.joinMulticastGroup(QHostAddress(QStringLiteral("239.255.255.250")));
    }
    // Notifications received so far with the given NTS value.
    QList<ZelSsdpMessage> take(const QByteArray &nts)
    {
        // Everything queued moves to m_received, which is never emptied. Repeated calls therefore
        // return a growing total, which is what QTRY_COMPARE needs when it polls for four messages
        // that arrive one by one, and asking for one NTS value loses nothing of another.
        while (m_socket.hasPendingDatagrams()) {
            ZelSsdpMessage message;
            if (ZelSsdpMessage::parse(m_socket.receiveDatagram().data(), &message) && message.isNotify())
                m_received.append(message);
        }
        QList<ZelSsdpMessage> matching;
        // A USN is either the UDN alone or the UDN, "::" and a type, so comparing the start
        // accepts both forms and leaves out other devices on the group.
        for (const ZelSsdpMessage &message : std::as_const(m_received))
            if (message.headers.value("NTS") == nts && message.headers.value("USN").startsWith(testUdn))
                matching.append(message);
        return matching;
    }

private:
    QUdpSocket m_socket;
    QList<ZelSsdpMessage> m_received;
};

// Waits until count answers are in or the time is up, and returns what it has. Datagrams that do
// not parse are dropped. The inner loop empties the queue, so the list can be longer than count: a
// caller that compares the size also notices surplus answers that came together with the expected
// ones.
QList<ZelSsdpMessage> collectAnswers(QUdpSocket &socket, int count, int timeoutMs)
{
    QList<ZelSsdpMessage> answers;
    QDeadlineTimer deadline(timeoutMs);
    while (answers.size() < count && !deadline.hasExpired()) {
        // The queue is checked before waiting, since a datagram that is already there may bring no
        // new signal. The wait gets only the time left, so several short waits cannot add up to
        // more than timeoutMs.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (socket.hasPendingDatagrams()) {
            ZelSsdpMessage message;
            if (ZelSsdpMessage::parse(socket.receiveDatagram().data(), &message))
                answers.append(message);
        }
    }
    return answers;
}

// Builds a search request. Without mx the MX line is left out, as in the search sent straight to
// the host; the multicast searches give one, which bounds how long the host may delay its answer.
QByteArray search(const QByteArray &st, const QByteArray &mx = {})
{
    QByteArray text = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n";
    if (!mx.isEmpty())
        text += "MX: " + mx + "\r\n";
    return text + "ST: " + st + "\r\n\r\n";
}
} // namespace

class TestZelUpnpHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void descriptionAndIcon();
    void fileRequestsReachDevice();
    void unicastSearch();
    void multicastSearch();
    void searchFloodLeavesOthersAnswered();
    void aliveAtStartByebyeAtStop();
    void networkUpAfterStartIsAnnouncedOn();
    void restartWhileStreaming();
    void portTakenReported();
    void destroyEndsConnections();

private:
    static constexpr quint16 port = 56565;
};

// When this check fails, Qt Test runs none of the test functions, so nothing is multicast outside
// the namespace.
void TestZelUpnpHost::initTestCase()
{
    // These tests announce devices by multicast: only inside the private
    // network namespace of scripts/isolated.sh.
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
}

void TestZelUpnpHost::descriptionAndIcon()
{
    ZelUpnpHost host;
    auto device = std::make_shared<TestDevice>(port);
    QCOMPARE(host.addDevice(device), ZelUpnpResult::Success);
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    QCOMPARE(device->iconSetups.load(), 1);

    RawHttpClient client;
    // The three requests of this test share this connection, so it also shows that the host keeps
    // a connection open between replies.
    QVERIFY(client.connectTo(port));
    const RawHttpReply description = client.exchange(httpRequest("GET", "/upnp/description.xml"));
    QCOMPARE(description.status, 200);
    QVERIFY(description.header("Content-Type").startsWith("text/xml"));
    QXmlStreamReader xml(description.body);
    // Text is stored under the element started last, and a repeated name would overwrite the
    // earlier value. That is enough here because the device has a single icon and a single
    // service, so "url" and "serviceType" each occur once.
    QMap<QString, QString> values;
    QString element;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            element = xml.name().toString();
            // A name alone would also match an element in the wrong namespace or in none, which
            // control points may not recognise.
            QCOMPARE(xml.namespaceUri().toString(), QStringLiteral("urn:schemas-upnp-org:device-1-0"));
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            // Whitespace is skipped above because element still holds the old name after an end
            // tag: the line break behind friendlyName would otherwise replace the name just
            // stored.
            values.insert(element, xml.text().toString());
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(values.value("deviceType"), QString::fromUtf8(mediaServerType));
    QCOMPARE(values.value("friendlyName"), QStringLiteral("Musik Zimmer \u00fc"));
    QCOMPARE(values.value("UDN"), QString::fromUtf8(testUdn));
    QCOMPARE(values.value("manufacturer"), QStringLiteral("Drovan Audio"));
    QCOMPARE(values.value("url"), QStringLiteral("/images/icon-48.png"));
    QCOMPARE(values.value("serviceType"), QString::fromUtf8(serviceType));
    QCOMPARE(values.value("SCPDURL"), QStringLiteral("/upnp/ConnectionManager/scpd.xml"));

    const RawHttpReply icon = client.exchange(httpRequest("GET", "/images/icon-48.png"));
    QCOMPARE(icon.status, 200);
    QCOMPARE(icon.header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(icon.body, iconData);
    const RawHttpReply scpd = client.exchange(httpRequest("GET", "/upnp/ConnectionManager/scpd.xml"));
    QCOMPARE(scpd.body, QByteArray("<scpd/>"));
    // Description, icon and service document are answered by the host itself; none of the three
    // requests may reach processFileRequest().
    QCOMPARE(device->fileRequests.load(), 0);
}

// Shows where the host's own paths end. The unknown GET and the DELETE go to the device and bring
// its 404, while a PUT on the description is refused with 405 before the device sees it: three
// requests, but a count of two.
void TestZelUpnpHost::fileRequestsReachDevice()
{
    ZelUpnpHost host;
    auto device = std::make_shared<TestDevice>(port);
    host.addDevice(device);
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    RawHttpClient client;
    QVERIFY(client.connectTo(port));
    QCOMPARE(client.exchange(httpRequest("GET", "/Albums/1.track.mp3")).status, 404);
    QCOMPARE(client.exchange(httpRequest("PUT", "/upnp/description.xml")).status, 405);
    QCOMPARE(client.exchange(httpRequest("DELETE", "/x")).status, 404);
    QCOMPARE(device->fileRequests.load(), 2);
}

void TestZelUpnpHost::unicastSearch()
{
    ZelUpnpHost host;
    host.addDevice(std::make_shared<TestDevice>(port));
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    QUdpSocket searcher;
    // Port 0 takes any free port; the answer comes back to the port the search was sent from, not
    // to the group.
    QVERIFY(searcher.bind(QHostAddress::LocalHost, 0));
    searcher.writeDatagram(search("upnp:rootdevice"), QHostAddress::LocalHost, 1900);
    const QList<ZelSsdpMessage> answers = collectAnswers(searcher, 1, 5000);
    QCOMPARE(answers.size(), 1);
    const ZelSsdpMessage &answer = answers.first();
    QCOMPARE(answer.startLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(answer.headers.value("LOCATION"),
        "http://127.0.0.1:" + QByteArray::number(port) + "/upnp/description.xml");
    QCOMPARE(answer.headers.value("ST"), QByteArray("upnp:rootdevice"));
    QCOMPARE(answer.headers.value("USN"), testUdn + "::upnp:rootdevice");
    // Only the presence of EXT is checked, as this header carries no value.
    QVERIFY(answer.headers.contains("EXT"));
    QVERIFY(answer.headers.value("CACHE-CONTROL").startsWith("max-age="));

    // The location leads to the description.
    RawHttpClient client;
    QVERIFY(client.connectTo(port));
    QCOMPARE(client.exchange(httpRequest("GET", "/upnp/description.xml")).status, 200);
}

void TestZelUpnpHost::multicastSearch()
{
    ZelUpnpHost host;
    host.addDevice(std::make_shared<TestDevice>(port));
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    QUdpSocket searcher;
    QVERIFY(searcher.bind(QHostAddress::AnyIPv4, 0));
    searcher.writeDatagram(search("ssdp:all", "1"), QHostAddress(QStringLiteral("239.255.255.250")), 1900);
    // Root device, UDN, device type and the one service type.
    const QList<ZelSsdpMessage> answers = collectAnswers(searcher, 4, 5000);
    QCOMPARE(answers.size(), 4);
    QSet<QByteArray> targets;
    for (const ZelSsdpMessage &answer : answers) {
        targets.insert(answer.headers.value("ST"));
        QVERIFY(answer.headers.value("LOCATION").startsWith("http://127.0.0.1:"));
    }
    // The order of the answers is left open. With exactly four answers, a target answered twice
    // would leave the set one short and fail here.
    QCOMPARE(targets, QSet<QByteArray>({ "upnp:rootdevice", testUdn, mediaServerType, serviceType }));
}

// One address that floods the group with searches asking for the longest
// spread fills its own share of the waiting answers: another control
// point's search is still answered.
void TestZelUpnpHost::searchFloodLeavesOthersAnswered()
{
    ZelUpnpHost host;
    host.addDevice(std::make_shared<TestDevice>(port));
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    const QHostAddress group(QStringLiteral("239.255.255.250"));
    QUdpSocket flood;
    // The flood comes from a second loopback address, so the host can tell it from the searcher
    // below, which uses the usual one.
    QVERIFY(flood.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const QByteArray longest = search("upnp:rootdevice", "120");
    // Twice as many searches as answers may wait, each matching one target: a queue without shares
    // would be full before the searcher asks. MX 120 keeps these answers waiting instead of making
    // room quickly.
    for (int i = 0; i < 2 * ZelSsdpEngine::maxPendingAnswers; ++i)
        QCOMPARE(flood.writeDatagram(longest, group, 1900), qint64(longest.size()));
    QUdpSocket searcher;
    QVERIFY(searcher.bind(QHostAddress::LocalHost, 0));
    // Sent after the whole flood, and with MX 1 so that its own answer is due well within the five
    // seconds.
    searcher.writeDatagram(search("upnp:rootdevice", "1"), group, 1900);
    const QList<ZelSsdpMessage> answers = collectAnswers(searcher, 1, 5000);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().headers.value("ST"), QByteArray("upnp:rootdevice"));
}

void TestZelUpnpHost::aliveAtStartByebyeAtStop()
{
    SsdpListener listener;
    // Opened before the host starts, since the first announcements go out at the start and are not
    // repeated for a latecomer.
    QVERIFY(listener.open());
    ZelUpnpHost host;
    host.addDevice(std::make_shared<TestDevice>(port));
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    QTRY_COMPARE(listener.take("ssdp:alive").size(), 4);
    // The listener keeps what it received, so this second call finds the same four messages. The
    // first one has to be the root device's.
    const ZelSsdpMessage alive = listener.take("ssdp:alive").first();
    QCOMPARE(alive.headers.value("NT"), QByteArray("upnp:rootdevice"));
    QCOMPARE(alive.headers.value("LOCATION"),
        "http://127.0.0.1:" + QByteArray::number(port) + "/upnp/description.xml");
    QCOMPARE(host.stop(), ZelUpnpResult::Success);
    QTRY_COMPARE(listener.take("ssdp:byebye").size(), 4);
    QSet<QByteArray> types;
    for (const ZelSsdpMessage &byebye : listener.take("ssdp:byebye"))
        types.insert(byebye.headers.value("NT"));
    QCOMPARE(types, QSet<QByteArray>({ "upnp:rootdevice", testUdn, mediaServerType, serviceType }));
}

// A server started before its network is up (a laptop that joins its
// wireless network after the login started the server) is announced there
// once the network comes up.
void TestZelUpnpHost::networkUpAfterStartIsAnnouncedOn()
{
    ZelUpnpHost host;
    host.addDevice(std::make_shared<TestDevice>(port));
    QCOMPARE(host.start(), ZelUpnpResult::Success);

    const VethPair network(QStringLiteral("zv0"), QStringLiteral("zv1"), QStringLiteral("10.77.0.1/24"));
    QVERIFY(network.isReady());

    // A control point on the new network, listening before the network is
    // up: the host announces the moment it sees it.
    QUdpSocket listener;
    QVERIFY(
        listener.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    // The interface is named because a plain join lets the system choose one, which could be
    // loopback. It exists already, as the pair was made above, though it is still down.
    QVERIFY(listener.joinMulticastGroup(
        QHostAddress(QStringLiteral("239.255.255.250")), QNetworkInterface::interfaceFromName("zv0")));
    QVERIFY(network.bringUp());
    // Announcements that carry the loopback address do not count: the location has to hold the new
    // network's own address, or a control point there could not reach the description.
    const QByteArray location = "http://10.77.0.1:" + QByteArray::number(port) + "/upnp/description.xml";
    bool announced = false;
    QDeadlineTimer deadline(30000);
    while (!announced && !deadline.hasExpired()) {
        if (!listener.hasPendingDatagrams() && !listener.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (listener.hasPendingDatagrams()) {
            ZelSsdpMessage message;
            if (ZelSsdpMessage::parse(listener.receiveDatagram().data(), &message) && message.isNotify()
                && message.headers.value("NTS") == "ssdp:alive"
                && message.headers.value("LOCATION") == location)
                announced = true;
        }
    }
    QVERIFY2(announced, "no announcement on the network that came up");
}

void TestZelUpnpHost::restartWhileStreaming()
{
    ZelUpnpHost host;
    auto device = std::make_shared<TestDevice>(port);
    // At 32 MiB the body is far larger than what the first read brings, so the transfer is meant
    // to be still running at the stop.
    device->streamData = QByteArray(32 * 1024 * 1024, 's');
    host.addDevice(device);
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    RawHttpClient streaming;
    QVERIFY(streaming.connectTo(port));
    QVERIFY(streaming.send(httpRequest("GET", "/stream")));
    // Waits for the first bytes, so that stop() falls into a transfer that has begun and not
    // before the request was handled.
    QVERIFY(streaming.socket().waitForReadyRead(5000));

    // A restart with a new device while the transfer runs: the port is bound
    // again at once, and the transfer ends on the device it began with.
    QCOMPARE(host.stop(), ZelUpnpResult::Success);
    QCOMPARE(host.removeDevice(device), ZelUpnpResult::Success);
    auto next = std::make_shared<TestDevice>(port);
    QCOMPARE(host.addDevice(next), ZelUpnpResult::Success);
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    // The test gives up its reference too, and the host gave up the device above: whatever the
    // transfer still needs, it has to own by now.
    device.reset();

    // The whole body must arrive after the restart; a transfer cut off by stop() would show as a
    // shorter one.
    const RawHttpReply reply = streaming.read(true, 30000);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body.size(), 32 * 1024 * 1024);
    RawHttpClient fresh;
    QVERIFY(fresh.connectTo(port));
    QCOMPARE(fresh.exchange(httpRequest("GET", "/upnp/description.xml")).status, 200);
}

void TestZelUpnpHost::portTakenReported()
{
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::AnyIPv4, port));
    ZelUpnpHost host;
    host.addDevice(std::make_shared<TestDevice>(port));
    QVERIFY(host.start() != ZelUpnpResult::Success);
    QVERIFY(!host.isRunning());
    blocker.close();
    // The same host starts once the port is free, without adding the device again: a failed start
    // may leave nothing behind that blocks the next one.
    QCOMPARE(host.start(), ZelUpnpResult::Success);
}

void TestZelUpnpHost::destroyEndsConnections()
{
    auto host = std::make_unique<ZelUpnpHost>();
    auto device = std::make_shared<TestDevice>(port);
    // The client reads none of this after the first bytes arrive, so the 256 MiB cannot be through
    // before the host is destroyed.
    device->streamData = QByteArray(256 * 1024 * 1024, 'd');
    host->addDevice(device);
    QCOMPARE(host->start(), ZelUpnpResult::Success);
    RawHttpClient idle, streaming;
    QVERIFY(idle.connectTo(port));
    QVERIFY(streaming.connectTo(port));
    QVERIFY(streaming.send(httpRequest("GET", "/stream")));
    QVERIFY(streaming.socket().waitForReadyRead(5000));
    // Destroyed without stop(), with one connection that never sent a request and one in
    // mid-transfer. Both have to be closed; the streaming one gets a longer limit.
    host.reset();
    QVERIFY(idle.closedByPeer());
    QVERIFY(streaming.closedByPeer(30000));
}

QTEST_GUILESS_MAIN(TestZelUpnpHost)
#include "tst_zelupnphost.moc"
