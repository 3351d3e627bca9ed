/*
 * Sends cover requests to the running task manager over loopback links and checks what comes back
 * and what is left on disk and in the database. One setup builds the scratch store, a local web
 * server, the database and the task server, and the tests then share them. A test usually writes
 * its album rows and image files straight into the store, sends a request on one link and reads
 * the reply there, while download progress arrives on a second link. Rows, the preview cache file
 * and log lines outlive a test, so albums get names of their own, and some tests wait for or clear
 * what an earlier one left.
 */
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
#include "taskserver.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcommunicationservercontroller.h"
#include "zelcoverartsdownloadmanager.h"
#include "zelcoverfiles.h"
#include "zelcoverimage.h"
#include "zelcovertaskhandlers.h"
#include "zelmediadb.h"
#include "zeltagfields.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QtTest>

#include <memory>
#include <new>

using LinkTest::payloadOf;
using LinkTest::Reply;

namespace {

// The album name goes into the query as it is, so it should need no URL escaping. For "Bare" the
// path is /sonvale/api/album_info.php?album=Bare&artist=Artist, and the artist matches the one
// addAlbum links.
QByteArray infoPath(const QByteArray &album)
{
    return "/sonvale/api/album_info.php?album=" + album + "&artist=Artist";
}

// Takes apart the data of the state that ends a batch: first a text tag, then the list of covers.
// The order has to match the sender's. Callers check the tag as well, because an empty list alone
// could also come from data that did not read.
QList<ZelCoverImage> reportOf(const sProgressState &state, QString *tag)
{
    QDataStream in(state.data);
    // Qt encodes some types differently from one stream version to the next, so the reader sets
    // the version explicitly before the first read.
    in.setVersion(ZEL_STREAM_VERSION);
    QList<ZelCoverImage> report;
    in >> *tag >> report;
    return report;
}

} // namespace

// The cover requests and the automatic download after a scan, sent to the
// real task manager: web downloads (a loopback server stands in for the
// album-information service), an album's cover, a cover sent by a frontend,
// and the scaled previews with their cache file.
class TestCoverTasks : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the store declared here outlives the links, the
    // web server and the database below it.
    ScratchStore m_store;
    LogCapture m_log;
    // Sends the requests and receives their direct replies.
    LinkTest::TaskClient m_client;
    // A link of its own for progress states, so they do not mix with the replies on m_client.
    LinkTest::Client m_listener;
    std::unique_ptr<LoopbackHttp> m_http;
    std::unique_ptr<ZelMediaDb> m_db;
    // Built on *m_db, so it has to stay declared after m_db in order to be destroyed first.
    std::unique_ptr<MediaDbRows> m_rows;
    // Stays -1 until initTestCase has made the library row that the albums belong to.
    qint64 m_library = -1;

    // Writes the album row and its artist link directly, then reads the album back through the
    // database, so the caller holds what the server would load. The artist's name must stay
    // "Artist": infoPath and most expected cover paths are built with it.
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
        // Collects states up to and including a 4 or a 6, the two numbers that end a batch here.
        // The 10 seconds count for one message, not for the whole batch. If none comes in that
        // time, the list is returned as it stands, possibly empty or without an end state.
        QList<sProgressState> states;
        while (states.isEmpty() || (states.last().state != 4 && states.last().state != 6)) {
            const QList<Reply> replies = m_listener.takeReplies(1, 10000);
            if (replies.isEmpty())
                break;
            states.append(readBytes<sProgressState>(replies.first().payload));
        }
        return states;
    }

    // An album with a 200 x 200 cover file and, unless preview is invalid, a
    // preview of that size at the place the cover files give it.
    qint64 coveredAlbum(const QString &name, const QSize &preview)
    {
        // Returns the album's id, or -1 if an image could not be saved. The database row is
        // written even when no preview was asked for, and it then names a preview file that does
        // not exist, which is the "missing" case of previewsOfOddSizeAreMadeAgain.
        const ZelAlbum album = addAlbum(name);
        const QString path
            = coverFilePath(QStringLiteral("Artist"), album, QStringLiteral("png"), CoverFolder::Create);
        QImage cover(200, 200, QImage::Format_RGB32);
        // Later tests recognise this picture by its blue, against the red of a replaced one.
        cover.fill(Qt::blue);
        if (!cover.save(path))
            return -1;
        const QString previewPath = coverFilePath(QStringLiteral("Artist"), album, QStringLiteral("png"),
            CoverFolder::Existing, QStringLiteral("_scaled"));
        // Plain scaling ignores the aspect ratio, so the file gets exactly the size asked for: 48
        // x 60 from the square 200 x 200 cover.
        if (preview.isValid() && !cover.scaled(preview).save(previewPath))
            return -1;
        DbRows::insert(*m_db,
            QStringLiteral("insert into CoverArt (FileName, ScaledFileName, BmpFileName, idAlbum, "
                           "MaxAxisResolution) values (?, ?, '', ?, 200)"),
            { path, previewPath, album.id });
        return album.id;
    }

    QString previewOf(qint64 idAlbum)
    {
        return m_rows
            ->value(QStringLiteral("select ScaledFileName from CoverArt where idAlbum = ?"), { idAlbum })
            .toString();
    }

    static QString cacheFile() { return appStoreDir() + QStringLiteral("ScaledCovers.cache"); }

    // The ids, followed by ids of no album up to count.
    static QList<qint64> paddedIds(QList<qint64> ids, int count)
    {
        // Reaches the cache's threshold without making hundreds of albums. One real id padded to
        // 401 is followed by 1000000 to 1000399. The start must stay far above the ids the
        // database gives out. A list already as long as count is returned unchanged.
        for (qint64 filler = 1000000; ids.size() < count; ++filler)
            ids.append(filler);
        return ids;
    }

    // Waits for the reply and decodes it. Ids without a preview are absent from the map rather
    // than present with a null image, so callers can compare keys() with the real ids.
    QMap<qint64, QImage> scaledCovers(const QList<qint64> &ids)
    {
        return readBytes<QMap<qint64, QImage>>(m_client.ask(ttGetScaledCoverArts, payloadOf(ids)).payload);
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
        // Lets Qt carry the type inside queued signals and variants.
        qRegisterMetaType<sProgressState>();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_http = std::make_unique<LoopbackHttp>();
        // Set before the server starts, so that album lookups go to the loopback server from the
        // first one on.
        ServerSettings::setAlbumInfoUrl(m_http->base());
        m_db = std::make_unique<ZelMediaDb>();
        m_rows = std::make_unique<MediaDbRows>(*m_db);
        m_library = m_rows->library(QStringLiteral("Music"));

        // Comes last: the cover folder, the service address and the library row are in place
        // before the server takes requests.
        QVERIFY(LinkTest::startTaskServer(m_client, m_listener, m_log));
    }

    void cleanupTestCase() { LinkTest::stopTaskServer(m_client, m_listener); }

    void emptyListClosesTheBatchAtOnce()
    {
        m_client.send(ttDownloadCoverArts, payloadOf(QList<ZelAlbum>()));
        const QList<sProgressState> states = progressUntilEnd();
        // Comparing the whole list also shows that no state 3, with which a batch with an album
        // begins, slipped in between.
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
        // The answer names a picture on the same loopback server, so both steps stay local: the
        // album lookup returns this XML, and the address inside it leads to /listed.png below.
        m_http->setRaw(infoPath("Listed"),
            LoopbackHttp::answer("text/xml",
                "<lfm status=\"ok\"><album><image>" + m_http->base().toUtf8()
                    + "/listed.png</image></album></lfm>"));
        m_http->setRaw("/listed.png", LoopbackHttp::answer("image/png", imageBytes(Qt::blue)));
        m_client.send(ttDownloadCoverArts, payloadOf(QList<ZelAlbum> { album }));

        const QList<sProgressState> states = progressUntilEnd();
        // The first and last states are fixed; how many come between them is left open.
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
        // No end state is sent for this request, so the test watches for its effect instead: first
        // the file, then an idle download manager. Silence on the listener means something only
        // after both, since a state could otherwise still be on its way.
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
        // The row alone marks the album as covered; the test makes no covered.png.
        QVERIFY(m_rows->coverArt(covered.id, QStringLiteral("covered.png")) > 0);
        // The service knows no such album. The batch must still end with state 4 after this single
        // lookup.
        m_http->setRaw(infoPath("Bare"), LoopbackHttp::answer("text/xml", "<lfm status=\"failed\"/>"));

        // Called directly on the manager, as no request from a link starts this download. Its
        // progress still reaches the listener.
        ZelTaskManager::instance()->downloadCovers(QSet<qlonglong> { covered.id, bare.id });
        const QList<sProgressState> states = progressUntilEnd();
        QCOMPARE(numbersOf(states).last(), 4);
        QCOMPARE(m_http->requests(infoPath("Bare")), 1);
        QCOMPARE(m_http->requests(infoPath("Covered")), 0);
    }
    void getCoverArtAnswersTheFullCover()
    {
        const ZelAlbum covered = addAlbum(QStringLiteral("Shown"));
        const QString path
            = coverFilePath(QStringLiteral("Artist"), covered, QStringLiteral("png"), CoverFolder::Create);
        // The pixels are never filled in, so only the size can be compared below.
        QVERIFY(QImage(QSize(300, 200), QImage::Format_RGB32).save(path));
        QVERIFY(m_rows->coverArt(covered.id, path) > 0);
        const QImage cover = readBytes<QImage>(m_client.ask(ttGetCoverArt, payloadOf(covered.id)).payload);
        QCOMPARE(cover.size(), QSize(300, 200));
        const ZelAlbum bare = addAlbum(QStringLiteral("Unshown"));
        // An album without a cover gets an empty payload, not an encoded null image.
        QVERIFY(m_client.ask(ttGetCoverArt, payloadOf(bare.id)).payload.isEmpty());
    }

    // An album the frontend does not know by id is found by artist, name and
    // folder; the answer keeps the id that was sent.
    void setCoverFindsTheAlbumByName()
    {
        const ZelAlbum stored = addAlbum(QStringLiteral("Found"));
        const qint64 track = m_rows->track(m_library, stored.id, QStringLiteral("Found track"));
        ZelArtist artist;
        artist.Name = QStringLiteral("Artist");
        ZelAlbum sent = stored;
        // With -1 no stored album matches by id, which leaves the search by artist, name and
        // folder.
        sent.id = -1;
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::blue);

        const QMap<qint64, QImage> reply = readBytes<QMap<qint64, QImage>>(
            m_client.ask(ttSetCoverArt, payloadOf(artist, sent, image)).payload);
        QCOMPARE(reply.keys(), QList<qint64> { -1 });
        // The reply carries the 48 x 48 preview of the 100 x 100 picture sent, not the picture
        // itself.
        QCOMPARE(reply.value(-1).size(), QSize(48, 48));
        QCOMPARE(
            m_rows->value(QStringLiteral("select FileName from CoverArt where idAlbum = ?"), { stored.id })
                .toString(),
            coverFilePath(QStringLiteral("Artist"), stored));
        // Due to be written with the new cover, and nothing else of it.
        QCOMPARE(m_rows->value(QStringLiteral("select NeedToUpdate from Track where id = ?"), { track })
                     .toLongLong(),
            qint64(ZelTagFields::Cover));
    }

    // A request whose compilation flag differs from the stored album's finds
    // the album by artist and name; the cover goes into that album's own
    // record. The request album keeps its record, and no album gets two.
    void setCoverOnACompilationMismatchKeepsEachAlbumItsCover()
    {
        // One name in one folder, of two bands.
        const auto albumOf = [&](const QString &band) {
            // Starts with id -1 and relies on updateAlbum to fill in the new id, which
            // setAlbumArtist then needs. The && binds tighter than the ?:, so a failure of either
            // call gives -1, and the check below catches it.
            ZelAlbum album(-1, m_library, QStringLiteral("Twice named"), QStringLiteral("/twice"));
            const qint64 artist = m_db->findOrCreateArtist(ZelArtist(-1, band), true).id;
            return m_db->updateAlbum(album) && m_db->setAlbumArtist(album.id, artist) ? album.id : -1;
        };
        const qint64 asked = albumOf(QStringLiteral("Artist"));
        const qint64 found = albumOf(QStringLiteral("Other band"));
        QVERIFY(asked > 0 && found > 0);
        const qint64 askedCover = m_rows->coverArt(asked, QStringLiteral("asked.png"));
        const qint64 foundCover = m_rows->coverArt(found, QStringLiteral("found.png"));
        QVERIFY(askedCover > 0 && foundCover > 0);

        ZelArtist artist;
        artist.Name = QStringLiteral("Other band");
        // The request carries the id of one album, the artist of the other and a flag that differs
        // from the stored one, so id and name point to different albums.
        ZelAlbum sent = m_db->getAlbum(asked);
        sent.Compilation = true;
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QMap<qint64, QImage> reply = readBytes<QMap<qint64, QImage>>(
            m_client.ask(ttSetCoverArt, payloadOf(artist, sent, image)).payload);
        // The reply is keyed by the id that was sent, although the cover went to the other album.
        QCOMPARE(reply.keys(), QList<qint64> { asked });

        // Each album's cover rows, "id file|id file".
        const auto coversOf = [&](qint64 idAlbum) {
            // Joining all rows makes a duplicate visible: one row reads "12 asked.png", two would
            // read "12 asked.png|15 other.png".
            return m_rows
                ->value(QStringLiteral("select group_concat(id || ' ' || FileName, '|') from (select id, "
                                       "FileName from CoverArt where idAlbum = ? order by id)"),
                    { idAlbum })
                .toString();
        };
        QCOMPARE(coversOf(asked), QString::number(askedCover) + QStringLiteral(" asked.png"));
        // The row keeps its id and just its file name changes, so the record was updated in place,
        // not replaced by a new one.
        QCOMPARE(coversOf(found),
            QString::number(foundCover) + QLatin1Char(' ')
                + coverFilePath(QStringLiteral("Other band"), sent));
    }

    void refusedPictureLeavesTheCover_data()
    {
        QTest::addColumn<QByteArray>("picture");
        // Qt's stream writes an image as a 32-bit flag, followed by PNG data if the flag is not
        // zero. Four zero bytes are therefore a complete null image.
        QTest::newRow("null image") << QByteArray(4, '\0');
        // The length 4 has to be given, because the literal begins with a zero byte and would
        // otherwise be taken as empty. Decoded at four bytes a pixel, 20000 x 20000 would need 1.6
        // GB.
        QTest::newRow("image declaring 20000 x 20000")
            << QByteArray("\0\0\0\1", 4) + pngDeclaring(20000, 20000);
    }

    void refusedPictureLeavesTheCover()
    {
        QFETCH(QByteArray, picture);
        const QString name = QStringLiteral("Kept %1").arg(QTest::currentDataTag());
        const ZelAlbum album = addAlbum(name);
        const QString path
            = coverFilePath(QStringLiteral("Artist"), album, QStringLiteral("png"), CoverFolder::Create);
        QImage red(200, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(path));
        const QString preview = scaledCoverPath(path, QStringLiteral("Artist"), album);
        DbRows::insert(*m_db,
            QStringLiteral(
                "insert into CoverArt (FileName, ScaledFileName, BmpFileName, idAlbum, MaxAxisResolution) "
                "values (?, ?, '', ?, 200)"),
            { path, preview, album.id });
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Read before the request, so the file can be compared byte for byte afterwards. Even
        // saving the same picture again with other encoding would show.
        const QByteArray bytes = before.readAll();
        ZelArtist artist;
        artist.Name = QStringLiteral("Artist");

        // The raw bytes are appended where the encoded image normally follows the artist and the
        // album, which lets the test send pictures that a QImage could not produce.
        const QMap<qint64, QImage> reply = readBytes<QMap<qint64, QImage>>(
            m_client.ask(ttSetCoverArt, payloadOf(artist, album) + picture).payload);
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        // A refused picture is still answered, with the preview of the cover that was kept.
        QCOMPARE(reply.value(album.id).size(), QSize(48, 48));
    }

    void previewsOfOddSizeAreMadeAgain_data()
    {
        QTest::addColumn<QSize>("preview");
        QTest::addColumn<QSize>("answered");
        // A preview need not be square: 48 x 60 is sent as it is. 60 x 60 has no side of 48 and is
        // made again from the 200 x 200 cover, giving 48 x 48.
        QTest::newRow("48 x 60 used as it is") << QSize(48, 60) << QSize(48, 60);
        QTest::newRow("60 x 60 made again") << QSize(60, 60) << QSize(48, 48);
        // An invalid size makes coveredAlbum write no preview file.
        QTest::newRow("missing made again") << QSize() << QSize(48, 48);
    }

    void previewsOfOddSizeAreMadeAgain()
    {
        QFETCH(QSize, preview);
        QFETCH(QSize, answered);
        const qint64 id = coveredAlbum(QStringLiteral("Odd %1").arg(QTest::currentDataTag()), preview);
        const QMap<qint64, QImage> reply = scaledCovers({ id });
        QCOMPARE(reply.value(id).size(), answered);
    }

    // A batch of previews whose work fails (an allocation that fails, say)
    // is answered with no previews, not dropped: a frontend sends the next
    // batch of its load as each reply comes, and a batch never answered held
    // its load for good, no cover of it came. The next batch is answered as
    // before.
    void aFailedPreviewBatchIsAnsweredWithNone()
    {
        const qint64 id = coveredAlbum(QStringLiteral("After a failed batch"), QSize(48, 48));
        QVERIFY(id > 0);
        ZelTaskManager *manager = ZelTaskManager::instance();
        // Puts a handler that throws in place of the real one, to imitate running out of memory in
        // the middle of a batch.
        manager->setHandler(
            ttGetScaledCoverArts, [](ZelTaskManager::TaskContext &) { throw std::bad_alloc(); });
        Reply reply;
        const bool answered = m_client.request(ttGetScaledCoverArts, payloadOf(QList<qint64> { id }), &reply);
        // The real handlers go back before the first check. A failing QVERIFY leaves the method at
        // once, and the throwing handler would then stay for the tests that follow.
        ZelCoverTaskHandlers::install(manager);
        QVERIFY(answered);
        LinkTest::PayloadReader read(reply.payload);
        const auto previews = read.read<QMap<qint64, QImage>>();
        QVERIFY(previews.isEmpty());
        // A payload that cannot be decoded would also give an empty map, so the test asks that the
        // read succeeded and used up all bytes.
        QVERIFY(read.ok() && read.atEnd());
        QVERIFY(m_log.anyContains(QStringLiteral("is answered with its failure reply")));
        QCOMPARE(scaledCovers({ id }).keys(), QList<qint64> { id });
    }

    void scaledCoverCacheAbove400Ids_data()
    {
        QTest::addColumn<int>("ids");
        QTest::addColumn<bool>("cached");
        // The two rows sit on either side of the limit: 400 ids leave the cache file alone, 401
        // use it.
        QTest::newRow("400 ids") << 400 << false;
        QTest::newRow("401 ids") << 401 << true;
    }

    // The cache file is used only above 400 ids; one that does not read whole
    // (here cut short) is ignored and written again whole once the load ends.
    void scaledCoverCacheAbove400Ids()
    {
        QFETCH(int, ids);
        QFETCH(bool, cached);
        const qint64 id = coveredAlbum(QStringLiteral("Cached %1").arg(ids), QSize(48, 48));
        QMap<qint64, QImage> stale { { id, QImage(48, 48, QImage::Format_RGB32) }, { id + 1, QImage() } };
        QByteArray truncated;
        QDataStream out(&truncated, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        zelWriteMap(out, stale);
        // Without its end the stream runs out before the map is complete, as after a write that
        // was interrupted.
        truncated.chop(10);
        QFile cache(cacheFile());
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write(truncated);
        cache.close();

        const QMap<qint64, QImage> reply = scaledCovers(paddedIds({ id }, ids));
        QCOMPARE(reply.keys(), QList<qint64> { id });
        // Opens the file afresh on each call, so it sees what the server has written since. A file
        // that cannot be opened counts as empty, which readsWhole rejects.
        const auto written = [&cache] {
            if (!cache.open(QIODevice::ReadOnly))
                return QByteArray();
            const QByteArray bytes = cache.readAll();
            cache.close();
            return bytes;
        };
        if (!cached) {
            // Up to 400 ids the damaged file must stay exactly as the test left it.
            QCOMPARE(written(), truncated);
            return;
        }
        // Needs a clean read, no bytes left over and the wanted id. The cut file, an empty one and
        // one still being written fail this, so it can be polled.
        const auto readsWhole = [](const QByteArray &bytes, qint64 holding) {
            QDataStream in(bytes);
            in.setVersion(ZEL_STREAM_VERSION);
            QMap<qint64, QImage> map;
            in >> map;
            return in.status() == QDataStream::Ok && in.atEnd() && map.contains(holding);
        };
        QTRY_VERIFY_WITH_TIMEOUT(readsWhole(written(), id), 10000);
    }

    // The batches of one load (a frontend's large library, asked one after
    // the other) read the cache file once, at the first, and write it once,
    // after the last, not once each; their previews are those of the files.
    void cacheFileReadAndWrittenOncePerLoad()
    {
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i)
            ids.append(coveredAlbum(QStringLiteral("Load %1").arg(i), QSize(48, 48)));
        // coveredAlbum returns -1 on failure, and a batch with that id would only fail later with
        // a less clear message.
        QVERIFY(!ids.contains(-1));
        // A file of the previous load, of other albums.
        QTRY_VERIFY_WITH_TIMEOUT(m_log.anyContains(QStringLiteral("previews written to")), 10000);
        // Cleared after the previous load's write was logged, or that late line would be counted
        // below. The wait above therefore needs an earlier test with more than 400 ids to have
        // run.
        m_log.clear();
        QList<QList<qint64>> batches;
        for (int i = 0; i < 3; ++i) {
            QList<qint64> batch = { ids.at(i) };
            // Each batch holds one real id and 449 fillers, above the limit of 400 on its own. The
            // step of 1000 keeps the fillers apart: 2000000 to 2000448, then 2001000 to 2001448,
            // then 2002000 to 2002448.
            for (qint64 filler = 2000000 + i * 1000; batch.size() < 450; ++filler)
                batch.append(filler);
            batches.append(batch);
            // All three go out before any reply is taken, so that they follow one another as parts
            // of one load.
            m_client.send(ttGetScaledCoverArts, payloadOf(batch));
        }
        const QList<Reply> replies = m_client.client().takeReplies(3, 30000);
        QCOMPARE(replies.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Replies are matched to batches by position, so this also checks that they come in
            // the order sent.
            const QMap<qint64, QImage> covers = readBytes<QMap<qint64, QImage>>(replies.at(i).payload);
            QCOMPARE(covers.keys(), QList<qint64> { ids.at(i) });
            QCOMPARE(covers.value(ids.at(i)).pixelColor(0, 0), QColor(Qt::blue));
        }
        // The write comes after the last reply, so the lines are counted once it has been logged.
        QTRY_VERIFY_WITH_TIMEOUT(m_log.anyContains(QStringLiteral("previews written to")), 10000);
        const auto count = [this](const QString &text) {
            int lines = 0;
            for (const QString &line : m_log.texts())
                lines += line.contains(text) ? 1 : 0;
            return lines;
        };
        QCOMPARE(count(QStringLiteral("previews read from")), 1);
        QCOMPARE(count(QStringLiteral("previews written to")), 1);
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QMap<qint64, QImage> stored = readBytes<QMap<qint64, QImage>>(file.readAll());
        // The one write must hold the previews of all three batches, not just those of the last.
        for (const qint64 id : std::as_const(ids))
            QVERIFY(stored.contains(id));
    }

    // Above 400 ids a preview is taken from the cache unless its file changed
    // after the cache was written.
    void cachedPreviewUnlessChanged()
    {
        const qint64 changed = coveredAlbum(QStringLiteral("Changed"), QSize(48, 48));
        const qint64 unchanged = coveredAlbum(QStringLiteral("Unchanged"), QSize(48, 48));
        // With no cache file the first load has to read the preview files, and the file's return
        // shows that its write took place.
        QFile::remove(cacheFile());
        const QList<qint64> ids = paddedIds({ changed, unchanged }, 401);
        QCOMPARE(scaledCovers(ids).size(), 2);
        // Written once the load ended.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cacheFile()), 10000);
        const QDateTime written = QFileInfo(cacheFile()).lastModified();

        // A changed preview, newer than the cache, is read again; the other
        // comes from the cache even once its file is gone.
        const QString changedPreview = previewOf(changed);
        QImage red(48, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(changedPreview));
        QFile changedFile(changedPreview);
        // ReadWrite keeps the contents; WriteOnly would empty the preview that was just saved.
        QVERIFY(changedFile.open(QIODevice::ReadWrite));
        // Both files may be written within the same tick of the file system's clock. Ten seconds
        // ahead makes the preview clearly newer than the cache.
        QVERIFY(changedFile.setFileTime(written.addSecs(10), QFileDevice::FileModificationTime));
        changedFile.close();
        QVERIFY(QFile::remove(previewOf(unchanged)));

        // The same 401 ids again, so the cache is in use for this load too.
        const QMap<qint64, QImage> reply = scaledCovers(ids);
        QCOMPARE(reply.value(changed).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(reply.value(unchanged).pixelColor(0, 0), QColor(Qt::blue));
    }
};

QTEST_MAIN(TestCoverTasks)
#include "tst_covertasks.moc"
