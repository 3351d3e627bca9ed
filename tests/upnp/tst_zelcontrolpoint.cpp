/*
 * Tests the UPnP control point at two levels. The parsing tests hand texts straight to the parsers
 * for times, property sets, SOAP answers and descriptions; the device tests run a started control
 * point against small HTTP devices in this same process, told apart as hosts by loopback
 * addresses. In a typical device test the kit is started first, a hand-made SSDP datagram names
 * the description, and actions or subscriptions follow once the renderer is found. The order
 * counts, because a datagram sent before the start is not repeated. Outcomes are read from both
 * ends: what the kit's delegate recorded on the kit's thread, and what the device was asked for.
 */
#include "controlpointfixture.h"
#include "hostilexml.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "rawhttpclient.h"
#include "testrenderer.h"
#include "vethpair.h"
#include "zeldevicedata.h"
#include "zeleventregistry.h"
#include "zelhttpserver.h"
#include "zelpositioninfo.h"
#include "zelpropertyset.h"
#include "zelsoap.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"

#include "zelnetworkinterface.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

using namespace std::chrono_literals;

namespace {
// On the wire the UDN is this text with "uuid:" in front, while FindRenderer() takes it bare; the
// tests add the prefix themselves.
const QString rendererUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000a001");
// The second device of a test. Several tests announce it last, as a marker: once it is found, the
// kit has got past the earlier datagrams, and a check that those left no trace means something.
const QString otherUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000a002");
// The star stands in the place of the version, so a lookup with this text finds the AVTransport:1
// service of the descriptions below.
const QByteArray avTransportType = "urn:schemas-upnp-org:service:AVTransport:*";
const QByteArray renderingControlType = "urn:schemas-upnp-org:service:RenderingControl:*";

// With multicast false the kit neither searches nor listens on the group, which leaves a directed
// discover() as the one way to find a device.
ZelControlPoint::Options quickOptions(bool multicast = true)
{
    ZelControlPoint::Options options;
    options.multicast = multicast;
    // MX is the number of seconds over which devices may spread their answers to a search; one
    // second keeps the wait for them short.
    options.searchMx = 1;
    // Long enough for a loaded machine; the silent renderer's tests wait it.
    options.actionTimeoutMs = 8000;
    // Too short for discoverySharedBetweenAddresses(), which holds descriptions back on purpose
    // and therefore sets a limit of its own.
    options.descriptionTimeoutMs = 5000;
    return options;
}

// A renderer on a bare HTTP server: no SSDP of its own, announced by hand.
struct HandRenderer
{
    // The renderer has to exist before the server has a port, so it starts with port 0 and is told
    // the real one after listen(). A second address, such as that of a test network, needs the
    // same host passed to location() as well.
    explicit HandRenderer(
        const QString &uuid = rendererUuid, const QString &address = QStringLiteral("127.0.0.1"))
        : renderer(std::make_shared<TestRenderer>(uuid, 0))
    {
        // Set before listening, so that the first connection already finds its handler.
        server.setHandler(renderer);
        // Port 0 lets the system pick a free port, so that several of these can stand side by side
        // in one test.
        listening = server.listen(QHostAddress(address), 0);
        renderer->setPort(server.port());
    }
    // The host is named by the caller and not taken from the listening address: the two must agree
    // for the description to be reachable, and a test may write the host here that it wants the
    // datagram to claim.
    QByteArray location(const QByteArray &host = "127.0.0.1") const
    {
        return "http://" + host + ':' + QByteArray::number(server.port()) + "/upnp/description.xml";
    }

    // Declared before the server and so destroyed after it: the tests' own reference to the
    // renderer outlives the server that hands it requests.
    std::shared_ptr<TestRenderer> renderer;
    ZelHttpServer server;
    // Looked at by tests that would otherwise see a failed listen only as a renderer that is not
    // found.
    bool listening = false;
};

// The USN is built from the two names: "uuid:X" with nt "upnp:rootdevice" gives
// "uuid:X::upnp:rootdevice", but an announcement whose nt is the UDN itself gives the UDN alone,
// as SSDP has it. The udn passed in must already carry its "uuid:" prefix.
QByteArray aliveNotify(const QByteArray &udn, const QByteArray &location, int maxAge = 1800,
    const QByteArray &nt = "upnp:rootdevice")
{
    // Lines end in CRLF and an empty line closes the datagram. The request line must stay the
    // first one: oversizeDatagramDropped() puts its padding header right behind the first CRLF.
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age="
        + QByteArray::number(maxAge) + "\r\nLOCATION: " + location + "\r\nNT: " + nt
        + "\r\nNTS: ssdp:alive\r\nSERVER: Linux UPnP/1.0 Test/1\r\nUSN: " + udn
        + (nt == udn ? QByteArray() : "::" + nt) + "\r\n\r\n";
}

// A byebye names no LOCATION, so the control point has only the USN and the sender's address to
// judge it by; udnStaysWithItsFirstAddress() depends on that address.
QByteArray byebyeNotify(const QByteArray &udn)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: "
           "ssdp:byebye\r\nUSN: "
        + udn + "::upnp:rootdevice\r\n\r\n";
}

// Sends one SSDP datagram to the group from the given local address.
void announce(const QByteArray &datagram, const QString &from = QStringLiteral("127.0.0.1"))
{
    // The check macros return from this helper only, not from the test that called it: after a
    // failure here the test is marked failed but runs on to its next check.
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(from), 0));
    QCOMPARE(socket.writeDatagram(datagram, QHostAddress(QStringLiteral("239.255.255.250")), 1900),
        qint64(datagram.size()));
}

// A hand-written description: a root device of another type with the test
// renderer's services embedded as a MediaRenderer.
QByteArray embeddedDescription(const QByteArray &rootUdn, const QByteArray &rendererUdn)
{
    // The vendor element lies between the root's UDN and its device list, in a name space of its
    // own and with a child, so the reader must step over a whole subtree to reach the embedded
    // device. The service addresses are paths only and therefore lead back to the server that gave
    // the description.
    return "<?xml version=\"1.0\"?><root "
           "xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
           "<minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:Basic:1</"
           "deviceType>"
           "<friendlyName>Hub</friendlyName><UDN>"
        + rootUdn
        + "</UDN><vendorX xmlns=\"urn:example\"><deep/></vendorX><deviceList><device>"
          "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Inner</"
          "friendlyName><UDN>"
        + rendererUdn
        + "</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
          "<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/upnp/AVTransport/scpd.xml</"
          "SCPDURL>"
          "<controlURL>/upnp/AVTransport/control</controlURL><eventSubURL>/upnp/AVTransport/event</"
          "eventSubURL>"
          "</service></serviceList></device></deviceList></device></root>";
}

// The test renderer's own description with the RenderingControl's control
// address moved to another host.
QByteArray foreignControlDescription(const TestRenderer &renderer, quint16 port)
{
    QByteArray xml = renderer.descriptionXml();
    // QByteArray::replace() changes nothing if the text is not found, so this must match the
    // control address exactly as the test renderer writes it. Port and path stay valid; only the
    // host differs from that of the description.
    xml.replace("<controlURL>/upnp/RenderingControl/control</controlURL>",
        "<controlURL>http://127.0.0.2:" + QByteArray::number(port)
            + "/upnp/RenderingControl/control</controlURL>");
    return xml;
}

// The test renderer's description as vendors' renderers give theirs: the
// root declares their name spaces and carries a configuration id, and
// vendor elements with attributes of their own stand in the device.
QByteArray vendorDescription(const QString &uuid)
{
    // This renderer is made for the sake of its text and is not served, so its port 0 does not
    // matter.
    QByteArray xml = TestRenderer(uuid, 0).descriptionXml();
    // The text stops short of the closing bracket, so that the new attributes land inside the same
    // start tag.
    const QByteArray root = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"";
    xml.replace(root,
        root
            + " xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\" xmlns:sec=\"http://www.sec.co.kr/dlna\" "
              "xmlns:pnpx=\"http://schemas.microsoft.com/windows/pnpx/2005/11\" "
              "xmlns:df=\"http://schemas.microsoft.com/windows/2008/09/devicefoundation\" configId=\"42\"");
    // The replacement ends in the tag it replaces, which keeps the UDN itself in place. The
    // sec:ProductCap element also serves as the tag that other tests load with attributes, so it
    // must not be dropped here.
    xml.replace("<UDN>",
        "<dlna:X_DLNADOC xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">DMR-1.50</dlna:X_DLNADOC>"
        "<sec:ProductCap>Y2016,WebURIPlayable,SeekTRACK_NR</sec:ProductCap>"
        "<pnpx:X_compatibleId>MS_DigitalMediaDeviceClass_DMR_V001</pnpx:X_compatibleId>"
        "<UDN>");
    return xml;
}

// Plays a renderer that delivers one event, and reports only the HTTP status of the answer. It
// blocks the calling thread while it waits, so the control point's event server has to run on
// another one. If no connection comes about, the reply is returned as constructed.
RawHttpReply sendNotify(quint16 port, const QByteArray &sid, const QByteArray &body,
    const QString &from = QStringLiteral("127.0.0.1"), const QByteArray &extra = {})
{
    QTcpSocket socket;
    socket.bind(QHostAddress(from), 0);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    // SEQ is 1 however many events a test sends. Tests send several under one SID and expect 200
    // for the good ones, so they also rest on a repeated SEQ being accepted.
    const QByteArray request = "NOTIFY /upnp/event HTTP/1.1\r\nHOST: 127.0.0.1\r\nCONTENT-TYPE: text/xml\r\n"
                               "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: "
        + sid + "\r\nSEQ: 1\r\n" + extra + "CONTENT-LENGTH: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    // One deadline covers the whole answer, not each read. When it has passed, remainingTime() is
    // 0, the last wait is raised to 1 ms, and its failure ends the loop.
    const QDeadlineTimer deadline(10000);
    while (!answer.contains("\r\n\r\n")
        && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        answer += socket.readAll();
    RawHttpReply reply;
    // Of a status line such as "HTTP/1.1 412 Precondition Failed" the second word is the number.
    // An answer without a second word leaves the status untouched.
    const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
    if (words.size() >= 2)
        reply.status = words[1].toInt();
    return reply;
}

// The value is escaped once, so a whole LastChange document can be passed in: it travels as text
// inside the element, and the reader has to unescape it and parse it a second time. The name is
// written as it is and must be a valid element name.
QByteArray propertySet(const QByteArray &name, const QString &value)
{
    return "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><"
        + name + '>' + value.toHtmlEscaped().toUtf8() + "</" + name + "></e:property></e:propertyset>";
}

// The content is put in as XML, not escaped. A second instance with the state STOPPED is added to
// each document, so a test that expects exactly the variables of instance 0 also fails if those of
// instance 1 leak into them.
QString lastChange(const QString &instanceContent)
{
    return QStringLiteral(
        "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">%1"
        "</InstanceID><InstanceID val=\"1\"><TransportState val=\"STOPPED\"/></InstanceID></Event>")
        .arg(instanceContent);
}

// A device that serves a valid description and then answers each action
// with the bytes it is given, exactly: malformed, oversize or cut short.
class RawDevice
{
public:
    // Returns once the serving thread has either a port or a failed listen, so that port() gives
    // its final value from then on.
    explicit RawDevice(const QList<QByteArray> &answers)
        : m_answers(answers)
    {
        // Started in the body and not in the initializer list, because serve() uses the mutex and
        // flags that are declared after the thread and must be constructed first.
        m_thread.reset(QThread::create([this] { serve(); }));
        m_thread->start();
        QMutexLocker locker(&m_mutex);
        // The state is tested under the lock before waiting: if serve() was quicker and has
        // already woken nobody, the loop is not entered and no wake-up is missed. After a wake-up
        // or a timeout the state is tested again.
        while (m_port == 0 && !m_failed)
            m_ready.wait(&m_mutex, QDeadlineTimer(10000));
    }
    // serve() looks at the flag between connections, so an idle device ends within about 50 ms,
    // while a connection in progress is finished first. The wait is needed because Qt aborts the
    // program when a QThread is destroyed while it runs.
    ~RawDevice()
    {
        m_stop = true;
        m_thread->wait();
    }
    // Gives 0 if the device could not listen; the tests check for that before they announce it.
    quint16 port()
    {
        QMutexLocker locker(&m_mutex);
        return m_port;
    }
    // The path must be the one serve() recognizes. Any other request, whatever its path, uses up
    // an answer from the list.
    QByteArray location() { return "http://127.0.0.1:" + QByteArray::number(port()) + "/d.xml"; }

private:
    // Serves one connection at a time, with one answer for each, and then closes it. A request for
    // the description gets the fixed text; any other takes the next answer in the list, so answers
    // are matched to requests purely by their order. With the list used up, the connection is
    // closed without a byte sent.
    void serve()
    {
        // Made inside the thread function, since a socket object has to be used from the thread it
        // belongs to and all the waiting is done here.
        QTcpServer server;
        const bool listening = server.listen(QHostAddress::LocalHost, 0);
        {
            // Port and failure flag are set together under the lock, so that the constructor sees
            // a settled pair when it wakes.
            QMutexLocker locker(&m_mutex);
            m_port = listening ? server.serverPort() : 0;
            m_failed = !listening;
            m_ready.wakeAll();
        }
        while (!m_stop) {
            // Waits in slices of 50 ms, so that the stop flag is looked at in between.
            if (!server.waitForNewConnection(50))
                continue;
            // The socket is a child of the server and would live as long as that does; the owner
            // here deletes it at the end of each round.
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray request;
            const QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired()) {
                // Is -1 until the empty line has arrived; the body then begins 4 bytes after this
                // position.
                const int end = request.indexOf("\r\n\r\n");
                if (end >= 0) {
                    // Searched in lower case, because header names may come in any case; the
                    // positions are the same in the original. The name with its colon has 15
                    // characters: from "Content-Length: 312" the rest is " 312", which trims to
                    // 312. Without the header, as in a GET, the body counts as empty.
                    const int length = request.toLower().indexOf("content-length:");
                    const int size = length < 0
                        ? 0
                        : request.mid(length + 15, request.indexOf('\r', length) - length - 15)
                              .trimmed()
                              .toInt();
                    // The request is complete when the headers, the empty line and the body are
                    // in: with the empty line found at 200 and a length of 312, that is 516 bytes.
                    // Closing a connection with unread bytes could reset it and cost the client
                    // the answer.
                    if (request.size() >= end + 4 + size)
                        break;
                }
                // False stands for a pause as well as for a closed connection, so the loop simply
                // tries again until its 10 s are over, and then answers what has come.
                if (!socket->waitForReadyRead(100))
                    continue;
                request += socket->readAll();
            }
            QByteArray answer;
            if (request.startsWith("GET /d.xml")) {
                // Describes an AVTransport service only, and under the fixed rendererUuid, so a
                // test can use one such device and look it up by that name.
                const QByteArray body
                    = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
                      "urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Raw"
                      "</friendlyName><UDN>uuid:"
                    + rendererUuid.toUtf8()
                    + "</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1"
                      "</serviceType><serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/s.xml"
                      "</SCPDURL><controlURL>/control</controlURL><eventSubURL>/event</eventSubURL></service>"
                      "</serviceList></device></root>";
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            } else if (!m_answers.isEmpty()) {
                // Control requests and subscriptions draw from this same list; a test must give
                // its answers in the order in which the control point will ask.
                answer = m_answers.takeFirst();
            }
            // An empty answer writes nothing, the loop below ends at once, and the client sees the
            // connection close in silence.
            socket->write(answer);
            // All bytes have to be out before the close. A client that refuses a long answer
            // halfway makes the wait fail, which ends the loop.
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(2000)) { }
            // The close is part of some answers: a body sent with neither a length nor chunks ends
            // only here, and one shorter than its announced length is recognized as cut short by
            // it.
            socket->disconnectFromHost();
            // Qt warns when waitForDisconnected() is called on a socket that is already
            // unconnected, hence the test of the state first.
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(2000);
        }
    }

    // Touched by the serving thread alone once that has started, so it is not guarded by the
    // mutex.
    QList<QByteArray> m_answers;
    std::unique_ptr<QThread> m_thread;
    // Set by the test's thread and read by the serving one outside the mutex, so it has to be
    // atomic.
    std::atomic<bool> m_stop { false };
    QMutex m_mutex;
    QWaitCondition m_ready;
    // Guarded by m_mutex; 0 means either not listening yet or not at all, which m_failed tells
    // apart.
    quint16 m_port = 0;
    // Without this flag a failed listen would look like one still to come, and the constructor
    // would go on waiting.
    bool m_failed = false;
};

// The description another test renderer would give.
QByteArray describedAs(const QString &uuid)
{
    return TestRenderer(uuid, 0).descriptionXml();
}

QString farmUuid(int number)
{
    // The number is padded to four digits: 7 gives a last group of 0000000f0007. Up to 9999 the
    // text keeps the length of a UUID.
    return QStringLiteral("5a1f0c2e-0000-4000-8000-0000000f%1").arg(number, 4, 10, QLatin1Char('0'));
}

// Found by the kit, waiting with the test's own events running (for the
// hand-answered servers on this thread).
bool foundRenderer(ControlPointFixture &kit, const QString &uuid, int timeoutMs = 20000)
{
    // qWaitFor() runs this thread's event loop between its tries. Servers that answer from this
    // thread would stay silent under a wait that blocks it, and the description would not be
    // delivered.
    return QTest::qWaitFor(
        [&] {
            ZelDeviceDataReference found;
            return kit.controller->FindRenderer(uuid, found) == 0;
        },
        timeoutMs);
}

// Play returns no values, so its response is an empty element; the action's name with "Response"
// behind it is what marks it as the answer to Play.
QByteArray playResponse()
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:PlayResponse "
           "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"/></s:Body></s:Envelope>";
}

// The status is passed as number and reason together, such as "200 OK". The length is computed
// from the body, so an answer with a wrong length has to be written out by hand.
QByteArray httpAnswer(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The marker tells a variable that did not come from one that came empty. If a name occurs twice,
// the first one counts.
QString valueOf(const ZelEventVariableList &variables, const QString &name)
{
    for (const ZelEventVariable &variable : variables)
        if (variable.name == name)
            return variable.value;
    return QStringLiteral("<absent>");
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data first fills the rows for its namesake. The tests each build their own kit and devices, so
// what one has found is not carried to the next.
class TestZelControlPoint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void timeTexts_data();
    void timeTexts();
    void propertySets_data();
    void propertySets();
    void soapAnswers_data();
    void soapAnswers();
    void descriptions_data();
    void descriptions();

    void foundByMulticastSearchAndGoneAtByebye();
    void foundByDirectedSearchAlone();
    void oneAddPerUdnAndExpiry();
    void embeddedRenderer();
    void locationOnAnotherHostIgnored();
    void serviceOnAnotherHostDropped();
    void oversizeDatagramDropped();
    void oversizeDescriptionRefused();
    void hostileDescriptionHoldsUpNoOtherDevice();
    // Expects the loopback interface and no other, and so stands before the test that creates a
    // pair of network interfaces.
    void networkInterfaces();
    void networkUpAfterStartIsListenedOn();
    void discoverySharedBetweenAddresses();
    void udnStaysWithItsFirstAddress();

    void actionRoundTrip();
    void faultGivesItsCode();
    void silentRendererTimesOutAlone();
    void actionsKeepCallOrder();
    void secondPositionRequestDropped();
    void badAnswers_data();
    void badAnswers();

    void subscriptionDeliversInitialEvent_data();
    void subscriptionDeliversInitialEvent();
    void lastChangeKeepsMasterChannel();
    void foreignNotifyRefused();
    void endedSubscriptionsLeaveRoomForInitialEvents_data();
    void endedSubscriptionsLeaveRoomForInitialEvents();
    void shortSubscriptionRenewed_data();
    void shortSubscriptionRenewed();
    void grantedTimesClamped_data();
    void grantedTimesClamped();
    void stopUnsubscribes();
    void hostileNotifyBodiesRefused();
    void waitingEventsBounded();
    void restartable();
};

// A failure in this slot makes Qt Test leave out all the test functions, so nothing is sent to the
// group on a real network.
void TestZelControlPoint::initTestCase()
{
    // These tests search and announce by multicast: only inside the private
    // network namespace of scripts/isolated.sh.
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
}

// The accepted form is hours, two-digit minutes and seconds, then optionally a decimal fraction or
// a fraction written as n/d. Text that cannot be read gives 0 instead of an error, so 0 can stand
// for the start of a track as well as for an unknown time.
void TestZelControlPoint::timeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("milliseconds");
    // 3 minutes and 25 seconds are 205 s.
    QTest::newRow("plain") << "0:03:25" << qint64(205000);
    // 3600 + 120 + 5 s make 3725 s, and ".500" adds 500 ms.
    QTest::newRow("fraction") << "1:02:05.500" << qint64(3725500);
    // The part after the point is a quotient here: 1/4 of a second adds 250 ms to the one second.
    QTest::newRow("fraction form") << "0:00:01.1/4" << qint64(1250);
    // Hours may have more than two digits: 100 times 3600 s.
    QTest::newRow("wide hours") << "100:00:00" << qint64(360000000);
    QTest::newRow("not implemented") << "NOT_IMPLEMENTED" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    // Not taken as minutes and seconds: a text without its hours is unreadable as a whole.
    QTest::newRow("two fields") << "03:25" << qint64(0);
    QTest::newRow("minutes out of range") << "0:75:00" << qint64(0);
    QTest::newRow("garbage") << "a:b:c" << qint64(0);
    // 250000000/500000000 is one half, so 1 s becomes 1500 ms; both numbers still fit into 32
    // bits.
    QTest::newRow("fraction form of nine digits a side") << "0:00:01.250000000/500000000" << qint64(1500);
    // The quotient is just below 1 and would add 999 ms if it were worked out. With eleven digits
    // a side it is left out, and the 0 seconds before it remain.
    QTest::newRow("fraction form of eleven digits") << "0:00:00.29999999999/30000000000" << qint64(0);
    QTest::newRow("long fraction form keeps the seconds")
        << "0:00:05.29999999999/30000000000" << qint64(5000);
}

void TestZelControlPoint::timeTexts()
{
    QFETCH(QString, text);
    QFETCH(qint64, milliseconds);
    // The cast cuts off what lies below a millisecond, so the rows cannot show a difference
    // smaller than that.
    QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(ZelPositionInfo::parseTime(text)).count(),
        milliseconds);
}

// Names and values are parallel lists in the order of the document. For refused bodies they stay
// empty and are not compared.
void TestZelControlPoint::propertySets_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    // Volume and Mute stand here for two channels with different values, 10 against 35 and 1
    // against 0, so a variable taken from the wrong channel shows in the result. TransportState
    // has no channel and must pass as well.
    const QString volumes
        = lastChange(QStringLiteral("<Volume channel=\"LF\" val=\"10\"/><Volume channel=\"Master\" "
                                    "val=\"35\"/><Mute channel=\"RF\" val=\"1\"/>"
                                    "<Mute channel=\"Master\" val=\"0\"/><TransportState val=\"PLAYING\"/>"));
    QTest::newRow("last change") << propertySet("LastChange", volumes) << true
                                 << QStringList { "Volume", "Mute", "TransportState" }
                                 << QStringList { "35", "0", "PLAYING" };
    // Variables outside a LastChange are handed on under their own names, with entities such as
    // &amp; resolved.
    QTest::newRow("plain variables") << QByteArray(
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><SystemUpdateID>7"
        "</SystemUpdateID></e:property><e:property><Other>a &amp; b</Other></e:property></e:propertyset>")
                                     << true << QStringList { "SystemUpdateID", "Other" }
                                     << QStringList { "7", "a & b" };
    QTest::newRow("not a property set") << QByteArray("<x/>") << false << QStringList() << QStringList();
    // The entity is declared but not used: the document type declaration is enough for the
    // refusal.
    QTest::newRow("dtd") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaa\">]>"
                                       "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"/>")
                         << false << QStringList() << QStringList();
    // propertySet() escapes this document, so the outer reading sees only text. The refusal must
    // come from reading the inner document, and it takes the whole set with it.
    QTest::newRow("dtd in last change")
        << propertySet("LastChange", QStringLiteral("<!DOCTYPE Event [<!ENTITY a \"b\">]><Event>&a;</Event>"))
        << false << QStringList() << QStringList();
    // 80 nested elements, closed properly, so that the depth is the only thing wrong with the
    // body.
    QByteArray deep = "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><V>";
    deep += QByteArray("<a>").repeated(80) + QByteArray("</a>").repeated(80)
        + "</V></e:property></e:propertyset>";
    QTest::newRow("too deep") << deep << false << QStringList() << QStringList();
    // Attributes on one start tag, in the set or in the LastChange document
    // it carries: refused before Qt's parser compares them.
    const QString volume = QStringLiteral("<Volume channel=\"Master\" val=\"35\"/>");
    // A case gives a number of attributes and whether a body with that many is still to be read.
    // Each case makes two rows, since the outer set and the document inside it are parsed
    // separately.
    for (const HostileXml::Case &row : HostileXml::attributeCases()) {
        // The attributes go onto the outer property element, while the LastChange inside stays as
        // it was.
        const QByteArray set = HostileXml::withAttributes(
            propertySet("LastChange", lastChange(volume)), "e:property", row.count);
        QTest::newRow(qPrintable(QStringLiteral("%1 on a property").arg(row.name)))
            << set << row.read << (row.read ? QStringList { "Volume" } : QStringList())
            << (row.read ? QStringList { "35" } : QStringList());
        // Carried in a CDATA section, as some renderers send it, so the
        // attributes fit in the set unescaped.
        const QByteArray inner
            = HostileXml::withAttributes(lastChange(volume).toLatin1(), "Volume", row.count);
        // A CDATA section is not escaped, so the inner document's tags reach the outer parser as
        // plain character data, and only the second reading meets the attributes.
        QTest::newRow(qPrintable(QStringLiteral("%1 in the LastChange").arg(row.name)))
            << "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange><![CDATA["
                + inner + "]]></LastChange></e:property></e:propertyset>"
            << row.read << (row.read ? QStringList { "Volume" } : QStringList())
            << (row.read ? QStringList { "35" } : QStringList());
    }
}

void TestZelControlPoint::propertySets()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    ZelEventVariableList variables;
    QString error;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ZelPropertySet::parse(body, &variables, &error), accepted);
    // Checked for refused bodies too: a refusal that comes only after the costly work would be no
    // gain.
    QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
    // What a refused body leaves in the list is not part of the contract tested here.
    if (!accepted)
        return;
    QStringList gotNames, gotValues;
    for (const ZelEventVariable &variable : variables) {
        gotNames.append(variable.name);
        gotValues.append(variable.value);
    }
    // Whole lists are compared, so a surplus variable or a changed order fails the row as well.
    QCOMPARE(gotNames, names);
    QCOMPARE(gotValues, values);
}

// The read column tells whether the envelope is accepted as an answer to the action. A fault
// counts as read: its code then stands in the fault column and there are no output values.
void TestZelControlPoint::soapAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("relTime");
    QTest::newRow("response") << QByteArray(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetPositionInfoResponse xmlns:u=\"urn:x\"><Track>1</Track><RelTime>"
        "0:00:05</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>")
                              << true << 0 << "0:00:05";
    // Parses what the program's own server side writes, so this row fails if the two drift apart.
    QTest::newRow("fault") << ZelSoap::fault(701, QStringLiteral("Transition not available")) << true << 701
                           << "<absent>";
    // A valid response, but to Play, while the test asks for GetPositionInfo; it must not pass as
    // an empty result.
    QTest::newRow("other action") << QByteArray(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:PlayResponse "
        "xmlns:u=\"urn:x\"/></s:Body></s:Envelope>")
                                  << false << 0 << "<absent>";
    QTest::newRow("dtd") << QByteArray("<!DOCTYPE s [<!ENTITY x \"y\">]><s:Envelope "
                                       "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>")
                         << false << 0 << "<absent>";
    QTest::newRow("not xml") << QByteArray("<html>") << false << 0 << "<absent>";
    // Attributes on one start tag: refused before Qt's parser compares them.
    const QByteArray response = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                                "<u:GetPositionInfoResponse xmlns:u=\"urn:x\"><Track>1</Track><RelTime>"
                                "0:00:05</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>";
    // The count of attributes decides alone: the same response gives its RelTime below the limit
    // and is refused beyond it.
    for (const HostileXml::Case &row : HostileXml::attributeCases())
        QTest::newRow(row.name) << HostileXml::withAttributes(
            response, "u:GetPositionInfoResponse", row.count)
                                << row.read << 0 << (row.read ? "0:00:05" : "<absent>");
}

void TestZelControlPoint::soapAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    QFETCH(int, fault);
    QFETCH(QString, relTime);
    QList<QPair<QByteArray, QString>> outputs;
    // Starts at a value that no row expects, so a success must really set the code to 0.
    int code = -1;
    QString error;
    QElapsedTimer clock;
    clock.start();
    // The action is named without "Response"; the parser has to match the element in the body to
    // it.
    QCOMPARE(ZelSoap::parseResponse(body, "GetPositionInfo", &outputs, &code, &error), read);
    QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
    if (!read)
        return;
    QCOMPARE(code, fault);
    QString value = QStringLiteral("<absent>");
    for (const auto &output : outputs)
        if (output.first == "RelTime")
            value = output.second;
    QCOMPARE(value, relTime);
}

// The columns ask only whether a description is taken or not; what a good one contains is checked
// once more in the test function.
void TestZelControlPoint::descriptions_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("read");
    // The entity refers to a local file and would become the device's name if it were resolved.
    // The declaration alone must stop the reading.
    QTest::newRow("dtd") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><UDN>&x;</UDN></device></root>")
                         << false;
    QTest::newRow("too deep") << "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
            + QByteArray("<a>").repeated(70) + QByteArray("</a>").repeated(70)
            + "</root>" << false;
    QTest::newRow("no device") << QByteArray("<root xmlns=\"urn:schemas-upnp-org:device-1-0\"/>") << false;
    // Has all the required elements but no name space, so none of them is the UPnP element of that
    // name.
    QTest::newRow("other namespace") << QByteArray(
        "<root><device><deviceType>t</deviceType><UDN>u</UDN></device></root>")
                                     << false;
    QTest::newRow("too large") << QByteArray(1024 * 1024 + 1, ' ') << false;
    // Attributes on one start tag: refused before Qt's parser compares them.
    const QByteArray real = vendorDescription(rendererUuid);
    // The unchanged text comes first: the rows below differ from it only by added attributes, so a
    // refusal there can have no other cause.
    QTest::newRow("the real shape: a vendor's description") << real << true;
    for (const HostileXml::Case &row : HostileXml::attributeCases())
        QTest::newRow(row.name) << HostileXml::withAttributes(real, "sec:ProductCap", row.count) << row.read;
}

void TestZelControlPoint::descriptions()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, read);
    QString error;
    QElapsedTimer clock;
    clock.start();
    // Only parses. The address is what relative service addresses are resolved against, and
    // nothing is fetched from it.
    const ZelDeviceDataReference device = ZelDeviceData::fromDescription(
        xml, QUrl("http://127.0.0.1:1/d.xml"), QHostAddress::LocalHost, &error);
    QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
    // A refused description gives an empty reference; the reason is printed if the outcome is not
    // the expected one.
    QVERIFY2(bool(device) == read, qPrintable(error));
    if (read) {
        QCOMPARE(device->uuid(), rendererUuid);
        QVERIFY(device->findServiceByType(avTransportType));
    } else {
        // A refusal has to come with its reason, because that text is all the log can say about a
        // device that does not appear.
        QVERIFY(!error.isEmpty());
    }
}

void TestZelControlPoint::foundByMulticastSearchAndGoneAtByebye()
{
    // The accented name shows that text beyond ASCII survives the description. The port is fixed
    // here because the complete addresses are compared below.
    auto renderer = std::make_shared<TestRenderer>(rendererUuid, 49152, QStringLiteral("Wohnzimmer \u00e9"));
    ZelUpnpHost host;
    QCOMPARE(host.addDevice(renderer), ZelUpnpResult::Success);
    // Running before the kit is started, so that there is a device to answer the kit's first
    // search.
    QCOMPARE(host.start(), ZelUpnpResult::Success);

    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    QCOMPARE(device->friendlyName, QStringLiteral("Wohnzimmer \u00e9"));
    QCOMPARE(device->deviceType, QByteArray("urn:schemas-upnp-org:device:MediaRenderer:1"));
    QCOMPARE(device->baseUrl.scheme(), QStringLiteral("http"));
    QCOMPARE(device->baseUrl.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(device->baseUrl.port(), 49152);
    QCOMPARE(device->baseUrl.path(), QStringLiteral("/upnp/description.xml"));
    QCOMPARE(device->localInterfaceAddress, QHostAddress(QHostAddress::LocalHost));
    const ZelServiceDataReference transport = device->findServiceByType(avTransportType);
    QVERIFY(transport);
    // The description gives only a path; host and port come from the address it was read from.
    QCOMPARE(transport->controlUrl, QUrl("http://127.0.0.1:49152/upnp/AVTransport/control"));
    QCOMPARE(transport->eventSubUrl, QUrl("http://127.0.0.1:49152/upnp/AVTransport/event"));
    // A service leads back to its device, which lets a caller go on with the service alone.
    QCOMPARE(transport->device(), device);
    QCOMPARE(transport->name(), QByteArray("AVTransport"));
    QVERIFY(device->findServiceByType(renderingControlType));
    QVERIFY(!device->findServiceByType("urn:schemas-upnp-org:service:ContentDirectory:*"));

    // An unknown UUID leaves the caller's reference as it was.
    ZelDeviceDataReference kept = device;
    QCOMPARE(kit.controller->FindRenderer(otherUuid, kept), ZelUpnpResult::NotFound);
    QCOMPARE(kept, device);

    // Stopping the host says goodbye on the group, and that must take the renderer off the list
    // long before its announcement would expire.
    QCOMPARE(host.stop(), ZelUpnpResult::Success);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.removed.size() == 1; }));
    // The removal reports the same device that was found, so a listener can recognize it by the
    // reference it kept.
    QCOMPARE(kit.delegate.read<ZelDeviceDataReference>([&] { return kit.delegate.removed.first(); }), device);
    ZelDeviceDataReference gone;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, gone), ZelUpnpResult::NotFound);
    // Still readable after it left.
    QCOMPARE(device->friendlyName, QStringLiteral("Wohnzimmer \u00e9"));
    // The renderer may have been heard several times, through search answers and announcements,
    // but was reported once.
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.added.size()); }), 1);
}

void TestZelControlPoint::foundByDirectedSearchAlone()
{
    auto renderer = std::make_shared<TestRenderer>(rendererUuid, 49153);
    ZelUpnpHost host;
    host.addDevice(renderer);
    QCOMPARE(host.start(), ZelUpnpResult::Success);

    // No search or listening on the group, so what is found below can come only from the directed
    // search.
    ControlPointFixture kit(quickOptions(false));
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    // The search goes straight to the SSDP port of the one host named in the address.
    QCOMPARE(kit.controlPoint->discover(
                 QUrl("http://127.0.0.1:1900/"), "urn:schemas-upnp-org:device:MediaRenderer:1", 5, 50),
        ZelUpnpResult::Success);
    QVERIFY(kit.waitForRenderer(rendererUuid));
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.added.size()); }), 1);
}

void TestZelControlPoint::oneAddPerUdnAndExpiry()
{
    HandRenderer hand;
    QVERIFY(hand.listening);
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    const QByteArray udn = "uuid:" + rendererUuid.toUtf8();
    // The announcements of one device: every type, twice over.
    for (int round = 0; round < 2; ++round) {
        // A max-age of 2 s, so that the test can see the expiry. With four types in two rounds,
        // eight datagrams arrive for one UDN and must lead to one report.
        announce(aliveNotify(udn, hand.location(), 2));
        // Type and UDN are the same here, which gives the short USN without the double colon.
        announce(aliveNotify(udn, hand.location(), 2, udn));
        announce(aliveNotify(udn, hand.location(), 2, "urn:schemas-upnp-org:device:MediaRenderer:1"));
        announce(aliveNotify(udn, hand.location(), 2, "urn:schemas-upnp-org:service:AVTransport:1"));
    }
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.added.size() == 1; }));
    // Nothing renews it: it expires after its max-age.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.removed.size() == 1; }, 15000));
    // The expiry did not bring about a second report.
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.added.size()); }), 1);
}

void TestZelControlPoint::embeddedRenderer()
{
    // Only its server and service addresses matter; the description it would give by itself is
    // replaced below.
    HandRenderer hand(otherUuid);
    const QByteArray rootUdn = "uuid:5a1f0c2e-0000-4000-8000-00000000b0b0";
    const QByteArray innerUdn = "uuid:" + otherUuid.toUtf8();
    hand.renderer->setDescription(embeddedDescription(rootUdn, innerUdn));
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    // Root and embedded device are announced separately but with the same LOCATION, as UPnP
    // devices do. The first of the two already leads to the description that contains both.
    announce(aliveNotify(rootUdn, hand.location()));
    announce(aliveNotify(innerUdn, hand.location(), 1800, "urn:schemas-upnp-org:device:MediaRenderer:1"));
    const ZelDeviceDataReference device = kit.waitForRenderer(otherUuid);
    QVERIFY(device);
    // "Inner" is the embedded device's own name; "Hub" here would mean that the root's data had
    // been taken for it.
    QCOMPARE(device->friendlyName, QStringLiteral("Inner"));
    QVERIFY(device->findServiceByType(avTransportType));
    // The root is no renderer; one report for the embedded one.
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.added.size()); }), 1);
    // The controller keeps renderers only, so the hub does not appear in its list.
    QCOMPARE(kit.controller->renderers().size(), 1);
    // A byebye of the root takes its embedded devices along.
    announce(byebyeNotify(rootUdn));
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.removed.size() == 1; }));
}

void TestZelControlPoint::locationOnAnotherHostIgnored()
{
    // Made before the kit, so that the lines counted at the end are all captured.
    LogCapture log;
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    const QByteArray udn = "uuid:" + rendererUuid.toUtf8();
    // Each as a device that repeats its announcements does.
    for (int repeat = 0; repeat < 3; ++repeat) {
        // Sent from 127.0.0.2, naming a description on 127.0.0.1.
        announce(aliveNotify(udn, hand.location("127.0.0.1")), QStringLiteral("127.0.0.2"));
        // Comes from the right host, but with a scheme that is not HTTP, which is a reason of its
        // own for ignoring it.
        announce(aliveNotify(udn, "ftp://127.0.0.1/x"), QStringLiteral("127.0.0.1"));
        // A search answer sent from 127.0.0.2 to this machine's SSDP port,
        // with the same LOCATION on 127.0.0.1.
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const QByteArray answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: "
            + hand.location("127.0.0.1") + "\r\nST: upnp:rootdevice\r\nUSN: " + udn
            + "::upnp:rootdevice\r\n\r\n";
        // Sent to this machine directly and not to the group, as answers to a search are.
        QCOMPARE(socket.writeDatagram(answer, QHostAddress::LocalHost, 1900), qint64(answer.size()));
    }
    // The same device heard from its own host afterwards is found; nothing
    // came of the two before it.
    const QByteArray otherUdn = "uuid:" + otherUuid.toUtf8();
    // Announced after all the ignored datagrams; finding it shows that the kit was listening and
    // had its turn at the earlier ones.
    HandRenderer second(otherUuid);
    announce(aliveNotify(otherUdn, second.location()));
    QVERIFY(kit.waitForRenderer(otherUuid));
    ZelDeviceDataReference none;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, none), ZelUpnpResult::NotFound);
    // The datagrams were judged by their addresses alone: the description was not even asked for.
    QCOMPARE(hand.renderer->descriptionRequests(), 0);
    // Each reason is logged once for the device, not once a datagram: a
    // renderer announcing itself from an address it is not at put a line
    // into the log every few seconds.
    const auto linesWith = [&](const QString &part) { return log.texts().filter(part).size(); };
    // The announcement and the search answer share one reason, so six datagrams of three rounds
    // make a single line. The ftp address makes the other one.
    QCOMPARE(linesWith(QStringLiteral("[upnp] SSDP from 127.0.0.2 ignored: LOCATION ")), 1);
    QCOMPARE(linesWith(QStringLiteral("[upnp] SSDP from 127.0.0.1 ignored: LOCATION ftp://127.0.0.1/x")), 1);
}

void TestZelControlPoint::serviceOnAnotherHostDropped()
{
    HandRenderer hand;
    hand.renderer->setDescription(foreignControlDescription(*hand.renderer, hand.server.port()));
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    // The service with a proper address stays: one foreign address costs that service, not the
    // whole device.
    QVERIFY(device->findServiceByType(avTransportType));
    QVERIFY(!device->findServiceByType(renderingControlType));
    // With the service gone there is nowhere to send the action, so the call itself returns
    // Failure and no result comes later through the delegate.
    QCOMPARE(kit.controller->SetVolume(device, 0, QStringLiteral("Master"), 20), ZelUpnpResult::Failure);
}

void TestZelControlPoint::oversizeDatagramDropped()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    QByteArray big = aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location());
    // Inserted as a regular header behind the first line, so that the datagram is well-formed and
    // only its size, above 9000 bytes, speaks against it.
    big.insert(big.indexOf("\r\n") + 2, "X-PAD: " + QByteArray(9000, 'p') + "\r\n");
    announce(big);
    // Serves as the marker: by the time it is found, the large datagram sent before it has been
    // passed over.
    HandRenderer second(otherUuid);
    announce(aliveNotify("uuid:" + otherUuid.toUtf8(), second.location()));
    QVERIFY(kit.waitForRenderer(otherUuid));
    ZelDeviceDataReference none;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, none), ZelUpnpResult::NotFound);
}

void TestZelControlPoint::oversizeDescriptionRefused()
{
    LogCapture log;
    HandRenderer hand;
    QByteArray xml = hand.renderer->descriptionXml();
    // A comment of 1 MiB ahead of the root keeps the XML valid; together with the description
    // itself the body is larger than 1 MiB.
    xml.insert(xml.indexOf("<root"), "<!--" + QByteArray(1024 * 1024, 'x') + "-->");
    hand.renderer->setDescription(xml);
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    // The wording places the refusal in the fetching of the body, before any XML is parsed.
    const QString refusal = QStringLiteral("Description %1 not read: answer body too large")
                                .arg(QString::fromUtf8(hand.location()));
    // The delegate is told nothing about a refused description, so the log is the only thing to
    // wait for.
    QTRY_VERIFY_WITH_TIMEOUT(log.texts().join(QLatin1Char('\n')).contains(refusal), 20000);
    ZelDeviceDataReference none;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, none), ZelUpnpResult::NotFound);
}

// A renderer whose description is one element with 100 000 attributes (a
// megabyte, under the size limit) is refused at once, and holds up no
// other: the reading cost Qt's parser seconds of the kit's one thread, and
// every device announced meanwhile waited for it.
void TestZelControlPoint::hostileDescriptionHoldsUpNoOtherDevice()
{
    LogCapture log;
    HandRenderer hostile;
    // Starts from a description that is accepted as it stands, so the attributes are the only
    // reason to refuse it.
    hostile.renderer->setDescription(
        HostileXml::withAttributes(vendorDescription(rendererUuid), "sec:ProductCap", 100000));
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hostile.location()));
    // The second renderer is announced only after the first one's description has been asked for,
    // so that the two really compete for the kit's thread.
    QTRY_VERIFY_WITH_TIMEOUT(hostile.renderer->descriptionRequests() == 1, 10000);

    HandRenderer second(otherUuid);
    QElapsedTimer clock;
    clock.start();
    announce(aliveNotify("uuid:" + otherUuid.toUtf8(), second.location()));
    // Far longer than finding it takes, far shorter than the parser's time.
    QVERIFY(kit.waitForRenderer(otherUuid, 8000));
    qInfo() << "found the other renderer after" << clock.elapsed() << "ms";
    const QString refusal = QStringLiteral("Description %1 refused: a start tag with more than 64 attributes")
                                .arg(QString::fromUtf8(hostile.location()));
    // Looked for after the second renderer was found, because the point is that this refusal did
    // not stand in its way.
    QTRY_VERIFY_WITH_TIMEOUT(log.texts().join(QLatin1Char('\n')).contains(refusal), 10000);
    ZelDeviceDataReference none;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, none), ZelUpnpResult::NotFound);
}

void TestZelControlPoint::networkInterfaces()
{
    // The private network namespace has only the loopback interface.
    const QList<ZelNetworkInterface> interfaces = ZelNetworkInterface::all();
    QCOMPARE(interfaces.size(), 1);
    QCOMPARE(interfaces.first().name, QStringLiteral("lo"));
    QCOMPARE(interfaces.first().addresses.size(), 1);
    QCOMPARE(interfaces.first().addresses.first().first, QHostAddress(QStringLiteral("127.0.0.1")));
    QCOMPARE(interfaces.first().addresses.first().second, QHostAddress(QStringLiteral("255.0.0.0")));
}

// A renderer on a network that comes up after the control point started (a
// laptop that joins its wireless network after the login started the
// program) is found from its own announcement there: the control point
// joined the group only at its start and heard such a renderer first at its
// next search, a minute later.
void TestZelControlPoint::networkUpAfterStartIsListenedOn()
{
    // Started while only the loopback interface exists, so it cannot have joined the group on the
    // network created below.
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    const VethPair network(QStringLiteral("zc0"), QStringLiteral("zc1"), QStringLiteral("10.78.0.1/24"));
    QVERIFY(network.isReady());
    QVERIFY(network.bringUp());

    HandRenderer hand(rendererUuid, QStringLiteral("10.78.0.1"));
    QVERIFY(hand.listening);
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(QStringLiteral("10.78.0.1")), 0));
    // Otherwise the system chooses the outgoing interface for the group from its routes, and the
    // datagram could leave on the loopback interface instead.
    socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("zc0")));
    const QByteArray alive = aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location("10.78.0.1"));
    // Renderers repeat their announcements; the control point hears the
    // network come up a moment after it did.
    ZelDeviceDataReference renderer;
    const QDeadlineTimer deadline(30000);
    // The announcement is sent again in each round, because those sent before the kit has joined
    // the group there are lost.
    while (!renderer && !deadline.hasExpired()) {
        QCOMPARE(socket.writeDatagram(alive, QHostAddress(QStringLiteral("239.255.255.250")), 1900),
            qint64(alive.size()));
        // Also paces the loop at about one announcement a second.
        renderer = kit.waitForRenderer(rendererUuid, 1000);
    }
    QVERIFY2(renderer, "the renderer's announcements on the new network went unheard");
    QCOMPARE(renderer->baseUrl.host(), QStringLiteral("10.78.0.1"));
}

void TestZelControlPoint::badAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    // The first chunk has 16 bytes, written as 10 in hexadecimal, and the cut falls inside the
    // envelope's start tag. The pieces must therefore be joined before they are parsed.
    QTest::newRow("chunked response") << QByteArray(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + playResponse().left(16) + "\r\n"
        + QByteArray::number(playResponse().size() - 16, 16) + "\r\n" + playResponse().mid(16)
        + "\r\n0\r\n\r\n") << ZelUpnpResult::Success;
    // There is no length and there are no chunks: the body ends where the device closes the
    // connection.
    QTest::newRow("response until close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + playResponse())
        << ZelUpnpResult::Success;
    // A device may send interim answers before its final one; they carry no
    // result of the action.
    QTest::newRow("interim answers first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-A: b\r\n\r\n"
               + httpAnswer("200 OK", playResponse()))
        << ZelUpnpResult::Success;
    // Small renderers end their lines with a bare line feed.
    QTest::newRow("line feeds only") << QByteArray("HTTP/1.1 200 OK\nContent-Type: text/xml\nContent-Length: "
        + QByteArray::number(playResponse().size()) + "\n\n" + playResponse())
                                     << ZelUpnpResult::Success;
    // The size lines, the chunk ends and the closing empty line all do without the carriage return
    // here.
    QTest::newRow("chunked with line feeds only") << QByteArray(
        "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n10\n" + playResponse().left(16) + "\n"
        + QByteArray::number(playResponse().size() - 16, 16) + "\n" + playResponse().mid(16) + "\n0\n\n")
                                                  << ZelUpnpResult::Success;
    QTest::newRow("no http") << QByteArray("garbage\r\n\r\n") << ZelUpnpResult::InvalidResponse;
    // Refused from the header alone. Had the body been waited for, the early close after three
    // bytes would give ConnectionFailed, as in the row for a cut answer.
    QTest::newRow("oversize length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\nabc")
                                     << ZelUpnpResult::InvalidResponse;
    // Hexadecimal 80000 is 524288 bytes, so three chunks make 1.5 MiB. No closing chunk follows:
    // the sum has to stop the reading.
    QTest::newRow("oversize chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        + ("80000\r\n" + QByteArray(0x80000, 'x') + "\r\n").repeated(3))
                                     << ZelUpnpResult::InvalidResponse;
    // The sum of the two sizes overflows; the answer is refused before any
    // sum is formed, and the rest of it is not waited for.
    QTest::newRow("chunk size past what the body may take") << QByteArray(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n7fffffffffffffff\r\n"
        + QByteArray(64 * 1024, 'y')) << ZelUpnpResult::InvalidResponse;
    // 200 short header lines, harmless in size; it is their number that is refused.
    QTest::newRow("many headers") << QByteArray("HTTP/1.1 200 OK\r\n" + QByteArray("X-A: b\r\n").repeated(200)
        + "\r\n") << ZelUpnpResult::InvalidResponse;
    // Six of the announced 500 bytes come before the close. That is a failed connection and not a
    // wrong answer, and the two results are kept apart.
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<s:Env")
                               << ZelUpnpResult::ConnectionFailed;
    // A fault is read for its UPnP error code; without one there is no number to hand to the
    // caller, so the answer counts as invalid.
    QTest::newRow("fault without code") << httpAnswer("500 Internal Server Error",
        "<s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode></s:Fault></s:Body></s:Envelope>")
                                        << ZelUpnpResult::InvalidResponse;
    QTest::newRow("error without envelope")
        << httpAnswer("404 Not Found", "<html/>") << ZelUpnpResult::InvalidResponse;
    // The response behind the declaration would be accepted by itself, so this refusal is due to
    // the declaration.
    QTest::newRow("entity in answer")
        << httpAnswer("200 OK", "<!DOCTYPE s [<!ENTITY e \"x\">]>" + playResponse())
        << ZelUpnpResult::InvalidResponse;
}

void TestZelControlPoint::badAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    // The first Play gets the answer under test and the second a good one, because the device
    // hands out its list in order.
    RawDevice device({ answer, httpAnswer("200 OK", playResponse()) });
    QVERIFY(device.port() != 0);
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), device.location()));
    const ZelDeviceDataReference renderer = kit.waitForRenderer(rendererUuid);
    QVERIFY(renderer);
    // Two calls in a row to the same device: the second waits its turn behind the first, and so
    // meets the second answer.
    kit.controller->Play(renderer, 0, QStringLiteral("1"));
    kit.controller->Play(renderer, 0, QStringLiteral("1"));
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 2; }));
    const auto results
        = kit.delegate.read<QList<RecordingDelegate::Result>>([&] { return kit.delegate.results; });
    // The results stand in the order of the calls.
    QCOMPARE(results[0].result, result);
    // The device's next answer is read as usual.
    QCOMPARE(results[1].result, ZelUpnpResult::Success);
}

void TestZelControlPoint::actionRoundTrip()
{
    HandRenderer hand;
    // An answer has three parts: a fault code, with 0 for none, the output values, and whether the
    // renderer keeps silent instead of answering.
    hand.renderer->setAnswer("GetPositionInfo",
        { 0,
            { { "Track", "3" }, { "TrackDuration", "0:04:10" },
                { "TrackMetaData", "<DIDL-Lite>&</DIDL-Lite>" },
                { "TrackURI", "http://127.0.0.1:56565/a%20b.mp3" }, { "RelTime", "0:01:02.5" },
                { "AbsTime", "NOT_IMPLEMENTED" } },
            false });
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);

    // Contains characters that XML must escape next to percent escapes that must not be touched;
    // the renderer has to receive exactly this text.
    const QString uri = QStringLiteral("http://127.0.0.1:56565/All%20Tracks/1.mp3?x=1&y=<2>");
    // XML carried as text within XML: its own "&amp;" has to be escaped once more on the way, or
    // the renderer would get a bare ampersand.
    const QString metadata
        = QStringLiteral("<DIDL-Lite><item><dc:title>R\u00f6ck &amp; Roll</dc:title></item></DIDL-Lite>");
    // The 0 says only that the action was accepted for sending; how it went arrives later through
    // the delegate.
    QCOMPARE(kit.controller->SetAVTransportURI(device, 0, uri, metadata), 0);
    QCOMPARE(kit.controller->Seek(device, 0, QStringLiteral("REL_TIME"), QStringLiteral("00:01:15")), 0);
    QCOMPARE(kit.controller->SetMute(device, 0, QStringLiteral("Master"), true), 0);
    QCOMPARE(kit.controller->GetPositionInfo(device, 0), 0);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 4; }));

    const QList<TestRenderer::Call> calls = hand.renderer->calls();
    QCOMPARE(calls.size(), 4);
    using Args = QList<QPair<QByteArray, QString>>;
    QCOMPARE(calls[0].action, QByteArray("SetAVTransportURI"));
    // The arguments are compared as a list, so their order counts as well as their values.
    QCOMPARE(calls[0].arguments,
        (Args { { "InstanceID", "0" }, { "CurrentURI", uri }, { "CurrentURIMetaData", metadata } }));
    QCOMPARE(calls[1].arguments,
        (Args { { "InstanceID", "0" }, { "Unit", "REL_TIME" }, { "Target", "00:01:15" } }));
    // The flag goes out as "1", the UPnP spelling of true.
    QCOMPARE(calls[2].arguments,
        (Args { { "InstanceID", "0" }, { "Channel", "Master" }, { "DesiredMute", "1" } }));

    const auto results
        = kit.delegate.read<QList<RecordingDelegate::Result>>([&] { return kit.delegate.results; });
    for (const auto &result : results) {
        QCOMPARE(result.result, 0);
        QCOMPARE(result.device, device);
    }
    // value() gives an empty object if no position was recorded, so the checks below would fail
    // instead of reading past the end.
    const ZelPositionInfo info
        = kit.delegate.read<ZelPositionInfo>([&] { return kit.delegate.positions.value(0); });
    QCOMPARE(info.track, 3u);
    // 4 minutes and 10 seconds.
    QCOMPARE(info.trackDuration, std::chrono::nanoseconds(250s));
    // 62 seconds and a half: the fraction of the time text is kept.
    QCOMPARE(info.relTime, std::chrono::nanoseconds(62500ms));
    // A renderer that does not support a field sends NOT_IMPLEMENTED, which becomes 0.
    QCOMPARE(info.absTime, std::chrono::nanoseconds(0));
    QCOMPARE(info.trackMetaData, QStringLiteral("<DIDL-Lite>&</DIDL-Lite>"));
    QCOMPARE(info.trackUri, QStringLiteral("http://127.0.0.1:56565/a%20b.mp3"));
}

void TestZelControlPoint::faultGivesItsCode()
{
    HandRenderer hand;
    // 701 is UPnP's code for a transition that is not available in the current state.
    hand.renderer->setAnswer("Play", { 701, {}, false });
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    kit.controller->Play(device, 0, QStringLiteral("1"));
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 1; }));
    // The renderer's code is passed on unchanged as the result, not folded into a general failure.
    QCOMPARE(kit.delegate.read<int>([&] { return kit.delegate.results.first().result; }), 701);
    // The second argument is the speed, behind the InstanceID.
    QCOMPARE(hand.renderer->calls().first().arguments.value(1).second, QStringLiteral("1"));
}

void TestZelControlPoint::silentRendererTimesOutAlone()
{
    HandRenderer silent;
    // The last part makes the renderer take the action and hold its answer until release().
    silent.renderer->setAnswer("Stop", { 0, {}, true });
    HandRenderer lively(otherUuid);
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), silent.location()));
    announce(aliveNotify("uuid:" + otherUuid.toUtf8(), lively.location()));
    const ZelDeviceDataReference quiet = kit.waitForRenderer(rendererUuid);
    const ZelDeviceDataReference other = kit.waitForRenderer(otherUuid);
    QVERIFY(quiet && other);
    kit.controller->Stop(quiet, 0);
    // Pause is sent only once Stop has reached the silent renderer, so that the two are certainly
    // under way together.
    QVERIFY(silent.renderer->waitForCalls(1));
    // The other renderer answers while the first one keeps silent.
    kit.controller->Pause(other, 0);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 1; }));
    // Checks which result came first, not just that one came.
    QCOMPARE(kit.delegate.read<QByteArray>([&] { return kit.delegate.results.first().action; }),
        QByteArray("Pause"));
    // Comes only after the action timeout of quickOptions(), 8 s.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 2; }));
    const auto timedOut
        = kit.delegate.read<RecordingDelegate::Result>([&] { return kit.delegate.results.last(); });
    QCOMPARE(timedOut.action, QByteArray("Stop"));
    QCOMPARE(timedOut.result, ZelUpnpResult::TimedOut);
    // Lets go of the held answer before the renderer and its server are torn down.
    silent.renderer->release();
}

void TestZelControlPoint::actionsKeepCallOrder()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    // Two different actions alternate and the volume counts up, so that a swap within a pair or
    // between pairs would show.
    for (int i = 0; i < 5; ++i) {
        kit.controller->SetVolume(device, 0, QStringLiteral("Master"), i);
        kit.controller->Stop(device, 0);
    }
    QVERIFY(hand.renderer->waitForCalls(10));
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 10; }));
    const QList<TestRenderer::Call> calls = hand.renderer->calls();
    // Call 2i is the volume of round i and call 2i+1 the stop after it; the volume is the third
    // argument, behind instance and channel.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(calls[2 * i].action, QByteArray("SetVolume"));
        QCOMPARE(calls[2 * i].arguments.value(2).second, QString::number(i));
        QCOMPARE(calls[2 * i + 1].action, QByteArray("Stop"));
    }
}

void TestZelControlPoint::secondPositionRequestDropped()
{
    HandRenderer hand;
    // The poll stays unanswered, and so remains pending while the next calls are made.
    hand.renderer->setAnswer("GetPositionInfo", { 0, {}, true });
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    QCOMPARE(kit.controller->GetPositionInfo(device, 0), 0);
    // Makes sure that the first poll is really at the renderer before the second one is tried.
    QVERIFY(hand.renderer->waitForCalls(1));
    // Refused at the call and not queued. A position is asked for again and again, and polls lined
    // up behind a slow renderer would hold back the user's actions.
    QCOMPARE(kit.controller->GetPositionInfo(device, 0), ZelUpnpResult::Failure);
    // Play queues behind the first poll only, and gets through once it
    // has timed out.
    kit.controller->Play(device, 0, QStringLiteral("1"));
    // Two results for three calls: the refused poll gets none.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 2; }));
    const auto results
        = kit.delegate.read<QList<RecordingDelegate::Result>>([&] { return kit.delegate.results; });
    QCOMPARE(results[0].action, QByteArray("GetPositionInfo"));
    QCOMPARE(results[0].result, ZelUpnpResult::TimedOut);
    QCOMPARE(results[1].action, QByteArray("Play"));
    const QList<TestRenderer::Call> calls = hand.renderer->calls();
    // The refused poll did not reach the renderer either.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[1].action, QByteArray("Play"));
    // Answered, so the next poll goes out again.
    QCOMPARE(kit.controller->GetPositionInfo(device, 0), 0);
    hand.renderer->release();
}

// UPnP lets a device send the first event before its answer to SUBSCRIBE has arrived, so both
// orders are tried.
void TestZelControlPoint::subscriptionDeliversInitialEvent_data()
{
    QTest::addColumn<bool>("beforeAnswer");
    QTest::newRow("after the answer") << false;
    QTest::newRow("before the answer") << true;
}

void TestZelControlPoint::subscriptionDeliversInitialEvent()
{
    QFETCH(bool, beforeAnswer);
    HandRenderer hand;
    // In the early case the control point sees a SID it has not been told yet, and must keep the
    // event until the answer names it.
    hand.renderer->setEventBeforeAnswer(beforeAnswer);
    // Set before subscribing, because the first event carries the values of that moment.
    hand.renderer->avTransport()->setStateVariableValue("LastChange",
        lastChange(QStringLiteral("<TransportState val=\"PLAYING\"/><CurrentTrackURI val=\"http://x/1\"/>")));
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    // The flag is the cancel flag: false subscribes, while foreignNotifyRefused() passes true to
    // end the subscription.
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 1; }));
    const RecordingDelegate::Event event
        = kit.delegate.read<RecordingDelegate::Event>([&] { return kit.delegate.events.first(); });
    QCOMPARE(event.serviceId, QByteArray("urn:upnp-org:serviceId:AVTransport"));
    // The state STOPPED that lastChange() adds for instance 1 must not appear here.
    QCOMPARE(event.variables,
        (ZelEventVariableList { { "TransportState", "PLAYING" }, { "CurrentTrackURI", "http://x/1" } }));

    // A later change arrives too.
    hand.renderer->publishLastChange(
        hand.renderer->avTransport(), lastChange(QStringLiteral("<TransportState val=\"STOPPED\"/>")));
    // The size has to reach 2, which counts the first event as well.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 2; }));
    QCOMPARE(kit.delegate.read<QString>(
                 [&] { return valueOf(kit.delegate.events.last().variables, "TransportState"); }),
        QStringLiteral("STOPPED"));
}

void TestZelControlPoint::lastChangeKeepsMasterChannel()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    // Has the delegate subscribe as soon as a renderer is reported, so that the test makes no
    // subscribe call of its own.
    kit.delegate.subscribeOnAdd = true;
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    QVERIFY(kit.waitForRenderer(rendererUuid));
    // Both services were subscribed by the kit: two initial events.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 2; }));
    // Waiting for both first events beforehand makes this change the third event and no other.
    hand.renderer->publishLastChange(hand.renderer->renderingControl(),
        QStringLiteral(
            "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">"
            "<Volume channel=\"LF\" val=\"5\"/><Volume channel=\"Master\" val=\"35\"/>"
            "<Mute channel=\"LF\" val=\"1\"/><Mute channel=\"Master\" val=\"0\"/></InstanceID></Event>"));
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 3; }));
    const RecordingDelegate::Event event
        = kit.delegate.read<RecordingDelegate::Event>([&] { return kit.delegate.events.last(); });
    QCOMPARE(event.serviceId, QByteArray("urn:upnp-org:serviceId:RenderingControl"));
    // The values of the LF channel, 5 and 1, come first in the document and are still passed over.
    QCOMPARE(event.variables, (ZelEventVariableList { { "Volume", "35" }, { "Mute", "0" } }));
}

void TestZelControlPoint::endedSubscriptionsLeaveRoomForInitialEvents_data()
{
    QTest::addColumn<bool>("takenBack");
    QTest::newRow("subscriptions taken back before their answers") << true;
    QTest::newRow("subscriptions ended") << false;
}

// Two renderers on one host, and the user switches from the one to the
// other: the first one's subscriptions end (or are taken back while still
// asked for) as those to the second are asked for. The first one's late
// events took the few places kept for events that come before their
// SUBSCRIBE's answer, so the second one's initial events were refused: a
// renderer told 412 may end the subscription, and its state then never came.
void TestZelControlPoint::endedSubscriptionsLeaveRoomForInitialEvents()
{
    QFETCH(bool, takenBack);
    // The registry is used by itself, without a control point or sockets, so the order of its
    // calls is exactly the one written here.
    ZelEventRegistry registry(nullptr);
    const QString host = QStringLiteral("127.0.0.1");
    const QByteArray body
        = propertySet("LastChange", lastChange(QStringLiteral("<TransportState val=\"STOPPED\"/>")));
    // Builds the request a device would send and returns the status the registry gives it.
    const auto notify = [&](const QByteArray &sid, quint32 seq) {
        ZelHttpRequest request;
        request.method = "NOTIFY";
        request.headers.set("SID", sid);
        request.headers.set("NT", "upnp:event");
        request.headers.set("NTS", "upnp:propchange");
        request.headers.set("SEQ", QByteArray::number(seq));
        request.body = body;
        ZelHttpRequestContext context;
        // The registry keeps its expected subscriptions by host, and both renderers share this
        // one.
        context.remoteAddress = host;
        ZelHttpResponse response;
        registry.handleRequest(request, context, response);
        return response.statusCode();
    };
    const QList<QByteArray> first { "uuid:first-transport", "uuid:first-control" };
    const QList<QByteArray> second { "uuid:second-transport", "uuid:second-control" };
    // In the first case the SIDs are not known yet, only that two answers are due; in the other,
    // both subscriptions have run their full course.
    if (takenBack) {
        for (int i = 0; i < first.size(); ++i)
            registry.expect(host);
    } else {
        for (const QByteArray &sid : first) {
            // Expected, granted, ended: after forget() the SID must not take up a place any more.
            registry.expect(host);
            registry.grant(host, sid, ZelServiceDataReference());
            registry.forget(sid);
        }
    }
    for (int i = 0; i < second.size(); ++i)
        registry.expect(host);
    if (takenBack) {
        // Their initial events, then the answers granting the SIDs no longer
        // wanted.
        for (const QByteArray &sid : first)
            QCOMPARE(notify(sid, 0), 200);
        // Gives up both the place that was kept for the answer and the early event stored under
        // that SID, which is what makes room for the second renderer.
        for (const QByteArray &sid : first)
            registry.refused(host, sid);
    }
    // The first renderer's late events are none of ours.
    for (quint32 seq = 1; seq <= 2; ++seq)
        for (const QByteArray &sid : first)
            QCOMPARE(notify(sid, seq), 412);
    // The second one's initial events are kept until its answers.
    for (const QByteArray &sid : second)
        QCOMPARE(notify(sid, 0), 200);
}

void TestZelControlPoint::foreignNotifyRefused()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    // The first event is taken in before anything is sent by hand, so that a count of 2 later
    // stands for the one accepted event.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 1; }));
    QCOMPARE(hand.renderer->grantedSids().size(), 1);
    const QByteArray sid = hand.renderer->grantedSids().first();
    const quint16 port = kit.controlPoint->eventPort();
    const QByteArray body
        = propertySet("LastChange", lastChange(QStringLiteral("<TransportState val=\"PAUSED_PLAYBACK\"/>")));
    // 412 tells the device that it holds no valid subscription here.
    QCOMPARE(sendNotify(port, "uuid:not-ours", body).status, 412);
    // A known SID is not enough: the event must also come from the host that granted it.
    QCOMPARE(sendNotify(port, sid, body, QStringLiteral("127.0.0.2")).status, 412);
    // Ours from the renderer's host is taken: the two before it were not.
    QCOMPARE(sendNotify(port, sid, body).status, 200);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 2; }));
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.events.size()); }), 2);
    QCOMPARE(kit.delegate.read<QString>(
                 [&] { return valueOf(kit.delegate.events.last().variables, "TransportState"); }),
        QStringLiteral("PAUSED_PLAYBACK"));

    // Cancelled: the renderer is told, and the SID is ours no more.
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), true);
    QTRY_COMPARE_WITH_TIMEOUT(hand.renderer->unsubscribeRequests(), 1, 20000);
    // The renderer has dropped the subscription too, so the two sides agree.
    QCOMPARE(hand.renderer->events().subscriptionCount(), 0);
    QCOMPARE(sendNotify(port, sid, body).status, 412);
}

void TestZelControlPoint::shortSubscriptionRenewed_data()
{
    QTest::addColumn<int>("granted");
    QTest::newRow("half a minute") << 30;
    // Taken as 30 s once, and renewed at 15 s: the device had let the
    // subscription go at 10 s, refused the renewal, and its events were
    // lost until a fresh subscription.
    QTest::newRow("ten seconds") << 10;
}

// Renewed at half the granted time, the subscription holds past the time
// of each grant.
void TestZelControlPoint::shortSubscriptionRenewed()
{
    QFETCH(int, granted);
    HandRenderer hand;
    hand.renderer->setGrantedTimeout(granted);
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    // Counts the first request and two renewals. With 30 s granted they come after about 15 s and
    // 30 s, so the limit of 120 s is ample; with 10 s they come after about 5 s and 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(hand.renderer->subscribeRequests() >= 3, 4 * granted * 1000);
    // Renewals keep the one subscription: no second SID was granted.
    QCOMPARE(hand.renderer->grantedSids().size(), 1);
    QCOMPARE(hand.renderer->events().subscriptionCount(), 1);
    // Past the first grant's time the events still arrive.
    hand.renderer->publishLastChange(
        hand.renderer->avTransport(), lastChange(QStringLiteral("<TransportState val=\"PLAYING\"/>")));
    // The first event and this one: a renewal brings no new first event.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 2; }));
}

void TestZelControlPoint::stopUnsubscribes()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    kit.controlPoint->subscribe(device->findServiceByType(renderingControlType), false);
    // Both subscriptions must be granted before the stop, or there would be nothing to end for one
    // of them.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 2; }));
    QCOMPARE(hand.renderer->events().subscriptionCount(), 2);
    // The counts below are read without waiting, so stop() has to return only after the renderer
    // has been told.
    QCOMPARE(kit.engine.stop(), ZelUpnpResult::Success);
    QCOMPARE(hand.renderer->unsubscribeRequests(), 2);
    QCOMPARE(hand.renderer->events().subscriptionCount(), 0);
    // Stop reports the renderer gone and sends no action.
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.removed.size()); }), 1);
    QCOMPARE(hand.renderer->calls().size(), 0);
}

void TestZelControlPoint::hostileNotifyBodiesRefused()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 1; }));
    const QByteArray sid = hand.renderer->grantedSids().first();
    const quint16 port = kit.controlPoint->eventPort();
    // The state's value is an entity that the document declares itself; the event is refused for
    // the declaration, not read with the value filled in.
    const QByteArray dtd
        = "<?xml version=\"1.0\"?><!DOCTYPE e:propertyset [<!ENTITY a \"PLAYING\">]>"
          "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><TransportState>&a;"
          "</TransportState></e:property></e:propertyset>";
    // 400 stands for a body that cannot be accepted as an event, in contrast to 412 for an unknown
    // subscription and 413 for one that is too large.
    QCOMPARE(sendNotify(port, sid, dtd).status, 400);
    // Ten characters more than 1 MiB, and the elements around them.
    const QByteArray oversize = propertySet("Big", QString(1024 * 1024 + 10, QLatin1Char('b')));
    QCOMPARE(sendNotify(port, sid, oversize).status, 413);
    // An event is a few kilobytes; a body past 64 KiB is none.
    const QByteArray large = propertySet("Big", QString(64 * 1024, QLatin1Char('b')));
    // The value alone has 65536 characters, so the elements around it bring the body past 64 KiB.
    QCOMPARE(sendNotify(port, sid, large).status, 413);
    // A good one still passes after them, and is the only one delivered.
    QCOMPARE(sendNotify(port, sid, propertySet("Marker", QStringLiteral("1"))).status, 200);
    // The second event after the first one of the subscription: the refused bodies left nothing
    // behind in the queue.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 2; }));
    QCOMPARE(
        kit.delegate.read<QString>([&] { return valueOf(kit.delegate.events.last().variables, "Marker"); }),
        QStringLiteral("1"));
}

void TestZelControlPoint::discoverySharedBetweenAddresses()
{
    // Sixteen devices on 127.0.0.2 whose descriptions do not come until the
    // test says so: as many as the kit reads at once in all.
    LoopbackHttp farm(QHostAddress(QStringLiteral("127.0.0.2")));
    // Sixteen devices with descriptions of their own, all at one address, so that the limit for an
    // address is met and not one for a device.
    for (int i = 0; i < 16; ++i) {
        const QByteArray path = "/slow/" + QByteArray::number(i) + ".xml";
        farm.setHeld(path, LoopbackHttp::answer("text/xml", describedAs(farmUuid(i))));
    }
    HandRenderer hand;
    ZelControlPoint::Options options = quickOptions();
    // The held descriptions wait for the test, not for the kit's limit.
    options.descriptionTimeoutMs = 60000;
    ControlPointFixture kit(options);
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    for (int i = 0; i < 16; ++i)
        announce(aliveNotify("uuid:" + farmUuid(i).toUtf8(),
                     farm.base().toUtf8() + "/slow/" + QByteArray::number(i) + ".xml"),
            QStringLiteral("127.0.0.2"));
    // Two requests are open at the farm while the other fourteen announcements wait: an address
    // may use only part of the reading that goes on at once.
    QTRY_COMPARE_WITH_TIMEOUT(farm.heldNow(), 2, 20000);

    // The renderer on this host is read at once.
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    // Waits with this thread's events running, as the farm is served from here.
    QVERIFY(foundRenderer(kit, rendererUuid));
    // The highest number at any time, which also catches a brief excess that the current number
    // would miss.
    QCOMPARE(farm.mostHeld(), 2);

    // The announcements that waited are read once the first ones answer,
    // unannounced again, until the address has its share of devices.
    for (int i = 0; i < 16; ++i)
        farm.setRaw("/slow/" + QByteArray::number(i) + ".xml",
            LoopbackHttp::answer("text/xml", describedAs(farmUuid(i))));
    // Must come after the answers were switched to immediate ones: otherwise the next two requests
    // would be held in their turn and the queue would stand still.
    farm.releaseAll();
    // The renderer on this host and eight from the farm, the share that one address may have.
    QTRY_VERIFY_WITH_TIMEOUT(kit.controller->renderers().size() >= 1 + 8, 30000);
    HandRenderer second(otherUuid);
    announce(aliveNotify("uuid:" + otherUuid.toUtf8(), second.location()));
    QVERIFY(foundRenderer(kit, otherUuid));
    QCOMPARE(kit.controller->renderers().size(), 8 + 2);
    QCOMPARE(farm.mostHeld(), 2);
}

void TestZelControlPoint::udnStaysWithItsFirstAddress()
{
    LogCapture log;
    HandRenderer hand;
    const QByteArray udn = "uuid:" + rendererUuid.toUtf8();
    // Another host describes itself under the renderer's UDN.
    LoopbackHttp impostor(QHostAddress(QStringLiteral("127.0.0.2")));
    // A valid description with the very UDN of the renderer; only the address it comes from is
    // different.
    impostor.setRaw("/d.xml", LoopbackHttp::answer("text/xml", describedAs(rendererUuid)));
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify(udn, hand.location()));
    QVERIFY(foundRenderer(kit, rendererUuid));
    ZelDeviceDataReference device;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, device), 0);

    // Its announcement is read and compared, and changes nothing.
    announce(aliveNotify(udn, impostor.base().toUtf8() + "/d.xml"), QStringLiteral("127.0.0.2"));
    // Nothing is reported for an announcement that changes nothing, so the log line is what shows
    // that it has been dealt with.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.anyContains(
            QStringLiteral("described at %1/d.xml is known at 127.0.0.1; kept there").arg(impostor.base())),
        20000);
    // The second description was really fetched, so the renderer was kept after a comparison and
    // not because the datagram went missing.
    QCOMPARE(impostor.requests("/d.xml"), 1);
    ZelDeviceDataReference still;
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, still), 0);
    QCOMPARE(still, device);
    QCOMPARE(still->baseUrl.host(), QStringLiteral("127.0.0.1"));

    // Its byebye for the renderer is not the renderer's.
    announce(byebyeNotify(udn), QStringLiteral("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(QStringLiteral("Byebye for %1 from 127.0.0.2 ignored: it was "
                                                            "described at 127.0.0.1")
                                                 .arg(QString::fromUtf8(udn))),
        20000);
    // Checked only after the log has shown that the byebye was handled; before that the renderer
    // would be there in any case.
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, still), 0);
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.removed.size()); }), 0);

    // The renderer's own is.
    announce(byebyeNotify(udn));
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.removed.size() == 1; }));
    // One report in all: neither the other host's announcement nor its byebye led to the renderer
    // being added anew.
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.added.size()); }), 1);
}

// The seconds column is the time the control point goes by after limiting what the device granted,
// which is at most a day.
void TestZelControlPoint::grantedTimesClamped_data()
{
    QTest::addColumn<QByteArray>("timeout");
    QTest::addColumn<int>("seconds");
    // When the renewal is sent: at half the time, never sooner than a few
    // seconds after the grant.
    QTest::addColumn<int>("renewalMs");
    // Half of it in milliseconds would overflow 32 bits.
    QTest::newRow("past 2^31 ms at half") << QByteArray("Second-4294968") << 86400 << 43200000;
    // More than three years, cut to 86400 s; half of that is 43200000 ms.
    QTest::newRow("eight digits") << QByteArray("Second-99999999") << 86400 << 43200000;
    // Too large even for 64 bits, so reading the number fails. It must still count as a very long
    // time and not as a missing one.
    QTest::newRow("twenty digits") << QByteArray("Second-99999999999999999999") << 86400 << 43200000;
    // Exactly the upper limit, which passes unchanged.
    QTest::newRow("a day") << QByteArray("Second-86400") << 86400 << 43200000;
    // Half of 1800 s is 900 s, or 900000 ms.
    QTest::newRow("the usual") << QByteArray("Second-1800") << 1800 << 900000;
    QTest::newRow("ten seconds") << QByteArray("Second-10") << 10 << 5000;
    // Half would be 2500 ms, which is raised to the least wait of 3000 ms; the row after it starts
    // from 500 ms and ends at the same value.
    QTest::newRow("a few seconds") << QByteArray("Second-5") << 5 << 3000;
    QTest::newRow("one second") << QByteArray("Second-1") << 1 << 3000;
    // No number to halve, so the usual 1800 s are taken and the subscription is still renewed.
    QTest::newRow("infinite") << QByteArray("infinite") << 1800 << 900000;
}

void TestZelControlPoint::grantedTimesClamped()
{
    QFETCH(QByteArray, timeout);
    QFETCH(int, seconds);
    QFETCH(int, renewalMs);
    LogCapture log;
    // The description does not use up the list, so this one answer goes to the SUBSCRIBE request.
    RawDevice device({ "HTTP/1.1 200 OK\r\nSID: uuid:granted-1\r\nTIMEOUT: " + timeout
        + "\r\nContent-Length: 0\r\n\r\n" });
    QVERIFY(device.port() != 0);
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), device.location()));
    const ZelDeviceDataReference renderer = kit.waitForRenderer(rendererUuid);
    QVERIFY(renderer);
    kit.controlPoint->subscribe(renderer->findServiceByType(avTransportType), false);
    // The part of the log line that does not depend on the times. It is waited for by itself, so
    // that a wrong time fails at once and with the log printed instead of running into the
    // timeout.
    const QString granted
        = QStringLiteral("[upnp] Subscribed to http://127.0.0.1:%1/event: uuid:granted-1 for ")
              .arg(device.port());
    QTRY_VERIFY_WITH_TIMEOUT(log.anyContains(granted), 20000);
    QVERIFY2(log.anyContains(granted + QStringLiteral("%1 s, renewed in %2 ms").arg(seconds).arg(renewalMs)),
        qPrintable(log.texts().join(QLatin1Char('\n'))));
}

void TestZelControlPoint::waitingEventsBounded()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference device = kit.waitForRenderer(rendererUuid);
    QVERIFY(device);
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    // Taken in before the gate is set up, so that the first event is not the one held at it.
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == 1; }));
    const QByteArray sid = hand.renderer->grantedSids().first();
    const quint16 port = kit.controlPoint->eventPort();

    // The kit's thread is held inside the next event.
    struct Gate
    {
        // Protects the open flag; the condition is woken when it changes.
        QMutex mutex;
        QWaitCondition opened;
        bool open = false;
        // Read by the test without the mutex while the kit's thread counts up, hence atomic.
        std::atomic<int> entered { 0 };
    };
    // Shared by the test and the delegate's callback, so it lives until the last of them lets go.
    const auto gate = std::make_shared<Gate>();
    const auto openGate = [gate] {
        QMutexLocker locker(&gate->mutex);
        gate->open = true;
        gate->opened.wakeAll();
    };
    // Opens the gate when a failed check leaves the test early. Declared after the kit and so
    // destroyed before it: the kit's thread is free again by the time the kit is taken down.
    const auto alwaysOpen = qScopeGuard(openGate);
    // Runs on the kit's thread ahead of an event. Once open, the gate stays open, so later events
    // pass straight through.
    kit.delegate.beforeEvent = [gate] {
        ++gate->entered;
        // Held only to look at the flag, since waiting on the condition releases the mutex and
        // lets openGate() in.
        QMutexLocker locker(&gate->mutex);
        while (!gate->open)
            gate->opened.wait(&gate->mutex);
    };
    const auto marker = [](int number) { return propertySet("Marker", QString::number(number)); };
    QCOMPARE(sendNotify(port, sid, marker(0)).status, 200);
    // Marker 0 must have left the queue and be held at the gate before the others are sent;
    // otherwise it would still take one of the places counted below.
    QTRY_COMPARE_WITH_TIMEOUT(gate->entered.load(), 1, 20000);
    // A few wait behind it; the device is told to hold the next one.
    for (int i = 1; i <= ZelEventRegistry::maxWaitingPerSid; ++i)
        QCOMPARE(sendNotify(port, sid, marker(i)).status, 200);
    // The queue for this SID is full. 503 asks the device to try later, while a 412 could make it
    // drop the subscription.
    QCOMPARE(sendNotify(port, sid, marker(99)).status, 503);
    openGate();
    // The first event of the subscription, marker 0 held at the gate, and those that waited behind
    // it.
    const int expected = 2 + ZelEventRegistry::maxWaitingPerSid;
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == expected; }));
    // The last one delivered is the last one accepted, so marker 99 was not slipped in after its
    // refusal.
    QCOMPARE(
        kit.delegate.read<QString>([&] { return valueOf(kit.delegate.events.last().variables, "Marker"); }),
        QString::number(ZelEventRegistry::maxWaitingPerSid));
    // Once they are taken, events pass again.
    QCOMPARE(sendNotify(port, sid, marker(100)).status, 200);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.events.size() == expected + 1; }));
}

void TestZelControlPoint::restartable()
{
    HandRenderer hand;
    ControlPointFixture kit(quickOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    QVERIFY(kit.waitForRenderer(rendererUuid));
    QCOMPARE(kit.engine.stop(), ZelUpnpResult::Success);
    // Stopping what is already stopped succeeds as well.
    QCOMPARE(kit.engine.stop(), ZelUpnpResult::Success);
    ZelDeviceDataReference none;
    // The stop has emptied the list, so the renderer found below is a new find and not a leftover.
    QCOMPARE(kit.controller->FindRenderer(rendererUuid, none), ZelUpnpResult::NotFound);
    QCOMPARE(kit.engine.start(), ZelUpnpResult::Success);
    // Has to be repeated, because this renderer does not answer the search of the new start.
    announce(aliveNotify("uuid:" + rendererUuid.toUtf8(), hand.location()));
    const ZelDeviceDataReference again = kit.waitForRenderer(rendererUuid);
    QVERIFY(again);
    // An action goes all the way through, which shows that sending and reporting work again, not
    // only discovery.
    kit.controller->Stop(again, 0);
    QVERIFY(kit.delegate.waitFor([&] { return kit.delegate.results.size() == 1; }));
    QCOMPARE(kit.delegate.read<int>([&] { return kit.delegate.results.first().result; }), 0);
}

// Sets up a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestZelControlPoint)
#include "tst_zelcontrolpoint.moc"
