#include "zelaboutwidgetcontainer.h"

#include "zelhelpview.h"

#include <QPointer>

namespace {
QPointer<ZelAboutWidgetContainer> &helpWindow()
{
    static QPointer<ZelAboutWidgetContainer> window;
    return window;
}
} // namespace

ZelAboutWidgetContainer *ZelAboutWidgetContainer::instance(QWidget *parent)
{
    if (!helpWindow())
        helpWindow() = new ZelAboutWidgetContainer(parent);
    return helpWindow();
}

ZelAboutWidgetContainer::ZelAboutWidgetContainer(QWidget *parent)
    : QWidget(parent)
{
    m_helpView = new ZelHelpView(this);
}

void ZelAboutWidgetContainer::setPage(const QString &address, int kind)
{
    Q_UNUSED(address);
    m_kind = kind;
}

void ZelAboutWidgetContainer::showStateChanged(int state)
{
    Q_UNUSED(state);
}
