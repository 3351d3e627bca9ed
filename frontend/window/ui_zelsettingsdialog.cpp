/*
 * Builds the frame of the settings window: a top panel with page buttons, a stretching page area
 * and a bottom panel with Cancel and OK. setupUi creates the widgets through two small factory
 * functions, stores the pointers in the public fields and finishes by calling retranslateUi, which
 * fills in the captions. Nothing is connected here, and the page area stays empty for other code
 * to fill.
 */
#include "ui_zelsettingsdialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The QWidget selector also matches the panel's descendants, so buttons inside the panel would
// inherit this picture unless they carry transparentStyle.
const QString panelStyle = QStringLiteral(
    "QWidget {\n\tbackground-image: url(:/pic/design/top_panel_bg.png);\n\tborder: none;\n}");
// A widget's own style sheet outranks an inherited one, which lets this cancel the panel picture
// on a single button.
const QString transparentStyle = QStringLiteral("QWidget {\n  background: none;\n}");

// Returns a button without a caption or a place in a layout; the caller adds it and retranslateUi
// gives it its text. The minimum width of 72 keeps short captions from producing narrow buttons,
// while longer translations can still widen them.
QToolButton *pageButton(QWidget *parent, const char *name, const QString &icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    QFont font = button->font();
    font.setPointSize(8);
    button->setFont(font);
    button->setStyleSheet(transparentStyle);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(72);
    return button;
}

// The button's picture is its whole face, so it is flat and gets no text; the icon size should
// match the image.
QPushButton *panelButton(QWidget *parent, const char *name, const QString &icon, const QSize &size)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(icon));
    button->setIconSize(size);
    button->setFlat(true);
    button->setStyleSheet(transparentStyle);
    return button;
}

} // namespace

void Ui_ZelSettingsDialog::setupUi(QDialog *dialog)
{
    // A name the caller has already set is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ZelSettingsDialog"));
    dialog->resize(500, 455);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/pic/design/logo.png")));

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    widget = new QWidget(dialog);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setFixedHeight(54);
    widget->setStyleSheet(panelStyle);
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    // Equal expanding spacers on both sides of the buttons keep the group centred when the dialog
    // is resized.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    buttonGeneral
        = pageButton(widget, "buttonGeneral", QStringLiteral(":/settings/pic/design/settings/general.png"));
    horizontalLayout->addWidget(buttonGeneral);
    buttonServer
        = pageButton(widget, "buttonServer", QStringLiteral(":/settings/pic/design/settings/network2.png"));
    horizontalLayout->addWidget(buttonServer);
    buttonUpnp
        = pageButton(widget, "buttonUpnp", QStringLiteral(":/settings/pic/design/settings/library.png"));
    horizontalLayout->addWidget(buttonUpnp);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_2);
    verticalLayout->addWidget(widget);

    // The stretch factor gives this area the height the fixed panels leave: at the initial size,
    // 455 - 54 - 44 = 357 pixels, as the outer layout has no margins or spacing.
    pageContainer = new QWidget(dialog);
    pageContainer->setObjectName(QStringLiteral("pageContainer"));
    pageContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalLayout->addWidget(pageContainer, 1);

    widget_3 = new QWidget(dialog);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    widget_3->setFixedHeight(44);
    widget_3->setStyleSheet(panelStyle);
    horizontalLayout_3 = new QHBoxLayout(widget_3);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    horizontalSpacer_3 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_3);
    buttonCancel = panelButton(
        widget_3, "buttonCancel", QStringLiteral(":/pic/design/cancel_button.png"), QSize(79, 28));
    // Push buttons in a QDialog are auto-default, so Enter on a focused Cancel would press it;
    // with this off, Enter goes to the default button, OK.
    buttonCancel->setAutoDefault(false);
    horizontalLayout_3->addWidget(buttonCancel);
    buttonOk
        = panelButton(widget_3, "buttonOk", QStringLiteral(":/pic/design/accept_button.png"), QSize(82, 28));
    buttonOk->setDefault(true);
    horizontalLayout_3->addWidget(buttonOk);
    horizontalSpacer_4 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_4);
    verticalLayout->addWidget(widget_3);

    // Must come last, because retranslateUi dereferences the page buttons.
    retranslateUi(dialog);
}

// Can be run again after a language change, but not before setupUi. The context is a fixed string,
// so renaming the dialog does not affect the lookup.
void Ui_ZelSettingsDialog::retranslateUi(QDialog *dialog)
{
    const char *context = "ZelSettingsDialog";
    dialog->setWindowTitle(QCoreApplication::translate(context, "Corvane settings"));
    buttonGeneral->setText(QCoreApplication::translate(context, "General"));
    buttonServer->setText(QCoreApplication::translate(context, "Connection"));
    buttonUpnp->setText(QCoreApplication::translate(context, "UPnP"));
}
