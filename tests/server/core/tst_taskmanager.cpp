/*
 * Drives the task manager singleton over real client connections and observes it from three sides:
 * the replies on the socket, the server's log lines and the manager's own task list. The progress
 * tests register a listener, wait for the log line that confirms it, and then push states into the
 * manager from the test itself. The handler tests install small handlers and send a ping behind
 * the request, so that the ping's reply marks the moment the request has been dealt with. The
 * manager, its handlers and the captured log last for the whole run, so the helpers compare log
 * state before and after a step.
 */
#include "linkclient.h"
#include "logcapture.h"
#include "streamhelpers.h"
#include "zelauthexception.h"
#include "zelcommunicationservercontroller.h"
#include "zelsecurityexception.h"
#include "zeltask.h"
#include "zeltaskmanager.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

using LinkTest::Client;
using LinkTest::Reply;

// The server's task manager over the real link: handler dispatch and endings,
// and the progress hub with its ttListenProgress listeners.
class TestTaskManager : public QObject
{
    Q_OBJECT

private:
    // Not cleared anywhere in this class: a line's mere presence may stem from an earlier test,
    // which is why the helpers look for a rise in a number or a count.
    LogCapture m_log;
    // Borrowed singleton, set in initTestCase and never deleted here.
    ZelTaskManager *m_manager = nullptr;
    // The jobs' idle state as the manager sees it; replaced by single tests.
    std::function<bool()> m_jobsIdle = [] { return true; };

    // Scans the whole log and keeps the highest number, so lines logged out of order do no harm:
    // threads 4 and 3 give 4. The result is 0 while no connection has been started.
    int lastConnectionNumber() const
    {
        // Static because the function is polled and the pattern should be compiled once. The
        // anchors demand the complete line.
        static const QRegularExpression started(QStringLiteral("^Communication thread (\\d+) was started\\.$"));
        int number = 0;
        for (const QString &text : m_log.texts()) {
            const QRegularExpressionMatch match = started.match(text);
            if (match.hasMatch())
                number = qMax(number, match.captured(1).toInt());
        }
        return number;
    }

    // Connects and returns the connection's number on the server, 0 on failure.
    int open(Client &client)
    {
        // Must be read before connecting. The server may log the new thread before connectTo
        // returns, and a later reading would wait for a number that never comes.
        const int before = lastConnectionNumber();
        if (!client.connectTo())
            return 0;
        if (!QTest::qWaitFor([&] { return lastConnectionNumber() > before; }, 5000))
            return 0;
        return lastConnectionNumber();
    }

    // Sends a progress listener and waits until the manager has taken it.
    bool listen(Client &client, int connection, quint32 seqNumber)
    {
        const QString added = QStringLiteral("Add listener for thread %1").arg(connection);
        // A count rather than a presence test: for a second listener on the same connection the
        // line is already there, and only the step from 1 to 2 proves that the new one was taken.
        const int before = m_log.count(added);
        client.send(ttListenProgress, seqNumber);
        return QTest::qWaitFor([&] { return m_log.count(added) > before; }, 5000);
    }

    static sProgressState progressOf(const Reply &reply) { return readBytes<sProgressState>(reply.payload); }

    // The client gets no sign when the manager drops a task, so the list is polled for up to five
    // seconds.
    bool taskIsGone(quint32 seqNumber)
    {
        return QTest::qWaitFor([&] { return m_manager->findTaskBySeqNumber(seqNumber).isNull(); }, 5000);
    }

private slots:
    // Let every connection and the manager's loop end before the process
    // takes its globals down.
    void cleanupTestCase()
    {
        // The connections stop first, so that no request comes in for a manager whose loop has
        // ended.
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
    }

    void initTestCase()
    {
        m_manager = ZelTaskManager::instance();
        // The check reads the member at each call, so a test changes the answer just by assigning
        // m_jobsIdle.
        m_manager->addJobIdleCheck([this] { return m_jobsIdle(); });
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
    }

    // Runs before each test function and each data row. It also replaces the function left by
    // listenerNeverWaitsOnAJobThatReportsProgress, which refers to locals of that test.
    void init() { m_jobsIdle = [] { return true; }; }

    void twoListenersOnOneConnectionGetOneCopy()
    {
        Client client;
        const int connection = open(client);
        QVERIFY(connection > 0);
        QVERIFY(listen(client, connection, 11));
        QVERIFY(listen(client, connection, 12));
        // With the jobs idle, neither listener is told the last state, so the next message can
        // only stem from the change below.
        QVERIFY(client.staysQuiet(200));

        m_manager->smProgressStateChanged(sProgressState(5, 40, QStringLiteral("Scanning"), "report"));
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.type(), int(ttListenProgress));
        QCOMPARE(reply.seqNumber(), 11u);
        const sProgressState progress = progressOf(reply);
        QCOMPARE(progress.state, 5);
        QCOMPARE(progress.progress, 40);
        QCOMPARE(progress.text, QStringLiteral("Scanning"));
        QCOMPARE(progress.data, QByteArray("report"));
        // A copy for listener 12 would turn up in this interval.
        QVERIFY(client.staysQuiet(300));
        const QString already = QStringLiteral("Progress was already sent for thread: %1").arg(connection);
        QCOMPARE(m_log.count(already), 1);
        QVERIFY(m_log.errors().contains(already));

        // The listener stays open for the next change.
        m_manager->stopAbstractProgress();
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 11u);
        QCOMPARE(progressOf(reply).state, 2);
    }

    void listenerOfAClosedConnectionIsDropped()
    {
        Client gone, staying;
        const int goneNumber = open(gone);
        const int stayingNumber = open(staying);
        QVERIFY(goneNumber > 0 && stayingNumber > 0);
        QVERIFY(listen(gone, goneNumber, 9001));
        QVERIFY(listen(staying, stayingNumber, 9002));
        gone.close();
        // The connection's thread has to be over before the broadcast, or the manager could still
        // find it alive and keep its listener.
        QTRY_VERIFY(!ZelCommunicationServerController::instance()->isThreadAlive(goneNumber));
        // Closing the connection does not end its listener by itself; the next broadcast finds it
        // orphaned and drops it, as the checks below show.
        QVERIFY(m_manager->findTaskBySeqNumber(9001).isNull() == false);

        m_manager->startAbstractProgress(QStringLiteral("Updating DB..."));
        Reply reply;
        QVERIFY(staying.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 9002u);
        QCOMPARE(progressOf(reply).state, 1);
        QCOMPARE(progressOf(reply).text, QStringLiteral("Updating DB..."));
        QVERIFY(taskIsGone(9001));
        QVERIFY(m_manager->findTaskBySeqNumber(9002).isNull() == false);
        // Comparing the end of the line keeps thread 1 from matching a line about thread 12.
        for (const QString &text : m_log.texts())
            QVERIFY2(!text.endsWith(QStringLiteral(" found for thread: %1").arg(goneNumber)), qPrintable(text));
    }

    void progressIsClamped_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("received");
        QTest::newRow("below 0") << -5 << 0;
        QTest::newRow("above 100") << 150 << 100;
        QTest::newRow("in range") << 37 << 37;
    }

    void progressIsClamped()
    {
        QFETCH(int, sent);
        QFETCH(int, received);
        Client client;
        const int connection = open(client);
        QVERIFY(listen(client, connection, 300));
        m_manager->smProgressStateChanged(sProgressState(5, sent, QStringLiteral("Adding files")));
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(progressOf(reply).progress, received);
        // The kept state is limited too, not only the message: 150 is remembered as 100, which is
        // what a later listener would be given.
        QCOMPARE(m_manager->lastState().progress, received);
    }

    void newListenerGetsTheLastStateOnlyWhileAJobRuns()
    {
        m_jobsIdle = [] { return false; };
        // Nobody from this test listens yet; the manager has to keep this state for the client
        // that connects next.
        m_manager->smProgressStateChanged(sProgressState(5, 60, QStringLiteral("Finding Cover Art")));

        Client late;
        const int lateNumber = open(late);
        QVERIFY(listen(late, lateNumber, 400));
        Reply reply;
        QVERIFY(late.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 400u);
        QCOMPARE(progressOf(reply).progress, 60);
        QCOMPARE(progressOf(reply).text, QStringLiteral("Finding Cover Art"));

        // The kept state is still the one at 60 percent. Only the idle answer has changed, and
        // that alone must silence the second client.
        m_jobsIdle = [] { return true; };
        Client idle;
        const int idleNumber = open(idle);
        QVERIFY(listen(idle, idleNumber, 401));
        QVERIFY(idle.staysQuiet(300));
    }

    // A job reports progress while holding its own lock, and the new
    // listener's handler asks that job whether it is idle. The handler must
    // not hold the listener's mutex while it asks, or the two wait on each
    // other for ever.
    void listenerNeverWaitsOnAJobThatReportsProgress()
    {
        QMutex jobLock;
        QSemaphore asking;
        // Signals first and locks second, so the job knows that the handler is inside the check
        // before the check blocks on the lock.
        m_jobsIdle = [&] {
            asking.release();
            QMutexLocker locker(&jobLock);
            return true;
        };

        Client client;
        const int connection = open(client);
        QVERIFY(connection > 0);
        QFuture<void> job = QtConcurrent::run([&] {
            QMutexLocker locker(&jobLock);
            // The semaphore remembers an early release, so it makes no difference whether the
            // handler asks before or after the job has taken its lock.
            asking.acquire();
            m_manager->smProgressStateChanged(sProgressState(5, 10, QStringLiteral("job")));
        });
        client.send(ttListenProgress, 500);
        // If the two waited on each other, the job would never finish and this would fail after
        // five seconds instead of hanging here.
        QVERIFY(QTest::qWaitFor([&] { return job.isFinished(); }, 5000));
        QVERIFY(m_log.contains(QStringLiteral("Add listener for thread %1").arg(connection)));
        // The job's message reached the new listener.
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), 500u);
        QCOMPARE(progressOf(reply).text, QStringLiteral("job"));
    }

    // Requests that get no answer are ended once handled instead of staying
    // in the list; nothing is sent for them.
    void unansweredTasksAreEnded_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("seqNumber");
        QTest::newRow("type 0") << 0 << 600u;
        QTest::newRow("type 51") << 51 << 601u;
        QTest::newRow("type 65535") << 65535 << 602u;
        QTest::newRow("handler without answer") << int(ttShutdownServer) << 603u;
    }

    void unansweredTasksAreEnded()
    {
        QFETCH(int, type);
        QFETCH(quint32, seqNumber);
        // Installed for every row although only the last one sends this type; it stays in place
        // after the test.
        m_manager->setHandler(ttShutdownServer, [](ZelTaskManager::TaskContext &) {});
        Client client;
        QVERIFY(open(client) > 0);
        // Tasks run in the order they came: once the ping behind it is
        // answered, the request has been handled.
        client.send(type, seqNumber, "ignored");
        // The ping's number is 1000 higher, for example 1600 behind 600, so its reply cannot be
        // mistaken for one to the request.
        client.send(ttPing, seqNumber + 1000);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        QCOMPARE(reply.seqNumber(), seqNumber + 1000);
        QVERIFY(taskIsGone(seqNumber));
        QVERIFY(client.staysQuiet(200));
    }

    void handlersReadTheRequestAndShareOneDatabasePerTask()
    {
        int made = 0;
        // The handler never uses the database, so a null pointer will do; what matters is how
        // often the factory is called.
        m_manager->setDatabaseFactory([&made] {
            ++made;
            return std::shared_ptr<ZelMediaDb>();
        });
        m_manager->setHandler(ttForceServerUpdate, [](ZelTaskManager::TaskContext &context) {
            QString text;
            context.in() >> text;
            context.db();
            context.db();
            std::reverse(text.begin(), text.end());
            context.out() << text;
            context.reply();
        });

        Client client;
        QVERIFY(open(client) > 0);
        client.send(ttPing, 700);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        // The database is made on demand: a ping does not ask for one, so the factory has not run.
        QCOMPARE(made, 0);

        QVERIFY(client.request(ttForceServerUpdate, streamBytes(QStringLiteral("abc")), &reply));
        QCOMPARE(reply.type(), int(ttForceServerUpdate));
        QCOMPARE(readBytes<QString>(reply.payload), QStringLiteral("cba"));
        // Two calls of db() within one task, yet the factory ran once.
        QCOMPARE(made, 1);
        // The factory refers to the local counter and must be gone before this function returns.
        m_manager->setDatabaseFactory(nullptr);
    }

    void exceptionsStayInsideTheHandler_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("auth") << 0;
        QTest::newRow("security") << 1;
    }

    void exceptionsStayInsideTheHandler()
    {
        QFETCH(int, kind);
        m_manager->setHandler(ttGetNowPlayingUPnP, [kind](ZelTaskManager::TaskContext &context) {
            // Work with the task released, as the share handlers do, so the
            // mutex is held again when the exception leaves.
            context.withTaskUnlocked([kind] {
                if (kind == 0)
                    throw ZelAuthException();
                throw ZelSecurityException();
            });
        });
        Client client;
        QVERIFY(open(client) > 0);
        client.send(ttGetNowPlayingUPnP, 800 + kind);
        client.send(ttPing, 810);
        Reply reply;
        QVERIFY(client.waitForReply(&reply));
        // The ping behind the throwing request is answered, so the exception did not end the
        // manager's loop.
        QCOMPARE(reply.seqNumber(), 810u);
        QVERIFY(taskIsGone(800 + kind));
        QVERIFY(client.staysQuiet(100));
        QVERIFY(m_log.anyContains(kind == 0 ? "ZelAuthException" : "ZelSecurityException"));
    }

    void progressFromManyThreads()
    {
        QList<QFuture<void>> jobs;
        for (int job = 0; job < 4; ++job) {
            // The job number is captured by value, as the loop variable changes while the threads
            // run.
            jobs.append(QtConcurrent::run([this, job] {
                for (int i = 0; i < 200; ++i)
                    m_manager->smProgressStateChanged(sProgressState(5, i % 100, QStringLiteral("job %1").arg(job)));
            }));
        }
        // Read while the jobs write.
        for (int i = 0; i < 400; ++i)
            QVERIFY(m_manager->lastState().state >= 0);
        // The final state is settled only once every writer has ended.
        for (QFuture<void> &job : jobs)
            job.waitForFinished();
        const sProgressState last = m_manager->lastState();
        QVERIFY(last.text.startsWith(QLatin1String("job ")));
        // Each job ends with i = 199, and 199 % 100 is 99. Whichever job reports last, the state
        // kept is that one's closing message.
        QCOMPARE(last.progress, 99);
    }
};

QTEST_MAIN(TestTaskManager)
#include "tst_taskmanager.moc"
