#include "appstoredir.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "sprogressstate.h"
#include "streamhelpers.h"
#include "taskrequests.h"
#include "zelalbum.h"
#include "zelcommunicationservercontroller.h"
#include "zelcoverartsdownloadmanager.h"
#include "zelcoverfiles.h"
#include "zelcoverimage.h"
#include "zelmediadb.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using LinkTest::payloadOf;
using LinkTest::Reply;

namespace {

QByteArray infoPath(const QByteArray &album)
{
    return "/sonvale/api/album_info.php?album=" + album + "&artist=Artist";
}

QList<ZelCoverImage> reportOf(const sProgressState &state, QString *tag)
{
    QDataStream in(state.data);
    in.setVersion(ZEL_STREAM_VERSION);
    QList<ZelCoverImage> report;
    in >> *tag >> report;
    return report;
}

} // namespace

// The cover-download requests and the automatic download after a scan, sent
// to the real task manager; a loopback server stands in for the
// album-information service.
class TestCoverTasks : public QObject
{
    Q_OBJECT

private:
    ScratchStore m_store;
    LogCapture m_log;
    LinkTest::TaskClient m_client;
    LinkTest::Client m_listener;
    std::unique_ptr<LoopbackHttp> m_http;
    std::unique_ptr<ZelMediaDb> m_db;
    std::unique_ptr<MediaDbRows> m_rows;
    qint64 m_library = -1;

    ZelAlbum addAlbum(const QString &name)
    {
        const qint64 id = m_rows->album(m_library, name);
        const qint64 artist = m_rows->named(QStringLiteral("Artist"), QStringLiteral("Artist"));
        m_rows->link(QStringLiteral("Album_Artist"), id, artist);
        return m_db->getAlbum(id);
    }

    // The progress states the listener received until a batch ended.
    QList<sProgressState> progressUntilEnd()
    {
        QList<sProgressState> states;
        while (states.isEmpty() || (states.last().state != 4 && states.last().state != 6)) {
            const QList<Reply> replies = m_listener.takeReplies(1, 10000);
            if (replies.isEmpty())
                break;
            states.append(readBytes<sProgressState>(replies.first().payload));
        }
        return states;
    }

    static QList<int> numbersOf(const QList<sProgressState> &states)
    {
        QList<int> numbers;
        for (const sProgressState &state : states)
            numbers.append(state.state);
        return numbers;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<sProgressState>();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_http = std::make_unique<LoopbackHttp>();
        ServerSettings::setAlbumInfoUrl(m_http->base());
        m_db = std::make_unique<ZelMediaDb>();
        m_rows = std::make_unique<MediaDbRows>(*m_db);
        m_library = m_rows->library(QStringLiteral("Music"));

        ZelTaskManager::instance();
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
        QVERIFY(m_client.connect());
        QVERIFY(m_listener.connectTo());
        m_listener.send(ttListenProgress, 90000);
        QVERIFY(QTest::qWaitFor(
            [&] { return m_log.anyContains(QStringLiteral("Add listener for thread")); }, 5000));
    }

    void cleanupTestCase()
    {
        m_listener.close();
        m_client.client().close();
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
    }

    void emptyListClosesTheBatchAtOnce()
    {
        m_client.send(ttDownloadCoverArts, payloadOf(QList<ZelAlbum>()));
        const QList<sProgressState> states = progressUntilEnd();
        QCOMPARE(numbersOf(states), (QList<int> { 5, 4 }));
        QString tag;
        QVERIFY(reportOf(states.last(), &tag).isEmpty());
        QCOMPARE(tag, QStringLiteral("CoverArtDownloadReport"));
        QVERIFY(m_log.contains(QStringLiteral("allErrors == true")));
        // The request itself is never answered.
        QVERIFY(m_client.staysQuiet(100));
    }

    void listOfAlbumsIsDownloadedAndReported()
    {
        const ZelAlbum album = addAlbum(QStringLiteral("Listed"));
        m_http->setRaw(infoPath("Listed"),
            LoopbackHttp::answer("text/xml",
                "<lfm status=\"ok\"><album><image>" + m_http->base().toUtf8()
                    + "/listed.png</image></album></lfm>"));
        m_http->setRaw("/listed.png", LoopbackHttp::answer("image/png", imageBytes(Qt::blue)));
        m_client.send(ttDownloadCoverArts, payloadOf(QList<ZelAlbum> { album }));

        const QList<sProgressState> states = progressUntilEnd();
        QCOMPARE(numbersOf(states).first(), 3);
        QCOMPARE(numbersOf(states).last(), 4);
        QString tag;
        const QList<ZelCoverImage> report = reportOf(states.last(), &tag);
        QCOMPARE(report.size(), 1);
        QCOMPARE(report.first().idAlbum, album.id);
        QVERIFY(QFileInfo::exists(coverFilePath(QStringLiteral("Artist"), album)));
        QVERIFY(m_log.contains(QStringLiteral("Albums: 1")));
    }

    void downloadFromAnAddressIsSilent()
    {
        const ZelAlbum album = addAlbum(QStringLiteral("Given"));
        m_http->setRaw("/given.png", LoopbackHttp::answer("image/png", imageBytes(Qt::blue)));
        m_client.send(
            ttDownloadCoverArtFromUrl, payloadOf(album, m_http->base() + QStringLiteral("/given.png")));
        QTRY_VERIFY(QFileInfo::exists(coverFilePath(QStringLiteral("Artist"), album)));
        QTRY_VERIFY(ZelCoverArtsDownloadManager::instance()->isIdle());
        QVERIFY(m_listener.staysQuiet(100));
        QVERIFY(m_log.contains(QStringLiteral("Download cover arts from url.")));
    }

    // After a scan only the albums still without a cover are looked for.
    void automaticDownloadSkipsAlbumsWithACover()
    {
        const ZelAlbum covered = addAlbum(QStringLiteral("Covered"));
        const ZelAlbum bare = addAlbum(QStringLiteral("Bare"));
        QVERIFY(m_rows->coverArt(covered.id, QStringLiteral("covered.png")) > 0);
        m_http->setRaw(infoPath("Bare"), LoopbackHttp::answer("text/xml", "<lfm status=\"failed\"/>"));

        ZelTaskManager::instance()->downloadCovers(QSet<qlonglong> { covered.id, bare.id });
        const QList<sProgressState> states = progressUntilEnd();
        QCOMPARE(numbersOf(states).last(), 4);
        QCOMPARE(m_http->requests(infoPath("Bare")), 1);
        QCOMPARE(m_http->requests(infoPath("Covered")), 0);
    }
};

QTEST_MAIN(TestCoverTasks)
#include "tst_covertasks.moc"
