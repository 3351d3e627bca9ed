/*
 * Resolves a track id to its record and related records through the database interface. Single
 * records come from an id look-up followed by a record look-up, and lists from one record look-up
 * per id. Nothing is cached, so each call asks the interface again, and without a database the
 * results are default records or empty lists.
 */
#include "zeltrackref.h"

#include "zelmediadbinterface.h"

ZelTrackRef::ZelTrackRef(ZelMediaDbInterface *db, qint64 id)
    : m_db(db)
    , m_id(id)
{ }

ZelTrack ZelTrackRef::track() const
{
    return m_db ? m_db->getTrack(m_id) : ZelTrack();
}

ZelAlbum ZelTrackRef::album() const
{
    return m_db ? m_db->getAlbum(m_db->getTrackAlbumId(m_id)) : ZelAlbum();
}

ZelArtist ZelTrackRef::albumArtist() const
{
    // The album artist belongs to the album, not the track, so the look-up goes from track to
    // album id to artist id to record.
    return m_db ? m_db->getArtist(m_db->getAlbumArtistId(m_db->getTrackAlbumId(m_id))) : ZelArtist();
}

QList<ZelArtist> ZelTrackRef::artists() const
{
    QList<ZelArtist> result;
    if (!m_db)
        return result;
    const QList<qint64> ids = m_db->getTrackArtistIds(m_id);
    // One record is appended per id, in the order of the ids, so both lists have the same length.
    for (qint64 artistId : ids)
        result.append(m_db->getArtist(artistId));
    return result;
}

QList<ZelGenre> ZelTrackRef::genres() const
{
    QList<ZelGenre> result;
    if (!m_db)
        return result;
    const QList<qint64> ids = m_db->getTrackGenrePathIds(m_id);
    // Keeping the order of the ids is what keeps the top genre first in the result.
    for (qint64 genreId : ids)
        result.append(m_db->getGenre(genreId));
    return result;
}

ZelLibrary ZelTrackRef::library() const
{
    return m_db ? m_db->getLibrary(m_db->getTrackLibraryId(m_id)) : ZelLibrary();
}

ZelComposer ZelTrackRef::composer() const
{
    return m_db ? m_db->getComposer(m_db->getTrackComposerId(m_id)) : ZelComposer();
}

ZelConductor ZelTrackRef::conductor() const
{
    return m_db ? m_db->getConductor(m_db->getTrackConductorId(m_id)) : ZelConductor();
}

ZelOrchestra ZelTrackRef::orchestra() const
{
    return m_db ? m_db->getOrchestra(m_db->getTrackOrchestraId(m_id)) : ZelOrchestra();
}

ZelGrouping ZelTrackRef::grouping() const
{
    return m_db ? m_db->getGrouping(m_db->getTrackGroupingId(m_id)) : ZelGrouping();
}

QList<ZelInstrument> ZelTrackRef::instruments() const
{
    QList<ZelInstrument> result;
    if (!m_db)
        return result;
    const QList<qint64> ids = m_db->getTrackInstrumentIds(m_id);
    for (qint64 instrumentId : ids)
        result.append(m_db->getInstrument(instrumentId));
    return result;
}
