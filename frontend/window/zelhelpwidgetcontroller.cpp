#include "zelhelpwidgetcontroller.h"

ZelHelpWidgetController::ZelHelpWidgetController(
    const QString &title, const QString &address, int kind, int maximumShowings)
    : m_title(title)
    , m_address(address)
    , m_kind(kind)
    , m_maximumShowings(maximumShowings)
{ }

ZelHelpWidgetController::~ZelHelpWidgetController() = default;

void ZelHelpWidgetController::show() { }

void ZelHelpWidgetController::showLimited(bool useKind)
{
    Q_UNUSED(useKind);
}
