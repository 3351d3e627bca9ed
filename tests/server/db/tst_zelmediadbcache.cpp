/*
 * Exercises the in-memory cache of library records and track links, above all what may enter it
 * while other threads or transactions are writing. A look-up probes with find(), which on a miss
 * hands out the current write count; the caller reads the file and passes record and count to
 * storeLookedUp(), which caches the record only if no write has come in between. A transaction
 * brackets its work with openJournal() and closeJournal(), so that a rollback can drop what its
 * thread had set. The last two tests cover the link members, which must tell "known to have no
 * link" from "not known".
 */
#include "zelmediadbcache.h"

#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

// The tests work on a cache of their own rather than the process-wide one, so write counts and
// journals do not carry over from one to the next.
class TestZelMediaDbCache : public QObject
{
    Q_OBJECT

private slots:
    // What a look-up read from the file is stored only when nothing was
    // written to the cache between its probe and its store.
    void storeLookedUp_data()
    {
        // "between" is what happens after the probe and before the store, "answered" the name the
        // caller gets back, and "cached" the name found afterwards, empty if nothing was kept.
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("cached");
        QTest::newRow("nothing") << ""
                                 << "read"
                                 << "read";
        QTest::newRow("writer stored the record") << "store"
                                                  << "written"
                                                  << "written";
        // The caller still gets what it read, but the record is not cached: it may have been read
        // before the change that led to the removal.
        QTest::newRow("writer dropped the record") << "remove"
                                                   << "read"
                                                   << "";
        // The write count covers the whole cache, not one record or member. Storing composer 3 is
        // enough to keep artist 7 out, at the price of one more read later.
        QTest::newRow("writer changed another record") << "other"
                                                       << "read"
                                                       << "";
        QTest::newRow("cache cleared") << "clear"
                                       << "read"
                                       << "";
        // A scope counts as a write even if nothing is changed inside it, since the cache cannot
        // know what its holder did.
        QTest::newRow("write scope") << "scope"
                                     << "read"
                                     << "";
        // The file may show the reader rows the transaction has changed.
        QTest::newRow("another thread's transaction open") << "open elsewhere"
                                                           << "read"
                                                           << "";
        // The commit may fall between the read and the store, so the record read can be the old
        // one, even though no journal is open any more.
        QTest::newRow("another thread's transaction committed") << "committed elsewhere"
                                                                << "read"
                                                                << "";
        // The thread's own transaction is no obstacle, because it reads its own changes. If it
        // rolls back, its journal drops the record again.
        QTest::newRow("this thread's transaction open") << "open here"
                                                        << "read"
                                                        << "read";
    }

    void storeLookedUp()
    {
        QFETCH(QString, between);
        QFETCH(QString, answered);
        QFETCH(QString, cached);

        ZelMediaDbCache cache;
        ZelArtist found;
        quint64 writeCount = 0;
        // The miss fills writeCount, which stands for the moment before the file is read. It has
        // to be taken here and not just before the store, or writes in between would go unnoticed.
        QVERIFY(!cache.find(cache.artists, 7, &found, &writeCount));

        if (between == "store")
            cache.store(cache.artists, 7, ZelArtist(7, "written"));
        else if (between == "remove")
            cache.remove(cache.artists, 7);
        else if (between == "other")
            cache.store(cache.composers, 3, ZelComposer(3, "other"));
        else if (between == "clear")
            cache.clear();
        else if (between == "scope")
            ZelMediaDbCache::WriteScope scope(cache);
        else if (between == "open here")
            cache.openJournal();
        // A journal belongs to the thread that opens it, so the foreign transaction needs a real
        // second thread. Waiting for its end fixes the order of events, and the time limit keeps a
        // deadlock from hanging the test.
        if (between.endsWith("elsewhere")) {
            QThread *other = QThread::create([&cache, between] {
                cache.openJournal();
                if (between.startsWith("committed"))
                    cache.closeJournal(false);
            });
            other->start();
            QVERIFY(other->wait(20000));
            delete other;
        }

        const ZelArtist answer = cache.storeLookedUp(cache.artists, 7, ZelArtist(7, "read"), writeCount);
        QCOMPARE(answer.Name, answered);
        // On a miss "found" must still have no name, so the empty third column checks both the
        // result and the record.
        QCOMPARE(cache.find(cache.artists, 7, &found, &writeCount), !cached.isEmpty());
        QCOMPARE(found.Name, cached);
    }

    // Two look-ups missing the same key: the first store wins, the second
    // answers what is cached rather than replace it.
    void concurrentLookUpsAgree()
    {
        // Both probes are made before either store, as when two threads miss at the same moment.
        // The second count is out of date by the time it is used, yet the caller still gets a
        // record.
        ZelMediaDbCache cache;
        ZelGenre found;
        quint64 first = 0;
        quint64 second = 0;
        QVERIFY(!cache.find(cache.genres, 2, &found, &first));
        QVERIFY(!cache.find(cache.genres, 2, &found, &second));
        QCOMPARE(cache.storeLookedUp(cache.genres, 2, ZelGenre(2, 1, "Symphonies"), first).Name,
            QString("Symphonies"));
        QCOMPARE(cache.storeLookedUp(cache.genres, 2, ZelGenre(2, 1, "Symphonies"), second).Name,
            QString("Symphonies"));
        QCOMPARE(cache.genres.size(), 1);
    }

    void clearEmptiesEveryMember()
    {
        // Puts one entry into each member listed, so that one which clear() leaves out is noticed.
        // A new member has to be added both here and to the checks below. Inserting straight into
        // the members is possible because no other thread sees this cache.
        ZelMediaDbCache cache;
        cache.tracks.insert(1, ZelTrack(1));
        cache.libraries.insert(1, ZelLibrary());
        cache.albums.insert(1, ZelAlbum());
        cache.artists.insert(1, ZelArtist(1));
        cache.composers.insert(1, ZelComposer(1));
        cache.groupings.insert(1, ZelGrouping(1));
        cache.conductors.insert(1, ZelConductor(1));
        cache.orchestras.insert(1, ZelOrchestra(1));
        cache.instruments.insert(1, ZelInstrument(1));
        cache.coverArts.insert(1, ZelCoverArt());
        cache.genres.insert(1, ZelGenre(1));
        cache.playlists.insert(1, ZelPlaylist());
        cache.radios.insert(1, ZelRadio());
        cache.radioInfos.insert(1, ZelRadioInfo());
        cache.albumCoverArtIds.insert(1, { 1 });
        cache.albumArtistIds.insert(1, 1);
        // A track has four artist places, and -1 marks an unused one.
        cache.trackArtistIds.insert(1, { 1, -1, -1, -1 });
        cache.trackComposerIds.insert(1, 1);
        cache.trackGroupingIds.insert(1, 1);
        cache.trackConductorIds.insert(1, 1);
        cache.trackOrchestraIds.insert(1, 1);
        cache.trackInstrumentIds.insert(1, { 1 });
        cache.trackGenreIds.insert(1, 1);
        const quint64 before = cache.writeCount();

        cache.clear();

        // Clearing has to count as a write; otherwise a look-up begun before it could put an
        // outdated record back.
        QVERIFY(cache.writeCount() > before);
        QVERIFY(cache.tracks.isEmpty() && cache.libraries.isEmpty() && cache.albums.isEmpty());
        QVERIFY(cache.artists.isEmpty() && cache.composers.isEmpty() && cache.groupings.isEmpty());
        QVERIFY(cache.conductors.isEmpty() && cache.orchestras.isEmpty() && cache.instruments.isEmpty());
        QVERIFY(cache.coverArts.isEmpty() && cache.genres.isEmpty() && cache.playlists.isEmpty());
        QVERIFY(cache.radios.isEmpty() && cache.radioInfos.isEmpty());
        QVERIFY(cache.albumCoverArtIds.isEmpty() && cache.albumArtistIds.isEmpty());
        QVERIFY(cache.trackArtistIds.isEmpty() && cache.trackComposerIds.isEmpty());
        QVERIFY(cache.trackGroupingIds.isEmpty() && cache.trackConductorIds.isEmpty());
        QVERIFY(cache.trackOrchestraIds.isEmpty() && cache.trackInstrumentIds.isEmpty());
        QVERIFY(cache.trackGenreIds.isEmpty());
    }

    // The lock is recursive within one mode, so a writer may call another
    // writer (a store inside a write scope) without deadlocking.
    void writesNest()
    {
        ZelMediaDbCache cache;
        {
            ZelMediaDbCache::WriteScope scope(cache);
            cache.store(cache.trackGenreIds, 4, qint64(9));
            cache.remove(cache.trackGenreIds, 5);
        }
        QCOMPARE(cache.trackGenreIds.value(4), qint64(9));
        QVERIFY(cache.lock.tryLockForWrite());
        // Pairs with the tryLockForWrite() above, as the lock must not be held when the cache is
        // destroyed.
        cache.lock.unlock();
    }

    // Compares addresses: two calls must give the same object, or a writer and a reader could work
    // on different caches.
    void processWideInstance() { QCOMPARE(&ZelMediaDbCache::instance(), &ZelMediaDbCache::instance()); }

    // A rollback drops what the thread's transaction set, its look-ups
    // included, and nothing else: not what was there before, not another
    // thread's writes. A commit keeps everything.
    void rollbackDropsWhatTheTransactionSet()
    {
        // The artists are numbered by origin: 1 was there before the transaction, 2 is stored in
        // it, 3 is looked up in it and 4 comes from another thread. Only 2 and 3, and album 5, may
        // disappear.
        ZelMediaDbCache cache;
        cache.store(cache.artists, 1, ZelArtist(1, QStringLiteral("before")));
        cache.openJournal();
        cache.store(cache.artists, 2, ZelArtist(2, QStringLiteral("inside")));
        quint64 writeCount = 0;
        ZelArtist found;
        QVERIFY(!cache.find(cache.artists, 3, &found, &writeCount));
        // A look-up inside the transaction may have read rows that the rollback undoes, so it has
        // to be journalled like a store.
        cache.storeLookedUp(cache.artists, 3, ZelArtist(3, QStringLiteral("read inside")), writeCount);
        {
            ZelMediaDbCache::WriteScope scope(cache);
            cache.albums.insert(5, ZelAlbum(5, 1, QStringLiteral("changed inside")));
            // A direct insert into a member passes the journal by. The scope must be told which
            // member and key changed, or the rollback would leave the album in place.
            scope.changed(cache.albums, 5);
        }
        QThread *other = QThread::create(
            [&cache] { cache.store(cache.artists, 4, ZelArtist(4, QStringLiteral("other thread"))); });
        other->start();
        QVERIFY(other->wait(5000));
        delete other;
        const quint64 beforeRollback = cache.writeCount();
        // True means rolled back, false committed.
        cache.closeJournal(true);

        QVERIFY(cache.artists.contains(1));
        QVERIFY(!cache.artists.contains(2));
        QVERIFY(!cache.artists.contains(3));
        QVERIFY(cache.artists.contains(4));
        QVERIFY(!cache.albums.contains(5));
        // Counts as a write: a look-up that read before it stores nothing.
        QVERIFY(cache.writeCount() > beforeRollback);

        cache.openJournal();
        cache.store(cache.artists, 6, ZelArtist(6, QStringLiteral("committed")));
        cache.closeJournal(false);
        QVERIFY(cache.artists.contains(6));

        // A change of unknown extent drops everything on rollback.
        cache.openJournal();
        {
            ZelMediaDbCache::WriteScope scope(cache);
            scope.changedAll();
        }
        cache.closeJournal(true);
        // Artists 1, 4 and 6 were valid, but without keys the journal cannot tell them from
        // changed ones. Dropping too much only costs another read, while keeping a wrong record
        // would give wrong answers.
        QVERIFY(cache.artists.isEmpty());
    }

    // A track's link members keep "no link" apart from unknown, per member:
    // some links of a track known (linked or not), others not, and a rollback
    // of one of them leaves the others as they were.
    void trackLinksKeepKnownNoneApart()
    {
        ZelMediaDbCache cache;
        const qint64 far = qint64(1) << 40; // beyond what is kept as a bit
        // Each of the three tracks gets a composer known to be none (-1), a genre that is set and
        // an instrument list known to be empty. Grouping and orchestra are left unknown.
        for (qint64 track : { qint64(1), qint64(64), far }) {
            cache.store(cache.trackComposerIds, track, qint64(-1));
            cache.store(cache.trackGenreIds, track, qint64(7));
            cache.store(cache.trackInstrumentIds, track, QList<qint64>());
        }
        cache.store(cache.trackConductorIds, 2, qint64(-1));

        cache.openJournal();
        // Replaces a known "none" within the transaction. The rollback does not bring the -1 back
        // but makes the link unknown, so that the next look-up reads it from the file.
        cache.store(cache.trackComposerIds, 1, qint64(5));
        quint64 writeCount = 0;
        qint64 id = 0;
        QVERIFY(!cache.find(cache.trackGroupingIds, 1, &id, &writeCount));
        QCOMPARE(cache.storeLookedUp(cache.trackGroupingIds, 1, qint64(-1), writeCount), qint64(-1));
        QVERIFY(cache.find(cache.trackGroupingIds, 1, &id, &writeCount));
        QCOMPARE(id, qint64(-1));
        cache.closeJournal(true);

        for (qint64 track : { qint64(1), qint64(64), far }) {
            // Starts with an entry, so that an empty list afterwards proves that find() wrote the
            // known empty answer.
            QList<qint64> ids { 9 };
            QVERIFY(cache.find(cache.trackInstrumentIds, track, &ids, &writeCount));
            QVERIFY(ids.isEmpty());
            QVERIFY(cache.find(cache.trackGenreIds, track, &id, &writeCount));
            QCOMPARE(id, qint64(7));
            // For track 1 this also covers the -1 looked up inside the transaction, which must be
            // gone after the rollback.
            QVERIFY(!cache.find(cache.trackGroupingIds, track, &id, &writeCount));
            QVERIFY(!cache.find(cache.trackOrchestraIds, track, &id, &writeCount));
            // The link set inside the rolled back transaction is unknown again.
            QCOMPARE(cache.find(cache.trackComposerIds, track, &id, &writeCount), track != 1);
            if (track != 1)
                QCOMPARE(id, qint64(-1));
        }
        QVERIFY(cache.find(cache.trackConductorIds, 2, &id, &writeCount));
        QCOMPARE(id, qint64(-1));
        // Only track 2 has a known conductor; its neighbours must not seem known because of it.
        QVERIFY(!cache.trackConductorIds.contains(1) && !cache.trackConductorIds.contains(3));
        // A known "none" counts as an entry: composers are left for tracks 64 and far, as the one
        // of track 1 was rolled back, while the three genres are untouched.
        QCOMPARE(cache.trackComposerIds.size(), 2);
        QCOMPARE(cache.trackGenreIds.size(), 3);

        cache.clear();
        QVERIFY(!cache.find(cache.trackComposerIds, 64, &id, &writeCount));
        QList<qint64> ids;
        QVERIFY(!cache.find(cache.trackInstrumentIds, 1, &ids, &writeCount) && cache.trackGenreIds.isEmpty());
    }

    // The member answers as a hash holding the same entries would, whatever
    // the order of inserts, changes and removals of small and far ids.
    void linkMemberAnswersAsAHash()
    {
        ZelLinkMember<qint64> member;
        QHash<qint64, qint64> hash;
        // A fixed seed gives the same sequence on every run, so a failure can be repeated.
        QRandomGenerator random(32);
        for (int step = 0; step < 20000; ++step) {
            // Of ten kinds, 0 to 6 insert, 7 and 8 remove and 9 only asks. Kind 0 draws its key
            // from a range reaching almost 2^38, the others below 3000, where keys repeat often
            // enough to be changed and removed.
            const int kind = random.bounded(10);
            const qint64 key = kind == 0 ? qint64(random.bounded(1 << 30)) << 8 : random.bounded(3000);
            // About three values in four are -1, the "no link" mark, and the rest are 1 to 4, as
            // the upper bound is not included.
            const qint64 value = random.bounded(4) == 0 ? random.bounded(1, 5) : qint64(-1);
            if (kind < 7) {
                member.insert(key, value);
                hash.insert(key, value);
            } else if (kind < 9) {
                member.remove(key);
                hash.remove(key);
            } else {
                QCOMPARE(member.contains(key), hash.contains(key));
            }
            qint64 found = 0;
            QCOMPARE(member.lookUp(key, &found), hash.contains(key));
            QCOMPARE(member.value(key), hash.value(key));
            QCOMPARE(member.size(), hash.size());
        }
        // Goes past both ends of the small keys, negative ones included. The default 99 is never
        // drawn as a value, so it tells a missing key from a stored one.
        for (qint64 key = -2; key < 3100; ++key)
            QCOMPARE(member.value(key, 99), hash.value(key, 99));
        member.clear();
        QVERIFY(member.isEmpty() && !member.contains(1) && !member.contains(64));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbCache)
#include "tst_zelmediadbcache.moc"
