/*
 * Checks the SSDP and HTTP helpers by plain calls, without a host or a network. The table-driven
 * tests pair a data function, which lists inputs with the expected results, with a test that Qt
 * runs once for each row. They cover which search targets a device answers, how dates are read and
 * written, and which content type a path gets. The remaining tests cover the limits of SSDP
 * parsing and the replacing of repeated headers.
 */
#include "zelhttpcontenttypes.h"
#include "zelhttpdate.h"
#include "zelhttpheaders.h"
#include "zelssdpdevice.h"
#include "zelssdpmessage.h"

#include <QTest>

// The kit's pieces that need no socket.
class TestZelUpnpParts : public QObject
{
    Q_OBJECT

private slots:
    void searchTargets_data();
    void searchTargets();
    void ssdpCaps();
    void httpDates_data();
    void httpDates();
    void contentTypes_data();
    void contentTypes();
    void headerReplace();
};

namespace {
// Two service types give five notification types: root device, UDN, device type and the two
// services.
ZelSsdpDevice mediaServer()
{
    ZelSsdpDevice device;
    device.udn = "uuid:Corvane_abc";
    device.deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
    device.serviceTypes = { "urn:schemas-upnp-org:service:ContentDirectory:1",
        "urn:schemas-upnp-org:service:ConnectionManager:1" };
    return device;
}
} // namespace

void TestZelUpnpParts::searchTargets_data()
{
    QTest::addColumn<QByteArray>("st");
    QTest::addColumn<QList<QByteArray>>("answers");
    const ZelSsdpDevice device = mediaServer();
    // The expected list comes from the device itself, so this row checks that content and order
    // agree; ssdpCaps() checks the number of entries.
    QTest::newRow("all") << QByteArray("ssdp:all") << device.notificationTypes();
    QTest::newRow("root") << QByteArray("upnp:rootdevice") << QList<QByteArray>({ "upnp:rootdevice" });
    QTest::newRow("udn as given") << QByteArray("uuid:Corvane_abc")
                                  << QList<QByteArray>({ "uuid:Corvane_abc" });
    QTest::newRow("other udn") << QByteArray("uuid:Corvane_abd") << QList<QByteArray>();
    QTest::newRow("device type") << device.deviceType << QList<QByteArray>({ device.deviceType });
    // Asks for the second service, so a lookup that stops at the first one fails.
    QTest::newRow("service type") << device.serviceTypes[1] << QList<QByteArray>({ device.serviceTypes[1] });
    // The device offers version 1 and must stay silent when asked for version 2; the last row does
    // the same for a type without a version.
    QTest::newRow("newer version") << QByteArray("urn:schemas-upnp-org:device:MediaServer:2")
                                   << QList<QByteArray>();
    QTest::newRow("renderer") << QByteArray("urn:schemas-upnp-org:device:MediaRenderer:1")
                              << QList<QByteArray>();
    QTest::newRow("no version") << QByteArray("urn:schemas-upnp-org:device:MediaServer")
                                << QList<QByteArray>();
}

void TestZelUpnpParts::searchTargets()
{
    QFETCH(QByteArray, st);
    QFETCH(QList<QByteArray>, answers);
    QCOMPARE(mediaServer().answersFor(st), answers);
}

void TestZelUpnpParts::ssdpCaps()
{
    const ZelSsdpDevice device = mediaServer();
    QCOMPARE(device.notificationTypes().size(), 5);
    // For the UDN the USN is the UDN alone; for another target the two are joined by "::".
    QCOMPARE(device.usnFor(device.udn), device.udn);
    QCOMPARE(device.usnFor("upnp:rootdevice"), QByteArray("uuid:Corvane_abc::upnp:rootdevice"));

    ZelSsdpMessage message;
    QVERIFY(ZelSsdpMessage::parse("M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nMX: 2\r\n\r\n", &message));
    QVERIFY(message.isSearch());
    // Sent as "MX" and read as "mx": header names are found whatever their case.
    QCOMPARE(message.headers.value("mx"), QByteArray("2"));
    QVERIFY(
        !ZelSsdpMessage::parse("M-SEARCH * HTTP/1.1\r\nX: " + QByteArray(9000, 'x') + "\r\n\r\n", &message));
    QByteArray many = "M-SEARCH * HTTP/1.1\r\n";
    // Counts up to and including maxHeaderCount, which makes one header too many.
    for (int i = 0; i <= ZelSsdpMessage::maxHeaderCount; ++i)
        many += "H" + QByteArray::number(i) + ": v\r\n";
    QVERIFY(!ZelSsdpMessage::parse(many, &message));
    QVERIFY(!ZelSsdpMessage::parse("\r\n\r\n", &message));
}

// The three accepted date forms name the same instant. An empty QDateTime as the expected value
// means that the text has to be refused.
void TestZelUpnpParts::httpDates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("time");
    const QDateTime time(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    QTest::newRow("rfc 1123") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << time;
    // The year has two digits here, and 94 must become 1994.
    QTest::newRow("rfc 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << time;
    // This form pads a one-digit day with a second space and names no zone; it is still read as
    // UTC.
    QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << time;
    QTest::newRow("bad month") << QByteArray("Sun, 06 Foo 1994 08:49:37 GMT") << QDateTime();
    QTest::newRow("bad clock") << QByteArray("Sun, 06 Nov 1994 28:49:37 GMT") << QDateTime();
    QTest::newRow("garbage") << QByteArray("yesterday") << QDateTime();
}

void TestZelUpnpParts::httpDates()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, time);
    QCOMPARE(ZelHttpDate::parse(text), time);
    if (time.isValid()) {
        QCOMPARE(ZelHttpDate::format(time), QByteArray("Sun, 06 Nov 1994 08:49:37 GMT"));
        // With an offset of 7200 seconds the same instant reads 10:49:37, so format() has to
        // convert to UTC before it writes 08:49:37 GMT.
        QCOMPARE(
            ZelHttpDate::format(time.toOffsetFromUtc(7200)), QByteArray("Sun, 06 Nov 1994 08:49:37 GMT"));
    }
}

void TestZelUpnpParts::contentTypes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("mp3") << "/a/b.mp3" << QByteArray("audio/mpeg");
    QTest::newRow("upper case") << "/a/B.FLAC" << QByteArray("audio/flac");
    QTest::newRow("wav") << "x.wav" << QByteArray("audio/x-wav");
    QTest::newRow("aiff") << "x.aifc" << QByteArray("audio/x-aiff");
    QTest::newRow("jpeg") << "c.jpeg" << QByteArray("image/jpeg");
    QTest::newRow("xml") << "g.xml" << QByteArray("text/xml; charset=\"utf-8\"");
    QTest::newRow("ogg") << "x.ogg" << QByteArray("application/octet-stream");
    // The only dot is in the directory name, so the search for an extension must not go past the
    // last slash.
    QTest::newRow("no extension") << "/a.b/c" << QByteArray("application/octet-stream");
    // A leading dot begins the name of a hidden file and starts no extension, so "mp3" does not
    // count here.
    QTest::newRow("dot file") << "/a/.mp3" << QByteArray("application/octet-stream");
}

void TestZelUpnpParts::contentTypes()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QCOMPARE(ZelHttpContentTypes::contentTypeOfPath(path), type);
    // Takes a bare extension and returns nothing for an unknown one, whereas contentTypeOfPath()
    // falls back to application/octet-stream.
    QVERIFY(ZelHttpContentTypes::defaultContentType(QStringLiteral("ape")).isEmpty());
}

void TestZelUpnpParts::headerReplace()
{
    ZelHttpHeaders headers;
    headers.add("A", "1");
    headers.add("Accept-Ranges", "none");
    headers.add("B", "2");
    headers.add("accept-ranges", "again");
    // The name matches both earlier spellings. The first match is replaced where it stands, with
    // the new spelling, and the second is removed: four fields become three, in the order A,
    // ACCEPT-RANGES, B.
    headers.set("ACCEPT-RANGES", "bytes");
    QCOMPARE(headers.count(), 3);
    QCOMPARE(headers.fields().at(1), ZelHttpHeaders::Field("ACCEPT-RANGES", "bytes"));
    QCOMPARE(headers.values("accept-ranges"), QList<QByteArray>({ "bytes" }));
}

QTEST_GUILESS_MAIN(TestZelUpnpParts)
#include "tst_zelupnpparts.moc"
