// The play queue of one renderer, ZelPlaybackAbstractQueue::RendererPlaybackQueue.

#include "zelplaybackabstractqueue.h"

#include "logger.h"

#include <QRandomGenerator>
#include <QTime>

#include <algorithm>
#include <utility>

using Queue = ZelPlaybackAbstractQueue::RendererPlaybackQueue;
using Entry = ZelPlaybackQueueTypes::PlaybackQueueEntery;
using Entries = QList<Entry>;

namespace {

const QString localRendererKind = QStringLiteral("LocalRenderer");

// Gives the millisecond part of the current time, 0 to 999, not the time of day.
quint32 millisecondsOfNow()
{
    return quint32(QTime::currentTime().msec());
}

// Shared by all queues of the process; shuffle() calls it once per shuffle to seed its generator.
Queue::SeedSource seedSource = millisecondsOfNow;

bool isKnownShuffleMode(int mode)
{
    return mode == ZelPlaybackQueueTypes::smOff || mode == ZelPlaybackQueueTypes::smBySongs
        || mode == ZelPlaybackQueueTypes::smCurrent;
}

bool isKnownRepeatMode(int mode)
{
    // Relies on the repeat modes being contiguous from rmOff to rmCurrent, unlike the shuffle
    // check, which names its modes one by one.
    return mode >= ZelPlaybackQueueTypes::rmOff && mode <= ZelPlaybackQueueTypes::rmCurrent;
}

} // namespace

Queue::SeedSource Queue::setSeedSource(SeedSource source)
{
    const SeedSource previous = seedSource;
    // A null source restores the clock default, so shuffle() can call seedSource without a check.
    // The previous one is returned so that the caller can put it back.
    seedSource = source ? source : millisecondsOfNow;
    return previous;
}

bool Queue::matches(const ZelRendererDescription &renderer) const
{
    if (m_renderer == renderer)
        return true;
    // Two local renderers match whatever their other fields say, and a local one never matches a
    // network one.
    if (m_renderer.kind == localRendererKind || renderer.kind == localRendererKind)
        return m_renderer.kind == renderer.kind;
    // A network renderer is its UUID: come back at another address, it
    // keeps its queue.
    return !m_renderer.id.isEmpty() && m_renderer.id == renderer.id;
}

void Queue::setPlaybackMode(ShuffleMode mode)
{
    // A mode from outside the enum would leave the two lists out of step on
    // the next edit: refuse it.
    if (!isKnownShuffleMode(mode)) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode(ShuffleMode): "
                           "Unknown shuffle mode %1.")
                .arg(int(mode)));
        return;
    }
    // smCurrent keeps the stored mode but still runs the rest: a shuffled queue is shuffled anew,
    // an unshuffled one is copied again from the track list. For an empty queue the mode is stored
    // and nothing else happens.
    if (mode != smCurrent)
        m_shuffleMode = mode;
    if (m_playQueue.isEmpty())
        return;

    const Entry current = getCurrentTrack();
    if (m_shuffleMode == smBySongs) {
        shuffle(m_playQueue);
        if (current.isValid()) {
            // shuffle() breaks runs into single tracks, so a run would not be found afterwards;
            // the track it stands on is looked up instead.
            const Entry track
                = current.isGapless() ? current.splitToTracks().at(current.currentIndex()) : current;
            const int found = int(m_playQueue.indexOf(track));
            // Moved to the front so that all other tracks are still ahead of it: with B current, a
            // shuffle to C A B becomes B A C.
            if (found >= 0)
                m_playQueue.swapItemsAt(0, found);
            else
                Logger::error(
                    QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode("
                                   "ShuffleMode): Can't find track after shuffle. FixMe!"));
        } else {
            Logger::error(QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode("
                                         "ShuffleMode): Not valid Entery. FixMe!"));
        }
        m_currentEntry = 0;
    } else if (m_shuffleMode == smOff) {
        // The track list may divide its tracks into entries differently, so the old index means
        // nothing after the copy. The current track was taken before it and is looked up by id; if
        // that fails, entry 0 becomes current.
        copyTrackListToPlayQueue();
        const int found = findCurrentAfterCopy(current);
        if (found < 0) {
            Logger::error(QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode("
                                         "ShuffleMode): Can't find track after unshuffle. FixMe!"));
        }
        m_currentEntry = std::max(found, 0);
    }
}

void Queue::setPlaybackMode(RepeatMode mode)
{
    if (!isKnownRepeatMode(mode)) {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::setPlaybackMode(RepeatMode): "
                           "Unknown repeat mode %1.")
                .arg(int(mode)));
        return;
    }
    // Only stored here; next(), previous() and rewind() read it when they step.
    if (mode != rmCurrent)
        m_repeatMode = mode;
}

Entry Queue::getCurrentTrack() const
{
    if (m_playQueue.isEmpty()) {
        Logger::debug(QStringLiteral(
            "ZelPlaybackAbstractQueue::RendererPlaybackQueue::getCurrentTrack(): TrackList is empty."));
        return Entry();
    }
    return m_playQueue.value(m_currentEntry);
}

int Queue::getCurrentTrackNumber() const
{
    if (m_playQueue.isEmpty())
        return 0;
    // Counts tracks, not entries: behind a run of 3 and a single track, a run standing on its
    // second track gives 3 + 1 + 1 = 5. placeCurrentTrack() goes the other way.
    int number = 0;
    for (int i = 0; i < m_currentEntry && i < m_playQueue.size(); ++i)
        number += m_playQueue.at(i).trackCount();
    return number + m_playQueue.value(m_currentEntry).currentIndex();
}

QList<qint64> Queue::getTrackIds() const
{
    // In the order of the track list, which may differ from the play order.
    QList<qint64> ids;
    for (const Entry &entry : m_trackList)
        ids.append(entry.trackIds());
    return ids;
}

int Queue::setCurrentTrackNumber(int number)
{
    // Choosing a position cancels a pending moved-up track. Edits call placeCurrentTrack()
    // instead, which leaves the flag alone.
    m_movedUpIsNext = false;
    return placeCurrentTrack(number);
}

int Queue::placeCurrentTrack(int number)
{
    // An invalid number leaves the position untouched. The cut methods rely on this: cutting the
    // first track while it is current passes -1, and m_currentEntry stays 0, where the following
    // track has moved up.
    if (number < 0 || number >= getTracksCount()) {
        Logger::debug(QStringLiteral("RendererPlaybackQueue::setCurrentTrackNumber(): Invalid number"));
        return -1;
    }
    const QPair<int, int> place = locateTrack(m_playQueue, number);
    m_currentEntry = place.first;
    m_playQueue[place.first].setCurrentIndex(place.second);
    return number;
}

Entry Queue::next()
{
    if (m_playQueue.isEmpty())
        return Entry();
    // Read and cleared in one step, so the moved-up track is returned without advancing just once.
    // Under rmOne the flag is used up as well.
    const bool movedUpIsNext = std::exchange(m_movedUpIsNext, false);
    if (m_repeatMode == rmOne || movedUpIsNext)
        return getCurrentTrack();
    // Inside a run the step is made by the entry itself; m_currentEntry moves on only after the
    // run's last track.
    if (m_playQueue[m_currentEntry].nextTrack())
        return m_playQueue.at(m_currentEntry);
    ++m_currentEntry;
    if (m_currentEntry >= m_playQueue.size()) {
        if (m_repeatMode != rmAll) {
            // Back onto the last entry, so that the index stays valid for a later previous() or
            // getCurrentTrack(). The invalid entry returned tells the caller that the end was
            // reached.
            m_currentEntry = int(m_playQueue.size()) - 1;
            return Entry();
        }
        m_currentEntry = 0;
    }
    // A run that was played before may still point at its last track; without the reset a second
    // pass would start there.
    m_playQueue[m_currentEntry].resetCurrentIndex();
    return m_playQueue.at(m_currentEntry);
}

Entry Queue::previous()
{
    m_movedUpIsNext = false;
    if (m_playQueue.isEmpty())
        return Entry();
    if (m_repeatMode == rmOne)
        return getCurrentTrack();
    if (m_playQueue[m_currentEntry].previousTrack())
        return m_playQueue.at(m_currentEntry);
    --m_currentEntry;
    if (m_currentEntry < 0) {
        if (m_repeatMode != rmAll) {
            m_currentEntry = 0;
            return Entry();
        }
        m_currentEntry = int(m_playQueue.size()) - 1;
    }
    // A run entered from behind is put on its last track: stepping back onto a run of 3 gives its
    // third track.
    m_playQueue[m_currentEntry].moveToLastTrack();
    return m_playQueue.at(m_currentEntry);
}

void Queue::rewind()
{
    m_movedUpIsNext = false;
    if (m_playQueue.isEmpty() || m_repeatMode == rmOne)
        return;
    m_currentEntry = 0;
    m_playQueue[0].resetCurrentIndex();
}

void Queue::addSongsToTrackList(const Entries &entries, ShuffleMode mode)
{
    if (m_playQueue.isEmpty())
        m_currentEntry = 0;
    if (mode == smCurrent)
        mode = m_shuffleMode;

    if (mode == smBySongs) {
        // join() changes the last entry when it returns true. The first new entry is then part of
        // it, so only those after it are appended.
        if (!m_trackList.isEmpty() && !entries.isEmpty() && m_trackList.last().join(entries.first(), true))
            m_trackList.append(entries.mid(1));
        else
            m_trackList.append(entries);
        // The new tracks are shuffled among themselves and appended; those already in the play
        // queue keep their places.
        Entries shuffled = entries;
        shuffle(shuffled);
        m_playQueue.append(shuffled);
    } else if (mode == smOff) {
        Entries rest = entries;
        if (!m_trackList.isEmpty() && !entries.isEmpty() && m_trackList.last().join(entries.first(), true)) {
            if (m_playQueue.isEmpty() || !m_playQueue.last().join(entries.first(), true)) {
                Logger::error(
                    QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::addSongsToTrackList(): "
                                   "Critical Error: TrackList And TrackQueue Differ. Fix Me!"));
                // The copy may hold fewer entries than the play queue did:
                // find the current track again rather than keep an index
                // that may point past the end.
                const Entry current = m_playQueue.value(m_currentEntry);
                copyTrackListToPlayQueue();
                const int found = findCurrentAfterCopy(current);
                if (found >= 0)
                    m_currentEntry = found;
            }
            // By now the first entry is in both lists, joined to the last one or brought over by
            // the copy, so it must not be appended again.
            rest.removeFirst();
        }
        m_trackList.append(rest);
        m_playQueue.append(rest);
    } else {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::addSongsToTrackList(): FixMe!"));
    }
}

void Queue::insertEnteriesIntoTrackList(const Entries &entries, int number)
{
    if (entries.isEmpty())
        return;
    number = std::clamp(number, 0, getTracksCount());
    if (m_shuffleMode == smOff && listsInStep()) {
        // Taken before the edit, because the copy below replaces the play queue and with it the
        // position inside a run. Tracks inserted at or before the current one push it back: with 3
        // current, two tracks inserted at 1 make it 5.
        int current = getCurrentTrackNumber();
        if (current >= number)
            current += countTracks(entries);
        insertEnteriesIntoList(m_trackList, entries, number);
        copyTrackListToPlayQueue();
        placeCurrentTrack(current);
    } else if (m_shuffleMode == smOff) {
        // The play queue keeps its own order (tracks appended or put first
        // shuffled): the new tracks go to its end, and the number counts in
        // the track list only.
        const int current = getCurrentTrackNumber();
        insertEnteriesIntoList(m_trackList, entries, number);
        insertEnteriesIntoList(m_playQueue, entries, getTracksCount());
        placeCurrentTrack(current);
    } else if (m_shuffleMode == smBySongs) {
        // Unshuffled, inserted in order, and shuffled again with the current
        // track first.
        setPlaybackMode(smOff);
        // The lists are in step after the switch to smOff, so this call takes the first branch and
        // goes no deeper.
        insertEnteriesIntoTrackList(entries, number);
        setPlaybackMode(smBySongs);
    } else {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::insertEnteriesIntoTrackList(): "
                           "Bad shuffle mode! FixMe!"));
    }
}

void Queue::insertEnteriesIntoQueue(const Entries &entries, int number)
{
    if (m_shuffleMode == smOff && listsInStep()) {
        insertEnteriesIntoTrackList(entries, number);
    } else if (m_shuffleMode == smOff || m_shuffleMode == smBySongs) {
        // The number counts in the play queue, which has an order of its
        // own: the track list takes the new tracks at its end.
        int current = getCurrentTrackNumber();
        if (current >= number)
            current += countTracks(entries);
        const int end = getTracksCount();
        insertEnteriesIntoList(m_playQueue, entries, number);
        insertEnteriesIntoList(m_trackList, entries, end);
        placeCurrentTrack(current);
    } else {
        Logger::error(
            QStringLiteral("ZelPlaybackAbstractQueue::RendererPlaybackQueue::insertEnteriesIntoQueue(): "
                           "Bad shuffle mode! FixMe!"));
    }
}

void Queue::insertEnteriesIntoQueueTailShuffled(
    const Entries &entries, const QList<int> &trackNumbers, int number, ShuffleMode mode)
{
    if (mode == smCurrent)
        mode = m_shuffleMode;
    const int count = countTracks(entries);

    // The picked tracks keep the order of trackNumbers, not their order in the entries; numbers
    // outside the entries are left out.
    Entries picked;
    for (int trackNumber : trackNumbers) {
        if (trackNumber >= 0 && trackNumber < count)
            picked.append(trackAt(entries, trackNumber));
    }
    Entries rest = entries;
    QList<int> sorted = trackNumbers;
    std::sort(sorted.begin(), sorted.end());
    // Cut from the highest number down, since each cut shifts the tracks behind it: from A B C D,
    // the numbers 2 and 0 take out C, then A, and leave B D.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
        cutEnteryFromList(rest, *it);

    int current = getCurrentTrackNumber();
    if (current >= number)
        current += count;
    const int end = getTracksCount();
    // A play-queue number names the same place in the track list only while
    // the two lists are in step.
    const bool inStep = listsInStep();

    if (mode == smBySongs)
        shuffle(rest);
    // Both parts go in at the same number, the picked ones second, so they end up in front. Picks
    // 2, 0 from A B C D give C A B D, with B D in random order under smBySongs.
    insertEnteriesIntoList(m_playQueue, rest, number);
    insertEnteriesIntoList(m_playQueue, picked, number);

    // The mode passed in decides only whether the rest is shuffled; the stored mode decides where
    // the track list takes the entries. It takes them in their given order, so an unshuffled queue
    // can have its lists out of step after this.
    if (m_shuffleMode == smOff)
        insertEnteriesIntoList(m_trackList, entries, inStep ? number : end);
    else if (m_shuffleMode == smBySongs)
        insertEnteriesIntoList(m_trackList, entries, end);
    else
        Logger::error(QStringLiteral(
            "RendererPlaybackQueue::insertEnteriesIntoQueueTailShuffled(): Bad shuffle mode! FixMe!"));
    placeCurrentTrack(current);
}

Entry Queue::cutEnteryFromQueue(int number)
{
    int current = getCurrentTrackNumber();
    // Cut while current, the track before it becomes current, so that the
    // next step plays the one after it; the first has none before it.
    const bool firstCurrentCut = current == 0 && number == 0;
    if (current >= number)
        --current;
    // Unshuffled, the play queue may still hold its tracks in an order of
    // its own: the same number then names another track in the track list.
    const bool inStep = m_shuffleMode == smOff && listsInStep();
    // Counted before the cut, while the track can still be identified by its number.
    const int copiesBefore = countCopiesBefore(m_playQueue, number);
    const Entry cut = cutEnteryFromList(m_playQueue, number);
    if (!cut.isValid())
        return cut;

    if (inStep) {
        cutEnteryFromList(m_trackList, number);
    } else if (m_shuffleMode == smOff || m_shuffleMode == smBySongs) {
        // A track queued twice: the copy that goes from the track list is
        // the one standing as many copies in, so the one kept stays where
        // it was when the track list becomes the play order again.
        const int inTrackList = findTrackNumber(m_trackList, cut, copiesBefore);
        if (inTrackList < 0) {
            Logger::error(QStringLiteral(
                "RendererPlaybackQueue::cutEnteryFromQueue(): Can't find entery in TrackList! FixMe!"));
            copyTrackListToPlayQueue();
            setPlaybackMode(smOff);
            setCurrentTrackNumber(0);
            return Entry();
        }
        cutEnteryFromList(m_trackList, inTrackList);
    } else {
        Logger::error(
            QStringLiteral("RendererPlaybackQueue::cutEnteryFromQueue(): Unknown Shuffle mode! fixme!"));
        current = getCurrentTrackNumber();
    }
    // Placed by number, because the cut may have split or joined entries and the old entry index
    // may name another track.
    placeCurrentTrack(current);
    // With A B C and A cut while current, B now stands at entry 0 and next() returns it; stepping
    // as usual would skip to C. If nothing is left, there is no track to hold back.
    if (firstCurrentCut)
        m_movedUpIsNext = !m_playQueue.isEmpty();
    return cut;
}

Entry Queue::cutEnteryFromTrackList(int number)
{
    if (m_shuffleMode == smOff && listsInStep())
        return cutEnteryFromQueue(number);
    if (m_shuffleMode != smOff && m_shuffleMode != smBySongs) {
        Logger::error(
            QStringLiteral("RendererPlaybackQueue::cutEnteryFromTrackList(): Unknown Shuffle mode! fixme!"));
        return Entry();
    }

    const Entry cut = cutEnteryFromList(m_trackList, number);
    if (!cut.isValid())
        return cut;
    const int inPlayQueue = findTrackNumber(m_playQueue, cut);
    if (inPlayQueue < 0) {
        Logger::error(QStringLiteral(
            "RendererPlaybackQueue::cutEnteryFromTrackList(): Can't find entery in PlaybackQueue! FixMe!"));
        copyTrackListToPlayQueue();
        setPlaybackMode(smOff);
        setCurrentTrackNumber(0);
        return Entry();
    }
    // Positions are compared in the play queue, so the track's place there counts, not the number
    // passed in. Cutting a track that plays at 4 turns a current 5 into 4 and leaves a current 2
    // alone.
    int current = getCurrentTrackNumber();
    const bool firstCurrentCut = current == 0 && inPlayQueue == 0;
    if (current >= inPlayQueue)
        --current;
    cutEnteryFromList(m_playQueue, inPlayQueue);
    placeCurrentTrack(current);
    if (firstCurrentCut)
        m_movedUpIsNext = !m_playQueue.isEmpty();
    return cut;
}

void Queue::clear()
{
    // The shuffle and repeat modes stay as they were set.
    m_movedUpIsNext = false;
    m_playQueue.clear();
    m_trackList.clear();
    m_currentEntry = 0;
}

int Queue::countTracks(const Entries &list)
{
    int count = 0;
    for (const Entry &entry : list)
        count += entry.trackCount();
    return count;
}

// Turns a track number into an entry index and an offset inside that entry. With entries of 3, 1
// and 2 tracks, number 3 gives {1, 0}, 5 gives {2, 1}, and the total 6 gives {3, 0}, one past the
// end. Inserts use that last place to append; a caller that needs an existing entry must pass a
// number below the total or check the index.
QPair<int, int> Queue::locateTrack(const Entries &list, int number)
{
    if (list.isEmpty())
        return { 0, 0 };
    int remaining = std::clamp(number, 0, countTracks(list));
    int index = 0;
    while (index < list.size() - 1 && list.at(index).trackCount() < remaining) {
        remaining -= list.at(index).trackCount();
        ++index;
    }
    if (list.at(index).trackCount() == remaining)
        return { index + 1, 0 };
    return { index, remaining };
}

Entry Queue::trackAt(const Entries &list, int number)
{
    const QPair<int, int> place = locateTrack(list, number);
    if (place.first >= list.size())
        return Entry();
    return list.at(place.first).splitToTracks().value(place.second);
}

// Returns the track number of a match, where copy says how many earlier matches to pass over. In X
// X Y, looking for X with copy 1 passes number 0 and returns 1. With fewer matches than asked for,
// the last one is returned; with none, -1.
int Queue::findTrackNumber(const Entries &list, const Entry &entry, int copy)
{
    int number = 0;
    int found = -1;
    for (const Entry &listEntry : list) {
        if (entry.isPartOf(listEntry)) {
            found = number + (listEntry.isGapless() ? entry.offsetIn(listEntry) : 0);
            if (copy-- <= 0)
                return found;
        }
        number += listEntry.trackCount();
    }
    return found;
}

// For X Y X and number 2 the track is X, and the X at number 0 makes the result 1, which
// findTrackNumber() then takes as its copy argument. The match at the number itself is not
// counted, and an entry counts once at most.
int Queue::countCopiesBefore(const Entries &list, int number)
{
    const Entry track = trackAt(list, number);
    if (!track.isValid())
        return 0;
    int copies = 0;
    int passed = 0;
    for (const Entry &listEntry : list) {
        if (passed >= number)
            break;
        if (track.isPartOf(listEntry)
            && passed + (listEntry.isGapless() ? track.offsetIn(listEntry) : 0) < number)
            ++copies;
        passed += listEntry.trackCount();
    }
    return copies;
}

// Works from left to right, offering each entry to the end of the last merged one, so neighbours
// that join() accepts become one run. The order of the tracks does not change.
Entries Queue::mergeEntries(const Entries &list)
{
    Entries merged;
    for (const Entry &entry : list) {
        if (merged.isEmpty() || !merged.last().join(entry, true))
            merged.append(entry);
    }
    return merged;
}

void Queue::insertEnteriesIntoList(Entries &list, const Entries &entries, int number) const
{
    if (entries.isEmpty())
        return;
    // Clamped to the edited list: a list shorter than the play queue (the
    // rest of a tail-shuffled insert, before the play queue has it) would
    // otherwise put the pieces of a cut run in front of the entries that
    // came before it.
    number = std::clamp(number, 0, countTracks(list));
    const QPair<int, int> place = locateTrack(list, number);
    const int index = place.first;
    Entries inserted = mergeEntries(entries);

    if (place.second > 0) {
        // The number falls inside a run: the run goes round the new entries.
        const Entries pieces = list.at(index).splitAt(place.second);
        // For a run A B C and a new X at offset 1, the pieces are A and B C. Unless X joins one of
        // them, the run is replaced by A, X, B C. With the run removed, index points at the entry
        // that stood behind it.
        if (pieces.size() == 2) {
            if (!inserted.first().join(pieces.at(0), false))
                inserted.prepend(pieces.at(0));
            if (!inserted.last().join(pieces.at(1), true))
                inserted.append(pieces.at(1));
            list.removeAt(index);
        }
    }

    if (index < list.size()) {
        // The outer new entries are offered to their neighbours in the list. If the left one
        // absorbs the only new entry, inserted is empty, hence the check before last() is used.
        if (index > 0 && list[index - 1].join(inserted.first(), true))
            inserted.removeFirst();
        if (!inserted.isEmpty() && list[index].join(inserted.last(), false))
            inserted.removeLast();
    } else if (!list.isEmpty() && !inserted.isEmpty()) {
        if (list.last().join(inserted.first(), true))
            inserted.removeFirst();
    }
    for (int i = 0; i < inserted.size(); ++i)
        list.insert(index + i, inserted.at(i));
}

Entry Queue::cutEnteryFromList(Entries &list, int number) const
{
    if (number < 0 || number >= countTracks(list))
        return Entry();
    const QPair<int, int> place = locateTrack(list, number);
    // The whole entry is taken out, and what remains of it goes back in at the number of its first
    // track. With entries of 3 and 2 tracks, number 4 is offset 1 in the second, so the remaining
    // track returns at 4 - 1 = 3.
    Entries pieces = list.at(place.first).splitToTracks();
    const Entry cut = pieces.takeAt(place.second);
    list.removeAt(place.first);
    insertEnteriesIntoList(list, mergeEntries(pieces), number - place.second);
    return cut;
}

void Queue::shuffle(Entries &list)
{
    Entries pieces;
    for (const Entry &entry : list)
        pieces.append(entry.splitToTracks());
    // Each of the 5 * count steps swaps the first track with a random one, so 4 tracks get 20
    // swaps. The same seed gives the same order for the same list. As runs were split above, the
    // result holds single tracks.
    QRandomGenerator generator(seedSource());
    const quint32 count = quint32(pieces.size());
    for (quint32 swap = 0; count > 0 && swap < 5 * count; ++swap)
        pieces.swapItemsAt(0, int(generator.generate() % count));
    list = pieces;
}

// Has to be asked before an edit begins: once one list has changed and the other has not, the
// answer no longer tells whether their numbers agreed.
bool Queue::listsInStep() const
{
    // Track by track: a run in one list may stand as single tracks in the
    // other.
    Entries played;
    for (const Entry &entry : m_playQueue)
        played.append(entry.splitToTracks());
    Entries listed;
    for (const Entry &entry : m_trackList)
        listed.append(entry.splitToTracks());
    return played == listed;
}

void Queue::copyTrackListToPlayQueue()
{
    m_playQueue = m_trackList;
    // Only keeps the index inside the new list and does not look for the current track. Callers
    // that want to stay on it use findCurrentAfterCopy() or place it by number afterwards.
    if (m_currentEntry >= m_playQueue.size())
        m_currentEntry = 0;
}

// Besides searching, this puts the run it finds on the current track; storing the returned index
// is left to the caller. If the track is queued twice, the first copy is found.
int Queue::findCurrentAfterCopy(const Entry &current)
{
    for (int i = 0; i < m_playQueue.size(); ++i) {
        Entry &entry = m_playQueue[i];
        if (entry.isGapless()) {
            // Stepped to the track; a run without it is left on its last.
            entry.resetCurrentIndex();
            while (entry.currentTrackId() != current.currentTrackId() && entry.nextTrack()) { }
            if (entry.currentTrackId() == current.currentTrackId())
                return i;
        } else if (entry.isRadio() == current.isRadio()
            && entry.currentTrackId() == current.currentTrackId()) {
            // By its track: the current entry may be a run the play queue
            // joined (a track played next onto the one before it) whose
            // tracks stand apart in the track list.
            return i;
        }
    }
    return -1;
}
