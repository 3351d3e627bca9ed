/*
 * Builds the top and bottom strips of a dialog from plain widgets, each child owned by its panel.
 * A bottom panel takes three steps that share nothing but the panel's layout: makeBottomPanel()
 * puts in the leading spacer, addPanelButton() appends the buttons and finishBottomPanel() appends
 * the trailing spacer. As each step adds at the end, the call order is the order from left to
 * right.
 */
#include "zeldialogpanels.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

namespace {

const QString panelStyle = QStringLiteral(
    "QWidget {\n\tbackground-image: url(:/pic/design/top_panel_bg.png);\n\tborder: none;\n}");
// The panel's sheet selects QWidget and so reaches its children too; without this one a button
// would draw the strip's background picture again behind its icon.
const QString buttonStyle = QStringLiteral("QWidget {\n  background: none;\n}");

QWidget *makePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    panel->setSizePolicy(policy);
    panel->setMinimumHeight(44);
    panel->setStyleSheet(panelStyle);
    return panel;
}

QSpacerItem *expanding(QSize size)
{
    return new QSpacerItem(size.width(), size.height(), QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

namespace ZelDialogPanels {

QWidget *makeTopPanel(QWidget *parent, QSize leftSpacer, QSize rightSpacer)
{
    QWidget *panel = makePanel(parent, QStringLiteral("topPanel"));
    auto *layout = new QHBoxLayout(panel);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(10, 0, 0, 0);
    auto *logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("label_2"));
    logo->setPixmap(QPixmap(QStringLiteral(":/pic/design/logo.png")));
    layout->addWidget(logo);
    layout->addSpacerItem(expanding(leftSpacer));
    auto *maker = new QLabel(panel);
    maker->setObjectName(QStringLiteral("label_3"));
    maker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    maker->setPixmap(QPixmap(QStringLiteral(":/pic/design/drovan_audio.png")));
    layout->addWidget(maker);
    layout->addSpacerItem(expanding(rightSpacer));
    return panel;
}

QWidget *makeBottomPanel(QWidget *parent, const QString &name, const QString &layoutName, QSize spacer)
{
    QWidget *panel = makePanel(parent, name);
    auto *layout = new QHBoxLayout(panel);
    layout->setObjectName(layoutName);
    const QMargins margins = layout->contentsMargins();
    // Only the style's side margins are kept; top and bottom are 0 so that the buttons can use the
    // panel's whole height.
    layout->setContentsMargins(margins.left(), 0, margins.right(), 0);
    layout->addSpacerItem(expanding(spacer));
    return panel;
}

void finishBottomPanel(QWidget *panel, QSize spacer)
{
    // The cast holds for a panel from makeBottomPanel(), whose layout is a QHBoxLayout. A button
    // added after this call would land to the right of the trailing spacer.
    static_cast<QHBoxLayout *>(panel->layout())->addSpacerItem(expanding(spacer));
}

QPushButton *addPanelButton(
    QWidget *panel, const QString &name, const QString &icon, QSize iconSize, bool flat)
{
    auto *button = new QPushButton(panel);
    button->setObjectName(name);
    button->setStyleSheet(buttonStyle);
    button->setIcon(QIcon(icon));
    button->setIconSize(iconSize);
    button->setFlat(flat);
    panel->layout()->addWidget(button);
    return button;
}

} // namespace ZelDialogPanels
