#ifndef ZELABOUTWIDGET_V2_H
#define ZELABOUTWIDGET_V2_H

#include "zelhelpwidgetcontroller.h"

// The help window's page: the about page.
class ZelAboutWidget_v2 : public ZelHelpWidgetController
{
public:
    ZelAboutWidget_v2();
};

#endif // ZELABOUTWIDGET_V2_H
