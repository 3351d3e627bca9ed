#ifndef ZELLINKTABLE_H
#define ZELLINKTABLE_H

#include <QtGlobal>

// One row of a two-column link table (Track_Genre, Track_Composer,
// Track_Conductor, Track_Grouping, Track_Orchestra, Album_Artist): the owner
// (a track, or an album for Album_Artist) and the linked record.
struct ZelLinkTable
{
    qint64 idOwner = -1;
    qint64 idLinked = -1;
};

#endif // ZELLINKTABLE_H
