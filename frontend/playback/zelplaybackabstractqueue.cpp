/*
 * Keeps a playback queue for each renderer that was made active and steers the current one.
 * Methods given a renderer look its queue up with findQueue, while the editing methods work on the
 * queue at activeQueue; without a queue they do nothing or return a default. The queue object does
 * the work, and this class adds the signals and the menu check marks. setActiveRenderer has to
 * come first, as it creates a renderer's queue.
 */
#include "zelplaybackabstractqueue.h"

#include "logger.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

using Entry = ZelPlaybackQueueTypes::PlaybackQueueEntery;
using Entries = QList<Entry>;

namespace {

// The mode travels in the action's data as an int, which the slots cast back to the enum and
// showModesInMenus compares with the queue's mode. The menu owns the action; the group only makes
// the check marks exclusive.
QAction *addModeAction(QMenu *menu, QActionGroup *group, const QString &text, int mode, bool checked)
{
    auto *action = new QAction(text, menu);
    action->setData(mode);
    action->setCheckable(true);
    action->setChecked(checked);
    group->addAction(action);
    menu->addAction(action);
    return action;
}

} // namespace

ZelPlaybackAbstractQueue::ZelPlaybackAbstractQueue(QWidget *parent)
    : QWidget(parent)
{
    shuffleMenu = new QMenu(QStringLiteral("Shuffle"), this);
    auto *shuffleGroup = new QActionGroup(this);
    shuffleGroup->setExclusive(true);
    addModeAction(shuffleMenu, shuffleGroup, QStringLiteral("Turn off shuffle"), smOff, true);
    shuffleMenu->addSeparator();
    addModeAction(shuffleMenu, shuffleGroup, QStringLiteral("By Songs"), smBySongs, false);
    connect(shuffleGroup, &QActionGroup::triggered, this,
        &ZelPlaybackAbstractQueue::setShuffleModeOnMenuActionSlot);

    repeatMenu = new QMenu(QStringLiteral("Repeat"), this);
    auto *repeatGroup = new QActionGroup(repeatMenu);
    repeatGroup->setExclusive(true);
    addModeAction(repeatMenu, repeatGroup, QStringLiteral("Off"), rmOff, true);
    addModeAction(repeatMenu, repeatGroup, QStringLiteral("All"), rmAll, false);
    addModeAction(repeatMenu, repeatGroup, QStringLiteral("One"), rmOne, false);
    connect(repeatGroup, &QActionGroup::triggered, this,
        &ZelPlaybackAbstractQueue::setRepeatModeOnMenuActionSlot);
}

ZelPlaybackAbstractQueue::~ZelPlaybackAbstractQueue() = default;

// Announces even when the queue already stood at its first track. Rewinding the queue of a
// renderer other than the active one is silent.
void ZelPlaybackAbstractQueue::moveToFirstTrack(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    if (index < 0)
        return;
    rendererQueues[index].rewind();
    if (renderer == getActiveRenderer())
        emit trackChangedSignal();
}

// The step is made first and judged by its result: an invalid entry means there was nowhere to go,
// and then no signal is sent. A queue that is not active moves silently.
bool ZelPlaybackAbstractQueue::moveToNextTrack(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    if (index < 0)
        return false;
    if (!rendererQueues[index].next().isValid())
        return false;
    // Plain equality: with two local outputs sharing the queue, only the one
    // it was made for announces.
    if (renderer == getActiveRenderer())
        emit trackChangedSignal();
    return true;
}

bool ZelPlaybackAbstractQueue::moveToPreviousTrack(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    if (index < 0)
        return false;
    if (!rendererQueues[index].previous().isValid())
        return false;
    if (renderer == getActiveRenderer())
        emit trackChangedSignal();
    return true;
}

// Switching to a known renderer returns to its queue as it was left, since nothing is cleared
// here. An unknown one gets an empty queue first.
void ZelPlaybackAbstractQueue::setActiveRenderer(ZelRendererDescription renderer)
{
    int index = findQueue(renderer);
    if (index < 0) {
        RendererPlaybackQueue queue;
        queue.setRenderer(renderer);
        queue.addSongsToTrackList(Entries(), smCurrent);
        rendererQueues.append(queue);
        // The appended queue is the last: with two queues already there, the new one gets index 2.
        // An index stays right when growing the list moves its elements; a pointer would not.
        index = int(rendererQueues.size()) - 1;
    } else if (renderer.kind != QLatin1String("LocalRenderer") && renderer.valid) {
        // A network renderer found at another place keeps its queue, which
        // then names it where it is now.
        rendererQueues[index].setRenderer(renderer);
    }
    activeQueue = index;
    showModesInMenus();
    emit newPlaylistForActiveRendererSignal();
}

ZelRendererDescription ZelPlaybackAbstractQueue::getActiveRenderer()
{
    if (!hasActiveQueue()) {
        Logger::debug(QStringLiteral("ZelPlaybackAbstractQueue::getActiveRenderer(): No renderer selected."));
        return ZelRendererDescription();
    }
    return rendererQueues.at(activeQueue).renderer();
}

// Sends no playlist signal, unlike the methods that add or insert; a caller that fills the list
// next gets one from addEnteriesToPlaybackList.
void ZelPlaybackAbstractQueue::clearPlaybackList()
{
    if (!hasActiveQueue()) {
        Logger::debug(
            tr("ZelPlaybackAbstractQueue::clearPlaybackList(): no active renderer track queue selected."));
        return;
    }
    rendererQueues[activeQueue].clear();
}

// shuffleMode arrives as a plain int and is cast unchecked, so it must be a ShuffleMode value.
void ZelPlaybackAbstractQueue::addEnteriesToPlaybackList(const Entries &entries, int shuffleMode)
{
    if (!hasActiveQueue()) {
        Logger::error(QStringLiteral(
            "ZelPlaybackAbstractQueue::addEnteriesToPlaybackList(): Index out of range! Fix Me!"));
        return;
    }
    rendererQueues[activeQueue].addSongsToTrackList(entries, ShuffleMode(shuffleMode));
    emit newPlaylistForActiveRendererSignal();
}

void ZelPlaybackAbstractQueue::insertEnteriesIntoQueue(const Entries &entries, int number)
{
    if (!hasActiveQueue()) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::insertEnteriesIntoQueue(): Index out of range!"));
        return;
    }
    rendererQueues[activeQueue].insertEnteriesIntoQueue(entries, number);
    emit newPlaylistForActiveRendererSignal();
}

void ZelPlaybackAbstractQueue::insertEnteriesIntoTrackList(const Entries &entries, int number)
{
    if (!hasActiveQueue()) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::insertEnteriesIntoTrackList(): Index out of range!"));
        return;
    }
    rendererQueues[activeQueue].insertEnteriesIntoTrackList(entries, number);
    showModesInMenus();
    emit newPlaylistForActiveRendererSignal();
}

void ZelPlaybackAbstractQueue::insertEnteriesIntoQueueTailShuffled(
    const Entries &entries, const QList<int> &trackNumbers, int number, int shuffleMode)
{
    if (!hasActiveQueue()) {
        Logger::error(QStringLiteral(
            "ZelPlaybackAbstractQueue::insertEnteriesIntoQueueTailShuffled(): Index out of range!"));
        return;
    }
    rendererQueues[activeQueue].insertEnteriesIntoQueueTailShuffled(
        entries, trackNumbers, number, ShuffleMode(shuffleMode));
    emit newPlaylistForActiveRendererSignal();
}

// With announce false the cut is silent, so a move made of a cut and an insert sends one playlist
// signal, from the insert. The entry is returned by value and outlives its place in the queue;
// without an active queue it is a default one.
Entry ZelPlaybackAbstractQueue::cutEnteryFromQueue(int number, bool announce)
{
    if (!hasActiveQueue()) {
        Logger::error(QStringLiteral("ZelPlaybackAbstractQueue::cutEnteryFromQueue(): Index out of range!"));
        return Entry();
    }
    const Entry cut = rendererQueues[activeQueue].cutEnteryFromQueue(number);
    showModesInMenus();
    if (announce)
        emit newPlaylistForActiveRendererSignal();
    return cut;
}

Entry ZelPlaybackAbstractQueue::cutEnteryFromTrackList(int number, bool announce)
{
    if (!hasActiveQueue()) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::cutEnteryFromTrackList(): Index out of range!"));
        return Entry();
    }
    const Entry cut = rendererQueues[activeQueue].cutEnteryFromTrackList(number);
    showModesInMenus();
    if (announce)
        emit newPlaylistForActiveRendererSignal();
    return cut;
}

void ZelPlaybackAbstractQueue::setPlaybackMode(ShuffleMode mode)
{
    if (!hasActiveQueue()) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::setPlaybackMode(Shuffle): Index out of range!"));
        return;
    }
    rendererQueues[activeQueue].setPlaybackMode(mode);
    showModesInMenus();
    emit newPlaylistForActiveRendererSignal();
}

// Unlike the shuffle overload it sends no playlist signal.
void ZelPlaybackAbstractQueue::setPlaybackMode(RepeatMode mode)
{
    if (!hasActiveQueue()) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::setPlaybackMode(Repeat): Index out of range!"));
        return;
    }
    rendererQueues[activeQueue].setPlaybackMode(mode);
    showModesInMenus();
}

// Gives -1 both without an active queue and when the queue itself answers -1; the track signal
// goes out in neither case. No renderer is compared here, as the active queue is the one being
// changed.
int ZelPlaybackAbstractQueue::setCurrentTrackNumber(int number)
{
    if (!hasActiveQueue()) {
        Logger::debug(
            QStringLiteral("ZelPlaybackAbstractQueue::setCurrentTrackNumber(): No queue for renderer."));
        return -1;
    }
    const int result = rendererQueues[activeQueue].setCurrentTrackNumber(number);
    if (result != -1)
        emit trackChangedSignal();
    return result;
}

// Gives 0 without an active queue, not the -1 of setCurrentTrackNumber, so the result alone does
// not tell whether a queue exists.
int ZelPlaybackAbstractQueue::getCurrentTrackNumber()
{
    return hasActiveQueue() ? rendererQueues.at(activeQueue).getCurrentTrackNumber() : 0;
}

int ZelPlaybackAbstractQueue::getTracksCount()
{
    return hasActiveQueue() ? rendererQueues.at(activeQueue).getTracksCount() : 0;
}

Entry ZelPlaybackAbstractQueue::getCurrentTrackEntery(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    if (index < 0)
        return Entry();
    const RendererPlaybackQueue &queue = rendererQueues.at(index);
    const Entry current = queue.getCurrentTrack();
    Logger::debug(tr("ZelPlaybackAbstractQueue::getCurrentTrackEntery(): Renderer: ") + renderer.name
        + QStringLiteral("; Shuffle: ") + QString::number(int(queue.getShuffleMode()))
        + QStringLiteral("; Repeat: ") + QString::number(int(queue.getRepeatMode())));
    return current;
}

// Walks forward inside the current entry to the track with this id. With ids 10, 11, 12 and index
// 0, asking for 12 gives wanted 2 and at 0, so two steps. Asking for the track already current
// takes no step, sends no track signal and returns true; one that lies behind is refused.
bool ZelPlaybackAbstractQueue::moveToTrackInCurrentEntery(ZelRendererDescription renderer, qint64 trackId)
{
    const int index = findQueue(renderer);
    if (index < 0)
        return false;
    const Entry current = rendererQueues.at(index).getCurrentTrack();
    // indexOf gives -1 for an id that is not in the entry, which the comparison with the current
    // index turns down together with tracks already passed.
    const int wanted = int(current.trackIds().indexOf(trackId));
    const int at = current.currentIndex();
    if (wanted < at)
        return false;
    // Under repeat-one no step is made: the answer is just whether the wanted track is the current
    // one.
    if (rendererQueues.at(index).getRepeatMode() == rmOne)
        return wanted == at;
    // Up to here the queue was only read, so a refused request leaves it as it was. For the active
    // renderer, each successful step below sends its own trackChangedSignal.
    rendererQueues[index].releaseMovedUpTrack();
    // Through the virtual steppers, so a derived queue sees every step.
    for (int step = 0; step < wanted - at; ++step)
        moveToNextTrack(renderer);
    return true;
}

// An unknown renderer gives an empty list, the same as a queue without entries, so a caller cannot
// tell the two apart by it.
QList<Entry> ZelPlaybackAbstractQueue::getPlaybackQueue(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    return index < 0 ? Entries() : rendererQueues.at(index).getPlaybackQueue();
}

QList<Entry> ZelPlaybackAbstractQueue::getTrackList(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    return index < 0 ? Entries() : rendererQueues.at(index).getTrackList();
}

QList<qint64> ZelPlaybackAbstractQueue::getTrackIds(ZelRendererDescription renderer)
{
    const int index = findQueue(renderer);
    return index < 0 ? QList<qint64>() : rendererQueues.at(index).getTrackIds();
}

// addMenu does not take ownership: the menus stay with this widget and can hang in several parent
// menus, with the check marks common to them.
void ZelPlaybackAbstractQueue::addMenusTo(QMenu *menu)
{
    if (!menu)
        return;
    menu->addMenu(shuffleMenu);
    menu->addMenu(repeatMenu);
}

void ZelPlaybackAbstractQueue::setShuffleModeOnMenuActionSlot(QAction *action)
{
    if (action)
        setPlaybackMode(ShuffleMode(action->data().toInt()));
}

void ZelPlaybackAbstractQueue::setRepeatModeOnMenuActionSlot(QAction *action)
{
    if (action)
        setPlaybackMode(RepeatMode(action->data().toInt()));
}

// Asks the queue's matches rather than comparing descriptions, which lets two local outputs find
// the same queue. The first match wins, and -1 means there is no queue yet.
int ZelPlaybackAbstractQueue::findQueue(const ZelRendererDescription &renderer) const
{
    for (int i = 0; i < rendererQueues.size(); ++i) {
        if (rendererQueues.at(i).matches(renderer))
            return i;
    }
    return -1;
}

void ZelPlaybackAbstractQueue::showModesInMenus()
{
    // Check marks only: setChecked does not trigger the groups' slots. Run
    // after every change that may touch a mode, so the marks show the modes
    // however they changed (and not an action whose mode was refused).
    if (!hasActiveQueue())
        return;
    const RendererPlaybackQueue &queue = rendererQueues.at(activeQueue);
    // The separator is among the actions too; it is not checkable and carries no mode, so it is
    // passed over.
    for (QAction *action : shuffleMenu->actions()) {
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == int(queue.getShuffleMode()));
    }
    for (QAction *action : repeatMenu->actions()) {
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == int(queue.getRepeatMode()));
    }
}
