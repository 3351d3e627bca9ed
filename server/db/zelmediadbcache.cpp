#include "zelmediadbcache.h"

ZelMediaDbCache::ZelMediaDbCache()
    : lock(QReadWriteLock::Recursive)
{ }

ZelMediaDbCache::~ZelMediaDbCache() = default;

ZelMediaDbCache &ZelMediaDbCache::instance()
{
    static ZelMediaDbCache cache;
    return cache;
}

void ZelMediaDbCache::clear()
{
    WriteScope scope(*this);
    tracks.clear();
    libraries.clear();
    albums.clear();
    artists.clear();
    composers.clear();
    groupings.clear();
    conductors.clear();
    orchestras.clear();
    instruments.clear();
    coverArts.clear();
    genres.clear();
    playlists.clear();
    radios.clear();
    radioInfos.clear();
    albumCoverArtIds.clear();
    albumArtistIds.clear();
    trackArtistIds.clear();
    trackComposerIds.clear();
    trackGroupingIds.clear();
    trackConductorIds.clear();
    trackOrchestraIds.clear();
    trackInstrumentIds.clear();
    trackGenreIds.clear();
}

quint64 ZelMediaDbCache::writeCount() const
{
    QReadLocker locker(&lock);
    return m_writeCount;
}
