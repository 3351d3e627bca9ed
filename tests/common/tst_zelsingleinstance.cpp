#include "zelsingleinstance.h"

#include "appstoredir.h"
#include "logcapture.h"
#include "logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Ports of our own: each test runs in a private network, but the lists must
// not be the programs' real ones, so nothing here depends on them being free.
const QList<quint16> testPorts { 47101, 47102, 47103 };

// Stands on a port the way an unrelated program would: accepts connections
// and, when given bytes, says them; otherwise stays silent.
class ForeignListener : public QObject
{
public:
    ForeignListener(quint16 port, const QByteArray &greeting)
        : m_greeting(greeting)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                if (!m_greeting.isEmpty())
                    socket->write(m_greeting);
            }
        });
        m_listening = m_server.listen(QHostAddress::LocalHost, port);
    }
    bool isListening() const { return m_listening; }

private:
    QTcpServer m_server;
    QByteArray m_greeting;
    QList<QTcpSocket *> m_sockets;
    bool m_listening = false;
};

} // namespace

class TestZelSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Asks from a second thread, so that the guard living in this thread can
    // answer from the event loop the test spins while it waits.
    bool askFromThread(
        const QList<quint16> &ports, bool show, const QString &name, qint64 *elapsedMs = nullptr)
    {
        bool found = false;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QThread> thread(QThread::create([&] {
            ZelSingleInstance asker(ports);
            found = asker.checkAnotherInstance(2000, show, name);
        }));
        thread->start();
        QElapsedTimer wait;
        wait.start();
        while (!thread->isFinished() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        thread->wait();
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Logger::setFileName(m_dir.filePath("guard.log"));
    }

    void init()
    {
        QFile::remove(Logger::fileName());
        QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    }

    void nothingListeningStopsAtTheFirstPort()
    {
        // A guard behind a free port is never asked.
        ZelSingleInstance guard({ testPorts[1] });
        QVERIFY(guard.createServer());
        QVERIFY(!askFromThread({ testPorts[0], testPorts[1] }, false, QStringLiteral("Corvane")));
        QVERIFY(!loggedText().contains("is busy. Checking for app name."));
    }

    void answersAndShow_data()
    {
        QTest::addColumn<QString>("guardName");
        QTest::addColumn<QString>("askedName");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("shows");
        QTest::newRow("same name, show") << "Corvane"
                                         << "Corvane" << true << true << 1;
        QTest::newRow("same name, no show") << "Corvane"
                                            << "Corvane" << false << true << 0;
        QTest::newRow("other program") << "CorvaneServer"
                                       << "Corvane" << true << false << 0;
        QTest::newRow("case matters") << "corvane"
                                      << "Corvane" << true << false << 0;
        QTest::newRow("20 characters cut to 15") << "ABCDEFGHIJKLMNOPQRST"
                                                 << "ABCDEFGHIJKLMNOPQRST" << true << true << 1;
        QTest::newRow("names alike in their first 15") << "ABCDEFGHIJKLMNOPQRST"
                                                       << "ABCDEFGHIJKLMNOxxxxx" << false << true << 0;
    }

    void answersAndShow()
    {
        QFETCH(QString, guardName);
        QFETCH(QString, askedName);
        QFETCH(bool, show);
        QFETCH(bool, found);
        QFETCH(int, shows);
        QCoreApplication::setApplicationName(guardName);
        ZelSingleInstance guard(testPorts);
        QSignalSpy spy(&guard, &ZelSingleInstance::needShow);
        QVERIFY(guard.createServer());
        QCOMPARE(guard.serverPort(), testPorts[0]);

        QCOMPARE(askFromThread(testPorts, show, askedName), found);
        // The guard answers on this thread while the asker runs; a show
        // request is signalled as soon as the guard has read it.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), shows, 10000);
        if (found)
            QVERIFY(loggedText().contains("Application " + askedName.left(15) + " found"));
    }

    void stalledClientsDoNotHoldTheGuardUp_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("says nothing") << QByteArray();
        QTest::newRow("says half a word") << QByteArray("app");
    }

    void stalledClientsDoNotHoldTheGuardUp()
    {
        // Two clients that connect and stall would each have held the guard
        // for its whole answer wait: the second start, asking meanwhile, got
        // no answer in time, missed the running window and opened another.
        QFETCH(QByteArray, said);
        ZelSingleInstance guard(testPorts);
        QSignalSpy shows(&guard, &ZelSingleInstance::needShow);
        QVERIFY(guard.createServer());
        QTcpSocket stalled[2];
        for (QTcpSocket &client : stalled) {
            client.connectToHost(QHostAddress::LocalHost, testPorts[0]);
            QVERIFY(client.waitForConnected(5000));
            if (!said.isEmpty()) {
                client.write(said);
                QVERIFY(client.waitForBytesWritten(5000));
            }
        }
        QVERIFY(askFromThread(testPorts, true, QStringLiteral("Corvane")));
        QTRY_COMPARE_WITH_TIMEOUT(shows.count(), 1, 10000);
        // The stalled clients are let go once their wait is over.
        for (QTcpSocket &client : stalled) {
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
        }
    }

    void foreignListenersAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("waitsForAnswer");
        QTest::newRow("silent") << QByteArray() << true;
        QTest::newRow("talks garbage") << QByteArray("HTTP/1.0 400 Bad Request\r\n\r\n") << false;
        QTest::newRow("claims a huge string") << QByteArray("\x7f\xff\xff\xf0\x00", 5) << true;
    }

    void foreignListenersAreSkipped()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, waitsForAnswer);
        ForeignListener foreign(testPorts[0], greeting);
        QVERIFY(foreign.isListening());
        ZelSingleInstance guard({ testPorts[1] });
        QVERIFY(guard.createServer());

        qint64 elapsed = 0;
        QVERIFY(askFromThread(testPorts, false, QStringLiteral("Corvane"), &elapsed));
        if (waitsForAnswer)
            QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
        // Far below a hang, far above a loaded machine's slowness.
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
        QCOMPARE(loggedText().count("is busy. Checking for app name."), 2);
    }

    void createServerSkipsBusyPorts()
    {
        ForeignListener first(testPorts[0], QByteArray());
        ForeignListener second(testPorts[1], QByteArray());
        QVERIFY(first.isListening() && second.isListening());
        ZelSingleInstance guard(testPorts);
        QVERIFY(guard.createServer());
        QCOMPARE(guard.serverPort(), testPorts[2]);
        QCOMPARE(loggedText().count("is busy. Trying another port."), 2);
        QVERIFY(loggedText().contains(QStringLiteral("Server created on port %1").arg(testPorts[2])));
    }

    void createServerWithEveryPortBusy()
    {
        ForeignListener only(testPorts[0], QByteArray());
        ZelSingleInstance guard({ testPorts[0] });
        QVERIFY(!guard.createServer());
        QCOMPARE(guard.serverPort(), quint16(0));
    }

    void guardIsReachableOnlyOnLoopbackAddress()
    {
        ZelSingleInstance guard(testPorts);
        QVERIFY(guard.createServer());
        QTcpSocket other;
        // Another address of this machine: a guard listening on every address
        // would accept here, and so would one reachable from the network.
        other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), guard.serverPort());
        QVERIFY(!other.waitForConnected(1000));
    }

    void guardStopsListeningWhenDestroyed()
    {
        {
            ZelSingleInstance guard(testPorts);
            QVERIFY(guard.createServer());
        }
        QVERIFY(!askFromThread(testPorts, false, QStringLiteral("Corvane")));
    }

    // One holder per store folder and program. Asking who holds it takes
    // nothing and, asked from the holder's own process, drops nothing; the
    // lock goes with its guard.
    void storeFolderLock()
    {
        const QString name = QStringLiteral("CorvaneServer");
        setAppStoreDir(m_dir.filePath(QStringLiteral("store")) + QLatin1Char('/'));
        QVERIFY(QDir().mkpath(appStoreDir()));
        qint64 holder = -1;
        QCOMPARE(ZelSingleInstance::storeLockState(name, &holder), ZelSingleInstance::StoreLockFree);
        QCOMPARE(holder, qint64(0));
        {
            ZelSingleInstance first(testPorts);
            QCOMPARE(first.lockStoreFolder(name), ZelSingleInstance::StoreLockTaken);
            QCOMPARE(first.lockStoreFolder(name), ZelSingleInstance::StoreLockTaken);
            QCOMPARE(ZelSingleInstance::storeLockState(name, &holder), ZelSingleInstance::StoreLockHeld);
            QCOMPARE(holder, QCoreApplication::applicationPid());
            ZelSingleInstance second(testPorts);
            QCOMPARE(second.lockStoreFolder(name), ZelSingleInstance::StoreLockBusy);
            QCOMPARE(ZelSingleInstance::storeLockState(name), ZelSingleInstance::StoreLockHeld);
            // Another program's lock of the same store folder is its own.
            QCOMPARE(second.lockStoreFolder(QStringLiteral("CorvaneTranscodeServer")),
                ZelSingleInstance::StoreLockTaken);
        }
        QCOMPARE(ZelSingleInstance::storeLockState(name), ZelSingleInstance::StoreLockFree);
        {
            ZelSingleInstance again(testPorts);
            QCOMPARE(again.lockStoreFolder(name), ZelSingleInstance::StoreLockTaken);
        }
        // Without its store folder no lock can be made.
        setAppStoreDir(m_dir.filePath(QStringLiteral("missing")) + QLatin1Char('/'));
        ZelSingleInstance without(testPorts);
        QCOMPARE(without.lockStoreFolder(name), ZelSingleInstance::StoreLockUnavailable);
        QCOMPARE(ZelSingleInstance::storeLockState(name), ZelSingleInstance::StoreLockFree);
        setAppStoreDir(QString());
    }

    // A wait for another holder's lock ends once the holder lets go, however
    // it lets go, and not before: here the holder's descriptor closes on
    // another thread while the wait runs.
    void waitingForTheStoreLock()
    {
        const QString name = QStringLiteral("CorvaneTranscodeServer");
        setAppStoreDir(m_dir.filePath(QStringLiteral("waited")) + QLatin1Char('/'));
        QVERIFY(QDir().mkpath(appStoreDir()));
        QVERIFY(ZelSingleInstance::waitForStoreLockRelease(name, 0));
        const int fd = ::open(QFile::encodeName(ZelSingleInstance::storeLockPath(name)).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        QVERIFY(!ZelSingleInstance::waitForStoreLockRelease(name, 100));
        std::unique_ptr<QThread> holder(QThread::create([fd] { ::close(fd); }));
        holder->start();
        QVERIFY(ZelSingleInstance::waitForStoreLockRelease(name, 60000));
        QVERIFY(holder->wait(60000));
        QCOMPARE(ZelSingleInstance::storeLockState(name), ZelSingleInstance::StoreLockFree);
        setAppStoreDir(QString());
    }

    void processNameCheck()
    {
        ZelSingleInstance guard(testPorts);
        QVERIFY(!guard.checkAnotherInstance(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
        QVERIFY(loggedText().contains("Check Another Instance by process name"));
    }

    // Instances of one program that ask at the same moment, each while the
    // others run: exactly one of them carries on, whichever started first.
    void simultaneousStartsLeaveOneRunning_data()
    {
        QTest::addColumn<int>("instances");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void simultaneousStartsLeaveOneRunning()
    {
        QFETCH(int, instances);
        // A name of this run only, so no other program's instances count.
        const QString program
            = m_dir.filePath(QStringLiteral("CorvaneGuardProbe%1").arg(QCoreApplication::applicationPid()));
        QFile::remove(program);
        QVERIFY(QFile::copy(QStringLiteral(GUARD_HELPER_PATH), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < instances; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->setWorkingDirectory(m_dir.path());
            starts.back()->start(program, QStringList());
            QVERIFY(starts.back()->waitForStarted(30000));
        }
        // Every instance runs before any of them asks.
        for (auto &start : starts)
            start->write("go\n");
        QStringList answers;
        for (auto &start : starts) {
            QVERIFY(QTest::qWaitFor([&start] { return start->canReadLine(); }, 30000));
            answers << QString::fromLatin1(start->readLine().trimmed());
        }
        for (auto &start : starts) {
            start->write("end\n");
            QVERIFY(start->waitForFinished(30000));
        }
        QCOMPARE(answers.count(QStringLiteral("alone")), 1);
        QCOMPARE(answers.count(QStringLiteral("found")), instances - 1);
    }
};

QTEST_GUILESS_MAIN(TestZelSingleInstance)
#include "tst_zelsingleinstance.moc"
