// The Corvane program itself: each run in a fresh home folder, in this
// test's process namespace, against the real server on the seeded store
// (or a server the program starts itself).

#include "processutils.h"
#include "serverprogram.h"
#include "xvfbserver.h"
#include "zelcrashreporter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

namespace {

QString programPath()
{
    return QDir::cleanPath(ServerProgram::buildDir() + QStringLiteral("/frontend/window/Corvane"));
}

// The program with a script inside it (scriptedfrontend.cpp): it reports a
// bug and deletes its stop file at once.
QString scriptedProgramPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/window_scriptedfrontend");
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
    void setProgram(const QString &path) { m_program = path; }

    bool start(const QStringList &arguments = QStringList())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_homePath);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_homePath + QStringLiteral("/.config"));
        for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_program, arguments);
        return m_process.waitForStarted(10000);
    }

    // Writes the small known library into this home's store (as
    // ServerProgram::seed() does), for a server the program starts.
    bool seed()
    {
        QProcess seeder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_homePath);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_homePath + QStringLiteral("/.config"));
        seeder.setProcessEnvironment(env);
        seeder.start(ServerProgram::seedProgramPath(), QStringList());
        return seeder.waitForFinished(60000) && seeder.exitStatus() == QProcess::NormalExit
            && seeder.exitCode() == 0;
    }

    QString serverLog() const { return QString::fromUtf8(readFile(store() + QStringLiteral("backend.log"))); }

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
    QString m_program = programPath();
};

// The times of the log lines holding the text, in order.
QList<QDateTime> lineTimes(const QString &log, const QString &text)
{
    QList<QDateTime> times;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (line.contains(text))
            times.append(QDateTime::fromString(line.left(23), QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")));
    }
    return times;
}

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

    // A second start while the first is asked to stop (its stop file just
    // removed) must not put the stop file back: the first would run on.
    void aSecondStartLeavesTheStopAskedFor()
    {
        FrontendRun first;
        QVERIFY(first.start());
        QVERIFY(first.waitUntilUp());
        const auto firstPid = pid_t(first.process().processId());
        QVERIFY(firstPid > 0);
        // Held still, the first looks for its stop file only after the
        // second start has come and gone.
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        auto resume = qScopeGuard([firstPid] { ::kill(firstPid, SIGCONT); });
        QVERIFY(QFile::remove(first.stopFile()));

        FrontendRun second(first.home());
        QVERIFY(second.start());
        QVERIFY(second.process().waitForFinished(60000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.log().contains(QStringLiteral("Another instance found!")));
        QVERIFY(!QFile::exists(first.stopFile()));

        resume.dismiss();
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QVERIFY(first.process().waitForFinished(30000));
        QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process().exitCode(), 0);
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
        // Once under a loaded full run the program did not end as asked:
        // say how it ended and what it logged last.
        const int stopped = run.stop();
        QVERIFY2(stopped == 0,
            qPrintable(QStringLiteral("stop gave %1, still running: %2, exit status %3; the log ends:\n%4")
                           .arg(stopped)
                           .arg(run.process().state() != QProcess::NotRunning)
                           .arg(int(run.process().exitStatus()))
                           .arg(run.log().right(3000))));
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
        XvfbServer xserver;
        if (!xserver.start()) {
            if (xserver.isolationRefused())
                QSKIP("no mount namespace here to give Xvfb a /tmp of its own");
            QFAIL("Xvfb did not start");
        }
        const QString display = QString::fromLatin1(xserver.display());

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
    }

    // At a silent start with a crash dump waiting, the crash dialog is open
    // before the window is built: deleting the stop file ends the program
    // all the same. The dump stays for the next start; no window is built.
    void crashDialogAtASilentStartEndsByTheStopFile()
    {
        FrontendRun run;
        const QString dump = run.home()
            + QStringLiteral("/Documents/Corvane crash dumps/2026-01-02 03-04-05 (frontend).dmp");
        QVERIFY(writeFile(dump, "Corvane crash dump, format 1\n"));
        QVERIFY(run.start({ QStringLiteral("-silent") }));
        QVERIFY(run.waitForLog(QStringLiteral("Found 1 unsent crash dumps")));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run.stop(), 0);
        // The file is looked for every second; the rest is the way down.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(QFile::exists(dump));
        QVERIFY(!run.log().contains(QStringLiteral("Main window created")));
    }

    // At a silent start the user unticks the waiting dump, writes nothing
    // and presses Send: they are told that nothing is sent, and nothing is;
    // the dump waits for the next start.
    void emptyCrashReportSendsNothing()
    {
        if (!QFileInfo(scriptedProgramPath()).isExecutable())
            QSKIP("the scripted program is not built");
        FrontendRun run;
        run.setProgram(scriptedProgramPath());
        run.setEnvironment(QStringLiteral("CORVANE_SCRIPT"), QStringLiteral("empty-crash-report"));
        const QString dump = run.home()
            + QStringLiteral("/Documents/Corvane crash dumps/2026-01-02 03-04-05 (frontend).dmp");
        QVERIFY(writeFile(dump, "Corvane crash dump, format 1\n"));
        QVERIFY(run.start({ QStringLiteral("-silent") }));
        QVERIFY(run.process().waitForFinished(60000));
        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("ZelCrashReporterDialog returned 1")));
        QVERIFY2(log.contains(QStringLiteral("[script] answered: You are trying to send an empty report")),
            qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("We're going to form a report")));
        QCOMPARE(readFile(dump), QByteArray("Corvane crash dump, format 1\n"));
        QCOMPARE(QDir(run.store() + QStringLiteral("CrashesToSend"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    // A bug report is formed from a database of some hundreds of MB (sparse)
    // and mailed to a mail server that never answers, when the stop file
    // goes: the program asks the report to stop and ends normally (no abort,
    // no dump of it), and nothing half written is left to be sent later.
    void aBugReportUnderWayAtTheEnd()
    {
        if (!QFileInfo(scriptedProgramPath()).isExecutable())
            QSKIP("the scripted program is not built");
        QVERIFY(serverAccepts());
        QTcpServer silentMail;
        QVERIFY(silentMail.listen(QHostAddress::LocalHost));

        FrontendRun run;
        run.setProgram(scriptedProgramPath());
        const QString send = run.store() + QStringLiteral("CrashesToSend/");
        QVERIFY(QDir().mkpath(send));
        constexpr qint64 databaseSize = 200 * 1024 * 1024;
        {
            QFile database(run.store() + QStringLiteral("Corvane.sqlite"));
            QVERIFY(database.open(QIODevice::WriteOnly));
            QVERIFY(database.write("SQLite format 3", 16) == 16);
            QVERIFY(database.resize(databaseSize));
        }
        // A piece of an earlier report waits to be mailed.
        QVERIFY(writeFile(send + QStringLiteral("2020_01_01_00_00_00_000.zip.part001"), "an earlier piece"));
        QVERIFY(writeFile(send + QStringLiteral("2020_01_01_00_00_00_000.desc.txt"), "A bug report\n"));
        {
            QSettings settings(
                run.home() + QStringLiteral("/.config/DrovanAudio/Corvane.conf"), QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Reports"));
            settings.setValue(QStringLiteral("SmtpServer"), QStringLiteral("127.0.0.1"));
            settings.setValue(QStringLiteral("SmtpPort"), silentMail.serverPort());
            settings.setValue(QStringLiteral("Account"), QStringLiteral("reports@corvane.test"));
            settings.setValue(QStringLiteral("Password"), QStringLiteral("secret"));
        }
        const QString dumps = run.home() + QStringLiteral("/Documents/Corvane crash dumps");

        QVERIFY(run.start());
        // The script sends the report and deletes the stop file itself.
        QVERIFY(run.process().waitForFinished(120000));
        const QDateTime ended = QDateTime::currentDateTimeUtc();
        const QString output = QString::fromLocal8Bit(run.process().readAll());
        const QString log = run.log();
        QVERIFY2(!output.contains(QStringLiteral("Destroyed while thread")), qPrintable(output));
        QVERIFY(!log.contains(QStringLiteral("Destroyed while thread")));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);
        QVERIFY(log.contains(QStringLiteral("ZelBugReporterDialog returned 1")));
        QVERIFY(log.contains(QStringLiteral("We're going to form a report from 1 files")));
        // Within the reporter's bound of the stop file's loss.
        const QDateTime asked
            = lineTimes(log, QStringLiteral("Stop file not found. Killing Corvane.")).value(0);
        QVERIFY(asked.isValid());
        QVERIFY2(asked.msecsTo(ended) < ZelCrashReporter::STOP_WAIT_MS + 5000,
            qPrintable(QString::number(asked.msecsTo(ended))));
        QVERIFY(QDir(dumps).entryList({ QStringLiteral("*.dmp") }, QDir::Files).isEmpty());

        // What is left is whole: no zip, no report folder cut short (without
        // its "desc.txt"), no copy of the database but a whole one, the
        // earlier piece unchanged.
        QStringList problems;
        for (const QFileInfo &entry : QDir(send).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.isDir()) {
                if (!QFileInfo::exists(entry.filePath() + QStringLiteral("/desc.txt")))
                    problems.append(entry.fileName() + QStringLiteral(" without desc.txt"));
                const QFileInfo copy(entry.filePath() + QStringLiteral("/Corvane.sqlite"));
                if (copy.exists() && copy.size() != databaseSize)
                    problems.append(entry.fileName() + QStringLiteral(": a cut copy of the database"));
            } else if (entry.fileName().endsWith(QLatin1String(".zip"))) {
                problems.append(entry.fileName());
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(", "))));
        QCOMPARE(readFile(send + QStringLiteral("2020_01_01_00_00_00_000.zip.part001")),
            QByteArray("an earlier piece"));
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

    // With no server running, the program starts its own and connects as
    // soon as it listens: the libraries' tabs come within a few seconds of
    // the start, not after the retry table's delays. The server killed, the
    // window says it is being started again, and the tabs are back as soon
    // as the new one listens.
    void aServerStartedOrKilledIsReachedAsSoonAsItListens()
    {
        QVERIFY(!serverAccepts());
        const QString up = QStringLiteral("It seems all that stuff has been created");
        const QString tab = QStringLiteral("Tab added.");
        FrontendRun run;
        QVERIFY(run.seed());
        QVERIFY(run.start());
        QVERIFY(run.waitForLog(tab, 120000, 3));
        const QString started = run.log();
        const qint64 firstTab = lineTimes(started, QStringLiteral("Starting frontend of version"))
                                    .value(0)
                                    .msecsTo(lineTimes(started, tab).value(0));
        qInfo("The first tab came %lld ms after the start", firstTab);
        // The retry table's delays alone were 6 s (the server started 1 s
        // after the refusal, connected to 5 s after that); an idle machine
        // shows the tab within 2 s.
        QVERIFY2(firstTab >= 0 && firstTab < 5000, qPrintable(QString::number(firstTab)));

        const qint64 server = findProcess(QStringLiteral("CorvaneServer"));
        QVERIFY(server > 0);
        QCOMPARE(::kill(pid_t(server), SIGKILL), 0);
        QVERIFY(
            run.waitForLog(QStringLiteral("The media server has stopped; it is being started again"), 10000));
        QVERIFY(QTest::qWaitFor([&] { return run.serverLog().count(up) >= 2; }, 120000));
        QVERIFY(run.waitForLog(tab, 120000, 6));
        const qint64 tabsBack
            = lineTimes(run.serverLog(), up).value(1).msecsTo(lineTimes(run.log(), tab).value(3));
        qInfo("The tabs were back %lld ms after the new server was up", tabsBack);
        QVERIFY2(tabsBack >= 0 && tabsBack < 4000, qPrintable(QString::number(tabsBack)));

        QCOMPARE(run.stop(), 0);
        QFile::remove(run.store() + QStringLiteral("doNotStopServerFile"));
        QVERIFY(QTest::qWaitFor([] { return findProcess(QStringLiteral("CorvaneServer")) == 0; }, 30000));
    }
};

QTEST_GUILESS_MAIN(TestMainWindowProgram)
#include "tst_mainwindowprogram.moc"
