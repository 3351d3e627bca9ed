#ifndef ZELPLAYBACKABSTRACTQUEUE_H
#define ZELPLAYBACKABSTRACTQUEUE_H

#include "zelfulltrackinfo.h"
#include "zelplaybackqueuetypes.h"
#include "zelrendererdescription.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QAction;
class QActionGroup;
class QMenu;

// The play queues of every renderer, and the base of the library area that
// fills them. Each network renderer keeps its own queue with its own shuffle
// and repeat modes while the user switches between renderers; all outputs of
// this computer share one. The editing and track-number operations work on
// the active renderer's queue and announce each change; the stepping
// operations work on any renderer's queue, so the transport bar can advance
// a renderer that is not active. Everything here runs on the GUI thread.
class ZelPlaybackAbstractQueue : public QWidget, public ZelPlaybackQueueTypes
{
    Q_OBJECT

public:
    // The queue of one renderer. It keeps two lists over the same tracks:
    // the track list, in the order the user added them with album runs kept
    // whole, and the play queue, in play order, which differs from the track
    // list once the queue shuffles. Positions are overall track numbers,
    // counted from 0 through the entries and through the tracks of each run;
    // every edit keeps the current track by its number.
    class RendererPlaybackQueue
    {
    public:
        // The seed of a shuffle; a test can fix it.
        using SeedSource = quint32 (*)();
        // Returns the source it replaces. By default the milliseconds of the
        // current time, taken anew at every shuffle.
        static SeedSource setSeedSource(SeedSource source);

        void setRenderer(const ZelRendererDescription &renderer) { m_renderer = renderer; }
        ZelRendererDescription renderer() const { return m_renderer; }
        // Equal descriptions, both of this computer's outputs (the local
        // outputs share one queue), or one network renderer (its UUID)
        // wherever it is found.
        bool matches(const ZelRendererDescription &renderer) const;
        bool matches(const RendererPlaybackQueue &other) const { return matches(other.m_renderer); }

        // Reorders the play queue: shuffled into single tracks with the
        // current track first, or back to the track list's order with the
        // current track kept. smCurrent shuffles again under the stored mode.
        void setPlaybackMode(ShuffleMode mode);
        // rmCurrent leaves the mode as it is.
        void setPlaybackMode(RepeatMode mode);
        ShuffleMode getShuffleMode() const { return m_shuffleMode; }
        RepeatMode getRepeatMode() const { return m_repeatMode; }

        // A copy of the current entry, standing at the current track; an
        // empty entry when the play queue is empty.
        PlaybackQueueEntery getCurrentTrack() const;
        int getCurrentTrackNumber() const;
        int getTracksCount() const { return countTracks(m_playQueue); }
        QList<PlaybackQueueEntery> getPlaybackQueue() const { return m_playQueue; }
        QList<PlaybackQueueEntery> getTrackList() const { return m_trackList; }
        // The track ids of the track list in order; stations add none.
        QList<qint64> getTrackIds() const;

        // The number, or -1 (changing nothing) when it is not a track of the
        // play queue.
        int setCurrentTrackNumber(int number);
        // The renderer tells where it is: a track that moved up into the
        // place of a cut current track is no longer held for the next step.
        void releaseMovedUpTrack() { m_movedUpIsNext = false; }
        // One track on or back under the repeat mode; the new current entry,
        // or an empty entry when there is no track to go to.
        PlaybackQueueEntery next();
        PlaybackQueueEntery previous();
        // The first track becomes current, except under rmOne.
        void rewind();

        // Appends; smBySongs shuffles the new tracks after those already in
        // the play queue, smCurrent uses the stored mode.
        void addSongsToTrackList(const QList<PlaybackQueueEntery> &entries, ShuffleMode mode);
        // Entries to be played from number on (the track list takes them at
        // its end while shuffled).
        void insertEnteriesIntoQueue(const QList<PlaybackQueueEntery> &entries, int number);
        void insertEnteriesIntoTrackList(const QList<PlaybackQueueEntery> &entries, int number);
        // The tracks of entries named by trackNumbers first, in that order,
        // then the rest, shuffled under smBySongs; mode orders only the rest.
        void insertEnteriesIntoQueueTailShuffled(const QList<PlaybackQueueEntery> &entries,
            const QList<int> &trackNumbers, int number, ShuffleMode mode);
        // Removes one track, by its number in the play queue or the track
        // list, from both lists; the track as a single entry, or an empty one.
        PlaybackQueueEntery cutEnteryFromQueue(int number);
        PlaybackQueueEntery cutEnteryFromTrackList(int number);
        // Empties both lists; the renderer and both modes stay.
        void clear();

        static int countTracks(const QList<PlaybackQueueEntery> &list);
        // (entry index, index inside the entry) of a track number, clamped to
        // the list; the list's track count locates just past its last entry.
        static QPair<int, int> locateTrack(const QList<PlaybackQueueEntery> &list, int number);
        // The track at that number as a single entry; empty past the end.
        static PlaybackQueueEntery trackAt(const QList<PlaybackQueueEntery> &list, int number);
        // The number of the first track of the list that entry is part of,
        // or of the copy-th (counted from 0) when the track stands in it
        // more than once, the last where there are fewer; -1.
        static int findTrackNumber(
            const QList<PlaybackQueueEntery> &list, const PlaybackQueueEntery &entry, int copy = 0);
        // How many copies of the track at number stand before it.
        static int countCopiesBefore(const QList<PlaybackQueueEntery> &list, int number);
        // Joins each entry onto the one before it where it continues it.
        static QList<PlaybackQueueEntery> mergeEntries(const QList<PlaybackQueueEntery> &list);
        // Inserts at a track number, joining the entries onto the runs they
        // continue and splitting a run the number falls inside.
        void insertEnteriesIntoList(
            QList<PlaybackQueueEntery> &list, const QList<PlaybackQueueEntery> &entries, int number) const;
        PlaybackQueueEntery cutEnteryFromList(QList<PlaybackQueueEntery> &list, int number) const;
        // The list as single tracks in random order.
        static void shuffle(QList<PlaybackQueueEntery> &list);

    private:
        // Whether the play queue holds the track list's tracks in the track
        // list's order, so that a number names the same track in both.
        bool listsInStep() const;
        // The play queue as a copy of the track list, with the current entry
        // kept inside it.
        void copyTrackListToPlayQueue();
        // In the play queue: the first entry holding current's track, stood on
        // that track; -1 when none does.
        int findCurrentAfterCopy(const PlaybackQueueEntery &current);
        // setCurrentTrackNumber for the edits, which keep the current track.
        int placeCurrentTrack(int number);

        ZelRendererDescription m_renderer;
        qint32 m_currentEntry = 0;
        QList<PlaybackQueueEntery> m_playQueue;
        QList<PlaybackQueueEntery> m_trackList;
        ShuffleMode m_shuffleMode = smOff;
        RepeatMode m_repeatMode = rmOff;
        // The current track was the first and was cut: the track that moved
        // up into its place is current and has not played, so the next step
        // stays on it.
        bool m_movedUpIsNext = false;
    };

    explicit ZelPlaybackAbstractQueue(QWidget *parent = nullptr);
    ~ZelPlaybackAbstractQueue() override;

    // Marks the renderer's current track as playing in the views.
    virtual bool markPlayingTrack(ZelRendererDescription renderer) = 0;
    // Checks the track the renderer reports against its queue.
    virtual bool setPlayingTrack(ZelRendererDescription renderer, const ZelFullTrackInfo &track) = 0;
    // The media server path of the renderer's current track.
    virtual QString getCurrentTrackPath(ZelRendererDescription renderer) = 0;
    // The record of the renderer's current track or station.
    virtual ZelFullTrackInfo getCurrentTrackInfo(ZelRendererDescription renderer) = 0;
    // Replaces the active queue with the tracks of the page on view; the
    // number made current, -1 when nothing was queued.
    virtual int playCurrentPage() = 0;
    // Step the renderer's queue, announcing a change of track when the
    // renderer is the active one.
    virtual void moveToFirstTrack(ZelRendererDescription renderer);
    virtual bool moveToNextTrack(ZelRendererDescription renderer);
    virtual bool moveToPreviousTrack(ZelRendererDescription renderer);

    // Brings back the renderer's queue with its tracks, current track and
    // modes, creating an empty one the first time.
    void setActiveRenderer(ZelRendererDescription renderer);
    // The description the active queue was made with (for the shared local
    // queue, the first local output's).
    ZelRendererDescription getActiveRenderer();

    // On the active queue. Without one, each logs and does nothing.
    void clearPlaybackList();
    void addEnteriesToPlaybackList(const QList<PlaybackQueueEntery> &entries, int shuffleMode);
    void insertEnteriesIntoQueue(const QList<PlaybackQueueEntery> &entries, int number);
    void insertEnteriesIntoTrackList(const QList<PlaybackQueueEntery> &entries, int number);
    void insertEnteriesIntoQueueTailShuffled(const QList<PlaybackQueueEntery> &entries,
        const QList<int> &trackNumbers, int number, int shuffleMode);
    // The caller announces cuts, so that many cuts in a row announce once.
    PlaybackQueueEntery cutEnteryFromQueue(int number, bool announce);
    PlaybackQueueEntery cutEnteryFromTrackList(int number, bool announce);
    void setPlaybackMode(ShuffleMode mode);
    void setPlaybackMode(RepeatMode mode);
    int setCurrentTrackNumber(int number);
    int getCurrentTrackNumber();
    int getTracksCount();

    // On the queue of any renderer; a renderer without a queue gives false,
    // an empty entry or empty lists.
    PlaybackQueueEntery getCurrentTrackEntery(ZelRendererDescription renderer);
    // Steps forward to that track inside the current entry, when it lies
    // ahead: a renderer playing a run reports which of its tracks it plays.
    bool moveToTrackInCurrentEntery(ZelRendererDescription renderer, qint64 trackId);
    QList<PlaybackQueueEntery> getPlaybackQueue(ZelRendererDescription renderer);
    QList<PlaybackQueueEntery> getTrackList(ZelRendererDescription renderer);
    QList<qint64> getTrackIds(ZelRendererDescription renderer);

    // Adds the "Shuffle" and "Repeat" menus to menu.
    void addMenusTo(QMenu *menu);

signals:
    // The active queue's content, order or shuffle mode changed, or another
    // renderer became active.
    void newPlaylistForActiveRendererSignal();
    // The active queue's current track changed.
    void trackChangedSignal();
    // The renderer must go on to the next track now.
    void forceRendererToPlayNextSong();

private slots:
    void setShuffleModeOnMenuActionSlot(QAction *action);
    void setRepeatModeOnMenuActionSlot(QAction *action);

private:
    bool hasActiveQueue() const { return activeQueue < rendererQueues.size(); }
    int findQueue(const ZelRendererDescription &renderer) const;
    void showModesInMenus();

    qint32 activeQueue = 0;
    QList<RendererPlaybackQueue> rendererQueues;
    QMenu *shuffleMenu = nullptr;
    QMenu *repeatMenu = nullptr;
};

#endif // ZELPLAYBACKABSTRACTQUEUE_H
