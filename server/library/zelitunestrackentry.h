#ifndef ZELITUNESTRACKENTRY_H
#define ZELITUNESTRACKENTRY_H

#include "zelfulltrackinfo.h"

#include <QString>

// One file track of the iTunes library: its persistent id (which also names
// its artwork files) and what the library says about it.
struct ZelITunesTrackEntry
{
    QString persistentId;
    ZelFullTrackInfo info;
};

#endif // ZELITUNESTRACKENTRY_H
