// The cover-art cache loading a large library from the real server while
// another request is asked: the covers go in a window of batches, so the
// request is answered behind a batch or two, not behind the whole load.

#include "frontendlink.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zelallcoverartscontainer.h"
#include "zelplaylist.h"
#include "zelrecords.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr int WAIT_MS = 60000;
// Albums with covers, one track each: enough batches that a load asked all
// at once stands well apart from one asked two batches at a time.
constexpr int ALBUMS = 3000;

} // namespace

class TestCoversAgainstServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        m_server.setSeedArguments({ SeededStore::syntheticOption, QString::number(ALBUMS),
            SeededStore::perAlbumOption, QStringLiteral("1") });
        m_server.startOrSkip();
    }

    void cleanupTestCase() { m_server.stop(); }

    // The covers of every album, and a playlist change asked right after:
    // the change is answered while the covers still come, behind at most
    // the batches that were out when it was asked; every cover still comes.
    void aPlaylistChangeDuringTheCoversIsAnsweredAtOnce()
    {
        ZelAllCoverArtsContainer covers;
        QStringList order;
        connect(&covers, &ZelAllCoverArtsContainer::coverArtsGot, this,
            [&order] { order.append(QStringLiteral("covers")); });
        QSignalSpy complete(&covers, &ZelAllCoverArtsContainer::updateList);
        RecordingListener playlists;
        playlists.onReply = [&order](ZelTask *, QDataStream *) { order.append(QStringLiteral("playlist")); };

        // Every synthetic album and the few the store holds besides, which
        // have no cover.
        QSet<qint64> albums;
        for (qint64 id = 1; id <= ALBUMS + SeededStore::albums.size(); ++id)
            albums.insert(id);
        covers.loadCoverArts(albums, false);
        QVERIFY(ZelTaskManager::instance()->addUpdatePlaylistTask(
            ZelPlaylist(-1, QStringLiteral("Asked during the covers")), playlists.listenerId()));

        QVERIFY(playlists.waitForReplies(1, WAIT_MS));
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, WAIT_MS);
        QCOMPARE(covers.imageCount(), ALBUMS);
        const qsizetype before = order.indexOf(QStringLiteral("playlist"));
        QVERIFY2(before <= ZelAllCoverArtsContainer::BATCH_WINDOW,
            qPrintable(QStringLiteral("the playlist change was answered after %1 of %2 cover replies")
                           .arg(before)
                           .arg(order.size() - 1)));
        QVERIFY(order.size() - 1 > before);
    }
};

QTEST_MAIN(TestCoversAgainstServer)
#include "tst_coversagainstserver.moc"
