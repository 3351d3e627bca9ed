/*
 * Implements the one shared help window, which shows different pages under a picture header and
 * above a bar with Close and a check box. instance() creates it on demand and returns the same
 * object while it lives; setHeading and setPage then change what it shows. The kind stored by
 * setPage decides whether the check box is visible and whether ticking it changes the quick start
 * setting.
 */
#include "zelaboutwidgetcontainer.h"

#include "appversion.h"
#include "mainwindow.h"
#include "zelhelpview.h"
#include "zelsettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// QPointer turns null when the window is destroyed, for example along with its parent, so the next
// instance() call builds a new one instead of returning a dangling pointer.
QPointer<ZelAboutWidgetContainer> &helpWindow()
{
    static QPointer<ZelAboutWidgetContainer> window;
    return window;
}

// Header and bottom bar set a picture through a QWidget selector, which their children inherit;
// this clears it on the child.
const QString noBackground = QStringLiteral("QWidget {\n  background: none;\n}");

QString translated(const char *text)
{
    return QCoreApplication::translate("ZelAboutContainerWidget", text);
}

} // namespace

// The parent counts only when a window is created. While one exists, a different parent is
// ignored.
ZelAboutWidgetContainer *ZelAboutWidgetContainer::instance(QWidget *parent)
{
    // The main window owns it, so it goes with the window at exit.
    if (!helpWindow())
        helpWindow() = new ZelAboutWidgetContainer(parent ? parent : mainWindowInstance);
    return helpWindow();
}

ZelAboutWidgetContainer::ZelAboutWidgetContainer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZelAboutContainerWidget"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(600, 700);
    setWindowIcon(QIcon(QStringLiteral(":/pic/design/logo.png")));
    setWindowTitle(translated("Form"));

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("widget_4"));
    // The window has a fixed size, so its three areas are placed by hand: the help view starts at
    // 52 and is 608 high, ending at 660, where the bottom bar begins. Change these numbers
    // together.
    m_header->setGeometry(0, 0, 600, 51);
    m_header->setFixedHeight(51);
    // Needs m_header, so it cannot move above its creation. The general help heading is the
    // starting state.
    setHeading(false);
    m_versionLabel = new QLabel(m_header);
    m_versionLabel->setObjectName(QStringLiteral("label_2"));
    m_versionLabel->setGeometry(380, 30, 211, 20);
    m_versionLabel->setStyleSheet(noBackground);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("widget"));
    bottom->setGeometry(0, 660, 601, 42);
    bottom->setFixedHeight(42);
    bottom->setStyleSheet(
        QStringLiteral("QWidget {\n\tbackground-image: url(:/pic/design/setup/bottom_panel_bg.png);\n}"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setObjectName(QStringLiteral("horizontalLayout"));
    bottomLayout->setSpacing(0);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_buttonClose = new QPushButton(bottom);
    m_buttonClose->setObjectName(QStringLiteral("buttonClose"));
    m_buttonClose->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_buttonClose->setMaximumSize(80, 29);
    m_buttonClose->setStyleSheet(noBackground);
    m_buttonClose->setIcon(QIcon(QStringLiteral(":/buttons/pic/design/buttons/Help-Menu-Close-Button.png")));
    m_buttonClose->setIconSize(QSize(80, 29));
    m_buttonClose->setFlat(true);
    bottomLayout->addWidget(m_buttonClose);

    auto *boxArea = new QWidget(bottom);
    boxArea->setObjectName(QStringLiteral("widget_2"));
    boxArea->setStyleSheet(noBackground);
    auto *boxAreaLayout = new QVBoxLayout(boxArea);
    boxAreaLayout->setObjectName(QStringLiteral("verticalLayout"));
    boxAreaLayout->setSpacing(0);
    boxAreaLayout->setContentsMargins(0, 0, 0, 0);
    auto *boxRow = new QWidget(boxArea);
    boxRow->setObjectName(QStringLiteral("widget_3"));
    boxRow->setStyleSheet(noBackground);
    auto *boxRowLayout = new QHBoxLayout(boxRow);
    boxRowLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    boxRowLayout->setSpacing(0);
    boxRowLayout->setContentsMargins(0, 0, 0, 0);
    boxRowLayout->addSpacerItem(new QSpacerItem(40, 11, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_checkBoxShowAgain = new QCheckBox(translated("Don't show again"), boxRow);
    m_checkBoxShowAgain->setObjectName(QStringLiteral("checkBoxShowAgain"));
    m_checkBoxShowAgain->setStyleSheet(noBackground);
    boxRowLayout->addWidget(m_checkBoxShowAgain);
    boxRowLayout->addSpacerItem(new QSpacerItem(63, 11, QSizePolicy::Expanding, QSizePolicy::Minimum));
    boxAreaLayout->addWidget(boxRow);
    boxAreaLayout->addSpacerItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottomLayout->addWidget(boxArea);

    // close() hides the window without deleting it, as this constructor does not set
    // WA_DeleteOnClose, so instance() can return the same window again.
    connect(m_buttonClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_checkBoxShowAgain, &QCheckBox::stateChanged, this, &ZelAboutWidgetContainer::showStateChanged);
    // Made after the form's own connection: a click first hides the window,
    // then brings the main window back.
    connect(m_buttonClose, &QPushButton::clicked, this, &ZelAboutWidgetContainer::dialogAboutToClose);

    // Makes this a separate window although it has a parent. It precedes move(), so the position
    // is in screen coordinates rather than relative to the parent.
    setWindowFlags(Qt::Dialog);

    m_helpView = new ZelHelpView(this);
    m_helpView->setGeometry(0, 52, 600, 608);

    // Without a primary screen the position is left to the window system. On a 1920 x 1080 screen
    // the window lands at (660, 190).
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - 600) / 2, (area.height() - 700) / 2);
    }

    m_versionLabel->setText(translated("Version: ") + ZelAppFullVersion());
}

// Replaces the header's whole style sheet, so the last call wins; any other header styling has to
// be added to this string.
void ZelAboutWidgetContainer::setHeading(bool about)
{
    // The heading is drawn in the header's picture.
    const QString picture = about ? QStringLiteral(":/help/pic/design/help/About-Header-image.png")
                                  : QStringLiteral(":/help/pic/design/help/Help-Header-image.png");
    m_header->setStyleSheet(QStringLiteral("QWidget {\n\tbackground-image: url(%1);\n}").arg(picture));
}

// m_kind is stored before the box is touched, because clearing a ticked box emits stateChanged at
// once and showStateChanged reads the kind. A box that is already clear emits nothing.
void ZelAboutWidgetContainer::setPage(const QString &address, int kind)
{
    m_helpView->setSource(QUrl(address));
    m_kind = kind;
    if (kind == 2) {
        m_checkBoxShowAgain->show();
        m_checkBoxShowAgain->setChecked(false);
    } else {
        m_checkBoxShowAgain->hide();
    }
}

// The box says "don't show", the setting says "show", hence the negation: ticked stores false,
// unticked stores true. For other kinds the setting is left alone.
void ZelAboutWidgetContainer::showStateChanged(int state)
{
    Q_UNUSED(state);
    if (m_kind == 2)
        ZelSettings::setShowQuickStart(!m_checkBoxShowAgain->isChecked());
}
