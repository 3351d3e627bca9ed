/*
 * Builds library files of several ages, runs the upgrade on them and checks the schema, rows,
 * settings, log lines and version it leaves. A test creates its file in a ScratchStore, either
 * with an old schema through OldMediaDb or as a current one by opening and closing a ZelMediaDb.
 * It then writes the version the file is to pass for, and only afterwards opens the ZelMediaDb
 * that upgrades it. That order matters because the version is kept apart from the rows and alone
 * decides which steps are due. The settings and the services instance are shared by the whole
 * process, so init() resets the former and FakeUpgradeServices takes itself out again when
 * destroyed.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "oldmediadb.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "zelalbum.h"
#include "zeldatabase.h"
#include "zelmediadb.h"
#include "zelupgradeservices.h"

#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

using DbRows::ids;
using DbRows::number;
using DbRows::strings;

namespace {

// Stands in for the tag reader and the cover files: answers the picture probe
// from a table and records every device-picture request.
class FakeUpgradeServices : public ZelUpgradeServices
{
public:
    // Registers the object for the whole process, so the upgrade reaches it without being handed a
    // pointer. The destructor must clear the registration, or a later test would call into a
    // destroyed object.
    FakeUpgradeServices() { ZelUpgradeServices::setInstance(this); }
    ~FakeUpgradeServices() override { ZelUpgradeServices::setInstance(nullptr); }

    // A path missing from the table answers NotOpened, so a test lists only the files that are
    // meant to be readable. The request is recorded before the look-up and therefore shows up for
    // unlisted files too.
    PictureProbe probeEmbeddedPicture(const QString &filePath) override
    {
        probed.append(filePath);
        return probes.value(filePath, PictureProbe::NotOpened);
    }

    // Only derives a name, "cover.png" becoming "cover.png.bmp", and writes no picture.
    QString deviceCoverPath(
        const QString &coverFile, const QString &artistName, const ZelAlbum &album, bool force) override
    {
        // The four values are kept as plain strings in a fixed order (cover file, artist, album
        // name, force), so a test can compare a whole request with one list.
        devicePictures.append(QStringList { coverFile, artistName, album.Name,
            force ? QStringLiteral("forced") : QStringLiteral("not forced") });
        // The hook is optional. Calling an empty std::function throws, hence the check. It runs
        // once the request is recorded but before the caller has its answer.
        if (onDevicePicture)
            onDevicePicture();
        return coverFile + QStringLiteral(".bmp");
    }

    // Keyed by the full path, which is the track's folder, a slash and its file name, as in
    // "/music/X/one.mp3".
    QHash<QString, PictureProbe> probes;
    QStringList probed;
    QList<QStringList> devicePictures;
    std::function<void()> onDevicePicture;
};

QSet<QString> columnsOf(ZelMediaDb &db, const QString &table)
{
    QSet<QString> names;
    for (const QString &name :
        strings(db, QStringLiteral("select name from pragma_table_info('%1')").arg(table)))
        names.insert(name.toLower());
    return names;
}

// Leaves out names starting with "sqlite_", which SQLite reserves for itself and gives to the
// indices it makes for unique and primary key constraints. Only the names are returned, not the
// columns an index covers.
QSet<QString> indicesOf(ZelMediaDb &db)
{
    const QStringList names = strings(db,
        QStringLiteral("select name from sqlite_master where type = 'index' and name not like 'sqlite_%'"));
    return QSet<QString>(names.cbegin(), names.cend());
}

// The category list as it stands before the last upgrade step, which has to add the queue entry.
// Starting from the defaults would hide whether that step did anything.
ServerSettings::CategoryList categoriesWithoutQueue()
{
    ServerSettings::CategoryList list = ServerSettings::defaultCategories();
    list.removeIf([](const ServerSettings::Category &c) { return c.first == QLatin1String("playingquery"); });
    return list;
}

// A library of the spring of 2011: one album whose tracks lie in two folders,
// a duplicate top genre with tracks and a sub-genre of its own, two WMA files,
// a cover file on disk.
void fill_2011_03_15(OldMediaDb &old, const QString &coverFile, bool damagedCover)
{
    const QString added = QStringLiteral("2011-03-01T10:00:00");
    QVERIFY2(old.createSchema_2011_03_15(), qPrintable(old.lastError()));
    // Ids are given explicitly because the checks name them. Genres 2 and 3 are the same top-level
    // "Rock" (parent -1), and "Indie" hangs under 3, so merging the two has to move a child
    // whenever 3 is the one that goes. Only album 1 has an artist link, which the folder split
    // must carry over to the new album.
    QVERIFY(old.execAll({
        QStringLiteral("insert into Library (id, Name, Path) values (1, 'Music', '/music')"),
        QStringLiteral(
            "insert into Artist (id, Name, Template) values (1, 'Band', 'band'), (2, 'Singer', 'singer')"),
        QStringLiteral("insert into Composer (id, Name, Template) values (1, 'Writer', 'writer')"),
        QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values "
                       "(1, 'Jazz', 'jazz', -1), (2, 'Rock', 'rock', -1), (3, 'Rock', 'rock', -1), "
                       "(4, 'Indie', 'indie', 3), (5, 'Cool', 'cool', 1)"),
        QStringLiteral("insert into Album (id, Name, Template, Compilation) values "
                       "(1, 'Best of', 'bestof', 0), (2, 'Other', 'other', 0)"),
        QStringLiteral("insert into Album_Artist (idAlbum, idArtist) values (1, 1)"),
        QStringLiteral("insert into CategoryTree (Name, idParent) values ('Artists', -1)"),
    }));
    // Tracks 1 to 3 share an album but lie in folders X and Y, which forces the split. "Song.WMA"
    // and "song.wma" show that the extension is matched whatever its case, and "wma.mp3" that only
    // the extension counts: it must survive.
    const QString tracks[][3] = {
        // id, folder, file
        { QStringLiteral("1"), QStringLiteral("/music/X"), QStringLiteral("one.mp3") },
        { QStringLiteral("2"), QStringLiteral("/music/X"), QStringLiteral("two.mp3") },
        { QStringLiteral("3"), QStringLiteral("/music/Y"), QStringLiteral("three.mp3") },
        { QStringLiteral("4"), QStringLiteral("/music/Z"), QStringLiteral("Song.WMA") },
        { QStringLiteral("5"), QStringLiteral("/music/Z"), QStringLiteral("song.wma") },
        { QStringLiteral("6"), QStringLiteral("/music/Z"), QStringLiteral("wma.mp3") },
    };
    for (const auto &track : tracks) {
        // Tracks 1 to 3 go to album 1, whose folders differ, and 4 to 6 to album 2, which lies
        // wholly in /music/Z.
        const qint64 album = track[0].toInt() <= 3 ? 1 : 2;
        // The bound values follow the column list, not the array: the file name (index 2) comes
        // before the folder (index 1) and is used once more as the title.
        QVERIFY2(old.exec(QStringLiteral(
                              "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, "
                              "Duration, TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample) "
                              "values (?, 1, ?, ?, ?, ?, ?, 180, 1, 1, 0, 44100, 16)"),
                     { track[0].toLongLong(), album, track[2], track[1], added, track[2] }),
            qPrintable(old.lastError()));
    }
    // The two WMA tracks get no links. Tracks 1 and 2 hang on one "Rock" each, so whichever of the
    // two genres is dropped, a track has to follow.
    QVERIFY(old.execAll({
        QStringLiteral("insert into Track_Artist (idTrack, idArtist) values (1, 1), (2, 2), (3, 1), (6, 2)"),
        QStringLiteral("insert into Track_Genre (idTrack, idGenre) values (1, 2), (2, 3), (3, 4), (6, 5)"),
        QStringLiteral("insert into Track_Composer (idTrack, idComposer) values (1, 1)"),
    }));
    // The paths are bound because the scratch folder is known only at run time. The scaled picture
    // is just a name here, no such file is written.
    QVERIFY(old.exec(
        QStringLiteral("insert into CoverArt (id, FileName, ScalledFileName, idAlbum) values (1, ?, ?, 1)"),
        { coverFile, coverFile + QStringLiteral("_scaled.png") }));
    // The missing scaled name is what stops the step of 2011.06.24. failedStepIsUndoneAndResumed()
    // later replaces it with an empty string, and the same step then goes through.
    if (damagedCover)
        QVERIFY(old.exec(QStringLiteral("insert into CoverArt (id, FileName, ScalledFileName, idAlbum) "
                                        "values (2, '/gone.png', NULL, 2)")));
}

// The content does not matter, since the fake services never read it; the upgrade asks for a
// device picture only if the file exists. The data reaches the disk at the latest when the QFile
// goes out of scope and closes.
void writeCoverFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not really a picture");
}

} // namespace

// QtTest runs a slot once per row of the slot with the same name plus "_data", with init() before
// and cleanup() after each row. Every test makes its own ScratchStore, so no file passes from one
// to the next.
class TestZelMediaDbUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The stored version outlives a single test, so it is cleared first. The settings start
        // out opposite to what the upgrade should leave; finding them true afterwards then proves
        // that the steps set them.
        ScratchStore::clearStoredVersions();
        ServerSettings::setServerCategories(categoriesWithoutQueue());
        ServerSettings::setEmbedTags(false);
        ServerSettings::setShowServersDebugLogs(false);
        ServerSettings::setAutoDownloadCovers(false);
    }

    // QtTest calls this after a failed row too, so the next one starts with the logger on,
    // whatever state it was left in.
    void cleanup() { Logger::setEnabled(true); }

    // The oldest file goes through every step: its rows survive, the schema
    // ends where a new file starts, and each data step has done its part.
    // Alone, and as the server runs it: inside the maintenance's exclusive
    // transaction, followed by the orphan clean-up.
    void upgradesTheOldestFile_data()
    {
        // Both rows go through the same checks; the flag only selects the entry point,
        // upgradeDatabase() or serviceDatabase().
        QTest::addColumn<bool>("maintenance");
        QTest::newRow("upgrade") << false;
        QTest::newRow("maintenance") << true;
    }

    void upgradesTheOldestFile()
    {
        QFETCH(bool, maintenance);
        ScratchStore store;
        const QString cover = store.filePath(QStringLiteral("cover.png"));
        writeCoverFile(cover);
        {
            // The block closes the old connection before ZelMediaDb opens the same file.
            OldMediaDb old(store.databasePath());
            fill_2011_03_15(old, cover, false);
        }
        // Tells the upgrade where to start: the steps dated after this version are due, here all
        // of them.
        ZelMediaDb::writeVersion(QStringLiteral("2011.03.15"));

        // Declared ahead of the database object and so destroyed after it, which keeps the
        // services registered for as long as the database is in use.
        FakeUpgradeServices services;
        // Both files belong to the album with a cover. Track 1 already carries a picture and needs
        // nothing, while track 2 lacks one, so it is the only track that should end up marked for
        // writing.
        services.probes.insert(
            QStringLiteral("/music/X/one.mp3"), ZelUpgradeServices::PictureProbe::HasPicture);
        services.probes.insert(
            QStringLiteral("/music/X/two.mp3"), ZelUpgradeServices::PictureProbe::NoPicture);
        // three.mp3 does not open: it stays as it is.

        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.isOpen());
        QVERIFY(maintenance ? db.serviceDatabase() : db.upgradeDatabase());

        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
        QVERIFY(log.contains(QStringLiteral("Updating DB from 2011.03.15 to 2012.07.12...")));
        // The pattern leaves out the "Updating DB from" summary. The step to 2012.07.12 writes no
        // line of its own, so it is missing from the 24 and shows only through the queue category
        // and the final version.
        QCOMPARE(log.texts().filter(QRegularExpression(QStringLiteral("^Updating to version "))).size(), 24);
        QVERIFY(log.contains(QStringLiteral("Updating to version 2011.03.16")));
        QVERIFY(log.contains(QStringLiteral("Updating to version 2012.06.01")));
        QVERIFY(!log.contains(QStringLiteral("Updating to version 2012.07.12")));
        QVERIFY(log.contains(QStringLiteral("DB updated")));
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));

        // Every table and index of a new file, with the same columns.
        {
            // A second store makes the next ZelMediaDb create a new file, the yardstick for the
            // upgraded one, which stays open in db.
            ScratchStore fresh;
            ZelMediaDb current;
            for (const QString &table : strings(current,
                     QStringLiteral("select name from sqlite_master where "
                                    "type = 'table' and name not like 'sqlite_%'")))
                QCOMPARE(columnsOf(db, table), columnsOf(current, table));
            // Compared as whole sets, so an index left over from an old schema fails just as a
            // missing one does.
            QCOMPARE(indicesOf(db), indicesOf(current));
        }
        // The loop above walks the tables of the new file and says nothing about extra ones in the
        // upgraded file. The table that the upgrade has to drop is therefore looked for by name.
        QCOMPARE(
            number(db, QStringLiteral("select count(*) from sqlite_master where name like 'CategoryTree%'")),
            qint64(0));
        QVERIFY(!columnsOf(db, QStringLiteral("TrackPlayingStatistics")).isEmpty());

        // Rows: WMA tracks are gone, the rest kept with their links.
        QCOMPARE(ids(db, QStringLiteral("select id from Track order by id")), (QList<qint64> { 1, 2, 3, 6 }));
        // The old idArtist column has become idArtist1. In track order 1, 2, 3, 6 the artists are
        // 1, 2, 1, 2, just as they were filled in.
        QCOMPARE(ids(db, QStringLiteral("select idArtist1 from Track_Artist order by idTrack")),
            (QList<qint64> { 1, 2, 1, 2 }));
        // A track with a single artist must have null in the second place, not some id that means
        // "none".
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Artist where idArtist2 is not null")),
            qint64(0));
        QCOMPARE(
            number(db, QStringLiteral("select idComposer from Track_Composer where idTrack = 1")), qint64(1));

        // The duplicate genre merged: its track and sub-genre follow the one kept.
        const QList<qint64> rock = ids(db, QStringLiteral("select id from GenreTree where Name = 'Rock'"));
        // Which of the ids 2 and 3 survives is left open, so the checks below compare with the id
        // found. This one also guarantees that first() has something to return.
        QCOMPARE(rock.size(), 1);
        QCOMPARE(ids(db, QStringLiteral("select idGenre from Track_Genre where idTrack in (1, 2)")),
            (QList<qint64> { rock.first(), rock.first() }));
        // "Indie" was filled in under genre 3, so this tells whether children follow when 3 is the
        // one removed.
        QCOMPARE(
            number(db, QStringLiteral("select idParent from GenreTree where Name = 'Indie'")), rock.first());
        QCOMPARE(number(db, QStringLiteral("select idGenre from Track_Genre where idTrack = 3")), qint64(4));

        // The album split by folder.
        QCOMPARE(
            strings(db, QStringLiteral("select Path from Album where id = 1")), QStringList { "/music/X" });
        QCOMPARE(number(db, QStringLiteral("select idLibrary from Album where id = 1")), qint64(1));
        // Track 3 is the one in folder Y. The fixture uses album ids 1 and 2, so an id above 2 can
        // only be an album made by the split.
        const qint64 moved = number(db, QStringLiteral("select idAlbum from Track where id = 3"));
        QVERIFY(moved > 2);
        // Joining name and path in SQL lets one string check both: the new album keeps the name
        // and gets the folder of its own tracks.
        QCOMPARE(
            strings(db, QStringLiteral("select Name || '|' || Path from Album where id = %1").arg(moved)),
            QStringList { "Best of|/music/Y" });
        // The split copies the artist link and, below, the cover row; without them the new album
        // would have lost its artist and picture.
        QCOMPARE(
            number(db, QStringLiteral("select idArtist from Album_Artist where idAlbum = %1").arg(moved)),
            qint64(1));
        // The column is now spelled ScaledFileName, while the fixture wrote to ScalledFileName, so
        // this also shows that the values came across with the renaming.
        QCOMPARE(
            strings(db, QStringLiteral("select ScaledFileName from CoverArt where idAlbum = %1").arg(moved)),
            QStringList { cover + QStringLiteral("_scaled.png") });
        QCOMPARE(ids(db, QStringLiteral("select idAlbum from Track where id in (1, 2) order by id")),
            (QList<qint64> { 1, 1 }));
        QCOMPARE(strings(db, QStringLiteral("select ScaledFileName from CoverArt where id = 1")),
            QStringList { cover + QStringLiteral("_scaled.png") });

        // Device pictures for each cover whose file exists (the original and
        // the split album's copy), then the picture probe.
        QCOMPARE(services.devicePictures.size(), 2);
        // The artist and album names are passed along with the file, and nothing is forced, so an
        // existing device picture may be used again.
        QCOMPARE(services.devicePictures.first(),
            (QStringList {
                cover, QStringLiteral("Band"), QStringLiteral("Best of"), QStringLiteral("not forced") }));
        // Due for the cover alone: marked for every field, files nobody had
        // edited got the album's values too.
        QCOMPARE(
            ids(db, QStringLiteral("select id from Track where NeedToUpdate <> 0")), QList<qint64> { 2 });
        // Tested for equality, so no other field may be marked together with the cover.
        QCOMPARE(db.trackWriteBackMark(2), qint64(ZelMediaDb::writeBackCover));
        // Shows that the unreadable file was tried and then left unmarked, rather than skipped
        // from the start.
        QVERIFY(services.probed.contains(QStringLiteral("/music/Y/three.mp3")));

        // The settings steps.
        QVERIFY(ServerSettings::embedTags());
        QVERIFY(ServerSettings::showServersDebugLogs());
        QVERIFY(ServerSettings::autoDownloadCovers());
        // The queue category has to come last and be switched on; init() had taken it out of the
        // list.
        QCOMPARE(ServerSettings::serverCategories().last(),
            ServerSettings::Category(QStringLiteral("playingquery"), true));
    }

    // Starts close to the end: from 2012.04.23 only the step of 2012.06.01 and the silent category
    // step remain. The same object then upgrades twice more, once with the category step due again
    // and once with nothing due.
    void upgradesALaterFile()
    {
        ScratchStore store;
        {
            OldMediaDb old(store.databasePath());
            QVERIFY2(old.createSchema_2012_04_23(), qPrintable(old.lastError()));
            QVERIFY2(
                old.execAll({
                    QStringLiteral(
                        "insert into Library (id, Name, Path, Deleted) values (1, 'Music', '/m', 0)"),
                    QStringLiteral("insert into Album (id, Name, Template, Compilation, Path, idLibrary) "
                                   "values (1, 'A', 'a', 0, '/m/a', 1)"),
                    QStringLiteral(
                        "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, "
                        "Duration, TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample) "
                        "values (7, 1, 1, 'x.wma', '/m/a', '2012-04-01T00:00:00', 'x', 1, 1, 1, 0, "
                        "44100, 16)"),
                }),
                qPrintable(old.lastError()));
        }
        ZelMediaDb::writeVersion(QStringLiteral("2012.04.23"));

        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.upgradeDatabase());
        // The wider pattern catches the summary as well as the step lines, so comparing the full
        // list proves both their order and that no other step ran.
        QCOMPARE(log.texts().filter(QRegularExpression(QStringLiteral("^Updating "))),
            (QStringList { QStringLiteral("Updating DB from 2012.04.23 to 2012.07.12..."),
                QStringLiteral("Updating to version 2012.06.01") }));
        QVERIFY(log.contains(QStringLiteral("DB updated")));
        // Asked for in lower case, as columnsOf() folds the names.
        QVERIFY(columnsOf(db, QStringLiteral("Track_Failures")).contains(QStringLiteral("description")));
        // Earlier steps do not run again: the WMA track stays.
        QCOMPARE(ids(db, QStringLiteral("select id from Track")), QList<qint64> { 7 });
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
        QCOMPARE(ServerSettings::serverCategories().size(), categoriesWithoutQueue().size() + 1);

        // Once there, nothing more happens; the queue category is not doubled.
        ZelMediaDb::writeVersion(QStringLiteral("2012.06.01"));
        // Setting the version back makes the category step due once more while its entry is
        // already in the list, which must stay one longer than at the start.
        QVERIFY(db.upgradeDatabase());
        QCOMPARE(ServerSettings::serverCategories().size(), categoriesWithoutQueue().size() + 1);
        // Cleared so that the message checked next comes from the third call. With nothing to do
        // the upgrade still returns true.
        log.clear();
        QVERIFY(db.upgradeDatabase());
        QVERIFY(log.contains(QStringLiteral("No need to update DB (already at 2012.07.12 version)")));
    }

    // Only the steps after the stored version run, in date order. The file is
    // a current one, so this also shows each step is harmless when its work
    // is already done.
    void runsTheStepsAfterTheStoredVersion_data()
    {
        // A stored version need not be the date of a step: 2011.09.30 lies between two and simply
        // starts at the next one, 2011.10.05. A version that is the date of a step counts as done,
        // so 2011.06.24 starts at 2011.07.01.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("stepLines");
        QTest::addColumn<QString>("firstStep");

        QTest::newRow("oldest") << QStringLiteral("2011.03.15") << 24 << QStringLiteral("2011.03.16");
        QTest::newRow("mid 2011") << QStringLiteral("2011.06.24") << 15 << QStringLiteral("2011.07.01");
        QTest::newRow("between steps") << QStringLiteral("2011.09.30") << 10 << QStringLiteral("2011.10.05");
        QTest::newRow("2012.03.18") << QStringLiteral("2012.03.18") << 5 << QStringLiteral("2012.03.20");
        QTest::newRow("last logged step")
            << QStringLiteral("2012.05.01") << 1 << QStringLiteral("2012.06.01");
        // The category step logs no line, hence a count of 0 and an empty first step.
        QTest::newRow("only the category step") << QStringLiteral("2012.06.01") << 0 << QString();
    }

    void runsTheStepsAfterTheStoredVersion()
    {
        QFETCH(QString, stored);
        QFETCH(int, stepLines);
        QFETCH(QString, firstStep);

        ScratchStore store;
        {
            // Opening a store without a file creates one with the current schema and the default
            // genres. The insert adds one station per matching genre, which makes two.
            ZelMediaDb create;
            // A station on each "Hard bop" of the default tree, which holds it
            // twice under one parent.
            QVERIFY(create
                        .prepare(QStringLiteral("insert into Radio (Title, Url, idGenre) select Name, "
                                                "'http://r', id from GenreTree where Name = 'Hard bop'"))
                        .exec());
        }
        // Written after the file is complete, so a current file passes for an older one and the
        // steps meet work already done.
        ZelMediaDb::writeVersion(stored);
        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.upgradeDatabase());
        const QStringList steps
            = log.texts().filter(QRegularExpression(QStringLiteral("^Updating to version ")));
        QCOMPARE(steps.size(), stepLines);
        // The row without step lines has an empty list, on which first() must not be called.
        if (!firstStep.isEmpty())
            QCOMPARE(steps.first(), QStringLiteral("Updating to version ") + firstStep);
        QVERIFY(log.contains(QStringLiteral("DB updated")));
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
        // The default tree holds a few same-named siblings ("Hard bop" twice
        // under Jazz); the genre merge of 2011.04.24 folds them.
        const qint64 sameSiblings = number(db,
            QStringLiteral("select count(*) from (select 1 from GenreTree group by "
                           "idParent, Template having count(*) > 1)"));
        // Compares two truth values: duplicates must be gone exactly when the merge was due. From
        // 2011.03.15 it runs and the count is 0; from 2011.06.24 it does not, and the duplicates
        // have to be still there. Versions can be compared as text because year, month and day
        // have a fixed width.
        QCOMPARE(sameSiblings == 0, stored < QLatin1String("2011.04.24"));
        // A merged genre's stations follow the genre that stays.
        QCOMPARE(number(db, QStringLiteral("select count(*) from Radio")), qint64(2));
        // The count above would also include stations pointing at a deleted genre. The join drops
        // those, so 2 here means that both stations hang on a genre that exists.
        QCOMPARE(
            number(db,
                QStringLiteral("select count(*) from Radio join GenreTree on GenreTree.id = Radio.idGenre "
                               "where GenreTree.Name = 'Hard bop'")),
            qint64(2));
    }

    // A newer file is reported as an error but does not fail the call: the upgrade returns true,
    // runs no step and leaves the stored version as it was.
    void leavesANewerFileAlone()
    {
        ScratchStore store;
        {
            ZelMediaDb create;
        }
        ZelMediaDb::writeVersion(QStringLiteral("2013.01.01"));
        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.upgradeDatabase());
        QCOMPARE(log.errors(),
            QStringList {
                QStringLiteral("DB has version newer (2013.01.01) than a program knows (2012.07.12)") });
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2013.01.01"));
    }

    // A step whose copy fails is undone as a whole, so the table it was about
    // to drop keeps its rows; the version stays at the last step that
    // succeeded and the next run resumes there.
    void failedStepIsUndoneAndResumed()
    {
        ScratchStore store;
        const QString cover = store.filePath(QStringLiteral("cover.png"));
        writeCoverFile(cover);
        {
            OldMediaDb old(store.databasePath());
            // The last argument adds the cover without a scaled name, on which the step of
            // 2011.06.24 fails.
            fill_2011_03_15(old, cover, true);
        }
        ZelMediaDb::writeVersion(QStringLiteral("2011.03.15"));
        // No probe is filled in, so any file asked for counts as not opened.
        FakeUpgradeServices services;

        LogCapture log;
        ZelMediaDb db;
        QVERIFY(!db.upgradeDatabase());
        // 2011.06.02 is the step just before the failed one. The version is stored step by step,
        // which is what lets the next run skip the finished ones.
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2011.06.02"));
        QVERIFY(log.anyContains(QStringLiteral("Updating DB to version 2011.06.24 failed")));
        // The run stops at the first failure, as later steps build on the schema that the failed
        // one should have left.
        QVERIFY(!log.contains(QStringLiteral("Updating to version 2011.07.01")));
        QVERIFY(!log.contains(QStringLiteral("DB updated")));
        // Nothing of the failed step is left, and nothing was lost.
        QCOMPARE(number(db, QStringLiteral("select count(*) from CoverArt")), qint64(2));
        // The old column names, scalledfilename here and idartist below, prove that the tables
        // were not swapped for their new form.
        QVERIFY(columnsOf(db, QStringLiteral("CoverArt")).contains(QStringLiteral("scalledfilename")));
        QVERIFY(columnsOf(db, QStringLiteral("Track_Artist")).contains(QStringLiteral("idartist")));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Artist")), qint64(4));
        // An empty set means that the table does not exist: the failed step's new table went with
        // the rollback, and the CategoryTree row it would have dropped is back.
        QVERIFY(columnsOf(db, QStringLiteral("Conductor")).isEmpty());
        QCOMPARE(number(db, QStringLiteral("select count(*) from CategoryTree")), qint64(1));
        // The steps before it did their work.
        QVERIFY(columnsOf(db, QStringLiteral("CoverArt")).contains(QStringLiteral("bmpfilename")));
        // The genre merge of 2011.04.24 comes before the failed step and stays in force.
        QCOMPARE(ids(db, QStringLiteral("select id from GenreTree where Name = 'Rock'")).size(), 1);

        // Repaired, the next run goes on from the failed step.
        QVERIFY(db.prepare(QStringLiteral(
                               "update CoverArt set ScalledFileName = '' where ScalledFileName is null"))
                    .exec());
        // Without this the lines of the first run would still be there, and the check that
        // 2011.06.02 is not repeated would fail.
        log.clear();
        QVERIFY(db.upgradeDatabase());
        QVERIFY(log.contains(QStringLiteral("Updating DB from 2011.06.02 to 2012.07.12...")));
        QVERIFY(!log.contains(QStringLiteral("Updating to version 2011.06.02")));
        QVERIFY(log.contains(QStringLiteral("Updating to version 2011.06.24")));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
        // Limited to the two filled-in covers, because the album split adds a copy with a higher
        // id for the new album.
        QCOMPARE(number(db, QStringLiteral("select count(*) from CoverArt where id <= 2")), qint64(2));
        QCOMPARE(ids(db, QStringLiteral("select idArtist1 from Track_Artist order by idTrack")),
            (QList<qint64> { 1, 2, 1, 2 }));
    }

    // A step may run again on a file that already holds its result (the
    // process stopped after the file was written but before the version).
    void stepsRunAgainWithoutHarm()
    {
        ScratchStore store;
        {
            ZelMediaDb create;
        }
        // Puts a current file back to just before 2011.06.24, so that step and all later ones find
        // their result in place.
        ZelMediaDb::writeVersion(QStringLiteral("2011.06.02"));
        LogCapture log;
        ZelMediaDb db;
        // The playlist entry is the witness: a repeated step that recreated its table empty would
        // lose it, and one that copied it twice would leave two rows.
        QVERIFY(
            db.prepare(QStringLiteral("insert into Playlist (Name, FileName) values ('P', 'p.m3u')")).exec());
        QVERIFY(
            db.prepare(QStringLiteral("insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, OrderKey) "
                                      "values (1, 1, 5, 0)"))
                .exec());
        QVERIFY(db.upgradeDatabase());
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
        QCOMPARE(number(db, QStringLiteral("select count(*) from PlaylistEntry")), qint64(1));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
    }

    // Inside the maintenance's transaction the versions reached are stored
    // only once the transaction commits.
    void versionFollowsTheCommit()
    {
        // The version must never run ahead of the file. If it were stored at once and the
        // transaction then rolled back, the file would be in its old form but pass for upgraded,
        // and the next run would skip the steps it needs.
        ScratchStore store;
        {
            ZelMediaDb create;
        }
        ZelMediaDb::writeVersion(QStringLiteral("2012.04.23"));
        ZelMediaDb db;
        QVERIFY(db.beginTransaction());
        QVERIFY(db.upgradeDatabase());
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.04.23"));
        // The versions reached are forgotten with the changes, so the file and its version still
        // agree on 2012.04.23.
        QVERIFY(db.rollbackTransaction());
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.04.23"));

        // The same steps are due again after the rollback. This time the commit makes them
        // permanent, and only then does the version move.
        QVERIFY(db.beginTransaction());
        QVERIFY(db.upgradeDatabase());
        QVERIFY(db.commitTransaction());
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbUpgrade)
#include "tst_zelmediadb_upgrade.moc"
