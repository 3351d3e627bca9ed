/*
 * Fills in the licence page, whose limit is one counted showing.
 */
#include "zelhelpeula.h"

ZelHelpEULA::ZelHelpEULA()
    : ZelHelpWidgetController(
        QStringLiteral("End User License Agreement"), QStringLiteral("qrc:/help/eula.html"), KindEula, 1)
{ }
