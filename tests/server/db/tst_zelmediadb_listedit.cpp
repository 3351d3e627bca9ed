#include "logcapture.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "zeleditedlistitem.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zeltracktreeobserver.h"

#include <QSqlQuery>
#include <QtTest>

using DbRows::ids;
using DbRows::number;
using DbRows::strings;

namespace {

void run(ZelMediaDb &db, const QString &statement)
{
    QSqlQuery query = db.prepare(statement);
    QVERIFY2(query.exec(), qPrintable(statement));
}

// Records what the published tree is told.
class RecordingTree : public ZelTrackTreeObserver
{
public:
    RecordingTree() { ZelTrackTreeObserver::setInstance(this); }
    ~RecordingTree() override { ZelTrackTreeObserver::setInstance(nullptr); }

    void removeTrackFromTree(ZelMediaDb *, qint64 trackId) override { removed.append(trackId); }
    void addTrackToTree(ZelMediaDb *, qint64 trackId) override { added.append(trackId); }

    QList<qint64> removed;
    QList<qint64> added;
};

// One library and album, tracks 1 to 6.
void addTracks(ZelMediaDb &db)
{
    run(db, QStringLiteral("insert into Library (id, Name, Path, Deleted) values (1, 'L', '/l', 0)"));
    run(db,
        QStringLiteral("insert into Album (id, idLibrary, Name, Path, Compilation) values "
                       "(1, 1, 'A', '/l/a', 0), (2, 1, 'B', '/l/b', 0)"));
    for (int id = 1; id <= 6; ++id) {
        run(db,
            QStringLiteral(
                "insert into Track (id, idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, "
                "TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample) values (%1, 1, %2, 'f%1', "
                "'/l', '2012-01-01', 't', 1, 1, 1, 0, 44100, 16)")
                .arg(id)
                .arg(id <= 3 ? 1 : 2));
    }
}

QSet<qint64> setOf(const QList<qint64> &list)
{
    return QSet<qint64>(list.cbegin(), list.cend());
}

} // namespace

class TestZelMediaDbListEdit : public QObject
{
    Q_OBJECT

private slots:
    void init() { ScratchStore::clearStoredVersions(); }

    void readsLists()
    {
        ScratchStore store;
        ZelMediaDb db;
        run(db,
            QStringLiteral(
                "insert into Composer (Name, Template) values ('Bach', 'bach'), ('Arne', 'arne')"));
        const QList<ZelEditedListItem> composers = db.getListEntries(QStringLiteral("composer"));
        QCOMPARE(composers.size(), 2);
        QCOMPARE(composers.at(0).name, QStringLiteral("Bach"));
        QVERIFY(!composers.at(0).subItem && !composers.at(0).toDelete);

        // Each top genre, then its sub-genres by name.
        const QList<ZelEditedListItem> genres = db.getListEntries(QStringLiteral("genre"));
        QCOMPARE(genres.size(), 284);
        QCOMPARE(genres.at(0).name, QStringLiteral("Classical"));
        QVERIFY(!genres.at(0).subItem);
        QCOMPARE(genres.at(1).name, QStringLiteral("Arias"));
        QVERIFY(genres.at(1).subItem);

        LogCapture log;
        QVERIFY(db.getListEntries(QStringLiteral("orchestra")).isEmpty());
        QVERIFY(db.getListEntries(QString()).isEmpty());
        QVERIFY(log.errors().isEmpty());
    }

    // The kind names tables and columns and comes from a frontend: only the
    // seven kinds pass.
    void refusesUnknownKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("table name") << QStringLiteral("Track");
        QTest::newRow("upper case") << QStringLiteral("Artist");
        QTest::newRow("statement") << QStringLiteral("artist set Name = 'x'; --");
        QTest::newRow("album") << QStringLiteral("album");
    }

    void refusesUnknownKinds()
    {
        QFETCH(QString, kind);
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db, QStringLiteral("insert into Artist (id, Name, Template) values (1, 'Keep', 'keep')"));
        RecordingTree tree;
        QList<ZelEditedListItem> items = { ZelEditedListItem(1, QStringLiteral("x"), false, true),
            ZelEditedListItem(-1, QStringLiteral("New")) };

        LogCapture log;
        QVERIFY(db.getListEntries(kind).isEmpty());
        QVERIFY(db.changeListEntry(kind, items).isEmpty());
        QCOMPARE(log.errors().size(), 2);
        QVERIFY(log.errors().at(1).contains(QStringLiteral("unknown list kind")));
        QCOMPARE(number(db, QStringLiteral("select count(*) from Track")), qint64(6));
        QCOMPARE(strings(db, QStringLiteral("select Name from Artist")), QStringList { "Keep" });
        QVERIFY(tree.removed.isEmpty());
    }

    // Renaming next to an entry of the same template merges them: every link
    // of the duplicate, in any slot and as album artist, moves to the edited
    // entry, and every track of either is refiled.
    void renameMergesADuplicate()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral("insert into Artist (id, Name, Template) values (1, 'Beatles', 'beatles'), "
                           "(2, 'the beatles', 'thebeatles'), (3, 'Other', 'other')"));
        run(db,
            QStringLiteral(
                "insert into Track_Artist (idTrack, idArtist1, idArtist2, idArtist3, idArtist4) values "
                "(1, 1, NULL, NULL, NULL), (2, 3, NULL, 2, NULL), (3, 3, NULL, NULL, NULL)"));
        // Album B (tracks 4 to 6) has the duplicate as album artist.
        run(db, QStringLiteral("insert into Album_Artist (idAlbum, idArtist) values (2, 2)"));
        ZelMediaDbCache cache;
        db.setCache(&cache);
        cache.store(cache.artists, 2, ZelArtist(2, QStringLiteral("the beatles")));
        RecordingTree tree;

        QList<ZelEditedListItem> items = { ZelEditedListItem(1, QStringLiteral("The Beatles")) };
        LogCapture log;
        const QSet<qint64> affected = db.changeListEntry(QStringLiteral("artist"), items);

        QVERIFY(log.contains(QStringLiteral("Found 1 same entries in DB for 'thebeatles'")));
        // The statements are logged before their names are filled in, once
        // per slot for the four artist slots.
        QCOMPARE(log.texts().filter(QStringLiteral("RQ: ")),
            QStringList(4, QStringLiteral("RQ: update %1 set id%2 = :newId where id%3 = :id")));
        QVERIFY(log.contains(QStringLiteral("RmQ: delete from %1 where id = :id")));
        QVERIFY(log.contains(QStringLiteral("all done")));
        QVERIFY(log.errors().isEmpty());

        QCOMPARE(strings(db, QStringLiteral("select Name || '|' || Template from Artist where id = 1")),
            QStringList { "The Beatles|thebeatles" });
        QCOMPARE(number(db, QStringLiteral("select count(*) from Artist where id = 2")), qint64(0));
        QCOMPARE(
            number(db, QStringLiteral("select idArtist3 from Track_Artist where idTrack = 2")), qint64(1));
        QCOMPARE(
            number(db, QStringLiteral("select idArtist from Album_Artist where idAlbum = 2")), qint64(1));

        // Tracks that named only the duplicate are refiled too.
        QCOMPARE(affected, (QSet<qint64> { 1, 2, 4, 5, 6 }));
        QCOMPARE(setOf(tree.removed), affected);
        QCOMPARE(tree.removed.size(), affected.size());
        QVERIFY(cache.artists.isEmpty());
    }

    // A track that names both namesakes names the merged entry once: its
    // later slot is emptied rather than naming the same entry a second time
    // (which showed it twice as the track's artists, and wrote it twice into
    // the file's tags). The other slots keep their places.
    void mergeLeavesNoSlotTwice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("artists") << QStringLiteral("artist");
        QTest::newRow("instruments") << QStringLiteral("instrument");
    }

    void mergeLeavesNoSlotTwice()
    {
        QFETCH(QString, kind);
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        const bool artists = kind == QLatin1String("artist");
        const QString table = artists ? QStringLiteral("Artist") : QStringLiteral("Instrument");
        const QString links = artists ? QStringLiteral("Track_Artist") : QStringLiteral("Track_Instrument");
        const QString slot = artists ? QStringLiteral("idArtist") : QStringLiteral("idInstrument");
        run(db,
            QStringLiteral(
                "insert into %1 (id, Name, Template) values (1, 'Sax', 'sax'), (2, 'SAX!', 'sax'), "
                "(3, 'Bass', 'bass')")
                .arg(table));
        const QString slotNames = QStringList { slot + '1', slot + '2', slot + '3', slot + '4' }.join(", ");
        run(db,
            QStringLiteral("insert into %1 (idTrack, %2) values (1, 2, 3, 1, NULL), (2, 1, 2, 2, 3), "
                           "(3, 2, NULL, NULL, NULL)")
                .arg(links, slotNames));
        RecordingTree tree;

        QList<ZelEditedListItem> items = { ZelEditedListItem(1, QStringLiteral("Sax")) };
        QCOMPARE(db.changeListEntry(kind, items), (QSet<qint64> { 1, 2, 3 }));

        QStringList shown;
        for (int n = 1; n <= 4; ++n)
            shown.append(QStringLiteral("ifnull(%1%2, '-')").arg(slot).arg(n));
        QCOMPARE(strings(db,
                     QStringLiteral("select idTrack || ':' || %1 from %2 order by idTrack")
                         .arg(shown.join(" || "), links)),
            (QStringList { "1:13--", "2:1--3", "3:1---" }));
    }

    // An item whose entry is no longer stored takes no part in a merge. Both
    // rows send the artists 1 'Beatles' and 2 'the beatles' in some form:
    // merged before in the same list (the user respelled both), or an entry
    // another editor already removed. Pointing the namesake's links at the
    // missing id fails, and deleting the namesake then took its links along.
    void goneEntryMergesNothing_data()
    {
        QTest::addColumn<qint64>("firstId");
        QTest::addColumn<qint64>("secondId");
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QList<qint64>>("artists");
        QTest::addColumn<qint64>("linkedArtist");

        QTest::newRow("merged before in the list")
            << qint64(1) << qint64(2) << QStringLiteral("THE BEATLES") << QList<qint64> { 1 } << qint64(1);
        QTest::newRow("removed by another editor")
            << qint64(1) << qint64(7) << QStringLiteral("The Beatles!") << QList<qint64> { 1 } << qint64(1);
        QTest::newRow("only the removed one") << qint64(-1) << qint64(7) << QStringLiteral("The Beatles")
                                              << QList<qint64> { 1, 2 } << qint64(2);
    }

    void goneEntryMergesNothing()
    {
        QFETCH(qint64, firstId);
        QFETCH(qint64, secondId);
        QFETCH(QString, secondName);
        QFETCH(QList<qint64>, artists);
        QFETCH(qint64, linkedArtist);

        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral("insert into Artist (id, Name, Template) values (1, 'Beatles', 'beatles'), "
                           "(2, 'the beatles', 'thebeatles')"));
        run(db,
            QStringLiteral(
                "insert into Track_Artist (idTrack, idArtist1, idArtist2, idArtist3, idArtist4) values "
                "(1, 1, NULL, NULL, NULL), (2, NULL, NULL, 2, NULL)"));
        run(db, QStringLiteral("insert into Album_Artist (idAlbum, idArtist) values (2, 2)"));
        RecordingTree tree;

        QList<ZelEditedListItem> items;
        if (firstId > 0)
            items.append(ZelEditedListItem(firstId, QStringLiteral("The Beatles")));
        items.append(ZelEditedListItem(secondId, secondName));
        LogCapture log;
        db.changeListEntry(QStringLiteral("artist"), items);

        QCOMPARE(ids(db, QStringLiteral("select id from Artist order by id")), artists);
        QCOMPARE(
            number(db, QStringLiteral("select idArtist1 from Track_Artist where idTrack = 1")), qint64(1));
        QCOMPARE(
            number(db, QStringLiteral("select idArtist3 from Track_Artist where idTrack = 2")), linkedArtist);
        QCOMPARE(
            number(db, QStringLiteral("select idArtist from Album_Artist where idAlbum = 2")), linkedArtist);
        if (firstId > 0) {
            QCOMPARE(strings(db, QStringLiteral("select Name from Artist where id = 1")),
                QStringList { "The Beatles" });
        }
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
    }

    // The list says what every entry is called afterwards. An entry that
    // shares the new name only until a later row of the same list renames
    // or deletes it is no namesake: the rows are applied in turn, and the
    // first took it for one, merged it and dropped the later row's change.
    void laterRowsDecideNamesakes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("deleteSecond");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<qint64>("secondTrackLink");

        QTest::newRow("artists swap names")
            << QStringLiteral("artist") << false << QStringList { "Floyd", "Pink" } << qint64(2);
        QTest::newRow("composers swap names")
            << QStringLiteral("composer") << false << QStringList { "Floyd", "Pink" } << qint64(2);
        QTest::newRow("namesake deleted later")
            << QStringLiteral("artist") << true << QStringList { "Floyd" } << qint64(-99);
        QTest::newRow("composer namesake deleted later")
            << QStringLiteral("composer") << true << QStringList { "Floyd" } << qint64(-99);
    }

    void laterRowsDecideNamesakes()
    {
        QFETCH(QString, kind);
        QFETCH(bool, deleteSecond);
        QFETCH(QStringList, names);
        QFETCH(qint64, secondTrackLink);

        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        const bool artists = kind == QLatin1String("artist");
        const QString table = artists ? QStringLiteral("Artist") : QStringLiteral("Composer");
        run(db,
            QStringLiteral(
                "insert into %1 (id, Name, Template) values (1, 'Pink', 'pink'), (2, 'Floyd', 'floyd')")
                .arg(table));
        if (artists) {
            run(db, QStringLiteral("insert into Track_Artist (idTrack, idArtist1) values (1, 1), (2, 2)"));
        } else {
            run(db, QStringLiteral("insert into Track_Composer (idTrack, idComposer) values (1, 1), (2, 2)"));
        }
        const QString linkOf = artists
            ? QStringLiteral(
                "select idArtist1 from Track_Artist where idTrack = %1 and idArtist1 is not null")
            : QStringLiteral("select idComposer from Track_Composer where idTrack = %1");
        RecordingTree tree;

        QList<ZelEditedListItem> items = { ZelEditedListItem(1, QStringLiteral("Floyd")),
            ZelEditedListItem(2, QStringLiteral("Pink"), false, deleteSecond) };
        LogCapture log;
        QCOMPARE(db.changeListEntry(kind, items), (QSet<qint64> { 1, 2 }));

        QCOMPARE(strings(db, QStringLiteral("select Name from %1 order by id").arg(table)), names);
        QCOMPARE(number(db, linkOf.arg(1)), qint64(1));
        QCOMPARE(number(db, linkOf.arg(2)), secondTrackLink);
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
    }

    void deletesEntries()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral(
                "insert into Composer (id, Name, Template) values (1, 'Bach', 'bach'), (2, 'Arne', 'arne')"));
        run(db, QStringLiteral("insert into Track_Composer (idTrack, idComposer) values (1, 1), (2, 2)"));
        RecordingTree tree;
        QList<ZelEditedListItem> items = { ZelEditedListItem(1, QStringLiteral("Bach"), false, true) };
        QCOMPARE(db.changeListEntry(QStringLiteral("composer"), items), QSet<qint64> { 1 });
        QCOMPARE(ids(db, QStringLiteral("select id from Composer")), QList<qint64> { 2 });
        QCOMPARE(ids(db, QStringLiteral("select idTrack from Track_Composer")), QList<qint64> { 2 });
        QCOMPARE(tree.removed, QList<qint64> { 1 });
    }

    // An added entry whose name has the template of one already there (for
    // a genre, of a sibling) is that entry: the list does not gain a second
    // one, which scans would then pick between at random. A genre takes the
    // entry's id, so the sub-items added after it go below it.
    void addedNamesakeIsTheStoredEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<ZelEditedListItem>>("items");
        QTest::addColumn<QString>("countStatement");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QList<qint64>>("itemIds");

        QTest::newRow("artist") << QStringLiteral(
            "artist") << QList<ZelEditedListItem> { ZelEditedListItem(-1, QStringLiteral("hip hop")) }
                                << QStringLiteral("select count(*) from Artist where Template = 'hiphop'")
                                << qint64(1) << QList<qint64> { -1 };
        QTest::newRow("top genre and a new sub-genre")
            << QStringLiteral("genre")
            << QList<ZelEditedListItem> { ZelEditedListItem(-1, QStringLiteral("SHOEGAZE!")),
                   ZelEditedListItem(-1, QStringLiteral("Blackgaze"), true) }
            << QStringLiteral("select (select count(*) from GenreTree where Template = 'shoegaze') * 10 + "
                              "(select count(*) from GenreTree where Name = 'Blackgaze' and idParent = 900)")
            << qint64(11) << QList<qint64> { 900, 0 };
        QTest::newRow("sub-genre below its top genre")
            << QStringLiteral("genre")
            << QList<ZelEditedListItem> { ZelEditedListItem(900, QStringLiteral("Shoegaze")),
                   ZelEditedListItem(-1, QStringLiteral("Dream-Pop"), true) }
            << QStringLiteral("select count(*) from GenreTree where Template = 'dreampop' and idParent = 900")
            << qint64(1) << QList<qint64> { 900, 901 };
        QTest::newRow("namesake below another parent is another genre")
            << QStringLiteral("genre")
            << QList<ZelEditedListItem> { ZelEditedListItem(-1, QStringLiteral("Dream pop")) }
            << QStringLiteral(
                   "select count(*) from GenreTree where Template = 'dreampop' and idParent in (-1, 900)")
            << qint64(2) << QList<qint64> { 0 };
    }

    void addedNamesakeIsTheStoredEntry()
    {
        QFETCH(QString, kind);
        QFETCH(QList<ZelEditedListItem>, items);
        QFETCH(QString, countStatement);
        QFETCH(qint64, count);
        QFETCH(QList<qint64>, itemIds);

        ScratchStore store;
        ZelMediaDb db;
        run(db, QStringLiteral("insert into Artist (id, Name, Template) values (5, 'Hip-Hop', 'hiphop')"));
        run(db,
            QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values "
                           "(900, 'Shoegaze', 'shoegaze', -1), (901, 'Dream pop', 'dreampop', 900)"));
        RecordingTree tree;
        LogCapture log;
        db.changeListEntry(kind, items);

        QCOMPARE(number(db, countStatement), count);
        QCOMPARE(
            strings(db, QStringLiteral("select Name from Artist where id = 5")), QStringList { "Hip-Hop" });
        QCOMPARE(strings(db, QStringLiteral("select Name from GenreTree where id = 900")),
            QStringList { "Shoegaze" });
        // An id of 0 here stands for a new row's.
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (itemIds.at(i) == 0)
                QVERIFY(items.at(i).id > 901);
            else
                QCOMPARE(items.at(i).id, itemIds.at(i));
        }
        QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
    }

    // Added genres get their ids back; sub-items go below the nearest top
    // item before them, or to the top when there is none.
    void addsGenres()
    {
        ScratchStore store;
        ZelMediaDb db;
        QList<ZelEditedListItem> items = {
            ZelEditedListItem(-1, QStringLiteral("Orphan"), true),
            ZelEditedListItem(-1, QStringLiteral("Chiptune")),
            ZelEditedListItem(-1, QStringLiteral("Game Boy"), true),
            ZelEditedListItem(0, QStringLiteral("NES"), true),
        };
        QVERIFY(db.changeListEntry(QStringLiteral("genre"), items).isEmpty());
        for (const ZelEditedListItem &item : items)
            QVERIFY(item.id > 284);
        QCOMPARE(
            number(db, QStringLiteral("select idParent from GenreTree where Name = 'Orphan'")), qint64(-1));
        QCOMPARE(
            number(db, QStringLiteral("select idParent from GenreTree where Name = 'Chiptune'")), qint64(-1));
        QCOMPARE(ids(db, QStringLiteral("select idParent from GenreTree where Name in ('Game Boy', 'NES')")),
            (QList<qint64> { items.at(1).id, items.at(1).id }));
        QCOMPARE(strings(db, QStringLiteral("select Template from GenreTree where Name = 'Game Boy'")),
            QStringList { "gameboy" });

        QList<ZelEditedListItem> people = { ZelEditedListItem(-1, QStringLiteral("Sir Simon")) };
        db.changeListEntry(QStringLiteral("conductor"), people);
        QCOMPARE(strings(db, QStringLiteral("select Name || '|' || Template from Conductor")),
            QStringList { "Sir Simon|sirsimon" });
    }

    // The tree files a track of a sub-genre below its top genre's name: a
    // renamed or deleted top genre refiles the tracks of its sub-genres too.
    void refilesTracksOfSubGenres_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("rename") << false;
        QTest::newRow("delete") << true;
    }

    void refilesTracksOfSubGenres()
    {
        QFETCH(bool, remove);
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values "
                           "(910, 'Shoegaze', 'shoegaze', -1), (911, 'Dream pop', 'dreampop', 910), "
                           "(912, 'Blissgaze', 'blissgaze', 911)"));
        run(db,
            QStringLiteral("insert into Track_Genre (idTrack, idGenre) values (4, 912), (5, 911), (6, 910)"));
        RecordingTree tree;

        // Below the sub-genres too: a track's path names every level.
        QList<ZelEditedListItem> items
            = { ZelEditedListItem(910, QStringLiteral("Shoegazing"), false, remove) };
        QCOMPARE(db.changeListEntry(QStringLiteral("genre"), items), (QSet<qint64> { 4, 5, 6 }));
        QCOMPARE(setOf(tree.removed), (QSet<qint64> { 4, 5, 6 }));
    }

    // Genres merge only with siblings; a merged sibling brings its tracks,
    // sub-genres and stations along.
    void mergesSiblingGenres()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values "
                           "(900, 'Krautrock', 'krautrock', 9), (901, 'Kraut Rock', 'krautrock', 9), "
                           "(902, 'Motorik', 'motorik', 901), (903, 'Kosmische', 'kosmische', 1)"));
        run(db,
            QStringLiteral(
                "insert into Track_Genre (idTrack, idGenre) values (1, 900), (2, 901), (3, 903), (4, 902)"));
        run(db,
            QStringLiteral("insert into Radio (id, Title, Url, idGenre) values (1, 'R', 'http://r', 901)"));
        RecordingTree tree;

        // The same name under another parent: nothing merges.
        QList<ZelEditedListItem> elsewhere = { ZelEditedListItem(903, QStringLiteral("Krautrock"), true) };
        LogCapture log;
        QCOMPARE(db.changeListEntry(QStringLiteral("genre"), elsewhere), QSet<qint64> { 3 });
        QVERIFY(log.contains(QStringLiteral("Found 0 same entries in DB for 'krautrock'")));
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree where Template = 'krautrock'")),
            qint64(3));

        QList<ZelEditedListItem> items = { ZelEditedListItem(900, QStringLiteral("Krautrock"), true) };
        QCOMPARE(db.changeListEntry(QStringLiteral("genre"), items), (QSet<qint64> { 1, 2, 4 }));
        QVERIFY(log.contains(QStringLiteral("Found 2 same entries in DB for 'krautrock'")));
        QVERIFY(
            log.contains(QStringLiteral("RcQ: update GenreTree set idParent = :newId where idParent = :id")));
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree where id = 901")), qint64(0));
        QCOMPARE(
            number(db, QStringLiteral("select idGenre from Track_Genre where idTrack = 2")), qint64(900));
        QCOMPARE(number(db, QStringLiteral("select idParent from GenreTree where id = 902")), qint64(900));
        QCOMPARE(number(db, QStringLiteral("select idGenre from Radio where id = 1")), qint64(900));
        QVERIFY(log.errors().isEmpty());
    }

    // Two merged genres may each have a sub-genre of one name: those merge
    // too, or the genre would list two of them and a scan pick one of the
    // two at random for each new track.
    void mergedGenresMergeTheirSubGenres()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values "
                           "(950, 'Shoegaze', 'shoegaze', -1), (951, 'Shoe Gaze', 'shoegaze', -1), "
                           "(952, 'Dream pop', 'dreampop', 950), (953, 'Dream-Pop', 'dreampop', 951), "
                           "(954, 'Nu gaze', 'nugaze', 951), (955, 'Lo-fi', 'lofi', 953), "
                           "(956, 'Lofi', 'lofi', 952)"));
        run(db,
            QStringLiteral(
                "insert into Track_Genre (idTrack, idGenre) values (1, 952), (2, 953), (3, 954), (4, 955)"));
        run(db,
            QStringLiteral("insert into Radio (id, Title, Url, idGenre) values (1, 'R', 'http://r', 953)"));
        RecordingTree tree;

        QList<ZelEditedListItem> items = { ZelEditedListItem(950, QStringLiteral("Shoegaze")) };
        QCOMPARE(db.changeListEntry(QStringLiteral("genre"), items), (QSet<qint64> { 1, 2, 3, 4 }));

        QCOMPARE(ids(db, QStringLiteral("select id from GenreTree where idParent = 950 order by id")),
            (QList<qint64> { 952, 954 }));
        QCOMPARE(ids(db, QStringLiteral("select id from GenreTree where idParent = 952 order by id")),
            (QList<qint64> { 955 }));
        QCOMPARE(ids(db, QStringLiteral("select id from GenreTree where id in (951, 953, 956)")),
            QList<qint64> {});
        QCOMPARE(ids(db, QStringLiteral("select idGenre from Track_Genre order by idTrack")),
            (QList<qint64> { 952, 952, 954, 955 }));
        QCOMPARE(number(db, QStringLiteral("select idGenre from Radio where id = 1")), qint64(952));
    }

    // Names of symbols only have no template (stored as NULL) and are no
    // namesakes of one another: an unchanged list saved as it was read keeps
    // both entries and their links.
    void symbolOnlyNamesStaySeparate()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        ZelArtist bangs(-1, QStringLiteral("!!!"));
        ZelArtist plusMinus(-1, QStringLiteral("+/-"));
        QVERIFY(db.updateArtist(bangs));
        QVERIFY(db.updateArtist(plusMinus));
        QVERIFY(db.setTrackArtists(1, { bangs.id }));
        QVERIFY(db.setTrackArtists(2, { plusMinus.id }));
        RecordingTree tree;

        for (int save = 0; save < 2; ++save) {
            QList<ZelEditedListItem> items = db.getListEntries(QStringLiteral("artist"));
            QCOMPARE(items.size(), 2);
            db.changeListEntry(QStringLiteral("artist"), items);
            QCOMPARE(strings(db, QStringLiteral("select Name from Artist order by id")),
                (QStringList { "!!!", "+/-" }));
            QCOMPARE(
                number(db, QStringLiteral("select count(*) from Artist where Template is null")), qint64(2));
            QCOMPARE(
                number(db, QStringLiteral("select idArtist1 from Track_Artist where idTrack = 1")), bangs.id);
            QCOMPARE(number(db, QStringLiteral("select idArtist1 from Track_Artist where idTrack = 2")),
                plusMinus.id);
        }

        // An added entry of symbols only is stored without a template too.
        QList<ZelEditedListItem> added = { ZelEditedListItem(-1, QStringLiteral("???")) };
        db.changeListEntry(QStringLiteral("artist"), added);
        QCOMPARE(number(db, QStringLiteral("select count(*) from Artist where Template is null")), qint64(3));
    }

    // GenreTree has no rule for its parents: the sub-genres of a deleted
    // genre move up a level instead of hiding below a parent that is gone.
    void deletedGenreHandsOnItsSubGenres()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        const QList<ZelEditedListItem> before = db.getListEntries(QStringLiteral("genre"));
        const ZelEditedListItem top = before.at(0);
        QVERIFY(!top.subItem && before.at(1).subItem);
        const QList<qint64> children
            = ids(db, QStringLiteral("select id from GenreTree where idParent = %1 order by id").arg(top.id));
        QVERIFY(children.size() > 1);
        const QStringList childTemplates = strings(
            db, QStringLiteral("select Template from GenreTree where idParent = %1 order by id").arg(top.id));
        run(db,
            QStringLiteral("insert into Track_Genre (idTrack, idGenre) values (1, %1)").arg(children.at(0)));
        RecordingTree tree;

        QList<ZelEditedListItem> items = { ZelEditedListItem(top.id, top.name, false, true) };
        QCOMPARE(db.changeListEntry(QStringLiteral("genre"), items), QSet<qint64> { 1 });

        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree where id = %1").arg(top.id)),
            qint64(0));
        // A top genre's sub-genres become top genres, one of each name:
        // still listed, every one, and the track keeps its genre.
        QList<qint64> tops;
        for (const QString &templ : childTemplates)
            tops.append(number(db,
                QStringLiteral("select id from GenreTree where idParent = -1 and Template = ?"), { templ }));
        QVERIFY(!tops.contains(-99));
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree where idParent = %1").arg(top.id)),
            qint64(0));
        QCOMPARE(
            number(db,
                QStringLiteral("select count(*) from (select Template from GenreTree where idParent = -1 "
                               "group by Template having count(*) > 1)")),
            qint64(0));
        QCOMPARE(number(db, QStringLiteral("select idGenre from Track_Genre where idTrack = 1")), tops.at(0));

        LogCapture log;
        QVERIFY(db.checkSanity());
        QVERIFY2(
            !log.anyContains(QStringLiteral("anomaly")), qPrintable(log.texts().join(QLatin1Char('\n'))));
    }

    // A sub-genre that moves up beside a genre of its name becomes that
    // genre: two of one name below one parent were listed twice, and a scan
    // filed each new track under the first of them only.
    void deletedGenresSubGenreJoinsItsNamesake()
    {
        ScratchStore store;
        ZelMediaDb db;
        addTracks(db);
        run(db,
            QStringLiteral("insert into GenreTree (id, Name, Template, idParent) values "
                           "(900, 'Oldies', 'oldies', -1), (901, 'Surf', 'surf', 900), "
                           "(902, 'Surf Music', 'surfmusic', 900), (903, 'surf', 'surf', -1), "
                           "(904, 'Hot Rod', 'hotrod', 901), (905, 'Hot-Rod', 'hotrod', 903)"));
        run(db,
            QStringLiteral(
                "insert into Track_Genre (idTrack, idGenre) values (1, 901), (2, 903), (3, 904), (4, 905)"));
        RecordingTree tree;

        QList<ZelEditedListItem> items = { ZelEditedListItem(900, QStringLiteral("Oldies"), false, true) };
        // The tracks of both namesakes are filed anew.
        QCOMPARE(db.changeListEntry(QStringLiteral("genre"), items), (QSet<qint64> { 1, 2, 3, 4 }));

        QCOMPARE(number(db,
                     QStringLiteral("select count(*) from GenreTree where idParent = -1 and Template = "
                                    "'surf'")),
            qint64(1));
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree where Template = 'hotrod'")),
            qint64(1));
        QCOMPARE(number(db, QStringLiteral("select idParent from GenreTree where id = 902")), qint64(-1));
        const qint64 surf = number(
            db, QStringLiteral("select id from GenreTree where idParent = -1 and Template = 'surf'"));
        QCOMPARE(number(db, QStringLiteral("select idGenre from Track_Genre where idTrack = 1")), surf);
        QCOMPARE(number(db, QStringLiteral("select idGenre from Track_Genre where idTrack = 2")), surf);
        QCOMPARE(
            number(db, QStringLiteral("select idParent from GenreTree where Template = 'hotrod'")), surf);
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbListEdit)
#include "tst_zelmediadb_listedit.moc"
