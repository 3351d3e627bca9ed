#include "appstoredir.h"
#include "serverprogram.h"
#include "serversettings.h"
#include "zelmediadb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Runs the real server program in a scratch home folder. The test runner puts
// every test in a private loopback-only network, so the program's ports and
// broadcasts stay inside it. The single-instance check also looks for other
// processes of the program on the whole machine, so each server here runs in
// a process namespace of its own where only this test's servers are seen.
class TestCorvaneServer : public QObject
{
    Q_OBJECT

private:
    using Server = ServerProgram;

    static QStringList startLines(const Server &server)
    {
        return { "CorvaneServer 0.32.03 (Linux)", "Store folder: " + server.store(),
            "Log file: " + server.store() + "backend.log", "Frontends connect on TCP port 1205." };
    }

    // Output and errors apart: a clean run writes no errors.
    static void start(Server &server)
    {
        server.setSeparateChannels(true);
        QVERIFY2(server.start(), qPrintable(server.process().errorString()));
    }

    static void waitUntilUp(Server &server) { QVERIFY(server.waitUntilUp(10000)); }

    static void stop(Server &server) { server.stop(10000); }

    static qint64 serverPid(const Server &server) { return server.serverPid(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(
            QFileInfo(ServerProgram::programPath()).isExecutable(), qPrintable(ServerProgram::programPath()));
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
    }

    void removingTheStopFileEndsTheServer()
    {
        Server server;
        start(server);
        waitUntilUp(server);
        // The frontends' link is open.
        QTcpSocket link;
        link.connectToHost(QHostAddress::LocalHost, 1205);
        QVERIFY(link.waitForConnected(3000));
        link.disconnectFromHost();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(QFile::remove(server.stopFile()));
        QVERIFY(server.process().waitForFinished(8000));
        const qint64 took = clock.elapsed();
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        // The next check (within a second) and one retry a second later.
        QVERIFY2(took >= 900 && took < 4000, qPrintable(QString::number(took)));
        const QString log = server.log();
        QVERIFY(log.contains("Starting backend of version Linux 0.32.03"));
        QVERIFY(log.contains("Stop file not found. Killing server."));
        QVERIFY(log.contains("All tasks stopped. Disable the logger and shutdown the server."));
        QCOMPARE(log.count("ZelTaskManager::stopProgram()"), 2);
        QCOMPARE(server.terminal(),
            startLines(server) << "CorvaneServer stopped: its stop file " + server.stopFile()
                    + " was removed.");
        QCOMPARE(server.process().readAllStandardError(), QByteArray());
    }

    // A stop file that cannot be made (a read-only store folder; here a
    // link into a folder that does not exist) ends the server at its first
    // check, and the server says so instead of claiming it was removed.
    void stopFileThatCannotBeMadeIsNamed()
    {
        Server server;
        QVERIFY(QDir().mkpath(server.store()));
        QVERIFY(QFile::link(server.home() + "/missing/doNotStopServerFile", server.stopFile()));
        start(server);
        QVERIFY(server.process().waitForFinished(15000));
        QCOMPARE(server.process().exitCode(), 0);
        QCOMPARE(server.terminal().value(4),
            "CorvaneServer stopped: its stop file " + server.stopFile() + " could not be made.");
        QVERIFY(server.log().contains("[ ERROR ] Cannot make the stop file " + server.stopFile()));
    }

    void signalStopsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }

    void signalStopsInOrder()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        Server server;
        start(server);
        waitUntilUp(server);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(serverPid(server)), signalNumber), 0);
        QVERIFY(server.process().waitForFinished(8000));
        const qint64 took = clock.elapsed();
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        // The first attempt and one retry a second later.
        QVERIFY2(took < 4000, qPrintable(QString::number(took)));
        const QString log = server.log();
        QVERIFY(log.contains("Got " + name + ". Stopping server."));
        QVERIFY(log.contains("Shutdown server task."));
        QVERIFY(log.contains("All tasks stopped. Disable the logger and shutdown the server."));
        QCOMPARE(server.terminal(), startLines(server) << "CorvaneServer stopped: " + name + " received.");
        QVERIFY(!QFile::exists(server.stopFile()));

        // Closed cleanly: no journal left to roll back, and it reads.
        QVERIFY(!QFile::exists(server.store() + "Corvane.sqlite-journal"));
        const QString previousStore = appStoreDir();
        setAppStoreDir(server.store());
        {
            ZelMediaDb database;
            QVERIFY(database.isOpen());
            QVERIFY(database.getLibraries(false).toList().isEmpty());
        }
        setAppStoreDir(previousStore);
    }

    // A signal while a stop is under way, whatever began it, ends the
    // program at once, as a shell reports a program a signal ended.
    void secondSignalEndsAtOnce_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("after SIGTERM") << true;
        QTest::newRow("after the stop file") << false;
    }

    void secondSignalEndsAtOnce()
    {
        QFETCH(bool, bySignal);
        Server server;
        start(server);
        waitUntilUp(server);
        if (bySignal)
            QCOMPARE(::kill(pid_t(serverPid(server)), SIGTERM), 0);
        else
            QVERIFY(QFile::remove(server.stopFile()));
        // The first attempt never exits; the retry comes a second later.
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("Shutdown server task."), 3000);
        QCOMPARE(::kill(pid_t(serverPid(server)), SIGINT), 0);
        QVERIFY(server.process().waitForFinished(8000));
        QCOMPARE(server.process().exitCode(), 128 + SIGINT);
        QVERIFY(!server.log().contains("All tasks stopped."));
        QCOMPARE(server.terminal().constLast(),
            QStringLiteral("CorvaneServer stopped at once: a second signal came during the stop."));
    }

    void secondInstanceLeavesTheFirstRunning()
    {
        Server first;
        start(first);
        waitUntilUp(first);
        QVERIFY(QFile::exists(first.store() + "Corvane.sqlite"));
        // A gapless album file of the running server, which the second start
        // must leave alone.
        {
            QFile file(first.store() + "gapless/playing.wav");
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        // The second one shares the home folder, as a second start by the
        // same user does.
        const qint64 firstPid = serverPid(first);
        QVERIFY(firstPid > 0);
        QProcess second;
        second.setProcessEnvironment(first.process().processEnvironment());
        second.start(QStringLiteral("nsenter"),
            { "--target", QString::number(firstPid), "--pid", "--mount", ServerProgram::programPath() });
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(first.log().contains("Another instance found!"));
        // The first one's id as the second sees it, inside the namespace.
        QFile status(QStringLiteral("/proc/%1/status").arg(firstPid));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QString nsPid = QRegularExpression("NSpid:.*\\s(\\d+)\n")
                                  .match(QString::fromLatin1(status.readAll()))
                                  .captured(1);
        QVERIFY(!nsPid.isEmpty());
        const QString said = QString::fromLocal8Bit(second.readAllStandardOutput());
        QVERIFY2(
            said.endsWith("Not started: another CorvaneServer is already running (process " + nsPid + ").\n"),
            qPrintable(said));
        QVERIFY(QFile::exists(first.stopFile()));
        QVERIFY(QFile::exists(first.store() + "gapless/playing.wav"));
        QCOMPARE(first.process().state(), QProcess::Running);
        // It gave up before building anything of its own.
        QCOMPARE(first.log().count("It seems all that stuff has been created"), 1);

        stop(first);
        QCOMPARE(first.process().exitCode(), 0);
    }

    // A second start while the first is asked to stop (its stop file just
    // removed) must not put the stop file back: the first would run on.
    void aRefusedStartLeavesTheStopAskedFor()
    {
        Server first;
        start(first);
        waitUntilUp(first);
        const qint64 firstPid = serverPid(first);
        QVERIFY(firstPid > 0);
        // Held still, the first reads its stop file only after the second
        // start has come and gone.
        QCOMPARE(::kill(pid_t(firstPid), SIGSTOP), 0);
        auto resume = qScopeGuard([firstPid] { ::kill(pid_t(firstPid), SIGCONT); });
        QVERIFY(QFile::remove(first.stopFile()));

        QProcess second;
        second.setProcessEnvironment(first.process().processEnvironment());
        second.start(QStringLiteral("nsenter"),
            { "--target", QString::number(firstPid), "--pid", "--mount", ServerProgram::programPath() });
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(second.readAllStandardOutput()).contains("Not started"));
        QVERIFY(!QFile::exists(first.stopFile()));

        resume.dismiss();
        QCOMPARE(::kill(pid_t(firstPid), SIGCONT), 0);
        QVERIFY(first.process().waitForFinished(15000));
        QCOMPARE(first.process().exitCode(), 0);
        QVERIFY(first.log().contains("Stop file not found. Killing server."));
    }

    void freshStore()
    {
        Server server;
        // Left over from an earlier run: files go, sub-folders stay.
        QVERIFY(QDir().mkpath(server.store() + "gapless/sub"));
        for (const QString &name : { QString("gapless/old.wav"), QString("gapless/sub/kept.wav") }) {
            QFile file(server.store() + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        start(server);
        waitUntilUp(server);
        stop(server);
        QCOMPARE(server.process().exitCode(), 0);

        QVERIFY(!QFile::exists(server.store() + "gapless/old.wav"));
        QVERIFY(QFile::exists(server.store() + "gapless/sub/kept.wav"));
        QVERIFY(QFileInfo(server.store() + "covers").isDir());
        QVERIFY(QFile::exists(server.store() + "pictures/radio/fstream-icon.png"));
        QVERIFY(QFile::exists(server.store() + "pictures/radio/fstream-icon.bmp"));

        ServerSettings::setStoreFile(server.settingsFile());
        const ServerSettings::CategoryList categories = ServerSettings::serverCategories();
        QCOMPARE(categories.size(), 13);
        QCOMPARE(categories.at(6), (ServerSettings::Category { "playlist", true }));
        QCOMPARE(ServerSettings::embedTags(), false);
        QCOMPARE(ServerSettings::value("ChangeDefCatsFormat1", {}, "SmallUpdates").toString(),
            QStringLiteral("done"));
        QCOMPARE(ServerSettings::value("TurnEmbedTagsOff1", {}, "SmallUpdates").toString(),
            QStringLiteral("done"));
        ServerSettings::setStoreFile(QString());
    }

    // An iTunes export in the home folder whose one value nests 100 000
    // levels deep is refused at its depth, and the server runs on: the
    // value was read by a recursion per level, and the server died of it
    // 0.05 s after every start until the file was removed.
    void deeplyNestedITunesExportLeavesTheServerRunning()
    {
        Server server;
        const QString folder = server.home() + "/My Documents/My Music/iTunes/";
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + "iTunes Music Library.xml");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD "
            "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
            "<dict><key>Tracks</key><dict><key>1</key><dict><key>Name</key><string>"
            + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000)
            + "</string></dict></dict></dict></plist>\n");
        file.close();
        start(server);
        waitUntilUp(server);
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains("iTunes parser. Done."), 10000);
        QVERIFY(server.log().contains("iTunes parser. Xml NOT parsed"));
        QCOMPARE(server.process().state(), QProcess::Running);
        QVERIFY(server.stop(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

    // With Server/ShowServersDebugLogs off only warnings and errors reach the
    // log: the second start's "Another instance found!" does, nothing else.
    void debugLogsOff()
    {
        Server server;
        QDir().mkpath(server.home() + "/.config/DrovanAudio");
        {
            QSettings settings(server.settingsFile(), QSettings::IniFormat);
            settings.setValue("Server/ShowServersDebugLogs", false);
        }
        start(server);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(server.stopFile()) && serverPid(server) > 0, 10000);
        // Give it time to finish its start-up before the second one asks.
        const auto linkOpen = [] {
            QTcpSocket link;
            link.connectToHost(QHostAddress::LocalHost, 1205);
            return link.waitForConnected(200);
        };
        QTRY_VERIFY_WITH_TIMEOUT(linkOpen(), 10000);

        QProcess second;
        second.setProcessEnvironment(server.process().processEnvironment());
        second.start(QStringLiteral("nsenter"),
            { "--target", QString::number(serverPid(server)), "--pid", "--mount",
                ServerProgram::programPath() });
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        stop(server);
        QCOMPARE(server.process().exitCode(), 0);

        const QString log = server.log();
        QVERIFY2(log.contains("[ ERROR ] Another instance found!"), qPrintable(log));
        QVERIFY2(!log.contains("[MESSAGE]") && !log.contains("[ DEBUG ]"), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestCorvaneServer)
#include "tst_corvaneserver.moc"
