/*
 * Runs ZelMediaDb's maintenance and reporting methods on small hand-made data sets and compares
 * their results with the rows, the cache and the log. Tests that look at the cache or need library
 * and playlist rows use MediaDbFixture; the others open a ScratchStore and a ZelMediaDb directly.
 * Failures are provoked by renaming or dropping a table, after which the test checks what the
 * caller gets back. LogCapture objects are created just before the calls they watch, so that
 * earlier messages do not count.
 */
#include "logcapture.h"
#include "mediadbfixture.h"

#include <QtTest>

using DbRows::number;

// The global gapless switch, the track-failure list, the play counter of old
// files, the orphan clean-up of playlists and the library summaries.
class TestZelMediaDbServices : public QObject
{
    Q_OBJECT

private:
    // Turns an id of 0 or below into SQL NULL. An unused artist slot must be NULL, because -1
    // would be a reference to an artist that does not exist.
    static QVariant nullable(qint64 id) { return id > 0 ? QVariant(id) : QVariant(); }

    // Writes one Track_Artist row with up to four slots; linkArtists(db, t2, -1, second, first)
    // stores NULL, second, first, NULL. QVERIFY returns from the enclosing function, so the helper
    // has to be void, and a failure marks the test as failed but leaves only this helper.
    static void linkArtists(
        ZelMediaDb &db, qint64 idTrack, qint64 a1, qint64 a2 = -1, qint64 a3 = -1, qint64 a4 = -1)
    {
        QVERIFY(DbRows::exec(db,
            "insert into Track_Artist (idTrack, idArtist1, idArtist2, idArtist3, idArtist4) "
            "values (?, ?, ?, ?, ?)",
            { idTrack, nullable(a1), nullable(a2), nullable(a3), nullable(a4) }));
    }

private slots:
    // Bit value 4 goes on or off for every album; the album's own two bits
    // stay, and an album cached before the switch reads the same as the file.
    void makeAllGapless_data()
    {
        // The expected value is the stored one with bit 4 set if flags contains 4, and with bit 4
        // cleared otherwise. Stored 7 with flags 8 gives 7 - 4 = 3; the 8 itself is never written.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("expected");
        QTest::newRow("switch on") << 2 << 4 << 6;
        QTest::newRow("switch on, already on") << 6 << 4 << 6;
        QTest::newRow("switch off with 0") << 6 << 0 << 2;
        QTest::newRow("switch off with 8") << 7 << 8 << 3;
        QTest::newRow("8 with the album's own bit off") << 4 << 8 << 0;
        // 12 is 8 + 4, and the 4 decides, so 1 becomes 1 + 4 = 5.
        QTest::newRow("4 together with 8 still switches on") << 1 << 12 << 5;
    }

    // Compares the row, the cache entry and getAlbum after the switch, since a change that reached
    // only the file or only the cache would leave them disagreeing.
    void makeAllGapless()
    {
        QFETCH(int, stored);
        QFETCH(int, flags);
        QFETCH(int, expected);

        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        ZelMediaDbCache &cache = fixture.cache();
        const qint64 idLibrary = DbRows::library(db, "Lib");
        const qint64 cachedAlbum = DbRows::album(db, idLibrary, "Cached");
        const qint64 uncachedAlbum = DbRows::album(db, idLibrary, "Uncached");
        QVERIFY(DbRows::exec(db, "update Album set Gapless = ?", { stored }));
        // This read brings the first album into the cache with its old value. The second album is
        // deliberately not read until after the switch.
        QCOMPARE(int(db.getAlbum(cachedAlbum).Gapless), stored);

        QVERIFY(db.makeAllGapless(flags));

        QCOMPARE(number(db, "select Gapless from Album where id = ?", { cachedAlbum }), qint64(expected));
        QCOMPARE(int(cache.albums.value(cachedAlbum).Gapless), expected);
        QCOMPARE(int(db.getAlbum(cachedAlbum).Gapless), expected);
        QCOMPARE(int(db.getAlbum(uncachedAlbum).Gapless), expected);
    }

    // The cache must not run ahead of the file: if the update of the table fails, the cached album
    // keeps its old Gapless value.
    void makeAllGaplessFailureLeavesTheCache()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        ZelMediaDbCache &cache = fixture.cache();
        // The album is put straight into the cache and has no row, so the 2 at the end of its
        // arguments can only change through makeAllGapless itself.
        cache.albums.insert(5, ZelAlbum(5, 1, "Cached", "/a", QDateTime(), 0, 0, 0, false, 2));
        QVERIFY(DbRows::exec(db, "alter table Album rename to AlbumElsewhere"));

        LogCapture log;
        QVERIFY(!db.makeAllGapless(ZelAlbum::gfAllGapless));
        QVERIFY(log.anyContains("no such table"));
        QCOMPARE(int(cache.albums.value(5).Gapless), 2);
    }

    // A track has at most one failure entry, and a later one replaces the earlier. Tracks 7 and 8
    // do not exist here, yet their failures are accepted.
    void trackFailures()
    {
        ScratchStore store;
        ZelMediaDb db;
        QVERIFY(db.getAllTrackFailures().isEmpty());

        QVERIFY(db.addTrackFailure(7, "cannot open"));
        QVERIFY(db.addTrackFailure(8, "bad header"));
        QVERIFY(db.addTrackFailure(7, "cannot decode"));

        QList<ZelTrackFailure> failures = db.getAllTrackFailures();
        QCOMPARE(failures.size(), 2);
        // The list is indexed by track because the test does not depend on the order in which
        // failures are returned.
        QHash<qint64, QString> byTrack;
        for (const ZelTrackFailure &failure : failures) {
            byTrack.insert(failure.idTrack, failure.description);
            // Only the track id and the description are filled from the table; file name, content
            // and size come back empty or 0 and are left to the caller.
            QVERIFY(failure.fileName.isEmpty());
            QVERIFY(failure.content.isEmpty());
            QCOMPARE(failure.size, qint64(0));
        }
        QCOMPARE(byTrack.value(7), QString("cannot decode"));
        QCOMPARE(byTrack.value(8), QString("bad header"));

        QVERIFY(db.eraseTrackFailures(7));
        failures = db.getAllTrackFailures();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().idTrack, qint64(8));

        QVERIFY(db.eraseAllTrackFailures());
        QVERIFY(db.getAllTrackFailures().isEmpty());
    }

    // With the table gone, the three writing methods return false and log the error. The log is
    // checked for method names so that each call is seen to report its own failure.
    void trackFailuresReportFailedStatements()
    {
        ScratchStore store;
        ZelMediaDb db;
        QVERIFY(DbRows::exec(db, "drop table Track_Failures"));

        LogCapture log;
        QVERIFY(!db.addTrackFailure(7, "cannot open"));
        QVERIFY(log.contains("***** DB error *****"));
        QVERIFY(!db.eraseTrackFailures(7));
        QVERIFY(log.anyContains("ZelMediaDb::eraseTrackFailures"));
        QVERIFY(!db.eraseAllTrackFailures());
        QVERIFY(log.anyContains("ZelMediaDb::eraseAllTrackFailures"));
        // This method has no success flag, so a failed query looks the same as a list without
        // failures; the log is the only sign of the difference.
        QVERIFY(db.getAllTrackFailures().isEmpty());
        QVERIFY(log.anyContains("ZelMediaDb::getAllTrackFailures"));
    }

    // Runs the play counter without its table and then with it. The first capture sits in its own
    // block, which keeps its two expected errors apart from the second phase.
    void playingStatistics()
    {
        ScratchStore store;
        ZelMediaDb db;

        // A file made by this version has no such table: both statements are
        // reported, nothing else happens.
        {
            LogCapture log;
            db.updatePlayingStatistics(3);
            QCOMPARE(log.count("***** DB error *****"), 2);
        }

        // As files upgraded from before 2011.06.01 have it.
        QVERIFY(DbRows::exec(db,
            "create table TrackPlayingStatistics (id INTEGER PRIMARY KEY NOT NULL, "
            "LastPlayed DATETIME, TimesPlayed INTEGER)"));
        LogCapture log;
        // The first call has to create the row for track 3 and count it as played once. The two
        // later calls find the row and raise the count to 3.
        db.updatePlayingStatistics(3);
        QCOMPARE(number(db, "select TimesPlayed from TrackPlayingStatistics where id = 3"), qint64(1));
        QCOMPARE(
            number(db, "select count(*) from TrackPlayingStatistics where id = 3 and LastPlayed is not null"),
            qint64(1));
        db.updatePlayingStatistics(3);
        db.updatePlayingStatistics(3);
        QCOMPARE(number(db, "select TimesPlayed from TrackPlayingStatistics where id = 3"), qint64(3));
        // The insert failing on the key of a known track is not an error.
        QVERIFY(!log.contains("***** DB error *****"));
    }

    void removeOrphanPlaylistEntries_data()
    {
        QTest::addColumn<bool>("removeEmpty");
        QTest::newRow("entries only") << false;
        QTest::newRow("with empty playlists") << true;
    }

    // An entry is an orphan if its track or station has no row, or if its track is marked deleted.
    // Type codes 1 and 3 are looked up as tracks and 2 as a radio station.
    void removeOrphanPlaylistEntries()
    {
        QFETCH(bool, removeEmpty);

        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        const qint64 idLibrary = DbRows::library(db, "Lib");
        const qint64 live = DbRows::track(db, idLibrary, -1, "/music", "live.flac");
        const qint64 deleted = DbRows::track(db, idLibrary, -1, "/music", "deleted.flac", true);
        const qint64 radio = DbRows::insert(db, "insert into Radio (Title, Url) values ('Station', 'u')");
        const qint64 mixed
            = DbRows::insert(db, "insert into Playlist (Name, FileName) values ('Mixed', 'm.m3u')");
        const qint64 emptied
            = DbRows::insert(db, "insert into Playlist (Name, FileName) values ('Emptied', 'e.m3u')");
        const qint64 emptyBefore
            = DbRows::insert(db, "insert into Playlist (Name, FileName) values ('Empty', 'x.m3u')");
        // In the first playlist five of the eight entries must go: both that name the deleted
        // track, and those with 9999, 9998 and 9997, which name no row. The second playlist holds
        // nothing but orphans.
        const QList<QVariantList> entries = {
            { mixed, 1, live, 0 },
            { mixed, 1, deleted, 1 },
            { mixed, 1, 9999, 2 },
            { mixed, 2, radio, 3 },
            { mixed, 2, 9998, 4 },
            // A track dropped on a playlist with its album's rows is an
            // entry of kind 3: a track all the same.
            { mixed, 3, live, 5 },
            { mixed, 3, deleted, 6 },
            { mixed, 3, 9997, 7 },
            { emptied, 1, deleted, 0 },
            { emptied, 3, 9997, 1 },
        };
        for (const QVariantList &entry : entries)
            QVERIFY(DbRows::exec(db,
                "insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, OrderKey) "
                "values (?, ?, ?, ?)",
                entry));
        // Confirms that the orphans are really stored and readable beforehand. It also means that
        // the read after the clean-up must not return this earlier state.
        QCOMPARE(db.getPlaylist(mixed).entries.size(), 8);

        db.removeOrphanPlaylistEntries(removeEmpty);

        const ZelPlaylist kept = db.getPlaylist(mixed);
        // The entries with order keys 0, 3 and 5 are left, in that order and with their type codes
        // unchanged.
        QCOMPARE(kept.entries.size(), 3);
        QCOMPARE(kept.entries.at(0).idEntry(), live);
        QCOMPARE(kept.entries.at(0).typeCode(), 1);
        QCOMPARE(kept.entries.at(1).idEntry(), radio);
        QCOMPARE(kept.entries.at(1).typeCode(), 2);
        QCOMPARE(kept.entries.at(2).idEntry(), live);
        QCOMPARE(kept.entries.at(2).typeCode(), 3);
        // getPlaylist answers with an id of -1 for a playlist that does not exist, which shows
        // that the emptied one was deleted when removeEmpty is set.
        QCOMPARE(db.getPlaylist(emptied).id, removeEmpty ? qint64(-1) : emptied);
        // A playlist that was empty already is the user's, not a leftover:
        // it stays either way.
        QCOMPARE(db.getPlaylist(emptyBefore).id, emptyBefore);
        QCOMPARE(db.getPlaylist(emptied).entries.size(), 0);
    }

    // Three libraries: "Main" holds the interesting rows, "Quiet" has only a
    // deleted track, "Gone" is marked deleted but still holds a live track.
    void librarySummary()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        using namespace DbRows;
        const qint64 main = library(db, "Main");
        const qint64 quiet = library(db, "Quiet");
        const qint64 gone = library(db, "Gone", true);

        const qint64 first = named(db, "Artist", "First"); // slot 1, slot 3 and album artist
        const qint64 second = named(db, "Artist", "Second"); // slot 2 only
        const qint64 third = named(db, "Artist", "Third"); // only on a deleted track
        const qint64 fourth = named(db, "Artist", "Fourth"); // album artist of an album of deleted tracks
        const qint64 fifth = named(db, "Artist", "Fifth"); // only in Gone

        // The helper is qualified despite the using directive, because the variable being declared
        // already hides the function of the same name within its own initializer.
        const qint64 album = DbRows::album(db, main, "Album");
        const qint64 deadAlbum = DbRows::album(db, main, "Dead");
        // Filed under Quiet, but holds a live track of Main.
        const qint64 foreignAlbum = DbRows::album(db, quiet, "Foreign");

        const qint64 t1 = track(db, main, album, "/Main", "1.flac");
        const qint64 t2 = track(db, main, album, "/Main", "2.flac");
        const qint64 t3 = track(db, main, deadAlbum, "/Main", "3.flac", true);
        const qint64 t4 = track(db, main, foreignAlbum, "/Main", "4.flac");
        track(db, quiet, -1, "/Quiet", "5.flac", true);
        const qint64 t6 = track(db, gone, -1, "/Gone", "6.flac");
        linkArtists(db, t1, first);
        // Slot 1 is empty on purpose: the artist count has to look at all slots, and it must count
        // "First" once although it also appears on other tracks.
        linkArtists(db, t2, -1, second, first);
        linkArtists(db, t3, third);
        linkArtists(db, t4, first);
        linkArtists(db, t6, fifth);
        QVERIFY(exec(db, "insert into Album_Artist (idAlbum, idArtist) values (?, ?)", { album, first }));
        QVERIFY(
            exec(db, "insert into Album_Artist (idAlbum, idArtist) values (?, ?)", { deadAlbum, fourth }));

        // Three live tracks are t1, t2 and t4. The two artists are First and Second, as Third and
        // Fourth hang on deleted tracks only. The two albums are those with a live track of this
        // library, so Foreign counts here although it is filed under Quiet, and Dead does not.
        const QStringList mainRow = { "Main", "3", "2", "2", "/Main" };
        const QStringList quietRow = { "Quiet", "0", "0", "0", "/Quiet" };
        // The one live track has an artist but no album, hence 1, 1 and 0.
        const QStringList goneRow = { "Gone", "1", "1", "0", "/Gone" };

        // Both output arguments start with old content to show that the call replaces it instead
        // of appending. The second pass of the loop repeats this with real rows.
        QStringList header = { "stale" };
        QList<QStringList> rows = { { "stale" } };
        // Both -1 and 0 ask for all libraries, which leaves out those marked deleted; such a
        // library is shown only when its own id is given.
        for (qint64 every : { qint64(-1), qint64(0) }) {
            QVERIFY(db.getLibrarySummary(every, header, rows));
            // The header has four titles for five cells per row, because the library name in the
            // first cell has none.
            QCOMPARE(header, QStringList({ "Tracks", "Artists", "Albums", "Path to library" }));
            QCOMPARE(rows, QList<QStringList>({ mainRow, quietRow }));
        }

        QVERIFY(db.getLibrarySummary(gone, header, rows));
        QCOMPARE(rows, QList<QStringList>({ goneRow }));

        // An id that names no library: one row for the empty record.
        QVERIFY(db.getLibrarySummary(9999, header, rows));
        QCOMPARE(rows, QList<QStringList>({ { "", "0", "0", "0", "" } }));

        // Unlike the summary, the total includes the live track in the deleted library: 3 from
        // Main plus 1 from Gone.
        QCOMPARE(db.getTrackCount(-1), qint64(4));
        QCOMPARE(db.getTrackCount(main), qint64(3));
        QCOMPARE(db.getTrackCount(quiet), qint64(0));
        // Here 0 is taken as an ordinary id that matches no library, whereas getLibrarySummary
        // treats it as a request for all of them.
        QCOMPARE(db.getTrackCount(0), qint64(0));
    }

    // A count that fails shows "-1" in its place; the rest of the row and the
    // other rows stand.
    void librarySummaryWithAFailedCount()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        const qint64 idLibrary = DbRows::library(db, "Main");
        const qint64 album = DbRows::album(db, idLibrary, "Album");
        DbRows::track(db, idLibrary, album, "/Main", "1.flac");
        // The artist count needs this table, while the track and album counts do not, so exactly
        // one cell of the row is affected.
        QVERIFY(DbRows::exec(db, "alter table Album_Artist rename to AlbumArtistElsewhere"));

        LogCapture log;
        QStringList header;
        QList<QStringList> rows;
        // The call still returns true, so a caller has to look for "-1" in the cells to notice a
        // failed count.
        QVERIFY(db.getLibrarySummary(-1, header, rows));
        QCOMPARE(rows, QList<QStringList>({ { "Main", "1", "-1", "1", "/Main" } }));
        QVERIFY(log.contains("***** DB error *****"));

        QVERIFY(DbRows::exec(db, "alter table Track rename to TrackElsewhere"));
        // getTrackCount falls back to 0 on a failed query, not to -1, so its result alone does not
        // separate a failure from an empty library.
        QCOMPARE(db.getTrackCount(-1), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbServices)
#include "tst_zelmediadb_services.moc"
