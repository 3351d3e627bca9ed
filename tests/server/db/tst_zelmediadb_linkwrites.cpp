#include "logcapture.h"
#include "mediadbfixture.h"

#include <QtTest>

#include <memory>

// Link writes: the file gets the new row, and the cache answers what a fresh
// look-up of the file would.
class TestZelMediaDbLinkWrites : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaDbFixture> m_fixture;
    qint64 m_library = -1;
    qint64 m_album = -1;
    qint64 m_track = -1;

    ZelMediaDb &db() { return m_fixture->db(); }
    ZelMediaDbCache &cache() { return m_fixture->cache(); }
    MediaDbRows &rows() { return m_fixture->rows(); }

    // The kinds of single link, by their table.
    struct Single
    {
        QString ownerColumn;
        QString linkedColumn;
        QString linkedTable;
    };
    static Single single(const QString &table)
    {
        if (table == QLatin1String("Album_Artist"))
            return { "idAlbum", "idArtist", "Artist" };
        const QString kind = table.mid(6); // after "Track_"
        return { "idTrack", "id" + kind,
            kind == QLatin1String("Genre") ? QStringLiteral("GenreTree") : kind };
    }

    bool set(const QString &table, qint64 idOwner, qint64 idLinked)
    {
        if (table == QLatin1String("Album_Artist"))
            return db().setAlbumArtist(idOwner, idLinked);
        if (table == QLatin1String("Track_Composer"))
            return db().setTrackComposer(idOwner, idLinked);
        if (table == QLatin1String("Track_Genre"))
            return db().setTrackGenre(idOwner, idLinked);
        if (table == QLatin1String("Track_Grouping"))
            return db().setTrackGrouping(idOwner, idLinked);
        if (table == QLatin1String("Track_Conductor"))
            return db().setTrackConductor(idOwner, idLinked);
        return db().setTrackOrchestra(idOwner, idLinked);
    }

    static qint64 lookUp(ZelMediaDb &on, const QString &table, qint64 idOwner)
    {
        if (table == QLatin1String("Album_Artist"))
            return on.getAlbumArtistId(idOwner);
        if (table == QLatin1String("Track_Composer"))
            return on.getTrackComposerId(idOwner);
        if (table == QLatin1String("Track_Genre"))
            return on.getTrackGenreId(idOwner);
        if (table == QLatin1String("Track_Grouping"))
            return on.getTrackGroupingId(idOwner);
        if (table == QLatin1String("Track_Conductor"))
            return on.getTrackConductorId(idOwner);
        return on.getTrackOrchestraId(idOwner);
    }

    // What the file says, asked through a cache that has seen nothing.
    template <typename F> auto fresh(F lookUpOnFile)
    {
        ZelMediaDbCache empty;
        ZelMediaDb other;
        other.setCache(&empty);
        return lookUpOnFile(other);
    }

    QVariantList slotRow(const QString &table, qint64 idTrack)
    {
        QVariantList values;
        const QString prefix = table == QLatin1String("Track_Artist") ? "idArtist" : "idInstrument";
        for (int slot = 1; slot <= 4; ++slot)
            values.append(rows().value(
                QStringLiteral("select %1%2 from %3 where idTrack = ?").arg(prefix).arg(slot).arg(table),
                { idTrack }));
        return values;
    }

    // A new row of the table the link names.
    qint64 newLinked(const Single &kind, const char *name)
    {
        return kind.linkedTable == QLatin1String("GenreTree") ? rows().genre(name)
                                                              : rows().named(kind.linkedTable, name);
    }

    // Counts the owner's rows of the link table (the owner bound to "?").
    static QString linkCount(const QString &table, const Single &kind)
    {
        return QStringLiteral("select count(*) from %1 where %2 = ?").arg(table, kind.ownerColumn);
    }

private slots:
    void init()
    {
        m_fixture.reset(new MediaDbFixture);
        QVERIFY(db().isOpen());
        m_library = rows().library();
        m_album = rows().album(m_library);
        m_track = rows().track(m_library, m_album);
    }

    void cleanup() { m_fixture.reset(); }

    void singleLink_data()
    {
        QTest::addColumn<QString>("table");
        for (const char *table : { "Album_Artist", "Track_Composer", "Track_Genre", "Track_Grouping",
                 "Track_Conductor", "Track_Orchestra" })
            QTest::newRow(table) << QString::fromLatin1(table);
    }

    // Set, set again, replace, clear by 0 and by -1: one row at most, and the
    // cache agrees with the file after every step.
    void singleLink()
    {
        QFETCH(QString, table);
        const Single kind = single(table);
        const qint64 owner = table == QLatin1String("Album_Artist") ? m_album : m_track;
        const qint64 first = newLinked(kind, "First");
        const qint64 second = newLinked(kind, "Second");
        const QString count = linkCount(table, kind);

        // Cached "no link" before the first write.
        QCOMPARE(lookUp(db(), table, owner), qint64(-1));

        const QList<QPair<qint64, qint64>> steps = { { first, first }, { first, first }, { second, second },
            { 0, -1 }, { second, second }, { -1, -1 } };
        for (const auto &step : steps) {
            QVERIFY(set(table, owner, step.first));
            QCOMPARE(rows().value(count, { owner }).toInt(), step.second > 0 ? 1 : 0);
            QCOMPARE(lookUp(db(), table, owner), step.second);
            QCOMPARE(fresh([&](ZelMediaDb &other) { return lookUp(other, table, owner); }), step.second);
        }
    }

    // A linked id that names nothing is refused by its foreign key: the
    // owner is left without a link, in the file and in the cache alike.
    void refusedLinkLeavesNoLink_data() { singleLink_data(); }

    void refusedLinkLeavesNoLink()
    {
        QFETCH(QString, table);
        const Single kind = single(table);
        const qint64 owner = table == QLatin1String("Album_Artist") ? m_album : m_track;
        const qint64 linked = newLinked(kind, "Linked");
        QVERIFY(set(table, owner, linked));
        QCOMPARE(lookUp(db(), table, owner), linked);

        LogCapture log;
        QVERIFY(!set(table, owner, linked + 1000));
        QVERIFY(log.contains("***** DB error *****"));
        QCOMPARE(fresh([&](ZelMediaDb &other) { return lookUp(other, table, owner); }), qint64(-1));
        QCOMPARE(lookUp(db(), table, owner), qint64(-1));
    }

    // Inside a transaction that is rolled back the old link comes back, and
    // the cache follows the file there too.
    void refusedLinkRolledBack()
    {
        const qint64 composer = rows().named("Composer", "C");
        QVERIFY(db().setTrackComposer(m_track, composer));
        QVERIFY(db().beginTransaction());
        QVERIFY(!db().setTrackComposer(m_track, composer + 1000));
        QVERIFY(db().rollbackTransaction());
        QCOMPARE(db().getTrackComposerId(m_track), composer);
    }

    void albumArtistOfNegativeAlbum()
    {
        const qint64 artist = rows().named("Artist", "A");
        QVERIFY(!db().setAlbumArtist(-1, artist));
        QVERIFY(!db().setAlbumArtist(-1, 0));
        QCOMPARE(rows().value("select count(*) from Album_Artist").toInt(), 0);
        QVERIFY(cache().albumArtistIds.isEmpty());
    }

    // A track id below 0 matches no row: with a link the insert is refused,
    // without one there is nothing to do; the cache is never touched.
    void negativeTrack()
    {
        const qint64 composer = rows().named("Composer", "C");
        const quint64 writes = cache().writeCount();
        QVERIFY(!db().setTrackComposer(-1, composer));
        QVERIFY(db().setTrackComposer(-1, 0));
        QVERIFY(!db().setTrackArtists(-1, { rows().named("Artist", "A") }));
        QVERIFY(db().setTrackArtists(-1, {}));
        QCOMPARE(cache().writeCount(), writes);
    }

    void slotLinks_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QList<int>>("given"); // indexes into five stored records; -1 and 0 pass through
        QTest::addColumn<QList<int>>("stored"); // the row's four slots, -1 for NULL; empty: no row
        for (const char *table : { "Track_Artist", "Track_Instrument" }) {
            const QString t = QString::fromLatin1(table);
            QTest::newRow(qPrintable(t + " one")) << t << QList<int> { 1 } << QList<int> { 1, -1, -1, -1 };
            QTest::newRow(qPrintable(t + " gap"))
                << t << QList<int> { 1, -1, 3 } << QList<int> { 1, -1, 3, -1 };
            QTest::newRow(qPrintable(t + " zero first"))
                << t << QList<int> { 0, 2 } << QList<int> { -1, 2, -1, -1 };
            QTest::newRow(qPrintable(t + " five"))
                << t << QList<int> { 1, 2, 3, 4, 5 } << QList<int> { 1, 2, 3, 4 };
            QTest::newRow(qPrintable(t + " none")) << t << QList<int> {} << QList<int> {};
        }
    }

    void slotLinks()
    {
        QFETCH(QString, table);
        QFETCH(QList<int>, given);
        QFETCH(QList<int>, stored);
        const bool artists = table == QLatin1String("Track_Artist");
        QList<qint64> records { 0 };
        for (int i = 1; i <= 5; ++i)
            records.append(rows().named(artists ? "Artist" : "Instrument", QStringLiteral("N%1").arg(i)));
        const auto id = [&](int index) { return index > 0 ? records.at(index) : qint64(index); };
        const auto write = [&](const QList<qint64> &ids) {
            return artists ? db().setTrackArtists(m_track, ids) : db().setTrackInstruments(m_track, ids);
        };
        const auto lookUp = [&](ZelMediaDb &on) {
            return artists ? on.getTrackArtistIds(m_track) : on.getTrackInstrumentIds(m_track);
        };

        // An old row to replace.
        QVERIFY(write({ id(5), id(4) }));
        QList<qint64> ids;
        for (int index : given)
            ids.append(id(index));
        QVERIFY(write(ids));

        QList<qint64> expected;
        QVariantList row;
        for (int index : stored) {
            expected.append(index > 0 ? id(index) : -1);
            row.append(index > 0 ? QVariant(id(index)) : QVariant());
        }
        QCOMPARE(rows().value("select count(*) from " + table).toInt(), stored.isEmpty() ? 0 : 1);
        if (!stored.isEmpty()) {
            const QVariantList inFile = slotRow(table, m_track);
            for (int slot = 0; slot < 4; ++slot) {
                QCOMPARE(inFile.at(slot).isNull(), row.at(slot).isNull());
                if (!row.at(slot).isNull())
                    QCOMPARE(inFile.at(slot).toLongLong(), row.at(slot).toLongLong());
            }
        }
        QCOMPARE(lookUp(db()), expected);
        QCOMPARE(fresh(lookUp), expected);
    }

    // A track inserted in the open transaction has no link rows to delete
    // before its first write; every later write replaces what is there, and
    // outside a transaction another connection may have written meanwhile.
    void newTrackLinksAreReplaced_data() { singleLink_data(); }

    void newTrackLinksAreReplaced()
    {
        QFETCH(QString, table);
        if (table == QLatin1String("Album_Artist"))
            QSKIP("an album link, not a track's");
        const Single kind = single(table);
        const qint64 first = newLinked(kind, "First");
        const qint64 second = newLinked(kind, "Second");
        const QString count = linkCount(table, kind);
        const auto newTrack = [&](const QString &name) {
            ZelTrack track;
            track.idLibrary = m_library;
            track.FilePath = QStringLiteral("/music/new");
            track.FileName = name;
            return db().insertTrack(track) ? track.id : qint64(-1);
        };

        QVERIFY(db().beginTransaction());
        const qint64 track = newTrack(QStringLiteral("in.mp3"));
        QVERIFY(set(table, track, first));
        QVERIFY(set(table, track, -1));
        QCOMPARE(rows().value(count, { track }).toInt(), 0);
        QVERIFY(set(table, track, second));
        QVERIFY(set(table, track, first));
        QCOMPARE(rows().value(count, { track }).toInt(), 1);
        QCOMPARE(lookUp(db(), table, track), first);
        QVERIFY(db().commitTransaction());

        // Outside a transaction a row may have come meanwhile (here written
        // by a statement of its own), and the write must replace it.
        const qint64 outside = newTrack(QStringLiteral("out.mp3"));
        QVERIFY(
            m_fixture->run(QStringLiteral("insert into %1 values (?, ?)").arg(table), { outside, second }));
        QVERIFY(set(table, outside, -1));
        QCOMPARE(rows().value(count, { outside }).toInt(), 0);
    }

    // The tracks-by-member queries see what the writes stored.
    void writesReachMemberQueries()
    {
        const qint64 artist = rows().named("Artist", "A");
        const qint64 instrument = rows().named("Instrument", "I");
        QVERIFY(db().setTrackArtists(m_track, { 0, 0, artist }));
        QVERIFY(db().setTrackInstruments(m_track, { 0, instrument }));
        QCOMPARE(db().getTracksByArtist(artist, -1).current().id, m_track);
        QCOMPARE(db().getTracksByInstrument(instrument, -1).current().id, m_track);
        QCOMPARE(db().getTrackInstruments(m_track).toList().at(1).Name, QStringLiteral("I"));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbLinkWrites)
#include "tst_zelmediadb_linkwrites.moc"
