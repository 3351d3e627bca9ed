#include "zelplaybackqueuetypes.h"

#include "logger.h"

using Entry = ZelPlaybackQueueTypes::PlaybackQueueEntery;

void Entry::initAsTrack(qint64 trackId, qint64 position, qint64 albumId)
{
    clear();
    m_kind = TrackKind;
    if (trackId <= 0)
        return;
    m_ids.append(trackId);
    m_firstPosition = position;
    m_albumId = albumId;
}

void Entry::initAsRadio(qint64 stationId)
{
    clear();
    m_kind = RadioKind;
    if (stationId > 0)
        m_ids.append(stationId);
}

void Entry::initAsGaplessTracks(const QList<qint64> &trackIds, qint64 firstPosition, qint64 albumId)
{
    clear();
    m_kind = TrackKind;
    for (qint64 id : trackIds) {
        if (id <= 0) {
            Logger::message(QStringLiteral(
                "ZelPlaybackAbstractQueue::PlaybackQueueEntery::initAsGaplessTracks(): bad Track Ids."));
            return;
        }
    }
    m_ids = trackIds;
    m_firstPosition = firstPosition;
    m_albumId = albumId;
}

void Entry::clear()
{
    *this = PlaybackQueueEntery();
}

qint64 Entry::currentTrackId() const
{
    return isValid() ? m_ids.at(m_currentIndex) : -1;
}

qint64 Entry::albumId() const
{
    return isValid() ? m_albumId : -1;
}

qint64 Entry::currentPosition() const
{
    return isValid() ? m_firstPosition + qint64(m_currentIndex) : -1;
}

QList<qint64> Entry::trackIds() const
{
    return isTrack() ? m_ids : QList<qint64>();
}

bool Entry::nextTrack()
{
    if (m_currentIndex >= trackCount() - 1)
        return false;
    ++m_currentIndex;
    return true;
}

bool Entry::previousTrack()
{
    if (m_currentIndex < 1)
        return false;
    --m_currentIndex;
    return true;
}

bool Entry::setCurrentIndex(int index)
{
    if (index < 0 || index >= trackCount())
        return false;
    m_currentIndex = index;
    return true;
}

void Entry::moveToLastTrack()
{
    m_currentIndex = trackCount() < 2 ? 0 : trackCount() - 1;
}

bool Entry::join(const PlaybackQueueEntery &other, bool atEnd)
{
    if (!isValid()) {
        *this = other;
        return true;
    }
    if (m_kind != TrackKind || other.m_kind != TrackKind)
        return false;
    // Only 0 marks an album or position that cannot be continued: two entries
    // at -1 still fail below, as -1 plus one track is 0.
    if (m_albumId == 0 || m_firstPosition == 0)
        return false;
    if (m_albumId != other.m_albumId)
        return false;
    if (atEnd) {
        if (m_firstPosition + qint64(trackCount()) != other.m_firstPosition)
            return false;
        m_ids.append(other.m_ids);
        return true;
    }
    if (other.m_firstPosition + qint64(other.trackCount()) != m_firstPosition)
        return false;
    m_firstPosition = other.m_firstPosition;
    m_currentIndex += other.trackCount();
    m_ids = other.m_ids + m_ids;
    return true;
}

int Entry::offsetIn(const PlaybackQueueEntery &run) const
{
    if (!isValid() || m_kind != run.m_kind || m_albumId != run.m_albumId)
        return -1;
    const int offset = int(run.m_ids.indexOf(m_ids.first()));
    if (offset < 0 || offset + trackCount() > run.trackCount()
        || run.m_ids.mid(offset, trackCount()) != m_ids)
        return -1;
    // Where both places are known they agree as well.
    if (m_firstPosition >= 0 && run.m_firstPosition >= 0 && m_firstPosition != run.m_firstPosition + offset)
        return -1;
    return offset;
}

bool Entry::isPartOf(const PlaybackQueueEntery &run) const
{
    if (run.trackCount() < 2)
        return *this == run;
    // By the tracks themselves: album track numbers start again on every
    // disc, so two runs of one album can cover the same positions.
    return offsetIn(run) >= 0;
}

QList<Entry> Entry::splitToTracks() const
{
    if (isRadio() || !isGapless())
        return { *this };
    QList<PlaybackQueueEntery> pieces;
    pieces.reserve(m_ids.size());
    for (int i = 0; i < m_ids.size(); ++i) {
        // Without a known first position every piece keeps the unknown one.
        const qint64 position = m_firstPosition >= 0 ? m_firstPosition + i : m_firstPosition;
        PlaybackQueueEntery piece;
        piece.initAsTrack(m_ids.at(i), position, m_albumId);
        pieces.append(piece);
    }
    return pieces;
}

QList<Entry> Entry::splitAt(int index) const
{
    if (isRadio() || !isGapless() || index <= 0 || index >= trackCount())
        return { *this };
    PlaybackQueueEntery head;
    head.initAsGaplessTracks(m_ids.mid(0, index), m_firstPosition, m_albumId);
    PlaybackQueueEntery tail;
    tail.initAsGaplessTracks(m_ids.mid(index), m_firstPosition + index, m_albumId);
    return { head, tail };
}

bool Entry::operator==(const PlaybackQueueEntery &other) const
{
    return m_ids == other.m_ids && m_kind == other.m_kind && m_firstPosition == other.m_firstPosition
        && m_albumId == other.m_albumId;
}
