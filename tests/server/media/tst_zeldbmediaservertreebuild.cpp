#include "logcapture.h"
#include "scratchstore.h"
#include "zelcategorytree.h"
#include "zeldbmediaservercontroller.h"
#include "zelmediadb.h"
#include "zelmediaserverdelegate.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

// The media server's category tree is built on a thread of its own, so the
// server's start goes on meanwhile: the device comes up once the tree is
// there, and whatever reads the tree waits for it. The build is held here
// until the test lets it run.
class TestZelDbMediaServerTreeBuild : public QObject
{
    Q_OBJECT

private:
    ScratchStore m_store;
    LogCapture m_log;
    QSemaphore m_buildMayRun;

    static ZelDbMediaServerController *controller() { return ZelDbMediaServerController::instance(); }

private slots:
    void initTestCase()
    {
        installLoggerMessageHandler();
        ZelMediaDb db;
        QVERIFY(db.isOpen());
        ZelDbMediaServerController::setTreePreparation([this] { m_buildMayRun.acquire(); });
    }

    void deviceComesUpOnceTheTreeIsBuilt()
    {
        QVERIFY(!controller()->isTreeBuilt());
        controller()->startWhenReady();
        QVERIFY(!controller()->isRunning());

        // A reader of the tree waits for the build: it cannot end while the
        // build is held.
        QSharedPointer<ZelMediaServerDelegate> seen;
        QThread *reader = QThread::create([&seen] { seen = controller()->delegate(); });
        reader->start();
        QVERIFY(!reader->isFinished());
        QVERIFY(!controller()->isTreeBuilt());

        m_buildMayRun.release();
        QVERIFY(reader->wait(QDeadlineTimer(20000)));
        delete reader;
        QVERIFY(seen);
        QVERIFY(controller()->isTreeBuilt());
        QCOMPARE(seen->tree().thread(), controller()->thread());
        QTRY_VERIFY_WITH_TIMEOUT(controller()->isRunning(), 20000);
        QVERIFY(m_log.contains(QStringLiteral("Finished building of UPnP tree")));
    }

    // Once the tree is there, the start is not deferred, and a stop leaves
    // no start behind.
    void startWhenReadyWithTheTreeBuilt()
    {
        controller()->stop();
        QVERIFY(!controller()->isRunning());
        controller()->startWhenReady();
        QVERIFY(controller()->isRunning());
        controller()->stop();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!controller()->isRunning());
    }
};

QTEST_GUILESS_MAIN(TestZelDbMediaServerTreeBuild)
#include "tst_zeldbmediaservertreebuild.moc"
