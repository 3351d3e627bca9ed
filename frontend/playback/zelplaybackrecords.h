#ifndef ZELPLAYBACKRECORDS_H
#define ZELPLAYBACKRECORDS_H

// The values that cross the playback interface and the play queue.

#include "zelmediainfo.h"
#include "zelplaybackqueuetypes.h"
#include "zelrendererdescription.h"
#include "zelrendererstate.h"
#include "zeltrackpositioninfo.h"

// Registers them and their lists with the meta-type system, so they can
// travel through queued signals (an output signals from its own threads) and
// QVariant. Safe to call more than once and from any thread.
void registerZelPlaybackMetaTypes();

#endif // ZELPLAYBACKRECORDS_H
