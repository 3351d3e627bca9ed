/*
 * Runs the iTunes library reader against a small property list and artwork files written into a
 * fresh folder for each test. init() builds the database fixture, the covers folder and a good
 * library file; a test may then overwrite, cut or delete that file before it makes a
 * ZelITunesDataMiner on the folder. Most tests call checkLibrary() directly and then look at
 * records(), artwork(), the cover files or the captured log; two also start the reader's thread.
 * How often the file was read is judged by counting its start message, so a LogCapture has to
 * exist before the calls it counts.
 */
#include "filesizelimit.h"
#include "hostilexml.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "mediadbfixture.h"
#include "serversettings.h"
#include "zelcoverfiles.h"
#include "zelitunesdataminer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// Turns a flat list of key, value, key, value into one track entry. The first pair has to be the
// track's number, because its value also becomes the key of the entry. Values go in as they are,
// so a caller escapes them itself, as in "Ash &amp; Oak".
QString trackDict(const QStringList &pairs)
{
    // value(1) gives an empty string for a list of fewer than two texts, where at(1) would assert.
    QString dict = QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n").arg(pairs.value(1));
    // A last key without a value is dropped: with five texts the loop runs for i = 0 and i = 2
    // only.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const QString value = pairs.at(i + 1);
        // The element is chosen by the value first and then by the key: "Track Count" with 10
        // becomes an integer, "Name" with "Drive" a string. Both markers are filled by one arg()
        // call, so the %20 in a location is not taken for a marker.
        if (value == QLatin1String("<true/>") || value == QLatin1String("<false/>"))
            dict += QStringLiteral("\t\t\t<key>%1</key>%2\n").arg(pairs.at(i), value);
        else if (pairs.at(i).contains(QLatin1String("Number")) || pairs.at(i).contains(QLatin1String("Count"))
            || pairs.at(i) == QLatin1String("Track ID"))
            dict += QStringLiteral("\t\t\t<key>%1</key><integer>%2</integer>\n").arg(pairs.at(i), value);
        else
            dict += QStringLiteral("\t\t\t<key>%1</key><string>%2</string>\n").arg(pairs.at(i), value);
    }
    return dict + QStringLiteral("\t\t</dict>\n");
}

// A library of five tracks: two file tracks and a duplicate of the first
// are kept; a stream and a file on another host are not.
QByteArray libraryXml()
{
    // The Tracks dictionary is left open here; the last piece of text closes it after the five
    // entries.
    QString xml
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
                         "\t<key>Music Folder</key><string>file://localhost/home/u/</string>\n"
                         "\t<key>Tracks</key>\n\t<dict>\n");
    // The full record: an escaped title, a percent-encoded location and a boolean, which the tests
    // expect back as "Ash & Oak", the folder "/home/u/My Album" and a Gapless of 1.
    xml += trackDict({ "Track ID", "101", "Name", "Ash &amp; Oak", "Artist", "Band", "Album Artist", "Band",
        "Genre", "Rock", "Album", "My Album", "Composer", "Writer", "Persistent ID", "AAAA1111", "Track Type",
        "File", "Location", "file://localhost/home/u/My%20Album/01%20Song.mp3", "Track Number", "1",
        "Track Count", "10", "Disc Number", "1", "Disc Count", "2", "Part Of Gapless Album", "<true/>" });
    // A drive-letter path and neither artist nor album: the path must come out as "C:/Music",
    // without the slash before the letter, and the missing fields empty.
    xml += trackDict({ "Track ID", "102", "Name", "Drive", "Persistent ID", "BBBB2222", "Track Type", "File",
        "Location", "file://localhost/C:/Music/a.mp3" });
    // Left out of the records as its type is URL, not File.
    xml += trackDict({ "Track ID", "103", "Name", "Radio", "Persistent ID", "DDDD4444", "Track Type", "URL",
        "Location", "http://radio.invalid/stream" });
    // Left out although its type is File, since the host is not localhost.
    xml += trackDict({ "Track ID", "104", "Name", "Elsewhere", "Persistent ID", "EEEE5555", "Track Type",
        "File", "Location", "file://otherhost/x.mp3" });
    // The same location as track 101 under another persistent ID. It is a record of its own, while
    // findTrack() must still answer with 101; its artist and album give the artwork test a second
    // cover.
    xml += trackDict({ "Track ID", "105", "Name", "Second copy", "Artist", "Other", "Album", "Other Album",
        "Persistent ID", "CCCC3333", "Track Type", "File", "Location",
        "file://localhost/home/u/My%20Album/01%20Song.mp3" });
    // The playlist entry has a Name and a Track Type of File just like a track, yet must not add a
    // fourth record.
    xml += QStringLiteral("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n"
                          "\t\t\t<key>Name</key><string>Library</string>\n"
                          "\t\t\t<key>Track Type</key><string>File</string>\n\t\t</dict>\n\t</array>\n"
                          "</dict>\n</plist>\n");
    return xml.toUtf8();
}

// Makes the parent folders as needed and replaces what the file held. A folder that could not be
// made shows as a failed open, and a short write also gives false. The file is closed on return,
// so a reader can open it next.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Test class whose slots share only the fixture and the folder path, both set anew by init(), so
// that no test depends on the one before it.
class TestZelITunesDataMiner : public QObject
{
    Q_OBJECT

private:
    // Owns the database and store of the running test; empty between tests.
    std::unique_ptr<MediaDbFixture> m_fixture;
    // Ends in a slash, so file names are appended to it directly.
    QString m_folder;

    QString library() const { return m_folder + QStringLiteral("iTunes Music Library.xml"); }

private slots:
    // Qt runs this before each test function and each data row, and skips the test if a check in
    // here fails. The fixture comes first because the iTunes folder lies inside its store.
    void init()
    {
        m_fixture = std::make_unique<MediaDbFixture>();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_folder = m_fixture->store().dir() + QStringLiteral("iTunes/");
        QVERIFY(writeFile(library(), libraryXml()));
        // Removing the name of a group removes every key under it, so a check time kept by an
        // earlier test does not reach the next one.
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("iTunes"));
    }

    // Runs after a failed test too, so the fixture never outlives its test.
    void cleanup() { m_fixture.reset(); }

    // Checks the kept records field by field, in the order of the file: 101, 102 and 105 out of
    // the five.
    void readsFileTracks()
    {
        LogCapture log;
        ZelITunesDataMiner reader(m_folder);
        QVERIFY(reader.checkLibrary());
        const QList<ZelITunesTrackEntry> records = reader.records();
        QCOMPARE(records.size(), 3);
        const ZelFullTrackInfo &first = records.at(0).info;
        QCOMPARE(records.at(0).persistentId, QStringLiteral("AAAA1111"));
        QCOMPARE(first.track.FilePath, QStringLiteral("/home/u/My Album"));
        QCOMPARE(first.track.FileName, QStringLiteral("01 Song.mp3"));
        QCOMPARE(first.track.Title, QStringLiteral("Ash & Oak"));
        QCOMPARE(first.track.TrackNumber, 1u);
        QCOMPARE(first.album.Name, QStringLiteral("My Album"));
        // The album's path is the folder of its track; the library text holds no path for the
        // album itself.
        QCOMPARE(first.album.Path, QStringLiteral("/home/u/My Album"));
        QCOMPARE(first.album.TracksTotal, 10u);
        QCOMPARE(first.album.DiscsTotal, 2u);
        QCOMPARE(first.album.Gapless, 1u);
        QCOMPARE(first.artists.size(), 1);
        // An id of zero or more shows that the artist was looked up or stored in the database, not
        // merely named.
        QVERIFY(first.artists.first().id >= 0);
        QCOMPARE(first.albumArtist.Name, QStringLiteral("Band"));
        QCOMPARE(first.genres.value(0).Name, QStringLiteral("Rock"));
        QCOMPARE(first.composer.Name, QStringLiteral("Writer"));
        const ZelFullTrackInfo &drive = records.at(1).info;
        QCOMPARE(drive.track.FilePath, QStringLiteral("C:/Music"));
        QCOMPARE(drive.track.FileName, QStringLiteral("a.mp3"));
        // Track 102 names no album and no artist, and must not inherit those of track 101 read
        // just before it.
        QCOMPARE(drive.album.Name, QString());
        QVERIFY(drive.artists.isEmpty());
        // The names the library mentions are in the database.
        QCOMPARE(m_fixture->count(QStringLiteral("Artist"), QStringLiteral("Name in ('Band', 'Other')")),
            qint64(2));
        QVERIFY(log.contains(QStringLiteral("Found tracks section")));
        QVERIFY(log.contains(QStringLiteral("Found playlists section")));
        QVERIFY(log.contains(QStringLiteral("iTunes tracks: 3")));
    }

    // The first record of a file wins; its values are copied into the track.
    void findTrack()
    {
        ZelITunesDataMiner reader(m_folder);
        QVERIFY(reader.checkLibrary());
        // Only the path and file name serve the lookup. The title and the number 7 are there to be
        // overwritten, as a tag's values would be.
        ZelFullTrackInfo info;
        info.track.FilePath = QStringLiteral("/home/u/My Album");
        info.track.FileName = QStringLiteral("01 Song.mp3");
        info.track.Title = QStringLiteral("From the tag");
        info.track.TrackNumber = 7;
        QVERIFY(reader.findTrack(info));
        // Tracks 101 and 105 share this path; "Ash & Oak" and not "Second copy" shows that the
        // earlier one answers.
        QCOMPARE(info.track.Title, QStringLiteral("Ash & Oak"));
        QCOMPARE(info.track.TrackNumber, 1u);
        QCOMPARE(info.album.Name, QStringLiteral("My Album"));
        QCOMPARE(info.album.Gapless, 1u);
        QCOMPARE(info.albumArtist.Name, QStringLiteral("Band"));
        QCOMPARE(info.artists.value(0).Name, QStringLiteral("Band"));
        QCOMPARE(info.composer.Name, QStringLiteral("Writer"));

        // The folder matches and only the file name differs, so a lookup by folder alone would
        // wrongly succeed here.
        ZelFullTrackInfo unknown;
        unknown.track.FilePath = QStringLiteral("/home/u/My Album");
        unknown.track.FileName = QStringLiteral("02 Song.mp3");
        QVERIFY(!reader.findTrack(unknown));
    }

    // Within a run an unchanged file is not read again; a new reader (a
    // restarted server) reads it once although a check time is stored.
    void readingsFollowTheFile()
    {
        LogCapture log;
        // Logged once per reading, so its count is the number of times the file was really read.
        const QString started = QStringLiteral("iTunes parser. Starting parse procedure.");
        ZelITunesDataMiner reader(m_folder);
        QVERIFY(reader.checkLibrary());
        QVERIFY(reader.checkLibrary());
        QCOMPARE(log.count(started), 1);
        // The stored time has to be there before the second reader is made; otherwise that reader
        // would show nothing about ignoring it.
        QVERIFY(ServerSettings::value(QStringLiteral("lastCheckTime"), QVariant(), QStringLiteral("iTunes"))
                    .toDateTime()
                    .isValid());

        // A new object with the settings kept stands for a restarted server: its records start
        // empty, so it must read the file once, raising the count from 1 to 2.
        ZelITunesDataMiner restarted(m_folder);
        QVERIFY(restarted.checkLibrary());
        QCOMPARE(log.count(started), 2);
        QCOMPARE(restarted.records().size(), 3);
        QVERIFY(restarted.checkLibrary());
        QCOMPARE(log.count(started), 2);

        // setFileTime() works only on an open file. Opening without Truncate keeps the content, so
        // the time is the only thing that changes.
        QFile file(library());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A minute ahead differs clearly from the time seen before, even where the file system
        // keeps coarse times.
        QVERIFY(
            file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(restarted.checkLibrary());
        QCOMPARE(log.count(started), 3);
    }

    // A cut file keeps the tracks read before the cut, and is not read again
    // until it changes.
    void malformedLibrary()
    {
        const QByteArray xml = libraryXml();
        // The cut falls just before the key of track 104. Tracks 101, 102 and 103 are complete,
        // and 103 is a stream, which leaves two records.
        QVERIFY(writeFile(library(), xml.left(xml.indexOf("<key>104</key>"))));
        LogCapture log;
        ZelITunesDataMiner reader(m_folder);
        // A malformed file still counts as checked: checkLibrary() gives false only where the file
        // cannot be opened, as in missingLibrary().
        QVERIFY(reader.checkLibrary());
        QVERIFY(log.contains(QStringLiteral("iTunes parser. Xml NOT parsed")));
        QCOMPARE(reader.records().size(), 2);
        QVERIFY(reader.checkLibrary());
        QCOMPARE(log.count(QStringLiteral("iTunes parser. Starting parse procedure.")), 1);
    }

    // The file is read through the bounds of every document from outside,
    // and a value token by token: a value nested 100 000 levels deep was
    // read by a recursion per level, and the server died of it at every
    // start. Refused, the tracks before it stay, as with any malformed file.
    void hostileLibraries_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("records"); // -1: as many as came before the refusal
        QTest::addColumn<QString>("why"); // empty: read whole

        const QByteArray real = libraryXml();
        QTest::newRow("the real shape") << real << 3 << QString();
        // The text of the last track's name. Everything spoiled at or after this point leaves
        // tracks 101 and 102 already read.
        const qsizetype lastTrack = real.indexOf("<string>Second copy</string>");
        QByteArray deep = real;
        // 8 is the length of the opening string tag, so the nested elements land inside the value,
        // ahead of its text.
        deep.insert(lastTrack + 8, QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000));
        QTest::newRow("a value nested 100 000 deep") << deep << 2 << "nested deeper than 16";
        // 5 is the length of the dict tag without its closing bracket, so the attributes end up
        // within the start tag of track 105. A row that is read gives all 3 records; for a refused
        // one the number is left open with -1.
        for (const HostileXml::Case &row : HostileXml::attributeCases()) {
            QByteArray attributed = real;
            attributed.insert(real.indexOf("<dict>", real.indexOf("<key>105</key>")) + 5,
                HostileXml::attributes(row.count));
            QTest::newRow(row.name) << attributed << (row.read ? 3 : -1)
                                    << (row.read ? QString() : QStringLiteral("attributes"));
        }
        // The declaration stands before the root element, so the refusal comes before any track
        // and no record is kept.
        QTest::newRow("an entity declared") << QByteArray(real).replace(
            "PropertyList-1.0.dtd\">", "PropertyList-1.0.dtd\" [<!ENTITY e \"x\">]>")
                                            << 0 << "document type";
    }

    void hostileLibraries()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, records);
        QFETCH(QString, why);
        // Replaces the good library that init() wrote.
        QVERIFY(writeFile(library(), xml));
        LogCapture log;
        ZelITunesDataMiner reader(m_folder);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(reader.checkLibrary());
        // The time is checked as well as the result: a reader that got through the text very
        // slowly would give the right records and still fail.
        QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
        // The message must appear exactly when the row names a reason, so a good file that logs a
        // refusal fails as well.
        QCOMPARE(log.contains(QStringLiteral("iTunes parser. Xml NOT parsed")), !why.isEmpty());
        if (!why.isEmpty())
            QVERIFY2(log.texts().join(QLatin1Char('\n')).contains(why), qPrintable(log.texts().join('\n')));
        if (records >= 0)
            QCOMPARE(reader.records().size(), records);
    }

    void missingLibrary()
    {
        LogCapture log;
        // init() has written the library, so it has to be taken away again here.
        QVERIFY(QFile::remove(library()));
        ZelITunesDataMiner reader(m_folder);
        QVERIFY(!reader.checkLibrary());
        QVERIFY(log.contains(QStringLiteral("iTunes parser. File not opened.")));
        // The thread ends by itself.
        reader.start();
        // wait() gives false after five seconds, so a thread that kept running fails the check
        // instead of blocking the test run.
        QVERIFY(reader.wait(5000));
    }

    // Artwork files named after a track become the cover of its album, with
    // previews; one holding no picture leaves an existing cover alone.
    void artwork()
    {
        // The files lie two folders below the artwork folder, so they are found only by walking
        // down into it.
        const QString artworkFolder = m_folder + QStringLiteral("Album Artwork/Cache/1F/");
        // The signature straddles the first two 1024-byte blocks.
        const QByteArray png = imageBytes(Qt::blue, "PNG", 600, 300);
        // With 1022 filler bytes the 8-byte PNG signature takes offsets 1022 to 1029: two bytes in
        // the first block and six in the second. A search of each block by itself would miss it.
        QVERIFY(writeFile(artworkFolder + QStringLiteral("AAAA1111-01.itc"), QByteArray(1022, 'h') + png));
        // Named after track 105, so it belongs to "Other Album", but holds no signature anywhere
        // in its 5000 bytes.
        QVERIFY(writeFile(artworkFolder + QStringLiteral("CCCC3333-01.itc"), QByteArray(5000, 'h')));
        ZelAlbum other;
        other.Name = QStringLiteral("Other Album");
        const QString otherCover
            = coverFilePath(QStringLiteral("Other"), other, QString(), CoverFolder::Create);
        const QByteArray existing = imageBytes(Qt::green);
        QVERIFY(writeFile(otherCover, existing));
        {
            // Dated 2001, the cover is older than the artwork file just written. It must therefore
            // be kept for want of a picture, not because it is the newer of the two.
            QFile old(otherCover);
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(
                QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
        }

        LogCapture log;
        ZelITunesDataMiner reader(m_folder);
        QVERIFY(reader.checkLibrary());
        // Both files are listed; whether one holds a picture is found out only when it is read.
        QCOMPARE(reader.artwork().size(), 2);
        QVERIFY(log.contains(QStringLiteral("iTunes covers: 2")));

        ZelAlbum mine;
        mine.Name = QStringLiteral("My Album");
        const QString cover = coverFilePath(QStringLiteral("Band"), mine);
        const QImage image(cover);
        // 600 by 300 is fitted to a width of 512 with its shape kept: 300 * 512 / 600 = 256.
        QCOMPARE(image.size(), QSize(512, 256));
        QCOMPARE(image.pixelColor(10, 10), QColor(Qt::blue));
        // The small preview keeps the shape too: 48 wide gives 300 * 48 / 600 = 24 high.
        QCOMPARE(QImage(coverFilePath(QStringLiteral("Band"), mine, QString(), CoverFolder::Existing,
                            QStringLiteral("_scaled")))
                     .size(),
            QSize(48, 24));
        QCOMPARE(QFileInfo(coverFilePath(QStringLiteral("Band"), mine, QStringLiteral("bmp"))).size(), 51266);

        // Compared byte by byte, so even the same picture saved anew would be noticed.
        QFile kept(otherCover);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), existing);
        QVERIFY(log.anyContains(QStringLiteral("CCCC3333-01.itc")));
    }

    // An artwork picture that cannot be written whole (the disk full) leaves
    // the cover before it: the cut file took its place.
    void artworkWrittenWholeOrNotAtAll()
    {
        // Calls readItcCover() directly, without a reader, so that the limit on file size bears on
        // this one write.
        const QString artwork = m_folder + QStringLiteral("cover.itc");
        QVERIFY(writeFile(artwork, QByteArray(100, 'h') + imageBytes(Qt::blue, "PNG", 600, 300)));
        const QString target = m_folder + QStringLiteral("cover.png");
        const QByteArray existing = imageBytes(Qt::green);
        QVERIFY(writeFile(target, existing));
        {
            // The limit is held only for the call, so the checks after this block run without it.
            FileSizeLimit limit(16);
            // Without a working limit the write would succeed, and the test would show nothing
            // about a full disk.
            QVERIFY(limit.isActive());
            QVERIFY(!readItcCover(artwork, target));
        }
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), existing);
        // Just cover.itc and cover.png may remain. Hidden files are listed too, so a half-written
        // file left beside the target under a name starting with "cover" would make it three.
        QCOMPARE(
            QDir(m_folder).entryList({ QStringLiteral("cover*") }, QDir::Files | QDir::Hidden).size(), 2);
    }

    // Links inside the artwork cache that lead back up it: the walk went
    // round until the system refused the path, listing one file 41 times;
    // with two such links it held the thread for minutes.
    void artworkFolderLinks_data()
    {
        QTest::addColumn<QStringList>("links"); // name in Cache/1F, then what it points at, ...
        // The targets are relative to the folder holding the link: from Cache/1F, "." is 1F
        // itself, ".." is Cache and "../.." is Album Artwork.
        QTest::newRow("link to its own folder") << QStringList { "again", "." };
        QTest::newRow("link to the cache's top") << QStringList { "top", "../.." };
        QTest::newRow("two links back") << QStringList { "a", ".", "b", ".." };
    }

    void artworkFolderLinks()
    {
        QFETCH(QStringList, links);
        const QString artworkFolder = m_folder + QStringLiteral("Album Artwork/Cache/1F/");
        QVERIFY(writeFile(artworkFolder + QStringLiteral("AAAA1111-01.itc"),
            QByteArray(10, 'h') + imageBytes(Qt::blue, "PNG", 40, 40)));
        // QFile::link() takes the target first and the name of the new link second, the reverse of
        // the order in the row.
        for (int i = 0; i + 1 < links.size(); i += 2)
            QVERIFY(QFile::link(links.at(i + 1), artworkFolder + links.at(i)));

        ZelITunesDataMiner reader(m_folder);
        QVERIFY(reader.checkLibrary());
        // The one file can be reached by many paths, such as 1F/again/again, but must be listed
        // once.
        QCOMPARE(reader.artwork().size(), 1);
    }

    void findBytes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<qint64>("expected");
        // The result is the offset of the first byte of the match, counted from 0.
        QTest::newRow("inside") << QByteArray("abcPNGd") << QByteArray("PNG") << qint64(3);
        QTest::newRow("at the end") << QByteArray("abPNG") << QByteArray("PNG") << qint64(2);
        // Two of three bytes at the end are no match, and comparing the third would read past the
        // data.
        QTest::newRow("cut at the end") << QByteArray("abcPN") << QByteArray("PNG") << qint64(-1);
        QTest::newRow("shorter data") << QByteArray("P") << QByteArray("PNG") << qint64(-1);
    }

    void findBytes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, pattern);
        QFETCH(qint64, expected);
        // The leading colons pick the global function; without them the name would mean this test
        // slot.
        QCOMPARE(::findBytes(data.constData(), data.size(), pattern.constData(), pattern.size()), expected);
    }

    // The thread reads the library and ends on request, its pause waking.
    void threadStopsOnRequest()
    {
        ZelITunesDataMiner reader(m_folder);
        reader.start();
        // The records are filled by the other thread, so the count is polled for up to ten seconds
        // instead of compared once.
        QTRY_COMPARE_WITH_TIMEOUT(reader.records().size(), 3, 10000);
        QElapsedTimer timer;
        timer.start();
        reader.stop();
        // A thread that slept its pause out beyond four seconds after stop() would fail here, so
        // the pause has to be cut short.
        QVERIFY(reader.wait(4000));
        QVERIFY(timer.elapsed() < 4000);
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc file is included because the
// class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestZelITunesDataMiner)
#include "tst_zelitunesdataminer.moc"
