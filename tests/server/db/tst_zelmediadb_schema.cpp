/*
 * Pins down the layout and default content of a newly created media database, and how its
 * constraints behave when rows are added, deleted or clash. The tests mostly send raw SQL through
 * ZelMediaDb::prepare and read the result back with the DbRows helpers, so the checks rest on what
 * the file holds. In each test a ScratchStore is declared before the ZelMediaDb, so the database
 * object is destroyed first. The numbers 25 tables, 28 indices and 284 genres recur in several
 * tests, so a schema change has to update them together.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "zelgenre.h"
#include "zelmediadb.h"

#include <QSqlQuery>
#include <QtTest>

using DbRows::number;
using DbRows::strings;

namespace {

// Executes one statement without bound values and returns whether it succeeded. A failure is also
// passed to ZelMediaDb::reportError, so tests that expect a refusal with !run(...) produce an
// error report as well.
bool run(ZelMediaDb &db, const QString &statement)
{
    QSqlQuery query = db.prepare(statement);
    const bool ok = query.exec();
    if (!ok)
        ZelMediaDb::reportError(query);
    return ok;
}

} // namespace

// The tests use fixed ids such as 1 and 2 and exact row counts, so each one depends on starting
// from a fresh database. Rows left over from another test would cause key clashes or wrong totals.
class TestZelMediaDbSchema : public QObject
{
    Q_OBJECT

private slots:
    // Compares complete name lists rather than looking for single names, so an extra table or
    // index fails the test just as a missing one does.
    void newFileHasEveryTableAndIndex()
    {
        ScratchStore store;
        ZelMediaDb db;
        // Names starting with sqlite_ belong to SQLite itself, such as its sequence or statistics
        // tables, and are left out because they are not part of the schema under test.
        QStringList tables = strings(db,
            QStringLiteral("select name from sqlite_master where type = 'table' "
                           "and name not like 'sqlite_%'"));
        // sqlite_master gives no promised order without an order by, so both lists are sorted the
        // same way before they are compared.
        tables.sort();
        QStringList expectedTables = {
            "Album",
            "Album_Artist",
            "Artist",
            "Composer",
            "Conductor",
            "CoverArt",
            "GenreTree",
            "Grouping",
            "Instrument",
            "Library",
            "NetworkShare",
            "Orchestra",
            "Playlist",
            "PlaylistEntry",
            "Radio",
            "RadioInfo",
            "Track",
            "Track_Artist",
            "Track_Composer",
            "Track_Conductor",
            "Track_Failures",
            "Track_Genre",
            "Track_Grouping",
            "Track_Instrument",
            "Track_Orchestra",
        };
        expectedTables.sort();
        QCOMPARE(tables, expectedTables);
        // The exact comparison already rules this table out. It is named separately because
        // updatePlayingStatistics behaves differently when a file has it.
        QVERIFY(!tables.contains(QLatin1String("TrackPlayingStatistics")));

        // SQLite creates sqlite_autoindex entries for unique and primary key constraints.
        // Filtering them out leaves the 28 indices that createIndices makes and dropIndices
        // removes.
        QStringList indices = strings(db,
            QStringLiteral("select name from sqlite_master where type = 'index' "
                           "and name not like 'sqlite_autoindex%'"));
        indices.sort();
        QStringList expectedIndices = {
            "AlbumTemplate",
            "ArtistTemplate",
            "ComposerTemplate",
            "ConductorTemplate",
            "CoverArtAlbum",
            "GenreTreeParent",
            "GenreTreeTemplate",
            "GroupingTemplate",
            "InstrumentTemplate",
            "OrchestraTemplate",
            "PlaylistEntry_fk",
            "TrackAlbum",
            "TrackFileName",
            "TrackFilePath",
            "TrackLibrary",
            "Track_Artist_rev1",
            "Track_Artist_rev2",
            "Track_Artist_rev3",
            "Track_Artist_rev4",
            "Track_Composer_rev",
            "Track_Conductor_rev",
            "Track_Genre_rev",
            "Track_Grouping_rev",
            "Track_Instrument_rev1",
            "Track_Instrument_rev2",
            "Track_Instrument_rev3",
            "Track_Instrument_rev4",
            "Track_Orchestra_rev",
        };
        expectedIndices.sort();
        QCOMPARE(indices, expectedIndices);
        // With no triggers in the file, the replacing and cascading seen in the later tests cannot
        // come from trigger code.
        QCOMPARE(number(db,
                     QStringLiteral("select count(*) from sqlite_master where type in ('trigger', 'view')")),
            qint64(0));
    }

    // Samples the default genres by fixed id. A parent of -1 marks a top genre, and the template
    // is the name in lower case with spaces and punctuation dropped: "Violin and/or cello
    // concerto" becomes "violinandorcelloconcerto".
    void defaultGenres_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("parent");
        QTest::addColumn<QString>("templ");
        QTest::newRow("first top") << qint64(1) << "Classical" << qint64(-1) << "classical";
        QTest::newRow("first child") << qint64(2) << "Symphonies" << qint64(1) << "symphonies";
        QTest::newRow("slash kept in name")
            << qint64(4) << "Violin and/or cello concerto" << qint64(1) << "violinandorcelloconcerto";
        QTest::newRow("second top") << qint64(35) << "Alternative" << qint64(-1) << "alternative";
        QTest::newRow("childless top") << qint64(57) << "Indie" << qint64(-1) << "indie";
        QTest::newRow("jazz") << qint64(58) << "Jazz" << qint64(-1) << "jazz";
        // The same name occurs twice under parent 58, with ids 65 and 82. Name plus parent
        // therefore does not identify a genre, and a unique constraint on the pair would reject
        // the default data.
        QTest::newRow("hard bop once") << qint64(65) << "Hard bop" << qint64(58) << "hardbop";
        QTest::newRow("hard bop twice") << qint64(82) << "Hard bop" << qint64(58) << "hardbop";
        // The ampersand vanishes instead of turning into a word, so "R&B soul" gives "rbsoul".
        QTest::newRow("ampersand") << qint64(119) << "R&B soul" << qint64(114) << "rbsoul";
        QTest::newRow("rock") << qint64(130) << "Rock" << qint64(-1) << "rock";
        QTest::newRow("lower-case bass") << qint64(196) << "bass" << qint64(130) << "bass";
        // The spelling is compared exactly as stored, and the template follows it: "Cetic Pop"
        // gives "ceticpop". Correcting the name in the default data would break this row.
        QTest::newRow("typo stays") << qint64(172) << "Cetic Pop" << qint64(130) << "ceticpop";
        QTest::newRow("last of rock") << qint64(224) << "Trip Hop" << qint64(130) << "triphop";
        QTest::newRow("country typo")
            << qint64(237) << "Neo-tradional country" << qint64(225) << "neotradionalcountry";
        QTest::newRow("worldbeat") << qint64(283) << "Worldbeat" << qint64(261) << "worldbeat";
        QTest::newRow("other") << qint64(284) << "Other" << qint64(-1) << "other";
    }

    // Runs once per data row, each time on a newly created database, so the ids are checked as
    // creation assigns them and not after later edits.
    void defaultGenres()
    {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(qint64, parent);
        QFETCH(QString, templ);
        ScratchStore store;
        ZelMediaDb db;
        QSqlQuery query
            = db.prepare(QStringLiteral("select Name, idParent, Template from GenreTree where id = :id"));
        query.bindValue(QStringLiteral(":id"), id);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), name);
        QCOMPARE(query.value(1).toLongLong(), parent);
        QCOMPARE(query.value(2).toString(), templ);
    }

    // Checks the default tree as a whole, where defaultGenres only samples it. The 13 top genres
    // and their 271 children add up to 284, so the tree has exactly two levels.
    void genreTreeShape()
    {
        ScratchStore store;
        ZelMediaDb db;
        // An equal row count and highest id mean the positive ids run from 1 to 284 without a gap.
        // The next inserted genre gets 285, which insertGenre relies on.
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(284));
        QCOMPARE(number(db, QStringLiteral("select max(id) from GenreTree")), qint64(284));
        // The expected list stands in its own parentheses because the preprocessor would otherwise
        // split the macro arguments at the commas inside the braces.
        QCOMPARE(strings(db, QStringLiteral("select Name from GenreTree where idParent = -1 order by id")),
            (QStringList { "Classical", "Alternative", "Indie", "Jazz", "Soundtrack", "Acoustic", "Reggae",
                "Latin", "Rock", "Country", "Folk", "World", "Other" }));
        // The left join keeps top genres without children, and count(C.id) skips the NULL it
        // yields for them, so "Indie:0" appears; count(*) would give 1. The figures fit the
        // sampled ids: Rock is 130 and its 94 children end at 224, just before Country at 225.
        QCOMPARE(strings(db,
                     QStringLiteral("select P.Name || ':' || count(C.id) from GenreTree P "
                                    "left join GenreTree C on C.idParent = P.id "
                                    "where P.idParent = -1 group by P.id order by P.id")),
            (QStringList { "Classical:33", "Alternative:21", "Indie:0", "Jazz:55", "Soundtrack:7",
                "Acoustic:0", "Reggae:5", "Latin:0", "Rock:94", "Country:16", "Folk:18", "World:22",
                "Other:0" }));
        QCOMPARE(number(db,
                     QStringLiteral("select count(*) from GenreTree where Name = 'Bass' and idParent = 130")),
            qint64(2));
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree where Name = 'European Pop'")),
            qint64(2));
    }

    // The templ column is a QVariant so that a row can expect SQL NULL, which a QString column
    // could not tell apart from an empty text.
    void insertGenre_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("parent");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QVariant>("templ");
        QTest::newRow("top genre") << "Drum & Bass" << qint64(-1) << true
                                   << QVariant(QStringLiteral("drumbass"));
        QTest::newRow("child") << "Bebop" << qint64(58) << true << QVariant(QStringLiteral("bebop"));
        // Nothing remains of "!!!" once punctuation is dropped. The genre is still stored, but its
        // template becomes NULL rather than an empty string.
        QTest::newRow("no letters: NULL template") << "!!!" << qint64(-1) << true << QVariant();
        QTest::newRow("empty name refused") << "" << qint64(-1) << false << QVariant();
    }

    // Covers both outcomes of ZelMediaDb::insertGenre: a stored genre takes over the id of its new
    // row, while a refused one has its id set to -1 and leaves the table at 284 rows.
    void insertGenre()
    {
        QFETCH(QString, name);
        QFETCH(qint64, parent);
        QFETCH(bool, stored);
        QFETCH(QVariant, templ);
        ScratchStore store;
        ZelMediaDb db;
        // The id 77 already belongs to a default genre. Passing it shows that the insert neither
        // overwrites that row nor fails on the key.
        ZelGenre genre(77, parent, name);
        QCOMPARE(db.insertGenre(genre), stored);
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(stored ? 285 : 284));
        // A refused genre has no row 285 to read back, so the test ends here.
        if (!stored) {
            QCOMPARE(genre.id, qint64(-1));
            return;
        }
        // Ids are never reused: the given id is replaced by the new row's.
        QCOMPARE(genre.id, qint64(285));
        QSqlQuery query
            = db.prepare(QStringLiteral("select Name, Template, idParent from GenreTree where id = 285"));
        QVERIFY(query.exec() && query.next());
        QCOMPARE(query.value(0).toString(), name);
        // NULL is compared first because toString() turns a NULL value into an empty string, which
        // would hide the difference between the two.
        QCOMPARE(query.value(1).isNull(), templ.isNull());
        if (!templ.isNull())
            QCOMPARE(query.value(1).toString(), templ.toString());
        QCOMPARE(query.value(2).toLongLong(), parent);
    }

    // Leaves Deleted and Active out of the insert to see their column defaults, which are both 1.
    // A raw insert that wants a live library must therefore set Deleted to 0 itself, as the other
    // tests here do.
    void libraryDeletedDefaultsToOne()
    {
        ScratchStore store;
        ZelMediaDb db;
        QVERIFY(run(db, QStringLiteral("insert into Library (Name, Path) values ('L', '/music')")));
        QCOMPARE(number(db, QStringLiteral("select Deleted from Library")), qint64(1));
        QCOMPARE(number(db, QStringLiteral("select Active from Library")), qint64(1));
    }

    // Gives library 1 an album, cover, track, link rows and a network share, then deletes only the
    // Library row. Library 2 has an album and a track of its own to show that the deletion stays
    // within one library.
    void deletingLibraryCascades()
    {
        ScratchStore store;
        ZelMediaDb db;
        // The order matters: a row must follow the rows it refers to, since foreign keys are
        // enforced at insert. Libraries come first, then albums and artists, then tracks and
        // finally the link rows.
        const QStringList fill = {
            "insert into Library (id, Name, Path, Deleted) values (1, 'L', '/m', 0)",
            "insert into Library (id, Name, Path, Deleted) values (2, 'Other', '/o', 0)",
            "insert into Album (id, idLibrary, Name, Path, Compilation) values (1, 1, 'A', '/m/a', 0)",
            "insert into Album (id, idLibrary, Name, Path, Compilation) values (2, 2, 'B', '/o/b', 0)",
            "insert into Artist (id, Name) values (1, 'X')",
            "insert into Album_Artist (idAlbum, idArtist) values (1, 1)",
            "insert into CoverArt (FileName, ScaledFileName, BmpFileName, idAlbum) values ('c', 's', 'b', 1)",
            "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, "
            "TrackNumber, "
            "DiscNumber, BPM, SampleRate, BitsPerSample) values (1, 1, 1, 'f', '/m/a', '2012-01-01', 't', 1, "
            "1, 1, "
            "0, 44100, 16)",
            "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, "
            "TrackNumber, "
            "DiscNumber, BPM, SampleRate, BitsPerSample) values (2, 2, 2, 'g', '/o/b', '2012-01-01', 'u', 1, "
            "1, 1, "
            "0, 44100, 16)",
            "insert into Track_Genre (idTrack, idGenre) values (1, 5)",
            "insert into Track_Artist (idTrack, idArtist1) values (1, 1)",
            "insert into NetworkShare (idLibrary, ShareType, Machine, Resource) values (1, 1, 'nas', "
            "'music')",
        };
        // The statement is used as the failure message, since all of them share this one check and
        // the line number alone would not tell which one failed.
        for (const QString &statement : fill)
            QVERIFY2(run(db, statement), qPrintable(statement));

        QVERIFY(db.deleteById(QStringLiteral("Library"), QStringLiteral("id"), 1));
        // Of two tracks and two albums one each remains, namely those of library 2. The link
        // tables were filled for library 1 alone, so they drop to 0.
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track")), qint64(1));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Album")), qint64(1));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Album_Artist")), qint64(0));
        QCOMPARE(number(db, QStringLiteral("select count(*) from CoverArt")), qint64(0));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Genre")), qint64(0));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Artist")), qint64(0));
        QCOMPARE(number(db, QStringLiteral("select count(*) from NetworkShare")), qint64(0));
        // Artists and genres are shared values, not property of a library. Artist 'X' stays even
        // though its last album and track links are gone.
        QCOMPARE(number(db, QStringLiteral("select count(*) from Artist")), qint64(1));
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(284));
    }

    // Deletes an artist and a genre that are still in use. Depending on the referring table, the
    // reference is set to NULL or the whole row goes, and the test fixes which of the two applies
    // where.
    void valueDeletesClearOrCascade()
    {
        ScratchStore store;
        ZelMediaDb db;
        const QStringList fill = {
            "insert into Library (id, Name, Path, Deleted) values (1, 'L', '/m', 0)",
            "insert into Album (id, idLibrary, Name, Path, Compilation) values (1, 1, 'A', '/m/a', 0)",
            "insert into Artist (id, Name) values (1, 'X')",
            "insert into Artist (id, Name) values (2, 'Y')",
            "insert into Album_Artist (idAlbum, idArtist) values (1, 1)",
            "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, "
            "TrackNumber, "
            "DiscNumber, BPM, SampleRate, BitsPerSample) values (1, 1, 1, 'f', '/m/a', '2012-01-01', 't', 1, "
            "1, 1, "
            "0, 44100, 16)",
            "insert into Track_Artist (idTrack, idArtist1, idArtist2) values (1, 1, 2)",
            "insert into Track_Genre (idTrack, idGenre) values (1, 130)",
            "insert into Radio (id, Title, Url, idGenre) values (1, 'R', 'http://r', 130)",
        };
        for (const QString &statement : fill)
            QVERIFY2(run(db, statement), qPrintable(statement));

        QVERIFY(db.deleteById(QStringLiteral("Artist"), QStringLiteral("id"), 1));
        // Only the slot of the deleted artist is cleared. The row survives because slot 2 still
        // names artist 2; a cascade here would lose that credit too.
        QCOMPARE(number(db,
                     QStringLiteral("select count(*) from Track_Artist where idArtist1 is null "
                                    "and idArtist2 = 2")),
            qint64(1));
        // An album link has a single artist, so the row goes with it. Track 1 still refers to
        // album 1, which the refused id change at the end of this test needs.
        QCOMPARE(number(db, QStringLiteral("select count(*) from Album_Artist")), qint64(0));

        QVERIFY(db.deleteById(QStringLiteral("GenreTree"), QStringLiteral("id"), 130));
        // The track's genre link disappears, whereas the radio station stays and merely loses its
        // genre.
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Genre")), qint64(0));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Radio where idGenre is null")), qint64(1));
        // idParent is not maintained by the database: the 94 children keep pointing at 130 after
        // that row is gone. Code that walks the tree has to cope with a parent id that names no
        // row.
        QCOMPARE(
            number(db, QStringLiteral("select count(*) from GenreTree where idParent = 130")), qint64(94));

        // Changing a referenced id is refused.
        QVERIFY(!run(db, QStringLiteral("update Album set id = 9 where id = 1")));
    }

    // Uses plain inserts without "or replace", so the replacing has to come from the constraints
    // declared in the tables. Code that adds a second link row for a track silently overwrites the
    // first.
    void linkRowsReplaceOnConflict()
    {
        ScratchStore store;
        ZelMediaDb db;
        QVERIFY(run(
            db, QStringLiteral("insert into Library (id, Name, Path, Deleted) values (1, 'L', '/m', 0)")));
        // idAlbum is given as NULL because a NULL reference is not checked, while the column's
        // default of -1 would be looked up as an album and refused.
        QVERIFY(run(db,
            QStringLiteral("insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, "
                           "Duration, TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample) values "
                           "(1, 1, NULL, 'f', '/m', '2012-01-01', 't', 1, 1, 1, 0, 44100, 16)")));
        QVERIFY(run(db, QStringLiteral("insert into Track_Genre (idTrack, idGenre) values (1, 5)")));
        QVERIFY(run(db, QStringLiteral("insert into Track_Genre (idTrack, idGenre) values (1, 6)")));
        // The second insert meets the same idTrack, so genre 5 gives way to genre 6 and one row
        // remains.
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Genre")), qint64(1));
        QCOMPARE(number(db, QStringLiteral("select idGenre from Track_Genre")), qint64(6));
        QVERIFY(run(db, QStringLiteral("insert into Track_Failures (idTrack, description) values (1, 'a')")));
        QVERIFY(run(db, QStringLiteral("insert into Track_Failures (idTrack, description) values (1, 'b')")));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track_Failures")), qint64(1));
        // The replacement is a new row and does not inherit the old id: the first failure had id
        // 1, the one that remains has 2.
        QCOMPARE(number(db, QStringLiteral("select id from Track_Failures")), qint64(2));
        // A track relying on the -1 defaults names no row and is refused.
        QVERIFY(!run(db,
            QStringLiteral("insert into Track (FileName, FilePath, Added, Title, Duration, TrackNumber, "
                           "DiscNumber, BPM, SampleRate, BitsPerSample) values "
                           "('g', '/m', '2012-01-01', 't', 1, 1, 1, 0, 44100, 16)")));
    }

    // Takes the schema's own indices away and builds them again, checking sqlite_master after each
    // step instead of relying on the return values alone.
    void dropAndRecreateIndices()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QVERIFY(db.dropIndices());
        QVERIFY(log.contains(QStringLiteral("28 indices has been dropped")));
        const QString remaining = QStringLiteral("select count(*) from sqlite_master where type = 'index'");
        // SQLite's own indices of primary keys and unique columns stay.
        QVERIFY(number(db, remaining) > 0);
        // Same filter as in newFileHasEveryTableAndIndex, so 0 here and 28 below refer to the list
        // of names given there.
        QCOMPARE(number(db,
                     QStringLiteral("select count(*) from sqlite_master where type = 'index' "
                                    "and name not like 'sqlite_autoindex%'")),
            qint64(0));
        QVERIFY(db.createIndices());
        QCOMPARE(number(db,
                     QStringLiteral("select count(*) from sqlite_master where type = 'index' "
                                    "and name not like 'sqlite_autoindex%'")),
            qint64(28));
    }

    // Repeats the creation steps on a finished database. Both calls must report failure and leave
    // the existing content as it was.
    void creatingOverExistingTablesFails()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QVERIFY(!db.createTables());
        // One error for each of the 25 tables shows that createTables carries on after a failed
        // statement. The count is taken before createDatabase runs, which may log errors of its
        // own.
        QCOMPARE(log.count(QStringLiteral("***** DB error *****")), 25);
        QVERIFY(!db.createDatabase());
        // The default genres must not be inserted a second time by the failed createDatabase,
        // which would push the count past 284.
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(284));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestZelMediaDbSchema)
#include "tst_zelmediadb_schema.moc"
