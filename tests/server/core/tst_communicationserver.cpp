#include "deafpeer.h"
#include "linkclient.h"
#include "logcapture.h"
#include "zelcommunicationservercontroller.h"
#include "zelcommunicationthread.h"
#include "zeltask.h"
#include "zeltaskmanager.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

using LinkTest::Client;
using LinkTest::Header;
using LinkTest::Reply;

// The link over loopback: framing checks, replies and their routing, and the
// connection threads' life, against the process-wide server on port 1205.
class TestCommunicationServer : public QObject
{
    Q_OBJECT

private:
    LogCapture m_log;

    // How long a rejected connection may take to close; far below the 30 s
    // a stalled payload is waited for.
    static constexpr int CloseMs = 3000;

    // The number the server gave the connection opened last.
    int lastConnectionNumber() const
    {
        static const QRegularExpression started(
            QStringLiteral("^Communication thread (\\d+) was started\\.$"));
        int number = -1;
        for (const QString &text : m_log.texts()) {
            const QRegularExpressionMatch match = started.match(text);
            if (match.hasMatch())
                number = match.captured(1).toInt();
        }
        return number;
    }

    // Waits until the server has started the thread of a connection opened
    // after `before` and gives its number, 0 when none came.
    int nextConnection(int before) const
    {
        if (!QTest::qWaitFor([&] { return lastConnectionNumber() > before; }, 5000))
            return 0;
        return lastConnectionNumber();
    }

    // Connects a peer that never reads and sends it two pings whose echoes
    // (8 MiB each) cannot fit in the sockets between it and the server; the
    // connection's number, 0 when it did not come up.
    int openDeafPeer(DeafPeer &deaf)
    {
        m_log.clear();
        if (!deaf.connectTo(1205))
            return 0;
        const int connection = nextConnection(0);
        const QByteArray big(8 * 1024 * 1024, 'x');
        deaf.send(LinkTest::packet(ttPing, 1, big) + LinkTest::packet(ttPing, 2, big), 3000);
        return connection;
    }

private slots:
    void initTestCase()
    {
        ZelTaskManager::instance();
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 3);
    }

    // Let every connection and the manager's loop end before the process
    // takes its globals down.
    void cleanupTestCase()
    {
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
    }

    void pingEchoesItsPayload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one zero byte") << QByteArray(1, '\0');
        QTest::newRow("text") << QByteArray("keep me alive");
        QTest::newRow("64 KiB") << QByteArray(65536, 'x');
    }

    void pingEchoesItsPayload()
    {
        QFETCH(QByteArray, payload);
        Client client;
        QVERIFY(client.connectTo());
        client.send(ttPing, 4242, payload);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.type(), int(ttPing));
        QCOMPARE(reply.seqNumber(), 4242u);
        QCOMPARE(reply.payload, payload);
        QCOMPARE(reply.header.magic, LinkTest::Magic);
        QCOMPARE(reply.header.one, quint8(1));
        QCOMPARE(reply.header.three, quint8(3));
        QCOMPARE(reply.header.dataSize, quint32(payload.size()));
        QCOMPARE(reply.header.dataChecksum, LinkTest::checksum(payload));
        QCOMPARE(reply.header.headerChecksum, reply.header.expectedHeaderChecksum());
        QVERIFY(client.isConnected());
    }

    void twoRequestsInOneSegmentAreBothAnswered()
    {
        Client client;
        QVERIFY(client.connectTo());
        client.sendRaw(LinkTest::packet(ttPing, 7) + LinkTest::packet(ttPing, 8, "second"));
        const QList<Reply> replies = client.takeReplies(2);
        QCOMPARE(replies.size(), 2);
        QCOMPARE(replies.at(0).seqNumber(), 7u);
        QCOMPARE(replies.at(0).payload, QByteArray());
        QCOMPARE(replies.at(1).seqNumber(), 8u);
        QCOMPARE(replies.at(1).payload, QByteArray("second"));
        QCOMPARE(replies.at(1).type(), int(ttPing));
    }

    // Requests written back to back, without waiting for answers, are all
    // answered, in the order they were sent.
    void backToBackRequestsAreAnsweredInOrder()
    {
        Client client;
        QVERIFY(client.connectTo());
        constexpr quint32 count = 200;
        QByteArray burst;
        for (quint32 seqNumber = 1; seqNumber <= count; ++seqNumber)
            burst += LinkTest::packet(ttPing, seqNumber, QByteArray::number(seqNumber));
        client.sendRaw(burst);
        const QList<Reply> replies = client.takeReplies(int(count), 20000);
        QCOMPARE(replies.size(), int(count));
        for (quint32 i = 0; i < count; ++i) {
            QCOMPARE(replies.at(i).seqNumber(), i + 1);
            QCOMPARE(replies.at(i).payload, QByteArray::number(i + 1));
        }
    }

    // A reply handed to a connection that waits with nothing to read goes
    // out without a request to carry it, as progress messages do.
    void replyQueuedWhileIdleIsSent()
    {
        m_log.clear();
        Client client;
        QVERIFY(client.connectTo());
        QTRY_VERIFY(lastConnectionNumber() > 0);
        const int number = lastConnectionNumber();
        QTRY_VERIFY(ZelCommunicationServerController::instance()->isThreadAlive(number));

        ZelTask progress(number, ttListenProgress, 12);
        progress.setData("state");
        ZelCommunicationServerController::instance()->sendToThread(&progress);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.type(), int(ttListenProgress));
        QCOMPARE(reply.seqNumber(), 12u);
        QCOMPARE(reply.payload, QByteArray("state"));
    }

    // Cancelling a connection thread that waits for bytes ends it and closes
    // the connection; so does the peer closing its end.
    void cancelAndPeerCloseEndAWaitingThread()
    {
        ZelCommunicationServerController server(1207);
        QCOMPARE(server.slotStart(), 1);
        m_log.clear();
        Client cancelled;
        QVERIFY(cancelled.connectTo(1207));
        QTRY_VERIFY(server.isThreadAlive(1));
        Client closing;
        QVERIFY(closing.connectTo(1207));
        QTRY_VERIFY(server.isThreadAlive(2));

        closing.close();
        QTRY_VERIFY(!server.isThreadAlive(2));
        QVERIFY(server.isThreadAlive(1));
        server.stop();
        QVERIFY(!server.isThreadAlive(1));
        QVERIFY(cancelled.waitForDisconnected());
    }

    // A header split over two segments waits for its last byte, and a payload
    // sent after the header in a later segment is read whole.
    void partialPacketKeepsTheConnection()
    {
        Client client;
        QVERIFY(client.connectTo());
        const QByteArray packet = LinkTest::packet(ttPing, 31, "late payload");
        client.sendRaw(packet.left(31));
        QVERIFY(client.staysQuiet(300));
        QVERIFY(client.isConnected());
        client.sendRaw(packet.mid(31, 5));
        QTest::qWait(100);
        client.sendRaw(packet.mid(36));
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 31u);
        QCOMPARE(reply.payload, QByteArray("late payload"));
    }

    // Neither the header checksum nor the two constant bytes are examined.
    void unexaminedHeaderFieldsAreAccepted()
    {
        Client client;
        QVERIFY(client.connectTo());
        QByteArray packet = LinkTest::packet(ttPing, 55, "abc");
        packet[4] = char(0x5a);
        packet[8] = char(9);
        packet[9] = char(9);
        client.sendRaw(packet);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 55u);
        QCOMPARE(reply.payload, QByteArray("abc"));
    }

    void rejectedPacketClosesTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("errors");

        Header wrongMagic;
        wrongMagic.magic = 0x20110121;
        wrongMagic.type = ttPing;
        // A payload is announced but never sent: the connection must close at
        // once, without waiting for it.
        wrongMagic.dataSize = 10;
        QTest::newRow("wrong magic") << wrongMagic.toBytes()
                                     << QStringList { QStringLiteral("pktHead.magicNumber != MAGIC_NUMBER") };

        Header badChecksum;
        badChecksum.type = ttPing;
        badChecksum.seqNumber = 77;
        badChecksum.dataSize = 4;
        badChecksum.dataChecksum = LinkTest::checksum("abcd") + 1;
        QTest::newRow("payload checksum")
            << badChecksum.toBytes() + "abcd"
            << QStringList { QStringLiteral("dataChk != pktHead.dataChecksum"),
                   QStringLiteral("task->seqNumber = 77"), QStringLiteral("task->dataSize = 4"),
                   QStringLiteral("pktHead.dataChecksum = %1").arg(LinkTest::checksum("abcd") + 1),
                   QStringLiteral("dataChk = %1").arg(LinkTest::checksum("abcd")) };

        Header emptyWithChecksum;
        emptyWithChecksum.type = ttPing;
        emptyWithChecksum.seqNumber = 78;
        emptyWithChecksum.dataChecksum = 1;
        QTest::newRow("empty payload, checksum not 0")
            << emptyWithChecksum.toBytes()
            << QStringList { QStringLiteral("dataChk != pktHead.dataChecksum"),
                   QStringLiteral("task->seqNumber = 78"), QStringLiteral("task->dataSize = 0"),
                   QStringLiteral("pktHead.dataChecksum = 1"), QStringLiteral("dataChk = 0") };

        // Oversize announcements are refused before any payload is awaited or
        // reserved; the bytes that would follow are never sent.
        const QString oversize
            = QStringLiteral("Packet data size %1 is above the limit of %2 bytes, closing the connection");
        for (quint32 size : { ZelCommunicationThread::MAX_PACKET_DATA_SIZE + 1, 0xFFFFFFFFu }) {
            Header huge;
            huge.type = ttPing;
            huge.dataSize = size;
            QTest::addRow("dataSize %u", size)
                << huge.toBytes()
                << QStringList { oversize.arg(size).arg(ZelCommunicationThread::MAX_PACKET_DATA_SIZE) };
        }
    }

    void rejectedPacketClosesTheConnection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, errors);
        m_log.clear();
        Client client;
        QVERIFY(client.connectTo());
        // A good request first: the connection works until the bad one.
        client.send(ttPing, 1);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        client.sendRaw(bytes);
        QVERIFY(client.waitForDisconnected(CloseMs));

        const QStringList texts = m_log.texts();
        const int first = int(texts.indexOf(errors.first()));
        QVERIFY2(first >= 0, qPrintable(texts.join('\n')));
        QCOMPARE(texts.mid(first, errors.size()), errors);
        for (const QString &error : errors)
            QVERIFY2(m_log.errors().contains(error), qPrintable(error));
        QVERIFY(client.staysQuiet(100));
    }

    void connectionsAreNumberedWithoutReuse()
    {
        // A server of its own, so that the numbers start at 1.
        ZelCommunicationServerController server(1206);
        QCOMPARE(server.slotStart(), 1);
        m_log.clear();

        Client first;
        QVERIFY(first.connectTo(1206));
        QTRY_COMPARE(lastConnectionNumber(), 1);
        QTRY_VERIFY(server.isThreadAlive(1));
        first.close();
        QTRY_VERIFY(!server.isThreadAlive(1));

        Client second;
        QVERIFY(second.connectTo(1206));
        QTRY_COMPARE(lastConnectionNumber(), 2);
        QTRY_VERIFY(server.isThreadAlive(2));
        QVERIFY(!server.isThreadAlive(1));

        // A reply for the connection that has gone is dropped quietly.
        ZelTask stale(1, ttPing, 9);
        server.sendToThread(&stale);
        QVERIFY(second.staysQuiet(200));

        // Stopping closes the connections and waits for their threads.
        server.stop();
        QVERIFY(!server.isThreadAlive(2));
        QVERIFY(second.waitForDisconnected());
    }

    // A peer opening connection after connection gets no more than the
    // limit served at once; the ones beyond are closed, the served ones go
    // on, and a place freed is taken again.
    void connectionsBeyondTheLimitAreClosed()
    {
        // A server of its own, so that the numbers start at 1.
        ZelCommunicationServerController server(1207);
        QCOMPARE(server.slotStart(), 1);
        m_log.clear();
        const int limit = ZelCommunicationServerController::MAX_CONNECTIONS;
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 1; i <= limit; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(1207));
            QTRY_VERIFY(server.isThreadAlive(i));
        }
        Client beyond;
        QVERIFY(beyond.connectTo(1207));
        QVERIFY(beyond.waitForDisconnected(CloseMs));
        QVERIFY(m_log.warnings().contains(
            QStringLiteral("ZelCommunicationServerController: %1 connections are open; the new one is closed")
                .arg(limit)));
        for (int i = 1; i <= limit; ++i)
            QVERIFY(server.isThreadAlive(i));
        QVERIFY(!server.isThreadAlive(limit + 1));

        clients.front()->close();
        QTRY_VERIFY(!server.isThreadAlive(1));
        Client next;
        QVERIFY(next.connectTo(1207));
        QTRY_VERIFY(server.isThreadAlive(limit + 1));
        QVERIFY(next.isConnected());
        server.stop();
    }

    void silentConnectionsMakeWayAtTheLimit_data()
    {
        QTest::addColumn<QByteArray>("sent");
        const QByteArray ping = LinkTest::packet(ttPing, 1, "payload");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("31 bytes of a header") << ping.left(31);
        QTest::newRow("a header and part of its payload") << ping.left(34);
    }

    // Peers that fill every place and then send no whole request do not shut
    // a frontend out: once they have been silent long enough, the one silent
    // longest makes way for a new connection.
    void silentConnectionsMakeWayAtTheLimit()
    {
        QFETCH(QByteArray, sent);
        ZelCommunicationServerController server(1209);
        server.setSilenceLimit(300);
        QCOMPARE(server.slotStart(), 1);
        const int limit = ZelCommunicationServerController::MAX_CONNECTIONS;
        std::vector<std::unique_ptr<Client>> silent;
        for (int i = 1; i <= limit; ++i) {
            silent.push_back(std::make_unique<Client>());
            QVERIFY(silent.back()->connectTo(1209));
            QTRY_VERIFY(server.isThreadAlive(i));
            if (!sent.isEmpty())
                silent.back()->sendRaw(sent);
        }

        // Until the silent ones have been so for the limit, a newcomer is
        // closed; a later one gets in, with the next number.
        std::unique_ptr<Client> newcomer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                newcomer = std::make_unique<Client>();
                if (!newcomer->connectTo(1209))
                    return false;
                QTest::qWaitFor(
                    [&] { return !newcomer->isConnected() || server.isThreadAlive(limit + 1); }, 10000);
                return server.isThreadAlive(limit + 1);
            },
            30000));
        // The first one has been silent longest; it alone was closed.
        QVERIFY(silent.front()->waitForDisconnected());
        // The peer sees the close before the connection's thread has ended.
        QTRY_VERIFY(!server.isThreadAlive(1));
        for (int i = 2; i <= limit; ++i) {
            QVERIFY2(silent.at(size_t(i - 1))->isConnected(), qPrintable(QString::number(i)));
            QVERIFY2(server.isThreadAlive(i), qPrintable(QString::number(i)));
        }
        QVERIFY(newcomer->isConnected());
        server.stop();
    }

    // The system may refuse to accept a connection for a while (every
    // descriptor of the process in use, say); QTcpServer then stops taking
    // connections and reports the error, as done here by hand. The listener
    // takes connections again afterwards, the one that waited included.
    void acceptingResumesAfterTheSystemRefused()
    {
        ZelCommunicationServerController server(1208);
        QCOMPARE(server.slotStart(), 1);
        server.pauseAccepting();
        emit server.acceptError(QAbstractSocket::SocketResourceError);
        Client client;
        QVERIFY(client.connectTo(1208));
        QTRY_VERIFY_WITH_TIMEOUT(server.isThreadAlive(1), 15000);
        QVERIFY(m_log.warnings().contains(
            QStringLiteral("ZelCommunicationServerController: a connection could not be accepted (%1: %2); "
                           "accepting again in %3 ms")
                .arg(int(QAbstractSocket::SocketResourceError))
                .arg(server.errorString())
                .arg(ZelCommunicationServerController::ACCEPT_RETRY_MS)));
        server.stop();
        QVERIFY(client.waitForDisconnected());
    }

    void badDescriptorEndsTheThread_data()
    {
        QTest::addColumn<qintptr>("descriptor");
        QTest::addColumn<QString>("error");
        QTest::newRow("negative") << qintptr(-1) << QString();
        QTest::newRow("not a socket") << qintptr(
            987654) << QStringLiteral("Unable to create communication socket, bad descriptor: 987654");
    }

    void badDescriptorEndsTheThread()
    {
        QFETCH(qintptr, descriptor);
        QFETCH(QString, error);
        m_log.clear();
        ZelCommunicationThread thread(descriptor, 99);
        thread.start();
        QVERIFY(thread.wait(5000));
        if (!error.isEmpty())
            QVERIFY(m_log.errors().contains(error));
        QVERIFY(!m_log.contains(QStringLiteral("Communication thread 99 was started.")));
        // A reply for it is simply dropped with the thread.
        thread.enqueueReply(new ZelTask(99, ttPing, 1));
    }

    void aFailedListenSaysWhy()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 1208));
        m_log.clear();
        ZelCommunicationServerController server(1208);
        QCOMPARE(server.slotStart(), 2);
        const QString prefix
            = QStringLiteral("ZelCommunicationServerController::slotStart(): cannot listen on port 1208: ");
        const QStringList warnings = m_log.warnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(prefix) && warnings.first().size() > prefix.size(),
            qPrintable(warnings.first()));
    }

    // Requests of one connection beyond its share of the task list wait in
    // the socket, and are read, in order, once the manager takes tasks again.
    void waitingRequestsOfOneConnectionAreCapped()
    {
        ZelTaskManager *manager = ZelTaskManager::instance();
        manager->stop();
        m_log.clear();
        Client client;
        QVERIFY(client.connectTo());
        const int connection = nextConnection(0);
        QVERIFY(connection > 0);
        QByteArray burst;
        for (quint32 seq = 1; seq <= 300; ++seq)
            burst += LinkTest::packet(ttPing, seq);
        client.sendRaw(burst);

        const int cap = ZelCommunicationThread::MAX_WAITING_REQUESTS;
        QTRY_COMPARE(manager->waitingTaskCount(connection), cap);
        QTest::qWait(200);
        QCOMPARE(manager->waitingTaskCount(connection), cap);
        QCOMPARE(m_log.count(QStringLiteral("Connection %1 has %2 requests waiting; its further requests are "
                                            "read once these have been executed")
                                 .arg(connection)
                                 .arg(cap)),
            1);

        manager->start();
        const QList<Reply> replies = client.takeReplies(300, 120000);
        QCOMPARE(replies.size(), 300);
        for (int i = 0; i < replies.size(); ++i)
            QCOMPARE(replies.at(i).seqNumber(), quint32(i + 1));
    }

    // The count alone would let one connection park 256 requests of the
    // packet limit each; their payloads together are capped too. One request
    // is read while less than the cap waits, so four of a quarter of it and
    // a byte fill it.
    void waitingRequestBytesOfOneConnectionAreCapped()
    {
        ZelTaskManager *manager = ZelTaskManager::instance();
        manager->stop();
        auto restart = qScopeGuard([manager] { manager->start(); });
        m_log.clear();
        Client client;
        QVERIFY(client.connectTo());
        const int connection = nextConnection(0);
        QVERIFY(connection > 0);
        const qint64 cap = ZelCommunicationThread::MAX_WAITING_REQUEST_BYTES;
        const QByteArray quarter(int(cap / 4 + 1), 'x');
        for (quint32 seq = 1; seq <= 6; ++seq)
            client.send(ttPing, seq, quarter);

        const QString heldBack = QStringLiteral("Connection %1 has requests of %2 bytes waiting; its further "
                                                "requests are read once these have been executed")
                                     .arg(connection)
                                     .arg(4 * quarter.size());
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(heldBack), 60000);
        QCOMPARE(manager->waitingTaskCount(connection), 4);

        restart.dismiss();
        manager->start();
        const QList<Reply> replies = client.takeReplies(6, 120000);
        QCOMPARE(replies.size(), 6);
        for (int i = 0; i < replies.size(); ++i) {
            QCOMPARE(replies.at(i).seqNumber(), quint32(i + 1));
            QCOMPARE(replies.at(i).payload.size(), quarter.size());
        }
    }

    // One large reply always goes through; what waits behind the one being
    // written may not pass the packet limit.
    void repliesPilingUpCloseTheConnection()
    {
        m_log.clear();
        ZelCommunicationThread thread(-1, 98);
        // Never touched, so never made resident: one buffer shared by the
        // replies, each a little above the limit.
        const QByteArray huge(int(ZelCommunicationThread::MAX_QUEUED_REPLY_BYTES) + 1, Qt::Uninitialized);
        const auto reply = [&](const QByteArray &payload) {
            auto *task = new ZelTask(98, ttGetFullTrackInfos, 1);
            task->setData(payload);
            return task;
        };
        thread.enqueueReply(reply(huge));
        thread.enqueueReply(reply(QByteArray("progress")));
        QVERIFY(!thread.isCancelled());
        thread.enqueueReply(reply(huge));
        QVERIFY(thread.isCancelled());
        QCOMPARE(m_log.errors().size(), 1);
        QVERIFY2(m_log.errors().first().startsWith(QStringLiteral(
                     "ZelCommunicationThread::enqueueReply(): connection 98 does not take its replies")),
            qPrintable(m_log.errors().first()));
    }

    void aPeerThatTakesNoByteIsClosed()
    {
        ZelCommunicationServerController *server = ZelCommunicationServerController::instance();
        server->setWriteStallTimeout(500);
        const auto restore
            = qScopeGuard([server] { server->setWriteStallTimeout(ZelCommunicationThread::IO_TIMEOUT_MS); });
        DeafPeer deaf;
        const int connection = openDeafPeer(deaf);
        QVERIFY(connection > 0);

        const QString closed = QStringLiteral(
            "ZelCommunicationThread::writePacket(): connection %1 accepted no byte for 500 ms, "
            "closing the connection")
                                   .arg(connection);
        QTRY_VERIFY_WITH_TIMEOUT(m_log.errors().contains(closed), 10000);
        QTRY_VERIFY(!server->isThreadAlive(connection));
    }

    // stop() gets connection threads out of a write that cannot progress
    // and out of a payload that does not come at once, instead of after the
    // peer's time-out or never.
    void stopReturnsWhileAReplyIsStuck()
    {
        ZelCommunicationServerController *server = ZelCommunicationServerController::instance();
        DeafPeer deaf;
        const int connection = openDeafPeer(deaf);
        QVERIFY(connection > 0);
        QTRY_VERIFY(m_log.contains(QStringLiteral("Have written %1 of %1 bytes of data for seq number 1")
                                       .arg(LinkTest::HeaderSize + 8 * 1024 * 1024)));
        Client halfway;
        QVERIFY(halfway.connectTo());
        halfway.sendRaw(LinkTest::packet(ttPing, 5, QByteArray(100, 'x')).left(LinkTest::HeaderSize + 10));
        QTRY_VERIFY(m_log.contains(QStringLiteral("Attempt to read 100 bytes of packet data")));

        QElapsedTimer timer;
        timer.start();
        server->stop();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!server->isThreadAlive(connection));
        QCOMPARE(server->slotStart(), 1);
    }

    void replyGoesOnlyToTheConnectionThatAsked()
    {
        Client asking, other;
        QVERIFY(asking.connectTo());
        QVERIFY(other.connectTo());
        asking.send(ttPing, 100, "mine");
        other.send(ttPing, 200, "yours");
        Reply reply;
        QVERIFY(asking.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 100u);
        QVERIFY(other.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 200u);
        QVERIFY(asking.staysQuiet(200));
        QVERIFY(other.staysQuiet(0));
    }
};

QTEST_MAIN(TestCommunicationServer)
#include "tst_communicationserver.moc"
