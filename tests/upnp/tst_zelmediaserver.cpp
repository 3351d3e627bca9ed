#include "rawhttpclient.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelmediaserver.h"
#include "zelmediaserverdelegate.h"
#include "zelsoap.h"
#include "zelupnpaction.h"
#include "zelupnpresult.h"

#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

namespace {
const QByteArray cdType = "urn:schemas-upnp-org:service:ContentDirectory:1";
const QByteArray cmType = "urn:schemas-upnp-org:service:ConnectionManager:1";
const QString tricky = QStringLiteral("<DIDL-Lite><item>&amp; \u00e9t\u00e9 & < > \"</item></DIDL-Lite>");

class TestDelegate : public ZelMediaServerDelegate
{
public:
    int onBrowseMetadata(ZelUpnpAction &action, const QString &objectId, const QString &filter, quint32 start,
        quint32 count, const QString &, const ZelHttpRequestContext &context) override
    {
        calls.append(QStringLiteral("metadata %1 %2 %3 %4").arg(objectId, filter).arg(start).arg(count));
        localAddress = context.localAddress;
        if (objectId == QLatin1String("missing")) {
            action.setError(701, QStringLiteral("No such object"));
            return -1;
        }
        if (objectId == QLatin1String("broken"))
            return -1;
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
        action.setArgumentsOutFromStateVariable();
        return action.setArgumentValue("SearchCaps", QStringLiteral("dc:title,upnp:artist"));
    }
};

QByteArray envelope(const QByteArray &action, const QByteArray &type, const QByteArray &arguments)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
        + action + " xmlns:u=\"" + type + "\">" + arguments + "</u:" + action + "></s:Body></s:Envelope>";
}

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
    int status = 0;
    QList<QPair<QString, QString>> values; // element name, text, of the response or fault
    QString value(const QString &name) const
    {
        for (const auto &v : values)
            if (v.first == name)
                return v.second;
        return {};
    }
};
} // namespace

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

private:
    SoapReply call(const QByteArray &type, const QByteArray &action, const QByteArray &body,
        const QByteArray &soapAction = {});

    std::unique_ptr<ZelHttpServer> m_http;
    std::shared_ptr<TestServer> m_device;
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
    QVERIFY(m_http->listen(QHostAddress::LocalHost, 0));
}

void TestZelMediaServer::cleanup()
{
    m_http.reset();
    m_device.reset();
}

SoapReply TestZelMediaServer::call(
    const QByteArray &type, const QByteArray &action, const QByteArray &body, const QByteArray &soapAction)
{
    SoapReply result;
    const QByteArray path
        = type == cdType ? "/upnp/ContentDirectory/control" : "/upnp/ConnectionManager/control";
    RawHttpClient client;
    if (!client.connectTo(m_http->port()))
        return result;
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
            name = reader.name().toString();
            result.values.append({ name, QString() });
        } else if (reader.isCharacters() && !result.values.isEmpty()) {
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
    call(
        cdType, "Browse", envelope("Browse", cdType, browseArguments("All%20Tracks", "BrowseMetadata", "0")));
    QCOMPARE(m_delegate.calls, QStringList({ "metadata All%20Tracks * 0 0" }));
    QCOMPARE(m_delegate.localAddress, QStringLiteral("127.0.0.1"));
    const SoapReply children = call(cdType, "Browse", envelope("Browse", cdType, browseArguments("0")));
    QCOMPARE(children.status, 200);
    QCOMPARE(children.value("Result"), QStringLiteral("<DIDL-Lite/>"));
    QCOMPARE(m_delegate.calls.last(), QStringLiteral("children 0 * 0 10"));
}

void TestZelMediaServer::searchStarBrowsesChildren()
{
    const QByteArray tail
        = "<Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>5</RequestedCount>"
          "<SortCriteria></SortCriteria>";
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

void TestZelMediaServer::badArguments_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("soapAction");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown action") << QByteArray("Destroy") << envelope("Destroy", cdType, {})
                                    << QByteArray() << 401;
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
    QTest::newRow("count too large") << QByteArray(
        "Browse") << envelope("Browse", cdType, browseArguments("0", "BrowseDirectChildren", "4294967296"))
                                     << QByteArray() << 402;
    QTest::newRow("unknown argument")
        << QByteArray("Browse") << envelope("Browse", cdType, browseArguments("0") + "<Extra>1</Extra>")
        << QByteArray() << 402;
    QTest::newRow("dtd") << QByteArray("Browse")
                         << "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]>"
            + envelope("Browse", cdType, browseArguments("&e;")).mid(21)
                         << QByteArray() << 401;
    QTest::newRow("undeclared entity")
        << QByteArray("Browse") << envelope("Browse", cdType, browseArguments("&xxe;")) << QByteArray()
        << 401;
    QTest::newRow("not xml") << QByteArray("Browse") << QByteArray("<s:Envelope") << QByteArray() << 401;
    QByteArray deep = browseArguments("0");
    for (int i = 0; i < 20; ++i)
        deep = "<a>" + deep + "</a>";
    QTest::newRow("nested deep") << QByteArray("Browse") << envelope("Browse", cdType, deep) << QByteArray()
                                 << 401;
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
    QVERIFY(device.body.contains("<UDN>uuid:Corvane_0123</UDN>"));
    QVERIFY(device.body.contains("urn:schemas-upnp-org:device:MediaServer:1"));
    QVERIFY(device.body.contains("X_DLNADOC"));
    for (const QByteArray path : { "/upnp/ContentDirectory/scpd.xml", "/upnp/ConnectionManager/scpd.xml" }) {
        const RawHttpReply scpd = client.exchange(httpRequest("GET", path));
        QCOMPARE(scpd.status, 200);
        QXmlStreamReader reader(scpd.body);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    }
}

QTEST_GUILESS_MAIN(TestZelMediaServer)
#include "tst_zelmediaserver.moc"
