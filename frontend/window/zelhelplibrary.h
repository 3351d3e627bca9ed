#ifndef ZELHELPLIBRARY_H
#define ZELHELPLIBRARY_H

#include "zelhelpwidgetcontroller.h"

// The help window's page: the instructions for the music library; comes up by itself at most twice a run.
class ZelHelpLibrary : public ZelHelpWidgetController
{
public:
    ZelHelpLibrary();
};

#endif // ZELHELPLIBRARY_H
