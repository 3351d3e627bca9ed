#include "deafpeer.h"
#include "hostilevariants.h"
#include "plainsocket.h"
#include "serverprogram.h"
#include "taskrequests.h"
#include "zellibrary.h"
#include "zeltasktype.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>

using LinkTest::Client;
using LinkTest::payloadOf;
using LinkTest::Reply;
using LinkTest::TaskClient;

// The real server program as a hostile or broken peer meets it: values of
// types no setting holds, floods of requests, and a frontend that stops
// reading. Every case leaves the server answering, storing nothing it was
// not asked to, and able to shut down.
class TestHostilePeer : public QObject
{
    Q_OBJECT

private:
    static const QString refusedLine;

    std::unique_ptr<ServerProgram> m_server;
    TaskClient m_client;

    bool pingAnswered(TaskClient &client)
    {
        Reply reply;
        return client.request(ttPing, QByteArray("still here"), &reply) && reply.payload == "still here";
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        m_server = std::make_unique<ServerProgram>();
        QVERIFY2(m_server->start(), qPrintable(m_server->process().errorString()));
        QVERIFY(m_server->waitUntilUp());
        QVERIFY(m_client.connect());
    }

    void cleanupTestCase()
    {
        if (m_server)
            m_server->stop(10000);
    }

    void settingsOfForeignTypesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("value");
        for (const auto &hostile : HostileVariants::all())
            QTest::newRow(qPrintable(hostile.first)) << hostile.second;
    }

    void settingsOfForeignTypesAreRefused()
    {
        QFETCH(QByteArray, value);
        const int refusedBefore = int(m_server->log().count(refusedLine));
        // A plain pair first: it must not be stored either.
        const QByteArray request = HostileVariants::settingsPairs(
            QStringLiteral("Marker"), QStringLiteral("stored"), QStringLiteral("Hostile"), value);

        Reply reply;
        QVERIFY(m_client.request(ttSetServerSettings, request, &reply));
        QVERIFY(reply.payload.isEmpty());
        QVERIFY(pingAnswered(m_client));
        QCOMPARE(int(m_server->log().count(refusedLine)), refusedBefore + 1);
        QSettings settings(m_server->settingsFile(), QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("Server/Marker")));
        QVERIFY(!settings.contains(QStringLiteral("Server/Hostile")));
        QCOMPARE(m_server->process().state(), QProcess::Running);
    }

    // A burst on one connection is held back in its socket once it fills
    // that connection's share of the task list (whether it gets that far
    // depends on the machine's speed; the cap itself is tested with the task
    // manager stopped): a ping on another connection waits behind that share
    // at most, answered within a second, and no ping of the burst is lost.
    void aBurstOfPingsDoesNotHoldUpAnotherConnection()
    {
        constexpr quint32 burstSize = 600;
        TaskClient other;
        QVERIFY(other.connect());
        Client flood;
        QVERIFY(flood.connectTo());
        QByteArray burst;
        for (quint32 seq = 1; seq <= burstSize; ++seq)
            burst += LinkTest::packet(ttPing, seq);
        flood.sendRaw(burst);

        QElapsedTimer answered;
        answered.start();
        Reply reply;
        QVERIFY(other.request(ttPing, QByteArray("mine"), &reply, 60000));
        QCOMPARE(reply.payload, QByteArray("mine"));
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(answered.elapsed())));

        const QList<Reply> replies = flood.takeReplies(int(burstSize), 60000);
        QCOMPARE(replies.size(), qsizetype(burstSize));
        for (quint32 seq = 1; seq <= burstSize; ++seq)
            QCOMPARE(replies.at(int(seq) - 1).seqNumber(), seq);
    }

    // The listeners a connection keeps are capped; progress still reaches it
    // once per change.
    void manyListenersOnOneConnection()
    {
        Client listener;
        QVERIFY(listener.connectTo());
        for (quint32 seq = 1; seq <= 20; ++seq)
            listener.send(ttListenProgress, seq);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server->log().count(QStringLiteral("Add listener for thread")) >= 20, 20000);

        // Renaming a library makes one progress change at its start and one
        // at its end.
        Reply reply;
        QVERIFY(m_client.request(
            ttUpdateLibrary, payloadOf(ZelLibrary(-1, QStringLiteral("None"), QString())), &reply));
        const QList<Reply> progress = listener.takeReplies(2, 5000);
        QCOMPARE(progress.size(), 2);
        // The oldest listeners were ended: the one that answers is the
        // oldest of the last eight.
        QCOMPARE(progress.first().seqNumber(), 13u);
        QCOMPARE(progress.last().seqNumber(), 13u);
        QVERIFY(listener.staysQuiet(300));
    }

    // Players that send half a request head to the media server and end
    // their stream are refused; the refusal goes to them alone. Meanwhile
    // other clients fetch the device description and frontends ping over
    // new link connections, and every answer is exactly theirs.
    void halfRequestsReachNoOtherConnection()
    {
        const QByteArray fetch = "GET /upnp/description.xml HTTP/1.1\r\nHost: 127.0.0.1:56565\r\n"
                                 "Connection: close\r\n\r\n";
        QByteArray description;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int descriptor = PlainSocket::connectFrom("127.0.0.1", 56565);
                const QByteArray answer = descriptor >= 0 && PlainSocket::sendWhole(descriptor, fetch)
                    ? PlainSocket::readToEnd(descriptor)
                    : QByteArray();
                ::close(descriptor);
                description = answer.mid(answer.indexOf("\r\n\r\n") + 4);
                return answer.startsWith("HTTP/1.1 200 ") && !description.isEmpty();
            },
            20000));

        std::atomic<bool> stop { false };
        std::atomic<int> refused { 0 }, fetched { 0 }, pinged { 0 }, wrong { 0 };
        QMutex firstWrongMutex;
        QByteArray firstWrong;
        const auto fault = [&](const QByteArray &what) {
            if (wrong++ == 0) {
                QMutexLocker locker(&firstWrongMutex);
                firstWrong = what.left(300);
            }
        };
        QList<QThread *> threads;
        for (int i = 0; i < 4; ++i) {
            threads.append(QThread::create([&] {
                while (!stop) {
                    const int descriptor = PlainSocket::connectFrom("127.0.0.1", 56565);
                    if (descriptor >= 0
                        && PlainSocket::sendWhole(descriptor, "GET /upnp/description.xml HTTP/1.1\r\nHo")) {
                        ::shutdown(descriptor, SHUT_WR);
                        const QByteArray answer = PlainSocket::readToEnd(descriptor);
                        answer.startsWith("HTTP/1.1 408 ") && answer.endsWith("\r\n\r\n")
                                && answer.count("HTTP/") == 1
                            ? void(++refused)
                            : fault("half request: " + answer);
                    } else {
                        fault("half request not sent: " + QByteArray(descriptor < 0 ? "connect: " : "send: ")
                            + QByteArray(strerror(errno)));
                    }
                    ::close(descriptor);
                }
            }));
            threads.append(QThread::create([&] {
                while (!stop) {
                    const int descriptor = PlainSocket::connectFrom("127.0.0.1", 56565);
                    const QByteArray answer = descriptor >= 0 && PlainSocket::sendWhole(descriptor, fetch)
                        ? PlainSocket::readToEnd(descriptor)
                        : QByteArray();
                    ::close(descriptor);
                    const int end = answer.indexOf("\r\n\r\n");
                    answer.startsWith("HTTP/1.1 200 ") && end > 0 && answer.mid(end + 4) == description
                        ? void(++fetched)
                        : fault("description: " + answer);
                }
            }));
            threads.append(QThread::create([&, i] {
                for (quint32 seq = 1; !stop; ++seq) {
                    const QByteArray ping = LinkTest::packet(
                        ttPing, seq, "ping " + QByteArray::number(i) + '.' + QByteArray::number(seq));
                    const int descriptor = PlainSocket::connectFrom("127.0.0.1", 1205);
                    QByteArray answer(ping.size(), '\0');
                    const bool sent = descriptor >= 0 && PlainSocket::sendWhole(descriptor, ping);
                    const ssize_t got
                        = sent ? ::recv(descriptor, answer.data(), size_t(answer.size()), MSG_WAITALL) : -1;
                    ::close(descriptor);
                    got == ping.size() && answer == ping
                        ? void(++pinged)
                        : fault("ping: " + answer.left(qMax<ssize_t>(0, got)));
                }
            }));
        }
        for (QThread *thread : std::as_const(threads))
            thread->start();
        QTest::qWait(10000);
        stop = true;
        for (QThread *thread : std::as_const(threads)) {
            QVERIFY(thread->wait(120000));
            delete thread;
        }
        QVERIFY2(wrong.load() == 0,
            qPrintable(QStringLiteral("%1 wrong answers (%2 refused, %3 fetched, %4 pinged), the first: %5")
                           .arg(wrong.load())
                           .arg(refused.load())
                           .arg(fetched.load())
                           .arg(pinged.load())
                           .arg(QString::fromLatin1(firstWrong))));
        QVERIFY(refused.load() > 0);
        QVERIFY(fetched.load() > 0);
        QVERIFY(pinged.load() > 0);
    }

    // A frontend that stops reading while progress flows neither pins the
    // server nor keeps it from shutting down within its bound.
    void aPeerThatStopsReadingDoesNotBlockTheShutDown()
    {
        DeafPeer deaf;
        QVERIFY(deaf.connectTo(1205));
        QByteArray requests = LinkTest::packet(ttListenProgress, 1);
        const QByteArray big(1024 * 1024, 'x');
        for (quint32 seq = 2; seq < 18; ++seq)
            requests += LinkTest::packet(ttPing, seq, big);
        deaf.send(requests, 3000);

        // Progress keeps coming for the deaf peer; others are still served.
        for (int i = 0; i < 3; ++i) {
            Reply reply;
            QVERIFY(
                m_client.request(ttUpdateLibrary, payloadOf(ZelLibrary(-1, QString(), QString())), &reply));
        }
        QVERIFY(pingAnswered(m_client));

        QVERIFY(m_server->stop(6000));
        QCOMPARE(m_server->process().exitCode(), 0);
        QVERIFY(m_server->log().contains(
            QStringLiteral("All tasks stopped. Disable the logger and shutdown the server.")));
    }
};

const QString TestHostilePeer::refusedLine
    = QStringLiteral("ZelServerTaskHandlers::setServerSettings(): the request cannot be read");

QTEST_MAIN(TestHostilePeer)
#include "tst_hostilepeer.moc"
