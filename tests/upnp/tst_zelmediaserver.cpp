/*
 * Runs a media server device behind a real HTTP server on a free loopback port and checks what
 * comes back for SOAP control, descriptions, file requests and event subscriptions. Before each
 * test, init builds a new server and device and ties them to one recording delegate, so a test can
 * compare both the reply and the calls that got through. Control requests are put together by
 * envelope and browseArguments, sent by call and flattened into a SoapReply. For events, gena
 * sends the subscription requests from a chosen loopback address while an EventSink plays the
 * subscriber that receives the notifications. The event tests wait with the QTRY macros, because
 * notifications arrive through the event loop after the subscribe reply.
 */
#include "hostilexml.h"
#include "rawhttpclient.h"
#include "zeleventpublisher.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelmediaserver.h"
#include "zelsoap.h"
#include "zelupnpaction.h"
#include "zelupnpmediaserverdelegate.h"
#include "zelupnpresult.h"

#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

namespace {
const QByteArray cdType = "urn:schemas-upnp-org:service:ContentDirectory:1";
const QByteArray cmType = "urn:schemas-upnp-org:service:ConnectionManager:1";
// Holds markup, a ready-made entity, bare special characters and non-ASCII letters. It comes back
// unchanged only if it is escaped exactly once: with no escaping the reader would see elements,
// and with one unescaping too many "&amp;" would turn into "&".
const QString tricky = QStringLiteral("<DIDL-Lite><item>&amp; \u00e9t\u00e9 & < > \"</item></DIDL-Lite>");

// Records each call as one line of text in calls, so a test can check which handler ran, in what
// order and with which arguments. Object ids select the outcome: "missing" fails with an error of
// its own, "broken" fails without one, and other ids succeed.
class TestDelegate : public ZelUpnpMediaServerDelegate
{
public:
    int onBrowseMetadata(ZelUpnpAction &action, const QString &objectId, const QString &filter, quint32 start,
        quint32 count, const QString &, const ZelHttpRequestContext &context) override
    {
        // The two-string arg() fills %1 and %2 in one pass, then each number goes to the lowest
        // marker left. The id "All%20Tracks" survives this because %20 ranks above %3 and %4; a
        // test id containing a marker such as %1 would receive the start value instead.
        calls.append(QStringLiteral("metadata %1 %2 %3 %4").arg(objectId, filter).arg(start).arg(count));
        localAddress = context.localAddress;
        // The error set here must reach the client as it stands: delegateErrors expects code 701
        // with this text.
        if (objectId == QLatin1String("missing")) {
            action.setError(701, QStringLiteral("No such object"));
            return -1;
        }
        // Fails without setting an error, for which delegateErrors expects the server to answer
        // 800, "Internal error".
        if (objectId == QLatin1String("broken"))
            return -1;
        // UpdateID is left unset on this path; browseResultEscaped relies on that to check that an
        // unset output still appears in the response.
        action.setArgumentValue("Result", tricky);
        action.setArgumentValue("NumberReturned", QStringLiteral("1"));
        action.setArgumentValue("TotalMatches", QStringLiteral("1"));
        return 0;
    }
    int onBrowseDirectChildren(ZelUpnpAction &action, const QString &objectId, const QString &filter,
        quint32 start, quint32 count, const QString &, const ZelHttpRequestContext &) override
    {
        calls.append(QStringLiteral("children %1 %2 %3 %4").arg(objectId, filter).arg(start).arg(count));
        action.setArgumentValue("Result", QStringLiteral("<DIDL-Lite/>"));
        action.setArgumentValue("NumberReturned", QStringLiteral("0"));
        action.setArgumentValue("TotalMatches", QStringLiteral("0"));
        action.setArgumentValue("UpdateID", QStringLiteral("1"));
        return 0;
    }
    int onSearchContainer(ZelUpnpAction &action, const QString &containerId, const QString &criteria,
        const QString &, quint32, quint32, const QString &, const ZelHttpRequestContext &) override
    {
        calls.append(QStringLiteral("search %1 %2").arg(containerId, criteria));
        action.setArgumentValue("Result", QStringLiteral("<DIDL-Lite/>"));
        return 0;
    }
    // Notes the method but not the path. The 404 set on the response is what filesReachDelegate
    // expects the client to see, even though the return value reports an internal error.
    int processFileRequest(
        const ZelHttpRequest &request, const ZelHttpRequestContext &, ZelHttpResponse &response) override
    {
        calls.append(QStringLiteral("file ") + QString::fromUtf8(request.method));
        response.setStatus(404, "Not found");
        return ZelUpnpResult::InternalError;
    }
    QStringList calls;
    QString localAddress;
};

class TestServer : public ZelMediaServer
{
public:
    TestServer()
        : ZelMediaServer(QStringLiteral("Corvane"), QStringLiteral("Corvane_0123"), 0)
    { }

protected:
    int onGetSearchCapabilities(ZelUpnpAction &action) override
    {
        // Runs before the explicit value, so that the string set below is the last one written to
        // SearchCaps.
        action.setArgumentsOutFromStateVariable();
        return action.setArgumentValue("SearchCaps", QStringLiteral("dc:title,upnp:artist"));
    }
};

// Wraps arguments in a SOAP request for the given action. Nothing is escaped here: callers pass
// finished XML, which also lets the bad-input rows insert broken or hostile markup. The XML
// declaration at the front is 21 bytes long, and the "dtd" row cuts off exactly that many.
QByteArray envelope(const QByteArray &action, const QByteArray &type, const QByteArray &arguments)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
        + action + " xmlns:u=\"" + type + "\">" + arguments + "</u:" + action + "></s:Body></s:Envelope>";
}

// Gives a complete, valid Browse argument list by default, so that a test changes just the part it
// is about. The id, flag and count go in as raw text, and the start index is fixed at 0.
QByteArray browseArguments(
    const QByteArray &id, const QByteArray &flag = "BrowseDirectChildren", const QByteArray &count = "10")
{
    return "<ObjectID>" + id + "</ObjectID><BrowseFlag>" + flag
        + "</BrowseFlag><Filter>*</Filter>"
          "<StartingIndex>0</StartingIndex><RequestedCount>"
        + count + "</RequestedCount><SortCriteria></SortCriteria>";
}

struct SoapReply
{
    // Stays 0 when no connection could be made, and becomes -1 when the reply body is not
    // well-formed XML, whatever the HTTP status was. Comparing it with 200 or 500 therefore checks
    // the XML as well.
    int status = 0;
    QList<QPair<QString, QString>> values; // element name, text, of the response or fault
    // Returns the first element of that name. A missing element gives a null string, which
    // compares equal to an empty one, so a test that must tell the two apart has to look at the
    // names in values.
    QString value(const QString &name) const
    {
        for (const auto &v : values)
            if (v.first == name)
                return v.second;
        return {};
    }
};

// A subscriber's event listener on loopback. A silent one accepts the
// connection and never answers; a dribbling one answers a byte of a status
// line every half second and never ends the line.
class EventSink : public QObject
{
public:
    enum Behaviour { Answering, Silent, Dribbling };

    // Listens on a port picked by the system, which callback() then reports. The address matters
    // to the tests because the server compares callback hosts with the subscriber's address.
    explicit EventSink(Behaviour behaviour = Answering, const QHostAddress &address = QHostAddress::LocalHost)
        : m_behaviour(behaviour)
        , m_address(address)
    {
        m_server.listen(address, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                // Data may have arrived before readyRead was connected, and no further signal
                // would announce it, so the socket is read once straight away. With nothing there
                // yet, read just returns.
                read(socket);
            }
        });
    }
    // Gives the value of a CALLBACK header, with the URL in angle brackets.
    QByteArray callback() const
    {
        return "<http://" + m_address.toString().toUtf8() + ':' + QByteArray::number(m_server.serverPort())
            + "/events/cd>";
    }
    // One received notification. Header names are stored in upper case, and the request line is
    // kept among them under the made-up key REQUEST.
    struct Event
    {
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    // Filled by an Answering sink alone; the other two behaviours return before a request is
    // added.
    QList<Event> events;

private:
    // Collects bytes for each socket until the headers and the whole body are there, since a
    // request may arrive in several pieces. It then acts once on the full request according to the
    // sink's behaviour.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Event event;
        // mid(1) skips the request line. Splitting at the line feed leaves a carriage return on
        // each line, which trimmed() removes.
        for (const QByteArray &line : buffer.left(end).split('\n').mid(1)) {
            const int colon = line.indexOf(':');
            event.headers.insert(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0, so such a request counts as complete at the blank
        // line. The 4 below is the length of that blank line's "\r\n\r\n".
        const int length = event.headers.value("CONTENT-LENGTH").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        event.body = buffer.mid(end + 4, length);
        event.headers.insert("REQUEST", buffer.left(buffer.indexOf('\r')));
        buffer.clear();
        if (m_behaviour == Silent)
            return;
        if (m_behaviour == Dribbling) {
            // The socket owns the timer, so the dribbling stops when the socket is destroyed.
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] {
                static const QByteArray status = "HTTP/1.1 200 OK ";
                // The count is kept as a property on the socket and reads as 0 before it is first
                // set. The text has 16 characters, so byte 16 is the first "H" again; as it holds
                // no line break, the status line never ends.
                const int sent = socket->property("sent").toInt();
                socket->write(status.mid(sent % status.size(), 1));
                socket->setProperty("sent", sent + 1);
            });
            timer->start(500);
            return;
        }
        events.append(event);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
    }

    Behaviour m_behaviour;
    QHostAddress m_address;
    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};
} // namespace

// Qt Test calls init before and cleanup after each test function, and also around each data row. A
// slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending.
class TestZelMediaServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void browseResultEscaped();
    void browseMetadataAndContext();
    void searchStarBrowsesChildren();
    void badArguments_data();
    void badArguments();
    void delegateErrors();
    void searchCapabilities();
    void connectionManager();
    void filesReachDelegate();
    void descriptions();
    void subscribeAndEvents();
    void foreignCallbackRefused_data();
    void foreignCallbackRefused();
    void silentSubscriberDoesNotStall_data();
    void silentSubscriberDoesNotStall();
    void subscriptionsArePerPeer();

private:
    // Each line in headers must end with "\r\n", as only the closing blank line is added.
    RawHttpReply gena(const QByteArray &method, const QByteArray &headers,
        const QHostAddress &from = QHostAddress::LocalHost);
    SoapReply call(const QByteArray &type, const QByteArray &action, const QByteArray &body,
        const QByteArray &soapAction = {});

    std::unique_ptr<ZelHttpServer> m_http;
    std::shared_ptr<TestServer> m_device;
    // Lives as long as the test object, and so outlasts each device that is given a pointer to it.
    // Its calls would carry over from one test to the next if init did not clear them.
    TestDelegate m_delegate;
};

void TestZelMediaServer::init()
{
    m_delegate.calls.clear();
    m_device = std::make_shared<TestServer>();
    m_device->setDelegate(&m_delegate);
    m_device->setSourceProtocolInfo(QStringLiteral("http-get:*:audio/mpeg:*,http-get:*:audio/flac:*"));
    m_http = std::make_unique<ZelHttpServer>();
    m_http->setHandler(m_device);
    // Port 0 asks for any free port; the helpers look it up through m_http->port() on each
    // connection.
    QVERIFY(m_http->listen(QHostAddress::LocalHost, 0));
}

void TestZelMediaServer::cleanup()
{
    // The server goes first, so it is no longer taking requests when the test lets go of the
    // device that handles them.
    m_http.reset();
    m_device.reset();
}

// Sends one control request over a new connection and flattens the XML reply into a list of
// element names and texts. The type picks the control URL and the default SOAPACTION header but
// does not touch the body, so a test can make the three disagree.
SoapReply TestZelMediaServer::call(
    const QByteArray &type, const QByteArray &action, const QByteArray &body, const QByteArray &soapAction)
{
    SoapReply result;
    const QByteArray path
        = type == cdType ? "/upnp/ContentDirectory/control" : "/upnp/ConnectionManager/control";
    RawHttpClient client;
    if (!client.connectTo(m_http->port()))
        return result;
    // An empty soapAction means the matching header, in quotes: the service type, '#', then the
    // action name.
    const QByteArray header = soapAction.isEmpty() ? "\"" + type + '#' + action + "\"" : soapAction;
    const RawHttpReply reply = client.exchange("POST " + path
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
          "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: "
        + header + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    result.status = reply.status;
    QXmlStreamReader reader(reply.body);
    QString name;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // name() leaves out the prefix, so u:BrowseResponse is stored as BrowseResponse.
            name = reader.name().toString();
            result.values.append({ name, QString() });
        } else if (reader.isCharacters() && !result.values.isEmpty()) {
            // Text is appended because the reader may deliver one element's text in several
            // pieces. It goes to the element that was started last, even if that one has already
            // ended.
            result.values.last().second += reader.text();
        }
    }
    if (reader.hasError())
        result.status = -1;
    return result;
}

void TestZelMediaServer::browseResultEscaped()
{
    const SoapReply reply
        = call(cdType, "Browse", envelope("Browse", cdType, browseArguments("x", "BrowseMetadata")));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.value("Result"), tricky);
    QStringList outputs;
    for (const auto &value : reply.values)
        outputs.append(value.first);
    // Every output in description order; the unset UpdateID is there, empty.
    QCOMPARE(outputs.mid(outputs.indexOf("BrowseResponse") + 1),
        QStringList({ "Result", "NumberReturned", "TotalMatches", "UpdateID" }));
    QCOMPARE(reply.value("UpdateID"), QString());
}

void TestZelMediaServer::browseMetadataAndContext()
{
    // The id has to reach the delegate with %20 still undecoded, and a count of 0 has to arrive as
    // 0 rather than be replaced or refused.
    call(
        cdType, "Browse", envelope("Browse", cdType, browseArguments("All%20Tracks", "BrowseMetadata", "0")));
    QCOMPARE(m_delegate.calls, QStringList({ "metadata All%20Tracks * 0 0" }));
    QCOMPARE(m_delegate.localAddress, QStringLiteral("127.0.0.1"));
    const SoapReply children = call(cdType, "Browse", envelope("Browse", cdType, browseArguments("0")));
    QCOMPARE(children.status, 200);
    QCOMPARE(children.value("Result"), QStringLiteral("<DIDL-Lite/>"));
    QCOMPARE(m_delegate.calls.last(), QStringLiteral("children 0 * 0 10"));
    // An action with as many attributes as any sender gives one is read.
    const SoapReply attributed = call(cdType, "Browse",
        HostileXml::withAttributes(envelope("Browse", cdType, browseArguments("1")), "u:Browse", 40));
    QCOMPARE(attributed.status, 200);
    QCOMPARE(m_delegate.calls.last(), QStringLiteral("children 1 * 0 10"));
}

void TestZelMediaServer::searchStarBrowsesChildren()
{
    const QByteArray tail
        = "<Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>5</RequestedCount>"
          "<SortCriteria></SortCriteria>";
    // Both "*" and empty criteria must end up in onBrowseDirectChildren with the container id as
    // the object id. Real criteria go to onSearchContainer, with &quot; turned back into a
    // quotation mark.
    QCOMPARE(call(cdType, "Search",
                 envelope("Search", cdType,
                     "<ContainerID>0</ContainerID><SearchCriteria>*</SearchCriteria>" + tail))
                 .status,
        200);
    QCOMPARE(call(cdType, "Search",
                 envelope("Search", cdType,
                     "<ContainerID>0</ContainerID><SearchCriteria></SearchCriteria>" + tail))
                 .status,
        200);
    QCOMPARE(
        call(cdType, "Search",
            envelope("Search", cdType,
                "<ContainerID>0</ContainerID><SearchCriteria>dc:title contains &quot;a&quot;</SearchCriteria>"
                    + tail))
            .status,
        200);
    QCOMPARE(m_delegate.calls,
        QStringList({ "children 0 * 0 5", "children 0 * 0 5", "search 0 dc:title contains \"a\"" }));
}

// The rows fall into two groups. Code 401 is expected when the action is unknown, contradicts the
// header or sits in XML that is refused; 402 is expected when Browse is recognised but its
// arguments are wrong.
void TestZelMediaServer::badArguments_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("soapAction");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown action") << QByteArray("Destroy") << envelope("Destroy", cdType, {})
                                    << QByteArray() << 401;
    // The body is a valid Browse, so the disagreement with the header is the one thing left to
    // refuse.
    QTest::newRow("header names another action")
        << QByteArray("Browse") << envelope("Browse", cdType, browseArguments("0"))
        << "\"" + cdType + "#Search\"" << 401;
    QTest::newRow("bad browse flag") << QByteArray("Browse")
                                     << envelope("Browse", cdType, browseArguments("0", "BrowseAll"))
                                     << QByteArray() << 402;
    QTest::newRow("missing object id")
        << QByteArray("Browse")
        << envelope("Browse", cdType, browseArguments("0").replace("<ObjectID>0</ObjectID>", ""))
        << QByteArray() << 402;
    QTest::newRow("repeated object id")
        << QByteArray("Browse") << envelope("Browse", cdType, "<ObjectID>1</ObjectID>" + browseArguments("0"))
        << QByteArray() << 402;
    QTest::newRow("count not a number")
        << QByteArray("Browse")
        << envelope("Browse", cdType, browseArguments("0", "BrowseDirectChildren", "abc")) << QByteArray()
        << 402;
    // 4294967296 is 2^32, one more than a quint32 can hold; a careless conversion would wrap it to
    // 0, which is a valid count.
    QTest::newRow("count too large") << QByteArray(
        "Browse") << envelope("Browse", cdType, browseArguments("0", "BrowseDirectChildren", "4294967296"))
                                     << QByteArray() << 402;
    QTest::newRow("unknown argument")
        << QByteArray("Browse") << envelope("Browse", cdType, browseArguments("0") + "<Extra>1</Extra>")
        << QByteArray() << 402;
    // mid(21) drops the envelope's own XML declaration, because a declaration may stand only at
    // the very start and the DOCTYPE has to come between it and the root element.
    QTest::newRow("dtd") << QByteArray("Browse")
                         << "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]>"
            + envelope("Browse", cdType, browseArguments("&e;")).mid(21)
                         << QByteArray() << 401;
    QTest::newRow("undeclared entity")
        << QByteArray("Browse") << envelope("Browse", cdType, browseArguments("&xxe;")) << QByteArray()
        << 401;
    QTest::newRow("not xml") << QByteArray("Browse") << QByteArray("<s:Envelope") << QByteArray() << 401;
    // Twenty wrappers inside Envelope, Body and Browse put ObjectID at level 24. The expected 401
    // rather than 402 shows that the depth is refused, not the unknown element "a".
    QByteArray deep = browseArguments("0");
    for (int i = 0; i < 20; ++i)
        deep = "<a>" + deep + "</a>";
    QTest::newRow("nested deep") << QByteArray("Browse") << envelope("Browse", cdType, deep) << QByteArray()
                                 << 401;
    // 100 000 would not fit in a request: refused for its size.
    QTest::newRow("300 attributes on the action")
        << QByteArray("Browse")
        << HostileXml::withAttributes(envelope("Browse", cdType, browseArguments("0")), "u:Browse", 300)
        << QByteArray() << 401;
}

void TestZelMediaServer::badArguments()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, soapAction);
    QFETCH(int, code);
    const SoapReply reply = call(cdType, action, body, soapAction);
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.value("faultstring"), QStringLiteral("UPnPError"));
    QCOMPARE(reply.value("errorCode"), QString::number(code));
    // None of these requests may get as far as the delegate; this relies on init having emptied
    // the list before the row.
    QVERIFY(m_delegate.calls.isEmpty());
}

void TestZelMediaServer::delegateErrors()
{
    SoapReply reply
        = call(cdType, "Browse", envelope("Browse", cdType, browseArguments("missing", "BrowseMetadata")));
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.value("errorCode"), QStringLiteral("701"));
    QCOMPARE(reply.value("errorDescription"), QStringLiteral("No such object"));
    reply = call(cdType, "Browse", envelope("Browse", cdType, browseArguments("broken", "BrowseMetadata")));
    QCOMPARE(reply.value("errorCode"), QStringLiteral("800"));
    QCOMPARE(reply.value("errorDescription"), QStringLiteral("Internal error"));
}

// The value of SearchCaps comes from the override in TestServer. The update id of 1 is that of a
// new device, the same value that subscribeAndEvents expects in the first event.
void TestZelMediaServer::searchCapabilities()
{
    SoapReply reply = call(cdType, "GetSearchCapabilities", envelope("GetSearchCapabilities", cdType, {}));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.value("SearchCaps"), QStringLiteral("dc:title,upnp:artist"));
    reply = call(cdType, "GetSystemUpdateID", envelope("GetSystemUpdateID", cdType, {}));
    QCOMPARE(reply.value("Id"), QStringLiteral("1"));
    reply = call(cdType, "GetSortCapabilities", envelope("GetSortCapabilities", cdType, {}));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.value("SortCaps"), QString());
}

void TestZelMediaServer::connectionManager()
{
    SoapReply reply = call(cmType, "GetProtocolInfo", envelope("GetProtocolInfo", cmType, {}));
    QCOMPARE(reply.value("Source"), QStringLiteral("http-get:*:audio/mpeg:*,http-get:*:audio/flac:*"));
    QCOMPARE(reply.value("Sink"), QString());
    reply = call(cmType, "GetCurrentConnectionIDs", envelope("GetCurrentConnectionIDs", cmType, {}));
    QCOMPARE(reply.value("ConnectionIDs"), QStringLiteral("0"));
    // Connection 0 is the one listed by GetCurrentConnectionIDs, so it has to be described, while
    // the unlisted 3 must give error 706.
    reply = call(cmType, "GetCurrentConnectionInfo",
        envelope("GetCurrentConnectionInfo", cmType, "<ConnectionID>0</ConnectionID>"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.value("Direction"), QStringLiteral("Output"));
    QCOMPARE(reply.value("Status"), QStringLiteral("OK"));
    QCOMPARE(reply.value("RcsID"), QStringLiteral("-1"));
    reply = call(cmType, "GetCurrentConnectionInfo",
        envelope("GetCurrentConnectionInfo", cmType, "<ConnectionID>3</ConnectionID>"));
    QCOMPARE(reply.value("errorCode"), QStringLiteral("706"));
    // An action of the other service at this control URL.
    reply = call(
        cmType, "Browse", envelope("Browse", cdType, browseArguments("0")), "\"" + cdType + "#Browse\"");
    QCOMPARE(reply.value("errorCode"), QStringLiteral("401"));
}

void TestZelMediaServer::filesReachDelegate()
{
    RawHttpClient client;
    QVERIFY(client.connectTo(m_http->port()));
    QCOMPARE(client.exchange(httpRequest("PUT", "/Albums/1.track")).status, 404);
    QCOMPARE(client.exchange(httpRequest("GET", "/1.cover")).status, 404);
    QCOMPARE(m_delegate.calls, QStringList({ "file PUT", "file GET" }));
}

void TestZelMediaServer::descriptions()
{
    RawHttpClient client;
    QVERIFY(client.connectTo(m_http->port()));
    const RawHttpReply device = client.exchange(httpRequest("GET", "/upnp/description.xml"));
    // The UDN is the second constructor argument of TestServer with "uuid:" in front.
    QVERIFY(device.body.contains("<UDN>uuid:Corvane_0123</UDN>"));
    QVERIFY(device.body.contains("urn:schemas-upnp-org:device:MediaServer:1"));
    QVERIFY(device.body.contains("X_DLNADOC"));
    for (const QByteArray path : { "/upnp/ContentDirectory/scpd.xml", "/upnp/ConnectionManager/scpd.xml" }) {
        const RawHttpReply scpd = client.exchange(httpRequest("GET", path));
        QCOMPARE(scpd.status, 200);
        QXmlStreamReader reader(scpd.body);
        // The reader reports an error only once it reaches it, so the document is read to the end
        // before hasError is asked.
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    }
}

// Sends one event subscription request to ContentDirectory from the given local address. The bind
// has to come before the connect, since it decides which peer the server sees. If either fails, a
// default reply is returned, and a test sees that as a wrong status.
RawHttpReply TestZelMediaServer::gena(
    const QByteArray &method, const QByteArray &headers, const QHostAddress &from)
{
    RawHttpClient client;
    if (!client.socket().bind(from) || !client.connectTo(m_http->port()))
        return {};
    return client.exchange(
        method + " /upnp/ContentDirectory/event HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

void TestZelMediaServer::subscribeAndEvents()
{
    EventSink sink;
    const RawHttpReply subscribed
        = gena("SUBSCRIBE", "CALLBACK: " + sink.callback() + "\r\nNT: upnp:event\r\nTIMEOUT: Second-300\r\n");
    QCOMPARE(subscribed.status, 200);
    const QByteArray sid = subscribed.header("SID");
    QVERIFY(sid.startsWith("uuid:"));
    QCOMPARE(subscribed.header("TIMEOUT"), QByteArray("Second-300"));
    QTRY_COMPARE(sink.events.size(), 1);
    const EventSink::Event initial = sink.events.first();
    QCOMPARE(initial.headers.value("REQUEST"), QByteArray("NOTIFY /events/cd HTTP/1.1"));
    QCOMPARE(initial.headers.value("SID"), sid);
    QCOMPARE(initial.headers.value("SEQ"), QByteArray("0"));
    QCOMPARE(initial.headers.value("NT"), QByteArray("upnp:event"));
    QCOMPARE(initial.headers.value("NTS"), QByteArray("upnp:propchange"));
    QVERIFY(initial.body.contains("<e:property><SystemUpdateID>1</SystemUpdateID></e:property>"));

    // Changing the id must send a notification without any further request, with SEQ going from 0
    // to 1.
    m_device->setSystemUpdateId(5);
    QTRY_COMPARE(sink.events.size(), 2);
    QCOMPARE(sink.events.at(1).headers.value("SEQ"), QByteArray("1"));
    QVERIFY(sink.events.at(1).body.contains("<SystemUpdateID>5</SystemUpdateID>"));

    // A renewal carries the SID without CALLBACK or NT. The 99999 seconds asked for are cut to
    // 1800, whereas the 300 above were granted as asked.
    const RawHttpReply renewed = gena("SUBSCRIBE", "SID: " + sid + "\r\nTIMEOUT: Second-99999\r\n");
    QCOMPARE(renewed.status, 200);
    QCOMPARE(renewed.header("TIMEOUT"), QByteArray("Second-1800"));
    // A SID together with NT mixes a renewal with a new subscription and gets 400. After the
    // UNSUBSCRIBE the same SID is unknown, so renewing it gets 412.
    QCOMPARE(gena("SUBSCRIBE", "SID: " + sid + "\r\nNT: upnp:event\r\n").status, 400);
    QCOMPARE(gena("UNSUBSCRIBE", "SID: " + sid + "\r\n").status, 200);
    QCOMPARE(gena("SUBSCRIBE", "SID: " + sid + "\r\n").status, 412);
    QCOMPARE(m_device->eventPublisher().subscriptionCount(), 0);
}

void TestZelMediaServer::foreignCallbackRefused_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::newRow("another host") << QByteArray("CALLBACK: <http://10.9.9.9:80/cb>\r\nNT: upnp:event\r\n");
    QTest::newRow("one of two on another host")
        << QByteArray("CALLBACK: <http://127.0.0.1:9/cb><http://10.9.9.9/cb>\r\nNT: upnp:event\r\n");
    QTest::newRow("host name") << QByteArray("CALLBACK: <http://localhost:9/cb>\r\nNT: upnp:event\r\n");
    QTest::newRow("no callback") << QByteArray("NT: upnp:event\r\n");
    QTest::newRow("wrong NT") << QByteArray("CALLBACK: <http://127.0.0.1:9/cb>\r\nNT: upnp:other\r\n");
}

void TestZelMediaServer::foreignCallbackRefused()
{
    QFETCH(QByteArray, headers);
    QCOMPARE(gena("SUBSCRIBE", headers).status, 412);
    // A refused request must not leave a subscription behind.
    QCOMPARE(m_device->eventPublisher().subscriptionCount(), 0);
}

// Covers one silent or dribbling subscription, a peer whose whole share is silent, and a peer that
// keeps cancelling and subscribing anew. The behaviour is passed as an int and cast back in the
// test.
void TestZelMediaServer::silentSubscriberDoesNotStall_data()
{
    QTest::addColumn<int>("behaviour");
    // Subscriptions the silent peer takes, and rounds in which it cancels
    // them at once and takes them again while their initial events wait.
    QTest::addColumn<int>("silentSubscriptions");
    QTest::addColumn<int>("rounds");
    QTest::newRow("silent") << int(EventSink::Silent) << 1 << 1;
    QTest::newRow("dribbling") << int(EventSink::Dribbling) << 1 << 1;
    QTest::newRow("every subscription of a peer silent")
        << int(EventSink::Silent) << ZelEventPublisher::maxSubscriptionsPerPeer << 1;
    QTest::newRow("silent subscriptions cancelled and taken again")
        << int(EventSink::Silent) << ZelEventPublisher::maxSubscriptionsPerPeer << 6;
}

void TestZelMediaServer::silentSubscriberDoesNotStall()
{
    QFETCH(int, behaviour);
    QFETCH(int, silentSubscriptions);
    QFETCH(int, rounds);
    // The listening subscriber uses a second loopback address, so it counts as another peer and
    // the silent one cannot use up its share.
    const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
    EventSink silent { EventSink::Behaviour(behaviour) }, listening(EventSink::Answering, elsewhere);
    for (int round = 0; round < rounds; ++round) {
        QList<QByteArray> sids;
        for (int i = 0; i < silentSubscriptions; ++i)
            sids.append(
                gena("SUBSCRIBE", "CALLBACK: " + silent.callback() + "\r\nNT: upnp:event\r\n").header("SID"));
        // The last round keeps its subscriptions, so silent ones are still in place when the
        // listener subscribes. With 6 rounds, 5 are cancelled; with 1, none is. An empty SID
        // stands for a subscription that was not granted.
        if (round + 1 < rounds)
            for (const QByteArray &sid : std::as_const(sids))
                if (!sid.isEmpty())
                    gena("UNSUBSCRIBE", "SID: " + sid + "\r\n");
    }
    QCOMPARE(
        gena("SUBSCRIBE", "CALLBACK: " + listening.callback() + "\r\nNT: upnp:event\r\n", elsewhere).status,
        200);
    // Well inside the silent subscribers' time-out, for both events.
    QTRY_COMPARE_WITH_TIMEOUT(listening.events.size(), 1, ZelEventPublisher::sendTimeoutMs - 500);
    m_device->setSystemUpdateId(7);
    QTRY_COMPARE_WITH_TIMEOUT(listening.events.size(), 2, ZelEventPublisher::sendTimeoutMs - 500);
    // The count must fall to 1: the silent subscriptions are dropped after their failed sends, and
    // the listener's stays. The wait grows with the rounds, from 20 time-outs for one round to 40
    // for six.
    QTRY_COMPARE_WITH_TIMEOUT(m_device->eventPublisher().subscriptionCount(), 1,
        (rounds + 4) * 4 * ZelEventPublisher::sendTimeoutMs);
}

// One address that subscribes again and again fills its own share, not the
// table: a control point elsewhere still gets its events.
void TestZelMediaServer::subscriptionsArePerPeer()
{
    EventSink greedy;
    int granted = 0;
    // Subscribes until the first refusal. The bound on granted ends the loop even if no limit were
    // applied, and the comparison below would then fail.
    while (granted <= ZelEventPublisher::maxSubscriptions
        && gena("SUBSCRIBE", "CALLBACK: " + greedy.callback() + "\r\nNT: upnp:event\r\n").status == 200)
        ++granted;
    QCOMPARE(granted, ZelEventPublisher::maxSubscriptionsPerPeer);

    const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
    EventSink other(EventSink::Answering, elsewhere);
    QCOMPARE(
        gena("SUBSCRIBE", "CALLBACK: " + other.callback() + "\r\nNT: upnp:event\r\n", elsewhere).status, 200);
    // A granted status alone is not enough; the initial event must also get through while the
    // other peer holds its full share.
    QTRY_COMPARE(other.events.size(), 1);
}

// Supplies a main with a core application and no GUI. The moc output is included below because the
// class with Q_OBJECT is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestZelMediaServer)
#include "tst_zelmediaserver.moc"
