/*
 * Checks when the find-or-create calls of ZelMediaDb reuse a stored entry, add one or refuse a
 * name. Names meet through a reduced form, the template, while genres also depend on the parent
 * and albums on folder, artist and library. Each test function, and each data row, builds a fresh
 * MediaDbFixture, so the row counts show exactly what its own calls added. An id of -1 stands for
 * nothing found or nothing made.
 */
#include "logcapture.h"
#include "mediadbfixture.h"

#include <QtTest>

class TestZelMediaDbNames : public QObject
{
    Q_OBJECT

private slots:
    // Spellings that share a template find one entry; others stay apart.
    void namesMeetByTemplate_data()
    {
        // "entries" is the number of different ids the spellings should end up with, and also the
        // number of rows left in Artist.
        QTest::addColumn<QStringList>("spellings");
        QTest::addColumn<int>("entries");
        QTest::newRow("punctuation and case") << QStringList { "AC/DC", "AC DC", "ac-dc" } << 1;
        // The blank drops out as well: "2Pac" and "2 pac" meet although one has a space after the
        // digit.
        QTest::newRow("digits") << QStringList { "2Pac", "2 pac" } << 1;
        QTest::newRow("article kept") << QStringList { "The Beatles", "Beatles" } << 2;
        // Three spellings, two entries. The first writes the accented letter as one character, the
        // second as a plain o followed by a combining mark. The row fixes only the number of
        // entries, not which two spellings meet.
        QTest::newRow("composed and combining accents") << QStringList { QStringLiteral("Sigur R\u00f3s"),
            QStringLiteral("Sigur Ro\u0301s"), "sigur ros" }
                                                        << 2;
    }

    void namesMeetByTemplate()
    {
        QFETCH(QStringList, spellings);
        QFETCH(int, entries);
        MediaDbFixture f;
        // A set, so spellings answered with the same id count once. The row count checked
        // afterwards catches an entry that was added but not returned.
        QSet<qint64> ids;
        for (const QString &name : spellings) {
            const ZelArtist artist = f.db().findOrCreateArtist(ZelArtist(-1, name), true);
            QVERIFY(artist.id > 0);
            ids.insert(artist.id);
        }
        QCOMPARE(ids.size(), entries);
        QCOMPARE(f.count("Artist"), qint64(entries));
        // The first spelling is the one stored.
        QCOMPARE(f.db().findOrCreateArtist(ZelArtist(-1, spellings.first()), false).Name, spellings.first());
    }

    void almostEmptyNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("exclamation marks") << "!!!";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("empty") << "";
        // Each of the two characters lies above U+FFFF and takes a surrogate pair, so the QString
        // holds four units and still counts as almost empty.
        QTest::newRow("outside the basic plane") << QString::fromUcs4(U"\U0001D400\U0001D401");
    }

    void almostEmptyNamesAreRefused()
    {
        QFETCH(QString, name);
        LogCapture log;
        MediaDbFixture f;
        // Genres are compared with a count taken beforehand, since the tree need not start empty;
        // the other three tables are expected to hold nothing.
        const qint64 genres = f.count("GenreTree");
        // Creating is allowed in each of these calls, so -1 shows that the name was refused and
        // not merely missing.
        QCOMPARE(f.db().findOrCreateArtist(ZelArtist(-1, name), true).id, qint64(-1));
        QCOMPARE(f.db().findOrCreateOrchestra(ZelOrchestra(-1, name), true).id, qint64(-1));
        QCOMPARE(f.db().findOrCreateGenre(ZelGenre(-1, -1, name), -1, true).id, qint64(-1));
        QCOMPARE(
            f.db().findOrCreateAlbum(QStringLiteral("Someone"), ZelAlbum(-1, -1, name, "/a"), true, false).id,
            qint64(-1));
        QVERIFY(
            log.contains(QStringLiteral("***** Error: searching for artist with almost empty name! *****")));
        QVERIFY(log.contains(
            QStringLiteral("***** Error: searching for orchestra with almost empty name! *****")));
        QVERIFY(
            log.contains(QStringLiteral("***** Error: searching for genre with almost empty name! *****")));
        QVERIFY(log.contains(QStringLiteral("DB error: searching for album with almost empty name!")));
        // Counts cannot be negative, so a sum of 0 means each table is empty. That includes
        // Artist: the refused album must not leave its artist "Someone" behind.
        QCOMPARE(f.count("Artist") + f.count("Orchestra") + f.count("Album"), qint64(0));
        QCOMPARE(f.count("GenreTree"), genres);
    }

    void lookUpWithoutCreateAddsNothing()
    {
        // Set up before the fixture, so the final check also covers errors logged while the
        // database is opened.
        LogCapture log;
        MediaDbFixture f;
        QCOMPARE(f.db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("Satie")), false).id, qint64(-1));
        QCOMPARE(f.count("Composer"), qint64(0));
        const ZelComposer made = f.db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("Satie")), true);
        QVERIFY(made.id > 0);
        // A different case and no right to create: the entry has to be found through its template.
        QCOMPARE(f.db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("SATIE")), false).id, made.id);
        // A miss of the generic look-up is silent.
        QCOMPARE(f.db().getByTemplate<ZelComposer>("Composer", "Template", "nobody").id, qint64(-1));
        QVERIFY(log.errors().isEmpty());
    }

    void genresAreFoundPerParent()
    {
        MediaDbFixture f;
        const ZelGenre top = f.db().findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("Zeuhl")), -1, true);
        const ZelGenre parent = f.db().findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("Prog")), -1, true);
        // The record's own parent plays no part: the argument decides.
        const ZelGenre below
            = f.db().findOrCreateGenre(ZelGenre(-1, top.id, QStringLiteral("zeuhl")), parent.id, true);
        // "zeuhl" is looked up under Prog, where there is none yet, so a second entry is made
        // although the same name exists at the top level.
        QVERIFY(top.id > 0 && below.id > 0 && top.id != below.id);
        QCOMPARE(below.idParent, parent.id);
        // The same name now exists twice, and the parent argument alone picks between them: -1
        // gives the top entry, the id of Prog the one below it.
        QCOMPARE(f.db().findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("ZEUHL")), -1, false).id, top.id);
        QCOMPARE(f.db().findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("Zeuhl")), parent.id, false).id,
            below.id);
    }
    void albumsAreTheirFolderAndArtist()
    {
        MediaDbFixture f;
        const ZelLibrary first = f.addLibrary(QStringLiteral("First"));
        const ZelLibrary second = f.addLibrary(QStringLiteral("Second"));
        const ZelAlbum hits(-1, first.id, QStringLiteral("Greatest Hits"), QStringLiteral("/music/Hits"));

        // Both calls pass the same record, so title, folder and library are equal and only the
        // artist keeps the two albums apart.
        const ZelAlbum queen = f.db().findOrCreateAlbum(QStringLiteral("Queen"), hits, true, false);
        const ZelAlbum abba = f.db().findOrCreateAlbum(QStringLiteral("ABBA"), hits, true, false);
        QVERIFY(queen.id > 0 && abba.id > 0 && queen.id != abba.id);
        // Looks the artist up without creating, so the album call must already have stored "Queen"
        // and linked it to the album.
        QCOMPARE(
            f.db().getAlbumArtistId(queen.id), f.db().findOrCreateArtist(ZelArtist(-1, "Queen"), false).id);
        QCOMPARE(f.count("Album_Artist"), qint64(2));

        // Punctuation and case of both names do not count; the folder does.
        QCOMPARE(f.db()
                     .findOrCreateAlbum(QStringLiteral("QUEEN"),
                         ZelAlbum(-1, first.id, "greatest hits!", "/music/Hits"), false, false)
                     .id,
            queen.id);
        // The folder differs only in the case of one letter, "hits" against "Hits", and that is
        // enough for a miss: paths are compared exactly, unlike names.
        QCOMPARE(f.db()
                     .findAlbum(QStringLiteral("Queen"),
                         ZelAlbum(-1, first.id, "Greatest Hits", "/music/hits"), false)
                     .id,
            qint64(-1));
        // Without an artist any of the two may answer; any library with -1.
        const qint64 either
            = f.db().findAlbum(QString(), ZelAlbum(-1, -1, "Greatest Hits", "/music/Hits"), false).id;
        QVERIFY(either == queen.id || either == abba.id);
        // Both albums belong to the first library, so leaving the artist open does not help when
        // the second library is asked for.
        QCOMPARE(
            f.db().findAlbum(QString(), ZelAlbum(-1, second.id, "Greatest Hits", "/music/Hits"), false).id,
            qint64(-1));
        // A compilation is asked for, and neither is one.
        QCOMPARE(f.db().findAlbum(QStringLiteral("Queen"), hits, true).id, qint64(-1));

        // Two albums already lie in this folder, yet neither is returned. Only the album inserted
        // next, titled "Hits" and given no artist here, answers for the folder.
        QCOMPARE(f.db().findAlbumByFolder(QStringLiteral("/music/Hits")).id, qint64(-1));
        // Not const, because insertAlbum has to write the new id into it; the last check compares
        // against that id.
        ZelAlbum folder(-1, first.id, QStringLiteral("Hits"), QStringLiteral("/music/Hits"));
        QVERIFY(f.db().insertAlbum(folder));
        // A trailing slash makes it another path; the look-up does not trim it.
        QCOMPARE(f.db().findAlbumByFolder(QStringLiteral("/music/Hits/")).id, qint64(-1));
        QCOMPARE(f.db().findAlbumByFolder(QStringLiteral("/music/Hits")).id, folder.id);
    }

    // A compilation stored under one album artist is found under another;
    // only a creating call gives it the new artist, and a pure look-up
    // creates nothing.
    void compilationFallback()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const ZelAlbum mix(-1, library.id, QStringLiteral("Summer Mix"), QStringLiteral("/music/Mix"));

        QCOMPARE(f.db().findOrCreateAlbum(QStringLiteral("Various"), mix, false, true).id, qint64(-1));
        QCOMPARE(f.count("Album") + f.count("Artist"), qint64(0));

        const ZelAlbum made = f.db().findOrCreateAlbum(QStringLiteral("Various"), mix, true, true);
        QVERIFY(made.id > 0);
        // The record names no compilation flag; the last argument of the call is what makes the
        // stored album one.
        QVERIFY(made.Compilation);
        QCOMPARE(f.db().getArtist(f.db().getAlbumArtistId(made.id)).Name, QStringLiteral("Various"));

        // Found under another artist without changing anything.
        QCOMPARE(f.db().findOrCreateAlbum(QStringLiteral("Someone Else"), mix, false, true).id, made.id);
        QCOMPARE(f.db().getArtist(f.db().getAlbumArtistId(made.id)).Name, QStringLiteral("Various"));
        // The look-up was given "Someone Else", but without creating it must not even add that
        // artist.
        QCOMPARE(f.count("Artist"), qint64(1));

        // Found and given the new artist when creating.
        QCOMPARE(f.db().findOrCreateAlbum(QStringLiteral("Someone Else"), mix, true, true).id, made.id);
        // Follows the link from album to artist id to name, so it shows that the link moved. The
        // album count below shows that no second album was made for the new artist.
        QCOMPARE(f.db().getArtist(f.db().getAlbumArtistId(made.id)).Name, QStringLiteral("Someone Else"));
        QCOMPARE(f.count("Album"), qint64(1));
    }

    // An album without a folder is stored with an empty path; it is found
    // again instead of being made a second time.
    void albumWithoutFolderIsFoundAgain()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        // QString() is null, not just empty. In SQL a NULL equals nothing, so a path stored or
        // compared as NULL would miss each time and a creating call would add another album.
        const ZelAlbum loose(-1, library.id, QStringLiteral("Loose Ends"), QString());

        const ZelAlbum made = f.db().findOrCreateAlbum(QStringLiteral("Someone"), loose, true, false);
        QVERIFY(made.id > 0);
        QCOMPARE(f.db().findOrCreateAlbum(QStringLiteral("Someone"), loose, true, false).id, made.id);
        // Without an artist a creating call must still settle for the stored album, even though
        // that one has an artist.
        QCOMPARE(f.db().findOrCreateAlbum(QString(), loose, true, false).id, made.id);
        QCOMPARE(f.db().findAlbum(QString(), loose, false).id, made.id);
        // Three of the calls above were allowed to create, and a single row remains.
        QCOMPARE(f.count("Album"), qint64(1));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbNames)
#include "tst_zelmediadb_names.moc"
