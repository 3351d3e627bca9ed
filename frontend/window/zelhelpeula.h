#ifndef ZELHELPEULA_H
#define ZELHELPEULA_H

#include "zelhelpwidgetcontroller.h"

// The help window's page: the licence agreement.
class ZelHelpEULA : public ZelHelpWidgetController
{
public:
    ZelHelpEULA();
};

#endif // ZELHELPEULA_H
