/*
 * Replaces only the track; renderer, URI, duration and count stay untouched.
 */
#include "zelmediainfo.h"

void ZelMediaInfo::resetTrack()
{
    track = ZelFullTrackInfo();
    track.track.id = 0;
    track.track.idLibrary = 0;
    track.track.idAlbum = 0;
    track.library.id = 0;
}
