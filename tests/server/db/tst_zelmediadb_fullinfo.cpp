/*
 * Puts rows straight into a per-test fixture database and checks what ZelMediaDb answers for a
 * track, both as a whole record and as ids only. Later tests go the other way: they hand a whole
 * record to updateFullTrackInfo, then check the tables by plain statements and the database's own
 * answers beside them. Cache state is varied on purpose (cleared, warmed by look-ups, or loaded by
 * prepareCaches), because the answers must not depend on it. The tests share only the fixture and
 * the library and album ids that init sets. The longest test makes random changes while keeping a
 * category tree up to date, and compares that tree with one built anew.
 */
#include "categorytreelines.h"
#include "logcapture.h"
#include "mediadbfixture.h"
#include "recordids.h"
#include "streamhelpers.h"
#include "zeleditedlistitem.h"

#include <QRandomGenerator>
#include <QtTest>

#include <functional>
#include <memory>

// A track with everything linked to it, as a whole record and as ids; and
// the whole record stored back.
class TestZelMediaDbFullInfo : public QObject
{
    Q_OBJECT

private:
    // Owned here and replaced for each test, so rows and cached answers from one test cannot reach
    // the next.
    std::unique_ptr<MediaDbFixture> m_fixture;
    // The value -1 means "no record" throughout these tests; init replaces it here and in the
    // album id.
    qint64 m_library = -1;
    qint64 m_album = -1;

    // Dereferences the fixture, so this accessor and the next may be used only between init and
    // cleanup.
    ZelMediaDb &db() { return m_fixture->db(); }
    MediaDbRows &rows() { return m_fixture->rows(); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so every seed
    // or depth starts from one library and one album without tracks of the test's own.
    void init()
    {
        m_fixture.reset(new MediaDbFixture);
        // A failed check returns from init at once, so no rows are inserted through a database
        // that did not open.
        QVERIFY(db().isOpen());
        m_library = rows().library();
        m_album = rows().album(m_library);
    }

    // Qt Test runs this after each test function, a failed one included, so the fixture is gone
    // before the next init makes another.
    void cleanup() { m_fixture.reset(); }

    void everyLinkFilled()
    {
        const qint64 track = rows().track(m_library, m_album, "Song");
        const qint64 first = rows().named("Artist", "First");
        const qint64 third = rows().named("Artist", "Third");
        const qint64 albumArtist = rows().named("Artist", "Band");
        const qint64 composer = rows().named("Composer", "Composer");
        const qint64 grouping = rows().named("Grouping", "Grouping");
        const qint64 conductor = rows().named("Conductor", "Conductor");
        const qint64 orchestra = rows().named("Orchestra", "Orchestra");
        const qint64 piano = rows().named("Instrument", "Piano");
        const qint64 cover = rows().coverArt(m_album, "front.jpg");
        // A 0 leaves a slot empty. Three values go in and four slots come back: first, -1, third,
        // -1.
        QVERIFY(rows().slotRow("Track_Artist", track, { first, 0, third }));
        // Piano sits in the second slot, so an answer that only cut off trailing empty slots would
        // still fail the check below.
        QVERIFY(rows().slotRow("Track_Instrument", track, { 0, piano }));
        // The album artist and the cover hang on the album, not on the track; they are reached
        // through the track's album.
        QVERIFY(rows().link("Album_Artist", m_album, albumArtist));
        QVERIFY(rows().link("Track_Composer", track, composer));
        QVERIFY(rows().link("Track_Grouping", track, grouping));
        QVERIFY(rows().link("Track_Conductor", track, conductor));
        QVERIFY(rows().link("Track_Orchestra", track, orchestra));

        // Only the id is passed in; the title, album and library checked below have to come from
        // the database.
        const ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(track));
        QCOMPARE(info.track.id, track);
        QCOMPARE(info.track.Title, QString("Song"));
        QCOMPARE(info.album.id, m_album);
        QCOMPARE(info.album.Name, QString("Album"));
        QCOMPARE(info.library.id, m_library);
        QCOMPARE(info.library.Name, QString("Music"));
        // Artists keep their slot positions, empty ones included, so index 2 is still the third
        // slot. Instruments, further down, are closed up instead.
        QCOMPARE(ids(info.artists), QList<qint64>({ first, -1, third, -1 }));
        QCOMPARE(info.artists.at(2).Name, QString("Third"));
        QCOMPARE(info.albumArtist.Name, QString("Band"));
        QCOMPARE(info.composer.id, composer);
        QCOMPARE(info.grouping.id, grouping);
        QCOMPARE(info.conductor.id, conductor);
        QCOMPARE(info.orchestra.id, orchestra);
        QCOMPARE(info.coverArts.size(), 1);
        QCOMPARE(info.coverArts.first().FileName, QString("front.jpg"));
        // Only the instruments the track has: the empty slots are left out.
        QCOMPARE(ids(info.instruments), QList<qint64>({ piano }));
        QCOMPARE(info.instruments.at(0).Name, QString("Piano"));

        // The links form takes the album and library from the record it is given, so both are set
        // here; the album id is what leads to the album artist and the cover.
        ZelTrack given(track);
        given.idAlbum = m_album;
        given.idLibrary = m_library;
        const ZelTrackLinks links = db().getTrackLinks(given);
        QCOMPARE(links.idTrack, track);
        QCOMPARE(links.idAlbum, m_album);
        QCOMPARE(links.idLibrary, m_library);
        QCOMPARE(links.artistIds, QList<qint64>({ first, -1, third, -1 }));
        QCOMPARE(links.albumArtistId, albumArtist);
        QCOMPARE(links.composerId, composer);
        QCOMPARE(links.groupingId, grouping);
        QCOMPARE(links.conductorId, conductor);
        QCOMPARE(links.orchestraId, orchestra);
        QCOMPARE(links.coverArtIds, QList<qint64>({ cover }));
        QCOMPARE(links.instrumentIds, QList<qint64>({ piano }));
    }

    // A track without links: records with id -1 and empty lists.
    void nothingLinked()
    {
        const qint64 track = rows().track(m_library, m_album, "Bare");
        const ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(track));
        QCOMPARE(info.track.id, track);
        QVERIFY(info.artists.isEmpty());
        QCOMPARE(info.albumArtist.id, qint64(-1));
        QCOMPARE(info.composer.id, qint64(-1));
        QCOMPARE(info.grouping.id, qint64(-1));
        QCOMPARE(info.conductor.id, qint64(-1));
        QCOMPARE(info.orchestra.id, qint64(-1));
        QVERIFY(info.coverArts.isEmpty());
        QVERIFY(info.genres.isEmpty());
        QVERIFY(info.instruments.isEmpty());

        // With the album set, the -1 album artist and the empty cover list below mean that this
        // album has none, not that the record named no album.
        ZelTrack given(track);
        given.idAlbum = m_album;
        const ZelTrackLinks links = db().getTrackLinks(given);
        QVERIFY(links.artistIds.isEmpty());
        QCOMPARE(links.albumArtistId, qint64(-1));
        QCOMPARE(links.composerId, qint64(-1));
        QCOMPARE(links.groupingId, qint64(-1));
        QCOMPARE(links.conductorId, qint64(-1));
        QCOMPARE(links.orchestraId, qint64(-1));
        QVERIFY(links.coverArtIds.isEmpty());
        QVERIFY(links.genrePathIds.isEmpty());
        QVERIFY(links.instrumentIds.isEmpty());

        // Loaded at start, the cache remembers "no instruments" as four empty
        // slots; neither form carries them.
        db().cache().clear();
        // The load runs on an emptied cache, so the answers that follow cannot be left over from
        // the look-ups above.
        db().prepareCaches();
        // The plain id getter does show the four empty slots, which proves that the next three
        // checks have something to leave out.
        QCOMPARE(db().getTrackInstrumentIds(track), QList<qint64>({ -1, -1, -1, -1 }));
        QVERIFY(db().getFullTrackInfo(ZelTrack(track)).instruments.isEmpty());
        QVERIFY(db().getTrackLinks(given).instrumentIds.isEmpty());
        // The batch form is checked as well, since it reads the cache in its own way.
        QVERIFY(db().getTrackLinksList(QList<ZelTrack> { given }).first().instrumentIds.isEmpty());
    }

    // The depth is the number of genres from the top level down to the track's own; 0 leaves the
    // track without a genre link.
    void genrePath_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("no genre") << 0;
        QTest::newRow("top-level genre") << 1;
        QTest::newRow("sub-genre") << 2;
        QTest::newRow("three levels") << 3;
    }

    // Only the deepest genre is linked, and the path must be found by climbing the parents. With
    // depth 3 the track is linked to Level 2, and the answer is Level 0, Level 1, Level 2, top
    // level first.
    void genrePath()
    {
        QFETCH(int, depth);
        const qint64 track = rows().track(m_library, m_album);
        QList<qint64> chain;
        // Each genre takes the one made before it as its parent, and the first takes -1. The chain
        // is therefore already in the order the answer must have.
        for (int level = 0; level < depth; ++level)
            chain.append(
                rows().genre(QStringLiteral("Level %1").arg(level), chain.isEmpty() ? -1 : chain.last()));
        if (!chain.isEmpty())
            QVERIFY(rows().link("Track_Genre", track, chain.last()));

        const ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(track));
        QCOMPARE(ids(info.genres), chain);
        if (depth > 0) {
            QCOMPARE(info.genres.first().Name, QString("Level 0"));
            QCOMPARE(info.genres.first().idParent, qint64(-1));
        }
        // An id alone is enough here, because the genre link belongs to the track and needs no
        // album.
        QCOMPARE(db().getTrackLinks(ZelTrack(track)).genrePathIds, chain);
    }

    // A damaged file whose genres are each other's parents: both walks end,
    // each genre once, the track's own genre last.
    void genrePathStopsOnACycle()
    {
        const qint64 track = rows().track(m_library, m_album);
        // A has to be stored before B can name it as parent, so the loop is closed afterwards by
        // an update that puts A below B. Starting from B, the walk reaches A, whose parent B was
        // already seen, and so the path is A, B.
        const qint64 a = rows().genre("A");
        const qint64 b = rows().genre("B", a);
        QVERIFY(rows().exec("update GenreTree set idParent = ? where id = ?", { b, a }));
        QVERIFY(rows().link("Track_Genre", track, b));

        // Set up before the reads so that it catches what they log: a cycle has to be reported as
        // well as survived.
        LogCapture log;
        const ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(track));
        QCOMPARE(ids(info.genres), QList<qint64>({ a, b }));
        QCOMPARE(db().getTrackLinks(ZelTrack(track)).genrePathIds, QList<qint64>({ a, b }));
        QVERIFY(!log.errors().isEmpty());
    }

    // The full record reads the stored track again; the links keep the given
    // record's ids.
    void staleRecord()
    {
        const qint64 track = rows().track(m_library, m_album);
        const qint64 other = rows().album(m_library, "Other");
        // The cover belongs only to the other album, so the cover list tells which album id each
        // form used: empty for the full record, this one cover for the links.
        const qint64 cover = rows().coverArt(other, "other.jpg");
        ZelTrack stale(track);
        stale.idAlbum = other;
        // The links form passes this number through unchecked, 77 in and 77 out, while the full
        // record takes its album from the stored track.
        stale.idLibrary = 77;

        const ZelFullTrackInfo info = db().getFullTrackInfo(stale);
        QCOMPARE(info.track.idAlbum, m_album);
        QCOMPARE(info.album.id, m_album);
        QVERIFY(info.coverArts.isEmpty());

        const ZelTrackLinks links = db().getTrackLinks(stale);
        QCOMPARE(links.idAlbum, other);
        QCOMPARE(links.idLibrary, qint64(77));
        QCOMPARE(links.coverArtIds, QList<qint64>({ cover }));
    }

    // An id without a row gives an empty record rather than the id that was asked for: 9999 goes
    // in and -1 comes back, and the album and library are empty too.
    void unknownTrack()
    {
        const ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(9999));
        QCOMPARE(info.track.id, qint64(-1));
        QCOMPARE(info.album.id, qint64(-1));
        QCOMPARE(info.library.id, qint64(-1));
        QVERIFY(info.artists.isEmpty());
        QVERIFY(info.coverArts.isEmpty());
        QVERIFY(info.genres.isEmpty());
        QVERIFY(info.instruments.isEmpty());
    }

    // The list forms walk the cursor from where it stands.
    void listsFromTheCursor()
    {
        QList<qint64> tracks;
        for (int i = 0; i < 3; ++i)
            tracks.append(rows().track(m_library, m_album, QStringLiteral("T%1").arg(i)));

        // Passing -1 asks for the tracks without narrowing them down, so the three stored above
        // come back.
        ZelQueryResult<ZelTrack> all = db().getTracks(-1);
        QVERIFY(all.isValid());
        // The order of the query is not assumed, so the id of the skipped track is read from the
        // cursor itself.
        const qint64 skipped = all.current().id;
        // One step forward leaves two of three tracks. The expected size of 2 also shows that
        // reading begins with the record the cursor stands on, not the one after it.
        all.next();
        const QList<ZelFullTrackInfo> infos = db().getFullTrackInfos(all);
        QCOMPARE(infos.size(), 2);

        // A new cursor that has not been moved gives all three.
        const QList<ZelTrackLinks> links = db().getTrackLinksList(db().getTracks(-1));
        QCOMPARE(links.size(), 3);
        QList<qint64> linked;
        for (const ZelTrackLinks &entry : links)
            linked.append(entry.idTrack);
        // Sorting removes the query order from the comparison; the ids in tracks already rise, as
        // they were handed out in order of insertion.
        std::sort(linked.begin(), linked.end());
        QCOMPARE(linked, tracks);
        for (const ZelFullTrackInfo &info : infos) {
            QVERIFY(info.track.id != skipped);
            QVERIFY(tracks.contains(info.track.id));
        }
    }

    // The batch form reads what the cache holds under one lock and looks up
    // the rest: cold, warm or after the start-up load, it gives the bytes of
    // the one-by-one form.
    void linksListMatchesOneByOne()
    {
        const qint64 rock = rows().genre("Rock");
        const qint64 punk = rows().genre("Punk", rock);
        const qint64 loopA = rows().genre("Loop A");
        const qint64 loopB = rows().genre("Loop B", loopA);
        // Makes the two loop genres each other's parents, so the batch form also has to end on a
        // cycle and give the same path as the single form.
        QVERIFY(rows().exec("update GenreTree set idParent = ? where id = ?", { loopB, loopA }));
        const qint64 other = rows().album(m_library, "Other");
        QList<qint64> tracks;
        // Even tracks go to the first album, which gets two covers, and odd ones to the other,
        // which gets an album artist. Each album thus lacks what the other has, and "none" is
        // compared as well as "some".
        for (int i = 0; i < 6; ++i)
            tracks.append(rows().track(m_library, i % 2 ? other : m_album, QStringLiteral("T%1").arg(i)));
        const qint64 artist = rows().named("Artist", "Singer");
        const qint64 composer = rows().named("Composer", "Writer");
        // The same artist stands in two slots with a gap between them, so neither the repeat nor
        // the gap may be lost.
        QVERIFY(rows().slotRow("Track_Artist", tracks[0], { artist, 0, artist }));
        QVERIFY(rows().slotRow("Track_Instrument", tracks[1], { rows().named("Instrument", "Oboe") }));
        QVERIFY(rows().link("Track_Genre", tracks[0], punk));
        QVERIFY(rows().link("Track_Genre", tracks[1], rock));
        QVERIFY(rows().link("Track_Genre", tracks[2], loopB));
        QVERIFY(rows().link("Track_Composer", tracks[3], composer));
        QVERIFY(rows().link("Album_Artist", other, artist));
        rows().coverArt(m_album, "front.jpg");
        rows().coverArt(m_album, "back.jpg");

        // Held as one list so that each form gets the same records in the same order; the byte
        // comparisons depend on that order.
        const QList<ZelTrack> all = db().getTracks(-1).toList();
        QCOMPARE(all.size(), tracks.size());

        // Emptied after the rows are in and the list is read, so the first batch call has to look
        // its links up.
        m_fixture->cache().clear();
        const QByteArray cold = streamBytes(db().getTrackLinksList(all));
        QList<ZelTrackLinks> oneByOne;
        for (const ZelTrack &track : all)
            oneByOne.append(db().getTrackLinks(track));
        QCOMPARE(cold, streamBytes(oneByOne));
        // By now the cache has been filled by both forms, so this is the warm run of the batch
        // form.
        QCOMPARE(streamBytes(db().getTrackLinksList(all)), cold);

        // The start-up load remembers "no link" in its own form; the batch
        // form reads it as the one-by-one form does.
        m_fixture->cache().clear();
        db().prepareCaches();
        const QByteArray prepared = streamBytes(db().getTrackLinksList(all));
        QList<ZelTrackLinks> preparedOneByOne;
        for (const ZelTrack &track : all)
            preparedOneByOne.append(db().getTrackLinks(track));
        QCOMPARE(prepared, streamBytes(preparedOneByOne));
        // Equal bytes would also result if both forms lost the same link, so two real values are
        // checked. Entry 0 is linked to Punk, which gives the path Rock, Punk; entry 1 is on the
        // second album, whose artist is Singer.
        QCOMPARE(oneByOne.at(0).genrePathIds, (QList<qint64> { rock, punk }));
        QCOMPARE(oneByOne.at(1).albumArtistId, artist);
    }

    // The cache-only form answers only when every link of every record is
    // cached, and then as the batch form does; a record it cannot answer
    // fails the whole batch.
    void cachedLinksOnlyWhenAllAreCached()
    {
        const qint64 rock = rows().genre("Rock");
        const qint64 punk = rows().genre("Punk", rock);
        QList<qint64> tracks;
        for (int i = 0; i < 3; ++i)
            tracks.append(rows().track(m_library, m_album, QStringLiteral("T%1").arg(i)));
        QVERIFY(rows().slotRow("Track_Artist", tracks[0], { rows().named("Artist", "Singer") }));
        const qint64 oboe = rows().named("Instrument", "Oboe");
        QVERIFY(rows().slotRow("Track_Instrument", tracks[1], { 0, oboe }));
        QVERIFY(rows().link("Track_Genre", tracks[2], punk));
        rows().coverArt(m_album, "front.jpg");
        rows().coverArt(m_album, "back.jpg");

        const QList<ZelTrack> all = db().getTracks(-1).toList();
        // The cache-only form is static and gets no database, only the cache and the records. The
        // records must therefore already name their track, album and library, and the call fills
        // in the rest. A new list is made for each call because the call writes into it.
        const auto ownersOnly = [&all] {
            QList<ZelTrackLinks> links(all.size());
            for (qsizetype i = 0; i < all.size(); ++i) {
                links[i].idTrack = all.at(i).id;
                links[i].idAlbum = all.at(i).idAlbum;
                links[i].idLibrary = all.at(i).idLibrary;
            }
            return links;
        };

        m_fixture->cache().clear();
        QList<ZelTrackLinks> cold = ownersOnly();
        // Nothing is cached yet, so the answer must be false rather than records that look as if
        // they had no links.
        QVERIFY(!ZelMediaDb::fillCachedTrackLinks(m_fixture->cache(), cold));

        // The look-ups fill the cache; the records of the genre path come
        // with the whole records.
        const QByteArray looked = streamBytes(db().getTrackLinksList(all));
        for (const ZelTrack &track : all)
            db().getFullTrackInfo(track);
        // Starts again from bare records, so that nothing the failed call may have written counts
        // towards this result.
        QList<ZelTrackLinks> warm = ownersOnly();
        QVERIFY(ZelMediaDb::fillCachedTrackLinks(m_fixture->cache(), warm));
        QCOMPARE(streamBytes(warm), looked);
        // Oboe was stored in the second slot behind an empty one; the cache-only form closes up
        // the list like the other forms.
        QCOMPARE(warm.at(1).instrumentIds, QList<qint64> { oboe });

        // The start-up load holds every link, the genres and covers too.
        m_fixture->cache().clear();
        db().prepareCaches();
        QList<ZelTrackLinks> prepared = ownersOnly();
        QVERIFY(ZelMediaDb::fillCachedTrackLinks(m_fixture->cache(), prepared));
        QList<ZelTrackLinks> preparedOneByOne;
        for (const ZelTrack &track : all)
            preparedOneByOne.append(db().getTrackLinks(track));
        QCOMPARE(streamBytes(prepared), streamBytes(preparedOneByOne));
        // The covers in the order the look-up of one album reads them.
        QCOMPARE(warm.at(0).coverArtIds.size(), 2);
        QCOMPARE(prepared.at(0).coverArtIds, warm.at(0).coverArtIds);
        QCOMPARE(prepared.at(2).genrePathIds, (QList<qint64> { rock, punk }));

        // One record's genre no longer cached: the batch fails.
        m_fixture->cache().remove(m_fixture->cache().genres, punk);
        QList<ZelTrackLinks> partly = ownersOnly();
        // Only the third track has a genre, and its path ends at Punk. That one gap makes the call
        // false for all three records, so a caller must take the whole batch from the database
        // instead.
        QVERIFY(!ZelMediaDb::fillCachedTrackLinks(m_fixture->cache(), partly));
    }

    // ----- Storing a whole info -----

private:
    // A new track of a new album, with every part named.
    ZelFullTrackInfo newInfo()
    {
        // Ids stay at -1 except for the library's, so the store has to find or create each part by
        // its name. The track's album id is left unset too and has to be filled in by the store.
        ZelFullTrackInfo info;
        info.album = ZelAlbum(-1, m_library, "Night Drive", "/music/night");
        info.track.idLibrary = m_library;
        info.track.FilePath = "/music/night";
        info.track.FileName = "01.flac";
        info.track.Title = "Opening";
        info.albumArtist = ZelArtist(-1, "The Band");
        // The nameless artist in the middle holds a place: Singer goes to slot one, slot two stays
        // empty and Guest goes to slot three.
        info.artists = { ZelArtist(-1, "Singer"), ZelArtist(-1, ""), ZelArtist(-1, "Guest") };
        info.instruments = { ZelInstrument(-1, "Piano") };
        info.composer = ZelComposer(-1, "Writer");
        info.grouping = ZelGrouping(-1, "Set One");
        info.conductor = ZelConductor(-1, "Maestro");
        info.orchestra = ZelOrchestra(-1, "Strings");
        // Genres are listed from the top level down, and the place in the list decides the parent.
        // The spelling differs from the stored Rock and Hard Rock, which are expected back.
        info.genres = { ZelGenre(-1, -1, "rock"), ZelGenre(-1, -1, "Hard rock") };
        // Never written by the store.
        info.library = ZelLibrary();
        // A real id with a changed name: if the store did write libraries, the name Music in the
        // file would be replaced and the test would notice.
        info.library.id = m_library;
        info.library.Name = "Renamed";
        info.coverArts = { ZelCoverArt(-1, "front.jpg") };
        return info;
    }

    qint64 count(const QString &statement, const QVariantList &values = {})
    {
        // Reads the first value of the statement as a number, so it serves for single ids as well
        // as counts. A null value reads as 0, which is no valid id here.
        return rows().value(statement, values).toLongLong();
    }

    // Hides a table from every statement, as a locked or damaged file would.
    void hide(const QString &table)
    {
        // A table name cannot be bound as a value, so it is joined into the text. Should the check
        // fail, it returns only from this helper; the calling test is marked as failed but runs
        // on.
        QVERIFY(rows().exec("alter table " + table + " rename to Hidden_" + table));
    }

private slots:
    void storesEveryPart()
    {
        ZelFullTrackInfo info = newInfo();
        // The record goes in and comes out: the store writes the new ids, the album link and the
        // stored genre names back into it, and the checks below rely on them.
        QVERIFY(db().updateFullTrackInfo(info));

        const qint64 track = info.track.id;
        QVERIFY(track > 0);
        QVERIFY(info.album.id > 0);
        QCOMPARE(info.track.idAlbum, info.album.id);
        QCOMPARE(
            rows().value("select idAlbum from Track where id = ?", { track }).toLongLong(), info.album.id);

        // The genre path: the stored top-level Rock, and Hard Rock below it.
        QCOMPARE(info.genres.size(), 2);
        QCOMPARE(info.genres.at(0).Name, QString("Rock"));
        QCOMPARE(info.genres.at(0).idParent, qint64(-1));
        QCOMPARE(info.genres.at(1).Name, QString("Hard Rock"));
        QCOMPARE(info.genres.at(1).idParent, info.genres.at(0).id);
        QCOMPARE(rows().value("select idGenre from Track_Genre where idTrack = ?", { track }).toLongLong(),
            info.genres.at(1).id);

        // What the file holds, read past the cache, and what the cache answers.
        QCOMPARE(
            count(
                "select count(*) from Track_Artist where idTrack = ? and idArtist1 = ? and idArtist2 is null "
                "and idArtist3 = ? and idArtist4 is null",
                { track, info.artists.at(0).id, info.artists.at(2).id }),
            qint64(1));
        // An id is read here, not a count; the single named instrument is expected in the first
        // slot.
        QCOMPARE(count("select idInstrument1 from Track_Instrument where idTrack = ?", { track }),
            info.instruments.first().id);
        QCOMPARE(count("select idArtist from Album_Artist where idAlbum = ?", { info.album.id }),
            info.albumArtist.id);
        QCOMPARE(
            count("select idComposer from Track_Composer where idTrack = ?", { track }), info.composer.id);

        const ZelTrackLinks links = db().getTrackLinks(info.track);
        QCOMPARE(links.artistIds, QList<qint64>({ info.artists.at(0).id, -1, info.artists.at(2).id, -1 }));
        QCOMPARE(links.albumArtistId, info.albumArtist.id);
        QCOMPARE(links.composerId, info.composer.id);
        QCOMPARE(links.groupingId, info.grouping.id);
        QCOMPARE(links.conductorId, info.conductor.id);
        QCOMPARE(links.orchestraId, info.orchestra.id);
        QCOMPARE(links.genrePathIds, ids(info.genres));
        QCOMPARE(links.instrumentIds, QList<qint64>({ info.instruments.first().id }));

        // Read back by id alone, so the names come from the database and not from the record just
        // handed in.
        const ZelFullTrackInfo stored = db().getFullTrackInfo(ZelTrack(track));
        QCOMPARE(stored.track.Title, QString("Opening"));
        QCOMPARE(stored.album.Name, QString("Night Drive"));
        QCOMPARE(stored.albumArtist.Name, QString("The Band"));
        QCOMPARE(stored.composer.Name, QString("Writer"));
        QCOMPARE(stored.orchestra.Name, QString("Strings"));
        QCOMPARE(stored.instruments.at(0).Name, QString("Piano"));

        // Library and cover arts are not the store's business.
        QCOMPARE(rows().value("select Name from Library where id = ?", { m_library }).toString(),
            QString("Music"));
        QCOMPARE(count("select count(*) from CoverArt"), qint64(0));
    }

    // A genre missing from the tree is made below the one before it.
    void createsAMissingSubGenre()
    {
        ZelFullTrackInfo info = newInfo();
        // Both genres are given with parent -1; the new one must still end up below Rock, because
        // it follows Rock in the list.
        info.genres = { ZelGenre(-1, -1, "Rock"), ZelGenre(-1, -1, "Desert Drone") };
        QVERIFY(db().updateFullTrackInfo(info));
        QVERIFY(info.genres.at(1).id > 0);
        QCOMPARE(info.genres.at(1).idParent, info.genres.at(0).id);
        QCOMPARE(db().getTrackGenrePathIds(info.track.id), ids(info.genres));
    }

    // Which failures make the answer false, and that every step runs anyway.
    void countedSteps_data()
    {
        // The change is either a part to blank, in lower case, or the name of a table to hide.
        // "composer" and "Composer" are therefore different cases: the first clears the name, the
        // second makes storing the composer fail.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("result");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("album artist without a name") << "albumArtist" << false;
        QTest::newRow("album without a name") << "album" << false;
        QTest::newRow("track artist without a name") << "artist" << true;
        QTest::newRow("instrument without a name") << "instrument" << true;
        QTest::newRow("composer without a name") << "composer" << true;
        QTest::newRow("composer store fails") << "Composer" << true;
        // Compare with the row above: failing to store the composer does not count, failing to
        // write its link does. A failing genre link, in the next row, does not count either.
        QTest::newRow("composer link fails") << "Track_Composer" << false;
        QTest::newRow("genre link fails") << "Track_Genre" << true;
    }

    void countedSteps()
    {
        QFETCH(QString, change);
        QFETCH(bool, result);

        // Starts from a complete record and spoils one part, so a false answer can be traced to
        // that part alone.
        ZelFullTrackInfo info = newInfo();
        if (change == "albumArtist")
            info.albumArtist.Name.clear();
        else if (change == "album")
            info.album.Name.clear();
        else if (change == "artist")
            info.artists = { ZelArtist(-1, "") };
        else if (change == "instrument")
            info.instruments = { ZelInstrument(-1, "") };
        else if (change == "composer")
            info.composer.Name.clear();
        else if (!change.isEmpty())
            hide(change);

        LogCapture log;
        QCOMPARE(db().updateFullTrackInfo(info), result);

        // The track and the links after the failing step are written all the
        // same.
        const qint64 track = info.track.id;
        QVERIFY(track > 0);
        QCOMPARE(count("select count(*) from Track_Orchestra where idTrack = ? and idOrchestra = ?",
                     { track, info.orchestra.id }),
            qint64(1));
        QCOMPARE(count("select count(*) from Track_Grouping where idTrack = ?", { track }), qint64(1));
        // With Track_Genre hidden there is no table of that name to ask, so this check is left out
        // for that case.
        if (change != "Track_Genre")
            QCOMPARE(
                count("select idGenre from Track_Genre where idTrack = ?", { track }), info.genres.last().id);

        if (change == "albumArtist") {
            // The id stays -1 and no link row is written, while the album itself is still stored.
            QCOMPARE(info.albumArtist.id, qint64(-1));
            QCOMPARE(
                count("select count(*) from Album_Artist where idAlbum = ?", { info.album.id }), qint64(0));
        } else if (change == "album") {
            // A track without a stored album has null in the column, not -1.
            QVERIFY(rows().value("select idAlbum from Track where id = ?", { track }).isNull());
        } else if (change == "artist") {
            // A list of nameless artists still writes a row, with its slots null; the getter then
            // reads it as four times -1.
            QCOMPARE(
                count("select count(*) from Track_Artist where idTrack = ? and idArtist1 is null", { track }),
                qint64(1));
            QCOMPARE(db().getTrackArtistIds(track), QList<qint64>({ -1, -1, -1, -1 }));
        } else if (change == "instrument") {
            QCOMPARE(
                count("select count(*) from Track_Instrument where idTrack = ? and idInstrument1 is null",
                    { track }),
                qint64(1));
        } else if (change == "composer" || change == "Composer") {
            // Blanking the name and failing to store it end alike: no id, no link row, and -1 from
            // the getter.
            QCOMPARE(info.composer.id, qint64(-1));
            QCOMPARE(count("select count(*) from Track_Composer where idTrack = ?", { track }), qint64(0));
            QCOMPARE(db().getTrackComposerId(track), qint64(-1));
        }
    }

    // Storing an edited info over a stored track replaces its links; an
    // emptied part removes the link.
    void editReplacesLinks()
    {
        ZelFullTrackInfo info = newInfo();
        QVERIFY(db().updateFullTrackInfo(info));
        const qint64 track = info.track.id;
        // Asks for the genre once before the edit, so the -1 expected afterwards shows that an
        // answer given earlier is not repeated.
        QCOMPARE(db().getTrackGenreId(track), info.genres.last().id);

        // The record still carries the ids from the first store, so the second one updates the
        // same track. The unchanged id and the count of one track at the end check this.
        info.genres.clear();
        info.composer = ZelComposer();
        // One artist replaces three slots. The old Guest in slot three must go as well, which
        // gives the new id followed by three times -1.
        info.artists = { ZelArtist(-1, "Someone Else") };
        info.track.Title = "Renamed";
        QVERIFY(db().updateFullTrackInfo(info));

        QCOMPARE(info.track.id, track);
        QCOMPARE(count("select count(*) from Track_Genre where idTrack = ?", { track }), qint64(0));
        QCOMPARE(db().getTrackGenreId(track), qint64(-1));
        QCOMPARE(count("select count(*) from Track_Composer where idTrack = ?", { track }), qint64(0));
        QCOMPARE(db().getTrackComposerId(track), qint64(-1));
        QCOMPARE(db().getTrackArtistIds(track), QList<qint64>({ info.artists.first().id, -1, -1, -1 }));
        QCOMPARE(db().getFullTrackInfo(ZelTrack(track)).track.Title, QString("Renamed"));
        QCOMPARE(count("select count(*) from Track"), qint64(1));
    }

    // The media server's tree is kept up over the store: tracks out before a
    // change, back in after its commit. Kept so through random stores,
    // moves, deletions and list edits it holds what a tree built from the
    // file through a fresh cache holds, so every write leaves the shared
    // cache as true as the file.
    void keptTreeMatchesTheFile_data()
    {
        // Fixed seeds make the random run repeatable: a failing seed goes through the same steps
        // again.
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << quint32(1);
        QTest::newRow("seed 2") << quint32(2);
        QTest::newRow("seed 3") << quint32(3);
    }

    void keptTreeMatchesTheFile()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const auto pick
            = [&random](const QStringList &names) { return names.at(random.bounded(int(names.size()))); };
        const QString root = db().getLibrary(m_library).Path;
        // Names that differ only in case, and an empty one, are mixed in deliberately: they make
        // different records meet in one entry or leave a part out.
        const QStringList people = { "Amy", "AMY", "Bob", "bob", "Cid", "" };
        const QStringList albums = { "Gold", "gold", "Blue", "Live" };
        const QStringList folders = { root + "/a", root + "/b" };
        // The first path is empty and stands for a track without a genre.
        const QList<QStringList> genrePaths
            = { {}, { "Rock" }, { "Rock", "Punk" }, { "ROCK", "punk" }, { "Jazz" }, { "jazz", "Bop" } };
        const QStringList instruments = { "Piano", "piano", "Oboe" };

        const auto fill = [&](ZelFullTrackInfo &info) {
            info.artists.clear();
            // Counts down to 0 inclusive, so one to three artists are added: bounded(3) gives 0, 1
            // or 2. The instrument loop below stops before 0 and adds none, one or two.
            for (int n = random.bounded(3); n >= 0; --n)
                info.artists.append(ZelArtist(-1, pick(people)));
            info.albumArtist = ZelArtist(-1, pick(people));
            info.composer = ZelComposer(-1, pick({ "Bach", "BACH", "Berg", "" }));
            info.grouping = ZelGrouping(-1, pick({ "Live", "", "Set" }));
            info.conductor = ZelConductor(-1, pick({ "Solti", "" }));
            info.orchestra = ZelOrchestra(-1, pick({ "LSO", "lso", "" }));
            info.instruments.clear();
            for (int n = random.bounded(3); n > 0; --n)
                info.instruments.append(ZelInstrument(-1, pick(instruments)));
            info.genres.clear();
            for (const QString &name : genrePaths.at(random.bounded(int(genrePaths.size()))))
                info.genres.append(ZelGenre(-1, -1, name));
        };
        // Uses the album artist's name to find or create the album, so a new record must go
        // through fill first. The track's path is set to the album's folder to keep the two in
        // step.
        const auto placeInAlbum = [&](ZelFullTrackInfo &info) {
            const QString folder = pick(folders);
            info.album = db().findOrCreateAlbum(
                info.albumArtist.Name, ZelAlbum(-1, m_library, pick(albums), folder), true, false);
            info.track.FilePath = folder;
        };

        // No track has been stored at this point, so the tree starts out empty and needs no build
        // of its own.
        ZelCategoryTree kept(&db(), nullptr, -1);
        // Every track goes out and comes back: a rename reaches tracks the
        // change did not name, and which those are is the caller's business.
        bool committed = true;
        // Tracks are taken out while the file still holds the old values, then the write runs in a
        // transaction, and they go back in once it is committed. In another order the tree would
        // be asked to remove a track by values it was not added with.
        const auto change = [&](const std::function<void()> &write) {
            const QList<qint64> before = db().getTrackIds(-1);
            for (qint64 id : before)
                kept.removeTrackFromTree(ZelTrackRef(&db(), id));
            // The call stands before the && so that the transaction is begun even after an earlier
            // failure; once false, the flag stays false.
            committed = db().beginTransaction() && committed;
            write();
            committed = db().commitTransaction() && committed;
            // The ids are read again because the write may have added or deleted a track.
            for (qint64 id : db().getTrackIds(-1))
                kept.addTrackToTree(ZelTrackRef(&db(), id));
        };

        QStringList done;
        for (int step = 1; step <= 120; ++step) {
            const QList<qint64> live = db().getTrackIds(-1);
            const qint64 id = live.isEmpty() ? -1 : live.at(random.bounded(int(live.size())));
            // With fewer than six tracks the step adds one, so the first six steps are all adds.
            // After that 0 to 6 are drawn, and both 5 and 6 fall to the last branch, which gives
            // list edits two chances in seven.
            const int what = live.size() < 6 ? 0 : random.bounded(7);
            if (what == 0) {
                done.append("add");
                change([&] {
                    ZelFullTrackInfo info;
                    info.track.idLibrary = m_library;
                    // The step number keeps file names distinct, so an add does not meet a track
                    // stored by an earlier step.
                    info.track.FileName = QStringLiteral("%1.flac").arg(step);
                    info.track.Title = pick({ "One", "Two", "one" });
                    fill(info);
                    placeInAlbum(info);
                    db().updateFullTrackInfo(info);
                });
            } else if (what == 1) {
                done.append(QStringLiteral("links of %1").arg(id));
                change([&] {
                    // The whole record is read first so that its id, title and album stay as they
                    // are; only the links are drawn anew.
                    ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(id));
                    fill(info);
                    db().updateFullTrackInfo(info);
                });
            } else if (what == 2) {
                done.append(QStringLiteral("album of %1").arg(id));
                change([&] {
                    ZelFullTrackInfo info = db().getFullTrackInfo(ZelTrack(id));
                    // Album and folder change, and the links stay. The album is looked up under
                    // the album artist the track already has.
                    placeInAlbum(info);
                    db().updateFullTrackInfo(info);
                });
            } else if (what == 3) {
                done.append(QStringLiteral("compilation mark of the album of %1").arg(id));
                change([&] {
                    // Changes the album's own record, which reaches each track on that album and
                    // not just the one drawn.
                    ZelAlbum album = db().getAlbum(db().getTrack(id).idAlbum);
                    album.Compilation = !album.Compilation;
                    album.Year = quint32(2000 + random.bounded(3));
                    db().updateAlbum(album);
                });
            } else if (what == 4) {
                done.append(QStringLiteral("delete %1").arg(id));
                change([&] { db().deleteTrack(id); });
            } else {
                const QString kind = pick({ "artist", "composer", "genre", "instrument" });
                const QList<ZelEditedListItem> entries = db().getListEntries(kind);
                // With nothing of this kind to edit, the step ends here, before a line is added to
                // the list of steps.
                if (entries.isEmpty())
                    continue;
                ZelEditedListItem item = entries.at(random.bounded(int(entries.size())));
                // One edit in four deletes the entry. The others rename it to a name that may
                // already be in use, so two entries can meet under one name.
                if (random.bounded(4) == 0)
                    item.toDelete = true;
                else
                    item.name = pick(kind == "genre" ? QStringList { "Rock", "jazz", "Punk", "Pop" }
                                                     : QStringList { "Amy", "bob", "Berg", "Oboe", "Dee" });
                // The steps are kept as text and given to the comparison, so that a difference can
                // be reported with what led to it.
                done.append(QStringLiteral("%1 %2 %3 to '%4'")
                                .arg(item.toDelete ? "delete" : "rename", kind)
                                .arg(item.id)
                                .arg(item.name));
                change([&] {
                    QList<ZelEditedListItem> items { item };
                    db().changeListEntry(kind, items);
                });
            }
            // Checked here and not inside the lambda, because a failing QVERIFY returns only from
            // the function it stands in and would not end the test.
            QVERIFY(committed);
            if (step % 10 == 0) {
                // The second database object gets an empty cache of its own, so the new tree takes
                // nothing from the shared one. The cache is declared first and is therefore
                // destroyed last, after the database and the tree that use it.
                ZelMediaDbCache freshCache;
                ZelMediaDb fresh;
                fresh.setCache(&freshCache);
                ZelCategoryTree built(&fresh, nullptr, -1);
                built.build();
                // An empty text means that both trees hold the same. With 120 steps and a check at
                // each tenth there are up to twelve comparisons.
                const QString difference = keptTreeDifference(kept, built, done);
                QVERIFY2(difference.isEmpty(), qPrintable(difference));
            }
        }
    }

    void updateArtistAndInstrumentLists()
    {
        const qint64 known = rows().named("Artist", "Known");
        // The first name differs from the stored one only in case. It must find the stored artist,
        // keep its id and replace its spelling, as the check on "known" below shows.
        QList<ZelArtist> artists = { ZelArtist(-1, "known"), ZelArtist(-1, ""), ZelArtist(-1, "New One") };
        const QList<qint64> artistIds = db().updateArtistList(artists);
        // One id comes back for each entry, in the same order, so the nameless one gives -1 in its
        // place instead of being dropped.
        QCOMPARE(artistIds.size(), 3);
        QCOMPARE(artistIds.at(0), known);
        QCOMPARE(artistIds.at(1), qint64(-1));
        QVERIFY(artistIds.at(2) > known);
        QCOMPARE(db().getArtist(known).Name, QString("known"));

        QList<ZelInstrument> instruments = { ZelInstrument(-1, "Cello") };
        const QList<qint64> instrumentIds = db().updateInstrumentList(instruments);
        // The new id is also written into the list that was passed in, so the returned ids and the
        // list must agree.
        QCOMPARE(instrumentIds, QList<qint64>({ instruments.first().id }));
        QVERIFY(instrumentIds.first() > 0);
    }
};

// Provides a main with a core application only, so no display is needed. The include after it is
// required because a class with Q_OBJECT is defined in a source file, and moc's output has to be
// compiled with it.
QTEST_GUILESS_MAIN(TestZelMediaDbFullInfo)
#include "tst_zelmediadb_fullinfo.moc"
