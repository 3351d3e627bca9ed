/*
 * Checks what the list queries of the media database return against one fixture of known rows.
 * initTestCase() fills the fixture and records row ids under names; the tests then look ids up by
 * name, run a query and compare the sorted names with a written-out list. The data-driven lists()
 * test goes through list(), which picks the query from a kind given in words. The whole run shares
 * the fixture, so a test that adds rows or renames a table has to undo it, or later expectations
 * shift. Several tests also capture the log, to tell an empty answer from a failed query.
 */
#include "logcapture.h"
#include "mediadbfixture.h"
#include "streamhelpers.h"
#include "zelstream.h"

#include <QtTest>

// Whole tables, or the entries live tracks use, for every library or one.
//
// The fixture: libraries One, Two and Gone (marked deleted). Album "Live One"
// holds two live tracks of One, "Dead One" only a deleted track of One, "Live
// Two" a track of Two, "In Gone" a live track of the deleted library Gone,
// "Unused" nothing. Every kind of entry has one used by a live track of One,
// one used only by the deleted track, one used by Two, and a spare.
class TestZelMediaDbLists : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaDbFixture> m_fixture;
    // One map serves libraries, albums, tracks and the entries of six tables, so names must be
    // unique across them: a second insert under the same name would replace the first id.
    QHash<QString, qint64> m_ids;

    ZelMediaDb &db() { return m_fixture->db(); }
    MediaDbRows &rows() { return m_fixture->rows(); }
    qint64 id(const QString &name) const { return m_ids.value(name, -99); }

    // The result already stands on its first row when it arrives, so the loop reads current()
    // before it calls next(). Sorting makes the comparison independent of the query's order, while
    // duplicates stay in the list and still show as a difference.
    template <typename T> static QStringList names(ZelQueryResult<T> result)
    {
        QStringList list;
        for (; result.isValid(); result.next())
            list.append(result.current().Name);
        list.sort();
        return list;
    }

    static QStringList titles(ZelQueryResult<ZelTrack> result)
    {
        QStringList list;
        for (const ZelTrack &track : result.toList())
            list.append(track.Title);
        list.sort();
        return list;
    }

    // Maps a kind, as written in the data rows, to its query. showUnused does not reach the three
    // track kinds, whose queries take no such flag. A failure found here comes back as a list with
    // one explanatory text, so that the QCOMPARE in lists() prints it beside the expected names.
    QStringList list(const QString &kind, qint64 idLibrary, bool showUnused)
    {
        ZelMediaDb &db = m_fixture->db();
        if (kind == "albums")
            return names(db.getAlbums(idLibrary, showUnused));
        if (kind == "artists")
            return names(db.getArtists(idLibrary, showUnused));
        if (kind == "album artists")
            return names(db.getAlbumArtistsUsed(idLibrary, showUnused));
        if (kind == "composers")
            return names(db.getComposers(idLibrary, showUnused));
        if (kind == "groupings")
            return names(db.getGroupings(idLibrary, showUnused));
        if (kind == "conductors")
            return names(db.getConductors(idLibrary, showUnused));
        if (kind == "orchestras")
            return names(db.getOrchestras(idLibrary, showUnused));
        if (kind == "instruments")
            return names(db.getInstruments(idLibrary, showUnused));
        if (kind == "tracks")
            return titles(db.getTracks(idLibrary));
        if (kind == "streamed tracks") {
            // Streamed the same tracks in the same order as the list, field
            // for field.
            QList<ZelTrack> streamed;
            if (!db.forEachTrack(idLibrary, [&](const ZelTrack &track) { streamed.append(track); }))
                return { "failed" };
            // Titles alone would hide a wrong field or a different order, so both lists are turned
            // into bytes and compared as wholes before the titles are taken.
            if (streamBytes(streamed) != streamBytes(db.getTracks(idLibrary).toList()))
                return { "differs from the list" };
            return titles(ZelQueryResult<ZelTrack>(streamed));
        }
        if (kind == "track ids") {
            // Ids are turned back into names in the fixed order t1 to t5, so no sort is needed. An
            // id has to occur exactly once to be named, and the sizes must agree: the ids of t1,
            // t1 and t2 are three ids but give one name, t2, hence "unexpected ids". The id of a
            // folder track is caught the same way.
            const QList<qint64> ids = db.getTrackIds(idLibrary);
            QStringList list;
            for (const QString &track : QStringList { "t1", "t2", "t3", "t4", "t5" }) {
                if (ids.count(id(track)) == 1)
                    list.append(track);
            }
            return ids.size() == list.size() ? list : QStringList { "unexpected ids" };
        }
        return { "unknown list " + kind };
    }

    void addEntry(const QString &table, const QString &name)
    {
        m_ids.insert(name, rows().named(table, name));
    }

private slots:
    // Rows go in from parent to child, as an album needs its library's id and a track needs both.
    // Each id() call relies on an earlier entry in m_ids. A QVERIFY that fails here makes Qt Test
    // skip the test functions.
    void initTestCase()
    {
        m_fixture = std::make_unique<MediaDbFixture>();
        MediaDbRows &rows = m_fixture->rows();

        m_ids["One"] = rows.library("One");
        m_ids["Two"] = rows.library("Two");
        m_ids["Gone"] = rows.library("Gone", true);
        m_ids["Live One"] = rows.album(id("One"), "Live One");
        m_ids["Dead One"] = rows.album(id("One"), "Dead One");
        m_ids["Live Two"] = rows.album(id("Two"), "Live Two");
        m_ids["In Gone"] = rows.album(id("Gone"), "In Gone");
        m_ids["Unused"] = rows.album(id("One"), "Unused");
        m_ids["t1"] = rows.track(id("One"), id("Live One"), "t1");
        m_ids["t2"] = rows.track(id("One"), id("Live One"), "t2");
        m_ids["t3"] = rows.track(id("One"), id("Dead One"), "t3", true);
        m_ids["t4"] = rows.track(id("Two"), id("Live Two"), "t4");
        m_ids["t5"] = rows.track(id("Gone"), id("In Gone"), "t5");

        for (const QString &table :
            QStringList { "Artist", "Composer", "Grouping", "Conductor", "Orchestra", "Instrument" }) {
            for (const QString &use : QStringList { "live", "dead", "two", "spare" })
                addEntry(table, table + " " + use);
        }
        addEntry("Artist", "Artist second slot");
        addEntry("Artist", "Artist album only");
        addEntry("Artist", "Artist of dead album");

        // Artists and instruments: a track's slots; the live track of One
        // names its second artist in slot 2 and its instrument in slot 3.
        QVERIFY(rows.slotRow("Track_Artist", id("t1"), { id("Artist live"), id("Artist second slot") }));
        QVERIFY(rows.slotRow("Track_Artist", id("t3"), { id("Artist dead") }));
        // Zeros leave the first three slots empty, so this artist is found only by a query that
        // looks beyond slot 1. That is why albumTrackArtists() expects nothing for Live Two.
        QVERIFY(rows.slotRow("Track_Artist", id("t4"), { 0, 0, 0, id("Artist two") }));
        QVERIFY(rows.slotRow("Track_Instrument", id("t1"), { 0, 0, id("Instrument live") }));
        QVERIFY(rows.slotRow("Track_Instrument", id("t3"), { id("Instrument dead") }));
        QVERIFY(rows.slotRow("Track_Instrument", id("t4"), { id("Instrument two") }));
        for (const QString &table : QStringList { "Composer", "Grouping", "Conductor", "Orchestra" }) {
            QVERIFY(rows.link("Track_" + table, id("t1"), id(table + " live")));
            QVERIFY(rows.link("Track_" + table, id("t3"), id(table + " dead")));
            QVERIFY(rows.link("Track_" + table, id("t4"), id(table + " two")));
        }
        // Album artists have a link table of their own. "Artist album only" has no track slot, so
        // it must appear among the album artists in use and be missing from the artists in use.
        QVERIFY(rows.link("Album_Artist", id("Live One"), id("Artist album only")));
        QVERIFY(rows.link("Album_Artist", id("Dead One"), id("Artist of dead album")));
        QVERIFY(rows.link("Album_Artist", id("Live Two"), id("Artist two")));

        // Genres come with the file: 2 "Symphonies" under 1 "Classical",
        // 284 "Other" at the top.
        QVERIFY(rows.link("Track_Genre", id("t1"), 2));
        QVERIFY(rows.link("Track_Genre", id("t3"), 3));
        QVERIFY(rows.link("Track_Genre", id("t4"), 284));

        // Folders for trackFolders(), in the deleted library so that the
        // other lists do not see them.
        const QStringList folders { "/f/50%", "/f/50%/x", "/f/500/z", "/f/a_b/c", "/f/axb/c", "/f/it's/d",
            "/f/Case/e", "/f/case/g", "/f/ab", "/f/a/h", "/f/q\"uote/i", "/f/Ünï/j", "/f/\U0001F3B5/k" };
        // The list holds lookalikes on purpose: if "%" in "/f/50%" acted as a wildcard, "/f/500/z"
        // would match as well, and "_" in "/f/a_b" would let in "/f/axb/c".
        for (const QString &folder : folders)
            QVERIFY(rows.exec(
                "update Track set FilePath = ? where id = ?", { folder, rows.track(id("Gone"), -1) }));
        QVERIFY(rows.exec("update Track set FilePath = '/f/50%/x/y' where id = ?",
            { rows.track(id("Gone"), -1, "t", true) }));
    }

    void cleanupTestCase() { m_fixture.reset(); }

    // The folder is matched as plain text: case counts, "%", "_" and quotes
    // are ordinary characters, and only whole folder names match. Folders
    // count every track, deleted ones included.
    void trackFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("expected");
        // The folder asked for holds a track itself but is not part of the answer; folders below
        // it are, at more than one depth, here x and x/y.
        QTest::newRow("percent") << "/f/50%" << QStringList { "/f/50%/x", "/f/50%/x/y" };
        // Both "/f/50%" and "/f/500/z" begin with these characters, yet neither lies under
        // "/f/50/".
        QTest::newRow("prefix of a percent folder") << "/f/50" << QStringList {};
        QTest::newRow("underscore") << "/f/a_b" << QStringList { "/f/a_b/c" };
        QTest::newRow("single quote") << "/f/it's" << QStringList { "/f/it's/d" };
        QTest::newRow("double quote") << "/f/q\"uote" << QStringList { "/f/q\"uote/i" };
        QTest::newRow("lower case") << "/f/case" << QStringList { "/f/case/g" };
        QTest::newRow("upper case") << "/f/Case" << QStringList { "/f/Case/e" };
        // Of "/f/a/h", "/f/ab", "/f/a_b/c" and "/f/axb/c", only the first continues with a slash
        // after "/f/a".
        QTest::newRow("name boundary") << "/f/a" << QStringList { "/f/a/h" };
        QTest::newRow("accented") << "/f/Ünï" << QStringList { "/f/Ünï/j" };
        QTest::newRow("accented, other case") << "/f/ünï" << QStringList {};
        QTest::newRow("outside the basic plane") << "/f/\U0001F3B5" << QStringList { "/f/\U0001F3B5/k" };
        QTest::newRow("nothing below") << "/f/ab" << QStringList {};
        QTest::newRow("no such folder") << "/f/none" << QStringList {};
    }

    void trackFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        // The capture has to start before the query. A failed statement could give an empty list
        // too, and the rows that expect nothing would then pass without the log check below.
        LogCapture log;
        QStringList folders = db().getTrackFolders(folder);
        folders.sort();
        QCOMPARE(folders, expected);
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
    }

    void lists_data()
    {
        // The library column holds a name that lists() turns into an id: empty becomes -1 for all
        // libraries, and "None" becomes 999, which no library of the fixture has. Expected names
        // must be written in sorted order, because names() and titles() sort what they return.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("showUnused");
        QTest::addColumn<QStringList>("expected");

        const QStringList allAlbums { "Dead One", "In Gone", "Live One", "Live Two", "Unused" };
        // A live track of a deleted library still makes its album used:
        // only the track's own flag counts.
        QTest::newRow("albums, all") << "albums"
                                     << "" << true << allAlbums;
        QTest::newRow("albums, used") << "albums"
                                      << "" << false << QStringList { "In Gone", "Live One", "Live Two" };
        // With a library given, showUnused has no effect: "Dead One" and "Unused" belong to One as
        // well and are still left out.
        QTest::newRow("albums, One") << "albums"
                                     << "One" << true << QStringList { "Live One" };
        QTest::newRow("albums, Gone") << "albums"
                                      << "Gone" << false << QStringList { "In Gone" };
        QTest::newRow("albums, no such library") << "albums"
                                                 << "None" << true << QStringList {};

        const QStringList allArtists { "Artist album only", "Artist dead", "Artist live",
            "Artist of dead album", "Artist second slot", "Artist spare", "Artist two" };
        QTest::newRow("artists, all") << "artists"
                                      << "" << true << allArtists;
        // These three artists sit in slots 1, 2 and 4. "Artist album only" is missing, since an
        // album link alone does not make an artist used in this list.
        QTest::newRow("artists, used in any slot")
            << "artists"
            << "" << false << QStringList { "Artist live", "Artist second slot", "Artist two" };
        QTest::newRow("artists, One")
            << "artists"
            << "One" << false << QStringList { "Artist live", "Artist second slot" };
        QTest::newRow("artists, Two ignores the flag") << "artists"
                                                       << "Two" << true << QStringList { "Artist two" };

        QTest::newRow("album artists, all") << "album artists"
                                            << "" << true << allArtists;
        // "Artist of dead album" is linked to an album, but that album has no live track, so the
        // link does not count.
        QTest::newRow("album artists, used")
            << "album artists"
            << "" << false << QStringList { "Artist album only", "Artist two" };
        QTest::newRow("album artists, One") << "album artists"
                                            << "One" << false << QStringList { "Artist album only" };

        for (const QString &table :
            QStringList { "Composer", "Grouping", "Conductor", "Orchestra", "Instrument" }) {
            // Gives the kind that list() expects, for example "Composer" becomes "composers". The
            // five tables are tied to the same three tracks, so one pattern of expectations serves
            // them.
            const QString kind = table.toLower() + "s";
            const QByteArray row = kind.toUtf8();
            QTest::newRow(row + ", all")
                << kind << "" << true
                << QStringList { table + " dead", table + " live", table + " spare", table + " two" };
            QTest::newRow(row + ", used")
                << kind << "" << false << QStringList { table + " live", table + " two" };
            QTest::newRow(row + ", One") << kind << "One" << true << QStringList { table + " live" };
            QTest::newRow(row + ", Two") << kind << "Two" << false << QStringList { table + " two" };
        }

        // Tracks also need their library not to be marked deleted.
        QTest::newRow("tracks, all") << "tracks"
                                     << "" << false << QStringList { "t1", "t2", "t4" };
        QTest::newRow("tracks, One") << "tracks"
                                     << "One" << false << QStringList { "t1", "t2" };
        // The same library does give its album in the "albums, Gone" row. Here t5 is hidden by the
        // library's flag, although the track itself is live.
        QTest::newRow("tracks, Gone") << "tracks"
                                      << "Gone" << false << QStringList {};
        QTest::newRow("streamed tracks, all") << "streamed tracks"
                                              << "" << false << QStringList { "t1", "t2", "t4" };
        QTest::newRow("streamed tracks, One") << "streamed tracks"
                                              << "One" << false << QStringList { "t1", "t2" };
        QTest::newRow("streamed tracks, Gone") << "streamed tracks"
                                               << "Gone" << false << QStringList {};
        QTest::newRow("streamed tracks, no such library") << "streamed tracks"
                                                          << "None" << false << QStringList {};
        QTest::newRow("track ids, all") << "track ids"
                                        << "" << false << QStringList { "t1", "t2", "t4" };
        QTest::newRow("track ids, Two") << "track ids"
                                        << "Two" << false << QStringList { "t4" };
        QTest::newRow("track ids, no such library") << "track ids"
                                                    << "None" << false << QStringList {};
    }

    void lists()
    {
        QFETCH(QString, kind);
        QFETCH(QString, library);
        QFETCH(bool, showUnused);
        QFETCH(QStringList, expected);
        const qint64 idLibrary = library.isEmpty() ? -1 : (library == "None" ? 999 : id(library));
        LogCapture log;
        QCOMPARE(list(kind, idLibrary, showUnused), expected);
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
    }

    void libraries()
    {
        QCOMPARE(names(db().getLibraries(false)), (QStringList { "One", "Two" }));
        QCOMPARE(names(db().getLibraries(true)), (QStringList { "Gone", "One", "Two" }));
    }

    // Only the first artist slot counts for an album's track artists.
    void albumTrackArtists()
    {
        // t1 names "Artist live" in slot 1 and "Artist second slot" in slot 2, and just the first
        // is returned. Dead One is empty because t3 is deleted, Live Two because t4's artist sits
        // in slot 4.
        QCOMPARE(names(db().getAlbumTrackArtists(id("Live One"))), QStringList { "Artist live" });
        QCOMPARE(names(db().getAlbumTrackArtists(id("Dead One"))), QStringList {});
        QCOMPARE(names(db().getAlbumTrackArtists(id("Live Two"))), QStringList {});
    }

    // Genres come by parent id, then by name byte-wise; a genre that is only
    // the parent of a used genre is not itself used.
    void genres()
    {
        // The loop compares neighbours, so 283 pairs prove the order of all 284 genres. Top-level
        // genres have the parent -1 and therefore come first.
        QList<ZelGenre> all = db().getGenres(-1, true).toList();
        QCOMPARE(all.size(), 284);
        QCOMPARE(all.first().idParent, qint64(-1));
        for (int i = 1; i < all.size(); ++i) {
            const ZelGenre &before = all.at(i - 1);
            const ZelGenre &after = all.at(i);
            // Names are compared as UTF-8 bytes because QString compares UTF-16 units, which puts
            // some characters in a different order.
            QVERIFY(before.idParent < after.idParent
                || (before.idParent == after.idParent && before.Name.toUtf8() <= after.Name.toUtf8()));
        }

        QList<ZelGenre> used = db().getGenres(-1, false).toList();
        // t1 uses genre 2 and t4 uses genre 284. The latter is at the top level with parent -1,
        // while 2 has parent 1, so 284 comes first. Genre 3 belongs to the deleted t3 and is left
        // out.
        QCOMPARE(used.size(), 2);
        QCOMPARE(used.at(0).id, qint64(284));
        QCOMPARE(used.at(1).id, qint64(2));
        QCOMPARE(used.at(1).idParent, qint64(1));
        QCOMPARE(names(db().getGenres(id("One"), true)), QStringList { "Symphonies" });
        QCOMPARE(names(db().getGenres(id("Gone"), false)), QStringList {});
    }

    void coverArts()
    {
        MediaDbRows &rows = m_fixture->rows();
        const qint64 front = rows.coverArt(id("Live One"), "front.jpg");
        const qint64 back = rows.coverArt(id("Live Two"), "back.jpg");
        QVERIFY(rows.exec("update CoverArt set MaxAxisResolution = 600"));
        QList<ZelCoverArt> covers = db().getCoverArts().toList();
        QCOMPARE(covers.size(), 2);
        QCOMPARE(covers.at(0).id, front);
        QCOMPARE(covers.at(0).idAlbum, id("Live One"));
        QCOMPARE(covers.at(0).maxAxisResolution, 600);
        QCOMPARE(covers.at(1).id, back);
        QVERIFY(rows.exec("delete from CoverArt"));
    }

    void playlistsAndRadios()
    {
        MediaDbRows &rows = m_fixture->rows();
        QVERIFY(db().getPlaylists().isEmpty());
        QVERIFY(db().getRadios().isEmpty());

        const qint64 first = DbRows::insert(
            db(), "insert into Playlist (Name, FileName) values (?, ?)", { "First", "a.m3u" });
        const qint64 second = DbRows::insert(
            db(), "insert into Playlist (Name, FileName) values (?, ?)", { "Second", "b.m3u" });
        // The entries go in with 2 in the last column before 1, so a list in insertion order would
        // start with t2. The check below expects t1 first.
        QVERIFY(rows.exec("insert into PlaylistEntry values (?, 1, ?, 2)", { second, id("t2") }));
        QVERIFY(rows.exec("insert into PlaylistEntry values (?, 1, ?, 1)", { second, id("t1") }));
        const QList<ZelPlaylist> playlists = db().getPlaylists();
        QCOMPARE(playlists.size(), 2);
        QCOMPARE(playlists.at(0).id, first);
        QVERIFY(playlists.at(0).entries.isEmpty());
        QCOMPARE(playlists.at(1).entries.size(), 2);
        QCOMPARE(playlists.at(1).entries.at(0).idEntry(), id("t1"));
        QVERIFY(m_fixture->cache().playlists.contains(second));

        const qint64 radio = DbRows::insert(
            db(), "insert into Radio (Title, Url, idGenre) values (?, ?, ?)", { "Jazz FM", "u", 284 });
        const QList<ZelRadio> radios = db().getRadios();
        QCOMPARE(radios.size(), 1);
        QCOMPARE(radios.first().id, radio);
        QCOMPARE(radios.first().genre.Name, QString("Other"));
        QVERIFY(rows.exec("delete from Playlist"));
        QVERIFY(rows.exec("delete from Radio"));
    }

    // Two handles over one list are separate statements: asking again leaves
    // the earlier cursor where it was.
    void listsAreIndependent()
    {
        ZelQueryResult<ZelAlbum> first = db().getAlbums(-1, true);
        // next() moves from the first row to the second, so this cursor stands in the middle of
        // its list while the other one is read to the end. A shared statement would move it.
        QVERIFY(first.next());
        const qint64 second = first.current().id;
        ZelQueryResult<ZelAlbum> again = db().getAlbums(-1, true);
        QCOMPARE(again.toList().size(), 5);
        QCOMPARE(first.current().id, second);
    }

    // A failed list statement is reported and gives an empty cursor.
    void failedList()
    {
        // With the table renamed, the statement cannot run. The capture starts after the rename,
        // so the lines it holds come from the query and not from the set-up.
        QVERIFY(rows().exec("alter table Conductor rename to ConductorAway"));
        LogCapture log;
        QVERIFY(db().getConductors(-1, true).toList().isEmpty());
        QVERIFY(log.contains("***** DB error *****"));
        QVERIFY(log.contains("Wrong query in ZelSqlQueryResult<T>::rewind()"));
        QVERIFY(rows().exec("alter table ConductorAway rename to Conductor"));
    }

    // Unlike a list query, which turns a failure into an empty cursor, forEachTrack() reports it
    // through its return value. The callback must not have run at all.
    void failedTrackStream()
    {
        QVERIFY(rows().exec("alter table Track rename to TrackAway"));
        LogCapture log;
        int handed = 0;
        QVERIFY(!db().forEachTrack(-1, [&](const ZelTrack &) { ++handed; }));
        QCOMPARE(handed, 0);
        QVERIFY(log.contains("***** DB error *****"));
        QVERIFY(rows().exec("alter table TrackAway rename to Track"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestZelMediaDbLists)
#include "tst_zelmediadb_lists.moc"
