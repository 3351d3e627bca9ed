#include "serverprogram.h"
#include "taskrequests.h"
#include "zelfulltrackinfo.h"
#include "zeltasktype.h"
#include "zeltracksquery.h"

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
    ServerProgram m_server;
    TaskClient m_client;

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        QVERIFY(m_server.waitUntilUp());
        QVERIFY(m_client.connect());
    }

    void cleanupTestCase() { m_server.stop(10000); }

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
        QCOMPARE(reply.payload, payloadOf(QList<ZelFullTrackInfo>()) + payloadOf(query));
    }

    // No reply: the program ends and the link closes.
    void shutdownEndsTheProgram()
    {
        m_client.send(ttShutdownServer, QByteArray());
        QProcess &process = m_server.process();
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(m_client.client().waitForDisconnected());
        QVERIFY(m_client.staysQuiet(0));
        QVERIFY(m_server.log().contains(QStringLiteral("Got ttShutdownServer command.")));
        QVERIFY(process.readAll().contains("CorvaneServer stopped: a frontend asked it to shut down.\n"));
        QVERIFY(!QFile::exists(m_server.stopFile()));
    }
};

QTEST_GUILESS_MAIN(TestServerProgramTasks)
#include "tst_serverprogramtasks.moc"
