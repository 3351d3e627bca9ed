// The link's framing against a scripted peer on port 1205: replies split
// over writes or packed into one, several replies to the standing progress
// request, and the broken streams a real server never sends.

#include "appstoredir.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "scriptedpeer.h"
#include "zelauthtoken.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelsettings.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

ZelTaskManager *manager()
{
    return ZelTaskManager::instance();
}

// Serves both as what the peer sends and as what the tests expect back, so payloads are compared
// byte for byte. Each string is a 4-byte length and two bytes per character: 4 + 14 for "0.32.03"
// and 4 + 10 for "Linux", 32 bytes in all.
QByteArray versionPayload()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Has to come before the first write, since the stream version fixes how the strings are laid
    // out.
    out.setVersion(ZEL_STREAM_VERSION);
    out << QStringLiteral("0.32.03") << QStringLiteral("Linux");
    return bytes;
}

int requestsInStatus(int status)
{
    int count = 0;
    for (const ZelTaskPtr &task : manager()->queuedTasks())
        count += task->status == status ? 1 : 0;
    return count;
}

} // namespace

class TestLinkFraming : public QObject
{
    Q_OBJECT

private:
    // The link holds a pointer to the receiver. Members are destroyed in reverse order, so the
    // link, declared last, goes before the receiver and the peer.
    ScriptedPeer m_peer;
    LinkReceiver m_receiver;
    std::unique_ptr<LinkThread> m_link;

    // A request of the listener answered by the peer with a whole packet:
    // the link frames what comes after a fault.
    bool roundTrip()
    {
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        LinkTest::Reply request;
        // Takes the next request the peer has received, so callers must have read their own
        // requests first; one of another type left over makes this return false.
        if (!m_peer.waitForRequest(&request) || request.type() != ttGetServerVersion)
            return false;
        m_peer.send(ScriptedPeer::packet(request.type(), request.seqNumber(), versionPayload()));
        return listener.waitForReplies(1) && listener.replies.first().payload == versionPayload();
    }

    bool reconnect()
    {
        // Taken before the reconnect, so that a connection already counted cannot pass for the new
        // one.
        const int connections = m_peer.connectionCount();
        m_receiver.clear();
        m_link->thread().reconnect();
        return QTest::qWaitFor(
                   [&] {
                       // The result is not used: the call only gives the peer a short time to
                       // accept, and the count decides. The link's state is looked at only once
                       // the new connection is there.
                       m_peer.waitForConnection(100);
                       return m_peer.connectionCount() > connections;
                   },
                   30000)
            && m_receiver.waitForState(ssConnected);
    }

private slots:
    // The order matters: program path and retry divisor are set before the link thread exists, and
    // the peer already listens when the link makes its first attempt.
    void initTestCase()
    {
        QVERIFY(startFrontend());
        // No server program is to be started here.
        ZelCommunicationSocketController::setServerProgramPath(
            QDir::temp().filePath(QStringLiteral("none/CorvaneServer")));
        ZelCommunicationSocketController::setRetryDelayDivisor(10);
        QVERIFY(m_peer.listen());
        m_link = std::make_unique<LinkThread>(&m_receiver);
        QVERIFY(m_peer.waitForConnection());
        QVERIFY(m_receiver.waitForState(ssConnected));
    }

    void cleanupTestCase() { m_link.reset(); }

    // Replies are delivered in arrival order, so once a later request's reply
    // has come, any second copy of an earlier reply would have come before it.
    bool nothingMoreArrives(RecordingListener &listener)
    {
        // QtTest does not run this slot as a test, because it takes an argument. The extra round
        // trip uses a listener of its own, so the count here grows only by a stray reply.
        const int before = listener.replies.size();
        return roundTrip() && listener.replies.size() == before;
    }

    // Has to stay the first test that sends a request: QtTest runs slots in the order of
    // declaration, and any earlier request would have taken number 1.
    void firstRequestIsNumberOneAndAnEmptyPayloadIsBareHeader()
    {
        RecordingListener listener;
        manager()->addGetLibrariesTask(listener.listenerId());
        LinkTest::Reply request;
        QVERIFY(m_peer.waitForRequest(&request));
        QCOMPARE(request.seqNumber(), 1u);
        QCOMPARE(request.type(), int(ttGetLibraries));
        QCOMPARE(request.header.headerChecksum, request.header.expectedHeaderChecksum());
        QCOMPARE(request.header.dataSize, 0u);
        QCOMPARE(request.header.dataChecksum, 0u);
        m_peer.send(ScriptedPeer::packet(request.type(), request.seqNumber()));
        QVERIFY(listener.waitForReplies(1));
        QVERIFY(listener.replies.first().payload.isEmpty());
    }

    void replySplitOverThreeWritesArrivesOnce()
    {
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        LinkTest::Reply request;
        QVERIFY(m_peer.waitForRequest(&request));
        const QByteArray packet = ScriptedPeer::packet(request.type(), request.seqNumber(), versionPayload());
        // Bytes 0 to 9 go first, then 10 to 39, then the rest. The pauses give the link time to
        // read each piece by itself instead of finding them joined.
        m_peer.send(packet.left(10));
        QTest::qWait(50);
        m_peer.send(packet.mid(10, 30));
        QTest::qWait(50);
        // 40 bytes are in by now and the packet is still incomplete, so nothing may have been
        // delivered.
        QVERIFY(listener.replies.isEmpty());
        m_peer.send(packet.mid(40));
        QVERIFY(listener.waitForReplies(1));
        // Comes before the count, which would otherwise miss a second copy still on its way.
        QVERIFY(nothingMoreArrives(listener));
        QCOMPARE(listener.replies.size(), 1);
        QCOMPARE(listener.replies.first().type, int(ttGetServerVersion));
        QCOMPARE(listener.replies.first().seqNumber, request.seqNumber());
        QCOMPARE(listener.replies.first().payload, versionPayload());
    }

    void twoRepliesInOneWriteArriveInOrder()
    {
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        manager()->addGetLibrariesTask(listener.listenerId());
        LinkTest::Reply first;
        LinkTest::Reply second;
        QVERIFY(m_peer.waitForRequest(&first));
        // Both requests are read before either is answered, so two are outstanding when the joined
        // replies arrive.
        QVERIFY(m_peer.waitForRequest(&second));
        QCOMPARE(second.seqNumber(), first.seqNumber() + 1);
        m_peer.send(ScriptedPeer::packet(first.type(), first.seqNumber(), versionPayload())
            + ScriptedPeer::packet(second.type(), second.seqNumber(), QByteArray(3, 'x')));
        QVERIFY(listener.waitForReplies(2));
        QVERIFY(nothingMoreArrives(listener));
        QCOMPARE(listener.replies.size(), 2);
        QCOMPARE(listener.replies.at(0).type, int(ttGetServerVersion));
        QCOMPARE(listener.replies.at(1).type, int(ttGetLibraries));
        QCOMPARE(listener.replies.at(1).payload, QByteArray(3, 'x'));
    }

    void everyProgressReplyReachesTheListener()
    {
        RecordingListener listener;
        manager()->addListenProgressTask(listener.listenerId());
        LinkTest::Reply request;
        QVERIFY(m_peer.waitForRequest(&request));
        QCOMPARE(request.type(), int(ttListenProgress));
        m_peer.send(ScriptedPeer::packet(ttListenProgress, request.seqNumber(), "1"));
        // All three replies carry the number of the one request. The first travels alone, the
        // other two share a write, so the request must outlive both kinds of arrival.
        m_peer.send(ScriptedPeer::packet(ttListenProgress, request.seqNumber(), "2")
            + ScriptedPeer::packet(ttListenProgress, request.seqNumber(), "3"));
        QVERIFY(listener.waitForReplies(3));
        QCOMPARE(listener.replies.at(0).payload, QByteArray("1"));
        QCOMPARE(listener.replies.at(2).payload, QByteArray("3"));
        QVERIFY(!listener.replies.at(2).oneShot);
        // The request itself stays, sent, for the next progress message.
        const QList<ZelTaskPtr> queued = manager()->queuedTasks();
        // A size of 1 also shows that the answered requests of earlier tests have left the queue.
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first()->taskType, int(ttListenProgress));
        QCOMPARE(queued.first()->status, int(ZelTask::tsSent));
    }

    void replyToNoRequestIsSkipped()
    {
        LogCapture log;
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        LinkTest::Reply request;
        QVERIFY(m_peer.waitForRequest(&request));
        // The stray packet goes first. The link has to step over its payload as well as its header
        // to find the real reply behind it, and by the time that one is delivered a wrongly
        // delivered stray would have been counted.
        m_peer.send(ScriptedPeer::packet(ttGetServerVersion, 99999, versionPayload())
            + ScriptedPeer::packet(request.type(), request.seqNumber(), versionPayload()));
        QVERIFY(listener.waitForReplies(1));
        QCOMPARE(listener.replies.size(), 1);
        QVERIFY(log.texts().contains(QStringLiteral("Task for seq 99999 not found")));
    }

    void logLinesHoldNoPayload()
    {
        LogCapture log;
        RecordingListener listener;
        manager()->addListNetworkShareTask({ QStringLiteral("nas") },
            ZelAuthToken(QStringLiteral("ann"), QStringLiteral("pw-4711-secret")), listener.listenerId());
        LinkTest::Reply request;
        QVERIFY(m_peer.waitForRequest(&request));
        // The request's own payload is sent back, so the same bytes pass through the link in both
        // directions.
        m_peer.send(ScriptedPeer::packet(request.type(), request.seqNumber(), request.payload));
        QVERIFY(listener.waitForReplies(1));
        // Shows that sending and receiving were logged at all; without such lines the absence of
        // the password would prove nothing.
        QVERIFY(log.texts().filter(QStringLiteral("<<< Sending ")).size() >= 1);
        QVERIFY(log.texts().filter(QStringLiteral(">>> Got new response ")).size() >= 1);
        const QString text = log.lines().join(QLatin1Char('\n'));
        QVERIFY(!text.contains(QStringLiteral("pw-4711-secret")));
    }

    void foreignGreetingEndsTheLink()
    {
        LogCapture log;
        // Cleared before the greeting goes out, so that the exact comparison below sees the errors
        // of this connection only.
        m_receiver.clear();
        m_peer.send(QByteArrayLiteral("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"));
        QVERIFY(m_receiver.waitForError());
        QCOMPARE(m_receiver.errors, QStringList { "Looks like some program already uses port 1205" });
        QVERIFY(m_receiver.waitForState(ssDisconnected));
        QVERIFY(log.errors().contains(QStringLiteral("Wrong magic number!")));
        QVERIFY(m_peer.waitForDisconnected());
        // The progress request of an earlier test was sent on that connection.
        QVERIFY(QTest::qWaitFor([] { return requestsInStatus(ZelTask::tsSent) == 0; }, 10000));
        QVERIFY(reconnect());
        // Were the progress request sent again on the new connection, the peer would read it first
        // and this would fail on its type.
        QVERIFY(roundTrip());
    }

    // Each row runs the test once. The limit is 256 * 1024 * 1024 = 268435456, and the first row
    // announces one byte more. An empty log line means that no log text is checked.
    void brokenPacketEndsTheLinkAndTheNextOneFramesCleanly_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("payload above the limit")
            << "size"
            << "Packet data size 268435457 is above the limit of 268435456 bytes, closing the connection";
        QTest::newRow("wrong payload checksum") << "checksum"
                                                << "dataChk != ph->dataChecksum";
        QTest::newRow("connection closed inside a packet") << "cut" << QString();
    }

    void brokenPacketEndsTheLinkAndTheNextOneFramesCleanly()
    {
        QFETCH(QString, fault);
        QFETCH(QString, logLine);
        LogCapture log;
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        LinkTest::Reply request;
        QVERIFY(m_peer.waitForRequest(&request));
        // Done once the request has arrived and before the broken bytes go out, so the wait for
        // ssDisconnected can only be met by what this row causes.
        m_receiver.clear();

        QByteArray packet = ScriptedPeer::packet(request.type(), request.seqNumber(), versionPayload());
        if (fault == QLatin1String("size")) {
            pktHead head = makePacketHeader(request.type(), request.seqNumber(), versionPayload());
            head.dataSize = MAX_PACKET_DATA_SIZE + 1;
            // Only 32 bytes follow the announced 268435457: the link has to refuse on the header
            // alone, as waiting for the rest would never end.
            m_peer.send(head.toBytes() + versionPayload());
        } else if (fault == QLatin1String("checksum")) {
            // Flips the lowest bit of the last payload byte, turning the "x" of "Linux" (0x78)
            // into "y" (0x79). Length and header stay as they were, so only the payload checksum
            // can tell.
            packet[packet.size() - 1] = char(packet.at(packet.size() - 1) ^ 0x01);
            m_peer.send(packet);
        } else {
            // Part of a packet, then the end: its bytes must not open the
            // next connection's first packet.
            m_peer.send(packet.left(20));
            m_peer.finishSending();
        }
        QVERIFY(m_receiver.waitForState(ssDisconnected));
        QVERIFY(m_peer.waitForDisconnected());
        if (!logLine.isEmpty())
            QVERIFY(log.errors().contains(logLine));
        QVERIFY(listener.replies.isEmpty());
        // Its reply cannot come any more: the request is not kept waiting.
        QVERIFY(QTest::qWaitFor([] { return manager()->queuedTasks().isEmpty(); }, 10000));

        // Every row leaves a working link behind, which the next row needs for its own request.
        QVERIFY(reconnect());
        QVERIFY(roundTrip());
        // Checked again after the round trip, because the first listener still exists and would
        // have received a late reply to the abandoned request.
        QVERIFY(listener.replies.isEmpty());
    }
};

QTEST_MAIN(TestLinkFraming)
#include "tst_linkframing.moc"
