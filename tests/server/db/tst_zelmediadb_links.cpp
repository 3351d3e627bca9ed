/*
 * Checks that the link look-ups of ZelMediaDb answer the same from the file and from the cache,
 * for present and missing links alike. Tests write rows through rows(), ask through db() and
 * inspect what stayed behind in cache(). Renaming a table away shows which answers come from
 * memory, because a statement on that table fails and logs an error. Some tests fill the cache up
 * front with prepareCaches(), and the last two let other threads, each with a ZelMediaDb of its
 * own, share the one cache. Rows are normally written before their key is first looked up, since a
 * remembered "no link" hides a later row.
 */
#include "logcapture.h"
#include "mediadbfixture.h"
#include "recordids.h"
#include "zeleditedlistitem.h"
#include "zelfulltrackinfo.h"
#include "zeltracklinks.h"

#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

// Link look-ups, each test on a file and a cache of its own.
class TestZelMediaDbLinks : public QObject
{
    Q_OBJECT

private:
    // Owns the database, the cache and the row writer. It is replaced for every test function and
    // every data row, so references obtained from the accessors below must not outlive a test.
    std::unique_ptr<MediaDbFixture> m_fixture;
    // Set anew by init() for each data row; -1 stands for "no row", as in the answers of the
    // look-ups.
    qint64 m_library = -1;
    qint64 m_album = -1;

    ZelMediaDb &db() { return m_fixture->db(); }
    ZelMediaDbCache &cache() { return m_fixture->cache(); }
    MediaDbRows &rows() { return m_fixture->rows(); }

    // Hides a table from every statement, as a locked or damaged file would,
    // and brings it back.
    void hide(const QString &table)
    {
        // A table name cannot be bound as a parameter, so it is joined into the statement. A
        // failing QVERIFY returns from this helper only: the test is marked as failed, but its
        // caller carries on.
        QVERIFY(rows().exec("alter table " + table + " rename to Hidden_" + table));
    }
    void unhide(const QString &table)
    {
        QVERIFY(rows().exec("alter table Hidden_" + table + " rename to " + table));
    }

private slots:
    // Qt Test calls this before each data row, and a failure here keeps the test function from
    // running on a half-built fixture.
    void init()
    {
        m_fixture.reset(new MediaDbFixture);
        QVERIFY(db().isOpen());
        m_library = rows().library();
        m_album = rows().album(m_library);
    }

    // Also runs after a failed row. It destroys the old fixture before init() builds the next one;
    // reset(new ...) by itself would construct the new fixture while the old one still existed.
    void cleanup() { m_fixture.reset(); }

    // Artists and instruments are both four-slot links and answer alike.
    void slotLinks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("artists") << "Artist";
        QTest::newRow("instruments") << "Instrument";
    }

    void slotLinks()
    {
        QFETCH(QString, kind);
        const bool artists = kind == QLatin1String("Artist");
        const QString table = "Track_" + kind;
        const auto slotIds = [&](qint64 idTrack) {
            return artists ? db().getTrackArtistIds(idTrack) : db().getTrackInstrumentIds(idTrack);
        };
        // Turns the records into their ids, so that both look-ups can be held against the same
        // list. An empty slot yields a record whose id is -1.
        const auto records = [&](qint64 idTrack) {
            return artists ? ids(db().getTrackArtists(idTrack).toList())
                           : ids(db().getTrackInstruments(idTrack).toList());
        };

        // Linked to slots one and three further down, so that a gap has to keep its position.
        const qint64 first = rows().named(kind, "First");
        const qint64 third = rows().named(kind, "Third");
        const qint64 onlyFirst = rows().track(m_library, m_album, "only first");
        const qint64 firstAndThird = rows().track(m_library, m_album, "first and third");
        const qint64 none = rows().track(m_library, m_album, "none");
        QVERIFY(rows().slotRow(table, onlyFirst, { first }));
        QVERIFY(rows().slotRow(table, firstAndThird, { first, 0, third }));

        // A track with a row answers four positions, the unused ones as -1: { first, 0, third } is
        // read back as { first, -1, third, -1 }. A track without a row answers an empty list, not
        // four times -1. The round brackets around the braces keep their commas from splitting the
        // macro's arguments.
        QCOMPARE(slotIds(onlyFirst), QList<qint64>({ first, -1, -1, -1 }));
        QCOMPARE(records(onlyFirst), QList<qint64>({ first, -1, -1, -1 }));
        QCOMPARE(slotIds(firstAndThird), QList<qint64>({ first, -1, third, -1 }));
        QCOMPARE(records(firstAndThird), QList<qint64>({ first, -1, third, -1 }));
        QVERIFY(slotIds(none).isEmpty());
        QVERIFY(records(none).isEmpty());

        // Remembered, the missing row too: a row written behind the cache's
        // back is not seen.
        QVERIFY(rows().slotRow(table, none, { third }));
        QVERIFY(slotIds(none).isEmpty());
        // The default { 99 } tells a remembered empty list from no entry at all: without an entry
        // the value would be { 99 } and the comparison would fail.
        QCOMPARE(artists ? cache().trackArtistIds.value(none, { 99 })
                         : cache().trackInstrumentIds.value(none, { 99 }),
            QList<qint64>());
    }

    void singleLinks_data()
    {
        QTest::addColumn<QString>("table");
        // The table that holds the linked record. It cannot be derived from the link table's name,
        // as Track_Genre points into GenreTree and Album_Artist into Artist.
        QTest::addColumn<QString>("record");
        QTest::newRow("composer") << "Track_Composer"
                                  << "Composer";
        QTest::newRow("conductor") << "Track_Conductor"
                                   << "Conductor";
        QTest::newRow("orchestra") << "Track_Orchestra"
                                   << "Orchestra";
        QTest::newRow("grouping") << "Track_Grouping"
                                  << "Grouping";
        QTest::newRow("genre") << "Track_Genre"
                               << "GenreTree";
        QTest::newRow("album artist") << "Album_Artist"
                                      << "Artist";
    }

    // The id and the record agree, a missing link answers -1 and an empty
    // record, and both answers are remembered.
    void singleLinks()
    {
        QFETCH(QString, table);
        QFETCH(QString, record);
        const qint64 linked
            = record == QLatin1String("GenreTree") ? rows().genre("Linked") : rows().named(record, "Linked");
        // The album link belongs to an album, so its owner is the one from init() and its unlinked
        // counterpart is a second album; the other links belong to tracks.
        const bool album = table == QLatin1String("Album_Artist");
        const qint64 owner = album ? m_album : rows().track(m_library, m_album, "owner");
        const qint64 bare
            = album ? rows().album(m_library, "Bare") : rows().track(m_library, m_album, "bare");
        QVERIFY(rows().link(table, owner, linked));

        // Returns the answer of the id look-up, then id and name from the record look-up. The
        // record is asked for first, so on the first call for an owner it is the record look-up
        // that meets the cold cache. The return type is spelled out because a lambda cannot deduce
        // one from a braced list.
        const auto lookUp = [&](qint64 id) -> QPair<qint64, QPair<qint64, QString>> {
            if (table == QLatin1String("Track_Composer")) {
                const ZelComposer r = db().getTrackComposer(id);
                return { db().getTrackComposerId(id), { r.id, r.Name } };
            }
            if (table == QLatin1String("Track_Conductor")) {
                const ZelConductor r = db().getTrackConductor(id);
                return { db().getTrackConductorId(id), { r.id, r.Name } };
            }
            if (table == QLatin1String("Track_Orchestra")) {
                const ZelOrchestra r = db().getTrackOrchestra(id);
                return { db().getTrackOrchestraId(id), { r.id, r.Name } };
            }
            if (table == QLatin1String("Track_Grouping")) {
                const ZelGrouping r = db().getTrackGrouping(id);
                return { db().getTrackGroupingId(id), { r.id, r.Name } };
            }
            if (table == QLatin1String("Track_Genre")) {
                const ZelGenre r = db().getTrackGenre(id);
                return { db().getTrackGenreId(id), { r.id, r.Name } };
            }
            // Album_Artist is the one table left at this point; a new row in the data needs a
            // branch above, or it is looked up as an album.
            const ZelArtist r = db().getAlbumArtist(id);
            return { db().getAlbumArtistId(id), { r.id, r.Name } };
        };

        const auto found = lookUp(owner);
        QCOMPARE(found.first, linked);
        QCOMPARE(found.second.first, linked);
        QCOMPARE(found.second.second, QStringLiteral("Linked"));
        const auto missing = lookUp(bare);
        QCOMPARE(missing.first, qint64(-1));
        QCOMPARE(missing.second.first, qint64(-1));
        QVERIFY(missing.second.second.isEmpty());

        // Answered from memory from now on: with the table gone no statement
        // runs, so nothing is logged and the answers stand.
        hide(table);
        // Created after the rename, so that only the look-ups below can add errors to it.
        LogCapture log;
        QCOMPARE(lookUp(owner).first, linked);
        QCOMPARE(lookUp(owner).second.second, QStringLiteral("Linked"));
        QCOMPARE(lookUp(bare).first, qint64(-1));
        QCOMPARE(lookUp(bare).second.first, qint64(-1));
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
        unhide(table);
    }

    // A failed statement answers "no link" but is not remembered: once the
    // file answers again, so does the look-up.
    void failedStatementIsNotRemembered_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("composer id") << "Track_Composer";
        QTest::newRow("genre record") << "Track_Genre";
        QTest::newRow("album artist") << "Album_Artist";
        QTest::newRow("artist slots") << "Track_Artist";
        QTest::newRow("instrument slots") << "Track_Instrument";
        QTest::newRow("cover art ids") << "CoverArt";
        // The whole text picks the look-up, its first word names the table to hide. This lets two
        // rows share the CoverArt table.
        QTest::newRow("cover art records") << "CoverArt records";
    }

    void failedStatementIsNotRemembered()
    {
        QFETCH(QString, table);
        const qint64 track = rows().track(m_library, m_album, "track");
        qint64 expected = -1;
        // Holds whichever look-up the row selects, so that exactly the same call runs once with
        // the table hidden and once with it back. The lambdas refer to track by reference and are
        // called only within this function.
        std::function<qint64()> lookUp;
        if (table == QLatin1String("Track_Composer")) {
            expected = rows().named("Composer", "C");
            rows().link(table, track, expected);
            lookUp = [&] { return db().getTrackComposerId(track); };
        } else if (table == QLatin1String("Track_Genre")) {
            expected = rows().genre("G");
            rows().link(table, track, expected);
            lookUp = [&] { return db().getTrackGenre(track).id; };
        } else if (table == QLatin1String("Album_Artist")) {
            expected = rows().named("Artist", "A");
            rows().link(table, m_album, expected);
            lookUp = [&] { return db().getAlbumArtistId(m_album); };
        } else if (table == QLatin1String("Track_Artist")) {
            expected = rows().named("Artist", "A");
            rows().slotRow(table, track, { expected });
            lookUp = [&] { return db().getTrackArtistIds(track).value(0, -1); };
        } else if (table == QLatin1String("Track_Instrument")) {
            expected = rows().named("Instrument", "I");
            rows().slotRow(table, track, { expected });
            lookUp = [&] { return db().getTrackInstruments(track).current().id; };
        } else {
            // Covers are stored for the album, and the track reaches them through the album it
            // belongs to.
            expected = rows().coverArt(m_album, "front.jpg");
            if (table == QLatin1String("CoverArt"))
                lookUp = [&] { return db().getAlbumCoverArtIds(m_album).value(0, -1); };
            else
                lookUp = [&] { return db().getTrackCoverArts(track).current().id; };
        }
        // "CoverArt records" gives "CoverArt"; a name without a space comes back whole.
        const QString hidden = table.section(' ', 0, 0);

        // Hidden before the first look-up. Had lookUp() run earlier, the answer could come from
        // the cache and no statement would fail.
        hide(hidden);
        {
            LogCapture log;
            QCOMPARE(lookUp(), qint64(-1));
            QVERIFY(log.contains("***** DB error *****"));
        }
        unhide(hidden);
        // Had the failure been stored as "no link", this second call would still answer -1.
        QCOMPARE(lookUp(), expected);
    }

    // After the start-up load every live track answers from memory, a
    // missing link as "none"; a track added later is looked up and its
    // missing artists remembered as an empty list.
    void prepareCaches()
    {
        const qint64 artist = rows().named("Artist", "A");
        const qint64 composer = rows().named("Composer", "C");
        const qint64 instrument = rows().named("Instrument", "I");
        const qint64 linked = rows().track(m_library, m_album, "linked");
        // Has a library but no album and no links, so each kind of link is missing for it.
        const qint64 bare = rows().track(m_library, -1, "bare");
        // The last argument marks the track as deleted; the load has to leave it out of the cache.
        const qint64 deleted = rows().track(m_library, m_album, "deleted", true);
        // The 0 leaves the first slot empty, so the artist has to come back in the second
        // position: { -1, artist, -1, -1 }.
        QVERIFY(rows().slotRow("Track_Artist", linked, { 0, artist }));
        QVERIFY(rows().slotRow("Track_Instrument", linked, { instrument }));
        QVERIFY(rows().link("Track_Composer", linked, composer));
        QVERIFY(rows().link("Album_Artist", m_album, artist));

        LogCapture log;
        db().prepareCaches();
        // The filter keeps the messages that begin with "prepare", so this checks that the load
        // logs its start and its end, once each and in that order.
        QCOMPARE(
            log.texts().filter(QRegularExpression("^prepare")), QStringList({ "prepareCaches", "prepared" }));
        QVERIFY(log.anyContains("[ DEBUG ] prepareCaches"));
        QVERIFY(cache().tracks.contains(linked));
        QVERIFY(cache().tracks.contains(bare));
        QVERIFY(!cache().tracks.contains(deleted));

        // Everything below is answered from memory: not even the tables are
        // there any more.
        for (const QString table : { "Track_Artist", "Track_Instrument", "Track_Composer", "Track_Conductor",
                 "Track_Orchestra", "Track_Genre", "Track_Grouping", "Album_Artist", "Track" })
            hide(table);
        // Drops what the load and the renames have logged, so that the error check further down
        // concerns the look-ups alone.
        log.clear();
        QCOMPARE(db().getTrackArtistIds(linked), QList<qint64>({ -1, artist, -1, -1 }));
        QVERIFY(db().getTrackArtistIds(bare).isEmpty());
        QCOMPARE(db().getTrackInstrumentIds(linked), QList<qint64>({ instrument, -1, -1, -1 }));
        // After the load, missing instruments answer four times -1 while missing artists answer an
        // empty list. Code that tests for "no instruments" must cope with both forms, because a
        // look-up in the file answers an empty list, as slotLinks() shows.
        QCOMPARE(db().getTrackInstrumentIds(bare), QList<qint64>({ -1, -1, -1, -1 }));
        QCOMPARE(db().getTrackComposerId(linked), composer);
        QCOMPARE(db().getAlbumArtistId(m_album), artist);
        // The five getters share one signature, which lets a member pointer run through them. The
        // brackets around db().*single are required, since a call binds tighter than the .*
        // operator.
        for (qint64 (ZelMediaDb::*single)(qint64) : { &ZelMediaDb::getTrackComposerId,
                 &ZelMediaDb::getTrackConductorId, &ZelMediaDb::getTrackOrchestraId,
                 &ZelMediaDb::getTrackGenreId, &ZelMediaDb::getTrackGroupingId })
            QCOMPARE((db().*single)(bare), qint64(-1));
        // Album and library come from the cached track itself, which is why the Track table could
        // be hidden as well.
        QCOMPARE(db().getTrackAlbumId(linked), m_album);
        QCOMPARE(db().getTrackLibraryId(bare), m_library);
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
        for (const QString table : { "Track_Artist", "Track_Instrument", "Track_Composer", "Track_Conductor",
                 "Track_Orchestra", "Track_Genre", "Track_Grouping", "Album_Artist", "Track" })
            unhide(table);

        // Written after the load and past the cache, so its first look-up has to go to the file.
        const qint64 later = rows().track(m_library, m_album, "later");
        QVERIFY(db().getTrackArtistIds(later).isEmpty());
        // An empty answer alone would not show that it was stored; the entry has to exist.
        QVERIFY(cache().trackArtistIds.contains(later));
    }

    // A track without artists answers alike whether its entry came from a
    // look-up or from the start-up load: no ids, and no empty artist records
    // in its full record or its links.
    void trackWithoutArtistsAnswersAlikeAfterARestart()
    {
        const qint64 artist = rows().named("Artist", "A");
        const qint64 bare = rows().track(m_library, m_album, "bare");
        const qint64 linked = rows().track(m_library, m_album, "linked");
        QVERIFY(rows().slotRow("Track_Artist", linked, { artist }));

        // Asks for the artists in four ways: the ids, the full record, the links of one track and
        // the links of a list. A difference between any of them after the reload shows up in a
        // single comparison.
        const auto answers = [&](qint64 idTrack) {
            const ZelTrack track = db().getTrack(idTrack);
            return QList<QList<qint64>> { db().getTrackArtistIds(idTrack),
                ids(db().getFullTrackInfo(track).artists), db().getTrackLinks(track).artistIds,
                db().getTrackLinksList(QList<ZelTrack> { track }).value(0).artistIds };
        };
        const QList<QList<qint64>> bareBefore = answers(bare);
        const QList<QList<qint64>> linkedBefore = answers(linked);
        // Four empty lists, one for each way of asking.
        QCOMPARE(bareBefore, QList<QList<qint64>>(4));
        // Only the plain id list is spelled out here; the other three answers are compared with
        // themselves across the reload.
        QCOMPARE(linkedBefore.first(), QList<qint64>({ artist, -1, -1, -1 }));

        // As after a restart: an empty cache loaded at start-up.
        cache().clear();
        // Needs the emptied cache: otherwise entries left by the look-ups above could answer in
        // place of loaded ones.
        db().prepareCaches();
        QCOMPARE(answers(bare), bareBefore);
        QCOMPARE(answers(linked), linkedBefore);
    }

    // A link table that cannot be read at start-up is left to the look-ups
    // rather than answering "no link" for every track.
    void prepareCachesWithUnreadableTable()
    {
        const qint64 composer = rows().named("Composer", "C");
        const qint64 track = rows().track(m_library, m_album, "track");
        QVERIFY(rows().link("Track_Composer", track, composer));
        hide("Track_Composer");
        {
            LogCapture log;
            db().prepareCaches();
            QVERIFY(log.contains("***** DB error *****"));
            // The unreadable table does not stop the load, which still reaches its closing
            // message.
            QVERIFY(log.contains("prepared"));
        }
        unhide("Track_Composer");
        // No entry is the right state here. A stored -1 would hide the composer from the look-up
        // that follows, although the table is readable again.
        QVERIFY(!cache().trackComposerIds.contains(track));
        QCOMPARE(db().getTrackComposerId(track), composer);
        QCOMPARE(db().getTrackConductorId(track), qint64(-1));
    }

    void albumAndLibraryOfTrack()
    {
        const qint64 track = rows().track(m_library, m_album, "track");
        QCOMPARE(db().getTrackAlbumId(-1), qint64(-1));
        QCOMPARE(db().getTrackLibraryId(-1), qint64(-1));
        // An id beyond the only track written, so it matches no row.
        QCOMPARE(db().getTrackAlbumId(track + 100), qint64(-1));
        // Neither the negative id nor the unknown one has left an entry. It also shows that
        // writing through rows() does not fill the cache.
        QVERIFY(cache().tracks.isEmpty());
        QCOMPARE(db().getTrackAlbumId(track), m_album);
        QCOMPARE(db().getTrackLibraryId(track), m_library);
        QVERIFY(cache().tracks.contains(track));
    }

    void coverArts()
    {
        const qint64 front = rows().coverArt(m_album, "front.jpg");
        const qint64 back = rows().coverArt(m_album, "back.jpg");
        const qint64 bare = rows().album(m_library, "Bare");
        const qint64 track = rows().track(m_library, m_album, "track");

        // Ids are given in ascending order of insertion, so front comes before back. The answer is
        // sorted first, which leaves the order of the look-up open.
        QList<qint64> expected { front, back };
        QList<qint64> found = db().getAlbumCoverArtIds(m_album);
        std::sort(found.begin(), found.end());
        QCOMPARE(found, expected);
        QVERIFY(db().getAlbumCoverArtIds(bare).isEmpty());
        // An album without covers is remembered too, as an entry with an empty list.
        QVERIFY(cache().albumCoverArtIds.contains(bare));

        // The records, first read from the file and then through the
        // remembered ids.
        cache().clear();
        for (int round = 0; round < 2; ++round) {
            QStringList names;
            for (const ZelCoverArt &cover : db().getTrackCoverArts(track).toList()) {
                // The look-up goes from the track to its album, so each cover has to name that
                // album.
                QCOMPARE(cover.idAlbum, m_album);
                names.append(cover.FileName);
            }
            names.sort();
            QCOMPARE(names, QStringList({ "back.jpg", "front.jpg" }));
        }
        QVERIFY(!db().getAlbumCoverArts(bare).isValid());
    }

    void genrePath_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("no genre") << 0;
        QTest::newRow("top-level genre") << 1;
        QTest::newRow("three levels") << 3;
    }

    void genrePath()
    {
        QFETCH(int, depth);
        QList<qint64> chain; // top first
        // Each genre takes the one before it as parent, the first takes -1 for "top level". With
        // depth 3 the chain is Level 0, Level 1, Level 2, the track is linked to Level 2, and the
        // path has to list all three from the top down. With depth 0 nothing is linked and the
        // path is empty.
        for (int level = 0; level < depth; ++level)
            chain.append(
                rows().genre(QStringLiteral("Level %1").arg(level), chain.isEmpty() ? -1 : chain.last()));
        const qint64 track = rows().track(m_library, m_album, "track");
        if (!chain.isEmpty())
            QVERIFY(rows().link("Track_Genre", track, chain.last()));
        QCOMPARE(db().getTrackGenrePathIds(track), chain);
    }

    // Parents that lead back into the chain (possible only in a damaged file)
    // end the walk with an error line instead of looping for ever.
    void genrePathCycle_data()
    {
        QTest::addColumn<int>("loopLength");
        QTest::newRow("own parent") << 1;
        QTest::newRow("two genres") << 2;
        QTest::newRow("three genres below a top genre") << 3;
    }

    void genrePathCycle()
    {
        QFETCH(int, loopLength);
        QList<qint64> loop;
        // All genres are created first and joined afterwards, because a parent's id has to exist
        // before another row can point to it.
        for (int i = 0; i < loopLength; ++i)
            loop.append(rows().genre(QStringLiteral("Loop %1").arg(i)));
        // Each genre gets the next one as parent and the last gets the first: for three, 0 points
        // to 1, 1 to 2 and 2 back to 0. For one, (0 + 1) % 1 is 0, so the genre is its own parent.
        for (int i = 0; i < loopLength; ++i)
            QVERIFY(rows().exec("update GenreTree set idParent = ? where id = ?",
                { loop.at((i + 1) % loopLength), loop.at(i) }));
        // Hangs outside the loop, so the walk enters the loop from below and never comes back to
        // the genre it started from. Comparing with the starting genre alone would not end it.
        const qint64 child = rows().genre("Child", loop.first());
        const qint64 track = rows().track(m_library, m_album, "track");
        QVERIFY(rows().link("Track_Genre", track, child));

        LogCapture log;
        const QList<qint64> path = db().getTrackGenrePathIds(track);
        // Every genre of the loop appears once, plus the child: a loop of three gives four ids.
        // The child is last because the path runs from the top down.
        QCOMPARE(path.size(), loopLength + 1);
        QCOMPARE(path.last(), child);
        QCOMPARE(QSet<qint64>(path.cbegin(), path.cend()).size(), path.size());
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().contains("own ancestor"));
    }

    // A change made inside a transaction has already left the cache, but the
    // file shows other connections the old rows until the commit: what
    // another thread looks up meanwhile must not go back into the cache, or
    // the committed change is answered as it was before, for good.
    void lookUpBesideAnOpenTransaction_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("composer link removed") << "composer";
        QTest::newRow("track deleted") << "track";
        QTest::newRow("cache emptied by a list edit") << "list";
    }

    void lookUpBesideAnOpenTransaction()
    {
        QFETCH(QString, change);
        const qint64 composer = rows().named("Composer", "Bach");
        const qint64 track = rows().track(m_library, m_album, QStringLiteral("Air"));
        QVERIFY(rows().link("Track_Composer", track, composer));
        // These three look-ups fill the cache, so that the change below has old entries to remove.
        QCOMPARE(db().getTrackComposerId(track), composer);
        QCOMPARE(db().getComposer(composer).Name, QStringLiteral("Bach"));
        QCOMPARE(db().getTrack(track).id, track);

        QVERIFY(db().beginTransaction());
        if (change == "composer") {
            QVERIFY(db().setTrackComposer(track, -1));
        } else if (change == "track") {
            QVERIFY(db().deleteTrack(track));
        } else {
            QList<ZelEditedListItem> items { ZelEditedListItem(composer, QStringLiteral("J. S. Bach")) };
            db().changeListEntry(QStringLiteral("composer"), items);
        }
        // The ZelMediaDb is built inside the thread, because a Qt SQL connection may be used only
        // by the thread that created it. The pointer to the shared cache is taken here, before the
        // thread starts.
        QThread *reader = QThread::create([&, cache = &cache()] {
            ZelMediaDb own;
            own.setCache(cache);
            own.getTrackComposerId(track);
            own.getTrack(track);
            own.getComposer(composer);
        });
        reader->start();
        // The reader has to finish before the commit, for its look-ups must fall between change
        // and commit. The limit of 20 seconds turns a blocked reader into a failure instead of a
        // hang.
        QVERIFY(reader->wait(20000));
        delete reader;
        QVERIFY(db().commitTransaction());

        // Asked after the commit, through the cache the reader used: an old row it had put back
        // would be answered here.
        if (change == "composer") {
            QCOMPARE(db().getTrackComposerId(track), qint64(-1));
        } else if (change == "track") {
            QCOMPARE(db().getTrack(track).id, qint64(-1));
            // Deleting the track also ends its composer link, so the answer is -1 and not the id
            // cached at the beginning.
            QCOMPARE(db().getTrackComposerId(track), qint64(-1));
        } else {
            QCOMPARE(db().getComposer(composer).Name, QStringLiteral("J. S. Bach"));
        }
    }

    // Two threads, each with its own connection, missing the same keys at
    // once get the same answers and leave one entry each.
    void concurrentMisses()
    {
        const qint64 composer = rows().named("Composer", "C");
        QList<qint64> tracks;
        // Odd tracks get the composer and even ones stay bare, so 25 links and 25 missing links
        // are looked up side by side.
        for (int i = 0; i < 50; ++i) {
            tracks.append(rows().track(m_library, m_album, QStringLiteral("t%1").arg(i)));
            if (i % 2)
                QVERIFY(rows().link("Track_Composer", tracks.last(), composer));
        }
        // One list for each thread, so appending needs no lock. The lambda's reference to answer
        // stays valid after its loop turn, as it refers to the array element.
        QList<qint64> answers[2];
        QList<QThread *> threads;
        for (QList<qint64> &answer : answers) {
            threads.append(QThread::create([&, cache = &cache()] {
                ZelMediaDb own;
                own.setCache(cache);
                for (qint64 track : tracks)
                    answer.append(own.getTrackComposerId(track));
            }));
        }
        // Started only once both exist, to let their look-ups overlap as far as possible.
        for (QThread *thread : threads)
            thread->start();
        // Both threads have to be finished before their lists are read, and a QThread must not be
        // deleted while it runs.
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(20000));
            delete thread;
        }
        QCOMPARE(answers[0], answers[1]);
        // The answers are checked against the rows as well as against each other, as two threads
        // could agree on a wrong value: track 0 must give -1, track 1 the composer.
        for (int i = 0; i < tracks.size(); ++i) {
            QCOMPARE(answers[0].at(i), i % 2 ? composer : qint64(-1));
            QCOMPARE(cache().trackComposerIds.value(tracks.at(i)), answers[0].at(i));
        }
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included after it because a Q_OBJECT class declared in a .cpp file needs its generated code in
// the same translation unit.
QTEST_GUILESS_MAIN(TestZelMediaDbLinks)
#include "tst_zelmediadb_links.moc"
