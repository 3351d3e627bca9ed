#include "logcapture.h"
#include "scratchstore.h"
#include "streamhelpers.h"
#include "taskrequests.h"
#include "taskserver.h"
#include "zeldbmediaservercontroller.h"
#include "zelmediadb.h"
#include "zelplaylist.h"
#include "zeltasktype.h"

#include <QSemaphore>
#include <QtTest>

#include <memory>

using LinkTest::payloadOf;
using LinkTest::Reply;

namespace {

// Held until the test lets the published tree be built.
QSemaphore &treeBuild()
{
    static QSemaphore semaphore;
    return semaphore;
}

} // namespace

// A playlist change is answered once it is stored, before the published tree
// follows it: at a server's start the tree is built for seconds (a large
// library), and a frontend's change, asked just then, waited for the whole
// build.
class TestRepliesBeforeTheTree : public QObject
{
    Q_OBJECT

private:
    ScratchStore m_store;
    LogCapture m_log;
    LinkTest::TaskClient m_client;
    LinkTest::Client m_listener;
    std::unique_ptr<ZelMediaDb> m_db;

private slots:
    void initTestCase()
    {
        ZelDbMediaServerController::setTreePreparation([] { treeBuild().acquire(); });
        m_db = std::make_unique<ZelMediaDb>();
        QVERIFY(LinkTest::startTaskServer(m_client, m_listener, m_log));
        // The build starts, and waits.
        QVERIFY(!ZelDbMediaServerController::instance()->isTreeBuilt());
    }

    void cleanupTestCase()
    {
        treeBuild().release();
        ZelDbMediaServerController::instance()->waitForTree();
        LinkTest::stopTaskServer(m_client, m_listener);
    }

    void playlistChangeAnsweredWhileTheTreeIsBuilt()
    {
        Reply reply;
        QVERIFY(m_client.request(
            ttUpdatePlaylist, payloadOf(ZelPlaylist(-1, QStringLiteral("Evening"))), &reply, 10000));
        const QList<ZelPlaylist> playlists = readBytes<QList<ZelPlaylist>>(reply.payload);
        QCOMPARE(playlists.size(), 1);
        QCOMPARE(playlists.first().Name, QStringLiteral("Evening"));
        QVERIFY(!ZelDbMediaServerController::instance()->isTreeBuilt());

        // The published tree follows once it is built.
        treeBuild().release();
        QTRY_VERIFY_WITH_TIMEOUT(m_log.anyContains(QStringLiteral("Updating category with id 12")), 10000);
    }
};

QTEST_MAIN(TestRepliesBeforeTheTree)
#include "tst_repliesbeforethetree.moc"
