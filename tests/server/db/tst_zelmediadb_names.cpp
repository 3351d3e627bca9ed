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
        QTest::addColumn<QStringList>("spellings");
        QTest::addColumn<int>("entries");
        QTest::newRow("punctuation and case") << QStringList{"AC/DC", "AC DC", "ac-dc"} << 1;
        QTest::newRow("digits") << QStringList{"2Pac", "2 pac"} << 1;
        QTest::newRow("article kept") << QStringList{"The Beatles", "Beatles"} << 2;
        QTest::newRow("composed and combining accents")
            << QStringList{QStringLiteral("Sigur R\u00f3s"), QStringLiteral("Sigur Ro\u0301s"), "sigur ros"} << 2;
    }

    void namesMeetByTemplate()
    {
        QFETCH(QStringList, spellings);
        QFETCH(int, entries);
        MediaDbFixture f;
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
        QTest::newRow("outside the basic plane") << QString::fromUcs4(U"\U0001D400\U0001D401");
    }

    void almostEmptyNamesAreRefused()
    {
        QFETCH(QString, name);
        LogCapture log;
        MediaDbFixture f;
        const qint64 genres = f.count("GenreTree");
        QCOMPARE(f.db().findOrCreateArtist(ZelArtist(-1, name), true).id, qint64(-1));
        QCOMPARE(f.db().findOrCreateOrchestra(ZelOrchestra(-1, name), true).id, qint64(-1));
        QCOMPARE(f.db().findOrCreateGenre(ZelGenre(-1, -1, name), -1, true).id, qint64(-1));
        QCOMPARE(f.db().findAlbum(QStringLiteral("Someone"), ZelAlbum(-1, -1, name, "/a"), false).id, qint64(-1));
        QVERIFY(log.contains(QStringLiteral("***** Error: searching for artist with almost empty name! *****")));
        QVERIFY(log.contains(QStringLiteral("***** Error: searching for orchestra with almost empty name! *****")));
        QVERIFY(log.contains(QStringLiteral("***** Error: searching for genre with almost empty name! *****")));
        QVERIFY(log.contains(QStringLiteral("DB error: searching for album with almost empty name!")));
        QCOMPARE(f.count("Artist") + f.count("Orchestra") + f.count("Album"), qint64(0));
        QCOMPARE(f.count("GenreTree"), genres);
    }

    void lookUpWithoutCreateAddsNothing()
    {
        LogCapture log;
        MediaDbFixture f;
        QCOMPARE(f.db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("Satie")), false).id, qint64(-1));
        QCOMPARE(f.count("Composer"), qint64(0));
        const ZelComposer made = f.db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("Satie")), true);
        QVERIFY(made.id > 0);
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
        const ZelGenre below = f.db().findOrCreateGenre(ZelGenre(-1, top.id, QStringLiteral("zeuhl")), parent.id, true);
        QVERIFY(top.id > 0 && below.id > 0 && top.id != below.id);
        QCOMPARE(below.idParent, parent.id);
        QCOMPARE(f.db().findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("ZEUHL")), -1, false).id, top.id);
        QCOMPARE(f.db().findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("Zeuhl")), parent.id, false).id, below.id);
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbNames)
#include "tst_zelmediadb_names.moc"
