#ifndef ZELCOVERTASKHANDLERS_H
#define ZELCOVERTASKHANDLERS_H

class ZelTaskManager;

// The handlers of the cover-art requests: web downloads of covers for a list
// of albums (ttDownloadCoverArts) or from one given address
// (ttDownloadCoverArtFromUrl), both handed to the cover-art download manager,
// whose progress and report come later.
class ZelCoverTaskHandlers
{
public:
    static void install(ZelTaskManager *manager);
};

#endif // ZELCOVERTASKHANDLERS_H
