#include "coverpng.h"
#include "filestatus.h"
#include "hangwatchdog.h"
#include "logcapture.h"
#include "logger.h"
#include "mediadbfixture.h"
#include "publishedtracks.h"
#include "serversettings.h"
#include "taggedaudiofile.h"
#include "zelartist.h"
#include "zelcomposer.h"
#include "zelcoverart.h"
#include "zelcoverfiles.h"
#include "zelfiletree.h"
#include "zelgenre.h"
#include "zelitunesdataminer.h"
#include "zelplaylist.h"
#include "zelplaylistentry.h"
#include "zelscancanceller.h"
#include "zelsearchmedia.h"
#include "zeltag.h"
#include "zeltrack.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeImage(const QString &path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path);
}

// One file track of an iTunes library file; empty values are left out.
QString iTunesTrack(int id, const QString &location, const QStringList &pairs)
{
    QString dict = QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n"
                                  "\t\t\t<key>Track ID</key><integer>%1</integer>\n"
                                  "\t\t\t<key>Track Type</key><string>File</string>\n"
                                  "\t\t\t<key>Location</key><string>file://localhost%2</string>\n")
                       .arg(id)
                       .arg(QString::fromUtf8(QUrl::toPercentEncoding(location, "/")));
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const bool number
            = pairs.at(i).endsWith(QLatin1String("Number")) || pairs.at(i).endsWith(QLatin1String("Count"));
        dict += QStringLiteral("\t\t\t<key>%1</key><%2>%3</%2>\n")
                    .arg(pairs.at(i), number ? QStringLiteral("integer") : QStringLiteral("string"),
                        pairs.at(i + 1).toHtmlEscaped());
    }
    return dict + QStringLiteral("\t\t</dict>\n");
}

QByteArray iTunesLibrary(const QStringList &tracks)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>Tracks</key>\n\t<dict>\n")
        + tracks.join(QString())
        + QStringLiteral("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t</array>\n</dict>\n</plist>\n"))
        .toUtf8();
}

bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// File times are kept in whole seconds, and a scan keeps a stored cover only
// when it is newer than its folder picture: a cover stored in the second its
// picture was made in is stored again by the scan after it. Waits until the
// clock has left the current second, so that the files made before are older
// than those made after. The file system's clock runs up to a tick behind:
// hence the margin.
bool leaveTheSecond()
{
    const qint64 made = QDateTime::currentSecsSinceEpoch();
    return QTest::qWaitFor(
        [made] { return QDateTime::currentMSecsSinceEpoch() >= (made + 1) * 1000 + 100; }, 30000);
}

} // namespace

class TestZelSearchMedia : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaDbFixture> m_fixture;
    std::unique_ptr<ZelSearchMedia> m_worker;
    // Outside the store folder, which is never part of a library.
    std::unique_ptr<QTemporaryDir> m_musicDir;
    QString m_music;
    qint64 m_library = -1;

    ZelMediaDb &db() { return m_fixture->db(); }

    // A real audio file at music/relative, tagged by setter.
    QString audioFile(const QString &relative, const TagSetter &setter = TagSetter())
    {
        return makeTaggedAudioFile(m_music + relative, setter);
    }

    ZelTrack process(const QString &path, int expected = 0)
    {
        ZelTrack track;
        const int result = m_worker->processFile(fileStatus(path), track, QString(), m_library, db());
        if (result != expected)
            qWarning() << "processFile" << path << "gave" << result;
        return track;
    }

    int scan(const QString &folder)
    {
        QSharedPointer<ZelFileTree> tree = ZelFileTree::create(folder, ZelScanCanceller());
        tree->sortTree();
        return m_worker->searchAndUpdateProgress(tree, m_library, db(), true, false);
    }

    // Every row of every table, in the order of their ids, with the store
    // folder's path made neutral; insertion times left out.
    QStringList databaseRows()
    {
        QStringList rows;
        const QString store = m_fixture->store().dir();
        QSqlQuery tables = db().prepare(
            QStringLiteral("select name from sqlite_master where type = 'table' order by name"));
        QStringList names;
        if (tables.exec()) {
            while (tables.next())
                names.append(tables.value(0).toString());
        }
        for (const QString &table : names) {
            QSqlQuery query
                = db().prepare(QStringLiteral("select * from ") + table + QStringLiteral(" order by rowid"));
            if (!query.exec())
                continue;
            while (query.next()) {
                QStringList values { table };
                const QSqlRecord record = query.record();
                for (int i = 0; i < record.count(); ++i) {
                    if (record.fieldName(i) != QLatin1String("Added"))
                        values.append(record.value(i).toString().replace(store, QStringLiteral("<store>/")));
                }
                rows.append(values.join(QLatin1Char('|')));
            }
        }
        return rows;
    }

    // A new database, store and library, and a new worker reading tags with
    // that many threads ahead.
    bool freshStore(int tagThreads)
    {
        m_worker.reset();
        // The old store lets go of the store folder setting as it goes.
        m_fixture.reset();
        m_fixture = std::make_unique<MediaDbFixture>();
        if (!QDir().mkpath(appCoversDir()))
            return false;
        m_library = m_fixture->addLibrary().id;
        m_worker = std::make_unique<ZelSearchMedia>();
        m_worker->setTagThreads(tagThreads);
        return true;
    }

    // A new database and store, a worker reading tags with that many
    // threads ahead, and the scan of the folder (twice, the second a rescan,
    // when rescan is set): the scan's result, the database's rows and the
    // scanning thread's log lines.
    int scanAfresh(const QString &folder, int tagThreads, bool rescan, QStringList &rows, QStringList &logged)
    {
        if (!freshStore(tagThreads))
            return -100;
        int result = 0;
        {
            LogCapture log;
            if (rescan) {
                scan(folder);
                m_worker->setAction(ZelSearchMedia::RescanLibrary);
            }
            result = scan(folder);
            const QString thread
                = QStringLiteral(":%1] [").arg(Logger::currentThreadNumber(), 3, 10, QLatin1Char('0'));
            static const QRegularExpression head(QStringLiteral("^.*? \\[\\d+:\\d+\\] \\[[ A-Z?]+\\] "));
            const QString store = m_fixture->store().dir();
            for (QString line : log.lines()) {
                if (line.contains(thread))
                    logged.append(line.remove(head).replace(store, QStringLiteral("<store>/")));
            }
        }
        rows = databaseRows();
        return result;
    }

    QStringList artistNames(qint64 trackId)
    {
        QStringList names;
        for (const ZelArtist &artist : db().getTrackArtists(trackId).toList()) {
            if (artist.id >= 0)
                names.append(artist.Name);
        }
        return names;
    }

    ZelPlaylist storedPlaylist(const QString &fileName)
    {
        for (const ZelPlaylist &playlist : db().getPlaylists()) {
            if (playlist.FileName == fileName)
                return playlist;
        }
        return ZelPlaylist();
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<MediaDbFixture>();
        m_worker = std::make_unique<ZelSearchMedia>();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_musicDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_musicDir->isValid());
        m_music = m_musicDir->path() + QStringLiteral("/music/");
        QVERIFY(QDir().mkpath(m_music));
        m_library = m_fixture->addLibrary().id;
        ServerSettings::setToggleGapless(1);
        ServerSettings::setMakeAlbumArtistSameArtist(false);
    }

    void cleanup()
    {
        m_worker.reset();
        m_fixture.reset();
        m_musicDir.reset();
    }

    void cleanupTestCase() { QVERIFY(ZelITunesDataMiner::shutdown(10000)); }

    void fileNameTests()
    {
        QVERIFY(ZelSearchMedia::isAudioFile(QStringLiteral("/a/B.FLAC")));
        QVERIFY(ZelSearchMedia::isAudioFile(QStringLiteral("x.m4b")));
        QVERIFY(!ZelSearchMedia::isAudioFile(QStringLiteral("x.mp3.txt")));
        QVERIFY(ZelSearchMedia::isImageFile(QStringLiteral("Cover.JPEG")));
        QVERIFY(ZelSearchMedia::isPlaylistFile(QStringLiteral("x.M3U8")));
        QCOMPARE(ZelSearchMedia::coverNameScore(QStringLiteral("front_cover.png")), 3);
        QCOMPARE(ZelSearchMedia::coverNameScore(QStringLiteral("Folder.jpg")), 1);
        QCOMPARE(ZelSearchMedia::coverNameScore(QStringLiteral("scan.jpg")), 0);
    }

    void addTrack_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("artists"); // artist, artist 2, 3, 4
        QTest::addColumn<bool>("sameArtist");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QStringList>("expectedArtists");
        QTest::addColumn<QString>("expectedAlbumArtist");

        const QStringList none { QString(), QString(), QString(), QString() };
        QTest::newRow("title from file name") << "03 - Some_Thing.mp3" << QString() << none << false
                                              << "Some Thing" << QStringList { "Unknown" } << "Unknown";
        QTest::newRow("tag title like the file name")
            << "01 Intro.mp3"
            << "01 Intro" << none << false << "Intro" << QStringList { "Unknown" } << "Unknown";
        QTest::newRow("tag title kept")
            << "Track 5.flac"
            << "Track 5" << none << false << "Track 5" << QStringList { "Unknown" } << "Unknown";
        QTest::newRow("file name of underscores")
            << "___.mp3" << QString() << none << false << "___" << QStringList { "Unknown" } << "Unknown";
        QTest::newRow("file name of one underscore")
            << "_.mp3" << QString() << none << false << "_" << QStringList { "Unknown" } << "Unknown";
        QTest::newRow("packed artists") << "a.mp3"
                                        << "A" << QStringList { "One", QString(), "Three", "Four" } << false
                                        << "A" << QStringList { "One", "Three", "Four" } << "One";
        QTest::newRow("artist 2 as album artist")
            << "b.mp3"
            << "B" << QStringList { QString(), "Two", QString(), QString() } << true << "B"
            << QStringList { "Two" } << "Two";
        QTest::newRow("no album artist with the setting off")
            << "c.mp3"
            << "C" << QStringList { QString(), "Two", QString(), QString() } << false << "C"
            << QStringList { "Two" } << QString();
    }

    void addTrack()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QFETCH(QStringList, artists);
        QFETCH(bool, sameArtist);
        QFETCH(QString, expectedTitle);
        QFETCH(QStringList, expectedArtists);
        QFETCH(QString, expectedAlbumArtist);

        ServerSettings::setMakeAlbumArtistSameArtist(sameArtist);
        const QString path = audioFile(QStringLiteral("Live 1999/") + fileName, [&](ZelTag &tag) {
            tag.setTitle(title);
            tag.setArtist(artists.at(0));
            tag.setArtist2(artists.at(1));
            tag.setArtist3(artists.at(2));
            tag.setArtist4(artists.at(3));
        });
        QVERIFY(!path.isEmpty());
        const ZelTrack track = process(path);
        QVERIFY(track.id >= 0);
        QCOMPARE(track.Title, expectedTitle);
        QCOMPARE(artistNames(track.id), expectedArtists);
        QCOMPARE(db().getAlbumArtist(track.idAlbum).Name, expectedAlbumArtist);
        QCOMPARE(db().getAlbum(track.idAlbum).Name, QStringLiteral("Live 1999"));
        QVERIFY(track.SampleRate > 0);
        QVERIFY(m_worker->updatedTracks().contains(track.id));
        QVERIFY(m_worker->albumsWithoutCover().contains(track.idAlbum));
    }

    // A file the iTunes library knows takes the record's title, numbers and
    // album; the tags still give the artists and the genre, the record what
    // the tags lack. A record without album keeps the album of the tags.
    void iTunesRecordMerged()
    {
        const QString folder = m_music + QStringLiteral("From iTunes");
        const TagSetter tags = [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Tag Artist"));
            tag.setAlbum(QStringLiteral("Tag Album"));
            tag.setGenre(QStringLiteral("Rock"));
            tag.setTrack(2);
        };
        const QString known = audioFile(QStringLiteral("From iTunes/01 Song & Dance.mp3"), tags);
        const QString noAlbum = audioFile(QStringLiteral("From iTunes/02 b.flac"), tags);
        const QString unknown = audioFile(QStringLiteral("From iTunes/03 c.mp3"), tags);
        QVERIFY(!known.isEmpty() && !noAlbum.isEmpty() && !unknown.isEmpty());

        // The server's reader reads its file once when it starts, and ends
        // when there is none. The one an earlier test started (or this one)
        // found none: it is waited for before the file is written, so that
        // it can neither read the file half written nor look for it just
        // before it is there and end after the look below; then it is asked
        // again.
        ZelITunesDataMiner *reader = ZelITunesDataMiner::instance();
        QTRY_VERIFY_WITH_TIMEOUT(reader->isFinished(), 30000);
        const QString library
            = ZelITunesDataMiner::defaultITunesFolder() + QStringLiteral("iTunes Music Library.xml");
        QVERIFY(QDir().mkpath(ZelITunesDataMiner::defaultITunesFolder()));
        QVERIFY(writeFile(library,
            iTunesLibrary({ iTunesTrack(1, known,
                                { "Name", "Record Title", "Artist", "Record Artist", "Album Artist",
                                    "Record Band", "Album", "Record Album", "Composer", "Record Writer",
                                    "Track Number", "5", "Track Count", "12" }),
                iTunesTrack(2, noAlbum, { "Name", "No Album" }) })));
        QVERIFY(reader->checkLibrary());
        QCOMPARE(reader->records().size(), 2);

        QCOMPARE(scan(folder), 3);
        const ZelTrack merged = db().getTrackByFile(QStringLiteral("01 Song & Dance.mp3"), folder, m_library);
        QCOMPARE(merged.Title, QStringLiteral("Record Title"));
        QCOMPARE(merged.TrackNumber, 5u);
        const ZelAlbum album = db().getAlbum(merged.idAlbum);
        QCOMPARE(album.Name, QStringLiteral("Record Album"));
        QCOMPARE(album.Path, folder);
        QCOMPARE(album.idLibrary, m_library);
        QCOMPARE(album.TracksTotal, 12u);
        QCOMPARE(db().getAlbumArtist(album.id).Name, QStringLiteral("Record Band"));
        QCOMPARE(artistNames(merged.id), QStringList { "Tag Artist" });
        QCOMPARE(db().getTrackComposer(merged.id).Name, QStringLiteral("Record Writer"));
        QCOMPARE(db().getTrackGenre(merged.id).Name, QStringLiteral("Rock"));

        const ZelTrack withoutAlbum = db().getTrackByFile(QStringLiteral("02 b.flac"), folder, m_library);
        QCOMPARE(withoutAlbum.Title, QStringLiteral("No Album"));
        QCOMPARE(withoutAlbum.TrackNumber, 2u);
        QCOMPARE(db().getAlbum(withoutAlbum.idAlbum).Name, QStringLiteral("Tag Album"));

        const ZelTrack plain = db().getTrackByFile(QStringLiteral("03 c.mp3"), folder, m_library);
        QCOMPARE(plain.Title, QStringLiteral("c"));
        QCOMPARE(plain.idAlbum, withoutAlbum.idAlbum);
        QVERIFY(plain.idAlbum != album.id);
    }

    void processFileRejects()
    {
        QVERIFY(writeFile(m_music + QStringLiteral("notes.txt"), "x"));
        process(m_music + QStringLiteral("notes.txt"), -5);
        process(m_music + QStringLiteral("missing.mp3"), -1);
        // The store folder holds the transcoder's work files, never music.
        const QString stored = m_fixture->store().dir() + QStringLiteral("gapless/a.mp3");
        QVERIFY(!makeTaggedAudioFile(stored).isEmpty());
        process(stored, -5);
        QCOMPARE(m_fixture->count(QStringLiteral("Track")), 0);
    }

    // A negative year or total in the tags is no value: it neither replaces
    // what the album has nor wraps into a number of four thousand million.
    void negativeNumbersAreNoValue_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("ID3v2") << "a.mp3";
        QTest::newRow("Xiph comment") << "b.flac";
    }

    void negativeNumbersAreNoValue()
    {
        QFETCH(QString, fileName);
        const QString path = audioFile(QStringLiteral("Negative/") + fileName, [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Song"));
            tag.setTracksTotal(-12);
            tag.setDiscsTotal(-3);
            tag.setDiscNumber(-1);
        });
        QVERIFY(!path.isEmpty());
        {
            // The tag layer writes no negative year; other taggers do.
            TagLib::FileRef file(QFile::encodeName(path).constData());
            QVERIFY(!file.isNull());
            TagLib::PropertyMap properties = file.file()->properties();
            properties.replace("DATE", TagLib::StringList(TagLib::String("-005")));
            file.file()->setProperties(properties);
            QVERIFY(file.save());
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.year(), -5);
        QCOMPARE(tag.tracksTotal(), -12);

        const ZelTrack track = process(path);
        QVERIFY(track.id >= 0);
        const ZelAlbum album = db().getAlbum(track.idAlbum);
        QCOMPARE(album.Year, 0u);
        QCOMPARE(album.TracksTotal, 0u);
        QCOMPARE(album.DiscsTotal, 0u);
        QCOMPARE(track.DiscNumber, 0u);
    }

    void albumPerFolder()
    {
        const TagSetter tags = [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
        };
        const ZelTrack first = process(audioFile(QStringLiteral("one/a.mp3"), tags));
        const ZelTrack second = process(audioFile(QStringLiteral("two/b.mp3"), tags));
        const ZelTrack third = process(audioFile(QStringLiteral("one/c.mp3"), tags));
        QVERIFY(first.idAlbum >= 0);
        QVERIFY(second.idAlbum >= 0);
        QVERIFY(first.idAlbum != second.idAlbum);
        QCOMPARE(third.idAlbum, first.idAlbum);
    }

    void subGenreStaysOnRereading()
    {
        const QString path = audioFile(QStringLiteral("g/a.mp3"), [](ZelTag &tag) {
            tag.setGenre(QStringLiteral("Rock"));
            tag.setSubGenre(QStringLiteral("Indie"));
        });
        ZelTrack track = process(path);
        ZelGenre genre = db().getTrackGenre(track.id);
        QCOMPARE(genre.Name, QStringLiteral("Indie"));
        QCOMPARE(db().getGenre(genre.idParent).Name, QStringLiteral("Rock"));

        ZelTag tag;
        QVERIFY(tag.open(path));
        tag.setSubGenre(QString());
        QCOMPARE(tag.save(), 0);
        m_worker->setAction(ZelSearchMedia::RescanLibrary);
        track = process(path);
        QCOMPARE(db().getTrackGenre(track.id).Name, QStringLiteral("Indie"));
    }

    void gaplessSwitch_data()
    {
        QTest::addColumn<unsigned int>("toggle");
        QTest::addColumn<bool>("albumGapless");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("switched off") << 0u << true << quint32(1);
        QTest::newRow("default") << 1u << true << quint32(5);
        QTest::newRow("switched on") << 4u << false << quint32(4);
    }

    void gaplessSwitch()
    {
        QFETCH(unsigned int, toggle);
        QFETCH(bool, albumGapless);
        QFETCH(quint32, expected);
        ServerSettings::setToggleGapless(toggle);
        const ZelTrack track = process(audioFile(QStringLiteral("gap/a.flac"), [&](ZelTag &tag) {
            tag.setAlbum(QStringLiteral("Seamless"));
            tag.setGapless(albumGapless);
        }));
        QCOMPARE(db().getAlbum(track.idAlbum).Gapless, expected);
    }

    // A file touched more than a second after Added is read again; within
    // the second only its row is rewritten. File times and Added are both
    // kept to the second, so one second is the last that only rewrites.
    // The WAV size the media server measured belongs to the file it
    // measured: a file read again because it changed is measured anew, or
    // a longer version of the song would be cut off at the old length.
    // A file older than the one the track was read from is another file put
    // in its place (moved or copied with its times) and is read too: it was
    // left alone, and the track kept the tags, length and size of the file
    // that had gone. Times are in milliseconds from Added: the file's time
    // when the track was read, and its time now.
    void refresh_data()
    {
        QTest::addColumn<int>("readAtMs");
        QTest::addColumn<int>("touchedAfterMs");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<qint64>("expectedSize");
        QTest::newRow("unchanged") << -1000 << -1000 << false << "Old" << qint64(4321);
        QTest::newRow("one second") << -5000 << 1000 << false << "Old" << qint64(4321);
        QTest::newRow("two seconds") << -5000 << 2000 << false << "New" << qint64(0);
        QTest::newRow("found again") << -1000 << -1000 << true << "Old" << qint64(4321);
        QTest::newRow("replaced by an older file") << -1000 << -5000 << false << "New" << qint64(0);
    }

    void refresh()
    {
        QFETCH(int, readAtMs);
        QFETCH(int, touchedAfterMs);
        QFETCH(bool, deleted);
        QFETCH(QString, expectedTitle);
        QFETCH(qint64, expectedSize);
        const QString path
            = audioFile(QStringLiteral("r/a.mp3"), [](ZelTag &tag) { tag.setTitle(QStringLiteral("Old")); });
        ZelTrack track = process(path);
        // The database keeps Added to the second.
        const QDateTime added = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
        track.Added = added;
        track.Modified = added.addMSecs(readAtMs);
        track.Deleted = deleted;
        track.Size = 4321;
        QVERIFY(db().updateTrack(track));

        ZelTag tag;
        QVERIFY(tag.open(path));
        tag.setTitle(QStringLiteral("New"));
        QCOMPARE(tag.save(), 0);
        const QDateTime touched = added.addMSecs(touchedAfterMs);
        QVERIFY(setModified(path, touched));

        m_worker = std::make_unique<ZelSearchMedia>();
        ZelTrack again = process(path);
        QCOMPARE(again.id, track.id);
        QCOMPARE(again.Title, expectedTitle);
        const ZelTrack stored
            = db().getTrackByFile(QStringLiteral("a.mp3"), m_music + QStringLiteral("r"), m_library);
        QCOMPARE(stored.Title, expectedTitle);
        QCOMPARE(stored.Deleted, false);
        QCOMPARE(stored.Size, expectedSize);
        if (expectedTitle == QLatin1String("New"))
            QCOMPARE(stored.Added.toSecsSinceEpoch(), touched.toSecsSinceEpoch());
        QCOMPARE(m_worker->updatedTracks().contains(track.id),
            touchedAfterMs > 0 || deleted || touchedAfterMs < readAtMs);
    }

    // A changed file whose tags cannot be read at a refresh (one still being
    // written, say) changes nothing: its track keeps its row and stays in
    // the published tree until a later scan reads the file.
    void unreadableFileKeepsItsTrackPublished()
    {
        rebuildPublishedTree();
        const QString path = audioFile(
            QStringLiteral("u/a.flac"), [](ZelTag &tag) { tag.setTitle(QStringLiteral("Kept")); });
        const ZelTrack track = process(path);
        QVERIFY(track.id > 0);
        QVERIFY(publishedTrackIds().contains(track.id));

        QVERIFY(writeFile(path, QByteArray()));
        QVERIFY(setModified(path, db().getTrack(track.id).Added.addSecs(10)));
        m_worker = std::make_unique<ZelSearchMedia>();
        process(path);
        QVERIFY(publishedTrackIds().contains(track.id));
        const ZelTrack stored = db().getTrack(track.id);
        QCOMPARE(stored.Title, QStringLiteral("Kept"));
        QVERIFY(!stored.Deleted);
    }

    // FIFOs named like a song (the folder's first file, where pictures are
    // looked for ahead of the scan) and like a cover picture.
    void fifoDoesNotBlockTheScan()
    {
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("f")));
        QCOMPARE(mkfifo(QFile::encodeName(m_music + QStringLiteral("f/x.mp3")).constData(), 0600), 0);
        QVERIFY(!audioFile(QStringLiteral("f/a.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("f/b.ogg")).isEmpty());
        QCOMPARE(mkfifo(QFile::encodeName(m_music + QStringLiteral("f/cover.jpg")).constData(), 0600), 0);
        QCOMPARE(mkfifo(QFile::encodeName(m_music + QStringLiteral("f/list.m3u")).constData(), 0600), 0);
        {
            const HangWatchdog watchdog(std::chrono::seconds(120), "the scan of a folder with FIFOs");
            QCOMPARE(scan(m_music + QStringLiteral("f")), 2);
        }
        QCOMPARE(m_fixture->count(QStringLiteral("Track")), 2);
        QCOMPARE(m_fixture->count(QStringLiteral("Playlist")), 0);
        QCOMPARE(m_worker->filesDone(), 5);
    }

    // A file of a few KiB whose title atom declares 2 GiB: tag reading asks
    // for that much, and only what the file holds may be read. The address
    // space is held to well below the claim while the folder is scanned, so
    // an allocation of it fails rather than passing unseen.
    void atomSizeBeyondTheFile()
    {
        const QString hostile = audioFile(
            QStringLiteral("h/b.m4a"), [](ZelTag &tag) { tag.setTitle(QStringLiteral("Claims too much")); });
        QVERIFY(!hostile.isEmpty());
        QByteArray bytes = readAll(hostile);
        const int title = bytes.indexOf("\xa9nam");
        QVERIFY(title >= 4);
        bytes.replace(title - 4, 4, QByteArray("\x80\x00\x00\x00", 4));
        QVERIFY(writeFile(hostile, bytes));
        QVERIFY(!audioFile(QStringLiteral("h/a.mp3")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("h/c.mp3")).isEmpty());

        const auto statusBytes = [](const QByteArray &field) {
            for (const QByteArray &line : readAll(QStringLiteral("/proc/self/status")).split('\n'))
                if (line.startsWith(field + ':'))
                    return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
            return qint64(-1);
        };
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(refs.open(QIODevice::WriteOnly) && refs.write("5") == 1);
        refs.close();
        const qint64 resident = statusBytes("VmRSS");
        rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_AS, &old), 0);
        rlimit held = old;
        held.rlim_cur = rlim_t(statusBytes("VmSize") + 512 * 1024 * 1024);
        QCOMPARE(setrlimit(RLIMIT_AS, &held), 0);
        const int added = scan(m_music + QStringLiteral("h"));
        QCOMPARE(setrlimit(RLIMIT_AS, &old), 0);

        const qint64 grown = statusBytes("VmHWM") - resident;
        QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
        // Every file was taken in turn and the scan went on past the hostile
        // one; whether its audio makes a track is the tag library's verdict
        // on the bytes that are there.
        QCOMPARE(m_worker->filesDone(), 3);
        QVERIFY(added >= 2);
        QCOMPARE(m_fixture->count(QStringLiteral("Track")), added);
        const QString folder = m_music + QStringLiteral("h");
        QVERIFY(db().getTrackByFile(QStringLiteral("a.mp3"), folder, m_library).id >= 0);
        QVERIFY(db().getTrackByFile(QStringLiteral("c.mp3"), folder, m_library).id >= 0);
    }

    void coverChoice()
    {
        QVERIFY(!audioFile(QStringLiteral("c/a.mp3"), [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
        }).isEmpty());
        QVERIFY(writeImage(m_music + QStringLiteral("c/cover.jpg"), 500, 500));
        QVERIFY(writeImage(m_music + QStringLiteral("c/folder.jpg"), 1000, 800));
        QCOMPARE(scan(m_music + QStringLiteral("c")), 1);

        const ZelTrack track
            = db().getTrackByFile(QStringLiteral("a.mp3"), m_music + QStringLiteral("c"), m_library);
        const QList<ZelCoverArt> covers = db().getAlbumCoverArts(track.idAlbum).toList();
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers.first().maxAxisResolution, 1000);
        QCOMPARE(QImage(covers.first().FileName).size(), QSize(1000, 800));
        QVERIFY(QFileInfo::exists(covers.first().scaledFileName));
    }

    // A folder picture changed after the album's cover was stored from it
    // becomes the new cover at the next scan, whether a new file took its
    // place or the old one was written over (which keeps its creation time:
    // the cover file looked newer than the picture and the old cover stayed
    // for good).
    void changedPictureReplacesTheCover_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("written over in place") << true;
        QTest::newRow("replaced by a new file") << false;
    }

    void changedPictureReplacesTheCover()
    {
        QFETCH(bool, inPlace);
        QVERIFY(!audioFile(QStringLiteral("p/a.mp3"), [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
        }).isEmpty());
        const QString picture = m_music + QStringLiteral("p/cover.jpg");
        QVERIFY(writeImage(picture, 300, 300));
        const QDateTime pictureCreated = fileStatus(picture).created;
        // Times are whole seconds: the cover file is made in a later second
        // than the picture, and the picture changed in a later one again.
        QVERIFY(leaveTheSecond());
        QCOMPARE(scan(m_music + QStringLiteral("p")), 1);
        const ZelTrack track
            = db().getTrackByFile(QStringLiteral("a.mp3"), m_music + QStringLiteral("p"), m_library);
        QCOMPARE(db().getAlbumCoverArts(track.idAlbum).toList().value(0).maxAxisResolution, 300);
        QVERIFY(leaveTheSecond());

        QImage larger(400, 400, QImage::Format_RGB32);
        larger.fill(Qt::darkYellow);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && larger.save(&buffer, "JPG"));
        if (!inPlace)
            QVERIFY(QFile::remove(picture));
        QVERIFY(writeFile(picture, bytes));
        if (inPlace)
            QCOMPARE(fileStatus(picture).created, pictureCreated);

        QCOMPARE(scan(m_music + QStringLiteral("p")), 1);
        const QList<ZelCoverArt> covers = db().getAlbumCoverArts(track.idAlbum).toList();
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers.first().maxAxisResolution, 400);
        QCOMPARE(QImage(covers.first().FileName).size(), QSize(400, 400));
    }

    // The album's cover file stays byte for byte, and no cover record is
    // stored, when the folder's picture cannot be decoded or its cover file
    // cannot be written.
    void brokenPictureKeepsCover_data()
    {
        QTest::addColumn<bool>("undecodable");
        QTest::newRow("pixels cut off") << true;
        QTest::newRow("file size limit") << false;
    }

    void brokenPictureKeepsCover()
    {
        QFETCH(bool, undecodable);
        const QString path = audioFile(QStringLiteral("b/a.mp3"), [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
        });
        const ZelTrack track = process(path);
        const ZelAlbum album = db().getAlbum(track.idAlbum);
        const QString target
            = coverFilePath(QStringLiteral("Band"), album, QStringLiteral("png"), CoverFolder::Create);
        QVERIFY(writeImage(target, 300, 300));
        const QByteArray before = readAll(target);

        struct rlimit limit = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const struct rlimit unlimited = limit;
        if (undecodable) {
            // A PNG whose header is whole but whose pixels are cut off.
            QVERIFY(writeImage(m_music + QStringLiteral("whole.png"), 900, 900));
            const QByteArray png = readAll(m_music + QStringLiteral("whole.png"));
            QVERIFY(writeFile(m_music + QStringLiteral("b/cover.png"), png.left(64)));
            QVERIFY(QImageReader(m_music + QStringLiteral("b/cover.png")).size().isValid());
        } else {
            // Noise: its PNG is larger than any file this process may write
            // during the scan, the database's included.
            QImage noise(1000, 1000, QImage::Format_RGB32);
            quint32 seed = 1;
            for (int y = 0; y < noise.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
                for (int x = 0; x < noise.width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    line[x] = 0xff000000u | (seed >> 8);
                }
            }
            QVERIFY(noise.save(m_music + QStringLiteral("b/cover.png")));
            signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = 1024 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const int scanned = scan(m_music + QStringLiteral("b"));
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QCOMPARE(scanned, 1);
        QCOMPARE(readAll(target), before);
        QCOMPARE(m_fixture->count(QStringLiteral("CoverArt")), 0);
        QDirIterator leftovers(appCoversDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList names;
        while (leftovers.hasNext())
            names.append(QFileInfo(leftovers.next()).fileName());
        QCOMPARE(names, QStringList { QStringLiteral("Hits.png") });
    }

    // A picture whose header promises more than its file gives takes no
    // part in the choice: it won on the size its header declares, failed to
    // decode, and the album was left without the good picture beside it.
    void undecodablePictureLosesTheChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QImage whole(900, 900, QImage::Format_RGB32);
        whole.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && whole.save(&buffer, "PNG"));
        QTest::newRow("pixels cut off") << QStringLiteral("folder.png") << png.left(64);
        // A bitmap header of 16000 x 16000 pixels and nothing after it: a
        // gigabyte of pixels, more than the decoder takes on.
        QByteArray bmp(54, '\0');
        QDataStream header(&bmp, QIODevice::WriteOnly);
        header.setByteOrder(QDataStream::LittleEndian);
        header.writeRawData("BM", 2);
        header << quint32(54 + 16000u * 16000u * 3) << quint32(0) << quint32(54) << quint32(40)
               << qint32(16000) << qint32(16000) << quint16(1) << quint16(24) << quint32(0)
               << quint32(16000u * 16000u * 3) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
        QTest::newRow("a gigabyte of pixels declared") << QStringLiteral("front.bmp") << bmp;
    }

    void undecodablePictureLosesTheChoice()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QVERIFY(!audioFile(QStringLiteral("u/a.mp3"), [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
        }).isEmpty());
        QVERIFY(writeImage(m_music + QStringLiteral("u/cover.jpg"), 300, 300));
        QVERIFY(writeFile(m_music + QStringLiteral("u/") + name, bytes));
        QVERIFY(QImageReader(m_music + QStringLiteral("u/") + name).size().width() > 300);
        QCOMPARE(scan(m_music + QStringLiteral("u")), 1);

        const ZelTrack track
            = db().getTrackByFile(QStringLiteral("a.mp3"), m_music + QStringLiteral("u"), m_library);
        const QList<ZelCoverArt> covers = db().getAlbumCoverArts(track.idAlbum).toList();
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers.first().maxAxisResolution, 300);
        QCOMPARE(QImage(covers.first().FileName).size(), QSize(300, 300));
    }

    // Covers are decoded and encoded ahead on other threads: a scan
    // cancelled while they are under way leaves no cover file (whole or
    // temporary) and no record, and the next scan gives every album its own
    // folder's picture.
    void preparedCoversAfterCancel()
    {
        const QList<Qt::GlobalColor> colours { Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan };
        QStringList albums;
        for (int i = 0; i < colours.size(); ++i) {
            const QString album = QStringLiteral("Album %1").arg(i);
            albums.append(album);
            QVERIFY(!audioFile(QStringLiteral("lib/%1/a.mp3").arg(album), [album](ZelTag &tag) {
                tag.setArtist(QStringLiteral("Band"));
                tag.setAlbum(album);
            }).isEmpty());
            QImage picture(900, 900, QImage::Format_RGB32);
            picture.fill(colours.at(i));
            QVERIFY(picture.save(m_music + QStringLiteral("lib/%1/cover.jpg").arg(album)));
        }
        const QString library = m_music + QStringLiteral("lib");
        const QString coversDir = appCoversDir();
        const QMetaObject::Connection stop = connect(m_worker.get(), &ZelSearchMedia::changeProgressState,
            m_worker.get(), [this] { m_worker->cancel(); });
        m_worker->setFilesTotal(2 * colours.size());
        // The library folder holds no file of its own: its call ends with
        // no count rather than -1 once its sub-folders were cancelled.
        QVERIFY(scan(library) <= 0);
        QVERIFY(m_worker->isCancelled());
        QCOMPARE(m_worker->filesDone(), 1);
        disconnect(stop);
        QDirIterator leftovers(coversDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!leftovers.hasNext(), qPrintable(leftovers.hasNext() ? leftovers.next() : QString()));
        QCOMPARE(m_fixture->count(QStringLiteral("CoverArt")), 0);

        m_worker = std::make_unique<ZelSearchMedia>();
        QCOMPARE(scan(library), colours.size());
        // Every cover is in place when the scan returns: nothing is left
        // under a temporary name.
        QDirIterator temporary(coversDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (temporary.hasNext()) {
            const QString name = QFileInfo(temporary.next()).fileName();
            QVERIFY2(name.startsWith(QLatin1String("Album ")), qPrintable(name));
        }
        // Covers are readable as any new file is, not by the server's user
        // alone: a temporary file renamed over the target kept mode 0600.
        QFile fresh(coversDir + QStringLiteral("/fresh"));
        QVERIFY(fresh.open(QIODevice::WriteOnly));
        const QFile::Permissions permissions = fresh.permissions();
        fresh.remove();
        qint64 previousCover = -1;
        for (const QString &album : albums) {
            const ZelTrack track
                = db().getTrackByFile(QStringLiteral("a.mp3"), library + QLatin1Char('/') + album, m_library);
            const QList<ZelCoverArt> covers = db().getAlbumCoverArts(track.idAlbum).toList();
            QCOMPARE(covers.size(), 1);
            // The records come in the order of the folders, as the scan
            // leaves them.
            QVERIFY(covers.first().id > previousCover);
            previousCover = covers.first().id;
            QCOMPARE(covers.first().maxAxisResolution, 900);
            // The bytes a cover written straight from the folder's picture has.
            QByteArray expected;
            QBuffer buffer(&expected);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(writeCoverPng(
                QImage(library + QLatin1Char('/') + album + QStringLiteral("/cover.jpg")), &buffer));
            QCOMPARE(readAll(covers.first().FileName), expected);
            QCOMPARE(QFile::permissions(covers.first().FileName), permissions);
            QCOMPARE(QImageReader(covers.first().scaledFileName).size(), QSize(48, 48));
            QCOMPARE(QFileInfo(covers.first().BmpFileName).size(), 51266);
        }
    }

    // The folder picture is left undone ahead when the folder's first audio
    // file has an embedded picture, which that track normally stores as the
    // album's new cover file. Here the album's cover file exists already,
    // newer than that track but older than the folder picture: the track
    // keeps it and the scan stores the folder picture after all, the bytes
    // its writer gives.
    void folderPictureNeededAfterTheEmbeddedOne()
    {
        const QString folder = m_music + QStringLiteral("f/");
        const QString tone = m_music + QStringLiteral("tone.mp3");
        QVERIFY(makeAudioFile(tone));
        QVERIFY(writeImage(m_music + QStringLiteral("embedded.jpg"), 300, 200));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(convertAudioFile(tone, folder + QStringLiteral("a.mp3"),
            { "-i", m_music + QStringLiteral("embedded.jpg"), "-map", "0:a", "-map", "1:v", "-c:a", "copy",
                "-c:v", "copy", "-disposition:v", "attached_pic" }));
        const TagSetter hits = [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
        };
        {
            ZelTag tag;
            QVERIFY(tag.open(folder + QStringLiteral("a.mp3")));
            hits(tag);
            QCOMPARE(tag.save(), 0);
        }
        const ZelTrack known = process(audioFile(QStringLiteral("f/b.mp3"), hits));
        QVERIFY(known.idAlbum >= 0);
        const QString target = coverFilePath(
            QStringLiteral("Band"), db().getAlbum(known.idAlbum), QStringLiteral("png"), CoverFolder::Create);
        QVERIFY(writeImage(target, 300, 300));
        const QDateTime targetCreated = fileStatus(target).created;
        QVERIFY(fileStatus(folder + QStringLiteral("a.mp3")).created <= targetCreated);
        // Times are whole seconds: the picture is made again until it is
        // newer than the cover file.
        const QString picture = folder + QStringLiteral("cover.jpg");
        QImage colour(900, 900, QImage::Format_RGB32);
        colour.fill(Qt::magenta);
        QTRY_VERIFY_WITH_TIMEOUT(
            (QFile::remove(picture), colour.save(picture) && fileStatus(picture).created > targetCreated),
            30000);

        QCOMPARE(scan(folder), 2);
        QByteArray expected;
        QBuffer buffer(&expected);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(writeCoverPng(QImage(picture), &buffer));
        QCOMPARE(readAll(target), expected);
        const QList<ZelCoverArt> covers = db().getAlbumCoverArts(known.idAlbum).toList();
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers.first().FileName, target);
        QCOMPARE(covers.first().maxAxisResolution, 900);
        QCOMPARE(QImageReader(covers.first().scaledFileName).size(), QSize(48, 48));
        QCOMPARE(QFileInfo(covers.first().BmpFileName).size(), 51266);
    }

    // A folder without a picture of its own registers the cover file its
    // first track stored from the embedded picture: the record, the preview
    // and the device bitmap are those of that file, also when the previews
    // of an earlier cover of the album were there before the scan (and the
    // track's cover placed none of its own).
    void embeddedCoverRegisteredWithItsPreviews_data()
    {
        QTest::addColumn<bool>("earlierPreviews");
        QTest::addColumn<int>("threads");
        QTest::newRow("covers folder without the album") << false << 2;
        QTest::newRow("previews of an earlier cover") << true << 2;
        QTest::newRow("previews of an earlier cover, tags read here") << true << 0;
    }

    void embeddedCoverRegisteredWithItsPreviews()
    {
        QFETCH(bool, earlierPreviews);
        QFETCH(int, threads);
        QVERIFY(freshStore(threads));
        const QString folder = m_music + QStringLiteral("f/");
        const QString tone = m_music + QStringLiteral("tone.mp3");
        QVERIFY(makeAudioFile(tone));
        QImage embedded(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < embedded.height(); ++y)
            for (int x = 0; x < embedded.width(); ++x)
                embedded.setPixel(x, y, qRgb(x % 256, (y * 3) % 256, (x + y) % 256));
        QVERIFY(embedded.save(m_music + QStringLiteral("embedded.jpg")));
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : { QStringLiteral("a.mp3"), QStringLiteral("b.mp3") }) {
            QVERIFY(convertAudioFile(tone, folder + name,
                { "-i", m_music + QStringLiteral("embedded.jpg"), "-map", "0:a", "-map", "1:v", "-c:a",
                    "copy", "-c:v", "copy", "-disposition:v", "attached_pic" }));
            ZelTag tag;
            QVERIFY(tag.open(folder + name));
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Hits"));
            QCOMPARE(tag.save(), 0);
        }
        ZelAlbum hits(-1);
        hits.Name = QStringLiteral("Hits");
        const QString target
            = coverFilePath(QStringLiteral("Band"), hits, QStringLiteral("png"), CoverFolder::Create);
        const QString preview = coverFilePath(QStringLiteral("Band"), hits, QStringLiteral("png"),
            CoverFolder::Existing, QStringLiteral("_scaled"));
        const QString bitmap = coverFilePath(QStringLiteral("Band"), hits, QStringLiteral("bmp"));
        if (earlierPreviews) {
            QImage red(48, 48, QImage::Format_RGB32);
            red.fill(Qt::red);
            QVERIFY(red.save(preview));
            QVERIFY(writeFile(bitmap, QByteArray(51266, '\x7f')));
        }

        QCOMPARE(scan(folder), 2);
        const ZelTrack track
            = db().getTrackByFile(QStringLiteral("a.mp3"), m_music + QStringLiteral("f"), m_library);
        QVERIFY(track.idAlbum >= 0);
        const QList<ZelCoverArt> covers = db().getAlbumCoverArts(track.idAlbum).toList();
        QVERIFY(!covers.isEmpty());
        for (const ZelCoverArt &cover : covers) {
            QCOMPARE(cover.FileName, target);
            QCOMPARE(cover.maxAxisResolution, 300);
            QCOMPARE(cover.scaledFileName, preview);
            QCOMPARE(cover.BmpFileName, bitmap);
        }
        const QImage stored(target);
        QCOMPARE(stored.size(), QSize(300, 200));
        QCOMPARE(QImage(preview), stored.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        const QString expectedBitmap = m_music + QStringLiteral("expected.bmp");
        writeDeviceBitmap(QString(), expectedBitmap, stored);
        QCOMPARE(readAll(bitmap), readAll(expectedBitmap));
    }

    // Tags read ahead on other threads give the records, in the same order,
    // and the scanning thread's log lines that reading every tag on the
    // scanning thread gives.
    void readAheadKeepsTheRecords_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("rescan");
        QTest::newRow("one thread") << 1 << false;
        QTest::newRow("two threads") << 2 << false;
        QTest::newRow("two threads, rescan") << 2 << true;
    }

    void readAheadKeepsTheRecords()
    {
        QFETCH(int, threads);
        QFETCH(bool, rescan);
        const QString lib = m_music + QStringLiteral("lib/");
        QVERIFY(!audioFile(QStringLiteral("lib/Band/One/01 - First.mp3"), [](ZelTag &tag) {
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("One"));
            tag.setGenre(QStringLiteral("Rock"));
            tag.setSubGenre(QStringLiteral("Indie"));
            tag.setTrack(1);
            tag.setComposer(QStringLiteral("Writer"));
        }).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("lib/Band/One/02.flac"), [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Second"));
            tag.setArtist(QStringLiteral("Band"));
            tag.setArtist3(QStringLiteral("Guest"));
            tag.setAlbum(QStringLiteral("One"));
            tag.setYear(2001);
        }).isEmpty());
        QVERIFY(writeImage(lib + QStringLiteral("Band/One/cover.jpg"), 600, 600));
        // Embedded pictures: the first track of the album stores its cover.
        const QString tone = m_music + QStringLiteral("tone.mp3");
        QVERIFY(makeAudioFile(tone));
        QVERIFY(writeImage(m_music + QStringLiteral("embedded.jpg"), 300, 200));
        for (const QString &name : { QStringLiteral("a.mp3"), QStringLiteral("b.mp3") }) {
            const QString path = lib + QStringLiteral("Band/Two/") + name;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(convertAudioFile(tone, path,
                { "-i", m_music + QStringLiteral("embedded.jpg"), "-map", "0:a", "-map", "1:v", "-c:a",
                    "copy", "-c:v", "copy", "-disposition:v", "attached_pic" }));
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setArtist(QStringLiteral("Band"));
            tag.setAlbum(QStringLiteral("Two"));
            tag.setAlbumArtist(QStringLiteral("The Band"));
            QCOMPARE(tag.save(), 0);
        }
        QVERIFY(!audioFile(QStringLiteral("lib/Band/Two/c.m4a")).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("lib/Band/Two/d.wav"), [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Wave"));
            tag.setGenre(QStringLiteral("Ambient"));
        }).isEmpty());
        QVERIFY(!audioFile(QStringLiteral("lib/Other/x.ogg")).isEmpty());
        QVERIFY(writeFile(lib + QStringLiteral("Other/broken.mp3"), QByteArray(4096, 'x')));
        QVERIFY(!audioFile(QStringLiteral("elsewhere/e.mp3")).isEmpty());
        QVERIFY(writeFile(
            lib + QStringLiteral("Other/list.m3u"), "../Band/One/02.flac\n../../elsewhere/e.mp3\n"));
        // Both rescans keep the folder cover, however long the scans before
        // them take.
        if (rescan)
            QVERIFY(leaveTheSecond());

        QStringList expectedRows;
        QStringList expectedLog;
        const int expected = scanAfresh(lib, 0, rescan, expectedRows, expectedLog);
        // The broken file counts as handled, as processFile reports it.
        QCOMPARE(expected, 8);
        QVERIFY(expectedRows.filter(QRegularExpression(QStringLiteral("^CoverArt\\|"))).size() >= 2);
        QVERIFY(expectedLog.contains(QStringLiteral("Extract image from AttachedPictureFrame")));

        QStringList rows;
        QStringList logged;
        QCOMPARE(scanAfresh(lib, threads, rescan, rows, logged), expected);
        QCOMPARE(rows, expectedRows);
        QCOMPARE(logged, expectedLog);
    }

    // A scan lets go of each folder's files once it has left the folder,
    // while tags are read ahead and covers prepared on other threads: a scan
    // cancelled in the middle, the scan after it and a rescan store the
    // records a scan and a rescan store uncancelled, and every folder of a
    // finished scan has let go of its files.
    void releasedFoldersKeepTheRecords()
    {
        const QString lib = m_music + QStringLiteral("lib/");
        const QString tone = m_music + QStringLiteral("tone.mp3");
        const QString pictured = m_music + QStringLiteral("pictured.mp3");
        QVERIFY(makeAudioFile(tone));
        QVERIFY(writeImage(m_music + QStringLiteral("embedded.jpg"), 300, 200));
        QVERIFY(convertAudioFile(tone, pictured,
            { "-i", m_music + QStringLiteral("embedded.jpg"), "-map", "0:a", "-map", "1:v", "-c:a", "copy",
                "-c:v", "copy", "-disposition:v", "attached_pic" }));
        int files = 0;
        for (int artist = 0; artist < 3; ++artist) {
            for (int album = 0; album < 3; ++album) {
                const QString folder = lib + QStringLiteral("Artist %1/Album %2/").arg(artist).arg(album);
                QVERIFY(QDir().mkpath(folder));
                for (int number = 1; number <= 3; ++number) {
                    const QString path = folder + QStringLiteral("%1 - Song.mp3").arg(number);
                    // The first album of each artist has its picture in its tracks.
                    QVERIFY(QFile::copy(album == 0 ? pictured : tone, path));
                    ZelTag tag;
                    QVERIFY(tag.open(path));
                    tag.setArtist(QStringLiteral("Artist %1").arg(artist));
                    tag.setAlbum(QStringLiteral("Album %1").arg(album));
                    tag.setTrack(number);
                    QCOMPARE(tag.save(), 0);
                    ++files;
                }
                if (album != 1) {
                    QVERIFY(writeImage(folder + QStringLiteral("cover.jpg"), 400 + 100 * artist, 400));
                    ++files;
                }
            }
        }
        QVERIFY(writeFile(lib + QStringLiteral("all.m3u"), "Artist 1/Album 1/2 - Song.mp3\n"));
        ++files;
        // Every rescan keeps the covers the scan before it stored.
        QVERIFY(leaveTheSecond());

        QStringList expectedRows;
        QStringList expectedLog;
        QCOMPARE(scanAfresh(lib, 0, true, expectedRows, expectedLog), 27);

        QVERIFY(freshStore(2));
        m_worker->setFilesTotal(files);
        int cancelled = 0;
        {
            std::atomic<bool> finished { false };
            // Between two files the scan gives no event to wait on.
            std::thread canceller([&] {
                while (!finished.load() && m_worker->filesDone() < files / 3)
                    QThread::yieldCurrentThread();
                m_worker->cancel();
            });
            cancelled = scan(lib);
            finished.store(true);
            canceller.join();
        }
        QCOMPARE(cancelled, -1);
        QVERIFY(m_worker->filesDone() < files);

        m_worker = std::make_unique<ZelSearchMedia>();
        m_worker->setTagThreads(2);
        QCOMPARE(scan(lib), 27);
        m_worker->setAction(ZelSearchMedia::RescanLibrary);
        const QSharedPointer<ZelFileTree> tree = ZelFileTree::create(lib, ZelScanCanceller());
        tree->sortTree();
        QCOMPARE(m_worker->searchAndUpdateProgress(tree, m_library, db(), true, false), 27);
        QCOMPARE(databaseRows(), expectedRows);

        QList<QSharedPointer<ZelFileTree>> folders { tree };
        for (int i = 0; i < folders.size(); ++i) {
            folders += folders.at(i)->children();
            QCOMPARE(folders.at(i)->files().size(), 0);
        }
        QCOMPARE(folders.size(), 1 + 3 + 9);
        QCOMPARE(tree->fileCount(), files);
    }

    // Files changed or removed after their tags were read ahead are read as
    // they are when the scan reaches them.
    void fileChangedDuringTheScan()
    {
        for (int i = 1; i <= 6; ++i) {
            QVERIFY(!audioFile(QStringLiteral("w/%1.mp3").arg(i), [i](ZelTag &tag) {
                tag.setTitle(QStringLiteral("Old %1").arg(i));
            }).isEmpty());
        }
        m_worker->setTagThreads(2);
        m_worker->setFilesTotal(6);
        const QString changed = m_music + QStringLiteral("w/4.mp3");
        bool done = false;
        connect(m_worker.get(), &ZelSearchMedia::changeProgressState, m_worker.get(), [&] {
            if (done)
                return;
            done = true;
            ZelTag tag;
            QVERIFY(tag.open(changed));
            tag.setTitle(QStringLiteral("New"));
            QCOMPARE(tag.save(), 0);
            QVERIFY(QFile::remove(m_music + QStringLiteral("w/5.mp3")));
        });
        // The removed file counts as handled, as processFile reports it.
        QCOMPARE(scan(m_music + QStringLiteral("w")), 6);
        QVERIFY(done);
        QCOMPARE(db().getTrackByFile(QStringLiteral("4.mp3"), m_music + QStringLiteral("w"), m_library).Title,
            QStringLiteral("New"));
        QCOMPARE(db().getTrackByFile(QStringLiteral("6.mp3"), m_music + QStringLiteral("w"), m_library).Title,
            QStringLiteral("Old 6"));
        QVERIFY(
            db().getTrackByFile(QStringLiteral("5.mp3"), m_music + QStringLiteral("w"), m_library).id < 0);
        QCOMPARE(m_fixture->count(QStringLiteral("Track")), 5);
    }

    // A scan cancelled while tags are being read ahead stops at once; a new
    // one stores every file.
    void cancelWhileReadingAhead()
    {
        for (int i = 1; i <= 12; ++i)
            QVERIFY(!audioFile(QStringLiteral("r/%1/%2.mp3").arg(i % 3).arg(i)).isEmpty());
        m_worker->setTagThreads(2);
        m_worker->setFilesTotal(12);
        connect(m_worker.get(), &ZelSearchMedia::changeProgressState, m_worker.get(),
            [this] { m_worker->cancel(); });
        QVERIFY(scan(m_music + QStringLiteral("r")) <= 0);
        QCOMPARE(m_worker->filesDone(), 1);
        QCOMPARE(m_fixture->count(QStringLiteral("Track")), 1);

        m_worker = std::make_unique<ZelSearchMedia>();
        m_worker->setTagThreads(2);
        QCOMPARE(scan(m_music + QStringLiteral("r")), 12);
        QCOMPARE(m_fixture->count(QStringLiteral("Track")), 12);
    }

    void readM3u_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected"); // relative to the music folder

        QTest::newRow("comments and blanks") << "x.m3u" << QByteArray("#EXTM3U\n#EXTINF:1,a\na.mp3\n\n  \r\n")
                                             << QStringList { "lists/a.mp3" };
        QTest::newRow("blank then hash is an entry")
            << "x.m3u" << QByteArray(" #b.mp3\n") << QStringList { "lists/ #b.mp3" };
        QTest::newRow("backslashes and parent") << "x.m3u" << QByteArray("..\\b.mp3\r\nsub\\c.mp3\r\n")
                                                << QStringList { "b.mp3", "lists/sub/c.mp3" };
        QTest::newRow("latin-1") << "x.m3u" << QByteArray("caf\xe9.mp3\n")
                                 << QStringList { QString::fromUtf8("lists/café.mp3") };
        QTest::newRow("drive letters and addresses")
            << "x.m3u" << QByteArray("C:\\Music\\a.mp3\nhttp://host/a\\b.mp3\n")
            << QStringList { "C:/Music/a.mp3", "http://host/a\\b.mp3" };
        QTest::newRow("utf-8") << "x.m3u8" << QByteArray("caf\xc3\xa9.mp3\n")
                               << QStringList { QString::fromUtf8("lists/café.mp3") };
        QTest::newRow("utf-8 in an m3u") << "x.m3u" << QByteArray("caf\xc3\xa9.mp3\n")
                                         << QStringList { QString::fromUtf8("lists/café.mp3") };
        // "MUSIC/" stands for the music folder.
        QTest::newRow("absolute entries with parents and doubled slashes")
            << "x.m3u" << QByteArray("MUSIC/lists/../a.mp3\nMUSIC/lists//./b.mp3\n")
            << QStringList { "a.mp3", "lists/b.mp3" };
        // Players on this system write their lists as file addresses: each
        // names a file here, percent-encoded, and was dropped as no file.
        QTest::newRow("file addresses")
            << "x.m3u8"
            << QByteArray("file://MUSIC/lists/caf%C3%A9%20bar.mp3\nfile://localhostMUSIC/b.mp3\n"
                          "FILE://MUSIC/lists/../c.mp3\nfile://server/share/d.mp3\n")
            << QStringList { QString::fromUtf8("lists/café bar.mp3"), "b.mp3", "c.mp3",
                   "file://server/share/d.mp3" };
    }

    void readM3u()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("lists")));
        const QString path = m_music + QStringLiteral("lists/") + name;
        content.replace("MUSIC/", QFile::encodeName(m_music));
        QVERIFY(writeFile(path, content));
        QStringList entries;
        const ZelPlaylist playlist = ZelSearchMedia::readM3u(path, entries);
        QCOMPARE(playlist.FileName, path);
        QCOMPARE(playlist.Name, QStringLiteral("x"));
        QStringList relative;
        for (const QString &entry : entries)
            relative.append(entry.startsWith(m_music) ? entry.mid(m_music.size()) : entry);
        QCOMPARE(relative, expected);
    }

    void playlistScan()
    {
        const QString inside = audioFile(QStringLiteral("p/a.mp3"));
        QVERIFY(!inside.isEmpty());
        const QString outside = audioFile(QStringLiteral("elsewhere/b.mp3"));
        QVERIFY(!outside.isEmpty());
        const QString listPath = m_music + QStringLiteral("p/list.m3u");
        ZelPlaylist old(-1, QStringLiteral("list"), listPath);
        QVERIFY(db().updatePlaylist(old));
        QVERIFY(writeFile(listPath, "#EXTM3U\na.mp3\n..\\elsewhere\\b.mp3\nmissing.mp3\n"));
        // Too large to be a playlist: stored neither as a list nor as an empty one.
        QFile huge(m_music + QStringLiteral("p/huge.m3u"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(ZelSearchMedia::maxPlaylistSize + 1));
        huge.close();

        QCOMPARE(scan(m_music + QStringLiteral("p")), 1);
        const ZelPlaylist stored = storedPlaylist(listPath);
        QCOMPARE(stored.id, old.id);
        QCOMPARE(stored.entries.size(), 2);
        const ZelTrack b
            = db().getTrackByFile(QStringLiteral("b.mp3"), m_music + QStringLiteral("elsewhere"), m_library);
        QVERIFY(b.id >= 0);
        QCOMPARE(stored.entries.at(1).idEntry(), b.id);
        QCOMPARE(db().getPlaylists().size(), 1);
    }

    // Cancelled after the first file: the folder stores neither cover nor
    // playlists.
    void cancelStopsTheFolder()
    {
        QVERIFY(!audioFile(QStringLiteral("k/a.mp3")).isEmpty());
        QVERIFY(writeFile(m_music + QStringLiteral("k/list.m3u"), "a.mp3\n"));
        m_worker->setFilesTotal(2);
        m_worker->setProgressLabel(QStringLiteral("Scanning"));
        QSignalSpy progress(m_worker.get(), &ZelSearchMedia::changeProgressState);
        connect(m_worker.get(), &ZelSearchMedia::changeProgressState, m_worker.get(),
            [this] { m_worker->cancel(); });
        QCOMPARE(scan(m_music + QStringLiteral("k")), -1);
        QCOMPARE(progress.size(), 1);
        const sProgressState state = progress.first().first().value<sProgressState>();
        QCOMPARE(state.state, 5);
        QCOMPARE(state.progress, 50);
        QCOMPARE(state.text, QStringLiteral("Scanning (1 of 2)"));
        QCOMPARE(db().getPlaylists().size(), 0);
        QCOMPARE(scan(m_music + QStringLiteral("k")), -1);
    }
};

QTEST_GUILESS_MAIN(TestZelSearchMedia)
#include "tst_zelsearchmedia.moc"
