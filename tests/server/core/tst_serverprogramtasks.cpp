/*
 * Runs the built server executable as a child process with its own home folder and asks it over
 * one link client. Start-up waits for a line in the program's log file before connecting, so the
 * tests do not race its initialisation. All tests share that process and client, and they rely on
 * Qt Test running slots in declaration order: the version and track requests need the program
 * alive, and the last test ends it. The cleanup stops the program if it is still running by then.
 */
#include "taskrequests.h"
#include "zelfulltrackinfo.h"
#include "zeltasktype.h"
#include "zeltracksquery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::Reply;
using LinkTest::TaskClient;

// The task handlers as a frontend meets them: the real server program in a
// scratch home folder, asked over its link port. The program runs in a
// process namespace of its own so its single-instance check sees no other
// server of the machine.
class TestServerProgramTasks : public QObject
{
    Q_OBJECT

private:
    QString m_program;
    QTemporaryDir m_home;
    QProcess m_server;
    TaskClient m_client;

    QString store() const { return m_home.path() + QStringLiteral("/Corvane/"); }

    // A file that does not exist yet reads as an empty text, so the start-up poll may call this
    // before the program has written anything.
    QString log() const
    {
        QFile file(store() + QStringLiteral("backend.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        m_program = QDir::cleanPath(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../../server/core/CorvaneServer"));
        QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
        // A trial run with a command that does nothing: where namespaces are not permitted, the
        // class is skipped instead of failing.
        if (QProcess::execute(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" }) != 0)
            QSKIP("Cannot make a process namespace here");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // The direct child is unshare, not the server. With --kill-child the server dies with it,
        // so kill() in the cleanup leaves no process behind.
        m_server.start(
            QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "--kill-child", m_program });
        QVERIFY2(m_server.waitForStarted(5000), qPrintable(m_server.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            log().contains(QStringLiteral("It seems all that stuff has been created")), 15000);
        QVERIFY(m_client.connect());
    }

    void cleanupTestCase()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        // The file goes first and the program gets ten seconds to end by itself; kill() is the
        // fallback.
        QFile::remove(store() + QStringLiteral("doNotStopServerFile"));
        if (!m_server.waitForFinished(10000))
            m_server.kill();
    }

    void versionOfTheProgram()
    {
        Reply reply;
        QVERIFY(m_client.request(ttGetServerVersion, QByteArray(), &reply));
        PayloadReader reader(reply.payload);
        QCOMPARE(reader.read<QString>(), QStringLiteral("0.32.03"));
        QCOMPARE(reader.read<QString>(), QStringLiteral("Linux"));
    }

    void tracksOfANewDatabase()
    {
        const ZelTracksQuery query(0, { -1 }, ZelLibrary());
        Reply reply;
        QVERIFY(m_client.request(ttGetTracks, payloadOf(query), &reply));
        // The reply is the track list, empty here, followed by the query echoed back.
        QCOMPARE(reply.payload, payloadOf(QList<ZelFullTrackInfo>()) + payloadOf(query));
    }

    // No reply: the program ends and the link closes.
    void shutdownEndsTheProgram()
    {
        m_client.send(ttShutdownServer, QByteArray());
        QVERIFY(m_server.waitForFinished(15000));
        QCOMPARE(m_server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_server.exitCode(), 0);
        QVERIFY(m_client.client().waitForDisconnected());
        QVERIFY(m_client.staysQuiet(0));
        QVERIFY(log().contains(QStringLiteral("Got ttShutdownServer command.")));
        // readAll() reads standard output; the merged channels set at start make it cover standard
        // error too.
        QVERIFY(m_server.readAll().contains("CorvaneServer stopped: a frontend asked it to shut down.\n"));
        QVERIFY(!QFile::exists(store() + QStringLiteral("doNotStopServerFile")));
    }
};

QTEST_GUILESS_MAIN(TestServerProgramTasks)
#include "tst_serverprogramtasks.moc"
