/*
 * Builds the main window's form in code: a stack whose first page has a strip with playback
 * controls and search field, the library view beneath it and a bottom panel with buttons, progress
 * display and trash. setupUi() creates the tree, keeps pointers to its parts in members and then
 * calls retranslateUi() for the texts. Widgets and layouts end up owned by their Qt parents and
 * spacers by their layouts. setupUi() must run before retranslateUi(), which uses the widgets it
 * created.
 */
#include "ui_mainwindow.h"

#include "lineeditclearable.h"
#include "trashlabel.h"
#include "zellibrarywidget.h"
#include "zelplaycontrolwidget.h"

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// For widgets on a panel with a picture: the panel's QWidget rule reaches its descendants too, and
// a widget's own sheet outranks an inherited one, so this stops the picture from being drawn again
// inside each child.
const char *const transparentStyle = "QWidget {\n  background: none;\n}";

// Menus opened from a panel with a picture behind it (the transport bar's
// Controls menu, a text field's own menu) take the panel's rule for every
// widget: without their own colours they draw dark text on the dark picture.
const char *const menuStyle
    = "\nQMenu {\n\tbackground: #f4f5f7;\n\tbackground-image: none;\n\tcolor: #1d2126;\n"
      "\tborder: 1px solid #8c939c;\n\tpadding: 2px;\n}\n"
      "QMenu::item {\n\tbackground: transparent;\n\tpadding: 4px 24px 4px 24px;\n}\n"
      "QMenu::item:selected {\n\tbackground: #3b6ea8;\n\tcolor: #ffffff;\n}\n"
      "QMenu::item:disabled {\n\tcolor: #8c939c;\n}\n"
      "QMenu::separator {\n\theight: 1px;\n\tbackground: #c5cad1;\n"
      "\tmargin: 3px 6px;\n}\n";

// For layouts that fill a widget. Layouts nested in another one only get a spacing, as they start
// without margins of their own.
void setSpacingAndMargins(QLayout *layout, int spacing, int margins)
{
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins, margins, margins, margins);
}

// The width cannot change, while the height is only a lower bound. The caller must add the result
// to a layout, which then owns it.
QSpacerItem *fixedSpacer(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

} // namespace

// Meant for one call per window: a second would overwrite the member pointers with a new tree.
void Ui_MainWindow::setupUi(QMainWindow *mainWindow)
{
    // A name given earlier is kept, so style rules or lookups that rely on it go on working.
    if (mainWindow->objectName().isEmpty())
        mainWindow->setObjectName(QStringLiteral("MainWindow"));
    mainWindow->resize(985, 498);
    mainWindow->setWindowIcon(QIcon(QStringLiteral(":/pic/vuduruze-120x120.png")));

    centralWidget = new QWidget(mainWindow);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    verticalLayout_7 = new QVBoxLayout(centralWidget);
    verticalLayout_7->setObjectName(QStringLiteral("verticalLayout_7"));
    setSpacingAndMargins(verticalLayout_7, 0, 0);

    mainStack = new QStackedWidget(centralWidget);
    mainStack->setObjectName(QStringLiteral("mainStack"));
    // Made without a parent; mainStack takes ownership when the page is added near the end, once
    // its contents are complete.
    libraryPage = new QWidget();
    libraryPage->setObjectName(QStringLiteral("libraryPage"));
    verticalLayout_3 = new QVBoxLayout(libraryPage);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    setSpacingAndMargins(verticalLayout_3, 6, 11);

    widget = new QWidget(libraryPage);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout_9 = new QVBoxLayout(widget);
    verticalLayout_9->setObjectName(QStringLiteral("verticalLayout_9"));
    setSpacingAndMargins(verticalLayout_9, 6, 11);

    sourcesTopWidget = new QWidget(widget);
    sourcesTopWidget->setObjectName(QStringLiteral("sourcesTopWidget"));
    QSizePolicy topPolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // setSizePolicy() replaces the whole policy and a new QSizePolicy has this flag off, so the
    // widget's own height-for-width setting is carried over. The other policies below do the same.
    topPolicy.setHeightForWidth(sourcesTopWidget->sizePolicy().hasHeightForWidth());
    sourcesTopWidget->setSizePolicy(topPolicy);
    sourcesTopWidget->setMinimumSize(QSize(0, 80));
    // Equal minimum and maximum heights pin the strip at 80, while 16777215 is Qt's largest widget
    // size and so leaves the width unlimited. The grid's margins of 11 leave 80 - 22 = 58 for
    // headWidget, whose own margins leave 36 for the controls.
    sourcesTopWidget->setMaximumSize(QSize(16777215, 80));
    gridLayout_2 = new QGridLayout(sourcesTopWidget);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    setSpacingAndMargins(gridLayout_2, 6, 11);

    headWidget = new QWidget(sourcesTopWidget);
    headWidget->setObjectName(QStringLiteral("headWidget"));
    // menuStyle has to come last: QWidget and QMenu selectors weigh the same, so for a menu the
    // later rule wins.
    headWidget->setStyleSheet(
        QStringLiteral("QWidget{\nbackground: url(:/new/MediaPlayer/pic/player_background.png);\n\n}\n")
        + QLatin1String(menuStyle));
    horizontalLayout_5 = new QHBoxLayout(headWidget);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    setSpacingAndMargins(horizontalLayout_5, 6, 11);
    horizontalSpacer_5 = fixedSpacer(5, 20);
    horizontalLayout_5->addItem(horizontalSpacer_5);
    mediaPlaybackController = new ZelPlayControlWidget(headWidget);
    mediaPlaybackController->setObjectName(QStringLiteral("mediaPlaybackController"));
    horizontalLayout_5->addWidget(mediaPlaybackController);
    horizontalSpacer_6 = fixedSpacer(40, 20);
    horizontalLayout_5->addItem(horizontalSpacer_6);
    searchEdit = new LineEditClearable(headWidget);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    QSizePolicy searchPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    searchPolicy.setHeightForWidth(searchEdit->sizePolicy().hasHeightForWidth());
    searchEdit->setSizePolicy(searchPolicy);
    // The Fixed policy holds the field at its size hint, and this raises the width to at least
    // 195. The height of 0 sets no lower bound of its own.
    searchEdit->setMinimumSize(QSize(195, 0));
    // The field's own sheet outranks the panel's, QMenu rules included, so menuStyle is needed
    // here again for the field's menu.
    searchEdit->setStyleSheet(
        QStringLiteral("QWidget {\n\tbackground-image: url(:/pic/design/search_bg.png);\n"
                       "\tborder: none;\n\tbackground-clip: content;\n}\n")
        + QLatin1String(menuStyle));
    horizontalLayout_5->addWidget(searchEdit);
    horizontalSpacer_7 = fixedSpacer(31, 20);
    horizontalLayout_5->addItem(horizontalSpacer_7);
    gridLayout_2->addWidget(headWidget, 0, 0, 1, 1);
    verticalLayout_9->addWidget(sourcesTopWidget);

    libraryTableWidget = new ZelLibraryWidget(widget);
    libraryTableWidget->setObjectName(QStringLiteral("libraryTableWidget"));
    // The strip above has a fixed height, so the library view takes the height that is left. Its
    // wish to expand also passes through the layout of the enclosing widget, which lets the bottom
    // panel stay near its preferred height.
    QSizePolicy libraryPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    libraryPolicy.setHeightForWidth(libraryTableWidget->sizePolicy().hasHeightForWidth());
    libraryTableWidget->setSizePolicy(libraryPolicy);
    verticalLayout_9->addWidget(libraryTableWidget);
    verticalLayout_3->addWidget(widget);

    widget_2 = new QWidget(libraryPage);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    // With margins of 11 above and below, 42 leaves 20 for the row of controls.
    widget_2->setMinimumSize(QSize(0, 42));
    widget_2->setStyleSheet(
        QStringLiteral("QWidget {\n\tbackground-image: url(:/pic/design/setup/bottom_panel_bg.png);\n\n}")
        + QLatin1String(menuStyle));
    gridLayout = new QGridLayout(widget_2);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    setSpacingAndMargins(gridLayout, 6, 11);

    // This row and the layouts nested in it have no parent until addLayout() attaches them; their
    // widgets are therefore created with widget_2 as parent directly.
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(6);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    horizontalSpacer = fixedSpacer(13, 20);
    horizontalLayout->addItem(horizontalSpacer);
    connectButton = new QPushButton(widget_2);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setStyleSheet(QLatin1String(transparentStyle));
    horizontalLayout->addWidget(connectButton);
    btRestart = new QPushButton(widget_2);
    btRestart->setObjectName(QStringLiteral("btRestart"));
    // Starts disabled, and nothing in this form enables it: that is up to the code using the form.
    btRestart->setEnabled(false);
    btRestart->setStyleSheet(QLatin1String(transparentStyle));
    horizontalLayout->addWidget(btRestart);
    horizontalLayout_4->addLayout(horizontalLayout);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    // Adds no height of its own to the column; its Expanding width makes the middle column claim
    // the spare width, which keeps the buttons at the left and the progress bar at the right.
    horizontalSpacer_2 = new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    verticalLayout->addItem(horizontalSpacer_2);
    progressLabel = new QLabel(widget_2);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    // Ignored leaves the text's width out of the layout: a long progress message is cut off
    // instead of widening the window.
    QSizePolicy labelPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelPolicy.setHeightForWidth(progressLabel->sizePolicy().hasHeightForWidth());
    progressLabel->setSizePolicy(labelPolicy);
    // Only size and weight are set here, so the family still comes from the inherited font.
    QFont labelFont;
    labelFont.setPointSize(10);
    labelFont.setBold(true);
    labelFont.setWeight(QFont::Bold);
    progressLabel->setFont(labelFont);
    progressLabel->setStyleSheet(QLatin1String(transparentStyle));
    progressLabel->setMargin(10);
    verticalLayout->addWidget(progressLabel);
    horizontalLayout_4->addLayout(verticalLayout);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    horizontalSpacer_3 = fixedSpacer(13, 20);
    horizontalLayout_2->addItem(horizontalSpacer_3);
    progressBar = new QProgressBar(widget_2);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    QSizePolicy barPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    barPolicy.setHeightForWidth(progressBar->sizePolicy().hasHeightForWidth());
    progressBar->setSizePolicy(barPolicy);
    progressBar->setStyleSheet(QLatin1String(transparentStyle));
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignCenter);
    horizontalLayout_2->addWidget(progressBar);
    cancelProcessButton = new QToolButton(widget_2);
    cancelProcessButton->setObjectName(QStringLiteral("cancelProcessButton"));
    cancelProcessButton->setStyleSheet(QStringLiteral("QWidget {\n\tbackground: none;\n\tborder: none;\n}"));
    // A click toggles the checked state, which selects the picture: the Off file when unchecked,
    // the On file when checked. The button stays checked until another click or a call unchecks
    // it.
    cancelProcessButton->setCheckable(true);
    QIcon cancelIcon;
    cancelIcon.addFile(QStringLiteral(":/pic/design/remove_small.png"), QSize(), QIcon::Normal, QIcon::Off);
    cancelIcon.addFile(
        QStringLiteral(":/pic/design/remove_small_selected.png"), QSize(), QIcon::Normal, QIcon::On);
    cancelProcessButton->setIcon(cancelIcon);
    cancelProcessButton->setIconSize(QSize(20, 20));
    horizontalLayout_2->addWidget(cancelProcessButton);
    horizontalSpacer_4 = fixedSpacer(20, 20);
    horizontalLayout_2->addItem(horizontalSpacer_4);
    trashLabel = new TrashLabel(widget_2);
    trashLabel->setObjectName(QStringLiteral("trashLabel"));
    // Without this the label would get no drag and drop events.
    trashLabel->setAcceptDrops(true);
    trashLabel->setPixmap(QPixmap(QStringLiteral(":/pic/design/trash_can_empty.png")));
    trashLabel->setScaledContents(false);
    horizontalLayout_2->addWidget(trashLabel);
    horizontalLayout_3->addLayout(horizontalLayout_2);
    horizontalLayout_4->addLayout(horizontalLayout_3);

    gridLayout->addLayout(horizontalLayout_4, 0, 0, 1, 1);
    verticalLayout_3->addWidget(widget_2);

    // Makes the page and everything on it descendants of the window, which the name lookup at the
    // end of this method depends on.
    mainStack->addWidget(libraryPage);
    verticalLayout_7->addWidget(mainStack);
    mainWindow->setCentralWidget(centralWidget);

    // Comes after the buttons and labels exist, because their pointers are used there unchecked.
    retranslateUi(mainWindow);

    mainStack->setCurrentIndex(0);

    // Connects slots of the window named on_<object name>_<signal> to the child with that object
    // name. It must follow the building of the tree, and renaming an object silently breaks such a
    // connection.
    QMetaObject::connectSlotsByName(mainWindow);
}

// Can be called again after a change of language, but it also resets what changes at run time:
// connectButton goes back to "Connecting..." and the progress text is emptied, so the caller has
// to set the current state again afterwards.
void Ui_MainWindow::retranslateUi(QMainWindow *mainWindow)
{
    mainWindow->setWindowTitle(QCoreApplication::translate("MainWindow", "Drovan Audio Corvane"));
    connectButton->setText(QCoreApplication::translate("MainWindow", "Connecting..."));
    btRestart->setToolTip(QCoreApplication::translate(
        "MainWindow", "Use this to restart the server if your controller doesn't display Corvane"));
    btRestart->setText(QCoreApplication::translate("MainWindow", "Restart UPnP"));
    progressLabel->setText(QString());
    cancelProcessButton->setToolTip(QCoreApplication::translate("MainWindow", "Cancel Process"));
    cancelProcessButton->setText(QString());
    // Setting a label's text drops its picture: the can is kept.
    if (trashLabel->pixmap().isNull())
        trashLabel->setText(QString());
}
