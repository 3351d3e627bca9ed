// The cover-art cache with replies fed directly and its requests read back
// from the task manager's queue.

#include "appstoredir.h"
#include "cachefeed.h"
#include "logcapture.h"
#include "zelallcoverartscontainer.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

using namespace CacheFeed;

namespace {

constexpr int COVER_CURSOR = ZelWaitCursor::AllScaledCoversContainer;

QImage preview(QRgb colour)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QSet<qint64> idRange(qint64 first, qint64 count)
{
    QSet<qint64> ids;
    for (qint64 id = first; id < first + count; ++id)
        ids.insert(id);
    return ids;
}

QByteArray coverReply(const QSet<qint64> &ids, const QImage &image = preview(qRgb(200, 10, 10)))
{
    QMap<qint64, QImage> covers;
    for (const qint64 id : ids)
        covers.insert(id, image);
    return payloadOf(covers);
}

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(typed), crc.data());
    return chunk + crc;
}

// A PNG file that declares a side by side picture and holds a few rows of
// it: what a peer sends to make the receiver allocate the declared size.
QByteArray declaredPng(quint32 side)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(side, header.data());
    qToBigEndian<quint32>(side, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    const QByteArray rows = qCompress(QByteArray(3 * 4096, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", rows)
        + pngChunk("IEND", QByteArray());
}

int cursorCount()
{
    return int(ZelWaitCursor::instance()->callers().count(COVER_CURSOR));
}

QSet<qint64> batchOf(const ZelTaskPtr &task)
{
    QDataStream in(task->payload());
    in.setVersion(ZEL_STREAM_VERSION);
    QSet<qint64> ids;
    in >> ids;
    return ids;
}

} // namespace

class TestCoverArtsCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startWithoutLink()); }

    void placeholders_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("side");
        QTest::newRow("40") << 40 << 40;
        QTest::newRow("48") << 48 << 48;
        QTest::newRow("64") << 64 << 40;
    }

    void placeholders()
    {
        QFETCH(int, size);
        QFETCH(int, side);
        ZelAllCoverArtsContainer cache;
        const QImage &image = cache.coverArt(7, size);
        QCOMPARE(image.size(), QSize(side, side));
        QVERIFY(!cache.hasCoverArt(7));
    }

    // The batches of one load go out two at a time, the next as each reply
    // comes, so the server always has the next to answer and any other
    // request waits behind one batch at most. The covers are announced once,
    // after the last reply.
    void loadsInBatchesTwoAtATime()
    {
        ZelAllCoverArtsContainer cache;
        QSignalSpy texts(&cache, &ZelAllCoverArtsContainer::setProgressText);
        QSignalSpy updates(&cache, &ZelAllCoverArtsContainer::updateList);
        QSignalSpy got(&cache, &ZelAllCoverArtsContainer::coverArtsGot);
        Requests requests;
        const QSet<qint64> all = idRange(1, 1200);
        cache.loadCoverArts(all, false);
        QCOMPARE(requests.all().size(), 2);

        QList<int> batchSizes;
        QList<int> sentAfterEachReply;
        QSet<qint64> asked;
        for (qsizetype answered = 0; answered < requests.all().size(); ++answered) {
            const ZelTaskPtr request = requests.all().at(answered);
            QCOMPARE(request->taskType, int(ttGetScaledCoverArts));
            QCOMPARE(request->listenerId, cache.listenerId());
            const QSet<qint64> batch = batchOf(request);
            batchSizes.append(int(batch.size()));
            QVERIFY(!asked.intersects(batch));
            asked.unite(batch);
            QCOMPARE(cursorCount(), 1);
            QCOMPARE(updates.count(), 0);
            QCOMPARE(deliver(cache, ttGetScaledCoverArts, coverReply(batch)), 0);
            QCOMPARE(got.last().first().value<QList<qlonglong>>().size(), batch.size());
            sentAfterEachReply.append(int(requests.all().size()));
        }
        QCOMPARE(batchSizes, (QList<int> { 500, 500, 200 }));
        QCOMPARE(sentAfterEachReply, (QList<int> { 3, 3, 3 }));
        QCOMPARE(asked, all);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.first().at(0).toInt(), 2);
        QCOMPARE(cursorCount(), 0);
        QCOMPARE(cache.imageCount(), 1200);

        QStringList requested;
        for (const QList<QVariant> &text : std::as_const(texts)) {
            if (text.first().toString().startsWith(QLatin1String("Requesting")))
                requested.append(text.first().toString());
        }
        QCOMPARE(requested,
            (QStringList { "Requesting cover art from the server (500 of 1200)",
                "Requesting cover art from the server (1000 of 1200)",
                "Requesting cover art from the server (1200 of 1200)" }));
        QCOMPARE(texts.last().first().toString(), QString());
        QCOMPARE(cache.coverArt(1200, 48).pixel(0, 0), qRgb(200, 10, 10));
    }

    // A second load while the batches of a first are still out (a track
    // added during the first load of the list) leaves the first load whole:
    // every album of both gets its cover, and the covers are announced once
    // every reply is in.
    void aLoadDuringAnotherKeepsBoth()
    {
        ZelAllCoverArtsContainer cache;
        QSignalSpy updates(&cache, &ZelAllCoverArtsContainer::updateList);
        Requests requests;
        cache.loadCoverArts(idRange(1, 1200), false);
        cache.loadCoverArts({ 5000 }, false);
        for (qsizetype answered = 0; answered < requests.all().size(); ++answered) {
            QCOMPARE(updates.count(), 0);
            QVERIFY(requests.all().size() - answered <= ZelAllCoverArtsContainer::BATCH_WINDOW);
            deliver(cache, ttGetScaledCoverArts, coverReply(batchOf(requests.all().at(answered))));
        }
        QCOMPARE(requests.all().size(), 4);
        QCOMPARE(cache.imageCount(), 1201);
        QVERIFY(cache.hasCoverArt(5000));
        QCOMPARE(updates.count(), 1);
        QCOMPARE(cursorCount(), 0);
    }

    // A batch the server could not make is answered with no previews (its
    // failure reply): that counts as the batch's reply, the next batch
    // leaves, and the load ends, once, with every cover the other batches
    // brought.
    void aFailedBatchStillEndsTheLoad()
    {
        ZelAllCoverArtsContainer cache;
        QSignalSpy updates(&cache, &ZelAllCoverArtsContainer::updateList);
        Requests requests;
        cache.loadCoverArts(idRange(1, 1200), false);
        QSet<qint64> covered;
        for (qsizetype answered = 0; answered < requests.all().size(); ++answered) {
            const QSet<qint64> batch = batchOf(requests.all().at(answered));
            if (answered == 1) {
                QCOMPARE(deliver(cache, ttGetScaledCoverArts, payloadOf(quint32(0))), 0);
                continue;
            }
            QCOMPARE(deliver(cache, ttGetScaledCoverArts, coverReply(batch)), 0);
            covered.unite(batch);
        }
        QCOMPARE(requests.all().size(), 3);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(cursorCount(), 0);
        QCOMPARE(cache.imageCount(), int(covered.size()));
        QCOMPARE(covered.size(), 700);
    }

    void loadsSkipWhatIsHeldOrAskedFor_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("sent");
        QTest::newRow("held, not forced") << true << false << false << false;
        QTest::newRow("held, forced") << true << false << true << true;
        QTest::newRow("asked for, not forced") << false << false << false << false;
        QTest::newRow("asked for before a clear, not forced") << false << true << false << false;
        QTest::newRow("answered, then cleared") << true << true << false << true;
    }

    void loadsSkipWhatIsHeldOrAskedFor()
    {
        QFETCH(bool, answered);
        QFETCH(bool, cleared);
        QFETCH(bool, force);
        QFETCH(bool, sent);
        ZelAllCoverArtsContainer cache;
        cache.loadCoverArts({ 5 }, false);
        if (answered)
            deliver(cache, ttGetScaledCoverArts, coverReply({ 5 }));
        if (cleared)
            cache.clearData();
        QCOMPARE(cache.hasCoverArt(5), answered && !cleared);
        Requests requests;
        cache.loadCoverArts({ 5 }, force);
        QCOMPARE(requests.all().size(), sent ? 1 : 0);
        cache.abandonRequests();
    }

    void abandonedRequestsAreAskedAgain()
    {
        ZelAllCoverArtsContainer cache;
        cache.loadCoverArts(idRange(1, 700), false);
        QCOMPARE(cursorCount(), 1);
        // The link went down: the replies will not come.
        cache.abandonRequests();
        QCOMPARE(cursorCount(), 0);
        Requests requests;
        cache.loadCoverArts({ 3 }, false);
        QCOMPARE(requests.all().size(), 1);
        QCOMPARE(batchOf(requests.last()), QSet<qint64> { 3 });
        // The pending rest of the abandoned load does not come back with
        // the answer to the new one.
        QSignalSpy updates(&cache, &ZelAllCoverArtsContainer::updateList);
        deliver(cache, ttGetScaledCoverArts, coverReply({ 3 }));
        QCOMPARE(requests.all().size(), 1);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(cursorCount(), 0);
    }

    void emptyAndForeignReplies()
    {
        ZelAllCoverArtsContainer cache;
        cache.loadCoverArts({ 9 }, false);
        QSignalSpy got(&cache, &ZelAllCoverArtsContainer::coverArtsGot);
        QSignalSpy updates(&cache, &ZelAllCoverArtsContainer::updateList);
        QCOMPARE(deliver(cache, ttGetScaledCoverArts, payloadOf(QMap<qint64, QImage>())), 0);
        QCOMPARE(cursorCount(), 0);
        QCOMPARE(got.count(), 1);
        QVERIFY(got.first().first().value<QList<qlonglong>>().isEmpty());
        QCOMPARE(updates.count(), 1);

        // Another type only completes the task.
        got.clear();
        QCOMPARE(deliver(cache, ttGetDbItems, coverReply({ 4 })), 0);
        QCOMPARE(got.count(), 0);
        QVERIFY(!cache.hasCoverArt(4));

        // A cover set elsewhere with this cache's listener arrives here; an
        // entry without an album id is dropped.
        QCOMPARE(deliver(cache, ttSetCoverArt, coverReply({ 0, 4 })), 0);
        QCOMPARE(got.first().first().value<QList<qlonglong>>(), QList<qlonglong> { 4 });
        QVERIFY(cache.hasCoverArt(4));
        QVERIFY(!cache.hasCoverArt(0));
        cache.removeCoverArt(4);
        QVERIFY(!cache.hasCoverArt(4));
    }

    void oversizedPicturesAreRefusedUndecoded()
    {
        LogCapture log;
        ZelAllCoverArtsContainer cache;
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << quint32(3);
            out << qint64(2) << qint32(1);
            const QByteArray huge = declaredPng(20000);
            out.writeRawData(huge.constData(), int(huge.size()));
            out << qint64(3) << preview(qRgb(0, 0, 250));
            out << qint64(4) << QImage();
        }
        QSignalSpy got(&cache, &ZelAllCoverArtsContainer::coverArtsGot);
        QCOMPARE(deliver(cache, ttGetScaledCoverArts, payload), 0);
        QVERIFY(!cache.hasCoverArt(2));
        QCOMPARE(cache.coverArt(2, 48).size(), QSize(48, 48));
        // The entry after it is read where it starts.
        QVERIFY(cache.hasCoverArt(3));
        QCOMPARE(cache.coverArt(3, 48).pixel(1, 1), qRgb(0, 0, 250));
        QVERIFY(!cache.hasCoverArt(4));
        QCOMPARE(got.first().first().value<QList<qlonglong>>(), QList<qlonglong> { 3 });
        QVERIFY(log.anyContains(QStringLiteral("picture of album 2 dropped: declared size 20000 x 20000")));
    }

    void brokenPictureEndsTheReply()
    {
        ZelAllCoverArtsContainer cache;
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << quint32(2) << qint64(6) << preview(qRgb(1, 2, 3));
            // A chunk longer than what follows.
            out << qint64(7) << qint32(1);
            QByteArray png = declaredPng(10);
            qToBigEndian<quint32>(0x7FFFFFF0u, png.data() + 8 + 25);
            out.writeRawData(png.constData(), int(png.size()));
        }
        QCOMPARE(deliver(cache, ttGetScaledCoverArts, payload), 0);
        QVERIFY(cache.hasCoverArt(6));
        QVERIFY(!cache.hasCoverArt(7));
    }
};

QTEST_MAIN(TestCoverArtsCache)
#include "tst_coverartscache.moc"
