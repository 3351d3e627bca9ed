#ifndef ZELPLAYBACKQUEUETYPES_H
#define ZELPLAYBACKQUEUETYPES_H

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// The play queue's own types. The play-queue base class derives from this
// struct, so callers name them through it: ZelPlaybackAbstractQueue::smBySongs,
// ZelPlaybackAbstractQueue::PlaybackQueueEntery.
struct ZelPlaybackQueueTypes
{
    // How the play queue is ordered. As an argument, smCurrent stands for the
    // queue's own mode.
    enum ShuffleMode : qint32 {
        smOff = 0,
        smBySongs = 1,
        smCurrent = 2,
    };

    // What stepping does at either end of the play queue, and whether it
    // moves at all. As an argument of the repeat setter, rmCurrent leaves the
    // mode as it is.
    enum RepeatMode : qint32 {
        rmOff = 0,
        rmAll = 1,
        rmOne = 2,
        rmCurrent = 3,
    };

    // One play-queue entry: a single track, a radio station, or a run of
    // consecutive tracks of one album that the queue keeps together. The
    // entry knows which of its tracks is current, so the queue steps through
    // a run without leaving it. Every id it holds is above 0; a radio entry
    // holds at most one and is never joined or split.
    class PlaybackQueueEntery
    {
    public:
        enum Kind : qint32 {
            TrackKind = 0,
            RadioKind = 1,
        };

        void initAsTrack(qint64 trackId, qint64 position, qint64 albumId);
        void initAsRadio(qint64 stationId);
        // A run of tracks at first position onwards. An id of 0 or below
        // leaves the entry empty, with one log line.
        void initAsGaplessTracks(const QList<qint64> &trackIds, qint64 firstPosition, qint64 albumId);
        void clear();

        bool isValid() const { return !m_ids.isEmpty(); }
        bool isTrack() const { return m_kind == TrackKind; }
        bool isRadio() const { return m_kind == RadioKind; }
        // More than one id, whatever the kind.
        bool isGapless() const { return m_ids.size() > 1; }
        int trackCount() const { return int(m_ids.size()); }
        int currentIndex() const { return m_currentIndex; }
        // -1 when the entry is empty.
        qint64 currentTrackId() const;
        // -1 when the entry is empty, whatever it was built with.
        qint64 albumId() const;
        // The album track number of the current track; -1 when empty.
        qint64 currentPosition() const;
        // The ids of a track entry; none for a radio station.
        QList<qint64> trackIds() const;
        // The album track number of the first id as built; -1 for none.
        qint64 firstPosition() const { return m_firstPosition; }
        qint32 kind() const { return m_kind; }

        // Each answers whether the current track moved.
        bool nextTrack();
        bool previousTrack();
        bool setCurrentIndex(int index);
        void resetCurrentIndex() { m_currentIndex = 0; }
        void moveToLastTrack();

        // Takes other onto this entry's end (atEnd) or front when it continues
        // the run there. At the front the same track stays current. An empty
        // entry takes any other entry as it is.
        bool join(const PlaybackQueueEntery &other, bool atEnd);
        // Whether this entry's tracks lie, in order, inside run. Against a
        // single track or a station: equality.
        bool isPartOf(const PlaybackQueueEntery &run) const;
        // The index in run of this entry's first track when its tracks lie
        // there in order; -1 when they do not.
        int offsetIn(const PlaybackQueueEntery &run) const;
        // A run as single tracks; anything else as itself.
        QList<PlaybackQueueEntery> splitToTracks() const;
        // A run cut into two before index, when index lies inside it;
        // anything else as itself.
        QList<PlaybackQueueEntery> splitAt(int index) const;

        // Copies standing at different tracks of one entry are equal.
        bool operator==(const PlaybackQueueEntery &other) const;
        bool operator!=(const PlaybackQueueEntery &other) const { return !(*this == other); }

    private:
        qint32 m_currentIndex = 0;
        QList<qint64> m_ids;
        qint64 m_firstPosition = -1;
        qint64 m_albumId = -1;
        qint32 m_kind = TrackKind;
    };
};

Q_DECLARE_METATYPE(ZelPlaybackQueueTypes::PlaybackQueueEntery)

#endif // ZELPLAYBACKQUEUETYPES_H
