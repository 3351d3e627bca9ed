/*
 * Plays the part of a library scan against the tag reader that works ahead of it on threads. Each
 * test lists a folder as a tree, hands the tree to start() with a filter, and then asks for files
 * by path with take(), which gives either a tag or null. waitForReadings() stands between the two
 * wherever a result would otherwise depend on how far the threads had got. The last test leaves
 * the threads out and checks what they rely on: that a detached tag still answers once its file is
 * closed.
 */
#include "taggedaudiofile.h"
#include "zelfiletree.h"
#include "zelscancanceller.h"
#include "zeltag.h"
#include "zeltagreadahead.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <memory>

// The folder built in initTestCase() is shared and only read; tests that alter files or need
// special ones make a scratch folder of their own.
class TestZelTagReadAhead : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Ends with a slash, because the tests append relative names such as "a/1.mp3" directly.
    QString m_music;

    // The sorted tree of the folder, the music folder by default.
    QSharedPointer<ZelFileTree> tree(const QString &folder = QString())
    {
        QSharedPointer<ZelFileTree> tree
            = ZelFileTree::create(folder.isEmpty() ? m_music : folder, ZelScanCanceller());
        tree->sortTree();
        return tree;
    }

    static TagSetter titled(const QString &title)
    {
        // The title is captured by value, as the setter outlives the reference passed in.
        return [title](ZelTag &tag) { tag.setTitle(title); };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Each tagged file's title is its base name, so "c/3.mp3" has the title "3", which order()
        // checks later.
        m_music = m_dir.filePath(QStringLiteral("music/"));
        // Sub-folders are reached before their folder's own files.
        for (const char *name : { "a/1.mp3", "b/2.flac", "c/3.mp3", "4.mp3" })
            QVERIFY(
                !makeTaggedAudioFile(m_music + name, titled(QFileInfo(QString::fromLatin1(name)).baseName()))
                     .isEmpty());
        QVERIFY(makeAudioFile(m_music + QStringLiteral("5.wav")));
    }

    // A file's tags read ahead, then the file as the scan reaches it.
    void changedFiles_data()
    {
        QTest::addColumn<QString>("change");
        // Whether take() must still hand over the tag that was read before the change.
        QTest::addColumn<bool>("given");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("retagged") << "retag" << false;
        QTest::newRow("removed") << "remove" << false;
        QTest::newRow("replaced") << "replace" << false;
    }

    void changedFiles()
    {
        QFETCH(QString, change);
        QFETCH(bool, given);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("x.mp3"));
        QVERIFY(!makeTaggedAudioFile(path, titled(QStringLiteral("Old"))).isEmpty());
        const QString other = scratch.filePath(QStringLiteral("y.mp3"));
        QVERIFY(!makeTaggedAudioFile(other, titled(QStringLiteral("Other"))).isEmpty());
        // Listed before the change below, so the tree describes the file as it was when it was
        // read.
        const QSharedPointer<ZelFileTree> folder = tree(scratch.path());

        ZelTagReadAhead readAhead(2, 4);
        readAhead.start(folder, true, [](const fileStatus &) { return true; });
        // The reading has to be over before the file changes; otherwise a thread could read the
        // new state, and the outcome would depend on timing.
        readAhead.waitForReadings();
        if (change == QLatin1String("retag")) {
            // Same size: only the times tell.
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setTitle(QStringLiteral("New"));
            QCOMPARE(tag.save(), 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        } else if (change == QLatin1String("replace")) {
            // QFile::copy() does not overwrite, so the old file has to go first.
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::copy(other, path));
        }
        const std::shared_ptr<ZelTag> tag = readAhead.take(path);
        QCOMPARE(bool(tag), given);
        if (given) {
            QCOMPARE(tag->title(), QStringLiteral("Old"));
            QVERIFY(tag->length() >= 0);
        }
    }

    // Files come in the scan's order; a file passed or taken drops the
    // readings before it; unwanted and WAV files are not read ahead.
    void order()
    {
        const QSharedPointer<ZelFileTree> root = tree();
        ZelTagReadAhead readAhead(1, 8);
        QStringList offered;
        // The names are compared straight after start() with no wait, so this holds start() to
        // asking the filter about every candidate before it returns. 5.wav must not even be
        // offered.
        readAhead.start(root, true, [&offered](const fileStatus &file) {
            offered.append(QFileInfo(file.path).fileName());
            return !file.path.endsWith(QLatin1String("2.flac"));
        });
        QCOMPARE(offered, QStringList({ "1.mp3", "2.flac", "3.mp3", "4.mp3" }));
        QVERIFY(!readAhead.take(m_music + QStringLiteral("b/2.flac")));
        // Asking for a file that was never planned must not disturb the plan: 3.mp3 is still there
        // to be taken below.
        QVERIFY(!readAhead.take(m_music + QStringLiteral("5.wav")));
        readAhead.waitForReadings();
        const std::shared_ptr<ZelTag> third = readAhead.take(m_music + QStringLiteral("c/3.mp3"));
        QVERIFY(third);
        QCOMPARE(third->title(), QStringLiteral("3"));
        // Dropped by the take of a later file.
        QVERIFY(!readAhead.take(m_music + QStringLiteral("a/1.mp3")));
        // A file the scan passes without wanting its tags is given up as well, so the take after
        // it finds nothing.
        readAhead.pass(m_music + QStringLiteral("4.mp3"));
        QVERIFY(!readAhead.take(m_music + QStringLiteral("4.mp3")));
    }

    // Without threads nothing is read ahead; a plan left half-way (a
    // cancelled scan) drops what waits and ends what runs.
    void noThreadsAndEarlyEnd()
    {
        const QSharedPointer<ZelFileTree> root = tree();
        {
            ZelTagReadAhead readAhead(0, 8);
            readAhead.start(root, true, [](const fileStatus &) { return true; });
            QVERIFY(!readAhead.take(m_music + QStringLiteral("a/1.mp3")));
        }
        // Each round destroys the object right after start(), with the readings at whatever stage
        // they have reached. Nothing is compared: the test passes if no round crashes or hangs,
        // and the repeats vary the timing.
        for (int i = 0; i < 20; ++i) {
            ZelTagReadAhead readAhead(2, 8);
            readAhead.start(root, true, [](const fileStatus &) { return true; });
        }
    }

    // A file whose embedded picture would take the readings past their
    // budget is left to the scan; files after it are read ahead again.
    void pictureBudget()
    {
        QTemporaryDir scratch;
        const QString large = scratch.filePath(QStringLiteral("1.mp3"));
        const QString small = scratch.filePath(QStringLiteral("2.mp3"));
        QVERIFY(!makeTaggedAudioFile(large, titled(QStringLiteral("Large"))).isEmpty());
        {
            TagLib::MPEG::File file(QFile::encodeName(large).constData());
            // Not deleted here: addFrame() hands the frame to the tag, which frees it.
            auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/jpeg");
            // One byte over the whole budget, so this picture breaks it alone, whatever else is
            // held.
            frame->setPicture(TagLib::ByteVector(uint(ZelTagReadAhead::maxPictureBytes + 1), 'x'));
            file.ID3v2Tag(true)->addFrame(frame);
            QVERIFY(file.save());
        }
        QVERIFY(!makeTaggedAudioFile(small, titled(QStringLiteral("Small"))).isEmpty());
        // Listed after the picture is saved. With an earlier listing the large file would count as
        // changed, and its null would say nothing about the budget.
        const QSharedPointer<ZelFileTree> folder = tree(scratch.path());
        ZelTagReadAhead readAhead(1, 4);
        readAhead.start(folder, true, [](const fileStatus &) { return true; });
        readAhead.waitForReadings();
        // In the scan's order, whichever it is.
        for (const fileStatus &file : folder->files()) {
            const std::shared_ptr<ZelTag> tag = readAhead.take(file.path);
            QCOMPARE(bool(tag), file.path == small);
            if (tag)
                QCOMPARE(tag->title(), QStringLiteral("Small"));
        }
    }

    // A detached tag keeps every value and the embedded picture, with the
    // file closed.
    void detachedTag_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("picture");
        QTest::newRow("MP3 with picture") << "d.mp3" << true;
        QTest::newRow("FLAC with picture") << "d.flac" << true;
        QTest::newRow("MP3") << "d.mp3" << false;
        QTest::newRow("MP4") << "d.m4a" << false;
        QTest::newRow("Ogg") << "d.ogg" << false;
    }

    void detachedTag()
    {
        QFETCH(QString, file);
        QFETCH(bool, picture);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(file);
        if (picture) {
            // The tone has the target's suffix, so its audio stream can be copied into the target
            // without encoding it again.
            const QString tone = scratch.filePath(QStringLiteral("tone.") + QFileInfo(file).suffix());
            const QString jpeg = scratch.filePath(QStringLiteral("p.jpg"));
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::green);
            QVERIFY(makeAudioFile(tone) && image.save(jpeg));
            // Input 0 is the tone and input 1 the JPEG; the attached_pic disposition makes the
            // image a cover instead of a video track.
            QVERIFY(convertAudioFile(tone, path,
                { "-i", jpeg, "-map", "0:a", "-map", "1:v", "-c:a", "copy", "-c:v", "copy", "-disposition:v",
                    "attached_pic" }));
        }
        // Fills the fields with mostly distinct values, so that one lost or swapped by detach()
        // differs from the open tag's.
        const TagSetter setter = [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("T"));
            tag.setArtist(QStringLiteral("A"));
            tag.setAlbum(QStringLiteral("L"));
            tag.setGenre(QStringLiteral("G"));
            tag.setYear(1999);
            tag.setTrack(3);
            tag.setAlbumArtist(QStringLiteral("AA"));
            tag.setSubGenre(QStringLiteral("S"));
            tag.setDiscNumber(2);
        };
        if (picture) {
            ZelTag tag;
            QVERIFY(tag.open(path));
            setter(tag);
            QCOMPARE(tag.save(), 0);
        } else {
            QVERIFY(!makeTaggedAudioFile(path, setter).isEmpty());
        }
        // Must stay open to the end: it is the reference for every value and the one descriptor
        // counted below.
        ZelTag open;
        QVERIFY(open.open(path));
        ZelTag detached;
        QVERIFY(detached.open(path));
        detached.detach();
        QVERIFY(detached.isOpen());
        QCOMPARE(detached.title(), open.title());
        QCOMPARE(detached.artist(), open.artist());
        QCOMPARE(detached.album(), open.album());
        QCOMPARE(detached.genre(), open.genre());
        QCOMPARE(detached.year(), open.year());
        QCOMPARE(detached.track(), open.track());
        QCOMPARE(detached.length(), open.length());
        QCOMPARE(detached.sampleRate(), open.sampleRate());
        QCOMPARE(detached.bitsPerSample(), open.bitsPerSample());
        for (int i = 0; i < ZelTag::CustomFieldCount; ++i)
            QCOMPARE(detached.customField(i), open.customField(i));
        // Checked first, because two empty pictures would also compare equal on the next line.
        QCOMPARE(detached.embeddedPicture().isEmpty(), !picture);
        QCOMPARE(detached.embeddedPicture(), open.embeddedPicture());
        // With the file closed there is nothing to write to, so save() has to fail.
        QCOMPARE(detached.save(), -1);
        // Only the tag left open holds a descriptor of the file.
        const QString target = QFileInfo(path).canonicalFilePath();
        int named = 0;
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd"))
                                       .entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            named += fd.symLinkTarget() == target;
        // Two would mean the detached tag still holds the file; zero would mean the path
        // comparison matches nothing, so the open tag also proves the count works.
        QCOMPARE(named, 1);
    }
};

QTEST_GUILESS_MAIN(TestZelTagReadAhead)
#include "tst_zeltagreadahead.moc"
