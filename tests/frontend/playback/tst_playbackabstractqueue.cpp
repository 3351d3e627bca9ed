/*
 * Drives the playback queue base class through a thin subclass and checks what it returns, logs
 * and announces by signal. Tests that need tracks first make a renderer active and load the shared
 * four-track sample, since edits made with no renderer chosen are refused with a log line. Spies
 * and log captures are attached after the setup they should not count. Queues belong to renderers,
 * so several tests switch between two renderers, or step the one that is not active, and watch
 * which steps are announced. Each test builds its own queue, so no modes or counters pass from one
 * to the next.
 */
#include "zelplaybackabstractqueue.h"

#include "logcapture.h"
#include "queueentries.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// The library area's part, left empty: these tests drive the base alone.
class PlainQueue : public ZelPlaybackAbstractQueue
{
public:
    using ZelPlaybackAbstractQueue::ZelPlaybackAbstractQueue;

    // Fixed answers with no state behind them. The tests never call these five directly, so what
    // they check comes from the base class and the counted override below.
    bool markPlayingTrack(ZelRendererDescription) override { return true; }
    bool setPlayingTrack(ZelRendererDescription, const ZelFullTrackInfo &) override { return true; }
    QString getCurrentTrackPath(ZelRendererDescription) override { return QString(); }
    ZelFullTrackInfo getCurrentTrackInfo(ZelRendererDescription) override { return ZelFullTrackInfo(); }
    int playCurrentPage() override { return -1; }

    // Counts the steps that reach the override.
    bool moveToNextTrack(ZelRendererDescription renderer) override
    {
        // Counted before the base runs, so a step the base refuses would count as well. The call
        // is then handed on unchanged, which keeps the real stepping behaviour under test.
        ++nextSteps;
        return ZelPlaybackAbstractQueue::moveToNextTrack(renderer);
    }

    // Never reset, so a count only means something on a freshly built queue.
    int nextSteps = 0;
};

// Builds a description whose name and location are derived from the id: "A" gives the name "A
// name", which the log test expects word for word. Two calls with different ids therefore differ
// in every derived field too.
ZelRendererDescription renderer(const QString &id, const QString &kind = QString())
{
    ZelRendererDescription result;
    result.id = id;
    result.name = id + QStringLiteral(" name");
    result.location = QStringLiteral("http://127.0.0.1:49152/") + id;
    result.valid = true;
    result.kind = kind;
    return result;
}

// The two differ in id, so each gets a queue of its own. Their kind is left empty, unlike the
// local outputs, which share one queue through their kind.
const ZelRendererDescription rendererA = renderer(QStringLiteral("A"));
const ZelRendererDescription rendererB = renderer(QStringLiteral("B"));
const QString local = QStringLiteral("LocalRenderer");

// Two entries but four tracks. Track numbers count tracks, not entries: 0, 1 and 2 are ids 10, 11
// and 12 inside the run, and 3 is the single track 30. The ids are at album positions 1 to 3 of
// album 7, and at position 5 of album 8.
const Entries sample { run({ 10, 11, 12 }, 1, 7), track(30, 5, 8) };

// Finds a submenu by its title and returns null when there is none, so a caller has to check the
// result before reading the menu.
QMenu *subMenu(QMenu &controls, const QString &title)
{
    for (QAction *action : controls.actions()) {
        // An action without a submenu returns a null menu, so this is tested before the title is
        // read.
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

// Searches by the exact visible text and returns the first match, or null. Separators take part in
// the search too, but they do not match the texts asked for here.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Texts of the checked actions of a menu.
QStringList checkedIn(QMenu *menu)
{
    // A list rather than one text, so that a menu with two check marks, or with none, fails the
    // comparison instead of passing by its first hit.
    QStringList checked;
    for (QAction *action : menu->actions()) {
        if (action->isChecked())
            checked.append(action->text());
    }
    return checked;
}

// Opens the menu and clicks the action as a user would.
void clickMenuAction(QMenu *menu, const QString &text)
{
    // The checks in this helper return only from the helper when they fail. The failure is
    // recorded for the running test, but the caller carries on with its next line.
    QAction *action = menuAction(menu, text);
    QVERIFY(action);
    menu->popup(QPoint(10, 10));
    // The menu has to be on screen before the click, because the click is aimed at the centre of
    // the area the action takes up in the laid-out menu.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    // Choosing an action closes the menu, so its disappearance shows that the click was handled.
    // The wait runs the event loop and gives up after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 30000);
}

using Operation = std::function<void(PlainQueue &)>;

} // namespace

// Lets a function object be stored as a column value in the test tables. The macro specialises a
// Qt template, so it must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestPlaybackAbstractQueue : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs one call with the single log line it must cause while no renderer has been
    // chosen. Clearing, setting the track number and asking for the renderer report at debug
    // level; edits and mode changes report an error.
    void beforeAnyRenderer_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("line");

        QTest::newRow("clear") << Operation([](PlainQueue &q) { q.clearPlaybackList(); })
                               << QStringLiteral(
                                      "[ DEBUG ] ZelPlaybackAbstractQueue::clearPlaybackList(): no active "
                                      "renderer track queue selected.");
        QTest::newRow("append") << Operation([](PlainQueue &q) { q.addEnteriesToPlaybackList(sample, 0); })
                                << QStringLiteral(
                                       "[ ERROR ] ZelPlaybackAbstractQueue::addEnteriesToPlaybackList(): "
                                       "Index out of range! Fix Me!");
        QTest::newRow("insert into queue")
            << Operation([](PlainQueue &q) { q.insertEnteriesIntoQueue(sample, 0); })
            << QStringLiteral(
                   "[ ERROR ] ZelPlaybackAbstractQueue::insertEnteriesIntoQueue(): Index out of range!");
        QTest::newRow("insert into track list")
            << Operation([](PlainQueue &q) { q.insertEnteriesIntoTrackList(sample, 0); })
            << QStringLiteral(
                   "[ ERROR ] ZelPlaybackAbstractQueue::insertEnteriesIntoTrackList(): Index out of range!");
        QTest::newRow("insert tail shuffled")
            << Operation([](PlainQueue &q) { q.insertEnteriesIntoQueueTailShuffled(sample, { 1 }, 0, 1); })
            << QStringLiteral("[ ERROR ] ZelPlaybackAbstractQueue::insertEnteriesIntoQueueTailShuffled(): "
                              "Index out of range!");
        // Checks inside such a lambda return only from the lambda. A failed one still marks the
        // row as failed, and the log checks after it run as well.
        QTest::newRow("cut from queue") << Operation([](PlainQueue &q) {
            QVERIFY(!q.cutEnteryFromQueue(0, true).isValid());
        }) << QStringLiteral("[ ERROR ] ZelPlaybackAbstractQueue::cutEnteryFromQueue(): Index out of range!");
        QTest::newRow("cut from track list")
            << Operation([](PlainQueue &q) { QVERIFY(!q.cutEnteryFromTrackList(0, true).isValid()); })
            << QStringLiteral(
                   "[ ERROR ] ZelPlaybackAbstractQueue::cutEnteryFromTrackList(): Index out of range!");
        // The two mode rows name different enumerations, so they reach different overloads. The
        // expected lines tell them apart by the word in the brackets.
        QTest::newRow("shuffle mode")
            << Operation([](PlainQueue &q) { q.setPlaybackMode(ZelPlaybackAbstractQueue::smBySongs); })
            << QStringLiteral(
                   "[ ERROR ] ZelPlaybackAbstractQueue::setPlaybackMode(Shuffle): Index out of range!");
        QTest::newRow("repeat mode")
            << Operation([](PlainQueue &q) { q.setPlaybackMode(ZelPlaybackAbstractQueue::rmAll); })
            << QStringLiteral(
                   "[ ERROR ] ZelPlaybackAbstractQueue::setPlaybackMode(Repeat): Index out of range!");
        QTest::newRow("current track number")
            << Operation([](PlainQueue &q) { QCOMPARE(q.setCurrentTrackNumber(0), -1); })
            << QStringLiteral(
                   "[ DEBUG ] ZelPlaybackAbstractQueue::setCurrentTrackNumber(): No queue for renderer.");
        QTest::newRow("active renderer")
            << Operation([](PlainQueue &q) { QCOMPARE(q.getActiveRenderer(), ZelRendererDescription()); })
            << QStringLiteral(
                   "[ DEBUG ] ZelPlaybackAbstractQueue::getActiveRenderer(): No renderer selected.");
    }

    void beforeAnyRenderer()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, line);

        PlainQueue queue;
        QSignalSpy newPlaylist(&queue, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal);
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        // Started after the queue and the spies exist, so that only the operation itself can add
        // lines.
        LogCapture log;
        operation(queue);
        // The lines are copied here, before the getters further down run, so a message from those
        // would not disturb the count. Exactly one line is allowed, and only its end is compared,
        // which leaves open what stands before the level tag.
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(line), qPrintable(lines.first()));
        QCOMPARE(newPlaylist.count(), 0);
        QCOMPARE(trackChanged.count(), 0);
        // Without a renderer both getters answer 0. A current number of 0 is therefore no proof
        // that there is a track to play.
        QCOMPARE(queue.getTracksCount(), 0);
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
    }

    // Here a renderer is active, but the questions are about another one that never had a queue.
    // Unlike calls made before any renderer is chosen, these are answered with empty results or
    // false, with no log line and no signal.
    void rendererWithoutQueue()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        LogCapture log;
        QVERIFY(!queue.getCurrentTrackEntery(rendererB).isValid());
        QVERIFY(!queue.moveToNextTrack(rendererB));
        QVERIFY(!queue.moveToPreviousTrack(rendererB));
        queue.moveToFirstTrack(rendererB);
        QVERIFY(!queue.moveToTrackInCurrentEntery(rendererB, 10));
        QVERIFY(queue.getPlaybackQueue(rendererB).isEmpty());
        QVERIFY(queue.getTrackList(rendererB).isEmpty());
        QVERIFY(queue.getTrackIds(rendererB).isEmpty());
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(trackChanged.count(), 0);
    }

    // Shows that the order, the current track and both modes are held per renderer. A is given
    // shuffle and Repeat All, B is given Repeat One, and going back to A must bring back A's
    // values and check marks.
    void switchingRenderersBringsBackTheirQueues()
    {
        PlainQueue queue;
        QMenu controls;
        queue.addMenusTo(&controls);
        QMenu *shuffle = subMenu(controls, QStringLiteral("Shuffle"));
        QMenu *repeat = subMenu(controls, QStringLiteral("Repeat"));
        QVERIFY(shuffle && repeat);
        QSignalSpy newPlaylist(&queue, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal);

        queue.setActiveRenderer(rendererA);
        // Choosing a renderer announces a playlist even when its queue is still empty.
        QCOMPARE(newPlaylist.count(), 1);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        // Number 2 is the third track of the run, id 12. It is set before shuffling, and the test
        // later expects the same id after two renderer switches, wherever shuffling has placed it.
        queue.setCurrentTrackNumber(2);
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::smBySongs);
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmAll);
        // The shuffled order is not predicted. It is recorded here and must come back exactly, so
        // a queue that is shuffled again on return would be noticed.
        const QStringList playedOnA = entriesText(queue.getPlaybackQueue(rendererA));

        newPlaylist.clear();
        queue.setActiveRenderer(rendererB);
        QCOMPARE(newPlaylist.count(), 1);
        QCOMPARE(queue.getTracksCount(), 0);
        QCOMPARE(queue.getActiveRenderer(), rendererB);
        QCOMPARE(checkedIn(shuffle), QStringList({ QStringLiteral("Turn off shuffle") }));
        QCOMPARE(checkedIn(repeat), QStringList({ QStringLiteral("Off") }));
        // Gives B a repeat mode different from A's, so that the check for "All" below fails if the
        // last mode set is carried over to A.
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmOne);

        newPlaylist.clear();
        queue.setActiveRenderer(rendererA);
        QCOMPARE(newPlaylist.count(), 1);
        QCOMPARE(queue.getActiveRenderer(), rendererA);
        QCOMPARE(queue.getTracksCount(), 4);
        QCOMPARE(entriesText(queue.getPlaybackQueue(rendererA)), playedOnA);
        // The track list keeps the order in which the tracks were added, even while the playback
        // queue is shuffled.
        QCOMPARE(entriesText(queue.getTrackList(rendererA)), entriesText(sample));
        QCOMPARE(queue.getCurrentTrackEntery(rendererA).currentTrackId(), qint64(12));
        QCOMPARE(checkedIn(shuffle), QStringList({ QStringLiteral("By Songs") }));
        QCOMPARE(checkedIn(repeat), QStringList({ QStringLiteral("All") }));
        QCOMPARE(queue.getTrackIds(rendererB), Ids());
    }

    // The renderer returns with the same id and a new location. Its queue is found again with all
    // 4 tracks and current number 2, while the stored description takes the new location.
    void aRendererBackAtAnotherPlaceKeepsItsQueue()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setCurrentTrackNumber(2);
        ZelRendererDescription moved = rendererA;
        moved.location = QStringLiteral("http://127.0.0.1:49210/A");
        queue.setActiveRenderer(moved);
        QCOMPARE(queue.getTracksCount(), 4);
        QCOMPARE(queue.getCurrentTrackNumber(), 2);
        // Named where it is now, so its steps are announced again.
        QCOMPARE(queue.getActiveRenderer().location, moved.location);
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        // The step goes from number 2, id 12 at the end of the run, to number 3, the single track
        // 30.
        QVERIFY(queue.moveToNextTrack(moved));
        QCOMPARE(trackChanged.count(), 1);
    }

    // Two outputs with different ids but the same local kind use one queue. It keeps the
    // description of the output it was made for, so the active renderer still reads as the first
    // after the second has been chosen.
    void localOutputsShareOneQueue()
    {
        PlainQueue queue;
        const ZelRendererDescription first = renderer(QStringLiteral("alsa"), local);
        const ZelRendererDescription second = renderer(QStringLiteral("pulse"), local);
        queue.setActiveRenderer(first);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setActiveRenderer(second);
        QCOMPARE(queue.getTracksCount(), 4);
        QCOMPARE(queue.getActiveRenderer().id, first.id);

        // Stepping for the output the queue was not made for moves it
        // without an announcement.
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        // The shared queue moves from number 0 to 1 without a signal. The same call for the first
        // output then moves it on to 2 and is announced, so the description passed in decides the
        // announcement, not the move.
        QVERIFY(queue.moveToNextTrack(second));
        QCOMPARE(trackChanged.count(), 0);
        QCOMPARE(queue.getCurrentTrackNumber(), 1);
        QVERIFY(queue.moveToNextTrack(first));
        QCOMPARE(trackChanged.count(), 1);
    }

    // A's queue can still be stepped while B is active. Ids go 10, 11 and back to 10, and none of
    // the three calls sends a signal, since the signal concerns only the active renderer.
    void steppingAnotherRendererIsSilent()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setActiveRenderer(rendererB);
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        QVERIFY(queue.moveToNextTrack(rendererA));
        QCOMPARE(trackChanged.count(), 0);
        QCOMPARE(queue.getCurrentTrackEntery(rendererA).currentTrackId(), qint64(11));
        QVERIFY(queue.moveToPreviousTrack(rendererA));
        queue.moveToFirstTrack(rendererA);
        QCOMPARE(trackChanged.count(), 0);
        QCOMPARE(queue.getCurrentTrackEntery(rendererA).currentTrackId(), qint64(10));
    }

    void steppingTheActiveRenderer_data()
    {
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("signals");
        QTest::addColumn<int>("number");

        // Columns are repeat mode, direction, starting number, result, signals and final number.
        // Here the step from 0 goes to 1 with one signal. A refused step, as from 3 with repeat
        // off, leaves the number alone and sends nothing.
        QTest::newRow("on") << 0 << true << 0 << true << 1 << 1;
        QTest::newRow("on past the end") << 0 << true << 3 << false << 0 << 3;
        QTest::newRow("on past the end, repeat all") << 1 << true << 3 << true << 1 << 0;
        QTest::newRow("back past the start") << 0 << false << 0 << false << 0 << 0;
        QTest::newRow("back into the run") << 0 << false << 3 << true << 1 << 2;
        // The current entry comes back: a repeated track is a new start.
        QTest::newRow("on, repeat one") << 2 << true << 1 << true << 1 << 1;
    }

    void steppingTheActiveRenderer()
    {
        QFETCH(int, repeat);
        QFETCH(bool, forward);
        QFETCH(int, start);

        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setCurrentTrackNumber(start);
        // The table holds plain numbers, matching the values the menu actions carry: 0 is off, 1
        // is all, 2 is one. The cast selects the repeat overload.
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::RepeatMode(repeat));
        // Created after the starting number is set, because setting the number is announced as
        // well and would otherwise be counted.
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        QTEST(forward ? queue.moveToNextTrack(rendererA) : queue.moveToPreviousTrack(rendererA), "moved");
        // The cast makes the count the same type as the int column, which the comparison needs.
        QTEST(int(trackChanged.count()), "signals");
        QTEST(queue.getCurrentTrackNumber(), "number");
    }

    void moveToFirstTrackAnnouncesForTheActiveRenderer()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setCurrentTrackNumber(3);
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmOne);
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        // Repeat One keeps the track, yet the call is announced.
        queue.moveToFirstTrack(rendererA);
        QCOMPARE(trackChanged.count(), 1);
        QCOMPARE(queue.getCurrentTrackNumber(), 3);
        // With repeat off the same call really goes back, from number 3 to 0, and is announced
        // like the one before it.
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmOff);
        queue.moveToFirstTrack(rendererA);
        QCOMPARE(trackChanged.count(), 2);
        QCOMPARE(queue.getCurrentTrackNumber(), 0);
    }

    void moveToTrackInCurrentEntery_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<qint64>("trackId");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("number");

        // From id 10 to id 12 takes two single steps, over 11. Each is announced, so "steps"
        // stands for both the counted calls and the signals.
        QTest::newRow("two tracks ahead") << 0 << 0 << qint64(12) << true << 2 << 2;
        QTest::newRow("the current track") << 1 << 0 << qint64(11) << true << 0 << 1;
        // The search only goes forward and stays within the current entry. An id behind, or one in
        // another entry such as 30, gives false and leaves the current number as it was.
        QTest::newRow("behind") << 1 << 0 << qint64(10) << false << 0 << 1;
        QTest::newRow("not in the entry") << 0 << 0 << qint64(30) << false << 0 << 0;
        QTest::newRow("repeat one, the current track") << 0 << 2 << qint64(10) << true << 0 << 0;
        // Under Repeat One a step returns to the same track, so stepping could never reach id 12.
        // The call has to refuse without taking a step.
        QTest::newRow("repeat one, ahead") << 0 << 2 << qint64(12) << false << 0 << 0;
    }

    void moveToTrackInCurrentEntery()
    {
        QFETCH(int, start);
        QFETCH(int, repeat);
        QFETCH(qint64, trackId);
        QFETCH(int, steps);

        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setCurrentTrackNumber(start);
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::RepeatMode(repeat));
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        QTEST(queue.moveToTrackInCurrentEntery(rendererA, trackId), "result");
        // Shows that the move goes through the virtual step and so reaches a subclass's override,
        // once for each track passed.
        QCOMPARE(queue.nextSteps, steps);
        QCOMPARE(int(trackChanged.count()), steps);
        QTEST(queue.getCurrentTrackNumber(), "number");
    }

    void editsAnnounceTheNewPlaylist()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        QSignalSpy newPlaylist(&queue, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        // The sample has 4 tracks, so index 4 adds at the end. After that there are 5, and index 5
        // in the next call adds at the end again.
        queue.insertEnteriesIntoQueue({ track(40, 1, 9) }, 4);
        queue.insertEnteriesIntoTrackList({ track(41, 2, 9) }, 5);
        queue.insertEnteriesIntoQueueTailShuffled(
            { track(50, 1, 6) }, { 0 }, 0, ZelPlaybackAbstractQueue::smOff);
        QCOMPARE(newPlaylist.count(), 4);
        // Ids 40 and 41 went in by separate calls, but they are positions 1 and 2 of album 9 and
        // so appear as one entry. Track 50, inserted at 0, comes first. The last list edit also
        // shows that queue inserts reach the track list.
        QCOMPARE(entriesText(queue.getTrackList(rendererA)),
            QStringList({ QStringLiteral("50@1/6"), QStringLiteral("10,11,12@1/7"), QStringLiteral("30@5/8"),
                QStringLiteral("40,41@1/9") }));

        // The caller announces cuts; an announced cut announces even when
        // nothing was cut.
        newPlaylist.clear();
        QCOMPARE(entryText(queue.cutEnteryFromQueue(0, false)), QStringLiteral("50@1/6"));
        // The cut of 50 from the queue has removed it from the track list too, so index 0 is now
        // id 10. It is taken out of its run and returned as a single track.
        QCOMPARE(entryText(queue.cutEnteryFromTrackList(0, false)), QStringLiteral("10@1/7"));
        QCOMPARE(newPlaylist.count(), 0);
        QVERIFY(!queue.cutEnteryFromQueue(99, true).isValid());
        QCOMPARE(newPlaylist.count(), 1);
        QVERIFY(queue.cutEnteryFromTrackList(0, true).isValid());
        QCOMPARE(newPlaylist.count(), 2);

        // Clearing leaves the announcement to the library area.
        newPlaylist.clear();
        queue.clearPlaybackList();
        QCOMPARE(newPlaylist.count(), 0);
        QCOMPARE(queue.getTracksCount(), 0);
    }

    void setCurrentTrackNumberAnnouncesOnlyAChange()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        QSignalSpy trackChanged(&queue, &ZelPlaybackAbstractQueue::trackChangedSignal);
        // The count is one past the last number: with 4 tracks the valid numbers are 0 to 3. The
        // refusal returns -1 and is not announced.
        QCOMPARE(queue.setCurrentTrackNumber(queue.getTracksCount()), -1);
        QCOMPARE(trackChanged.count(), 0);
        QCOMPARE(queue.setCurrentTrackNumber(3), 3);
        QCOMPARE(trackChanged.count(), 1);
        QCOMPARE(queue.getCurrentTrackNumber(), 3);
    }

    void currentEntryIsLogged()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmAll);
        queue.setCurrentTrackNumber(1);
        LogCapture log;
        // Asking for the entry writes the log line. The renderer appears by name and the modes as
        // numbers, so Repeat All reads as 1. The current index 1 inside the run gives id 11.
        const Entry current = queue.getCurrentTrackEntery(rendererA);
        QCOMPARE(current.currentTrackId(), qint64(11));
        QCOMPARE(current.currentIndex(), 1);
        QCOMPARE(log.texts(),
            QStringList({ QStringLiteral("ZelPlaybackAbstractQueue::getCurrentTrackEntery(): "
                                         "Renderer: A name; Shuffle: 0; Repeat: 1") }));
    }

    void menus()
    {
        PlainQueue queue;
        QMenu controls;
        queue.addMenusTo(&controls);
        QCOMPARE(controls.actions().size(), 2);
        QMenu *shuffle = subMenu(controls, QStringLiteral("Shuffle"));
        QMenu *repeat = subMenu(controls, QStringLiteral("Repeat"));
        QVERIFY(shuffle && repeat);
        QCOMPARE(controls.actions().first()->menu(), shuffle);
        // The submenus belong to the queue and not to the menu that shows them, so they live as
        // long as the queue does.
        QCOMPARE(shuffle->parent(), &queue);
        QCOMPARE(repeat->parent(), &queue);

        QStringList shuffleItems;
        for (QAction *action : shuffle->actions())
            shuffleItems.append(action->isSeparator()
                    ? QStringLiteral("-")
                    : action->text() + QLatin1Char('=') + action->data().toString());
        QCOMPARE(shuffleItems,
            QStringList(
                { QStringLiteral("Turn off shuffle=0"), QStringLiteral("-"), QStringLiteral("By Songs=1") }));
        QStringList repeatItems;
        for (QAction *action : repeat->actions())
            repeatItems.append(action->text() + QLatin1Char('=') + action->data().toString());
        QCOMPARE(repeatItems,
            QStringList({ QStringLiteral("Off=0"), QStringLiteral("All=1"), QStringLiteral("One=2") }));
        QCOMPARE(checkedIn(shuffle), QStringList({ QStringLiteral("Turn off shuffle") }));
        QCOMPARE(checkedIn(repeat), QStringList({ QStringLiteral("Off") }));
    }

    void choosingFromTheMenus()
    {
        PlainQueue queue;
        QMenu controls;
        queue.addMenusTo(&controls);
        QMenu *shuffle = subMenu(controls, QStringLiteral("Shuffle"));
        QMenu *repeat = subMenu(controls, QStringLiteral("Repeat"));
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        // Makes id 30 the current track. Shuffling must put the current track first, which is why
        // the queue is later expected to begin with "30@5/8".
        queue.setCurrentTrackNumber(3);
        QSignalSpy newPlaylist(&queue, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal);

        clickMenuAction(shuffle, QStringLiteral("By Songs"));
        QCOMPARE(newPlaylist.count(), 1);
        // Shuffled by songs, the run is taken apart: the queue has four entries of one track each
        // instead of the original two.
        QCOMPARE(queue.getPlaybackQueue(rendererA).size(), 4);
        QCOMPARE(entryText(queue.getPlaybackQueue(rendererA).first()), QStringLiteral("30@5/8"));
        QCOMPARE(checkedIn(shuffle), QStringList({ QStringLiteral("By Songs") }));

        clickMenuAction(repeat, QStringLiteral("All"));
        // Still 1 from the shuffle: a change of the repeat mode leaves the order alone and
        // announces no new playlist.
        QCOMPARE(newPlaylist.count(), 1);
        QCOMPARE(checkedIn(repeat), QStringList({ QStringLiteral("All") }));
        // Repeat All wraps from the last track to the first.
        queue.setCurrentTrackNumber(3);
        QVERIFY(queue.moveToNextTrack(rendererA));
        QCOMPARE(queue.getCurrentTrackNumber(), 0);

        clickMenuAction(shuffle, QStringLiteral("Turn off shuffle"));
        QCOMPARE(newPlaylist.count(), 2);
        // Turning shuffle off rebuilds the original two entries, with ids 10, 11 and 12 joined in
        // one run again.
        QCOMPARE(entriesText(queue.getPlaybackQueue(rendererA)), entriesText(sample));
    }

    void checkMarksFollowTheModes_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QStringList>("shuffleChecked");
        QTest::addColumn<QStringList>("repeatChecked");

        // The modes are set by a direct call here, not by a click, and the check marks must still
        // follow. Each row changes one mode and expects the other menu to stay at its default.
        QTest::newRow("shuffle set by the library") << Operation([](PlainQueue &queue) {
            queue.setPlaybackMode(ZelPlaybackAbstractQueue::smBySongs);
        }) << QStringList { QStringLiteral("By Songs") }
                                                    << QStringList { QStringLiteral("Off") };
        QTest::newRow("repeat set by the transport bar")
            << Operation([](PlainQueue &queue) { queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmOne); })
            << QStringList { QStringLiteral("Turn off shuffle") } << QStringList { QStringLiteral("One") };
    }

    void checkMarksFollowTheModes()
    {
        QFETCH(Operation, operation);
        PlainQueue queue;
        QMenu controls;
        queue.addMenusTo(&controls);
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        operation(queue);
        QTEST(checkedIn(subMenu(controls, QStringLiteral("Shuffle"))), "shuffleChecked");
        QTEST(checkedIn(subMenu(controls, QStringLiteral("Repeat"))), "repeatChecked");
    }

    void anUnknownModeFromAnActionIsRefused()
    {
        PlainQueue queue;
        queue.setActiveRenderer(rendererA);
        queue.addEnteriesToPlaybackList(sample, ZelPlaybackAbstractQueue::smOff);
        QAction unknown;
        // The slots read the mode number from the action's data. The menus hand out only 0 to 2,
        // so 9 matches no mode in either of them.
        unknown.setData(9);
        LogCapture log;
        // The slots are called by name through the meta-object, so renaming one makes this call
        // return false instead of failing to compile.
        QVERIFY(
            QMetaObject::invokeMethod(&queue, "setShuffleModeOnMenuActionSlot", Q_ARG(QAction *, &unknown)));
        QVERIFY(
            QMetaObject::invokeMethod(&queue, "setRepeatModeOnMenuActionSlot", Q_ARG(QAction *, &unknown)));
        QCOMPARE(log.errors().size(), 2);
        QVERIFY(log.errors().at(0).endsWith(QStringLiteral("Unknown shuffle mode 9.")));
        QVERIFY(log.errors().at(1).endsWith(QStringLiteral("Unknown repeat mode 9.")));
        QCOMPARE(entriesText(queue.getPlaybackQueue(rendererA)), entriesText(sample));
        QCOMPARE(entriesText(queue.getTrackList(rendererA)), entriesText(sample));
        // Still unshuffled, repeat still off.
        queue.setCurrentTrackNumber(3);
        // Number 3 is the last track. Repeat All would wrap to 0 and Repeat One would stay, both
        // returning true, so false means repeat is off.
        QVERIFY(!queue.moveToNextTrack(rendererA));
    }
};

// Starts a full widgets application, which the menus need.
QTEST_MAIN(TestPlaybackAbstractQueue)
#include "tst_playbackabstractqueue.moc"
