#ifndef ZELMEDIADBCACHESTEPS_H
#define ZELMEDIADBCACHESTEPS_H

#include "zelmediadbcache.h"

// Cache steps that more than one kind of write takes.

// A track's record and the links a track write keeps true. Conductor,
// orchestra and instrument links are never read by id of a removed track.
inline void dropTrackFromCache(ZelMediaDbCache &cache, qint64 id)
{
    ZelMediaDbCache::WriteScope scope(cache);
    cache.tracks.remove(id);
    cache.trackArtistIds.remove(id);
    cache.trackComposerIds.remove(id);
    cache.trackGenreIds.remove(id);
    cache.trackGroupingIds.remove(id);
}

#endif // ZELMEDIADBCACHESTEPS_H
