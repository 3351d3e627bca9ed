/*
 * Checks the reading methods of ZelMediaDb against rows inserted with plain SQL. Look-ups by id
 * run through one shared script for fourteen kinds of record, where a kind's name selects the
 * getter, the cache container, the insert and the text column. Tests about caching change the
 * tables directly and then look at both the answer and the cache, since a getter alone cannot show
 * where its answer came from. The look-up of a track by file is held against the same statement
 * run through QSqlQuery, for its results as well as for its error log. Further tests cover
 * look-ups by URL, by path and by library.
 */
#include "logcapture.h"
#include "mediadbfixture.h"
#include "streamhelpers.h"
#include "zelcolumns.h"
#include "zelrowtraits.h"

#include <QtTest>

// Look-ups of whole records by id through the record cache, and of tracks,
// albums, stations and shares by value.
class TestZelMediaDbReads : public QObject
{
    Q_OBJECT

private:
    // Gives records of unrelated types one common shape, so that a single test body can check them
    // all. A miss shows as id -1 with an empty text.
    struct Found
    {
        qint64 id;
        QString text;
    };

    // The record's id and one text field that tells two rows apart.
    static Found lookUp(ZelMediaDb &db, const QString &kind, qint64 id)
    {
        // The names are those of the tables, because recordById() also puts the kind into its
        // update statement.
        if (kind == "Library") {
            const ZelLibrary r = db.getLibrary(id);
            return { r.id, r.Name };
        }
        if (kind == "Track") {
            const ZelTrack r = db.getTrack(id);
            return { r.id, r.Title };
        }
        if (kind == "Album") {
            const ZelAlbum r = db.getAlbum(id);
            return { r.id, r.Name };
        }
        if (kind == "Artist") {
            const ZelArtist r = db.getArtist(id);
            return { r.id, r.Name };
        }
        if (kind == "Composer") {
            const ZelComposer r = db.getComposer(id);
            return { r.id, r.Name };
        }
        if (kind == "Grouping") {
            const ZelGrouping r = db.getGrouping(id);
            return { r.id, r.Name };
        }
        if (kind == "Conductor") {
            const ZelConductor r = db.getConductor(id);
            return { r.id, r.Name };
        }
        if (kind == "Orchestra") {
            const ZelOrchestra r = db.getOrchestra(id);
            return { r.id, r.Name };
        }
        if (kind == "Instrument") {
            const ZelInstrument r = db.getInstrument(id);
            return { r.id, r.Name };
        }
        if (kind == "CoverArt") {
            const ZelCoverArt r = db.getCoverArt(id);
            return { r.id, r.FileName };
        }
        if (kind == "GenreTree") {
            const ZelGenre r = db.getGenre(id);
            return { r.id, r.Name };
        }
        if (kind == "Playlist") {
            const ZelPlaylist r = db.getPlaylist(id);
            return { r.id, r.Name };
        }
        if (kind == "Radio") {
            const ZelRadio r = db.getRadio(id);
            return { r.id, r.Title };
        }
        // Anything not matched above is read as RadioInfo, so a new kind needs its own branch here
        // and in isCached(). This record is identified by the station it belongs to, hence idRadio
        // in place of id.
        const ZelRadioInfo r = db.getRadioInfo(id);
        return { r.idRadio, r.Name };
    }

    // Looks into the containers themselves. Calling a getter to find out would fill the cache and
    // change what is being checked.
    static bool isCached(ZelMediaDbCache &cache, const QString &kind, qint64 id)
    {
        if (kind == "Library")
            return cache.libraries.contains(id);
        if (kind == "Track")
            return cache.tracks.contains(id);
        if (kind == "Album")
            return cache.albums.contains(id);
        if (kind == "Artist")
            return cache.artists.contains(id);
        if (kind == "Composer")
            return cache.composers.contains(id);
        if (kind == "Grouping")
            return cache.groupings.contains(id);
        if (kind == "Conductor")
            return cache.conductors.contains(id);
        if (kind == "Orchestra")
            return cache.orchestras.contains(id);
        if (kind == "Instrument")
            return cache.instruments.contains(id);
        if (kind == "CoverArt")
            return cache.coverArts.contains(id);
        if (kind == "GenreTree")
            return cache.genres.contains(id);
        if (kind == "Playlist")
            return cache.playlists.contains(id);
        if (kind == "Radio")
            return cache.radios.contains(id);
        return cache.radioInfos.contains(id);
    }

    // One row of the kind whose text field holds `text`; its id.
    static qint64 insertRow(ZelMediaDb &db, const QString &kind, const QString &text)
    {
        // Rows that depend on others get their parents first: a cover needs an album, and the
        // album needs a library. The returned id is the one lookUp() expects for the same kind.
        MediaDbRows rows(db);
        if (kind == "Library")
            return rows.library(text);
        if (kind == "Track")
            return rows.track(rows.library(), -1, text);
        if (kind == "Album")
            return rows.album(rows.library(), text);
        if (kind == "CoverArt")
            return rows.coverArt(rows.album(rows.library()), text);
        if (kind == "GenreTree")
            return rows.genre(text, 1);
        if (kind == "Playlist")
            return DbRows::insert(
                db, "insert into Playlist (Name, FileName) values (?, ?)", { text, "list.m3u" });
        // Genre 2 is one of the default genres, so no genre has to be inserted for the station.
        if (kind == "Radio")
            return DbRows::insert(db, "insert into Radio (Title, Url, idGenre) values (?, ?, ?)",
                { text, "http://radio.invalid/", 2 });
        if (kind == "RadioInfo") {
            // The info row hangs on a station, and the look-up goes by the station's id. That id
            // is returned, not the one of the RadioInfo insert.
            const qint64 idRadio
                = DbRows::insert(db, "insert into Radio (Title, Url) values (?, ?)", { "Station", "u" });
            DbRows::insert(db, "insert into RadioInfo (idRadio, Name) values (?, ?)", { idRadio, text });
            return idRadio;
        }
        // The kinds left over, such as Artist or Orchestra, share one table layout, so the kind is
        // passed on as the table name.
        return rows.named(kind, text);
    }

    static QString textColumn(const QString &kind)
    {
        // Must name the column behind the field that lookUp() returns for the kind; otherwise the
        // update in recordById() would change a field that nobody compares.
        if (kind == "Track" || kind == "Radio")
            return "Title";
        if (kind == "CoverArt")
            return "FileName";
        return "Name";
    }

private slots:
    void recordById_data()
    {
        // One data row per kind, so a failure names the kind and the others still run.
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "Library", "Track", "Album", "Artist", "Composer", "Grouping", "Conductor",
                 "Orchestra", "Instrument", "CoverArt", "GenreTree", "Playlist", "Radio", "RadioInfo" })
            QTest::newRow(kind) << QString(kind);
    }

    // Found, not found (the default record, never an error), and answered
    // from the cache after the first read, even when the file changes behind
    // the system's back.
    void recordById()
    {
        QFETCH(QString, kind);
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        ZelMediaDbCache &cache = fixture.cache();
        const qint64 id = insertRow(db, kind, "First");
        QVERIFY(id > 0);
        // Started after the insert, so the log holds only what the look-ups write. It must still
        // be empty at the end, which covers the misses too.
        LogCapture log;

        Found found = lookUp(db, kind, id);
        QCOMPARE(found.id, id);
        QCOMPARE(found.text, QString("First"));
        QVERIFY(isCached(cache, kind, id));

        const QString key = kind == "RadioInfo" ? "idRadio" : "id";
        // This update goes straight to the table, and the cache does not learn of it. The next
        // look-up therefore still answers 'First', and only after clear() is the row read again
        // and 'Changed' returned.
        QVERIFY(MediaDbRows(db).exec(
            QString("update %1 set %2 = 'Changed' where %3 = ?").arg(kind, textColumn(kind), key), { id }));
        QCOMPARE(lookUp(db, kind, id).text, QString("First"));
        cache.clear();
        QCOMPARE(lookUp(db, kind, id).text, QString("Changed"));

        // Covers the usual "no record" value, zero, and a positive id without a row. The answer is
        // id -1 in each case, not the id asked for, so a caller can recognise a miss from the
        // record alone.
        for (qint64 missing : { qint64(-1), qint64(0), id + 1000 }) {
            found = lookUp(db, kind, missing);
            QCOMPARE(found.id, qint64(-1));
            QVERIFY(found.text.isEmpty());
            QVERIFY(!isCached(cache, kind, missing));
        }
        // On failure the captured lines are printed, which shows what was logged.
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
    }

    // A row that was missing at the first look-up is found once it exists:
    // misses are not cached.
    void missFollowedByInsert()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        // The id is fixed at 50 so that the very same id can be asked for before and after the row
        // exists. A cached miss would make the second answer the default record again.
        QCOMPARE(db.getComposer(50).id, qint64(-1));
        QVERIFY(
            MediaDbRows(db).exec("insert into Composer (id, Name, Template) values (50, 'Late', 'late')"));
        QCOMPARE(db.getComposer(50).Name, QString("Late"));
    }

    // A failed statement answers the default record and leaves the error
    // report in the log; nothing is cached.
    void failedStatementIsNotCached()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        ZelMediaDbCache &cache = fixture.cache();
        const qint64 id = MediaDbRows(db).named("Orchestra", "Strings");
        // Renaming the table makes the statement fail while the row itself survives. After
        // renaming it back, the same id must give "Strings", which it could not if the failure had
        // been stored as an answer.
        QVERIFY(MediaDbRows(db).exec("alter table Orchestra rename to OrchestraAway"));
        LogCapture log;
        QCOMPARE(db.getOrchestra(id).id, qint64(-1));
        QVERIFY(log.contains("***** DB error *****"));
        QVERIFY(cache.orchestras.isEmpty());
        QVERIFY(MediaDbRows(db).exec("alter table OrchestraAway rename to Orchestra"));
        QCOMPARE(db.getOrchestra(id).Name, QString("Strings"));
    }

    // Threads with their own connections share one cache: those that miss
    // the same ids at once all get the same records, and nothing deadlocks.
    void threadsShareTheCache()
    {
        ScratchStore store;
        // Declared outside the threads, which hold only a pointer to it, so it must outlive all of
        // them. It starts empty, so the threads begin with misses.
        ZelMediaDbCache cache;
        QList<qint64> ids;
        {
            // This object gets no shared cache, so inserting the rows leaves the cache empty. It
            // is closed before the threads open their own connections.
            ZelMediaDb db;
            for (int i = 0; i < 40; ++i)
                ids.append(MediaDbRows(db).named("Artist", QString("Artist %1").arg(i)));
        }
        // Sized before any thread starts. Each thread appends only to its own element and the
        // outer list is not resized, so the answers need no lock.
        QList<QStringList> answers(4);
        QList<QThread *> threads;
        for (int t = 0; t < answers.size(); ++t) {
            // t is captured by value because the loop goes on changing it while the threads run;
            // everything else is shared by reference.
            threads.append(QThread::create([&, t] {
                // Constructed inside the thread, since a Qt SQL connection may only be used by the
                // thread that created it.
                ZelMediaDb db;
                db.setCache(&cache);
                for (int round = 0; round < 3; ++round) {
                    for (qint64 id : ids) {
                        const ZelArtist artist = db.getArtist(id);
                        // Only the last round is recorded: each thread makes 3 x 40 = 120 look-ups
                        // but keeps 40 names, one per id and in the order of ids.
                        if (round == 2)
                            answers[t].append(artist.Name);
                    }
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // The time limit of 60 seconds turns a deadlock into a failed test instead of a
            // hanging one.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(answers.at(0).size(), ids.size());
        QCOMPARE(answers.at(0).first(), QString("Artist 0"));
        // The first list was checked for size and first name above, so equality with it covers the
        // others.
        for (const QStringList &answer : answers)
            QCOMPARE(answer, answers.at(0));
        // Threads that missed the same id at the same time must still leave one entry for it, 40
        // in all.
        QCOMPARE(cache.artists.size(), ids.size());
    }

    void playlistEntriesInOrderKeyOrder()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        ZelMediaDbCache &cache = fixture.cache();
        MediaDbRows rows(db);
        const qint64 full
            = DbRows::insert(db, "insert into Playlist (Name, FileName) values (?, ?)", { "Full", "f.m3u" });
        const qint64 empty
            = DbRows::insert(db, "insert into Playlist (Name, FileName) values (?, ?)", { "Empty", "e.m3u" });
        // Each entry is type code, entry id and order key. They go in as 30, 10, 20 with keys 3,
        // 1, 2, so an answer in order of insertion would differ from the expected 10, 20, 30.
        for (const QVariantList &entry :
            { QVariantList { 1, 30, 3 }, QVariantList { 2, 10, 1 }, QVariantList { 1, 20, 2 } })
            QVERIFY(rows.exec(
                "insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, OrderKey) values (?, ?, ?, ?)",
                QVariantList { full } + entry));

        const ZelPlaylist playlist = db.getPlaylist(full);
        QCOMPARE(playlist.entries.size(), 3);
        QCOMPARE(playlist.entries.at(0).idEntry(), qint64(10));
        QCOMPARE(playlist.entries.at(0).typeCode(), 2);
        QCOMPARE(playlist.entries.at(1).idEntry(), qint64(20));
        QCOMPARE(playlist.entries.at(2).idEntry(), qint64(30));
        // The cached copy must carry the entries too, or a second look-up would answer a playlist
        // without them.
        QCOMPARE(cache.playlists.value(full).entries.size(), 3);
        // A playlist with no entries is still a found record, as its name shows. It must not be
        // confused with a playlist that does not exist.
        QVERIFY(db.getPlaylist(empty).entries.isEmpty());
        QCOMPARE(db.getPlaylist(empty).Name, QString("Empty"));

        // Entries left behind by a playlist row that is gone do not make a
        // record: nothing found is the default playlist.
        QVERIFY(rows.exec("pragma foreign_keys = off"));
        QVERIFY(rows.exec("insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, OrderKey) "
                          "values (78, 1, 5, 1)"));
        QCOMPARE(db.getPlaylist(78).id, qint64(-1));
        QVERIFY(db.getPlaylist(78).entries.isEmpty());

        // A playlist whose entries cannot be read is not cached without them:
        // once the entries can be read again, the next look-up has them.
        cache.clear();
        QVERIFY(rows.exec("alter table PlaylistEntry rename to PlaylistEntryAway"));
        // The playlist row itself is still readable here. The whole record is given up all the
        // same, because a playlist that merely looks empty could not be told from a real empty
        // one.
        QCOMPARE(db.getPlaylist(full).id, qint64(-1));
        QVERIFY(!cache.playlists.contains(full));
        QVERIFY(rows.exec("alter table PlaylistEntryAway rename to PlaylistEntry"));
        QCOMPARE(db.getPlaylist(full).entries.size(), 3);
    }

    void radioWithItsGenre()
    {
        MediaDbFixture fixture;
        ZelMediaDb &db = fixture.db();
        ZelMediaDbCache &cache = fixture.cache();
        MediaDbRows rows(db);
        const qint64 withGenre
            = DbRows::insert(db, "insert into Radio (Title, Url, idGenre) values (?, ?, ?)", { "A", "a", 2 });
        // This genre exists only long enough for a station to be inserted with it. Deleting it
        // leaves a station whose genre cannot be found.
        const qint64 fixtureGenre = rows.genre("Passing");
        const qint64 lostGenre = DbRows::insert(
            db, "insert into Radio (Title, Url, idGenre) values (?, ?, ?)", { "B", "b", fixtureGenre });
        QVERIFY(rows.exec("delete from GenreTree where id = ?", { fixtureGenre }));

        const ZelRadio radio = db.getRadio(withGenre);
        QCOMPARE(radio.genre.id, qint64(2));
        QCOMPARE(radio.genre.idParent, qint64(1));
        QCOMPARE(radio.genre.Name, QString("Symphonies"));
        // The genre was read on behalf of the station and must land in the genre cache as well.
        QVERIFY(cache.genres.contains(2));

        const ZelRadio lost = db.getRadio(lostGenre);
        // A lost genre does not cost the station: the record is found, with the default genre
        // inside it.
        QCOMPARE(lost.id, lostGenre);
        QCOMPARE(lost.genre.id, qint64(-1));
        QVERIFY(lost.genre.Name.isEmpty());
    }

    void trackByFile()
    {
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 one = rows.library("One");
        const qint64 two = rows.library("Two");
        // The two tracks lie in different libraries and folders, so a wrong library or a wrong
        // path cannot hit the other one by chance.
        const qint64 live = rows.track(one, -1);
        const qint64 gone = rows.track(two, -1, "Old", true);
        QVERIFY(rows.exec(
            "update Track set FilePath = '/music/Rock', FileName = 'song.flac' where id = ?", { live }));
        QVERIFY(rows.exec(
            "update Track set FilePath = '/music/Pop', FileName = 'old.mp3' where id = ?", { gone }));

        // A library of -1 means any library. An actual id restricts the search, and 0 is treated
        // as such an id, so it finds nothing. The name must match in case: "Song.flac" misses
        // "song.flac".
        QCOMPARE(db.getTrackByFile("song.flac", "/music/Rock", -1).id, live);
        QCOMPARE(db.getTrackByFile("song.flac", "/music/Rock", one).id, live);
        QCOMPARE(db.getTrackByFile("song.flac", "/music/Rock", two).id, qint64(-1));
        QCOMPARE(db.getTrackByFile("song.flac", "/music/Rock", 0).id, qint64(-1));
        QCOMPARE(db.getTrackByFile("old.mp3", "/music/Pop", -1).id, gone);
        QCOMPARE(db.getTrackByFile("Song.flac", "/music/Rock", -1).id, qint64(-1));

        // This look-up takes folder and name joined by a slash. Unlike above, 0 searches all
        // libraries here, just as -1 does, so the two methods must not be given the same default
        // without thought.
        QCOMPARE(db.getTrackIdsByFilePath("/music/Rock/song.flac", 0), QList<qint64> { live });
        QCOMPARE(db.getTrackIdsByFilePath("/music/Rock/song.flac", -1), QList<qint64> { live });
        QCOMPARE(db.getTrackIdsByFilePath("/music/Rock/song.flac", one), QList<qint64> { live });
        QVERIFY(db.getTrackIdsByFilePath("/music/Rock/song.flac", two).isEmpty());
        QCOMPARE(db.getTrackIdsByFilePath("/music/Pop/old.mp3", 0), QList<qint64> { gone });
        // The folder is compared with its case, and a backslash does not count as the separator
        // before the file name.
        QVERIFY(db.getTrackIdsByFilePath("/music/rock/song.flac", 0).isEmpty());
        QVERIFY(db.getTrackIdsByFilePath("/music/Rock\\song.flac", 0).isEmpty());
    }

    // The look-up reads straight from SQLite; each case must give the record
    // the driver reads for the same statement and values, field by field.
    void trackByFileMatchesDriver_data()
    {
        // The library column is an index into the list the test builds, not an id: 0 is the first
        // library, 1 the second and -1 any.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<int>("library");
        QTest::newRow("any library") << "song.flac"
                                     << "/music/Rock" << -1;
        QTest::newRow("its library") << "song.flac"
                                     << "/music/Rock" << 0;
        QTest::newRow("other library") << "song.flac"
                                       << "/music/Rock" << 1;
        // Two rows match here, and the look-up must pick the same one as the driver does.
        QTest::newRow("in both libraries") << "twice.mp3"
                                           << "/music/Both" << -1;
        QTest::newRow("second library") << "twice.mp3"
                                        << "/music/Both" << 1;
        QTest::newRow("non-ASCII") << QString::fromUtf8("Ça 🎵.ogg") << QString::fromUtf8("/música/日本")
                                   << -1;
        // Half of a surrogate pair is not valid Unicode text and has no proper UTF-8 form, so this
        // row shows whether the name is converted the way the driver converts it.
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "x.mp3"
                                        << "/music/Odd" << -1;
        // Empty and null are different cases: the empty name matches the row stored with one,
        // while the driver binds a null string as SQL NULL, and a comparison with NULL matches no
        // row.
        QTest::newRow("empty name") << ""
                                    << "/music/Rock" << -1;
        QTest::newRow("null name") << QString() << "/music/Rock" << -1;
        QTest::newRow("null path") << "song.flac" << QString() << -1;
        QTest::newRow("no such file") << "none.mp3"
                                      << "/music/Rock" << -1;
    }

    void trackByFileMatchesDriver()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, filePath);
        QFETCH(int, library);
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const QList<qint64> libraries { rows.library("One"), rows.library("Two") };
        // Gives a track its place and some values that are easy to misread. The size 5000000000
        // does not fit in 32 bits and would come out as 705032704 if cut short, and the time
        // carries milliseconds.
        const auto place = [&](qint64 id, const QString &path, const QString &name) {
            QVERIFY(rows.exec("update Track set FilePath = ?, FileName = ?, Title = 'T', Size = 5000000000, "
                              "Added = '2012-07-12T10:11:12.345', NeedToUpdate = 1 where id = ?",
                { path, name, id }));
        };
        place(rows.track(libraries[0], -1), "/music/Rock", "song.flac");
        place(rows.track(libraries[0], -1), "/music/Both", "twice.mp3");
        place(rows.track(libraries[1], -1), "/music/Both", "twice.mp3");
        place(rows.track(libraries[0], -1), QString::fromUtf8("/música/日本"), QString::fromUtf8("Ça 🎵.ogg"));
        place(rows.track(libraries[0], -1), "/music/Odd", QString(QChar(0xd800)) + "x.mp3");
        place(rows.track(libraries[0], -1), "/music/Rock", "");
        // Turns the index from the data row into the real id, which is known only once the
        // libraries are inserted.
        const qint64 libraryId = library < 0 ? -1 : libraries[library];

        // The reference answer: the same columns, read by the row traits through the driver.
        QString statement = QStringLiteral("select %1 from Track where fileName = :fileName and filePath = "
                                           ":filePath")
                                .arg(ZelRowTraits<ZelTrack>::columns());
        // The unary plus keeps SQLite from using an index on idLibrary for this condition, which
        // leaves the choice of index to name and path. That choice can decide which of several
        // matching rows comes first.
        if (libraryId != -1)
            statement += QStringLiteral(" and +idLibrary = :idLibrary");
        QSqlQuery query = db.prepare(statement);
        query.bindValue(":fileName", fileName);
        query.bindValue(":filePath", filePath);
        if (libraryId != -1)
            query.bindValue(":idLibrary", libraryId);
        QVERIFY(query.exec());
        // No row gives a default track, which is also what the look-up must answer.
        const ZelTrack expected = query.next() ? ZelRowTraits<ZelTrack>::read(query) : ZelTrack();
        // Ends the reading statement so that it does not stay active during the look-ups below.
        query.finish();

        // Twice: the second run takes the statement the first one gave back.
        for (int run = 0; run < 2; ++run) {
            const ZelTrack track = db.getTrackByFile(fileName, filePath, libraryId);
            QCOMPARE(track.id, expected.id);
            QCOMPARE(track.FileName, expected.FileName);
            // QString compares null and empty as equal, so the line above would not notice a
            // difference between them.
            QCOMPARE(track.FileName.isNull(), expected.FileName.isNull());
            QCOMPARE(track.Added, expected.Added);
            // Comparing the streamed bytes reaches fields that the lines above do not name. Those
            // come first because their failure messages are easier to read.
            QCOMPARE(streamBytes(track), streamBytes(expected));
        }
    }

    // A look-up that cannot run logs what the driver logs for it, and finds
    // nothing; a kept statement does not outlive the table it read.
    void trackByFileFailureLogsAsDriver()
    {
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 library = rows.library("One");
        const qint64 id = rows.track(library, -1);
        QVERIFY(rows.exec("update Track set FilePath = '/m', FileName = 'a.mp3' where id = ?", { id }));
        // A successful look-up first, so that a statement has already been used when the table
        // disappears under it.
        QCOMPARE(db.getTrackByFile("a.mp3", "/m", library).id, id);
        QVERIFY(rows.exec("alter table Track rename to TrackGone", {}));

        LogCapture log;
        // Repeats the form of the statement with a library condition, because the look-up below
        // passes a library and its report is compared line by line.
        QString statement = QStringLiteral("select %1 from Track where fileName = :fileName and filePath = "
                                           ":filePath and +idLibrary = :idLibrary")
                                .arg(ZelRowTraits<ZelTrack>::columns());
        QSqlQuery query = db.prepare(statement);
        query.bindValue(":fileName", "a.mp3");
        query.bindValue(":filePath", "/m");
        query.bindValue(":idLibrary", library);
        QVERIFY(!query.exec());
        // Executing the query does not report the failure by itself, so the reference report is
        // requested here.
        ZelMediaDb::reportError(query);
        const QStringList expected = log.errors();
        // Guards the final comparison: two empty logs would be equal as well and prove nothing.
        QVERIFY(expected.size() >= 4);
        // Drops the driver's report so that the log afterwards holds only what the look-up wrote.
        log.clear();

        QCOMPARE(db.getTrackByFile("a.mp3", "/m", library).id, qint64(-1));
        QCOMPARE(log.errors(), expected);
    }

    void radioIdsByUrl()
    {
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        // A URL need not be unique. Both stations must be returned, in the order of their
        // insertion, and the comparison respects case: "/S" does not find "/s".
        const qint64 first = DbRows::insert(
            db, "insert into Radio (Title, Url) values (?, ?)", { "A", "http://x.invalid/s" });
        const qint64 second = DbRows::insert(
            db, "insert into Radio (Title, Url) values (?, ?)", { "B", "http://x.invalid/s" });
        QCOMPARE(db.getRadioIdByUrl("http://x.invalid/s"), (QList<qint64> { first, second }));
        QVERIFY(db.getRadioIdByUrl("http://x.invalid/S").isEmpty());
    }

    void albumByPath()
    {
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 library = rows.library("One");
        // The Template column holds the name reduced to 'thewall'. Since "the wall!" finds the
        // album, the name is matched in such a reduced form, while the record returned keeps the
        // stored spelling.
        const qint64 album = DbRows::insert(db,
            "insert into Album (idLibrary, Name, Path, Template, Compilation) values (?, ?, ?, ?, ?)",
            { library, "The Wall", "/music/wall", "thewall", 0 });
        QCOMPARE(db.findAlbumByPath(library, "the wall!", "/music/wall", false).id, album);
        QCOMPARE(db.findAlbumByPath(library, "The Wall", "/music/wall", false).Name, QString("The Wall"));
        // From here each call changes one condition, first the path, then the compilation flag,
        // then the library, and each change alone must be enough to miss.
        QCOMPARE(db.findAlbumByPath(library, "The Wall", "/music/other", false).id, qint64(-1));
        QCOMPARE(db.findAlbumByPath(library, "The Wall", "/music/wall", true).id, qint64(-1));
        QCOMPARE(db.findAlbumByPath(library + 1, "The Wall", "/music/wall", false).id, qint64(-1));
    }

    void networkShares()
    {
        ScratchStore store;
        ZelMediaDb db;
        MediaDbRows rows(db);
        const qint64 shared = rows.library("Shared");
        const qint64 local = rows.library("Local");
        QVERIFY(rows.exec("insert into NetworkShare (idLibrary, ShareType, Machine, Resource, Path, Login) "
                          "values (?, 1, 'nas', 'music', '/rock/', 'me')",
            { shared }));
        // The stored path '/rock/' comes back as a list with the single part "rock": the slashes
        // at both ends leave no empty parts.
        const ZelNetworkShare share = db.getNetworkShare(shared);
        QCOMPARE(share.idLibrary, shared);
        QCOMPARE(share.machine, QString("nas"));
        QCOMPARE(share.path, QStringList { "rock" });
        QCOMPARE(share.auth.login(), QString("me"));
        // A library without a share and an id without a library both give the default record.
        QCOMPARE(db.getNetworkShare(local).idLibrary, qint64(-1));
        QCOMPARE(db.getNetworkShare(-1).idLibrary, qint64(-1));

        // The list holds shares and not libraries: two libraries exist, but only one has a share.
        const QList<ZelNetworkShare> shares = db.getNetworkShares();
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares.first().resource, QString("music"));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbReads)
#include "tst_zelmediadb_reads.moc"
