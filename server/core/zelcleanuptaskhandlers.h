#ifndef ZELCLEANUPTASKHANDLERS_H
#define ZELCLEANUPTASKHANDLERS_H

class ZelTaskManager;

// The handler of the tag clean-up request (ttCleanupTracks): the tracks go to
// the clean-up manager, whose report comes later as progress.
class ZelCleanupTaskHandlers
{
public:
    static void install(ZelTaskManager *manager);
};

#endif // ZELCLEANUPTASKHANDLERS_H
