#ifndef UI_MAINWINDOW_H
#define UI_MAINWINDOW_H

class LineEditClearable;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TrashLabel;
class ZelLibraryWidget;
class ZelPlayControlWidget;

// The main window's widgets and layouts: the transport bar and the search
// field on top, the library area in the middle, and the bottom panel with
// the connection buttons, the progress display and the trash can. The
// menu bar and the tray icon are not part of it. The window owns the
// widgets; this object only points at them.
class Ui_MainWindow
{
public:
    QWidget *centralWidget = nullptr;
    QVBoxLayout *verticalLayout_7 = nullptr;
    QStackedWidget *mainStack = nullptr;
    QWidget *libraryPage = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout_9 = nullptr;
    QWidget *sourcesTopWidget = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QWidget *headWidget = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QSpacerItem *horizontalSpacer_5 = nullptr;
    ZelPlayControlWidget *mediaPlaybackController = nullptr;
    QSpacerItem *horizontalSpacer_6 = nullptr;
    LineEditClearable *searchEdit = nullptr;
    QSpacerItem *horizontalSpacer_7 = nullptr;
    ZelLibraryWidget *libraryTableWidget = nullptr;
    QWidget *widget_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *connectButton = nullptr;
    QPushButton *btRestart = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QLabel *progressLabel = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QSpacerItem *horizontalSpacer_3 = nullptr;
    QProgressBar *progressBar = nullptr;
    QToolButton *cancelProcessButton = nullptr;
    QSpacerItem *horizontalSpacer_4 = nullptr;
    TrashLabel *trashLabel = nullptr;

    // Builds the widget tree on the window, sets its texts, shows the
    // library page and connects slots by name.
    void setupUi(QMainWindow *mainWindow);
    // Sets every text again, in the context "MainWindow".
    void retranslateUi(QMainWindow *mainWindow);
};

#endif // UI_MAINWINDOW_H
