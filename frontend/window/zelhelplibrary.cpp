/*
 * Fills in the library instructions; a third showLimited() call shows nothing.
 */
#include "zelhelplibrary.h"

ZelHelpLibrary::ZelHelpLibrary()
    : ZelHelpWidgetController(
        QStringLiteral("Corvane Instructions"), QStringLiteral("qrc:/help/medialibrary.html"), KindLibrary, 2)
{ }
