/*
 * Tests what the library side contributes to a database upgrade: device bitmaps for covers already
 * on disk, and the probe that tells whether an audio file has room for a picture and holds one.
 * The first test lays out cover images and a database of an old schema, records the matching old
 * version, installs the services through setInstance() and only then runs upgradeDatabase(). The
 * second writes one small audio file per row and calls the probe directly, with no database and no
 * installed instance.
 */
#include "audiofiles.h"
#include "logcapture.h"
#include "oldmediadb.h"
#include "scratchstore.h"
#include "zelalbum.h"
#include "zelcoverfiles.h"
#include "zellibraryupgradeservices.h"
#include "zelmediadb.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// An old database upgraded with the library's services installed gets the
// device bitmaps of its covers.
class TestZelLibraryUpgradeServices : public QObject
{
    Q_OBJECT

private slots:
    void upgradeMakesDeviceBitmaps()
    {
        ScratchStore store;
        QVERIFY(QDir().mkpath(appCoversDir()));
        // One plain album and one compilation by the same artist, because the two kinds are filed
        // under different folders and names.
        ZelAlbum bestOf;
        bestOf.Name = QStringLiteral("Best of");
        ZelAlbum hits;
        hits.Name = QStringLiteral("Hits");
        hits.Compilation = true;
        const QString bestOfCover
            = coverFilePath(QStringLiteral("Band"), bestOf, QString(), CoverFolder::Create);
        const QString hitsCover = coverFilePath(QStringLiteral("Band"), hits, QString(), CoverFolder::Create);
        // save() takes the image format from the file name's suffix. The images have to exist
        // before the upgrade, which makes the bitmaps from them.
        for (const QString &cover : { bestOfCover, hitsCover }) {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(Qt::yellow);
            QVERIFY(image.save(cover));
        }
        {
            // The block ends the old database object before ZelMediaDb opens the same file.
            OldMediaDb old(store.databasePath());
            QVERIFY2(old.createSchema_2011_03_15(), qPrintable(old.lastError()));
            // Both albums are linked to the artist "Band", and only the second has the compilation
            // flag set.
            QVERIFY2(old.execAll({
                         QStringLiteral("insert into Library (id, Name, Path) values (1, 'Music', '/music')"),
                         QStringLiteral("insert into Artist (id, Name, Template) values (1, 'Band', 'band')"),
                         QStringLiteral("insert into Album (id, Name, Template, Compilation) values "
                                        "(1, 'Best of', 'bestof', 0), (2, 'Hits', 'hits', 1)"),
                         QStringLiteral("insert into Album_Artist (idAlbum, idArtist) values (1, 1), (2, 1)"),
                     }),
                qPrintable(old.lastError()));
            // One track per album, with equal ids: track 1 in /music/1, track 2 in /music/2. No
            // audio files are made there.
            for (int id : { 1, 2 }) {
                QVERIFY2(
                    old.exec(QStringLiteral("insert into Track (id, idLibrary, idAlbum, FileName, FilePath, "
                                            "Added, Title, Duration, TrackNumber, DiscNumber, BPM, "
                                            "SampleRate, BitsPerSample) values (?, 1, ?, 'a.mp3', ?, "
                                            "'2011-03-01T10:00:00', 'a', 180, 1, 1, 0, 44100, 16)"),
                        { id, id, QStringLiteral("/music/%1").arg(id) }),
                    qPrintable(old.lastError()));
            }
            // The rows name the two images saved above and leave the scaled name empty.
            QVERIFY2(old.exec(QStringLiteral("insert into CoverArt (id, FileName, ScalledFileName, idAlbum) "
                                             "values (1, ?, '', 1), (2, ?, '', 2)"),
                         { bestOfCover, hitsCover }),
                qPrintable(old.lastError()));
        }
        // Has to match the schema created above, as the version is kept apart from the tables and
        // tells the upgrade where to start.
        ZelMediaDb::writeVersion(QStringLiteral("2011.03.15"));

        ZelLibraryUpgradeServices services;
        // The instance points at a local object, so it must be set before the upgrade runs and
        // cleared before the function ends.
        ZelUpgradeServices::setInstance(&services);
        LogCapture log;
        {
            ZelMediaDb db;
            QVERIFY(db.upgradeDatabase());
        }
        ZelUpgradeServices::setInstance(nullptr);
        // Checked before the sizes, so that a failed upgrade step shows its own message instead of
        // just a missing bitmap.
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
        // The same size as the artwork test expects for its 512 by 256 cover, though this one is
        // 200 by 100: the bitmap's size does not follow the cover's.
        QCOMPARE(QFileInfo(appCoversDir() + QStringLiteral("Band/Best of.bmp")).size(), 51266);
        // A compilation goes under "Various Artists", with the artist's name added to the file
        // name.
        QCOMPARE(QFileInfo(appCoversDir() + QStringLiteral("Various Artists/Hits_Band.bmp")).size(), 51266);
    }

    void aFileIsMarkedOnlyWithRoomAndNoPicture_data()
    {
        QTest::addColumn<QString>("fileName");
        // A picture put into the WAV file's INFO list ("DVIM") as we embed
        // the album's cover.
        QTest::addColumn<bool>("infoPicture");
        // The enum is carried as an int, so a failed comparison prints plain numbers.
        QTest::addColumn<int>("probe");
        QTest::newRow("Ogg Vorbis") << "a.ogg" << false << int(ZelUpgradeServices::PictureProbe::NoPlace);
        QTest::newRow("WavPack") << "a.wv" << false << int(ZelUpgradeServices::PictureProbe::NoPlace);
        QTest::newRow("FLAC") << "a.flac" << false << int(ZelUpgradeServices::PictureProbe::NoPicture);
        // This row and the next use the same kind of file, so only the added INFO picture can
        // account for a different answer.
        QTest::newRow("WAV") << "a.wav" << false << int(ZelUpgradeServices::PictureProbe::NoPicture);
        QTest::newRow("WAV with an INFO picture")
            << "a.wav" << true << int(ZelUpgradeServices::PictureProbe::HasPicture);
    }

    // The upgrade marks for the album's cover the files without a picture;
    // a file the write-back can give none (an Ogg file) was marked too, and
    // the next save rewrote it with no picture in it. A WAV file holding its
    // picture in its INFO list was marked, and the next save replaced the
    // picture with the cover file's, larger.
    void aFileIsMarkedOnlyWithRoomAndNoPicture()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, infoPicture);
        QFETCH(int, probe);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(fileName);
        // The path is all that is passed, so the suffix in the row decides which kind of file is
        // made.
        QVERIFY(makeAudioFile(path));
        if (infoPicture) {
            // The picture is encoded in memory, as its bytes have to be wrapped in a chunk before
            // they reach the file.
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
            // At the end of the RIFF chunk, which grows by the list.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // The picture's chunk sits inside a LIST chunk, whose data starts with the type
            // "INFO".
            bytes += riffChunk("LIST", "INFO" + riffChunk("DVIM", png));
            // The size field at byte 4 counts all that follows the first 8 bytes: a file grown to
            // 1000 bytes gets 992. With the old size left in place, the new list would lie outside
            // the RIFF chunk.
            qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
            // readAll() left the position at the end, so without seek(0) the whole file would be
            // appended to itself. The file closes with this block, before the probe opens it.
            QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        }
        ZelLibraryUpgradeServices services;
        QCOMPARE(int(services.probeEmbeddedPicture(path)), probe);
    }
};

// QImage, unlike QPixmap, works without a GUI application, so the covers can be drawn and saved
// here.
QTEST_GUILESS_MAIN(TestZelLibraryUpgradeServices)
#include "tst_zellibraryupgradeservices.moc"
