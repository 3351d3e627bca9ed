/*
 * Checks the value type for one queue entry, which holds a single track, a radio station or a run
 * of consecutive album tracks, together with an index to the current one. Table-driven tests build
 * entries, join them, split them, test containment and compare them, while plain tests step
 * through a run and copy one. Equality ignores the current index, so results are mainly compared
 * as text that includes it. The expected texts are made from entries built by the same helpers,
 * which makes the build test the ground the others stand on.
 */
#include "zelplaybackqueuetypes.h"

#include "logcapture.h"
#include "queueentries.h"

#include <QtTest>

namespace {

// Expected in the log once when a run is given an unusable id, and not at all for a single track
// or a station with one.
const QString badIds
    = QStringLiteral("ZelPlaybackAbstractQueue::PlaybackQueueEntery::initAsGaplessTracks(): bad Track Ids.");

// What a test compares: equality leaves out the current index.
QString describe(const Entry &entry)
{
    QStringList ids;
    // A station reports no track ids, so its id is read through the current track instead. An
    // invalid station has none and would give -1, so it falls back to the empty list.
    const Ids held = entry.isRadio() && entry.isValid() ? Ids { entry.currentTrackId() } : entry.trackIds();
    for (qint64 id : held)
        ids.append(QString::number(id));
    // The run 10, 11 from position 3 of album 7 with index 1 reads "[10,11]@3 album 7 current 1",
    // and station 5 reads "radio [5]@-1 album -1 current 0". The first two texts go in by one
    // call, so neither can be taken for a placeholder.
    return QStringLiteral("%1[%2]@%3 album %4 current %5")
        .arg(entry.isRadio() ? QStringLiteral("radio ") : QString(), ids.join(QLatin1Char(',')))
        .arg(entry.firstPosition())
        .arg(entry.albumId())
        .arg(entry.currentIndex());
}

QStringList describe(const Entries &entries)
{
    QStringList result;
    for (const Entry &entry : entries)
        result.append(describe(entry));
    return result;
}

// Selects which init method a row of the build table calls.
enum class Build { Track, Radio, Run };

} // namespace

// Allows the enumeration to be used as a table column. It has to stand at global scope.
Q_DECLARE_METATYPE(Build)

class TestPlaybackQueueEntry : public QObject
{
    Q_OBJECT

private slots:
    void newEntryIsEmpty()
    {
        const Entry entry;
        QVERIFY(!entry.isValid());
        // Without a station id an entry counts as a track, even when it is empty. Callers need the
        // validity check to tell an empty entry from a playable one.
        QVERIFY(entry.isTrack());
        QCOMPARE(entry.currentIndex(), 0);
        QCOMPARE(entry.firstPosition(), qint64(-1));
        QCOMPARE(entry.albumId(), qint64(-1));
        QCOMPARE(entry.currentTrackId(), qint64(-1));

        // The used entry stands on index 1, so clearing has to reset the index as well. Only the
        // text comparison shows that, since equality would pass either way.
        Entry used = run({ 10, 11 }, 3, 7, 1);
        used.clear();
        QCOMPARE(describe(used), describe(entry));
        QVERIFY(used == entry);
    }

    void build_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("album");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<qint64>("currentTrackId");
        QTest::addColumn<qint64>("albumId");
        QTest::addColumn<qint64>("currentPosition");
        QTest::addColumn<Ids>("trackIds");
        QTest::addColumn<qint64>("firstPosition");
        QTest::addColumn<int>("badIdLines");

        QTest::newRow("track") << Build::Track << Ids { 10 } << qint64(3) << qint64(7) << true << false
                               << false << qint64(10) << qint64(7) << qint64(3) << Ids { 10 } << qint64(3)
                               << 0;
        // Ids must be positive. With 0 or a negative id the position and album are dropped too,
        // and each number reads -1.
        QTest::newRow("track id 0") << Build::Track << Ids { 0 } << qint64(5) << qint64(7) << false << false
                                    << false << qint64(-1) << qint64(-1) << qint64(-1) << Ids {} << qint64(-1)
                                    << 0;
        QTest::newRow("negative track id")
            << Build::Track << Ids { -4 } << qint64(5) << qint64(7) << false << false << false << qint64(-1)
            << qint64(-1) << qint64(-1) << Ids {} << qint64(-1) << 0;
        // Position and album are only fillers in the station rows, as the station build takes an
        // id alone. Both read -1 afterwards, and the list of track ids stays empty.
        QTest::newRow("radio") << Build::Radio << Ids { 5 } << qint64(0) << qint64(0) << true << true << false
                               << qint64(5) << qint64(-1) << qint64(-1) << Ids {} << qint64(-1) << 0;
        // A station with a bad id is invalid but remains a station, which sets it apart from an
        // empty track.
        QTest::newRow("radio id 0") << Build::Radio << Ids { 0 } << qint64(0) << qint64(0) << false << true
                                    << false << qint64(-1) << qint64(-1) << qint64(-1) << Ids {} << qint64(-1)
                                    << 0;
        QTest::newRow("run") << Build::Run << Ids { 10, 11, 12 } << qint64(3) << qint64(7) << true << false
                             << true << qint64(10) << qint64(7) << qint64(3) << Ids { 10, 11, 12 }
                             << qint64(3) << 0;
        // One bad id rejects the whole run. Ids 10 and 12 are not kept, and the reason is logged
        // once.
        QTest::newRow("run with a bad id")
            << Build::Run << Ids { 10, 0, 12 } << qint64(3) << qint64(7) << false << false << false
            << qint64(-1) << qint64(-1) << qint64(-1) << Ids {} << qint64(-1) << 1;
        // A run needs at least two tracks to count as gapless, so a run of one behaves like a
        // single track.
        QTest::newRow("run of one") << Build::Run << Ids { 10 } << qint64(3) << qint64(7) << true << false
                                    << false << qint64(10) << qint64(7) << qint64(3) << Ids { 10 }
                                    << qint64(3) << 0;
        // Empty, yet it keeps the first position (the album id reads -1).
        QTest::newRow("run of none") << Build::Run << Ids {} << qint64(3) << qint64(7) << false << false
                                     << false << qint64(-1) << qint64(-1) << qint64(-1) << Ids {} << qint64(3)
                                     << 0;
    }

    void build()
    {
        QFETCH(Build, build);
        QFETCH(Ids, ids);
        QFETCH(qint64, position);
        QFETCH(qint64, album);

        LogCapture log;
        // Built over a used entry: each build starts from a cleared one.
        Entry entry = run({ 40, 41 }, 2, 9, 1);
        switch (build) {
        case Build::Track:
            // Takes the first id of the row, so rows for a track or a station must have one. Only
            // the run build accepts an empty list.
            entry.initAsTrack(ids.first(), position, album);
            break;
        case Build::Radio:
            entry.initAsRadio(ids.first());
            break;
        case Build::Run:
            entry.initAsGaplessTracks(ids, position, album);
            break;
        }

        QTEST(entry.isValid(), "valid");
        QTEST(entry.isRadio(), "radio");
        QFETCH(bool, radio);
        QCOMPARE(entry.isTrack(), !radio);
        QTEST(entry.isGapless(), "gapless");
        QTEST(entry.currentTrackId(), "currentTrackId");
        QTEST(entry.albumId(), "albumId");
        QTEST(entry.currentPosition(), "currentPosition");
        QTEST(entry.trackIds(), "trackIds");
        QTEST(entry.firstPosition(), "firstPosition");
        // The entry stood on index 1 before it was rebuilt, so 0 shows that building starts at the
        // first track again.
        QCOMPARE(entry.currentIndex(), 0);
        QTEST(log.count(badIds), "badIdLines");
    }

    void stepThroughRun()
    {
        Entry entry = run({ 10, 11, 12 }, 3, 7);
        QCOMPARE(entry.currentPosition(), qint64(3));
        QVERIFY(!entry.previousTrack());
        QVERIFY(entry.nextTrack());
        QVERIFY(entry.nextTrack());
        // The position is the first position plus the index: 3 + 2 = 5. At the last track a
        // further step returns false and leaves the index at 2.
        QCOMPARE(entry.currentPosition(), qint64(5));
        QCOMPARE(entry.currentTrackId(), qint64(12));
        QVERIFY(!entry.nextTrack());
        QCOMPARE(entry.currentIndex(), 2);

        QVERIFY(entry.previousTrack());
        QCOMPARE(entry.currentTrackId(), qint64(11));

        // Valid indexes are 0 to 2 for three tracks. A refused index returns false and leaves the
        // current one, here 1, untouched.
        QVERIFY(!entry.setCurrentIndex(3));
        QVERIFY(!entry.setCurrentIndex(-1));
        QCOMPARE(entry.currentIndex(), 1);
        QVERIFY(entry.setCurrentIndex(0));
        entry.moveToLastTrack();
        QCOMPARE(entry.currentIndex(), 2);
        entry.resetCurrentIndex();
        QCOMPARE(entry.currentTrackId(), qint64(10));

        Entry single = track(30, 5, 8);
        QVERIFY(!single.nextTrack());
        QVERIFY(!single.previousTrack());
        single.moveToLastTrack();
        QCOMPARE(single.currentIndex(), 0);

        Entry empty;
        QVERIFY(!empty.nextTrack());
        QVERIFY(!empty.setCurrentIndex(0));
        // An empty entry has no last track. The index has to stay 0 and not become the count minus
        // one, which would be -1.
        empty.moveToLastTrack();
        QCOMPARE(empty.currentIndex(), 0);
    }

    void join_data()
    {
        QTest::addColumn<Entry>("receiver");
        QTest::addColumn<Entry>("other");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QString>("after");

        QTest::newRow("at the end") << track(10, 3, 7) << track(11, 4, 7) << true << true
                                    << describe(run({ 10, 11 }, 3, 7, 0));
        // Joining at the front moves the index up by the number of tracks put before it, so the
        // same track stays current: id 11 goes from index 0 to 1.
        QTest::newRow("at the front, current stays")
            << track(11, 4, 7) << track(10, 3, 7) << false << true << describe(run({ 10, 11 }, 3, 7, 1));
        // Index 1 is id 12. Two tracks go in front, and 1 + 2 = 3 is id 12 again.
        QTest::newRow("run at the front of a run")
            << run({ 11, 12 }, 4, 7, 1) << run({ 9, 10 }, 2, 7) << false << true
            << describe(run({ 9, 10, 11, 12 }, 2, 7, 3));
        // The index of the other entry is ignored. The receiver stays on its own index 1, id 10.
        QTest::newRow("run at the end of a run") << run({ 9, 10 }, 2, 7, 1) << run({ 11, 12 }, 4, 7, 1)
                                                 << true << true << describe(run({ 9, 10, 11, 12 }, 2, 7, 1));
        // Tracks join only without a hole: position 3 plus one track is 4, but the other begins at
        // 5. A refused join leaves the receiver as it was.
        QTest::newRow("gap") << track(10, 3, 7) << track(12, 5, 7) << true << false
                             << describe(track(10, 3, 7));
        // The side matters as well. These two would fit with the other at the end, but not with it
        // at the front.
        QTest::newRow("front, but it follows")
            << track(11, 4, 7) << track(12, 5, 7) << false << false << describe(track(11, 4, 7));
        QTest::newRow("end, but it precedes")
            << track(11, 4, 7) << track(10, 3, 7) << true << false << describe(track(11, 4, 7));
        QTest::newRow("other album") << track(10, 3, 7) << track(11, 4, 8) << true << false
                                     << describe(track(10, 3, 7));
        QTest::newRow("onto a station") << radio(5) << track(11, 4, 7) << true << false << describe(radio(5));
        QTest::newRow("a station") << track(10, 3, 7) << radio(5) << true << false
                                   << describe(track(10, 3, 7));
        // Consecutive positions are not enough. Album and first position must both be above 0, or
        // unrelated tracks without real values could be joined.
        QTest::newRow("album id 0") << track(10, 3, 0) << track(11, 4, 0) << true << false
                                    << describe(track(10, 3, 0));
        QTest::newRow("first position 0")
            << track(10, 0, 7) << track(11, 1, 7) << true << false << describe(track(10, 0, 7));
        // -1 plus one track is 0, not -1.
        QTest::newRow("two singles without album or position")
            << track(10, -1, -1) << track(11, -1, -1) << true << false << describe(track(10, -1, -1));
        QTest::newRow("onto an empty entry, a station")
            << Entry() << radio(5) << true << true << describe(radio(5));
        // An empty receiver takes over the other entry as it is, stations and the current index
        // included, whichever side is asked for.
        QTest::newRow("onto an empty entry, whole with its current index")
            << Entry() << run({ 20, 21, 22 }, 1, 9, 2) << false << true
            << describe(run({ 20, 21, 22 }, 1, 9, 2));
    }

    void join()
    {
        QFETCH(Entry, receiver);
        QFETCH(Entry, other);
        QFETCH(bool, atEnd);
        const Entry otherBefore = other;
        QTEST(receiver.join(other, atEnd), "joined");
        QTEST(describe(receiver), "after");
        // The other entry is only read. Comparing its text shows that its index is left alone too.
        QCOMPARE(describe(other), describe(otherBefore));
    }

    void isPartOf_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<Entry>("container");
        QTest::addColumn<bool>("partOf");

        const Entry sample = run({ 20, 21, 22 }, 1, 9);
        QTest::newRow("a track of the run") << track(21, 2, 9) << sample << true;
        // The id is in the run, but the run covers positions 1 to 3 and this track claims 5, so id
        // and position must agree.
        QTest::newRow("a track past the run") << track(21, 5, 9) << sample << false;
        QTest::newRow("the run's tail") << run({ 21, 22 }, 2, 9) << sample << true;
        // A run counts as part of itself, and the differing current index plays no role.
        QTest::newRow("the run itself") << run({ 20, 21, 22 }, 1, 9, 2) << sample << true;
        QTest::newRow("overlapping its end") << run({ 22, 23 }, 3, 9) << sample << false;
        QTest::newRow("another album") << track(21, 2, 8) << sample << false;
        // By the tracks: album track numbers start again on every disc.
        QTest::newRow("another id at a position of the run") << track(99, 2, 9) << sample << false;
        // Position 2 of album 7 is id 12 in the container, not 22, so album and position alone
        // cannot decide.
        QTest::newRow("the same place on another disc")
            << track(22, 2, 7) << run({ 11, 12, 13 }, 1, 7) << false;
        QTest::newRow("a piece of another disc's run")
            << run({ 22, 23 }, 2, 7) << run({ 11, 12, 13 }, 1, 7) << false;
        QTest::newRow("its tracks out of order") << run({ 22, 21 }, 2, 9) << sample << false;
        // With -1 as first position there are no places to compare, and the id and album decide.
        QTest::newRow("a run without positions") << track(21, -1, 9) << run({ 20, 21, 22 }, -1, 9) << true;
        QTest::newRow("equal single") << track(21, 2, 9) << track(21, 2, 9) << true;
        QTest::newRow("other single") << track(21, 2, 9) << track(22, 3, 9) << false;
        QTest::newRow("a run in a single") << sample << track(20, 1, 9) << false;
        QTest::newRow("equal station") << radio(5) << radio(5) << true;
    }

    void isPartOf()
    {
        QFETCH(Entry, entry);
        QFETCH(Entry, container);
        QTEST(entry.isPartOf(container), "partOf");
    }

    void splitToTracks_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QStringList>("pieces");

        // Each piece gets its own position, 1, 2 and 3, and starts at index 0. The run's index 2
        // is not passed on.
        QTest::newRow("run") << run({ 20, 21, 22 }, 1, 9, 2)
                             << describe(Entries { track(20, 1, 9), track(21, 2, 9), track(22, 3, 9) });
        // A missing position stays -1 for each piece. Counting up from it would give 0 and 1,
        // which look like positions.
        QTest::newRow("run without a position") << run({ 20, 21, 22 }, -1,
            9) << describe(Entries { track(20, -1, 9), track(21, -1, 9), track(22, -1, 9) });
        QTest::newRow("single") << track(20, 1, 9) << describe(Entries { track(20, 1, 9) });
        QTest::newRow("station") << radio(5) << describe(Entries { radio(5) });
        // The result is a list holding one empty entry, not an empty list.
        QTest::newRow("empty") << Entry() << describe(Entries { Entry() });
    }

    void splitToTracks()
    {
        QFETCH(Entry, entry);
        QTEST(describe(entry.splitToTracks()), "pieces");
    }

    void splitAt_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("pieces");

        const Entry sample = run({ 20, 21, 22 }, 1, 9, 2);
        // The index names the first track of the second piece, so 1 leaves id 20 alone and starts
        // the rest at position 2. Both pieces begin at index 0.
        QTest::newRow("after the first")
            << sample << 1 << describe(Entries { track(20, 1, 9), run({ 21, 22 }, 2, 9) });
        QTest::newRow("before the last")
            << sample << 2 << describe(Entries { run({ 20, 21 }, 1, 9), track(22, 3, 9) });
        // There is nothing to cut at 0, at the count or outside the range. The entry comes back
        // whole and keeps its current index 2, unlike the pieces of a real split.
        QTest::newRow("at 0") << sample << 0 << describe(Entries { sample });
        QTest::newRow("at the count") << sample << 3 << describe(Entries { sample });
        QTest::newRow("negative") << sample << -1 << describe(Entries { sample });
        QTest::newRow("single") << track(20, 1, 9) << 1 << describe(Entries { track(20, 1, 9) });
        QTest::newRow("station") << radio(5) << 1 << describe(Entries { radio(5) });
    }

    void splitAt()
    {
        QFETCH(Entry, entry);
        QFETCH(int, index);
        QTEST(describe(entry.splitAt(index)), "pieces");
    }

    void equality_data()
    {
        QTest::addColumn<Entry>("left");
        QTest::addColumn<Entry>("right");
        QTest::addColumn<bool>("equal");

        QTest::newRow("other current index")
            << run({ 20, 21, 22 }, 1, 9, 0) << run({ 20, 21, 22 }, 1, 9, 2) << true;
        QTest::newRow("other ids") << run({ 20, 21 }, 1, 9) << run({ 20, 23 }, 1, 9) << false;
        QTest::newRow("fewer ids") << run({ 20, 21 }, 1, 9) << track(20, 1, 9) << false;
        QTest::newRow("other position") << track(20, 1, 9) << track(20, 2, 9) << false;
        QTest::newRow("other album") << track(20, 1, 9) << track(20, 1, 8) << false;
        // Both are empty and their numbers read alike, so only the kind tells them apart. The next
        // row shows the same for a shared id.
        QTest::newRow("empty station and empty track") << radio(0) << Entry() << false;
        QTest::newRow("station and track of one id") << radio(20) << track(20, -1, -1) << false;
    }

    void equality()
    {
        QFETCH(Entry, left);
        QFETCH(Entry, right);
        QFETCH(bool, equal);
        QCOMPARE(left == right, equal);
        QCOMPARE(left != right, !equal);
        // A list search uses the same rule.
        QCOMPARE(Entries({ track(1, 1, 1), right }).indexOf(left), equal ? 1 : -1);
    }

    void copyKeepsCurrentIndex()
    {
        const Entry original = run({ 10, 11, 12 }, 3, 7, 2);
        Entry copy;
        copy = original;
        // Checked on the index itself, because equality ignores it and would hold even if the
        // assignment lost it.
        QCOMPARE(copy.currentIndex(), 2);
        QCOMPARE(copy.currentTrackId(), qint64(12));
    }
};

// Nothing here uses a window or widget, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestPlaybackQueueEntry)
#include "tst_playbackqueueentry.moc"
