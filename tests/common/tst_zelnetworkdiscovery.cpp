/*
 * Exercises UDP discovery between servers and frontends over real sockets. Some tests let several
 * ZelNetworkDiscovery objects find each other on their default ports; others put a plain
 * QUdpSocket in the place of one side, so that requests and answers can be written and read text
 * by text. The objects and the test share one thread, so nothing is answered or recorded until the
 * test spins the event loop through receiveOn(), QTRY_COMPARE or qWait().
 */
#include "zelnetworkdiscovery.h"

#include "appversion.h"
#include "streamhelpers.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

// These tests broadcast: they run only inside the private loopback network
// that the test runner gives them, where broadcasts stay on this machine.

namespace {

// Waits, spinning the event loop, for a datagram on the socket.
QByteArray receiveOn(QUdpSocket &socket, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Blocking in waitForReadyRead() would not do: the object under test lives in this thread and
    // can only answer while its events are processed.
    while (!socket.hasPendingDatagrams() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A timeout and a datagram without content both come back as an empty array, so callers cannot
    // tell them apart.
    return socket.hasPendingDatagrams() ? socket.receiveDatagram().data() : QByteArray();
}

// The first port is the one the object under test listens on, the second the one the test's own
// socket binds to play the other side.
ZelNetworkDiscovery::Endpoints endpoints(quint16 receivePort, quint16 peerPort)
{
    ZelNetworkDiscovery::Endpoints result;
    result.receivePort = receivePort;
    result.peerPort = peerPort;
    return result;
}

} // namespace

// The port numbers are fixed and used again from test to test. That works because the sockets are
// locals, closed when a test returns; two tests at once in the same network would get in each
// other's way.
class TestZelNetworkDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void frontendFindsServersOnThisComputer()
    {
        ZelNetworkDiscovery server(ZelNetworkDiscovery::Backend);
        server.setNameSource([] { return QStringLiteral("Studio"); });
        // A second server on the same port: both hear the broadcast and both
        // answers are kept.
        ZelNetworkDiscovery otherServer(ZelNetworkDiscovery::Backend);
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend);

        frontend.discover();
        QTRY_COMPARE(frontend.discoveredDevices().size(), 2);
        QStringList names;
        // Both servers run here, so the address is given as a host name instead of the numeric
        // address the answer came from.
        for (const ZelDiscoveredPeer &peer : frontend.discoveredDevices()) {
            QCOMPARE(peer.role, QStringLiteral("backend"));
            QCOMPARE(peer.version, ZelAppVersion());
            QCOMPARE(peer.system, ZelAppSystem());
            QCOMPARE(peer.address, QStringLiteral("localhost"));
            names << peer.name;
        }
        // The answers come in no fixed order. The server without a name source contributes the
        // default name.
        names.sort();
        QCOMPARE(names, (QStringList{"Corvane", "Studio"}));
        // Servers only answer; they record nothing.
        QVERIFY(server.discoveredDevices().isEmpty());

        // The next poll starts empty and fills again.
        frontend.discover();
        // Without this check the wait below could pass on the two entries left from the first
        // poll.
        QVERIFY(frontend.discoveredDevices().size() < 2);
        QTRY_COMPARE(frontend.discoveredDevices().size(), 2);
    }

    void frontendsDoNotAnswerEachOther()
    {
        ZelNetworkDiscovery first(ZelNetworkDiscovery::Frontend);
        ZelNetworkDiscovery second(ZelNetworkDiscovery::Frontend);
        first.discover();
        second.discover();
        // That nothing comes can only be shown by waiting a while. A frontend does answer a
        // request sent straight to its port, as the "frontend" row below shows; a discover() of
        // another frontend must not lead to an entry.
        QTest::qWait(300);
        QVERIFY(first.discoveredDevices().isEmpty());
        QVERIFY(second.discoveredDevices().isEmpty());
    }

    void answersToRequests_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("answer");
        const QString magic = ZelNetworkDiscovery::magicText();
        // An answer is six texts in this order: magic, command, role, version, system, name. An
        // empty list in this column means that no answer may come.
        const QStringList serverAnswer{magic, "discovery_reply", "backend", ZelAppVersion(), ZelAppSystem(), "Corvane"};
        QTest::newRow("server") << int(ZelNetworkDiscovery::Backend) << streamTexts({magic, "discovery"}) << serverAnswer;
        QTest::newRow("frontend") << int(ZelNetworkDiscovery::Frontend) << streamTexts({magic, "discovery"})
                                  << QStringList{magic, "discovery_reply", "frontend", ZelAppVersion(), ZelAppSystem(), "Corvane"};
        QTest::newRow("wrong magic") << int(ZelNetworkDiscovery::Backend)
                                     << streamTexts({"SomeoneElse discovery", "discovery"}) << QStringList();
        QTest::newRow("unknown command") << int(ZelNetworkDiscovery::Backend) << streamTexts({magic, "hello"})
                                         << QStringList();
        QTest::newRow("magic only") << int(ZelNetworkDiscovery::Backend) << streamTexts({magic}) << QStringList();
        QTest::newRow("empty datagram") << int(ZelNetworkDiscovery::Backend) << QByteArray() << QStringList();
        // Taken as a big-endian 32-bit length, the first four bytes claim 2147483632 bytes where
        // only four follow. The literal is split because a, b, c and d are hex digits and would
        // otherwise be read as part of the last escape.
        QTest::newRow("huge length") << int(ZelNetworkDiscovery::Backend) << QByteArray("\x7f\xff\xff\xf0" "abcd", 8)
                                     << QStringList();
    }

    void answersToRequests()
    {
        QFETCH(int, role);
        QFETCH(QByteArray, request);
        QFETCH(QStringList, answer);
        // Created before the request is sent: UDP drops a datagram for a port nobody has bound
        // yet.
        ZelNetworkDiscovery answering(ZelNetworkDiscovery::Role(role), endpoints(13001, 13002));
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 13002));
        asker.writeDatagram(request, QHostAddress::LocalHost, 13001);

        // An expected answer ends the wait as soon as it arrives, so the long limit costs nothing;
        // a row without an answer spends its 300 ms in full.
        const QByteArray reply = receiveOn(asker, answer.isEmpty() ? 300 : 5000);
        QCOMPARE(readTexts(reply), answer);
        QVERIFY(answering.discoveredDevices().isEmpty());
    }

    void serverAnswersWithItsCurrentName()
    {
        QString name = QStringLiteral("Kitchen");
        ZelNetworkDiscovery server(ZelNetworkDiscovery::Backend, endpoints(13001, 13002));
        // Captured by reference, so the assignment further down changes what the source returns.
        // The name is declared before the server and so outlives it.
        server.setNameSource([&name] { return name; });
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 13002));
        const QByteArray request = streamTexts({ZelNetworkDiscovery::magicText(), "discovery"});

        asker.writeDatagram(request, QHostAddress::LocalHost, 13001);
        // value() gives an empty string when the answer is missing or too short, so the comparison
        // fails instead of reading past the end of the list.
        QCOMPARE(readTexts(receiveOn(asker, 5000)).value(5), QStringLiteral("Kitchen"));
        name = QStringLiteral("Lounge");
        asker.writeDatagram(request, QHostAddress::LocalHost, 13001);
        QCOMPARE(readTexts(receiveOn(asker, 5000)).value(5), QStringLiteral("Lounge"));
    }

    void lateAnswerCountsForTheNextPoll()
    {
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend, endpoints(13102, 13101));
        QUdpSocket server;
        // Bound to LocalHost alone, the socket would on Linux miss the request, which is
        // broadcast.
        QVERIFY(server.bind(QHostAddress::AnyIPv4, 13101));

        frontend.discover();
        // Taking the first request off the socket here makes the next receiveOn() wait for the
        // second one.
        QVERIFY(!receiveOn(server, 5000).isEmpty());
        // The next poll empties the list before the answer to the first
        // request comes in; that answer is then what the poll after finds.
        frontend.discover();
        QVERIFY(!receiveOn(server, 5000).isEmpty());
        server.writeDatagram(streamTexts({ZelNetworkDiscovery::magicText(), "discovery_reply", "backend", "0.31.00",
                                         "Windows", "Old box"}),
                             QHostAddress::LocalHost, 13102);
        QTRY_COMPARE(frontend.discoveredDevices().size(), 1);
        const ZelDiscoveredPeer peer = frontend.discoveredDevices().first();
        QCOMPARE(peer.version, QStringLiteral("0.31.00"));
        QCOMPARE(peer.system, QStringLiteral("Windows"));
        QCOMPARE(peer.name, QStringLiteral("Old box"));
        QCOMPARE(peer.address, QStringLiteral("localhost"));

        frontend.discover();
        // The test runs no event loop between the two calls, so it is discover() itself that
        // empties the list.
        QVERIFY(frontend.discoveredDevices().isEmpty());
    }

    void shortAnswerLeavesFieldsEmpty()
    {
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend, endpoints(13102, 13101));
        QUdpSocket server;
        // No discover() came before and the sending socket is not bound to the peer port: the
        // frontend records the answer all the same. Three of the six texts are enough.
        server.writeDatagram(streamTexts({ZelNetworkDiscovery::magicText(), "discovery_reply", "backend"}),
                             QHostAddress::LocalHost, 13102);
        QTRY_COMPARE(frontend.discoveredDevices().size(), 1);
        const ZelDiscoveredPeer peer = frontend.discoveredDevices().first();
        QCOMPARE(peer.role, QStringLiteral("backend"));
        QVERIFY(peer.version.isEmpty());
        QVERIFY(peer.name.isEmpty());
    }

    void isLocalAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        // From a block reserved for documentation, so no interface of the test machine should
        // carry it.
        QTest::newRow("elsewhere") << "192.0.2.7" << false;
    }

    void isLocalAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(ZelNetworkDiscovery::isLocalAddress(QHostAddress(address)), local);
    }
};

// Sockets need an application object and its event loop but no display, so the tests run without a
// GUI.
QTEST_GUILESS_MAIN(TestZelNetworkDiscovery)
#include "tst_zelnetworkdiscovery.moc"
