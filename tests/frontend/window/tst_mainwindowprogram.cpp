// The Corvane program itself: each run in a fresh home folder, in this
// test's process namespace, against the real server on the seeded store
// (or a server the program starts itself).

#include "processutils.h"
#include "serverprogram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString programPath()
{
    return QDir::cleanPath(ServerProgram::buildDir() + QStringLiteral("/frontend/window/Corvane"));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One run of the program in a home folder (its own, or one given).
class FrontendRun
{
public:
    explicit FrontendRun(const QString &home = QString())
        : m_homePath(home.isEmpty() ? m_home.path() : home)
    { }

    FrontendRun(const FrontendRun &) = delete;
    FrontendRun &operator=(const FrontendRun &) = delete;

    ~FrontendRun()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        QFile::remove(stopFile());
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString home() const { return m_homePath; }
    QString store() const { return m_homePath + QStringLiteral("/Corvane/"); }
    QString stopFile() const { return store() + QStringLiteral("doNotStopClientFile"); }
    QString log() const { return QString::fromUtf8(readFile(store() + QStringLiteral("frontend.log"))); }
    QProcess &process() { return m_process; }

    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }

    bool start(const QStringList &arguments = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_homePath);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_homePath + QStringLiteral("/.config"));
        for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(programPath(), arguments);
        return m_process.waitForStarted(10000);
    }

    bool waitForLog(const QString &text, int timeoutMs = 60000, int count = 1) const
    {
        return QTest::qWaitFor([&] { return log().count(text) >= count; }, timeoutMs);
    }

    // Up with its window built and its link connected.
    bool waitUntilUp(int timeoutMs = 60000) const
    {
        return waitForLog(QStringLiteral("Main window created"), timeoutMs)
            && waitForLog(QStringLiteral("Communication socket connected to "), timeoutMs);
    }

    // Ends it by its stop file; its exit code, or -1 when it did not end.
    int stop(int timeoutMs = 15000)
    {
        QFile::remove(stopFile());
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QTemporaryDir m_home;
    QString m_homePath;
    QProcess m_process;
    QMap<QString, QString> m_environment;
};

bool serverAccepts()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 1205);
    return socket.waitForConnected(2000);
}

} // namespace

class TestMainWindowProgram : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server here");
        QVERIFY2(QFileInfo(programPath()).isExecutable(), qPrintable(programPath()));
        // Runs of the program find the server by its ports.
        QVERIFY(m_server.seed());
        QVERIFY(m_server.start());
        QVERIFY(m_server.waitUntilUp(60000));
    }

    void cleanupTestCase() { m_server.stop(30000); }

    // A second start leaves the first alone: it neither raises its window
    // nor ends it.
    void secondStartLeavesTheFirst()
    {
        FrontendRun first;
        QVERIFY(first.start());
        QVERIFY(first.waitUntilUp());

        FrontendRun second(first.home());
        QVERIFY(second.start());
        QVERIFY(second.process().waitForFinished(60000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.log().contains(QStringLiteral("Another instance found!")));
        QCOMPARE(first.log().count(QStringLiteral("Main window created")), 1);

        QCOMPARE(first.process().state(), QProcess::Running);
        QVERIFY(!first.log().contains(QStringLiteral("bringToFront")));
        QCOMPARE(first.stop(), 0);
    }

    void stopFileEndsTheProgram()
    {
        FrontendRun run;
        QVERIFY(run.start());
        QVERIFY(run.waitUntilUp());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run.stop(), 0);
        // The file is looked for every second; the rest is the way down,
        // which a loaded machine may stretch.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }

    void switches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("silent");
        QTest::newRow("none") << QStringList() << false;
        QTest::newRow("-silent") << QStringList { "-silent" } << true;
        QTest::newRow("among others") << QStringList { "x", "-silent", "y" } << true;
        QTest::newRow("-Silent") << QStringList { "-Silent" } << false;
        QTest::newRow("--silent") << QStringList { "--silent" } << false;
        QTest::newRow("-KILL") << QStringList { "-KILL" } << false;
        QTest::newRow("--kill") << QStringList { "--kill" } << false;
        QTest::newRow("-kill as part") << QStringList { "-killer" } << false;
    }

    // A silent start offers unsent crash dumps (none here: no dialog);
    // switches count only as whole arguments in their own letter case.
    void switches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, silent);
        FrontendRun run;
        QVERIFY(run.start(arguments));
        QVERIFY(run.waitUntilUp());
        const QString log = run.log();
        QCOMPARE(log.contains(QStringLiteral("Found 0 unsent crash dumps")), silent);
        QVERIFY(!log.contains(QStringLiteral("ZelCrashReporterDialog returned")));
        QVERIFY(!log.contains(QStringLiteral("Kill the server on start")));
        QCOMPARE(run.stop(), 0);
        QVERIFY(serverAccepts());
    }

    void storeFolderAtStart_data()
    {
        QTest::addColumn<bool>("ownSound");
        QTest::newRow("sound missing") << false;
        QTest::newRow("sound of the user") << true;
    }

    // Old logs go, the current log stays; the trash sound is installed once
    // and never overwritten.
    void storeFolderAtStart()
    {
        QFETCH(bool, ownSound);
        QTemporaryDir home;
        const QString store = home.path() + QStringLiteral("/Corvane/");
        const QStringList oldLogs { "backend%.log", "frontend%.log", "backend4.log", "backend5.log",
            "backend6.log", "frontend4.log", "frontend5.log", "frontend6.log", "server.log" };
        for (const QString &name : oldLogs)
            QVERIFY(writeFile(store + name, "old\n"));
        QVERIFY(writeFile(store + QStringLiteral("frontend.log"), "an earlier run\n"));
        const QString sound = store + QStringLiteral("sounds/trash.wav");
        if (ownSound)
            QVERIFY(writeFile(sound, "the user's own sound"));

        FrontendRun run(home.path());
        QVERIFY(run.start());
        QVERIFY(run.waitUntilUp());
        QCOMPARE(run.stop(), 0);

        for (const QString &name : oldLogs)
            QVERIFY2(!QFile::exists(store + name), qPrintable(name));
        QVERIFY(run.log().startsWith(QStringLiteral("an earlier run\n")));
        if (ownSound) {
            QCOMPARE(readFile(sound), QByteArray("the user's own sound"));
        } else {
            const QByteArray installed = readFile(sound);
            QVERIFY(installed.startsWith("RIFF"));
            QCOMPARE(installed.mid(8, 4), QByteArray("WAVE"));
            QVERIFY(QFileInfo(sound).isWritable());
        }
    }

    // The program under a real X server: its window maps with the seeded
    // libraries' tabs.
    void windowUnderXvfb()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("Xvfb, ImageMagick's import or xwininfo is not installed");
        QTemporaryDir scratch;
        const QString displayFile = scratch.filePath(QStringLiteral("display"));
        QProcess xserver;
        xserver.start(QStringLiteral("sh"),
            { "-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>\"$1\"", "sh",
                displayFile });
        QVERIFY(xserver.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return readFile(displayFile).trimmed().size() > 0; }, 30000));
        const QString display = QLatin1Char(':') + QString::fromLatin1(readFile(displayFile).trimmed());

        const auto xwininfo = [&display](const QStringList &arguments) {
            QProcess info;
            info.start(
                QStringLiteral("xwininfo"), QStringList { QStringLiteral("-display"), display } + arguments);
            info.waitForFinished(10000);
            return QString::fromLocal8Bit(info.readAllStandardOutput());
        };
        // Every window of that title, not only the first the X server names:
        // a toolkit may give an unmapped window of the program the same one.
        const auto windowState = [&xwininfo] {
            static const QRegularExpression titled(
                QStringLiteral("^\\s*(0x[0-9a-f]+) \"Drovan Audio Corvane\""),
                QRegularExpression::MultilineOption);
            QString states;
            for (auto match
                 = titled.globalMatch(xwininfo({ QStringLiteral("-root"), QStringLiteral("-tree") }));
                 match.hasNext();)
                states += xwininfo({ QStringLiteral("-id"), match.next().captured(1) });
            return states;
        };

        FrontendRun run;
        run.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setEnvironment(QStringLiteral("DISPLAY"), display);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run.start());
        QVERIFY(QTest::qWaitFor(
            [&] { return windowState().contains(QStringLiteral("Map State: IsViewable")); }, 60000));
        const qint64 mappedAfter = clock.elapsed();
        QVERIFY(run.waitUntilUp());
        // The libraries are in: their tabs were added and the loading
        // progress has stopped.
        QVERIFY(run.waitForLog(QStringLiteral("Tab added."), 60000, 3));
        QVERIFY(run.waitForLog(QStringLiteral("Stop progress for: "), 60000));
        qInfo("The window was mapped %lld ms after the start", mappedAfter);

        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        const QString shot = (shots.isEmpty() ? scratch.path() : shots) + QStringLiteral("/corvane-xvfb.png");
        QProcess import;
        import.start(QStringLiteral("import"),
            { QStringLiteral("-display"), display, QStringLiteral("-window"), QStringLiteral("root"), shot });
        QVERIFY(import.waitForFinished(30000));
        QVERIFY(QFileInfo(shot).size() > 0);

        QCOMPARE(run.stop(), 0);
        xserver.terminate();
        QVERIFY(xserver.waitForFinished(10000));
    }

    // "-kill" against a running server: the server shuts down and stays
    // down, and the program ends by itself.
    void killStopsTheRunningServer()
    {
        QVERIFY(serverAccepts());
        FrontendRun run;
        QVERIFY(run.start({ QStringLiteral("-kill") }));
        QVERIFY(run.process().waitForFinished(90000));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY(m_server.process().waitForFinished(30000));

        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("Kill the server on start")));
        // "-kill" is a silent start too.
        QVERIFY(log.contains(QStringLiteral("Found 0 unsent crash dumps")));
        // No server was started again.
        QVERIFY(!log.contains(QStringLiteral("Running media server...")));
        QCOMPARE(findProcess(QStringLiteral("CorvaneServer")), 0);
        QVERIFY(!serverAccepts());
    }

    // "-kill" with no server running: the server beside the program is
    // started, then asked to shut down, and the program ends.
    void killStartsThenStopsTheServer()
    {
        QVERIFY(!serverAccepts());
        FrontendRun run;
        QVERIFY(run.start({ QStringLiteral("-kill") }));
        QVERIFY(run.process().waitForFinished(120000));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY(run.log().contains(QStringLiteral("Running media server...")));
        const QString serverLog = QString::fromUtf8(readFile(run.store() + QStringLiteral("backend.log")));
        QVERIFY(serverLog.contains(QStringLiteral("It seems all that stuff has been created")));
        QVERIFY(QTest::qWaitFor([] { return findProcess(QStringLiteral("CorvaneServer")) == 0; }, 30000));
        QVERIFY(!serverAccepts());
    }
};

QTEST_GUILESS_MAIN(TestMainWindowProgram)
#include "tst_mainwindowprogram.moc"
