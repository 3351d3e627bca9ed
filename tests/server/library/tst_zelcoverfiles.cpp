/*
 * Runs the cover file functions against real pictures on disk and reads the results back as paths,
 * image sizes, colours and raw bytes. Most tests ask coverFilePath for a place under the covers
 * folder, write a picture there, then have a preview and a device bitmap made from it and inspect
 * what landed. Tests that call the writers directly put their output in one temporary folder
 * shared by the whole run. The covers folder belongs to a scratch store rebuilt around each test
 * row, so a test can count exactly which files are left. Later tests compare separate routes to
 * the same files, byte for byte: from a path, from a picture in memory, prepared ahead, or through
 * the threaded pipeline.
 */
#include "coverpng.h"
#include "filesizelimit.h"
#include "logcapture.h"
#include "mediadbfixture.h"
#include "scratchstore.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverart.h"
#include "zelcoverfiles.h"
#include "zelcoverpipeline.h"
#include "zelfiletree.h"
#include "zelscancanceller.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Only the name and the compilation flag are set, which is enough for the path functions. With the
// flag set, coverFilePath swaps the artist folder for the shared one and moves the artist into the
// file name.
ZelAlbum album(const QString &name, bool compilation = false)
{
    ZelAlbum result;
    result.Name = name;
    result.Compilation = compilation;
    return result;
}

// The file format follows the extension of the path, as QImage::save picks it when none is given.
// The result is false when the folder does not exist, so callers use CoverFolder::Create first.
bool writePicture(const QString &path, int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

} // namespace

// Where the files of a cover go, how its preview and device bitmap follow it,
// and the 160 x 160 16-bit device bitmap read back as the players read it.
class TestZelCoverFiles : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files stay from one test to the next. Each test
    // therefore uses file names of its own here, and a test that expects a file to be absent must
    // pick a name that is not used elsewhere.
    QTemporaryDir m_dir;
    // Made in init and dropped in cleanup, so the covers folder starts without files from the row
    // before.
    std::unique_ptr<ScratchStore> m_store;

    // Reads one 16-bit pixel of a device bitmap held in memory. The pixels start after 66 header
    // bytes and a row takes 160 x 2 = 320 bytes, so x = 80 in row 30 lies at 66 + 9600 + 160 =
    // 9826. There is no range check: the caller first compares the size with 51266, and x and row
    // must stay within 0 to 159.
    static quint16 pixel(const QByteArray &bmp, int x, int row)
    {
        return qFromLittleEndian<quint16>(bmp.constData() + 66 + row * 320 + x * 2);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row. The covers
    // folder is made here because coverFilePath with CoverFolder::Create is expected to add just
    // the artist folder below it.
    void init()
    {
        m_store = std::make_unique<ScratchStore>();
        QVERIFY(QDir().mkpath(appCoversDir()));
    }

    // Qt Test calls this after a failed row as well, so a failure does not leak its files into the
    // next one. A test may already have emptied the pointer itself; a second reset does nothing.
    void cleanup() { m_store.reset(); }

    void sanitizeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the nine characters") << "a/b\\c:d*e?f\"g<h>i|j"
                                             << "abcdefghij";
        QTest::newRow("other characters kept") << "Zoë & Co. (live) #1"
                                               << "Zoë & Co. (live) #1";
        QTest::newRow("dot") << "."
                             << "_";
        QTest::newRow("dot dot") << ".."
                                 << "_";
        // The slash goes first and leaves two dots, which would name the parent folder. This row
        // fails if the dot check is made before the characters are removed.
        QTest::newRow("dot dot after removal") << "/.."
                                               << "_";
        // Three dots are an ordinary file name with no special meaning in a path, so they must not
        // be caught by the check for one or two.
        QTest::newRow("three dots kept") << "..."
                                         << "...";
        QTest::newRow("empty kept") << ""
                                    << "";
    }

    void sanitizeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The leading colons are needed: the test slot has the same name as the function under
        // test and would hide it.
        QCOMPARE(::sanitizeFileName(name), expected);
    }

    void coverFilePath_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("albumName");
        QTest::addColumn<bool>("compilation");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("artist and album") << "Band One"
                                          << "Live: Here/There" << false << "png"
                                          << ""
                                          << "Band One/Live HereThere.png";
        // A compilation goes to one shared folder with the artist appended after an underscore, so
        // two compilations of the same title by different artists do not share a file. Artist and
        // album are cleaned separately, hence A:B becomes AB.
        QTest::newRow("compilation") << "A:B"
                                     << "Hits" << true << "bmp"
                                     << ""
                                     << "Various Artists/Hits_AB.bmp";
        QTest::newRow("empty extension is png") << "Band"
                                                << "Album" << false << ""
                                                << ""
                                                << "Band/Album.png";
        QTest::newRow("suffix") << "Band"
                                << "Album" << false << "png"
                                << "_scaled"
                                << "Band/Album_scaled.png";
        // Each part is cleaned on its own, so neither the folder nor the file name can climb out
        // of the covers folder.
        QTest::newRow("dot dot stays inside") << ".."
                                              << ".." << false << "png"
                                              << ""
                                              << "_/_.png";
        QTest::newRow("three dots") << "..."
                                    << "..." << false << "png"
                                    << ""
                                    << ".../....png";
        QTest::newRow("empty names") << ""
                                     << "" << false << "png"
                                     << ""
                                     << "/.png";
    }

    void coverFilePath()
    {
        QFETCH(QString, artist);
        QFETCH(QString, albumName);
        QFETCH(bool, compilation);
        QFETCH(QString, extension);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        // CoverFolder::Existing keeps this a test of the text of the path alone; no artist folder
        // is needed for the comparison.
        const QString path = ::coverFilePath(
            artist, album(albumName, compilation), extension, CoverFolder::Existing, suffix);
        // The expected column holds the path relative to the covers folder and is joined without a
        // separator, so appCoversDir() has to end with one.
        QCOMPARE(path, appCoversDir() + expected);
    }

    // An album or artist name longer than a file name may be (255 bytes: as
    // many letters, or a third as many in a script of three bytes a letter)
    // still gets its cover written, and two such names that differ only near
    // their ends get covers of their own.
    void coversOfLongNamesAreWritten_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("albumName");
        QTest::addColumn<bool>("compilation");
        // The lengths are chosen by their size in UTF-8: 300 letters of one byte and 100 of three
        // bytes both give 300 bytes, above the limit of 255. A check that counted characters would
        // let the second one through.
        const QString letters(300, QLatin1Char('a'));
        const QString kana(100, QChar(0x30A2));
        QTest::newRow("album of 300 letters") << "Band" << letters << false;
        QTest::newRow("album of 100 three-byte letters") << "Band" << kana << false;
        QTest::newRow("artist of 300 letters") << letters << "Album" << false;
        QTest::newRow("compilation of long names") << kana << kana << true;
        // This letter takes four bytes in UTF-8 and two QChar units, so 70 of them make 280 bytes
        // but 140 units. Shortening has to count bytes, and a cut between the two units of a
        // letter would leave half a character in the name.
        QTest::newRow("letters beyond the basic plane")
            << "Band" << QStringLiteral("\U0001D49C").repeated(70) << false;
    }

    void coversOfLongNamesAreWritten()
    {
        QFETCH(QString, artist);
        QFETCH(QString, albumName);
        QFETCH(bool, compilation);
        const ZelAlbum named = album(albumName, compilation);
        // The same artist and album must be passed to the preview and bitmap calls below, since
        // those build their own paths from the names.
        const QString cover = ::coverFilePath(artist, named, QString(), CoverFolder::Create);
        QVERIFY2(writePicture(cover, 64, 64, Qt::red), qPrintable(cover));
        const QString preview = scaledCoverPath(cover, artist, named);
        QVERIFY2(QFileInfo::exists(preview), qPrintable(preview));
        const QString bitmap = deviceCoverPath(cover, artist, named);
        QVERIFY2(QFileInfo::exists(bitmap), qPrintable(bitmap));
        // The media server names the mobile image after the preview.
        QString mobile = preview;
        // This works only while the shortened name still holds the whole suffix, so shortening
        // must take from the album name and not from the end. Both suffixes are seven characters
        // long, so the mobile name fits wherever the preview name does.
        mobile.replace(QStringLiteral("_scaled"), QStringLiteral("_iPhone"));
        QVERIFY2(writePicture(mobile, 16, 16, Qt::red), qPrintable(mobile));

        // The added digit comes after the 300th letter, or the 100th, in the part that shortening
        // drops. Names cut to a common beginning would collide, so the shortened name has to
        // depend on the full one.
        const QString other = ::coverFilePath(artist + QLatin1Char('2'),
            album(albumName + QLatin1Char('2'), compilation), QString(), CoverFolder::Create);
        QVERIFY(other != cover);
        QVERIFY2(writePicture(other, 32, 32, Qt::blue), qPrintable(other));
        // The second cover is 32 x 32, so a size of 64 x 64 here shows that the first file was not
        // overwritten, which comparing the two path strings alone would not prove.
        QCOMPARE(QImage(cover).size(), QSize(64, 64));
    }

    // Only the artist folder is made, and only when asked.
    void coverFolderCreatedOnRequest()
    {
        LogCapture log;
        const QString folder = appCoversDir() + QStringLiteral("Band");
        ::coverFilePath(QStringLiteral("Band"), album(QStringLiteral("A")));
        QVERIFY(!QFileInfo::exists(folder));
        const QString path = ::coverFilePath(
            QStringLiteral("Band"), album(QStringLiteral("A")), QString(), CoverFolder::Create);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(path, folder + QStringLiteral("/A.png"));
        QVERIFY(log.contains(QStringLiteral("Mk dir: ") + folder));
    }

    // A preview that is not 48 x 48 (a cover that is not square) is written at
    // every request; a square one is kept until forced.
    void previews_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("previewSize");
        QTest::addColumn<bool>("keptUnforced");
        // The longer side becomes 48 and the other follows: 48 x 400 / 600 = 32. The last row
        // shows that the same rule enlarges, with 20 x 10 becoming 48 x 24.
        QTest::newRow("600 x 400") << 600 << 400 << QSize(48, 32) << false;
        QTest::newRow("500 x 500") << 500 << 500 << QSize(48, 48) << true;
        QTest::newRow("smaller is enlarged") << 20 << 10 << QSize(48, 24) << false;
    }

    void previews()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, previewSize);
        QFETCH(bool, keptUnforced);
        const ZelAlbum hits = album(QStringLiteral("Hits"));
        const QString cover = ::coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        // The cover is blue and the planted preview further down is red, so the colour of one
        // pixel tells which of the two writes came last.
        QVERIFY(writePicture(cover, width, height, Qt::blue));

        const QString preview = scaledCoverPath(cover, QStringLiteral("Band"), hits);
        QCOMPARE(preview, appCoversDir() + QStringLiteral("Band/Hits_scaled.png"));
        QCOMPARE(QImage(preview).size(), previewSize);

        // A preview of the same size but another colour shows whether it
        // was written again.
        QVERIFY(writePicture(preview, previewSize.width(), previewSize.height(), Qt::red));
        scaledCoverPath(cover, QStringLiteral("Band"), hits);
        QCOMPARE(QImage(preview).size(), previewSize);
        // Compares two truths: whether the planted red is still there, and whether the row expects
        // it to be. For 600 x 400 the unforced call rewrites the preview in blue, so both sides
        // are false; for 500 x 500 the red stays and both are true.
        QCOMPARE(QImage(preview).pixelColor(0, 0) == QColor(Qt::red), keptUnforced);

        scaledCoverPath(cover, QStringLiteral("Band"), hits, CoverRefresh::Force);
        QCOMPARE(QImage(preview).size(), previewSize);
        QCOMPARE(QImage(preview).pixelColor(0, 0), QColor(Qt::blue));
    }

    // A missing cover gives no preview; its bitmap path is still answered
    // and the failure logged.
    void missingCover()
    {
        LogCapture log;
        const ZelAlbum hits = album(QStringLiteral("Hits"));
        const QString cover = ::coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        // An empty path is how a caller learns that there is no preview, so nothing may be stored
        // or shown for it. The device bitmap call differs: its path comes back even though no file
        // exists there.
        QCOMPARE(scaledCoverPath(cover, QStringLiteral("Band"), hits), QString());
        QVERIFY(!QFileInfo::exists(appCoversDir() + QStringLiteral("Band/Hits_scaled.png")));
        const QString bitmap = deviceCoverPath(cover, QStringLiteral("Band"), hits);
        QCOMPARE(bitmap, appCoversDir() + QStringLiteral("Band/Hits.bmp"));
        QVERIFY(!QFileInfo::exists(bitmap));
        // The whole list is compared, so the two calls together may log just this one error.
        QCOMPARE(log.errors(), QStringList { QStringLiteral("Can't open image ") + cover });
    }

    // An existing bitmap is kept until forced.
    void deviceBitmapWrittenWhenMissingOrForced()
    {
        const ZelAlbum hits = album(QStringLiteral("Hits"));
        const QString cover = ::coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        QVERIFY(writePicture(cover, 100, 100, Qt::white));
        const QString bitmap = deviceCoverPath(cover, QStringLiteral("Band"), hits);
        // 66 header bytes and 160 x 160 pixels of two bytes: 66 + 51200 = 51266.
        QCOMPARE(QFileInfo(bitmap).size(), 51266);

        QFile stale(bitmap);
        QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Five bytes that are no bitmap at all: the unforced call must leave them, which shows
        // that the existence of the file decides and not its content.
        stale.write("stale");
        stale.close();
        QCOMPARE(deviceCoverPath(cover, QStringLiteral("Band"), hits), bitmap);
        QCOMPARE(QFileInfo(bitmap).size(), 5);
        QCOMPARE(deviceCoverPath(cover, QStringLiteral("Band"), hits, CoverRefresh::Force), bitmap);
        QCOMPARE(QFileInfo(bitmap).size(), 51266);
    }

    // A cover, preview or device bitmap that cannot be written whole (the
    // disk full) leaves the file as it was, or none: a cut bitmap is never
    // written again unless forced and went to the players as it was, and a
    // cut cover or preview showed as a broken picture.
    void coverFileWrittenWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("existing");
        // Three kinds, each with and without an earlier file, make six rows. With an earlier file
        // its bytes must survive the failed write; without one, no file may appear.
        for (const char *kind : { "cover", "device bitmap", "preview" }) {
            QTest::addRow("%s replaced", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s new", kind) << QString::fromLatin1(kind) << false;
        }
    }

    void coverFileWrittenWholeOrNotAtAll()
    {
        QFETCH(QString, kind);
        QFETCH(bool, existing);
        const ZelAlbum hits = album(QStringLiteral("Hits"));
        const QString cover = ::coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        QVERIFY(writePicture(cover, 100, 100, Qt::white));
        // Writes the file of this kind from a cover of the colour.
        const auto write = [&](const QColor &colour) {
            QImage picture(100, 100, QImage::Format_RGB32);
            picture.fill(colour);
            if (kind == QLatin1String("cover"))
                return saveCoverImage(picture, cover) ? cover : QString();
            if (!picture.save(cover))
                return QString();
            return kind == QLatin1String("preview")
                ? scaledCoverPath(cover, QStringLiteral("Band"), hits, CoverRefresh::Force, picture)
                : deviceCoverPath(cover, QStringLiteral("Band"), hits, CoverRefresh::Force, picture);
        };
        const QString target = write(Qt::white);
        QVERIFY(!target.isEmpty());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are kept in full, because a file of the right size could still hold a mixture
        // of old and new content.
        const QByteArray before = file.readAll();
        file.close();
        // The limit below is 16 bytes. A shorter file would fit under it and the write would
        // succeed, so the test would prove nothing.
        QVERIFY(before.size() > 16);
        if (!existing)
            QVERIFY(QFile::remove(target));

        QImage red(100, 100, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The derived files are made from the cover file, which has room.
        if (kind != QLatin1String("cover"))
            QVERIFY(red.save(cover));
        {
            // The limit is bound to this block and ends with it. The red cover for the derived
            // kinds is saved before the block, and the reading and the final write come after it.
            FileSizeLimit limit(16);
            QVERIFY(limit.isActive());
            if (kind == QLatin1String("cover"))
                QVERIFY(!saveCoverImage(red, cover));
            else if (kind == QLatin1String("preview"))
                scaledCoverPath(cover, QStringLiteral("Band"), hits, CoverRefresh::Force, red);
            else
                deviceCoverPath(cover, QStringLiteral("Band"), hits, CoverRefresh::Force, red);
        }
        if (existing) {
            // Opening again by path reads whatever file now has that name, even if the earlier one
            // was replaced by a rename.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
            file.close();
        } else {
            QVERIFY(!QFile::exists(target));
        }
        // Nothing half written stays beside it.
        const QStringList left
            = QDir(appCoversDir() + QStringLiteral("Band")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QStringList expected;
        // The cover is absent in just one case: the cover itself was the target and had been
        // removed. A derived kind always has Hits.png beside it, and its own file is added below
        // when it existed before.
        if (kind != QLatin1String("cover") || existing)
            expected.append(QStringLiteral("Hits.png"));
        if (existing && target != cover)
            expected.append(QFileInfo(target).fileName());
        expected.sort();
        QCOMPARE(left, expected);

        // Once the disk has room the file is made.
        QCOMPARE(write(Qt::red), target);
        // Red is tested with a margin because the device bitmap keeps five bits of it. Green and
        // blue must be zero, which rules out the white picture written at the start.
        const QColor written = QImage(target).pixelColor(0, 0);
        QVERIFY2(
            written.red() >= 0xf0 && written.green() == 0 && written.blue() == 0, qPrintable(written.name()));
    }

    // A device bitmap that cannot be written whole says so.
    void deviceBitmapWriteFailureReported()
    {
        QImage pixels(160, 160, QImage::Format_RGB16);
        pixels.fill(Qt::white);
        const QString bmp = m_dir.filePath("full.bmp");
        // The bitmap needs 51266 bytes, so 1000 lets the header through and stops the write among
        // the pixels. The limit lasts to the end of the test.
        FileSizeLimit limit(1000);
        QVERIFY(limit.isActive());
        QVERIFY(writeBmp565(bmp, pixels) != 0);
    }

    // The stored record gets the paths of the renewed files, named after the
    // album and its album artist.
    void updateCoverPreviewsStoresThePaths()
    {
        // The database fixture takes the place of the store made in init, so that one is released
        // first and the covers folder is made again once the fixture stands.
        m_store.reset();
        MediaDbFixture fixture;
        QVERIFY(QDir().mkpath(appCoversDir()));
        const ZelLibrary library = fixture.addLibrary();
        const ZelAlbum hits = fixture.addAlbum(library.id, QStringLiteral("Hits"));
        ZelArtist band(-1, QStringLiteral("Band"));
        QVERIFY(fixture.db().updateArtist(band));
        QVERIFY(fixture.db().setAlbumArtist(hits.id, band.id));
        const QString cover = ::coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        QVERIFY(writePicture(cover, 300, 300, Qt::green));
        // The record starts with id -1 and no derived paths. The queries below look it up by
        // record.id, so they rely on updateCoverArt having put the id of the stored row into it.
        ZelCoverArt record(-1, cover, QString(), QString(), hits.id);
        QVERIFY(fixture.db().updateCoverArt(record));

        // The cover file, the album artist link and the stored row must be in place before this
        // call, which is given nothing but the record.
        updateCoverPreviews(record);

        const QString folder = appCoversDir() + QStringLiteral("Band/");
        QCOMPARE(
            fixture.value(QStringLiteral("select ScaledFileName from CoverArt where id = ?"), { record.id })
                .toString(),
            folder + QStringLiteral("Hits_scaled.png"));
        QCOMPARE(fixture.value(QStringLiteral("select BmpFileName from CoverArt where id = ?"), { record.id })
                     .toString(),
            folder + QStringLiteral("Hits.bmp"));
        QCOMPARE(QImageReader(folder + QStringLiteral("Hits_scaled.png")).size(), QSize(48, 48));
        QCOMPARE(QFileInfo(folder + QStringLiteral("Hits.bmp")).size(), 51266);
    }

    void header()
    {
        QImage source(100, 100, QImage::Format_RGB32);
        source.fill(Qt::white);
        const QString png = m_dir.filePath("white.png");
        QVERIFY(source.save(png));
        const QString bmp = m_dir.filePath("white.bmp");
        writeDeviceBitmap(png, bmp);
        QFile file(bmp);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(data.size(), 51266);
        QCOMPARE(data.left(2), QByteArray("BM"));
        // Both readers take a byte offset into the file and decode little-endian, so the checks
        // hold on a machine of either byte order.
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
        QCOMPARE(u32(2), 51266u);
        QCOMPARE(u32(10), 66u);
        QCOMPARE(u32(14), 40u);
        QCOMPARE(u32(18), 160u);
        QCOMPARE(u32(22), 160u);
        QCOMPARE(u16(26), quint16(1));
        QCOMPARE(u16(28), quint16(16));
        QCOMPARE(u32(30), 3u);
        QCOMPARE(u32(46), 64536u);
        // The three masks split a 16-bit pixel into five bits of red, six of green and five of
        // blue. They follow the 14-byte file header and the 40-byte info header, which is why the
        // pixels start at 66 and not at 54.
        QCOMPARE(u32(54), 0xF800u);
        QCOMPARE(u32(58), 0x07E0u);
        QCOMPARE(u32(62), 0x001Fu);
        // A smaller square picture is enlarged to fill the whole bitmap.
        QCOMPARE(pixel(data, 0, 0), quint16(0xFFFF));
        QCOMPARE(pixel(data, 159, 159), quint16(0xFFFF));
    }

    void wideCoverGetsBandsTopRowFirst()
    {
        // 600 x 400: red top half, blue bottom half.
        QImage source(600, 400, QImage::Format_RGB32);
        source.fill(Qt::blue);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 600; ++x)
                source.setPixel(x, y, qRgb(255, 0, 0));
        const QString png = m_dir.filePath("wide.png");
        QVERIFY(source.save(png));
        const QString bmp = m_dir.filePath("wide.bmp");
        writeDeviceBitmap(png, bmp);
        QFile file(bmp);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(data.size(), 51266);
        // Scaled to 160 x 106, centred at y = 27: black bands above and below.
        QCOMPARE(pixel(data, 80, 0), quint16(0));
        QCOMPARE(pixel(data, 80, 26), quint16(0));
        QCOMPARE(pixel(data, 80, 30), quint16(0xF800));
        QCOMPARE(pixel(data, 80, 125), quint16(0x001F));
        QCOMPARE(pixel(data, 80, 159), quint16(0));
    }

    // The previews made from a picture in memory are those made from the
    // cover file written from it: a scan hands over the picture it has just
    // stored instead of decoding the file again.
    void previewsFromTheDecodedPicture()
    {
        QImage source(600, 400, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        const QString png = m_dir.filePath("pattern.png");
        QVERIFY(source.save(png));
        // Read back from the file instead of using the source, so both routes start from the same
        // decoded pixels and format.
        const QImage decoded(png);
        for (const char *extension : { "png", "bmp" }) {
            const QString fromFile = m_dir.filePath(QStringLiteral("file.") + QLatin1String(extension));
            const QString fromImage = m_dir.filePath(QStringLiteral("image.") + QLatin1String(extension));
            if (QLatin1String(extension) == QLatin1String("png")) {
                writeScaledPreview(png, fromFile);
                writeScaledPreview(png, fromImage, decoded);
            } else {
                writeDeviceBitmap(png, fromFile);
                writeDeviceBitmap(png, fromImage, decoded);
            }
            QFile a(fromFile);
            QFile b(fromImage);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            const QByteArray bytes = a.readAll();
            // Two empty files would compare equal, so emptiness is ruled out first.
            QVERIFY(!bytes.isEmpty());
            QCOMPARE(b.readAll(), bytes);
        }
        // The preview holds the picture scaled smoothly, pixel for pixel.
        QCOMPARE(QImage(m_dir.filePath("image.png")),
            decoded.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // A missing file with a picture in hand still writes nothing for a
        // preview whose cover is gone.
        const ZelAlbum hits = album(QStringLiteral("Hits"));
        // A picture in hand and a forced refresh do not stand in for the cover file: its absence
        // still gives an empty path.
        QVERIFY(scaledCoverPath(
            m_dir.filePath("gone.png"), QStringLiteral("Band"), hits, CoverRefresh::Force, decoded)
                    .isEmpty());
    }

    // A prepared cover's files are those a direct save and the previews
    // give; placing them replaces the targets once, and files never placed
    // leave nothing behind.
    void preparedCoverPlacedOnce()
    {
        QImage source(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QByteArray expected;
        QBuffer buffer(&expected);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(writeCoverPng(source, &buffer));
        // The path is empty here because the writers take their pixels from the picture passed as
        // the last argument.
        writeScaledPreview(QString(), m_dir.filePath("preview.png"), source);
        writeDeviceBitmap(QString(), m_dir.filePath("device.bmp"), source);
        const ZelAlbum hits = album(QStringLiteral("Hits"));
        const QString target = ::coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        // A small cover already at the target makes the placing below a replacement and not a
        // first write.
        QVERIFY(QImage(10, 10, QImage::Format_RGB32).save(target));

        const auto coverFiles = [] {
            QStringList names;
            // Hidden files and subfolders are included, so working files of a prepared cover are
            // counted wherever they lie under the covers folder.
            QDirIterator files(appCoversDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext())
                names.append(QFileInfo(files.next()).fileName());
            names.sort();
            return names;
        };
        {
            const PreparedCover unused = prepareCover(source);
            QVERIFY(unused.isValid());
            QCOMPARE(unused.maxSide, 300);
            // Three prepared files and the cover planted above. They lie under the covers folder
            // until placed, and the end of this block must remove them again.
            QCOMPARE(coverFiles().size(), 4);
        }
        QCOMPARE(coverFiles(), QStringList { QStringLiteral("Hits.png") });

        const PreparedCover prepared = prepareCover(source);
        // The cover is placed first, as the preview call takes its target as an argument. Each of
        // the three calls uses up one prepared file.
        QVERIFY(placePreparedCover(prepared, target));
        QCOMPARE(bytesOf(target), expected);
        const QString preview = placePreparedPreview(prepared, target, QStringLiteral("Band"), hits);
        QCOMPARE(preview,
            ::coverFilePath(
                QStringLiteral("Band"), hits, QString(), CoverFolder::Existing, QStringLiteral("_scaled")));
        QCOMPARE(bytesOf(preview), bytesOf(m_dir.filePath("preview.png")));
        const QString device = placePreparedDeviceCover(prepared, QStringLiteral("Band"), hits);
        QCOMPARE(device, ::coverFilePath(QStringLiteral("Band"), hits, QStringLiteral("bmp")));
        QCOMPARE(bytesOf(device), bytesOf(m_dir.filePath("device.bmp")));
        // The cover file has already been moved out of the prepared set, so a second placing fails
        // and again.png must not appear. An empty picture gives a prepared cover that cannot be
        // placed, and the existing target keeps its content.
        QVERIFY(!placePreparedCover(prepared, appCoversDir() + QStringLiteral("again.png")));
        QVERIFY(!placePreparedCover(prepareCover(QImage()), target));
        // Checked while the prepared cover is still alive, so the three placed files account for
        // all it made.
        QCOMPARE(coverFiles(),
            QStringList({ QStringLiteral("Hits.bmp"), QStringLiteral("Hits.png"),
                QStringLiteral("Hits_scaled.png") }));
    }

    // The cover threads decode each picture into a buffer kept from the
    // pictures before: a smaller picture in a larger buffer, a picture of
    // another format, one of fewer than eight bits a pixel, a larger one
    // and a grey one after them give the files a picture decoded on its own
    // gives.
    void pipelineCoversAsDecodedAlone()
    {
        // Draws in 32 bits and converts afterwards, because setPixel on a palette or one-bit image
        // takes an index and not a colour. The seed makes each picture different, so pixels left
        // over from the one before would show.
        const auto pattern = [](int width, int height, QImage::Format format, int seed) {
            QImage image(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixel(
                        x, y, qRgba((x * seed) % 256, (y + seed) % 256, (x ^ y) % 256, (x + y) % 256));
            return format == QImage::Format_ARGB32 ? image : image.convertToFormat(format);
        };
        struct Picture
        {
            const char *name;
            QImage image;
            const char *fileName;
        };
        // The order is the test: each picture meets a buffer shaped by the one before it. The
        // names begin with a to h so that sorting the tree gives this same order, on which the
        // index in the loop below depends. The JPEG files lose detail when saved, which does no
        // harm since both routes decode the same file.
        const QList<Picture> pictures {
            { "a large", pattern(400, 300, QImage::Format_RGB32, 3), "cover.jpg" },
            { "b smaller", pattern(220, 130, QImage::Format_RGB32, 5), "cover.jpg" },
            { "c alpha", pattern(150, 100, QImage::Format_ARGB32, 7), "cover.png" },
            { "d one bit", pattern(90, 70, QImage::Format_Mono, 9), "cover.png" },
            { "e palette", pattern(120, 80, QImage::Format_Indexed8, 11), "cover.png" },
            { "f larger", pattern(500, 420, QImage::Format_RGB32, 13), "cover.jpg" },
            { "g grey", pattern(300, 200, QImage::Format_Grayscale8, 17), "cover.jpg" },
            { "h small after grey", pattern(64, 48, QImage::Format_RGB32, 19), "cover.jpg" },
        };
        const QString root = m_dir.filePath("pipeline");
        for (const Picture &picture : pictures) {
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(picture.name)));
            QVERIFY(picture.image.save(root + QLatin1Char('/') + QLatin1String(picture.name)
                + QLatin1Char('/') + QLatin1String(picture.fileName)));
        }
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The files of a prepared cover placed for the album, in order.
        const auto placed = [&bytesOf](const PreparedCover &prepared, const QString &albumName) {
            const ZelAlbum placedAlbum = album(albumName);
            const QString target
                = ::coverFilePath(QStringLiteral("Band"), placedAlbum, QString(), CoverFolder::Create);
            if (!placePreparedCover(prepared, target))
                return QList<QByteArray>();
            return QList<QByteArray> { bytesOf(target),
                bytesOf(placePreparedPreview(prepared, target, QStringLiteral("Band"), placedAlbum)),
                bytesOf(placePreparedDeviceCover(prepared, QStringLiteral("Band"), placedAlbum)) };
        };

        const QSharedPointer<ZelFileTree> tree = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(tree);
        // The folders are read by index below, so the tree has to be in name order before the
        // pipeline starts on it.
        tree->sortTree();
        QCOMPARE(tree->children().size(), pictures.size());
        ZelCoverPipeline pipeline(1, int(pictures.size()));
        pipeline.start(tree, true, [](const ZelFileTree &) { return true; });
        for (int i = 0; i < pictures.size(); ++i) {
            const QSharedPointer<ZelFileTree> folder = tree->children().at(i);
            QCOMPARE(folder->name(), QLatin1String(pictures.at(i).name));
            ZelCoverPipeline::Result result;
            // The result carries both the prepared cover and the path of the picture chosen, and
            // that path is decoded again on its own for the comparison.
            QVERIFY(pipeline.collect(folder.get(), &result));
            const QList<QByteArray> fromPipeline = placed(result.cover, QStringLiteral("Pipeline %1").arg(i));
            const QList<QByteArray> alone
                = placed(prepareCover(result.picturePath), QStringLiteral("Alone %1").arg(i));
            // Two failed placings would give two equal empty lists, and unreadable files give
            // empty byte arrays. These checks rule out both before the lists are compared.
            QCOMPARE(fromPipeline.size(), 3);
            QVERIFY(!fromPipeline.at(0).isEmpty() && !fromPipeline.at(1).isEmpty()
                && !fromPipeline.at(2).isEmpty());
            // Below eight bits a pixel too: the ends of the lines are cleared
            // in both decodes.
            QCOMPARE(fromPipeline, alone);
        }
    }

    // A picture below eight bits a pixel decoded twice gives the same cover
    // file: the bits after each line's last pixel are cleared, not whatever
    // the memory held before the decode.
    void decodedTwiceGivesEqualCovers_data()
    {
        QTest::addColumn<bool>("palette");
        QTest::newRow("one bit") << false;
        QTest::newRow("two-colour palette") << true;
    }

    void decodedTwiceGivesEqualCovers()
    {
        QFETCH(bool, palette);
        // At one bit a pixel, 93 pixels fill 11 bytes and five bits of a twelfth, which leaves
        // three spare bits at the end of each line. A width that is a multiple of 32 would leave
        // none and the test would have nothing to find.
        QImage picture(93, 70, QImage::Format_Mono);
        if (palette)
            picture.setColorTable({ qRgb(200, 30, 40), qRgb(20, 90, 160) });
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, ((x / 3) ^ (y / 5)) & 1);
        const QString source = m_dir.filePath(QStringLiteral("mono-%1.png").arg(palette));
        QVERIFY(picture.save(source));
        // 12 bytes a line and 70 lines make 840 bytes, the size the decoder is likely to ask for,
        // so the blocks freed below are good candidates for reuse.
        const qsizetype decodedBytes = picture.sizeInBytes();

        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The memory freed just before a decode holds the fill: the decode
        // likely reuses it.
        const auto coverAfter = [&](uchar fill, const QString &albumName) {
            std::vector<void *> blocks;
            for (int i = 0; i < 16; ++i) {
                void *block = ::malloc(size_t(decodedBytes));
                ::memset(block, fill, size_t(decodedBytes));
                blocks.push_back(block);
            }
            for (void *block : blocks)
                ::free(block);
            const PreparedCover prepared = prepareCover(source);
            const QString target
                = ::coverFilePath(QStringLiteral("Band"), album(albumName), QString(), CoverFolder::Create);
            return placePreparedCover(prepared, target) ? bytesOf(target) : QByteArray();
        };
        const QByteArray zeros = coverAfter(0x00, QStringLiteral("Zeros %1").arg(palette));
        const QByteArray ones = coverAfter(0xff, QStringLiteral("Ones %1").arg(palette));
        QVERIFY(!zeros.isEmpty());
        // The pictures are compared before the bytes, so a failure here means that visible pixels
        // differ, and a failure on the last line alone means that only the encoded files do.
        QCOMPARE(QImage::fromData(zeros), QImage::fromData(ones));
        QVERIFY(zeros == ones);
    }

    void unreadableSourceWritesNothing()
    {
        const QString bmp = m_dir.filePath("none.bmp");
        writeDeviceBitmap(m_dir.filePath("missing.png"), bmp);
        // No empty or partial bitmap may be left, since deviceCoverPath would keep an existing
        // file until forced.
        QVERIFY(!QFile::exists(bmp));
    }
};

// The images are handled without a window system, so the test runs on a machine with no display.
// The moc file is included after it because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestZelCoverFiles)
#include "tst_zelcoverfiles.moc"
