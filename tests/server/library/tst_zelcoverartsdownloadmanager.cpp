/*
 * Runs a ZelCoverArtsDownloadManager against a loopback HTTP server and a temporary media
 * database, then checks the requests sent, the covers stored and the progress states reported.
 * init() points both service addresses at the same server; a test then registers answers by exact
 * request path, calls start() and startDownload(), and usually waits for ended(). The signal spy
 * collects the states of the whole test, and ended(), stateNumbers() and lastReport() read that
 * history rather than asking the manager. Tests that clear the Last.fm key leave just the two
 * album-information queries in play, which keeps the expected request list short. The time scale
 * is a static setting, so a test that shortens it depends on init() and cleanup() to restore it.
 */
#include "appstoredir.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "mediadbfixture.h"
#include "serversettings.h"
#include "zelcoverartsdownloadmanager.h"
#include "zelcoverfiles.h"
#include "zelcoverimage.h"
#include "zelmediadbcache.h"
#include "zelstream.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

// Used both as the configured Last.fm key and inside the expected Last.fm paths, so the two agree.
// servicesThatNeverAnswerTimeOut also searches the log for this text.
const QByteArray testKey = "0123456789abcdef0123456789abcdef";

// The names go in unchanged, so callers pass them percent-encoded already, as in Abbey%20Road.
// Parameter order matters too, because the tests compare request paths byte for byte.
QByteArray infoPath(const QByteArray &album, const QByteArray &artist)
{
    return "/sonvale/api/album_info.php?album=" + album + "&artist=" + artist;
}

// Both services share one loopback server, so the /2.0/ prefix is what tells Last.fm requests from
// those to the album-information service.
QByteArray getInfoPath(const QByteArray &album, const QByteArray &artist)
{
    return "/2.0/?method=album.getinfo&api_key=" + testKey + "&album=" + album + "&artist=" + artist;
}

QByteArray searchPath(const QByteArray &album)
{
    return "/sonvale/api/album_search.php?album=" + album;
}

QByteArray lastFmSearchPath(const QByteArray &album)
{
    return "/2.0/?method=album.search&api_key=" + testKey + "&album=" + album;
}

// An album-information reply in the form both services answer.
QByteArray infoXml(
    const QByteArray &status, const QByteArray &image, const QByteArray &date = QByteArray(), int tracks = 0)
{
    // The status is inserted as given, so a test can send variants: "OK" is accepted by the
    // manager, while "ok " with a trailing space is treated as a failure.
    QByteArray xml
        = "<?xml version=\"1.0\" encoding=\"utf-8\"?><lfm status=\"" + status + "\"><album><name>x</name>";
    // An empty argument leaves its element out altogether, which lets a reply succeed and still
    // carry no date or no image.
    if (!date.isEmpty())
        xml += "<releasedate>" + date + "</releasedate>";
    if (!image.isEmpty())
        xml += "<image size=\"extralarge\">" + image + "</image>";
    // A count of 0 gives no tracks element at all, which is not the same reply as an empty list;
    // 12 gives tracks ranked 1 to 12.
    if (tracks > 0) {
        xml += "<tracks>";
        for (int i = 0; i < tracks; ++i)
            xml += "<track rank=\"" + QByteArray::number(i + 1) + "\"><name>t</name></track>";
        xml += "</tracks>";
    }
    return xml + "</album></lfm>";
}

QByteArray infoAnswer(const QByteArray &status, const QByteArray &image = QByteArray())
{
    return LoopbackHttp::answer("text/xml", infoXml(status, image));
}

QList<ZelCoverImage> readReport(const QByteArray &data, QString *tag = nullptr)
{
    QDataStream in(data);
    // The stream version has to match the one used to write the report, since the layout of Qt
    // types depends on it. The tag comes first and must be read even when the caller does not want
    // it.
    in.setVersion(ZEL_STREAM_VERSION);
    QString name;
    QList<ZelCoverImage> report;
    in >> name >> report;
    if (tag)
        *tag = name;
    return report;
}

} // namespace

// The cover-art download against a loopback stand-in for the web services:
// how many requests run at once and which waits next, the order of the
// queries and what moves a request on, what is stored, the limits on what a
// reply may bring, the time-outs, cancel and the report.
class TestZelCoverArtsDownloadManager : public QObject
{
    Q_OBJECT

private:
    // init() creates these four objects afresh for a test and cleanup() releases them in the
    // reverse order.
    std::unique_ptr<MediaDbFixture> m_db;
    std::unique_ptr<LoopbackHttp> m_http;
    std::unique_ptr<ZelCoverArtsDownloadManager> m_manager;
    std::unique_ptr<QSignalSpy> m_progress;
    // Lives as long as the test object, unlike the fixtures above, so red.png is written once and
    // shared by the rows that use a FILE address.
    QTemporaryDir m_files;
    qint64 m_idLibrary = -1;

    // An album with its album artist and one live track.
    ZelAlbum addAlbum(const QString &name, const QString &artist = QStringLiteral("Artist"))
    {
        ZelAlbum album = m_db->addAlbum(m_idLibrary, name, QStringLiteral("/music/") + name);
        const qint64 idArtist = m_db->rows().named(QStringLiteral("Artist"), artist);
        // The album was built before this link is made, so the artist in the expected requests has
        // to come from the database and not from the returned object.
        m_db->rows().link(QStringLiteral("Album_Artist"), album.id, idArtist);
        // Tests count on there being exactly one track per album, for example when they expect one
        // row with NeedToUpdate set.
        m_db->addTrack(m_idLibrary, album.id, name + QStringLiteral(".flac"));
        return album;
    }

    QList<sProgressState> states() const
    {
        QList<sProgressState> result;
        for (const QList<QVariant> &arguments : *m_progress)
            result.append(arguments.at(0).value<sProgressState>());
        return result;
    }

    QList<int> stateNumbers() const
    {
        QList<int> result;
        for (const sProgressState &state : states())
            result.append(state.state);
        return result;
    }

    // State 4 closes a batch that ran to its end and state 6 one that was cancelled. Once true
    // this stays true for the rest of the test, so it cannot be used to wait for a second batch.
    bool ended() const { return stateNumbers().contains(4) || stateNumbers().contains(6); }

    // The report of the last state 4 or 6.
    QList<ZelCoverImage> lastReport() const
    {
        // Kept in a named variable because states() returns a temporary, and the reverse iterators
        // below need a list that outlives them.
        const QList<sProgressState> all = states();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->state == 4 || it->state == 6)
                return readReport(it->data);
        }
        // No report and an empty report look the same here, so a test that expects an empty list
        // first waits for ended().
        return {};
    }

    QList<QByteArray> requestedPaths() const
    {
        QList<QByteArray> paths;
        // A line such as "GET /cover.png HTTP/1.1" gives "/cover.png". value(1) yields an empty
        // path for a malformed line where at(1) would assert.
        for (const QByteArray &line : m_http->requestLines())
            paths.append(line.split(' ').value(1));
        return paths;
    }

    // The extension is png whatever was downloaded: savedCoverIsScaledTo512 serves JPEG data and
    // still finds its cover under this path.
    QString coverPath(const ZelAlbum &album, const QString &artist = QStringLiteral("Artist")) const
    {
        return coverFilePath(artist, album, QStringLiteral("png"));
    }

    QString base() const { return m_http->base(); }

    // Works on its own copy of the text and replaces each occurrence, so an answer passed through
    // here must not contain BASE or FILE for another purpose.
    QByteArray substituted(QByteArray text) const
    {
        return text.replace("BASE", base().toUtf8())
            .replace("FILE", QUrl::fromLocalFile(m_files.filePath(QStringLiteral("red.png"))).toEncoded());
    }

    // An address or a raw answer with BASE (the fake's address) and FILE (a
    // local picture's address) put in; a body keeps its Content-Length right.
    QByteArray filled(const QByteArray &raw) const
    {
        // Text without a blank line is a plain address and not an HTTP answer. An empty address
        // takes this way too and stays empty.
        const qsizetype split = raw.indexOf("\r\n\r\n");
        if (split < 0)
            return substituted(raw);
        QByteArray head = substituted(raw.left(split));
        const QByteArray body = raw.mid(split + 4);
        const QByteArray newBody = substituted(body);
        // If base() were 22 bytes long, a 100-byte body with one BASE would grow to 118 and the
        // header would follow. A header that announces some other length is left as it is, so the
        // row announcing 20000000 bytes keeps its number.
        head.replace("Content-Length: " + QByteArray::number(body.size()),
            "Content-Length: " + QByteArray::number(newBody.size()));
        return head + "\r\n\r\n" + newBody;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record an argument of this type only if the type is known to the
        // meta-object system, and states() reads it back from a QVariant.
        qRegisterMetaType<sProgressState>();
        QVERIFY(m_files.isValid());
        // Red marks the local file while the good covers on the server are blue, so the colour of
        // a stored cover shows where it came from.
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(m_files.filePath(QStringLiteral("red.png"))));
    }

    void init()
    {
        m_db = std::make_unique<MediaDbFixture>();
        // Every test has a database of its own; nothing cached may outlive it.
        ZelMediaDbCache::instance().clear();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_idLibrary = m_db->addLibrary().id;
        m_http = std::make_unique<LoopbackHttp>();
        // Both services share the loopback server, so one request list shows the order across
        // them.
        ServerSettings::setAlbumInfoUrl(m_http->base());
        ServerSettings::setLastFmUrl(m_http->base());
        // Tests clear this key after the manager has been built and still see no Last.fm request,
        // so the key must not be fixed at construction.
        ServerSettings::setLastFmApiKey(QString::fromLatin1(testKey));
        // 1000 stands for the full time-outs and smaller values shorten them. The setting belongs
        // to the class, not to one manager, so it would otherwise carry over from test to test.
        ZelCoverArtsDownloadManager::setTimeScale(1000);
        m_manager = std::make_unique<ZelCoverArtsDownloadManager>();
        // Attached before start() is called, so the first state of a batch is recorded as well.
        m_progress = std::make_unique<QSignalSpy>(
            m_manager.get(), &ZelCoverArtsDownloadManager::changeProgressState);
    }

    void cleanup()
    {
        // The spy watches the manager, and the manager talks to the server and the database, so
        // each goes before what it depends on.
        m_progress.reset();
        m_manager.reset();
        m_http.reset();
        m_db.reset();
        ZelCoverArtsDownloadManager::setTimeScale(1000);
    }

    // The manager's own queue is read from its log: the network layer sends
    // at most six requests to one host at a time whatever the manager asks.
    // Whatever order the replies come in, each finish starts the waiting
    // album queued last.
    void tenAtOnceAndTheNewestWaitingNext()
    {
        // Capturing has to begin before the first startDownload(), because the expected order is
        // read from the "do wait" and "do download" lines.
        LogCapture log;
        // The album-information service only: a failed reply goes on to its
        // search, which knows nothing (404), and the request ends.
        ServerSettings::setLastFmApiKey(QString());
        m_manager->start();
        QList<ZelAlbum> albums;
        QStringList names;
        for (int i = 1; i <= 25; ++i) {
            // Padded to two digits, A01 to A25, so that all names have the same length and none is
            // the beginning of another.
            const QByteArray name = "A" + QByteArray::number(i).rightJustified(2, '0');
            names.append(QString::fromLatin1(name));
            albums.append(addAlbum(names.last()));
            m_http->setRaw(infoPath(name, "Artist"), infoAnswer("failed"));
        }
        // 0 means the album was accepted, whether it starts at once or has to wait; -1 means it
        // was refused.
        for (const ZelAlbum &album : qAsConst(albums))
            QCOMPARE(m_manager->startDownload(album, QString()), 0);
        QVERIFY(!m_manager->isIdle());
        // A queued album, active or waiting, is not asked for twice.
        QCOMPARE(m_manager->startDownload(albums.first(), QString()), -1);
        QCOMPARE(m_manager->startDownload(albums.last(), QString()), -1);

        // Returns what follows the given head, in log order; here that is the bare album name,
        // ready to compare with the names list.
        const auto linesStarting = [&log](const QString &head) {
            QStringList found;
            for (const QString &text : log.texts()) {
                if (text.startsWith(head))
                    found.append(text.mid(head.size()));
            }
            return found;
        };
        // The first ten albums start at once, so the waiting ones are A11 to A25 in the order they
        // were queued.
        QCOMPARE(linesStarting(QStringLiteral("do wait: ")), names.mid(10));

        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
        QStringList order = names.mid(0, 10);
        // Indexes 24 down to 10 are A25 to A11: the ten that started at once are followed by the
        // waiting albums, last queued first.
        for (int i = 24; i >= 10; --i)
            order.append(names.at(i));
        QCOMPARE(linesStarting(QStringLiteral("do download: ")), order);
        // One waiting album is taken as a sample to show that a failed information reply really
        // led on to the search.
        QCOMPARE(m_http->requests(searchPath("A13")), 1);
        // State 3 belongs to the batch and not to an album: 25 downloads give one, and it comes
        // before anything else.
        QCOMPARE(stateNumbers().count(3), 1);
        QCOMPARE(stateNumbers().first(), 3);
        QCOMPARE(stateNumbers().last(), 4);
        QVERIFY(lastReport().isEmpty());
        QVERIFY(m_manager->isIdle());
    }

    void queriesAndWhatMovesThemOn_data()
    {
        QTest::addColumn<QByteArray>("given");
        // paths and answers are parallel lists: answers[i] is what the server sends for paths[i].
        // expected is the complete list of requests in order, so a surplus request fails the row
        // too.
        QTest::addColumn<QByteArrayList>("paths");
        QTest::addColumn<QByteArrayList>("answers");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<bool>("saved");

        // The four queries in the order the manager tries them. A given image address takes the
        // place of i0, and the request then goes on with i1.
        const QByteArray i0 = infoPath("Album", "Artist");
        const QByteArray i1 = getInfoPath("Album", "Artist");
        const QByteArray i2 = searchPath("Album");
        const QByteArray i3 = lastFmSearchPath("Album");
        const QByteArray blue = LoopbackHttp::answer("image/png", imageBytes(Qt::blue, "PNG", 64, 64));

        // Each step fails in another way: undecodable data, a failed status, a good status without
        // an image, and a status spoilt by a trailing space. The last reply names /cover.png, yet
        // no request for it may follow.
        QTest::newRow("unreadable given image, then every query fails")
            << QByteArray("BASE/given.png") << QByteArrayList { "/given.png", i1, i2, i3 }
            << QByteArrayList { LoopbackHttp::answer("image/png", "not a picture"), infoAnswer("failed"),
                   infoAnswer("ok"), infoAnswer("ok ", "BASE/cover.png") }
            << QByteArrayList { "/given.png", i1, i2, i3 } << false;
        QTest::newRow("status in capitals is good")
            << QByteArray() << QByteArrayList { i0, "/cover.png" }
            << QByteArrayList { infoAnswer("OK", "BASE/cover.png"), blue }
            << QByteArrayList { i0, "/cover.png" } << true;
        // The first reply is well formed and names a good cover. Only the 3145728 padding bytes (3
        // << 20) in a closing XML comment take it over the limit, so i1 must be asked.
        QTest::newRow("reply above 2 MiB") << QByteArray() << QByteArrayList { i0, i1, "/cover.png" }
                                           << QByteArrayList { LoopbackHttp::answer("text/xml",
                                                                   infoXml("ok", "BASE/cover.png") + "<!--"
                                                                       + QByteArray(3 << 20, 'x') + "-->"),
                                                  infoAnswer("ok", "BASE/cover.png"), blue }
                                           << QByteArrayList { i0, i1, "/cover.png" } << true;
        // At four bytes a pixel such an image would need 1.6 GB once decoded. Turning it down must
        // not end the request, which goes on through the remaining queries.
        QTest::newRow("image declaring 20000 x 20000")
            << QByteArray() << QByteArrayList { i0, "/huge.png", i1, i2, i3 }
            << QByteArrayList { infoAnswer("ok", "BASE/huge.png"),
                   LoopbackHttp::answer("image/png", pngDeclaring(20000, 20000)), infoAnswer("failed"),
                   infoAnswer("failed"), infoAnswer("failed") }
            << QByteArrayList { i0, "/huge.png", i1, i2, i3 } << false;
        // The header announces 20000000 bytes, above the 16777216 of 16 MiB, while a small red
        // picture follows. If it were stored all the same, the colour check would show it.
        QTest::newRow("image announcing more than 16 MiB")
            << QByteArray() << QByteArrayList { i0, "/big.png", i1, "/cover.png" }
            << QByteArrayList { infoAnswer("ok", "BASE/big.png"),
                   "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: 20000000\r\n\r\n"
                       + imageBytes(Qt::red),
                   infoAnswer("ok", "BASE/cover.png"), blue }
            << QByteArrayList { i0, "/big.png", i1, "/cover.png" } << true;
        // The redirect target is a real, readable picture, so the row passes only if the manager
        // declines the file address itself.
        QTest::newRow("redirect to a file")
            << QByteArray() << QByteArrayList { i0, "/moved.png", i1, "/cover.png" }
            << QByteArrayList { infoAnswer("ok", "BASE/moved.png"),
                   "HTTP/1.0 302 Found\r\nLocation: FILE\r\nContent-Length: 0\r\n\r\n",
                   infoAnswer("ok", "BASE/cover.png"), blue }
            << QByteArrayList { i0, "/moved.png", i1, "/cover.png" } << true;
        // Reading a local file leaves no trace in the server's request list. The blue pixel check
        // is what proves that red.png was not stored.
        QTest::newRow("reply naming a file")
            << QByteArray() << QByteArrayList { i0, i1, "/cover.png" }
            << QByteArrayList { infoAnswer("ok", "FILE"), infoAnswer("ok", "BASE/cover.png"), blue }
            << QByteArrayList { i0, i1, "/cover.png" } << true;
        // A refused given address still counts as given: the request goes on with i1 and i0 is not
        // asked.
        QTest::newRow("given address of a file")
            << QByteArray("FILE") << QByteArrayList { i1, "/cover.png" }
            << QByteArrayList { infoAnswer("ok", "BASE/cover.png"), blue }
            << QByteArrayList { i1, "/cover.png" } << true;
    }

    // Whatever a service or an address brings that cannot give a cover moves
    // the request to its next query; nothing from a local file is stored.
    void queriesAndWhatMovesThemOn()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArrayList, paths);
        QFETCH(QByteArrayList, answers);
        QFETCH(QByteArrayList, expected);
        QFETCH(bool, saved);

        // Answers are registered before the manager starts, since a path the server does not know
        // is answered with 404 and would move the request on.
        for (int i = 0; i < paths.size(); ++i)
            m_http->setRaw(paths.at(i), filled(answers.at(i)));
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        m_manager->start();
        m_manager->setSilent(false);
        QCOMPARE(m_manager->startDownload(album, QString::fromUtf8(filled(given))), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);

        QCOMPARE(requestedPaths(), expected);
        QCOMPARE(QFileInfo::exists(coverPath(album)), saved);
        QCOMPARE(lastReport().size(), saved ? 1 : 0);
        // The 64 x 64 source is stored at 512 x 512, so (256, 256) lies in the middle of the
        // scaled picture.
        if (saved)
            QCOMPARE(QImage(coverPath(album)).pixelColor(256, 256), QColor(Qt::blue));
        QCOMPARE(m_db->count(QStringLiteral("CoverArt")), saved ? 1 : 0);
        QVERIFY(m_manager->isIdle());
    }

    void savedCoverIsScaledTo512_data()
    {
        // The longer side becomes 512 and the other follows in proportion: 100 x 50 is scaled by
        // 5.12 to 512 x 256, and 1000 x 2000 by 0.256 to 256 x 512.
        QTest::addColumn<QSize>("downloaded");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("small is enlarged") << QSize(48, 48) << QSize(512, 512);
        QTest::newRow("wide") << QSize(100, 50) << QSize(512, 256);
        QTest::newRow("large is reduced") << QSize(1000, 2000) << QSize(256, 512);
    }

    void savedCoverIsScaledTo512()
    {
        QFETCH(QSize, downloaded);
        QFETCH(QSize, stored);
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        m_http->setRaw(infoPath("Album", "Artist"), filled(infoAnswer("ok", "BASE/cover.jpg")));
        // The body is JPEG although the header says image/png; the cover must be stored regardless
        // of that mismatch.
        m_http->setRaw("/cover.jpg",
            LoopbackHttp::answer(
                "image/png", imageBytes(Qt::blue, "JPEG", downloaded.width(), downloaded.height())));
        m_manager->start();
        m_manager->startDownload(album, QString());
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);

        const QString path = coverPath(album);
        QCOMPARE(QImage(path).size(), stored);
        QCOMPARE(m_db->value(QStringLiteral("select FileName from CoverArt where idAlbum = ?"), { album.id })
                     .toString(),
            path);
        // The column holds the longer side, so it is 512 for each row, also for the 512 x 256
        // cover.
        QCOMPARE(m_db->value(QStringLiteral("select MaxAxisResolution from CoverArt where idAlbum = ?"),
                         { album.id })
                     .toInt(),
            512);
        const QString preview
            = m_db->value(
                      QStringLiteral("select ScaledFileName from CoverArt where idAlbum = ?"), { album.id })
                  .toString();
        QVERIFY(QFileInfo::exists(preview));
        QVERIFY(QFileInfo::exists(
            m_db->value(QStringLiteral("select BmpFileName from CoverArt where idAlbum = ?"), { album.id })
                .toString()));
        // The write-back embeds the new cover into the album's files.
        QCOMPARE(m_db->count(QStringLiteral("Track"), QStringLiteral("idAlbum = ? and NeedToUpdate <> 0"),
                     { album.id }),
            qint64(1));

        const QList<ZelCoverImage> report = lastReport();
        QCOMPARE(report.size(), 1);
        QCOMPARE(report.first().idAlbum, album.id);
        QCOMPARE(report.first().artist, QStringLiteral("Artist"));
        QCOMPARE(report.first().album, QStringLiteral("Album"));
        // The report names the scaled preview, not the full cover whose path is in FileName.
        QCOMPARE(report.first().fileName, preview);
        QVERIFY(!report.first().image.isNull());
    }

    // The manager keeps one connection for its thread. A commit the file
    // refused (a reader held it past the busy wait) left its transaction
    // open there, holding the turn every other thread's writes wait for,
    // until the next cover: an edit then waited and failed.
    void refusedCommitLeavesOthersFreeToWrite()
    {
        LogCapture log;
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        m_http->setRaw(infoPath("Album", "Artist"), filled(infoAnswer("ok", "BASE/cover.jpg")));
        m_http->setRaw("/cover.jpg", LoopbackHttp::answer("image/png", imageBytes(Qt::blue, "PNG", 64, 64)));
        {
            // A read left part-way keeps the file shared, so no commit goes
            // through meanwhile.
            QSqlDatabase reader
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            reader.setDatabaseName(ZelMediaDb::databaseFilePath());
            QVERIFY(reader.open());
            {
                // The query sits in a scope of its own because it must be gone before the
                // connection is closed, and the reader object before removeDatabase(); Qt warns if
                // a connection is still in use then.
                QSqlQuery reading(reader);
                reading.setForwardOnly(true);
                QVERIFY(reading.exec(QStringLiteral(
                    "with recursive n(x) as (select 1 union all select x + 1 from n limit 100) "
                    "select x from n, Track")));
                // One of the 100 rows is fetched and the rest are left pending, which keeps the
                // statement active and with it SQLite's shared lock on the file.
                QVERIFY(reading.next());
                m_manager->start();
                m_manager->startDownload(album, QString());
                // The error is logged only after the manager's busy wait has run out, hence the
                // long limit. The event loop keeps running meanwhile so that the download can
                // proceed.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return log.errors().contains(QStringLiteral("[DB] Unable to commit a transaction"));
                    },
                    60000));
            }
            reader.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        // The request must end on its own once the reader is gone; a refused commit may not leave
        // the batch hanging.
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);

        // Another thread's edit goes through now.
        const qint64 idTrack = m_db->value(QStringLiteral("select id from Track")).toLongLong();
        // A second connection plays the part of the other thread. Had the manager's transaction
        // stayed open, beginTransaction() would wait for its turn and fail.
        ZelMediaDb other;
        QVERIFY(other.beginTransaction());
        QVERIFY(other.setTrackNeedToUpdate(idTrack, true));
        QVERIFY(other.commitTransaction());
        QCOMPARE(m_db->value(QStringLiteral("select NeedToUpdate from Track where id = ?"), { idTrack })
                     .toInt(),
            1);
    }

    void largerCoverAndSameImageAreKept_data()
    {
        // storedSide is what the database row claims, not the size of the file, which is 512 x 512
        // in both rows. With 600 recorded, the 512 cover that a download yields counts as smaller
        // and is dropped.
        QTest::addColumn<int>("storedSide");
        QTest::addColumn<bool>("sameImageStored");
        QTest::newRow("stored cover larger than 512") << 600 << false;
        QTest::newRow("identical image stored") << 512 << true;
    }

    void largerCoverAndSameImageAreKept()
    {
        QFETCH(int, storedSide);
        QFETCH(bool, sameImageStored);
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        // Already 512 on both sides, so scaling leaves it alone and the blue row has the same
        // pixels in the file and in the download.
        const QByteArray png = imageBytes(Qt::blue, "PNG", 512, 512);
        // The test saves a cover before the manager runs, so the folder has to be created here.
        const QString path
            = coverFilePath(QStringLiteral("Artist"), album, QStringLiteral("png"), CoverFolder::Create);
        QImage stored(512, 512, QImage::Format_RGB32);
        stored.fill(sameImageStored ? Qt::blue : Qt::red);
        QVERIFY(stored.save(path));
        // Taken before the download. An unchanged time shows that the file was not rewritten,
        // which the pixel check alone could not tell in the blue row.
        const QDateTime written = QFileInfo(path).lastModified();
        const qint64 idCover = m_db->rows().coverArt(album.id, path);
        QVERIFY(m_db->run(QStringLiteral("update CoverArt set MaxAxisResolution = ? where id = ?"),
            { storedSide, idCover }));

        m_http->setRaw(infoPath("Album", "Artist"), filled(infoAnswer("ok", "BASE/cover.png")));
        m_http->setRaw("/cover.png", LoopbackHttp::answer("image/png", png));
        m_manager->start();
        m_manager->startDownload(album, QString());
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);

        QVERIFY(lastReport().isEmpty());
        QCOMPARE(QFileInfo(path).lastModified(), written);
        QCOMPARE(QImage(path).pixelColor(0, 0), QColor(sameImageStored ? Qt::blue : Qt::red));
        // With no new cover there is nothing to embed, so no track may be marked for writing.
        QCOMPARE(m_db->count(QStringLiteral("Track"), QStringLiteral("NeedToUpdate <> 0")), qint64(0));
    }

    void releaseDateAndTrackCount_data()
    {
        // The first two columns are what the album holds, the next two what the reply brings, and
        // the last three what must be stored afterwards. The stored track total is 10 in each row.
        QTest::addColumn<QDate>("storedDate");
        QTest::addColumn<int>("storedYear");
        QTest::addColumn<QByteArray>("replyDate");
        QTest::addColumn<int>("replyTracks");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("tracks");

        const QByteArray march = "05 March 2004, 00:00";
        // 12 tracks exceed the stored 10, so the total rises to 12. With neither date nor year
        // stored, both come from the reply.
        QTest::newRow("no date takes the reply's, more tracks")
            << QDate() << 0 << march << 12 << QDate(2004, 3, 5) << 2004 << 12;
        // A date with its year is left alone, and 8 tracks do not lower the total of 10.
        QTest::newRow("date and year kept, fewer tracks")
            << QDate(2001, 1, 1) << 2001 << march << 8 << QDate(2001, 1, 1) << 2001 << 10;
        // Year 0 counts as missing and replaces the stored date as well, giving 5 March 2004 and
        // not 2001 with a new year. No tracks element is sent, so the total stays 10.
        QTest::newRow("year 0 takes the reply's")
            << QDate(2001, 1, 1) << 0 << march << 0 << QDate(2004, 3, 5) << 2004 << 10;
        // Without a day and a time the text does not parse, so the date stays empty and the year
        // 0; 10 tracks equal the stored total.
        QTest::newRow("unreadable date")
            << QDate() << 0 << QByteArray("March 2004") << 10 << QDate() << 0 << 10;
    }

    void releaseDateAndTrackCount()
    {
        QFETCH(QDate, storedDate);
        QFETCH(int, storedYear);
        QFETCH(QByteArray, replyDate);
        QFETCH(int, replyTracks);
        QFETCH(QDate, date);
        QFETCH(int, year);
        QFETCH(int, tracks);
        ServerSettings::setLastFmApiKey(QString());
        ZelAlbum album = addAlbum(QStringLiteral("Album"));
        // An invalid QDateTime stands for no date; at the end it reads back as an invalid date,
        // which equals the QDate() in the row.
        album.ReleaseDate = storedDate.isValid() ? QDateTime(storedDate, QTime(0, 0)) : QDateTime();
        album.Year = quint32(storedYear);
        album.TracksTotal = 10;
        QVERIFY(m_db->db().updateAlbum(album));

        // The reply has no image, so the date and track count must be taken over even when no
        // cover results.
        m_http->setRaw(infoPath("Album", "Artist"),
            LoopbackHttp::answer("text/xml", infoXml("ok", {}, replyDate, replyTracks)));
        m_manager->start();
        m_manager->startDownload(album, QString());
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);

        const QVariant storedAfter
            = m_db->value(QStringLiteral("select ReleaseDate from Album where id = ?"), { album.id });
        QCOMPARE(storedAfter.toDateTime().date(), date);
        QCOMPARE(
            m_db->value(QStringLiteral("select Year from Album where id = ?"), { album.id }).toInt(), year);
        QCOMPARE(
            m_db->value(QStringLiteral("select TracksTotal from Album where id = ?"), { album.id }).toInt(),
            tracks);
    }

    void inactivityEndsTheBatchWithWhatWasSaved()
    {
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum first = addAlbum(QStringLiteral("First"));
        const ZelAlbum second = addAlbum(QStringLiteral("Second"));
        // The reply is held back until release(), so the test decides when the first activity
        // happens.
        m_http->setHeld(infoPath("First", "Artist"), filled(infoAnswer("ok", "BASE/first.png")));
        m_http->setRaw("/first.png", LoopbackHttp::answer("image/png", imageBytes(Qt::blue)));
        m_http->setBehaviour(infoPath("Second", "Artist"), LoopbackHttp::StaySilent);
        m_manager->start();
        m_manager->startDownload(first, QString());
        m_manager->startDownload(second, QString());
        // Both requests must have reached the server before the scale is shortened; a transfer
        // started afterwards would get a short time-out of its own and end the batch for another
        // reason.
        QTRY_COMPARE(m_http->requestLines().size(), 2);

        // Both transfers run on the full time-out; only the inactivity after
        // the first reply is short.
        ZelCoverArtsDownloadManager::setTimeScale(10);
        m_http->release(infoPath("First", "Artist"));
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        // State 4 and not 6: running out of activity is a normal end, and the report still holds
        // the cover saved so far.
        QCOMPARE(stateNumbers().last(), 4);
        const QList<ZelCoverImage> report = lastReport();
        QCOMPARE(report.size(), 1);
        QCOMPARE(report.first().idAlbum, first.id);
        QVERIFY(m_manager->isIdle());
        // The silent request is dropped with the batch. It does not go on to its search, as it
        // would after a failed reply.
        QCOMPARE(m_http->requests(searchPath("Second")), 0);
    }

    // A service that takes the request and never answers ends the batch once
    // its time-out runs out; the key reaches the service and never the log.
    void servicesThatNeverAnswerTimeOut()
    {
        LogCapture log;
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        // The first query has no registered answer and fails at once with 404. The three that
        // follow stay silent and have to run into their time-outs.
        m_http->setBehaviour(getInfoPath("Album", "Artist"), LoopbackHttp::StaySilent);
        m_http->setBehaviour(searchPath("Album"), LoopbackHttp::StaySilent);
        m_http->setBehaviour(lastFmSearchPath("Album"), LoopbackHttp::StaySilent);
        // Set before the start, so each transfer of this batch begins with the short time-out.
        ZelCoverArtsDownloadManager::setTimeScale(5);
        m_manager->start();
        m_manager->startDownload(album, QString());
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        QCOMPARE(stateNumbers().last(), 4);
        QVERIFY(lastReport().isEmpty());
        QVERIFY(m_manager->isIdle());
        // Index 0 is the album-information query. This path contains the key, so the match proves
        // that the service received it unmasked.
        QCOMPARE(requestedPaths().value(1), getInfoPath("Album", "Artist"));
        QVERIFY(!log.anyContains(QString::fromLatin1(testKey)));
        QVERIFY(log.anyContains(QStringLiteral("api_key=***")));
    }

    void cancelSendsTheReportOnce()
    {
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum first = addAlbum(QStringLiteral("First"));
        const ZelAlbum second = addAlbum(QStringLiteral("Second"));
        m_http->setRaw(infoPath("First", "Artist"), filled(infoAnswer("ok", "BASE/first.png")));
        m_http->setRaw("/first.png", LoopbackHttp::answer("image/png", imageBytes(Qt::blue)));
        // A request without an answer keeps the batch open, so there is still something to cancel
        // after the first cover is saved.
        m_http->setBehaviour(infoPath("Second", "Artist"), LoopbackHttp::StaySilent);
        m_manager->start();
        m_manager->startDownload(first, QString());
        m_manager->startDownload(second, QString());
        // The cover is written and reported within one reply's handling.
        QTRY_VERIFY(QFileInfo::exists(coverPath(first)));

        m_manager->cancelProcess();
        // Checked without returning to the event loop: cancelProcess() must have cleared the queue
        // and sent its report by the time it returns.
        QVERIFY(m_manager->isIdle());
        QCOMPARE(stateNumbers().last(), 6);
        QCOMPARE(lastReport().size(), 1);
        QString tag;
        // The tag precedes the list in the state's data and tells the receiver what kind of report
        // follows.
        readReport(states().last().data, &tag);
        QCOMPARE(tag, QStringLiteral("CoverArtDownloadReport"));

        // Idle: a cancel does nothing at all.
        const int sent = int(m_progress->size());
        m_manager->cancelProcess();
        QCOMPARE(int(m_progress->size()), sent);
    }

    void silentDownloadSendsNothing()
    {
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        m_http->setRaw("/given.png", LoopbackHttp::answer("image/png", imageBytes(Qt::blue)));
        m_manager->start();
        m_manager->setSilent(true);
        QCOMPARE(m_manager->startDownload(album, base() + QStringLiteral("/given.png")), 0);
        // ended() is of no use here, since a silent batch sends no states. The test watches for
        // the file and then for the idle manager.
        QTRY_VERIFY(QFileInfo::exists(coverPath(album)));
        QTRY_VERIFY(m_manager->isIdle());
        QVERIFY(m_progress->isEmpty());
    }

    void namesAreEncoded_data()
    {
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QByteArray>("path");
        // The expected names are percent-encoded UTF-8, with a space as %20 and not as a plus
        // sign.
        QTest::newRow("plain names") << "Abbey Road"
                                     << "The Beatles" << infoPath("Abbey%20Road", "The%20Beatles");
        // Left bare, the & would begin another parameter and the # would cut off the rest as a
        // fragment; they must arrive as %26 and %23.
        QTest::newRow("characters of the query")
            << "Salt & Pepper=1"
            << "AC/DC #1" << infoPath("Salt%20%26%20Pepper%3D1", "AC%2FDC%20%231");
        // Each letter is two bytes in UTF-8 and is encoded byte by byte: ë becomes %C3%AB and Ø
        // becomes %C3%98.
        QTest::newRow("letters beyond ASCII")
            << QStringLiteral("Zoë") << "Ø" << infoPath("Zo%C3%AB", "%C3%98");
    }

    // A name from a tag can neither add to nor cut the query.
    void namesAreEncoded()
    {
        QFETCH(QString, album);
        QFETCH(QString, artist);
        QFETCH(QByteArray, path);
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum stored = addAlbum(album, artist);
        m_manager->start();
        m_manager->startDownload(stored, QString());
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
        // Only the first request matters. No answer is registered, so the request fails and ends
        // by itself.
        QCOMPARE(requestedPaths().value(0), path);
    }

    void nothingToAskIsRefused()
    {
        // Without an album-information address and a Last.fm key no query is left, and no image
        // address is given either.
        ServerSettings::setAlbumInfoUrl(QString());
        ServerSettings::setLastFmApiKey(QString());
        const ZelAlbum album = addAlbum(QStringLiteral("Album"));
        m_manager->start();
        QCOMPARE(m_manager->startDownload(album, QString()), -1);
        QVERIFY(m_manager->isIdle());
        // The caller closes the empty batch; its report is empty.
        m_manager->continueQueue();
        // State 3 is missing because no download began; continueQueue() on the empty queue sends 5
        // and then the closing 4.
        QCOMPARE(stateNumbers(), (QList<int> { 5, 4 }));
        QVERIFY(lastReport().isEmpty());
        QVERIFY(m_http->requestLines().isEmpty());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below; without
// it the Q_OBJECT members would be undefined when linking.
QTEST_MAIN(TestZelCoverArtsDownloadManager)
#include "tst_zelcoverartsdownloadmanager.moc"
