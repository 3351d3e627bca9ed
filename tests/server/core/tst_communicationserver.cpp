#include "linkclient.h"
#include "logcapture.h"
#include "zelcommunicationservercontroller.h"
#include "zelcommunicationthread.h"
#include "zeltask.h"
#include "zeltaskmanager.h"

#include <QRegularExpression>
#include <QtTest>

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
        static const QRegularExpression started(QStringLiteral("^Communication thread (\\d+) was started\\.$"));
        int number = -1;
        for (const QString &text : m_log.texts()) {
            const QRegularExpressionMatch match = started.match(text);
            if (match.hasMatch())
                number = match.captured(1).toInt();
        }
        return number;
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
                                     << QStringList{QStringLiteral("pktHead.magicNumber != MAGIC_NUMBER")};

        Header badChecksum;
        badChecksum.type = ttPing;
        badChecksum.seqNumber = 77;
        badChecksum.dataSize = 4;
        badChecksum.dataChecksum = LinkTest::checksum("abcd") + 1;
        QTest::newRow("payload checksum")
            << badChecksum.toBytes() + "abcd"
            << QStringList{QStringLiteral("dataChk != pktHead.dataChecksum"), QStringLiteral("task->seqNumber = 77"),
                           QStringLiteral("task->dataSize = 4"),
                           QStringLiteral("pktHead.dataChecksum = %1").arg(LinkTest::checksum("abcd") + 1),
                           QStringLiteral("dataChk = %1").arg(LinkTest::checksum("abcd"))};

        Header emptyWithChecksum;
        emptyWithChecksum.type = ttPing;
        emptyWithChecksum.seqNumber = 78;
        emptyWithChecksum.dataChecksum = 1;
        QTest::newRow("empty payload, checksum not 0")
            << emptyWithChecksum.toBytes()
            << QStringList{QStringLiteral("dataChk != pktHead.dataChecksum"), QStringLiteral("task->seqNumber = 78"),
                           QStringLiteral("task->dataSize = 0"), QStringLiteral("pktHead.dataChecksum = 1"),
                           QStringLiteral("dataChk = 0")};

        // Oversize announcements are refused before any payload is awaited or
        // reserved; the bytes that would follow are never sent.
        const QString oversize = QStringLiteral("Packet data size %1 is above the limit of %2 bytes, closing the connection");
        for (quint32 size : {ZelCommunicationThread::MAX_PACKET_DATA_SIZE + 1, 0xFFFFFFFFu}) {
            Header huge;
            huge.type = ttPing;
            huge.dataSize = size;
            QTest::addRow("dataSize %u", size)
                << huge.toBytes()
                << QStringList{oversize.arg(size).arg(ZelCommunicationThread::MAX_PACKET_DATA_SIZE)};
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

    void badDescriptorEndsTheThread_data()
    {
        QTest::addColumn<qintptr>("descriptor");
        QTest::addColumn<QString>("error");
        QTest::newRow("negative") << qintptr(-1) << QString();
        QTest::newRow("not a socket") << qintptr(987654)
                                      << QStringLiteral("Unable to create communication socket, bad descriptor: 987654");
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
