/*
 * Lays out two empty child widgets, one above the other, and has no behaviour beyond that.
 */
#include "zelradiopagewidget.h"

#include <QVBoxLayout>

ZelRadioPageWidget::ZelRadioPageWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("RadioPageWidget"));
    resize(400, 300);
    setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("widget"));
    layout->addWidget(area);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget_2"));
    // The Fixed policy stops the panel from growing. With no content of its own it stays at the
    // minimum height of 42 pixels, and the area above takes the remaining height.
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    panel->setMinimumHeight(42);
    panel->setStyleSheet(QStringLiteral(
        "QWidget {\n\tbackground-image: url(:/pic/design/setup/bottom_panel_bg.png);\n\tborder: none;\n}"));
    layout->addWidget(panel);
}
