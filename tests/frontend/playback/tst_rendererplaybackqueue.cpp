/*
 * Checks a play queue that keeps its tracks in two lists: the track list, in the order given, and
 * the play queue, in the order played, which shuffling and some inserts make differ. Entries hold
 * one track or a run of consecutive album positions, while the public numbers count single tracks
 * across all entries. The tests build a small queue, put it in a known state, make one or more
 * edits, then compare both lists as text along with the current track. Table-driven tests get
 * their rows from the function of the same name ending in _data. Where the order matters but must
 * be shuffled, a fixed seed is installed first so that repeated runs see the same order.
 */
#include "zelplaybackabstractqueue.h"

#include "logcapture.h"
#include "queueentries.h"

#include <QtTest>

#include <algorithm>

using Queue = ZelPlaybackAbstractQueue::RendererPlaybackQueue;
using Place = QPair<int, int>;

namespace {

// Run 10, 11, 12 of album 7 at positions 1 to 3, then the single track 30 of
// album 8 at position 5.
Queue sampleQueue()
{
    Queue queue;
    // Gives two entries but four track numbers: 0, 1 and 2 lie inside the run and 3 is track 30.
    // Many expected numbers in the tables below rest on this layout, so a change here shifts them
    // all.
    queue.addSongsToTrackList({ run({ 10, 11, 12 }, 1, 7), track(30, 5, 8) }, ZelPlaybackQueueTypes::smOff);
    return queue;
}

// The text form lists the ids of an entry, then the position of its first track after the @ and
// the album after the slash. A piece cut from a run keeps its own position: track 11 alone reads
// 11@2/7.
const QStringList sampleText { QStringLiteral("10,11,12@1/7"), QStringLiteral("30@5/8") };

// Four single tracks of four albums.
const Entry a = track(100, 1, 1);
// Each of these singles stands at position 1 of an album of its own, so none continues another and
// they stay separate entries in whatever order they end up. That makes a track number equal to an
// entry index in the tests that use them.
const Entry b = track(200, 1, 2);
const Entry c = track(300, 1, 3);
const Entry d = track(400, 1, 4);
const Entry e = track(500, 1, 5);
const Entry f = track(600, 1, 6);

// Makes shuffled lists comparable when the order is not known: the ids of all entries are
// flattened and sorted, so only the set of tracks and their number of copies count. An entry
// without track ids, such as the radio one used below, adds nothing.
QList<qint64> sortedIds(const Entries &entries)
{
    QList<qint64> ids;
    for (const Entry &entry : entries)
        ids.append(entry.trackIds());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Stands in for the queue's own source of seeds. Since it returns the same value on every call,
// two shuffles of equal lists give equal orders.
quint32 fixedSeed()
{
    return 4242;
}

// Fixes the shuffle's seed for the life of the object.
class FixedShuffle
{
public:
    // The seed source belongs to the class, not to one queue, so it applies to every queue
    // shuffled while this object lives. It must therefore be created before the first shuffle of a
    // test.
    FixedShuffle()
        : m_previous(Queue::setSeedSource(fixedSeed))
    { }
    // Puts the earlier source back. A failing QCOMPARE returns from the test function at once, and
    // the destructor still runs then, so later tests do not inherit the fixed seed.
    ~FixedShuffle() { Queue::setSeedSource(m_previous); }

private:
    // What setSeedSource returned on installing fixedSeed, held only to be restored.
    Queue::SeedSource m_previous;
};

} // namespace

// Makes the enum known to Qt's meta-type system, which the data tables use to hold their column
// values.
Q_DECLARE_METATYPE(ZelPlaybackQueueTypes::RepeatMode)

class TestRendererPlaybackQueue : public QObject
{
    Q_OBJECT

private slots:
    void newQueueIsEmpty()
    {
        Queue queue;
        QCOMPARE(queue.getTracksCount(), 0);
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smOff);
        QCOMPARE(queue.getRepeatMode(), ZelPlaybackQueueTypes::rmOff);
        // The capture has to exist before getCurrentTrack() is called, as the message is looked
        // for in what it recorded. On an empty queue the call logs and returns an invalid entry
        // instead of failing.
        LogCapture log;
        QVERIFY(!queue.getCurrentTrack().isValid());
        QVERIFY(log.contains(QStringLiteral(
            "ZelPlaybackAbstractQueue::RendererPlaybackQueue::getCurrentTrack(): TrackList is empty.")));
        QVERIFY(!queue.next().isValid());
        QVERIFY(!queue.previous().isValid());
    }

    void sampleHoldsBothLists()
    {
        const Queue queue = sampleQueue();
        QCOMPARE(entriesText(queue.getPlaybackQueue()), sampleText);
        QCOMPARE(entriesText(queue.getTrackList()), sampleText);
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
        // Counts tracks, not entries: three in the run plus the single make 4, although each list
        // holds two entries.
        QCOMPARE(queue.getTracksCount(), 4);
        QCOMPARE(queue.getTrackIds(), Ids({ 10, 11, 12, 30 }));
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), qint64(10));
    }

    // The queue under test has the id uuid:1 in every row. Two renderers of the local kind match
    // whatever their ids are, as in uuid:1 against waveout; in the other rows the ids decide. The
    // location changes no result.
    void matches_data()
    {
        QTest::addColumn<QString>("ownKind");
        QTest::addColumn<QString>("otherId");
        QTest::addColumn<QString>("otherKind");
        QTest::addColumn<QString>("otherLocation");
        QTest::addColumn<bool>("matches");

        const QString local = QStringLiteral("LocalRenderer");
        const QString here = QStringLiteral("http://127.0.0.1:49200/upnp/description.xml");
        QTest::newRow("same renderer") << QString() << QStringLiteral("uuid:1") << QString() << here << true;
        QTest::newRow("same renderer, kind differs")
            << QString() << QStringLiteral("uuid:1") << local << here << true;
        QTest::newRow("other renderer")
            << QString() << QStringLiteral("uuid:2") << QString() << here << false;
        QTest::newRow("two local outputs") << local << QStringLiteral("waveout") << local << here << true;
        QTest::newRow("local and network") << local << QStringLiteral("uuid:2") << QString() << here << false;
        // Restarted on another port: the same renderer.
        QTest::newRow("same renderer at another place")
            << QString() << QStringLiteral("uuid:1") << QString()
            << QStringLiteral("http://127.0.0.1:49210/upnp/description.xml") << true;
        QTest::newRow("another local device at another place")
            << local << QStringLiteral("alsa") << local << QStringLiteral("Discard all samples") << true;
    }

    void matches()
    {
        QFETCH(QString, ownKind);
        QFETCH(QString, otherId);
        QFETCH(QString, otherKind);
        QFETCH(QString, otherLocation);
        ZelRendererDescription own;
        own.id = QStringLiteral("uuid:1");
        own.name = QStringLiteral("One");
        own.location = QStringLiteral("http://127.0.0.1:49200/upnp/description.xml");
        own.kind = ownKind;
        // Starts as a copy, so the two descriptions can differ only in the id, kind and location
        // taken from the row.
        ZelRendererDescription other = own;
        other.id = otherId;
        other.kind = otherKind;
        other.location = otherLocation;
        Queue queue;
        queue.setRenderer(own);
        QTEST(queue.matches(other), "matches");
        // The overload that takes a queue must agree with the one that takes a description, so
        // both are checked against the same column.
        Queue otherQueue;
        otherQueue.setRenderer(other);
        QTEST(queue.matches(otherQueue), "matches");
    }

    // The start and the expected number are track numbers over the whole queue, so a step from 2
    // to 3 leaves the run and enters the next entry. A returnedId of -1 stands for the invalid
    // entry of a step that could not be made; the number then stays where it was, as with 3 at the
    // end with repeat off.
    void step_data()
    {
        QTest::addColumn<ZelPlaybackQueueTypes::RepeatMode>("repeat");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<qint64>("returnedId");
        QTest::addColumn<int>("number");

        const auto off = ZelPlaybackQueueTypes::rmOff;
        const auto all = ZelPlaybackQueueTypes::rmAll;
        const auto one = ZelPlaybackQueueTypes::rmOne;
        QTest::newRow("on inside the run") << off << 0 << true << qint64(11) << 1;
        QTest::newRow("on to the run's last") << off << 1 << true << qint64(12) << 2;
        QTest::newRow("on out of the run") << off << 2 << true << qint64(30) << 3;
        QTest::newRow("on past the end") << off << 3 << true << qint64(-1) << 3;
        QTest::newRow("on past the end, repeat all") << all << 3 << true << qint64(10) << 0;
        QTest::newRow("back at the start") << off << 0 << false << qint64(-1) << 0;
        QTest::newRow("back at the start, repeat all") << all << 0 << false << qint64(30) << 3;
        QTest::newRow("back into the run's last") << off << 3 << false << qint64(12) << 2;
        QTest::newRow("back inside the run") << off << 2 << false << qint64(11) << 1;
        QTest::newRow("on, repeat one") << one << 1 << true << qint64(11) << 1;
        QTest::newRow("back, repeat one") << one << 0 << false << qint64(10) << 0;
        QTest::newRow("on at the end, repeat one") << one << 3 << true << qint64(30) << 3;
    }

    void step()
    {
        QFETCH(ZelPlaybackQueueTypes::RepeatMode, repeat);
        QFETCH(int, start);
        QFETCH(bool, forward);
        QFETCH(int, number);

        Queue queue = sampleQueue();
        // setCurrentTrackNumber() returns the number it accepted, so this also confirms that the
        // row starts where it claims to.
        QCOMPARE(queue.setCurrentTrackNumber(start), start);
        queue.setPlaybackMode(repeat);
        const Entry returned = forward ? queue.next() : queue.previous();
        QTEST(returned.currentTrackId(), "returnedId");
        QCOMPARE(queue.getCurrentTrackNumber(), number);
        // Only a step that succeeded returns the current track. Past the end with repeat off the
        // result is invalid while track 30 remains current, so comparing the two would fail there.
        if (returned.isValid())
            QCOMPARE(returned.currentTrackId(), queue.getCurrentTrack().currentTrackId());
    }

    // Every row starts at track number 2. Going back to the start gives 0 with repeat off or all,
    // but repeat one holds the queue on the track it has.
    void rewind_data()
    {
        QTest::addColumn<ZelPlaybackQueueTypes::RepeatMode>("repeat");
        QTest::addColumn<int>("number");

        QTest::newRow("repeat off") << ZelPlaybackQueueTypes::rmOff << 0;
        QTest::newRow("repeat all") << ZelPlaybackQueueTypes::rmAll << 0;
        QTest::newRow("repeat one stays") << ZelPlaybackQueueTypes::rmOne << 2;
    }

    void rewind()
    {
        QFETCH(ZelPlaybackQueueTypes::RepeatMode, repeat);
        Queue queue = sampleQueue();
        queue.setCurrentTrackNumber(2);
        queue.setPlaybackMode(repeat);
        queue.rewind();
        QTEST(queue.getCurrentTrackNumber(), "number");
        // rmCurrent leaves the repeat mode alone.
        queue.setPlaybackMode(ZelPlaybackQueueTypes::rmCurrent);
        QCOMPARE(queue.getRepeatMode(), repeat);
    }

    // Valid numbers run from 0 to the track count less one, here 0 to 3. A refused number gives -1
    // and leaves the earlier choice, track 11 at index 1 of the run, as the last two rows show.
    void setCurrentTrackNumber_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("currentId");
        QTest::addColumn<int>("indexInEntry");

        QTest::newRow("inside the run") << 2 << 2 << qint64(12) << 2;
        QTest::newRow("the single") << 3 << 3 << qint64(30) << 0;
        QTest::newRow("the track count") << 4 << -1 << qint64(11) << 1;
        QTest::newRow("negative") << -1 << -1 << qint64(11) << 1;
    }

    void setCurrentTrackNumber()
    {
        QFETCH(int, number);
        QFETCH(int, result);
        Queue queue = sampleQueue();
        // Starting on 1 and not on 0 lets a refused call be told apart from one that resets the
        // queue to its first track. The log capture is created after this call, so it counts only
        // the messages of the call under test.
        queue.setCurrentTrackNumber(1);
        LogCapture log;
        QCOMPARE(queue.setCurrentTrackNumber(number), result);
        QTEST(queue.getCurrentTrack().currentTrackId(), "currentId");
        QTEST(queue.getCurrentTrack().currentIndex(), "indexInEntry");
        // A refused number must be logged exactly once, and an accepted one not at all.
        QCOMPARE(log.count(QStringLiteral("RendererPlaybackQueue::setCurrentTrackNumber(): Invalid number")),
            result < 0 ? 1 : 0);
    }

    // A place is the index of the entry, then the index of the track inside it. Number 3 passes
    // over the three tracks of the run and lands on index 0 of entry 1, giving (1, 0). Numbers
    // outside the list are clamped here, unlike in setCurrentTrackNumber(), which refuses them: 4
    // and 9 both give (2, 0), one past the last entry, where trackAt() has no track and the text
    // is empty.
    void locateTrack_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("track");

        QTest::newRow("first") << 0 << Place(0, 0) << QStringLiteral("10@1/7");
        QTest::newRow("inside the run") << 2 << Place(0, 2) << QStringLiteral("12@3/7");
        QTest::newRow("first of the next entry") << 3 << Place(1, 0) << QStringLiteral("30@5/8");
        QTest::newRow("just past the last") << 4 << Place(2, 0) << QString();
        QTest::newRow("clamped above") << 9 << Place(2, 0) << QString();
        QTest::newRow("clamped below") << -3 << Place(0, 0) << QStringLiteral("10@1/7");
    }

    void locateTrack()
    {
        QFETCH(int, number);
        const Entries list = sampleQueue().getPlaybackQueue();
        QTEST(Queue::locateTrack(list, number), "place");
        QTEST(entryText(Queue::trackAt(list, number)), "track");
        // An empty list has its end at its start, so every number of the table, negative ones
        // included, is clamped to (0, 0).
        QCOMPARE(Queue::locateTrack(Entries(), number), Place(0, 0));
    }

    // The inverse of locateTrack(): from an entry to its track number over the whole list, or -1
    // when the list does not hold it. For an entry of several tracks it is the number of the first
    // one, so the piece 11, 12 gives 1.
    void findTrackNumber_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<int>("number");

        QTest::newRow("inside the run") << track(11, 2, 7) << 1;
        QTest::newRow("the run's last") << track(12, 3, 7) << 2;
        QTest::newRow("the single") << track(30, 5, 8) << 3;
        QTest::newRow("past the run") << track(13, 4, 7) << -1;
        QTest::newRow("a piece of the run") << run({ 11, 12 }, 2, 7) << 1;
    }

    void findTrackNumber()
    {
        QFETCH(Entry, entry);
        QTEST(Queue::findTrackNumber(sampleQueue().getTrackList(), entry), "number");
    }

    void mergeEntries()
    {
        // Neighbours join only when they are of the same album and the second takes the position
        // right after the first. Positions 5 and 6 of album 8 become one run, while the track at 8
        // stays apart because 7 is absent.
        QCOMPARE(entriesText(Queue::mergeEntries({ track(10, 1, 7), track(11, 2, 7), track(30, 5, 8),
                     track(31, 6, 8), track(33, 8, 8) })),
            QStringList(
                { QStringLiteral("10,11@1/7"), QStringLiteral("30,31@5/8"), QStringLiteral("33@8/8") }));
        QVERIFY(Queue::mergeEntries(Entries()).isEmpty());
    }

    // Each row names the current track, the number to cut, the text of the entry returned, both
    // lists afterwards and the id of the current track then. Cutting inside a run splits it: 11
    // taken from 10, 11, 12 leaves 10@1/7 and 12@3/7, which cannot join again as position 2 is
    // gone.
    void cut_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<qint64>("currentId");

        QTest::newRow("inside the run")
            << 0 << 1 << QStringLiteral("11@2/7")
            << QStringList({ QStringLiteral("10@1/7"), QStringLiteral("12@3/7"), QStringLiteral("30@5/8") })
            << qint64(10);
        // The track before becomes current, so the next step plays the one
        // that followed the cut track.
        QTest::newRow("the current track")
            << 1 << 1 << QStringLiteral("11@2/7")
            << QStringList({ QStringLiteral("10@1/7"), QStringLiteral("12@3/7"), QStringLiteral("30@5/8") })
            << qint64(10);
        // The track that moved up into its place is current.
        QTest::newRow("the first while current")
            << 0 << 0 << QStringLiteral("10@1/7")
            << QStringList({ QStringLiteral("11,12@2/7"), QStringLiteral("30@5/8") }) << qint64(11);
        QTest::newRow("the last while current")
            << 3 << 3 << QStringLiteral("30@5/8") << QStringList({ QStringLiteral("10,11,12@1/7") })
            << qint64(12);
        // The current track is followed by identity, not by number: track 30 stays current
        // although its number drops from 3 to 2.
        QTest::newRow("before the current")
            << 3 << 0 << QStringLiteral("10@1/7")
            << QStringList({ QStringLiteral("11,12@2/7"), QStringLiteral("30@5/8") }) << qint64(30);
        // A number outside the queue returns an invalid entry, whose text is empty, and leaves
        // both lists and the current track as they were.
        QTest::newRow("out of range") << 2 << 4 << QString() << sampleText << qint64(12);
        QTest::newRow("negative") << 2 << -1 << QString() << sampleText << qint64(12);
    }

    void cut()
    {
        QFETCH(int, current);
        QFETCH(int, number);
        QFETCH(QStringList, lists);

        // With both lists in the same order, a play-queue number and a track-list number mean the
        // same track, so one row serves for both functions. The queue is built again for each
        // pass, as the cut changes it.
        for (const bool fromTrackList : { false, true }) {
            // Unshuffled, both cuts are the same.
            Queue queue = sampleQueue();
            queue.setCurrentTrackNumber(current);
            const Entry cut
                = fromTrackList ? queue.cutEnteryFromTrackList(number) : queue.cutEnteryFromQueue(number);
            QTEST(entryText(cut), "cut");
            QCOMPARE(entriesText(queue.getPlaybackQueue()), lists);
            QCOMPARE(entriesText(queue.getTrackList()), lists);
            QTEST(queue.getCurrentTrack().currentTrackId(), "currentId");
        }
    }

    // The current track is cut while it plays: at its end the track that
    // followed it plays, then the rest in order.
    void nextAfterCuttingTheCurrentTrack_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<qint64>>("played");

        // After the cut of 11 its predecessor 10 is current, so an ordinary step on gives 12 and
        // then 30.
        QTest::newRow("a middle track") << 1 << QList<qint64> { 12, 30 };
        // The track that moved up into its place is current and has not
        // played (it was skipped).
        QTest::newRow("the first track") << 0 << QList<qint64> { 11, 12, 30 };
    }

    void nextAfterCuttingTheCurrentTrack()
    {
        QFETCH(int, current);
        QFETCH(QList<qint64>, played);
        for (const bool fromTrackList : { false, true }) {
            Queue queue = sampleQueue();
            queue.setCurrentTrackNumber(current);
            if (fromTrackList)
                queue.cutEnteryFromTrackList(current);
            else
                queue.cutEnteryFromQueue(current);
            QList<qint64> next;
            // Plays the queue to its end. Repeat is off in the sample queue, so next() returns an
            // invalid entry after the last track and the loop stops; with repeat all it would run
            // on without end.
            for (Entry entry = queue.next(); entry.isValid(); entry = queue.next())
                next.append(entry.currentTrackId());
            QCOMPARE(next, played);
        }
    }

    // Only the step right after the cut stays on the track that moved up;
    // a track chosen, or a step back, moves as always.
    void theTrackThatMovedUpIsNextOnce()
    {
        Queue queue = sampleQueue();
        // Cutting the first track while it is current leaves 11 current but not yet played. The
        // first next() therefore returns 11 itself, and the second moves on to 12.
        queue.cutEnteryFromQueue(0);
        QCOMPARE(queue.next().currentTrackId(), qint64(11));
        QCOMPARE(queue.next().currentTrackId(), qint64(12));

        queue = sampleQueue();
        queue.cutEnteryFromQueue(0);
        // Choosing number 0 picks the track that is current already, yet it counts as a choice:
        // the pending stay is dropped and next() goes to 12 at once.
        QCOMPARE(queue.setCurrentTrackNumber(0), 0);
        QCOMPARE(queue.next().currentTrackId(), qint64(12));

        queue = sampleQueue();
        queue.cutEnteryFromQueue(0);
        // There is nothing before number 0, so the step back fails, but it too ends the pending
        // stay. Without that, the next() below would give 11.
        QVERIFY(!queue.previous().isValid());
        QCOMPARE(queue.next().currentTrackId(), qint64(12));
    }

    // The number is the track number before which the new entries go, and currentNumber is where
    // the current track must be found afterwards. Anything inserted at or before the current track
    // moves it up by the count of tracks inserted, not of entries.
    void insert_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("lists");
        QTest::addColumn<int>("currentNumber");

        QTest::newRow("joins the run's end")
            << 0 << Entries { track(13, 4, 7) } << 3
            << QStringList({ QStringLiteral("10,11,12,13@1/7"), QStringLiteral("30@5/8") }) << 0;
        // Tracks 13 and 14 at positions 4 and 5 continue the run that ends at position 3, so all
        // five tracks become one entry. Track 30 was number 3 and has two more tracks before it,
        // hence 5.
        QTest::newRow("a run of singles joins the run")
            << 3 << Entries { track(13, 4, 7), track(14, 5, 7) } << 3
            << QStringList({ QStringLiteral("10,11,12,13,14@1/7"), QStringLiteral("30@5/8") }) << 5;
        // Number 1 falls between 10 and 11, so the run is split there and 40 stands between the
        // pieces. Current track 12 goes from number 2 to 3 and is now in the second piece.
        QTest::newRow("splits the run, current kept")
            << 2 << Entries { track(40, 1, 9) } << 1
            << QStringList({ QStringLiteral("10@1/7"), QStringLiteral("40@1/9"), QStringLiteral("11,12@2/7"),
                   QStringLiteral("30@5/8") })
            << 3;
        QTest::newRow("before the current") << 0 << Entries { track(40, 1, 9) } << 0
                                            << QStringList({ QStringLiteral("40@1/9"),
                                                   QStringLiteral("10,11,12@1/7"), QStringLiteral("30@5/8") })
                                            << 1;
        QTest::newRow("at the end") << 3 << Entries { track(40, 1, 9) } << 4
                                    << QStringList({ QStringLiteral("10,11,12@1/7"), QStringLiteral("30@5/8"),
                                           QStringLiteral("40@1/9") })
                                    << 3;
        QTest::newRow("past the end, clamped") << 0 << Entries { track(40, 1, 9) } << 99
                                               << QStringList({ QStringLiteral("10,11,12@1/7"),
                                                      QStringLiteral("30@5/8"), QStringLiteral("40@1/9") })
                                               << 0;
        QTest::newRow("nothing") << 2 << Entries() << 1 << sampleText << 2;
    }

    void insert()
    {
        QFETCH(int, current);
        QFETCH(Entries, entries);
        QFETCH(int, number);
        QFETCH(QStringList, lists);

        for (const bool intoTrackList : { false, true }) {
            // Unshuffled, both inserts are the same.
            Queue queue = sampleQueue();
            queue.setCurrentTrackNumber(current);
            // Read before the insert, because the number of the current track may change while its
            // id must not.
            const qint64 currentId = queue.getCurrentTrack().currentTrackId();
            if (intoTrackList)
                queue.insertEnteriesIntoTrackList(entries, number);
            else
                queue.insertEnteriesIntoQueue(entries, number);
            QCOMPARE(entriesText(queue.getPlaybackQueue()), lists);
            QCOMPARE(entriesText(queue.getTrackList()), lists);
            QTEST(queue.getCurrentTrackNumber(), "currentNumber");
            QCOMPARE(queue.getCurrentTrack().currentTrackId(), currentId);
        }
    }

    // Turning shuffle on breaks the runs into single tracks, so the play queue has 4 entries
    // instead of 2, and puts the current track in front as number 0, where nothing of the queue is
    // left behind it. The track list is untouched, and that is what allows shuffle off to restore
    // the old order and find track 11 at number 1 again.
    void shuffleOnAndOffKeepsTheCurrentTrack()
    {
        Queue queue = sampleQueue();
        queue.setCurrentTrackNumber(1);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        const Entries shuffled = queue.getPlaybackQueue();
        QCOMPARE(shuffled.size(), 4);
        QCOMPARE(entryText(shuffled.first()), QStringLiteral("11@2/7"));
        QCOMPARE(sortedIds(shuffled), Ids({ 10, 11, 12, 30 }));
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
        QCOMPARE(entriesText(queue.getTrackList()), sampleText);

        queue.setPlaybackMode(ZelPlaybackQueueTypes::smOff);
        QCOMPARE(entriesText(queue.getPlaybackQueue()), sampleText);
        QCOMPARE(queue.getCurrentTrackNumber(), 1);
        QCOMPARE(queue.getCurrentTrack().currentIndex(), 1);
    }

    void shuffleWithAFixedSeedRepeats()
    {
        FixedShuffle fixed;
        // Eight tracks in one run and a radio entry give nine entries once shuffled. The radio
        // entry has no track id, so it is missing from the sorted ids and has to be looked for by
        // its text, r9.
        Entries first { run({ 1, 2, 3, 4, 5, 6, 7, 8 }, 1, 7), radio(9) };
        Entries second = first;
        Queue::shuffle(first);
        Queue::shuffle(second);
        QCOMPARE(entriesText(first), entriesText(second));
        QCOMPARE(first.size(), 9);
        QCOMPARE(sortedIds(first), Ids({ 1, 2, 3, 4, 5, 6, 7, 8 }));
        QVERIFY(entriesText(first).contains(QStringLiteral("r9")));
        Entries empty;
        Queue::shuffle(empty);
        QVERIFY(empty.isEmpty());
    }

    // The mode is stored even when there is nothing to shuffle. The later append passes smCurrent,
    // meaning the stored mode, so its run is split and shuffled in the play queue but remains one
    // run in the track list. No seed is fixed, so only the set of tracks is checked.
    void shuffleModeOnAnEmptyQueueAppliesToTheNextAppend()
    {
        Queue queue;
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smBySongs);
        QCOMPARE(queue.getTracksCount(), 0);
        queue.addSongsToTrackList({ run({ 10, 11, 12 }, 1, 7) }, ZelPlaybackQueueTypes::smCurrent);
        QCOMPARE(queue.getPlaybackQueue().size(), 3);
        QCOMPARE(sortedIds(queue.getPlaybackQueue()), Ids({ 10, 11, 12 }));
        QCOMPARE(entriesText(queue.getTrackList()), QStringList({ QStringLiteral("10,11,12@1/7") }));
    }

    void appendShuffledKeepsTheQueuedOrder()
    {
        Queue queue = sampleQueue();
        queue.setCurrentTrackNumber(3);
        // Only the new tracks are shuffled, behind those already queued. The play queue keeps its
        // two entries and gains 31, 40 and 41 as singles, which makes 5.
        queue.addSongsToTrackList(
            { track(31, 6, 8), run({ 40, 41 }, 1, 9) }, ZelPlaybackQueueTypes::smBySongs);
        const Entries played = queue.getPlaybackQueue();
        QCOMPARE(entriesText(played.mid(0, 2)), sampleText);
        QCOMPARE(played.size(), 5);
        QCOMPARE(sortedIds(played.mid(2)), Ids({ 31, 40, 41 }));
        // The track list takes them in order, 31 continuing 30.
        QCOMPARE(entriesText(queue.getTrackList()),
            QStringList({ QStringLiteral("10,11,12@1/7"), QStringLiteral("30,31@5/8"),
                QStringLiteral("40,41@1/9") }));
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), qint64(30));
        // The mode passed with an append holds for that append alone; the queue's own mode stays
        // off.
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smOff);
    }

    void playNextWhileShuffled()
    {
        Queue queue = sampleQueue();
        queue.setCurrentTrackNumber(1);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        const Entries before = queue.getPlaybackQueue();
        // The current track is number 0 after the shuffle, so the insert goes in at 1, right
        // behind it. That number means a place in the play queue only: while shuffled, the track
        // list takes the new run at its end.
        queue.insertEnteriesIntoQueue({ run({ 40, 41 }, 1, 9) }, queue.getCurrentTrackNumber() + 1);
        const Entries played = queue.getPlaybackQueue();
        QCOMPARE(entriesText(played),
            QStringList() << entryText(before.at(0)) << QStringLiteral("40,41@1/9")
                          << entriesText(before.mid(1)));
        QCOMPARE(entriesText(queue.getTrackList()), QStringList(sampleText) << QStringLiteral("40,41@1/9"));
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), qint64(11));
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
    }

    // Played next while shuffled, the album's following track joins the
    // current one in the play queue, while the track list holds the two
    // apart: turning shuffle off finds the current track inside that run.
    void shuffleOffAfterPlayingTheFollowingTrackNext()
    {
        Queue queue;
        queue.addSongsToTrackList({ b, track(301, 1, 3), d }, ZelPlaybackQueueTypes::smOff);
        queue.setCurrentTrackNumber(1);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        // Track 302 at position 2 continues 301 at position 1 of the same album, so the two become
        // one entry in the play queue. The track list takes 302 at its end, after 400, where it
        // cannot join.
        queue.insertEnteriesIntoQueue({ track(302, 2, 3) }, queue.getCurrentTrackNumber() + 1);
        QCOMPARE(entryText(queue.getCurrentTrack()), QStringLiteral("301,302@1/3"));

        // Starts just before the switch, so that an error logged while the current track is being
        // found again would show in the last check.
        LogCapture log;
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smOff);
        const QStringList listed { QStringLiteral("200@1/2"), QStringLiteral("301@1/3"),
            QStringLiteral("400@1/4"), QStringLiteral("302@2/3") };
        QCOMPARE(entriesText(queue.getTrackList()), listed);
        QCOMPARE(entriesText(queue.getPlaybackQueue()), listed);
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), qint64(301));
        QCOMPARE(queue.getCurrentTrackNumber(), 1);
        QVERIFY(log.errors().isEmpty());
    }

    void insertIntoTrackListWhileShuffledShufflesAgain()
    {
        Queue queue = sampleQueue();
        queue.setCurrentTrackNumber(2);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        // Number 3 is a place in the track list, where 13 continues the run. The play queue must
        // take the new track as well and come out as five singles, with track 12, current before
        // the insert, still in front as number 0.
        queue.insertEnteriesIntoTrackList({ track(13, 4, 7) }, 3);
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smBySongs);
        QCOMPARE(entriesText(queue.getTrackList()),
            QStringList({ QStringLiteral("10,11,12,13@1/7"), QStringLiteral("30@5/8") }));
        QCOMPARE(queue.getPlaybackQueue().size(), 5);
        QCOMPARE(entryText(queue.getPlaybackQueue().first()), QStringLiteral("12@3/7"));
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
    }

    void cutWhileShuffled_data()
    {
        QTest::addColumn<bool>("fromTrackList");
        QTest::newRow("by play-queue number") << false;
        QTest::newRow("by track-list number") << true;
    }

    void cutWhileShuffled()
    {
        QFETCH(bool, fromTrackList);
        Queue queue = sampleQueue();
        // Makes track 30 current, so the shuffle puts it first. Track 11 then cannot be number 0,
        // which is why a number above 0 is required below; -1 would mean it was not found.
        queue.setCurrentTrackNumber(3);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        // Track 11: number 1 of the track list; in the play queue, wherever
        // the shuffle put it.
        const int number
            = fromTrackList ? 1 : Queue::findTrackNumber(queue.getPlaybackQueue(), track(11, 2, 7));
        QVERIFY(number > 0);
        const Entry cut
            = fromTrackList ? queue.cutEnteryFromTrackList(number) : queue.cutEnteryFromQueue(number);
        QCOMPARE(entryText(cut), QStringLiteral("11@2/7"));
        QCOMPARE(entriesText(queue.getTrackList()),
            QStringList({ QStringLiteral("10@1/7"), QStringLiteral("12@3/7"), QStringLiteral("30@5/8") }));
        QCOMPARE(sortedIds(queue.getPlaybackQueue()), Ids({ 10, 12, 30 }));
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), qint64(30));
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
    }

    // The column left holds the track list expected after the cut. From a, b, a, c, d, taking out
    // the earlier a leaves b, a, c, d and the later one a, b, c, d, so a cut of the wrong copy
    // shows in the order even though the ids would be the same.
    void cutOneCopyOfATrackQueuedTwice_data()
    {
        QTest::addColumn<bool>("later");
        QTest::addColumn<QStringList>("left");

        // a and b, then a again with c and d appended shuffled: the play
        // order differs from the track list's, and a stands in both twice.
        QTest::newRow("the earlier copy")
            << false << QStringList { entryText(b), entryText(a), entryText(c), entryText(d) };
        QTest::newRow("the later copy")
            << true << QStringList { entryText(a), entryText(b), entryText(c), entryText(d) };
    }

    // The copy cut from the play queue is the one that leaves the track
    // list, which turning shuffle off brings back as the play order.
    void cutOneCopyOfATrackQueuedTwice()
    {
        QFETCH(bool, later);
        QFETCH(QStringList, left);

        FixedShuffle fixed;
        Queue queue;
        queue.addSongsToTrackList({ a, b }, ZelPlaybackQueueTypes::smOff);
        queue.addSongsToTrackList({ a, c, d }, ZelPlaybackQueueTypes::smBySongs);
        // Makes b current, a track that stands in the queue once and is not cut, so it must still
        // be current at the end in both rows.
        queue.setCurrentTrackNumber(1);
        const Entries played = queue.getPlaybackQueue();
        // Guards the test itself: were both orders the same, equal numbers would mean the same
        // copy and the rows would prove nothing.
        QVERIFY(entriesText(played) != entriesText(queue.getTrackList()));
        // For the earlier copy the search starts at 0, where a stands, and ends at once. For the
        // later one it starts at the last entry and goes down until it meets an a, which is among
        // the three tracks appended shuffled.
        int number = later ? int(played.size()) - 1 : 0;
        while (played.at(number).currentTrackId() != a.currentTrackId())
            --number;
        QCOMPARE(queue.cutEnteryFromQueue(number).currentTrackId(), a.currentTrackId());
        QCOMPARE(entriesText(queue.getTrackList()), left);

        queue.setPlaybackMode(ZelPlaybackQueueTypes::smOff);
        QCOMPARE(entriesText(queue.getPlaybackQueue()), left);
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), b.currentTrackId());
    }

    // Unshuffled, but the play queue in an order of its own: the four
    // singles a, b, c, d appended shuffled. Steps: "cut:N" and "cutListed:N"
    // (by play-queue and by track-list number), "current:N", "next:N" (Play
    // next: insertEnteriesIntoQueue at N), "listed:N"
    // (insertEnteriesIntoTrackList at N) and "tail:N" (a tail-shuffled
    // insert at N with its first track picked); the new entries are e and f.
    void editsWhileThePlayOrderDiffers_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The track expected right after the current one in the play queue
        // once the steps are done; -1 for no such check.
        QTest::addColumn<qint64>("follows");

        // Number 0 is current from the start, so cutting number 1 three times removes the other
        // tracks one by one and leaves only the current one.
        QTest::newRow("three cuts by play-queue number")
            << QStringList { "cut:1", "cut:1", "cut:1" } << qint64(-1);
        QTest::newRow("cut by track-list number")
            << QStringList { "cutListed:1", "cutListed:0" } << qint64(-1);
        QTest::newRow("play next") << QStringList { "current:1", "next:2" } << e.currentTrackId();
        // The second step puts e at number 2 and the third cuts the same number, so it is e that
        // must leave both lists, although it stands at different places in them.
        QTest::newRow("play next, then cut it")
            << QStringList { "current:1", "next:2", "cut:2" } << qint64(-1);
        QTest::newRow("into the track list") << QStringList { "current:1", "listed:0" } << qint64(-1);
        // With number 2 current, the insert at 3 goes right behind it, and e comes first there as
        // the picked track.
        QTest::newRow("tail shuffled after the current")
            << QStringList { "current:2", "tail:3" } << e.currentTrackId();
    }

    void editsWhileThePlayOrderDiffers()
    {
        QFETCH(QStringList, steps);
        QFETCH(qint64, follows);

        FixedShuffle fixed;
        Queue queue;
        // The mode is given for this append only, so the play queue is out of order while the
        // queue itself counts as unshuffled. That is the state in which a number of one list must
        // not be taken for a number of the other.
        queue.addSongsToTrackList({ a, b, c, d }, ZelPlaybackQueueTypes::smBySongs);
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smOff);
        // The seed gives an order other than the track list's.
        QVERIFY(entriesText(queue.getPlaybackQueue()) != entriesText(queue.getTrackList()));

        for (const QString &step : steps) {
            // Splits a step at its colon: "cut:2" gives the name cut and the number 2.
            const QString name = step.section(QLatin1Char(':'), 0, 0);
            const int number = step.section(QLatin1Char(':'), 1).toInt();
            const qint64 currentBefore = queue.getCurrentTrack().currentTrackId();
            const QStringList orderBefore = entriesText(queue.getPlaybackQueue());
            // Stays -1 in steps that cut nothing. No track here has that id, so the checks after
            // the step can use it without asking which kind of step it was.
            qint64 cutId = -1;
            if (name == QLatin1String("cut")) {
                // Read from the play queue before the cut. Every entry holds one track here, so
                // the track number can serve as the index into the entries.
                cutId = queue.getPlaybackQueue().at(number).currentTrackId();
                QCOMPARE(queue.cutEnteryFromQueue(number).currentTrackId(), cutId);
            } else if (name == QLatin1String("cutListed")) {
                cutId = queue.getTrackList().at(number).currentTrackId();
                QCOMPARE(queue.cutEnteryFromTrackList(number).currentTrackId(), cutId);
            } else if (name == QLatin1String("current")) {
                QCOMPARE(queue.setCurrentTrackNumber(number), number);
                // Skips the checks below, because this step changes the current track on purpose
                // and they demand that it stays.
                continue;
            } else if (name == QLatin1String("next")) {
                queue.insertEnteriesIntoQueue({ e }, number);
                QCOMPARE(queue.getPlaybackQueue().at(number).currentTrackId(), e.currentTrackId());
            } else if (name == QLatin1String("listed")) {
                queue.insertEnteriesIntoTrackList({ e }, number);
                QCOMPARE(queue.getTrackList().at(number).currentTrackId(), e.currentTrackId());
                // The play order is kept, the new track after it.
                QCOMPARE(entriesText(queue.getPlaybackQueue()), QStringList(orderBefore) << entryText(e));
            } else if (name == QLatin1String("tail")) {
                // The { 0 } picks the first of the new tracks, e, to stand at the given number.
                // With smOff the remaining one, f, follows in the order given instead of being
                // shuffled.
                queue.insertEnteriesIntoQueueTailShuffled(
                    { e, f }, { 0 }, number, ZelPlaybackQueueTypes::smOff);
                QCOMPARE(entriesText(queue.getPlaybackQueue().mid(number, 2)), entriesText({ e, f }));
                // The number is no place in the track list: it takes them at
                // its end.
                QCOMPARE(entriesText(queue.getTrackList().mid(queue.getTrackList().size() - 2)),
                    entriesText({ e, f }));
            }
            // Both lists hold the same tracks after every step.
            QCOMPARE(sortedIds(queue.getPlaybackQueue()), sortedIds(queue.getTrackList()));
            QVERIFY(!queue.getTrackIds().contains(cutId));
            // The current track stays unless it was the one cut.
            if (cutId != currentBefore)
                QCOMPARE(queue.getCurrentTrack().currentTrackId(), currentBefore);
            QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smOff);
        }
        if (follows > 0) {
            // Looked up again after the steps, since inserts and cuts may have moved the current
            // track to another number.
            const int current = queue.getCurrentTrackNumber();
            QCOMPARE(queue.getPlaybackQueue().at(current + 1).currentTrackId(), follows);
        }
    }

    void cutWhileShuffledFromTheSecondDisc()
    {
        // Track numbers start again on each disc: both runs cover positions
        // 1 to 3 of album 7.
        Queue queue;
        // The runs stay two entries, as position 1 does not continue position 3. Tracks 12 and 22
        // share album and position, so only the id tells which of them a cut has to take out of
        // the track list.
        queue.addSongsToTrackList(
            { run({ 11, 12, 13 }, 1, 7), run({ 21, 22, 23 }, 1, 7) }, ZelPlaybackQueueTypes::smOff);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        int number = -1;
        const Entries played = queue.getPlaybackQueue();
        // The shuffle has split the runs into single tracks, so the index found here is also the
        // track number that cutEnteryFromQueue() expects.
        for (int i = 0; i < played.size(); ++i)
            if (played.at(i).currentTrackId() == 22)
                number = i;
        QVERIFY(number >= 0);
        QCOMPARE(queue.cutEnteryFromQueue(number).currentTrackId(), qint64(22));
        QCOMPARE(queue.getTrackIds(), Ids({ 11, 12, 13, 21, 23 }));
        QCOMPARE(sortedIds(queue.getPlaybackQueue()), Ids({ 11, 12, 13, 21, 23 }));
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smBySongs);
    }

    // Stored is the mode set on the queue and mode the one given with the insert. In the last row
    // smCurrent falls back to the stored smBySongs, so the rest is shuffled although the call does
    // not name that mode.
    void tailShuffledOnAnEmptyQueue_data()
    {
        QTest::addColumn<ZelPlaybackQueueTypes::ShuffleMode>("stored");
        QTest::addColumn<ZelPlaybackQueueTypes::ShuffleMode>("mode");
        QTest::addColumn<bool>("restInOrder");

        QTest::newRow("rest in order")
            << ZelPlaybackQueueTypes::smOff << ZelPlaybackQueueTypes::smOff << true;
        QTest::newRow("rest shuffled")
            << ZelPlaybackQueueTypes::smOff << ZelPlaybackQueueTypes::smBySongs << false;
        QTest::newRow("the stored mode, shuffled")
            << ZelPlaybackQueueTypes::smBySongs << ZelPlaybackQueueTypes::smCurrent << false;
    }

    void tailShuffledOnAnEmptyQueue()
    {
        QFETCH(ZelPlaybackQueueTypes::ShuffleMode, stored);
        QFETCH(ZelPlaybackQueueTypes::ShuffleMode, mode);
        QFETCH(bool, restInOrder);

        Queue queue;
        queue.setPlaybackMode(stored);
        // The { 2 } picks c, which goes first in the play queue. With the rest in order this gives
        // c, a, b, d; the track list still takes a, b, c, d as given.
        queue.insertEnteriesIntoQueueTailShuffled({ a, b, c, d }, { 2 }, 0, mode);
        const Entries played = queue.getPlaybackQueue();
        QCOMPARE(entryText(played.value(0)), entryText(c));
        if (restInOrder)
            QCOMPARE(entriesText(played), entriesText({ c, a, b, d }));
        else
            QCOMPARE(sortedIds(played.mid(1)), sortedIds({ a, b, d }));
        QCOMPARE(entriesText(queue.getTrackList()), entriesText({ a, b, c, d }));
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), c.currentTrackId());
        // Neither the mode given with the insert nor the shuffling of the rest changes the mode
        // stored on the queue.
        QCOMPARE(queue.getShuffleMode(), stored);
    }

    void tailShuffledKeepsTheRestOfACutRunInPlace()
    {
        // The pieces of the run that lost its picked track go back after the
        // entry before the run, not in front of it.
        Queue queue;
        const Entry single = track(500, 1, 5);
        // Picked numbers count tracks over all the new entries: the single is 0 and the run covers
        // 1 to 3, so 2 picks track 11. Taking it out leaves 10 and 12, whose positions 1 and 3
        // keep them apart, while the track list keeps the run whole.
        queue.insertEnteriesIntoQueueTailShuffled(
            { single, run({ 10, 11, 12 }, 1, 7) }, { 2 }, 0, ZelPlaybackQueueTypes::smOff);
        QCOMPARE(entriesText(queue.getPlaybackQueue()),
            QStringList({ QStringLiteral("11@2/7"), QStringLiteral("500@1/5"), QStringLiteral("10@1/7"),
                QStringLiteral("12@3/7") }));
        QCOMPARE(entriesText(queue.getTrackList()),
            QStringList({ QStringLiteral("500@1/5"), QStringLiteral("10,11,12@1/7") }));
    }

    void appendAfterTheListsDifferKeepsTheCurrentTrack()
    {
        // Play queue 11, 10 against the track list's run 10, 11: the play
        // queue holds more entries than the track list.
        Queue queue;
        queue.insertEnteriesIntoQueueTailShuffled(
            { run({ 10, 11 }, 1, 7) }, { 1 }, 0, ZelPlaybackQueueTypes::smOff);
        QCOMPARE(entriesText(queue.getPlaybackQueue()),
            QStringList({ QStringLiteral("11@2/7"), QStringLiteral("10@1/7") }));
        // Number 1 of the play queue is track 10. In the rebuilt queue it is number 0, so the
        // checks at the end tell following the track from keeping its number.
        QCOMPARE(queue.setCurrentTrackNumber(1), 1);

        LogCapture log;
        // Track 12 continues the track list's run but not the play queue's
        // last entry: the play queue is rebuilt from the track list.
        queue.addSongsToTrackList({ track(12, 3, 7) }, ZelPlaybackQueueTypes::smOff);
        QCOMPARE(log.errors(),
            QStringList(
                { QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::addSongsToTrackList(): "
                                 "Critical Error: TrackList And TrackQueue Differ. Fix Me!") }));
        QCOMPARE(entriesText(queue.getPlaybackQueue()), QStringList({ QStringLiteral("10,11,12@1/7") }));
        QCOMPARE(entriesText(queue.getTrackList()), QStringList({ QStringLiteral("10,11,12@1/7") }));
        QCOMPARE(queue.getCurrentTrack().currentTrackId(), qint64(10));
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
        // After the rebuild the steps follow the track list's order, so 11 comes after 10,
        // although it stood before it in the old play queue.
        QCOMPARE(queue.next().currentTrackId(), qint64(11));
    }

    void unknownModesAreRefused()
    {
        Queue queue = sampleQueue();
        queue.setCurrentTrackNumber(2);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::rmAll);
        LogCapture log;
        // The casts make values that are no modes of the enumerations. Each call must log one
        // error and change nothing; for the append this means that track 40 enters neither list.
        // The queue is on number 2 with repeat all beforehand, so a fall back to the defaults
        // would be noticed.
        queue.setPlaybackMode(ZelPlaybackQueueTypes::ShuffleMode(7));
        queue.setPlaybackMode(ZelPlaybackQueueTypes::RepeatMode(-1));
        queue.addSongsToTrackList({ track(40, 1, 9) }, ZelPlaybackQueueTypes::ShuffleMode(5));
        QCOMPARE(log.errors(),
            QStringList({ QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode("
                                         "ShuffleMode): Unknown shuffle mode 7."),
                QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode("
                               "RepeatMode): Unknown repeat mode -1."),
                QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::addSongsToTrackList(): "
                               "FixMe!") }));
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smOff);
        QCOMPARE(queue.getRepeatMode(), ZelPlaybackQueueTypes::rmAll);
        QCOMPARE(entriesText(queue.getPlaybackQueue()), sampleText);
        QCOMPARE(entriesText(queue.getTrackList()), sampleText);
        QCOMPARE(queue.getCurrentTrackNumber(), 2);
    }

    // Emptying a queue drops its tracks and its place, not its settings. Renderer, shuffle and
    // repeat are all set to something other than their initial values first, as otherwise a clear
    // that reset them could pass unnoticed.
    void clearKeepsRendererAndModes()
    {
        Queue queue = sampleQueue();
        ZelRendererDescription renderer;
        renderer.id = QStringLiteral("uuid:1");
        queue.setRenderer(renderer);
        queue.setCurrentTrackNumber(3);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::smBySongs);
        queue.setPlaybackMode(ZelPlaybackQueueTypes::rmOne);
        queue.clear();
        QCOMPARE(queue.getTracksCount(), 0);
        QVERIFY(queue.getTrackList().isEmpty());
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
        QCOMPARE(queue.renderer().id, renderer.id);
        QCOMPARE(queue.getShuffleMode(), ZelPlaybackQueueTypes::smBySongs);
        QCOMPARE(queue.getRepeatMode(), ZelPlaybackQueueTypes::rmOne);
    }
};

// Runs the tests with a core application and no GUI, as nothing here opens a window. The moc
// output is included after it because the class with Q_OBJECT is declared in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestRendererPlaybackQueue)
#include "tst_rendererplaybackqueue.moc"
