/*
 * Checks which tracks and genres the ZelMediaDb queries return for a given artist, other linked
 * member, album, library or parent genre. initTestCase fills one shared collection whose track
 * titles say how each track is linked, and the artist and member tests compare the titles a query
 * gives back with the expected ones. Tests that need exact contents, or that damage the schema,
 * open a database of their own on a ScratchStore. The shared collection must be complete before a
 * query runs, so a new track there can change what several tests expect.
 */
#include "logcapture.h"
#include "mediadbfixture.h"

#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Reads current() before the first next(), so the cursor has to arrive standing on its first row;
// an empty result is invalid from the start and gives an empty list. Row order is kept, which
// tracksOfAlbumByModification depends on.
QStringList titles(ZelQueryResult<ZelTrack> tracks)
{
    QStringList result;
    for (; tracks.isValid(); tracks.next())
        result.append(tracks.current().Title);
    return result;
}

// Takes the list by value, so the caller's list keeps its order. Duplicates survive the sort, so a
// query that returns a track twice still fails the comparison.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// One collection for every query: two live libraries and one marked deleted,
// each track named after what links it.
class TestZelMediaDbMembers : public QObject
{
    Q_OBJECT

private:
    // Set in initTestCase and released in cleanupTestCase; db() dereferences it without a check,
    // so it may be used only between the two.
    std::unique_ptr<MediaDbFixture> m_fixture;
    // The ids hold -1 until initTestCase fills them. The queries take -1 as "any library", so an
    // unset library id would widen a query instead of failing it.
    qint64 m_lib1 = -1;
    qint64 m_lib2 = -1;
    qint64 m_libGone = -1;
    qint64 m_artist = -1;
    qint64 m_otherArtist = -1;
    qint64 m_album = -1;
    qint64 m_album2 = -1;
    QHash<QString, qint64> m_members; // table -> the member linked in the fixture

    ZelMediaDb &db() { return m_fixture->db(); }

private slots:
    // A failing QVERIFY returns from this function at once and leaves the later ids at -1; Qt Test
    // then skips the test functions.
    void initTestCase()
    {
        m_fixture.reset(new MediaDbFixture);
        QVERIFY(db().isOpen());
        MediaDbRows &rows = m_fixture->rows();

        m_lib1 = rows.library(QStringLiteral("One"));
        m_lib2 = rows.library(QStringLiteral("Two"));
        m_libGone = rows.library(QStringLiteral("Gone"), true);
        m_album = rows.album(m_lib1, QStringLiteral("Shared"));
        m_album2 = rows.album(m_lib2, QStringLiteral("Second"));
        const qint64 plainAlbum = rows.album(m_lib1, QStringLiteral("Plain"));

        m_artist = rows.named(QStringLiteral("Artist"), QStringLiteral("Star"));
        m_otherArtist = rows.named(QStringLiteral("Artist"), QStringLiteral("Other"));

        // Artist links: third slot only; album artist only; both ways;
        // deleted; other library; in a library marked deleted.
        const qint64 slot3 = rows.track(m_lib1, plainAlbum, QStringLiteral("slot3"));
        // The list gives the slots in order and 0 leaves one empty, so the wanted artist stands
        // third here, behind another artist. A query that read just the first slot would miss this
        // track.
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), slot3, {m_otherArtist, 0, m_artist}));
        rows.track(m_lib1, m_album, QStringLiteral("albumOnly"));
        // Linked to the artist twice, by its own slot and through m_album. The expected lists name
        // it once, so the query must not return one row per link.
        const qint64 both = rows.track(m_lib1, m_album, QStringLiteral("both"));
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), both, {m_artist}));
        const qint64 gone = rows.track(m_lib1, plainAlbum, QStringLiteral("deleted"), true);
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), gone, {m_artist}));
        // Reaches the artist through the album alone, so the deleted mark has to be honoured on
        // that path as well as on the slot path. Its id is not needed, as no slot row is written.
        const qint64 goneByAlbum = rows.track(m_lib1, m_album, QStringLiteral("deletedAlbumTrack"), true);
        Q_UNUSED(goneByAlbum);
        const qint64 lib2 = rows.track(m_lib2, m_album2, QStringLiteral("lib2"));
        // Fourth slot, with the first three empty. The album of this track belongs to the other
        // artist, so the slot is its only link to the wanted one.
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), lib2, {0, 0, 0, m_artist}));
        // The track itself is live; only its library is marked deleted. Queries over all libraries
        // are expected to return it, so the library's mark does not hide its tracks.
        const qint64 inGoneLibrary = rows.track(m_libGone, -1, QStringLiteral("goneLibrary"));
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), inGoneLibrary, {m_artist}));
        const qint64 unrelated = rows.track(m_lib2, -1, QStringLiteral("unrelated"));
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), unrelated, {m_otherArtist}));
        // This link is what ties albumOnly, both and deletedAlbumTrack to the artist, through the
        // album they share.
        QVERIFY(rows.link(QStringLiteral("Album_Artist"), m_album, m_artist));
        QVERIFY(rows.link(QStringLiteral("Album_Artist"), m_album2, m_otherArtist));

        // One member per single-link table, linked from a track in each
        // library, from a deleted track and from a track of the deleted
        // library.
        const QList<QPair<QString, QString>> singles = {
            {"Track_Composer", "Composer"},   {"Track_Grouping", "Grouping"},
            {"Track_Conductor", "Conductor"}, {"Track_Orchestra", "Orchestra"},
        };
        for (const auto &single : singles)
            m_members.insert(single.first, rows.named(single.second, single.second + QStringLiteral(" one")));
        m_members.insert(QStringLiteral("Track_Genre"), rows.genre(QStringLiteral("Test genre")));
        m_members.insert(QStringLiteral("Track_Instrument"),
                         rows.named(QStringLiteral("Instrument"), QStringLiteral("Cello")));
        // QHash has no fixed order, which does no harm because each title starts with its table
        // name. Six tables with four tracks each add 24 tracks, 18 of them live.
        for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
            const QString table = it.key();
            // Captures the iterator by reference, so it must be called within the same pass of the
            // loop, as it is below.
            const auto linkTrack = [&](qint64 idLibrary, const QString &title, bool deleted) {
                const qint64 track = rows.track(idLibrary, -1, title, deleted);
                // Instruments are stored in slots like track artists, not as a single link. The
                // member goes into the second slot, so a query has to look past an empty first
                // one.
                if (table == QLatin1String("Track_Instrument"))
                    return rows.slotRow(table, track, {0, it.value()});
                return rows.link(table, track, it.value());
            };
            QVERIFY(linkTrack(m_lib1, table + QStringLiteral(" lib1"), false));
            QVERIFY(linkTrack(m_lib2, table + QStringLiteral(" lib2"), false));
            QVERIFY(linkTrack(m_lib1, table + QStringLiteral(" deleted"), true));
            QVERIFY(linkTrack(m_libGone, table + QStringLiteral(" goneLibrary"), false));
        }
    }

    void cleanupTestCase()
    {
        m_fixture.reset();
    }

    // The library values 1 and 2 are labels, not database ids; tracksByArtist turns them into
    // m_lib1 and m_lib2 and anything else into -1.
    void tracksByArtist_data()
    {
        QTest::addColumn<qint64>("library");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all libraries")
            << qint64(-1) << QStringList{"slot3", "albumOnly", "both", "lib2", "goneLibrary"};
        QTest::newRow("one library, both groups filtered")
            << qint64(1) << QStringList{"slot3", "albumOnly", "both"};
        QTest::newRow("other library") << qint64(2) << QStringList{"lib2"};
    }

    void tracksByArtist()
    {
        QFETCH(qint64, library);
        QFETCH(QStringList, expected);
        const qint64 idLibrary = library == 1 ? m_lib1 : library == 2 ? m_lib2 : -1;
        QCOMPARE(sorted(titles(db().getTracksByArtist(m_artist, idLibrary))), sorted(expected));
    }

    // Below 0 the artist and instrument queries list every live track; the
    // single-link queries bind it like any id and match nothing.
    void negativeMember()
    {
        // No artist and no library filter: the 24 live tracks added by initTestCase are 6 from the
        // artist part and 3 for each of 6 link tables. contains() compares whole titles, so
        // "Track_Genre deleted" would not count as "deleted".
        QStringList live = titles(db().getTracksByArtist(-1, -1));
        QVERIFY(!live.isEmpty());
        QVERIFY(!live.contains(QStringLiteral("deleted")));
        QVERIFY(live.contains(QStringLiteral("goneLibrary")));
        QCOMPARE(sorted(titles(db().getTracksByInstrument(-1, -1))), sorted(live));
        // Any negative member id means the same, so -1 and -5 must agree, while the library filter
        // still applies.
        QCOMPARE(sorted(titles(db().getTracksByArtist(-1, m_lib2))),
                 sorted(titles(db().getTracksByInstrument(-5, m_lib2))));
        // initTestCase makes many tracks with album -1, yet asking for album -1 must not return
        // them. The joined titles in the failure message show which tracks slipped in.
        for (const QStringList &none : {titles(db().getTracksByComposer(-1, -1)),
                                        titles(db().getTracksByGenre(-1, -1)),
                                        titles(db().getTracksByGrouping(-1, -1)),
                                        titles(db().getTracksByConductor(-1, -1)),
                                        titles(db().getTracksByOrchestra(-1, -1)),
                                        titles(db().getTrackFromAlbum(-1, -1, false))})
            QVERIFY2(none.isEmpty(), qPrintable(none.join(", ")));
    }

    // Two rows for each of six tables. The suffixes are those initTestCase appended to the table
    // name; " deleted" is in neither list because such tracks must stay hidden.
    void tracksBySingleMember_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("library");
        QTest::addColumn<QStringList>("suffixes");
        const QStringList tables = {"Track_Composer", "Track_Genre", "Track_Grouping",
                                    "Track_Conductor", "Track_Orchestra", "Track_Instrument"};
        for (const QString &table : tables) {
            QTest::newRow(qPrintable(table + " all")) << table << qint64(-1)
                                                      << QStringList{" lib1", " lib2", " goneLibrary"};
            QTest::newRow(qPrintable(table + " library")) << table << qint64(2) << QStringList{" lib2"};
        }
    }

    void tracksBySingleMember()
    {
        QFETCH(QString, table);
        QFETCH(qint64, library);
        QFETCH(QStringList, suffixes);
        const qint64 idLibrary = library == 2 ? m_lib2 : -1;
        // value() gives 0 for an unknown key, so the table names in the data rows must match the
        // keys of m_members exactly.
        const qint64 member = m_members.value(table);
        ZelQueryResult<ZelTrack> tracks;
        // The last branch takes whatever is left, so a table added to the data rows needs its own
        // branch here or it is queried as an instrument.
        if (table == QLatin1String("Track_Composer"))
            tracks = db().getTracksByComposer(member, idLibrary);
        else if (table == QLatin1String("Track_Genre"))
            tracks = db().getTracksByGenre(member, idLibrary);
        else if (table == QLatin1String("Track_Grouping"))
            tracks = db().getTracksByGrouping(member, idLibrary);
        else if (table == QLatin1String("Track_Conductor"))
            tracks = db().getTracksByConductor(member, idLibrary);
        else if (table == QLatin1String("Track_Orchestra"))
            tracks = db().getTracksByOrchestra(member, idLibrary);
        else
            tracks = db().getTracksByInstrument(member, idLibrary);
        // Rebuilds the full titles, for example "Track_Genre" and " lib2" give "Track_Genre lib2".
        QStringList expected;
        for (const QString &suffix : suffixes)
            expected.append(table + suffix);
        QCOMPARE(sorted(titles(tracks)), sorted(expected));
    }

    void tracksOfAlbumByModification()
    {
        // Locals are destroyed in reverse order, so the database goes before the store declared
        // ahead of it.
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 lib1 = rows.library(QStringLiteral("A"));
        const qint64 lib2 = rows.library(QStringLiteral("B"));
        const qint64 album = rows.album(lib1);
        const QDateTime base(QDate(2012, 5, 1), QTime(10, 0), Qt::UTC);
        // Inserted out of time order, so rows returned in insertion order would give "late" first
        // and fail.
        rows.track(lib1, album, QStringLiteral("late"), false, base.addDays(3));
        rows.track(lib1, album, QStringLiteral("early"), false, base.addDays(1));
        // The oldest track sits in library B but in an album of library A. It must come first when
        // all libraries are asked for and vanish when only A is.
        rows.track(lib2, album, QStringLiteral("other library"), false, base);
        rows.track(lib1, album, QStringLiteral("middle"), false, base.addDays(2));
        rows.track(lib1, album, QStringLiteral("deleted"), true, base.addDays(2));
        rows.track(lib1, rows.album(lib1), QStringLiteral("other album"), false, base);

        // With true the rows come oldest first, so this list is compared unsorted. With false no
        // order is promised, and the last check sorts both sides.
        QCOMPARE(titles(db.getTrackFromAlbum(album, lib1, true)), QStringList({"early", "middle", "late"}));
        QCOMPARE(titles(db.getTrackFromAlbum(album, -1, true)),
                 QStringList({"other library", "early", "middle", "late"}));
        QCOMPARE(sorted(titles(db.getTrackFromAlbum(album, lib1, false))),
                 sorted({"early", "middle", "late"}));
    }

    void tracksToUpdate()
    {
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 lib1 = rows.library(QStringLiteral("A"));
        const qint64 lib2 = rows.library(QStringLiteral("B"));
        // The last argument marks the track for update; the empty QDateTime only fills the place
        // before it. "clean" leaves the mark out and must not be returned.
        rows.track(lib1, -1, QStringLiteral("a"), false, QDateTime(), true);
        rows.track(lib1, -1, QStringLiteral("clean"));
        rows.track(lib1, -1, QStringLiteral("deleted"), true, QDateTime(), true);
        rows.track(lib2, -1, QStringLiteral("b"), false, QDateTime(), true);
        QCOMPARE(sorted(titles(db.getTracksToUpdate(-1))), QStringList({"a", "b"}));
        QCOMPARE(titles(db.getTracksToUpdate(lib2)), QStringList({"b"}));
    }

    // Adds genres to the shared collection, so checks on top-level genres cannot rely on a fixed
    // number. "Grandchild" hangs below "Leaf" and must not appear, as only direct children are
    // listed.
    void genreChildren()
    {
        MediaDbRows &rows = m_fixture->rows();
        const qint64 parent = rows.genre(QStringLiteral("Parent"));
        const qint64 leaf = rows.genre(QStringLiteral("Leaf"), parent);
        rows.genre(QStringLiteral("Second leaf"), parent);
        rows.genre(QStringLiteral("Grandchild"), leaf);

        QStringList children;
        for (const ZelGenre &genre : db().getGenreChildren(parent).toList()) {
            QCOMPARE(genre.idParent, parent);
            children.append(genre.Name);
        }
        QCOMPARE(sorted(children), QStringList({"Leaf", "Second leaf"}));
        QVERIFY(db().getGenreChildren(rows.genre(QStringLiteral("Lonely"))).toList().isEmpty());

        // Parent -1 lists the top level. The expected number is read from the table itself, so
        // genres added elsewhere do not upset the check.
        const QList<ZelGenre> top = db().getGenreChildren(-1).toList();
        QCOMPARE(qint64(top.size()), rows.value("select count(*) from GenreTree where idParent = -1").toLongLong());
        QVERIFY(std::all_of(top.cbegin(), top.cend(), [](const ZelGenre &g) { return g.idParent == -1; }));
    }

    // A statement that cannot run is reported and answered with an empty
    // cursor, never an error for the caller.
    void failedStatementGivesEmptyResult()
    {
        // Uses its own store because dropping the table would break the tests that share the
        // fixture.
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        QVERIFY(rows.exec(QStringLiteral("drop table Track_Composer")));
        // Created after the table is dropped and just before the query, so the messages checked
        // below belong to the failing query.
        LogCapture log;
        QVERIFY(!db.getTracksByComposer(1, -1).isValid());
        QVERIFY(log.contains(QStringLiteral("***** DB error *****")));
        QVERIFY(log.contains(QStringLiteral("Wrong query in ZelSqlQueryResult<T>::rewind()")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestZelMediaDbMembers)
#include "tst_zelmediadb_members.moc"
