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
    while (!socket.hasPendingDatagrams() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return socket.hasPendingDatagrams() ? socket.receiveDatagram().data() : QByteArray();
}

ZelNetworkDiscovery::Endpoints endpoints(quint16 receivePort, quint16 peerPort)
{
    ZelNetworkDiscovery::Endpoints result;
    result.receivePort = receivePort;
    result.peerPort = peerPort;
    return result;
}

} // namespace

class TestZelNetworkDiscovery : public QObject
{
    Q_OBJECT

private:
    static bool frontendHasLast(const ZelNetworkDiscovery &frontend)
    {
        for (const ZelDiscoveredPeer &peer : frontend.discoveredDevices()) {
            if (peer.name == QStringLiteral("Last"))
                return true;
        }
        return false;
    }

private slots:
    void frontendFindsServersOnThisComputer()
    {
        ZelNetworkDiscovery server(ZelNetworkDiscovery::Backend);
        server.setNameSource([] { return QStringLiteral("Studio"); });
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend);

        frontend.discover();
        QTRY_COMPARE(frontend.discoveredDevices().size(), 1);
        const ZelDiscoveredPeer peer = frontend.discoveredDevices().first();
        QCOMPARE(peer.role, QStringLiteral("backend"));
        QCOMPARE(peer.version, ZelAppVersion());
        QCOMPARE(peer.system, ZelAppSystem());
        QCOMPARE(peer.address, QStringLiteral("localhost"));
        QCOMPARE(peer.name, QStringLiteral("Studio"));
        // Servers only answer; they record nothing.
        QVERIFY(server.discoveredDevices().isEmpty());

        // The next poll starts empty and fills again.
        frontend.discover();
        QVERIFY(frontend.discoveredDevices().size() < 1);
        QTRY_COMPARE(frontend.discoveredDevices().size(), 1);
    }

    // Answers are kept one per address, the latest winning: two servers
    // answering from this computer, or one answering twice, give one entry.
    void oneEntryPerAddress()
    {
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend, endpoints(13102, 13101));
        QUdpSocket server;
        for (const QString &name : { QStringLiteral("First"), QStringLiteral("Second") }) {
            server.writeDatagram(streamTexts({ ZelNetworkDiscovery::magicText(), "discovery_reply", "backend",
                                     ZelAppVersion(), ZelAppSystem(), name }),
                QHostAddress::LocalHost, 13102);
            QTRY_COMPARE(frontend.discoveredDevices().value(0).name, name);
        }
        QCOMPARE(frontend.discoveredDevices().size(), 1);
    }

    // Forged answers from many addresses fill no more than MAX_PEERS entries
    // on a frontend, and none on a server, which never asks.
    void forgedAnswersAreBounded_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("kept");
        QTest::newRow("frontend, 300 addresses")
            << int(ZelNetworkDiscovery::Frontend) << 300 << ZelNetworkDiscovery::MAX_PEERS;
        QTest::newRow("server, 1000 answers") << int(ZelNetworkDiscovery::Backend) << 1000 << 0;
    }

    void forgedAnswersAreBounded()
    {
        QFETCH(int, role);
        QFETCH(int, addresses);
        QFETCH(int, kept);
        ZelNetworkDiscovery receiver(ZelNetworkDiscovery::Role(role), endpoints(13201, 13202));
        const QByteArray answer = streamTexts(
            { ZelNetworkDiscovery::magicText(), "discovery_reply", "backend", "0.32.03", "Linux", "Forged" });
        for (int i = 0; i < addresses; ++i) {
            // Every 127.x address reaches this machine's loopback interface.
            QUdpSocket sender;
            QVERIFY(sender.bind(
                QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250)), 0));
            QCOMPARE(sender.writeDatagram(answer, QHostAddress::LocalHost, 13201), qint64(answer.size()));
            // Let the receiver take them in before its socket buffer fills.
            if (i % 50 == 49)
                QCoreApplication::processEvents();
        }
        // A last answer from an address already seen marks the end of the
        // flood: once it is handled, so are all before it.
        QUdpSocket last;
        QVERIFY(last.bind(QHostAddress(QStringLiteral("127.0.1.1")), 0));
        const QByteArray marker = streamTexts(
            { ZelNetworkDiscovery::magicText(), "discovery_reply", "backend", "0.32.03", "Linux", "Last" });
        last.writeDatagram(marker, QHostAddress::LocalHost, 13201);
        if (kept > 0)
            QTRY_VERIFY(frontendHasLast(receiver));
        else
            QTest::qWait(300);
        QCOMPARE(int(receiver.discoveredDevices().size()), kept);
    }

    void frontendsDoNotAnswerEachOther()
    {
        ZelNetworkDiscovery first(ZelNetworkDiscovery::Frontend);
        ZelNetworkDiscovery second(ZelNetworkDiscovery::Frontend);
        first.discover();
        second.discover();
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
        QTest::newRow("huge length") << int(ZelNetworkDiscovery::Backend) << QByteArray("\x7f\xff\xff\xf0" "abcd", 8)
                                     << QStringList();
    }

    void answersToRequests()
    {
        QFETCH(int, role);
        QFETCH(QByteArray, request);
        QFETCH(QStringList, answer);
        ZelNetworkDiscovery answering(ZelNetworkDiscovery::Role(role), endpoints(13001, 13002));
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 13002));
        asker.writeDatagram(request, QHostAddress::LocalHost, 13001);

        const QByteArray reply = receiveOn(asker, answer.isEmpty() ? 300 : 5000);
        QCOMPARE(readTexts(reply), answer);
        QVERIFY(answering.discoveredDevices().isEmpty());
    }

    void serverAnswersWithItsCurrentName()
    {
        QString name = QStringLiteral("Kitchen");
        ZelNetworkDiscovery server(ZelNetworkDiscovery::Backend, endpoints(13001, 13002));
        server.setNameSource([&name] { return name; });
        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::LocalHost, 13002));
        const QByteArray request = streamTexts({ZelNetworkDiscovery::magicText(), "discovery"});

        asker.writeDatagram(request, QHostAddress::LocalHost, 13001);
        QCOMPARE(readTexts(receiveOn(asker, 5000)).value(5), QStringLiteral("Kitchen"));
        name = QStringLiteral("Lounge");
        asker.writeDatagram(request, QHostAddress::LocalHost, 13001);
        QCOMPARE(readTexts(receiveOn(asker, 5000)).value(5), QStringLiteral("Lounge"));
    }

    void lateAnswerCountsForTheNextPoll()
    {
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend, endpoints(13102, 13101));
        QUdpSocket server;
        QVERIFY(server.bind(QHostAddress::AnyIPv4, 13101));

        frontend.discover();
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
        QVERIFY(frontend.discoveredDevices().isEmpty());
    }

    void shortAnswerLeavesFieldsEmpty()
    {
        ZelNetworkDiscovery frontend(ZelNetworkDiscovery::Frontend, endpoints(13102, 13101));
        QUdpSocket server;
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
        QTest::newRow("elsewhere") << "192.0.2.7" << false;
    }

    void isLocalAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(ZelNetworkDiscovery::isLocalAddress(QHostAddress(address)), local);
    }
};

QTEST_GUILESS_MAIN(TestZelNetworkDiscovery)
#include "tst_zelnetworkdiscovery.moc"
