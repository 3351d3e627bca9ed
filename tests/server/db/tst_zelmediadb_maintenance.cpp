/*
 * Tests the upkeep of the media database: the logged summary, the removal of orphans, the sanity
 * check, and serviceDatabase(), which combines them with the upgrade. A test creates a
 * ScratchStore, then a ZelMediaDb on its file, fills it through run() and compares the captured
 * log, the stored version and the rows left. ProbingServices lets a test act in the middle of an
 * upgrade step, and OldMediaDb serves as a second connection to the same file or as the maker of
 * an old one. The store is declared first so that it outlives the connections.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "oldmediadb.h"
#include "scratchstore.h"
#include "zelalbum.h"
#include "zeldatabase.h"
#include "zelmediadb.h"
#include "zelupgradeservices.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

using DbRows::number;

namespace {

// A failing statement marks the test as failed, but QVERIFY2 returns from this function only; the
// calling test goes on with its next line.
void run(ZelMediaDb &db, const QString &statement)
{
    QSqlQuery query = db.prepare(statement);
    QVERIFY2(query.exec(), qPrintable(statement));
}

// Calls back while the upgrade makes device pictures, that is in the middle
// of the maintenance.
class ProbingServices : public ZelUpgradeServices
{
public:
    // The upgrade reaches its services through one global instance, so a test should have a single
    // such object, and it must be alive while serviceDatabase() runs. Destruction leaves no
    // instance set.
    ProbingServices() { ZelUpgradeServices::setInstance(this); }
    ~ProbingServices() override { ZelUpgradeServices::setInstance(nullptr); }

    QString deviceCoverPath(const QString &coverFile, const QString &, const ZelAlbum &, bool) override
    {
        if (during)
            during();
        return coverFile + QStringLiteral(".bmp");
    }

    PictureProbe probeEmbeddedPicture(const QString &) override
    {
        if (probing)
            probing();
        return PictureProbe::NoPicture;
    }

    std::function<void()> during;
    std::function<void()> probing;
};

// A library, an album with an orphan beside it, one track and a cover file
// that exists, so that the picture steps of the upgrade have work.
void addCoveredTrack(ZelMediaDb &db, const QString &cover)
{
    {
        QFile file(cover);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    run(db, QStringLiteral("insert into Library (id, Name, Path, Deleted) values (1, 'L', '/l', 0)"));
    // Album 1 is used by the track below, album 2 by none. Whether album 2 is still there
    // afterwards tells a test if the clean-up took effect.
    run(db,
        QStringLiteral(
            "insert into Album (id, idLibrary, Name, Path, Compilation) values (1, 1, 'A', '/l', 0), "
            "(2, 1, 'Orphan', '/o', 0)"));
    run(db,
        QStringLiteral(
            "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, "
            "TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample) values "
            "(1, 1, 1, 'f', '/l', '2012-01-01', 't', 1, 1, 1, 0, 44100, 16)"));
    // The empty scaled and BMP names leave those pictures still to be made. The path is bound
    // rather than pasted in, so a quote in it cannot break the statement.
    QSqlQuery insert = db.prepare(QStringLiteral(
        "insert into CoverArt (FileName, ScaledFileName, BmpFileName, idAlbum) values (:file, '', '', 1)"));
    insert.bindValue(QStringLiteral(":file"), cover);
    QVERIFY(insert.exec());
}

} // namespace

class TestZelMediaDbMaintenance : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a version stored by one
    // test does not decide what the next one upgrades.
    void init() { ScratchStore::clearStoredVersions(); }

    void summaryOfANewFile()
    {
        ScratchStore store;
        ZelMediaDb db;
        run(db,
            QStringLiteral(
                "insert into Library (id, Name, Path, Deleted) values (3, 'Music', 'D:/Music', 1), "
                "(4, 'Live', '/live', 0)"));
        LogCapture log;
        db.logSummary();
        // The whole log is compared, so one extra line, an error included, fails the test. A new
        // file already holds 284 genres but no tracks, albums or artists.
        QCOMPARE(log.texts(),
            (QStringList {
                QStringLiteral("Short DB summary:"),
                QStringLiteral("0 tracks in total"),
                QStringLiteral("0 albums in total"),
                QStringLiteral("0 artists in total"),
                QStringLiteral("284 genres in total"),
                QStringLiteral("Libraries:"),
                QStringLiteral("'Music' (3) from 'D:/Music', deleted"),
                QStringLiteral("'Live' (4) from '/live'"),
            }));
    }

    // The summary comes before the upgrade: a file without Library.Deleted
    // is summarised without errors.
    void summaryOfAnOldFile()
    {
        ScratchStore store;
        {
            OldMediaDb old(store.databasePath());
            QVERIFY(old.createSchema_2011_03_15());
            QVERIFY(old.exec(QStringLiteral("insert into Library (Name, Path) values ('Old', '/old')")));
        }
        ZelMediaDb::writeVersion(QStringLiteral("2011.03.15"));
        ZelMediaDb db;
        LogCapture log;
        db.logSummary();
        QVERIFY(log.contains(QStringLiteral("'Old' (1) from '/old'")));
        QVERIFY(log.errors().isEmpty());
    }

    void cleanOrphans()
    {
        ScratchStore store;
        ZelMediaDb db;
        run(db, QStringLiteral("insert into Library (id, Name, Path, Deleted) values (1, 'L', '/l', 0)"));
        run(db,
            QStringLiteral("insert into Album (id, idLibrary, Name, Path, Compilation) values "
                           "(1, 1, 'Used', '/l/a', 0), (2, 1, 'Unused', '/l/b', 0)"));
        // The first place takes the track id and the second the album. QString::arg() fills the
        // lowest-numbered place left, so the order of the two calls matters; the album may also be
        // the word NULL.
        const QString track = QStringLiteral("insert into Track (id, idLibrary, idAlbum, FileName, FilePath, "
                                             "Added, Title, Duration, TrackNumber, "
                                             "DiscNumber, BPM, SampleRate, BitsPerSample) values (%1, 1, %2, "
                                             "'f', '/l', '2012-01-01', 't', 1, 1, 1, 0, "
                                             "44100, 16)");
        run(db, track.arg(1).arg(1));
        // A track without an album: its NULL must not shield the albums
        // without tracks from the clean-up.
        run(db, track.arg(2).arg(QStringLiteral("NULL")));
        run(db, QStringLiteral("insert into Composer (id, Name) values (1, 'C')"));
        // Track 99 does not exist, so the second link would break a foreign key. Enforcement is
        // switched off for this insert and on again before the clean-up.
        run(db, QStringLiteral("pragma foreign_keys = off"));
        run(db, QStringLiteral("insert into Track_Composer (idTrack, idComposer) values (1, 1), (99, 1)"));
        run(db, QStringLiteral("pragma foreign_keys = on"));

        LogCapture log;
        QVERIFY(db.cleanOrphans());
        // The two deleted rows are album 2 and the link of the missing track 99. Composer 1 stays,
        // being still linked to track 1, and so does the track without an album.
        QCOMPARE(log.texts(),
            (QStringList { QStringLiteral("Cleaning DB..."), QStringLiteral("Cleaning DB: 2 rows deleted"),
                QStringLiteral("'analyze;' has been executed") }));
        // The text is "1" when album 1 alone is left. Album 2 is the hard case: in SQL, 2 not in
        // (1, NULL) is NULL rather than true, so a plain test against the tracks' albums would
        // keep it.
        QCOMPARE(number(db, QStringLiteral("select group_concat(id) from Album")), qint64(1));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track")), qint64(2));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Composer")), qint64(1));
    }

    void checkSanity_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");

        // Empty texts mean that nothing is inserted: the genres that come with a new file must
        // pass the check by themselves.
        QTest::newRow("clean") << QString() << QString() << QStringList();
        QTest::newRow("own parent") << QStringLiteral("(900, 'Loop', 'loop', 900)")
                                    << QStringLiteral("select id from GenreTree where id = idParent;")
                                    << QStringList { "900" };
        // No genre has the id 5000. The query exempts -1, the parent of top-level genres, or it
        // would report each of those too.
        QTest::newRow("parent gone") << QStringLiteral("(901, 'Lost', 'lost', 5000)")
                                     << QStringLiteral(
                                            "select id from GenreTree where idParent not in (select id "
                                            "from GenreTree) and idParent != -1;")
                                     << QStringList { "901" };
        // Genre 2 is itself a child of genre 1, so A = 1, B = 2 and C = 902 satisfy the join. The
        // check thus accepts two levels at most.
        QTest::newRow("third level") << QStringLiteral("(902, 'Deep', 'deep', 2)")
                                     << QStringLiteral(
                                            "select C.id from GenreTree as A join GenreTree as B on A.id "
                                            "= B.idParent join GenreTree as C on B.id = C.idParent;")
                                     << QStringList { "902" };
    }

    void checkSanity()
    {
        QFETCH(QString, rows);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);

        ScratchStore store;
        ZelMediaDb db;
        if (!rows.isEmpty())
            run(db, QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values ") + rows);
        LogCapture log;
        // The answer is true even for the rows with an anomaly: a finding is logged as an error
        // but does not make the check fail.
        QVERIFY(db.checkSanity());
        QCOMPARE(log.texts().first(), QStringLiteral("Checking DB..."));
        QCOMPARE(log.texts().last(), QStringLiteral("Checking DB done"));
        if (ids.isEmpty()) {
            QVERIFY(log.errors().isEmpty());
            return;
        }
        // A finding is logged as a heading, the query, a result line, the ids and an end mark, so
        // one id makes five lines. For genre 900 another block can follow, because A, B and C may
        // all be row 900; mid() cuts the log down to the first block.
        QStringList expected = { QStringLiteral("Found anomaly in DB by following query:"), query,
            QStringLiteral("Result of query was: ") };
        expected += ids;
        expected.append(QStringLiteral("(end of list)"));
        // A genre that is its own parent also shows as a third level.
        QCOMPARE(log.errors().mid(0, expected.size()), expected);
        // Nothing is repaired.
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(285));
    }

    // Upgrade, clean-up and check run inside one exclusive transaction: while
    // the upgrade works, another connection can neither read nor write.
    void maintenanceHoldsTheFile()
    {
        ScratchStore store;
        const QString cover = store.filePath(QStringLiteral("cover.png"));
        {
            QFile file(cover);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        {
            ZelMediaDb create;
            run(create,
                QStringLiteral("insert into Library (id, Name, Path, Deleted) values (1, 'L', '/l', 0)"));
            run(create,
                QStringLiteral("insert into Album (id, idLibrary, Name, Path, Compilation) values (1, 1, "
                               "'A', '/l', 0)"));
            run(create,
                QStringLiteral("insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, "
                               "Duration, TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample) values "
                               "(1, 1, 1, 'f', '/l', '2012-01-01', 't', 1, 1, 1, 0, 44100, 16)"));
            QSqlQuery insert
                = create.prepare(QStringLiteral("insert into CoverArt (FileName, ScaledFileName, "
                                                "BmpFileName, idAlbum) values (:file, '', '', 1)"));
            insert.bindValue(QStringLiteral(":file"), cover);
            QVERIFY(insert.exec());
        }
        // Storing an older version gives serviceDatabase() steps to do; making device pictures is
        // among them and calls the hook set below.
        ZelMediaDb::writeVersion(QStringLiteral("2012.04.01"));

        ProbingServices services;
        // The start values are the failing answers: if the hook did not run, active would stay
        // false and the test would not pass.
        bool active = false;
        bool otherCouldRead = true;
        QString versionDuring;
        services.during = [&] {
            active = ZelDataBase::isTransactionActive();
            versionDuring = ZelMediaDb::readVersion();
            OldMediaDb other(store.databasePath());
            // No busy wait: the exclusive lock answers at once.
            other.exec(QStringLiteral("pragma busy_timeout = 0"));
            otherCouldRead = other.exec(QStringLiteral("select count(*) from Track"));
        };

        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.serviceDatabase());
        QVERIFY(active);
        QVERIFY(!otherCouldRead);
        // Versions reached are stored once the transaction has committed.
        QCOMPARE(versionDuring, QStringLiteral("2012.04.01"));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.07.12"));
        QVERIFY(!ZelDataBase::isTransactionActive());

        const QStringList texts = log.texts();
        QCOMPARE(texts.first(), QStringLiteral("Short DB summary:"));
        const QStringList milestones = { QStringLiteral("Libraries:"),
            QStringLiteral("Updating DB from 2012.04.01 to 2012.07.12..."), QStringLiteral("DB updated"),
            QStringLiteral("Cleaning DB..."), QStringLiteral("Checking DB done"),
            QStringLiteral("Service result is 1"), QStringLiteral("Commit service DB") };
        // indexOf() gives -1 for a missing line, and last starts at -1, so a missing milestone
        // fails just like one out of order. Other lines may lie between the milestones.
        int last = -1;
        for (const QString &milestone : milestones) {
            const int at = int(texts.indexOf(milestone));
            QVERIFY2(at > last, qPrintable(milestone));
            last = at;
        }
        QVERIFY(log.errors().isEmpty());
    }

    // A failed step turns the answer false; what the maintenance did is
    // committed all the same, and the version stays at the last step done.
    void failedStepStillCommits()
    {
        ScratchStore store;
        {
            ZelMediaDb create;
            run(create, QStringLiteral("drop table Track_Failures"));
            // A view in the table's place makes the step's CREATE TABLE fail.
            run(create, QStringLiteral("create view Track_Failures as select 1 as id"));
            run(create,
                QStringLiteral("insert into Library (id, Name, Path, Deleted) values (1, 'L', '/l', 0)"));
            // No track uses this album, so the clean-up removes it. Its absence later shows that
            // the clean-up still ran despite the failed step.
            run(create,
                QStringLiteral("insert into Album (id, idLibrary, Name, Path, Compilation) values (1, 1, "
                               "'A', '/l', 0)"));
        }
        ZelMediaDb::writeVersion(QStringLiteral("2012.04.01"));

        LogCapture log;
        {
            ZelMediaDb db;
            QVERIFY(!db.serviceDatabase());
        }
        QVERIFY(log.contains(QStringLiteral("Service result is 0")));
        QVERIFY(log.contains(QStringLiteral("Commit service DB")));
        // The upgrade started from 2012.04.01, so the steps up to 2012.04.23 succeeded and keep
        // their version; the failing step comes after them.
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.04.23"));
        QVERIFY(!ZelDataBase::isTransactionActive());
        ZelMediaDb reopened;
        // The orphan album's removal was committed.
        QCOMPARE(number(reopened, QStringLiteral("select count(*) from Album")), qint64(0));
    }

    // Another connection holds the file: without the exclusive lock nothing
    // is upgraded or cleaned, and the answer says so.
    void refusedBeginIsAFailure()
    {
        ScratchStore store;
        {
            ZelMediaDb create;
            addCoveredTrack(create, store.filePath(QStringLiteral("cover.png")));
        }
        ZelMediaDb::writeVersion(QStringLiteral("2012.04.23"));
        ZelMediaDb db;
        // No busy wait: the other connection's lock answers at once.
        run(db, QStringLiteral("pragma busy_timeout = 0"));
        OldMediaDb other(store.databasePath());
        QVERIFY(other.exec(QStringLiteral("begin exclusive")));

        LogCapture log;
        QVERIFY(!db.serviceDatabase());
        QVERIFY(log.contains(QStringLiteral("Service result is 0")));
        QVERIFY(!log.contains(QStringLiteral("Service result is 1")));
        QVERIFY(!log.contains(QStringLiteral("Updating DB from 2012.04.23 to 2012.07.12...")));
        QVERIFY(!log.contains(QStringLiteral("Commit service DB")));
        QVERIFY(!ZelDataBase::isTransactionActive());
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.04.23"));

        // The lock has to go first, as it would also keep db from reading. Both albums, the orphan
        // included, must still be there.
        QVERIFY(other.exec(QStringLiteral("rollback")));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Album")), qint64(2));
    }

    // A failed step whose "rollback to" fails too cannot be undone on its
    // own: releasing its savepoint would keep the half-done step, so the
    // whole maintenance is rolled back instead of committed.
    void failedRollbackToRollsEverythingBack()
    {
        ScratchStore store;
        {
            ZelMediaDb create;
            // The track gives the step a file to probe, which calls the hook, and a row to mark,
            // which the trigger below refuses.
            addCoveredTrack(create, store.filePath(QStringLiteral("cover.png")));
            // Marking the track for a tag update fails, which fails the step.
            run(create,
                QStringLiteral("create trigger refuseMarks before update of NeedToUpdate on Track "
                               "begin select raise(abort, 'refused'); end"));
        }
        ZelMediaDb::writeVersion(QStringLiteral("2012.04.16"));

        ZelMediaDb db;
        ProbingServices services;
        // Meant to run once, as the file has one track: a second call would find id 7 taken and
        // the savepoint gone.
        services.probing = [&db] {
            // Half of the step is done; then its savepoint is lost, so the
            // step's "rollback to" fails.
            run(db,
                QStringLiteral("insert into Library (id, Name, Path, Deleted) values (7, 'Half', '/h', 0)"));
            // Releasing the savepoint folds its changes into the outer transaction and drops the
            // name, so a later "rollback to" has no target. The name must match the one the
            // upgrade uses.
            run(db, QStringLiteral("release schema_upgrade_step"));
        };

        LogCapture log;
        QVERIFY(!db.serviceDatabase());
        QVERIFY(log.anyContains(
            QStringLiteral("Updating DB to version 2012.04.23 failed and that step could not be undone")));
        QVERIFY(log.contains(QStringLiteral("Service result is 0")));
        QVERIFY(log.contains(QStringLiteral("Rollback service DB")));
        QVERIFY(!log.contains(QStringLiteral("Commit service DB")));
        QVERIFY(!ZelDataBase::isTransactionActive());

        // Nothing of the maintenance was committed: not the half step, not
        // the orphan clean-up, not the versions reached.
        ZelMediaDb reopened;
        // Library 7 was inserted successfully and no savepoint covers it any more, so only a
        // rollback of the whole transaction can remove it.
        QCOMPARE(number(reopened, QStringLiteral("select count(*) from Library where id = 7")), qint64(0));
        QCOMPARE(number(reopened, QStringLiteral("select count(*) from Album")), qint64(2));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.04.16"));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbMaintenance)
#include "tst_zelmediadb_maintenance.moc"
