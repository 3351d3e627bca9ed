/*
 * Puts a page into the shared help window, either on request or within a limit per controller
 * object. Both ways close the window first, then set its title, heading and page, and show it
 * again.
 */
#include "zelhelpwidgetcontroller.h"

#include "zelaboutwidgetcontainer.h"

ZelHelpWidgetController::ZelHelpWidgetController(
    const QString &title, const QString &address, int kind, int maximumShowings)
    : m_title(title)
    , m_address(address)
    , m_kind(kind)
    , m_maximumShowings(maximumShowings)
{ }

ZelHelpWidgetController::~ZelHelpWidgetController() = default;

void ZelHelpWidgetController::show()
{
    ZelAboutWidgetContainer *window = ZelAboutWidgetContainer::instance();
    if (!window)
        return;
    window->close();
    window->setWindowTitle(m_title);
    window->setHeading(m_kind == KindAbout);
    window->setPage(m_address, KindNone);
    window->show();
}

void ZelHelpWidgetController::showLimited(bool useKind)
{
    // With a limit of 2, the calls that find m_showCount at 0 and 1 go on and the next returns
    // here.
    if (m_maximumShowings != -1 && m_showCount >= m_maximumShowings)
        return;
    ZelAboutWidgetContainer *window = ZelAboutWidgetContainer::instance();
    if (!window)
        return;
    window->close();
    window->setWindowTitle(m_title);
    window->setHeading(m_kind == KindAbout);
    window->setPage(m_address, useKind ? m_kind : int(KindNone));
    // Counted after the window check, so a call that found no window uses up no showing.
    ++m_showCount;
    window->show();
}
