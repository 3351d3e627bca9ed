/*
 * Hands the about page's title, address and kind to the base class.
 */
#include "zelaboutwidget_v2.h"

ZelAboutWidget_v2::ZelAboutWidget_v2()
    : ZelHelpWidgetController(
        QStringLiteral("About Corvane"), QStringLiteral("qrc:/help/about.html"), KindAbout, -1)
{ }
