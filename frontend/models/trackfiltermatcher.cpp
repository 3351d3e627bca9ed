/*
 * Decides whether a track holds the filter text by trying its title first and then the names of
 * its linked records, stopping at the first hit. Names go through nameMatches(), which remembers
 * one answer per kind and id; titles are compared afresh for each track.
 */
#include "trackfiltermatcher.h"

#include "zelalltrackscontainer.h"

#include <QMutexLocker>

TrackFilterMatcher::TrackFilterMatcher(ZelAllTracksContainer *tracks, const QString &text)
    : m_tracks(tracks)
    , m_text(text)
{ }

bool TrackFilterMatcher::matches(qint64 trackId)
{
    // Tested before the cache pointer, so an empty text matches even without a cache.
    if (m_text.isEmpty())
        return true;
    if (!m_tracks)
        return false;
    // Covers the lookups in nameMatches() too, which takes no lock of its own.
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    const ZelTrack &track = m_tracks->findTrack(trackId);
    if (track.Title.contains(m_text, Qt::CaseInsensitive))
        return true;
    if (nameMatches(AlbumName, track.idAlbum))
        return true;
    const ZelTrackLinks &links = m_tracks->findTrackLinks(trackId);
    for (const qint64 artistId : links.artistIds) {
        if (nameMatches(ArtistName, artistId))
            return true;
    }
    if (nameMatches(AlbumArtistName, track.idAlbum))
        return true;
    if (nameMatches(ComposerName, links.composerId))
        return true;
    for (const qint64 genreId : links.genrePathIds) {
        if (nameMatches(GenreName, genreId))
            return true;
    }
    return false;
}

bool TrackFilterMatcher::nameMatches(NameKind kind, qint64 id)
{
    // Each kind needs its own map: album names and album artist names are both stored by album id,
    // so a shared one would give the album's answer for its artist.
    QHash<qint64, bool> &memo = m_memo[kind];
    const auto found = memo.constFind(id);
    if (found != memo.constEnd())
        return *found;
    QString name;
    switch (kind) {
    case AlbumName:
        name = m_tracks->getAlbum(id).Name;
        break;
    case AlbumArtistName:
        // By album id: the album's album artist.
        name = m_tracks->getArtist(m_tracks->getAlbumArtistId(id)).Name;
        break;
    case ArtistName:
        name = m_tracks->getArtist(id).Name;
        break;
    case ComposerName:
        name = m_tracks->getComposer(id).Name;
        break;
    case GenreName:
        name = m_tracks->getGenre(id).Name;
        break;
    }
    const bool result = name.contains(m_text, Qt::CaseInsensitive);
    memo.insert(id, result);
    return result;
}
