#include "mainwindow.h"

#include "appstoredir.h"
#include "frontendglobals.h"
#include "lineeditclearable.h"
#include "logger.h"
#include "trashlabel.h"
#include "ui_mainwindow.h"
#include "zelaboutwidget_v2.h"
#include "zelaboutwidgetcontainer.h"
#include "zeladdsharedialog.h"
#include "zelcomingsoonwidget.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelcommunicationsocketthread.h"
#include "zelcrashreporter.h"
#include "zelcrashreporterdialog.h"
#include "zelhelpeula.h"
#include "zelhelplibrary.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zellisteditortypedialog.h"
#include "zelmediaserverinfo.h"
#include "zelmediaserverport.h"
#include "zelnetworkdiscovery.h"
#include "zelplaycontrolwidget.h"
#include "zelsettings.h"
#include "zelsettingsdialog.h"
#include "zelsingleinstance.h"
#include "zelsourcesmodel.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelupdater.h"
#include "zelupdaterprogress.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cstdio>

MainWindow *mainWindowInstance = nullptr;
bool killServerOnStart = false;
ZelSingleInstance *singleInstanceGuard = nullptr;

namespace {

std::function<bool()> &systemTrayCheck()
{
    static std::function<bool()> check;
    return check;
}

QtMessageHandler &previousMessageHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

const QString windowGroup = QStringLiteral("Window");
const QString busyText = QStringLiteral("Please wait while current process will be finished.");

// Spacing and margins 0 on the layout and every layout inside it.
void flattenLayout(QLayout *layout)
{
    if (!layout)
        return;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget())
            flattenLayout(widget->layout());
        flattenLayout(item->layout());
    }
}

// A folder name as the user chose it, in this system's separators. A
// backslash is a character of a Linux file name, not a separator.
QString chosenPath(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

// Whether the server is on this computer, as closing decides it.
bool serverIsLocal()
{
    const QString address = ZelSettings::mediaServerAddress();
    return ZelSettings::isMediaServerHostLocal() || address.toLower() == QLatin1String("localhost")
        || address == QLatin1String("127.0.0.1");
}

} // namespace

MainWindow::MainWindow(QWidget *parent, bool silent)
    : QMainWindow(parent)
    , ZelTaskEventListener()
    , m_silent(silent)
{
    ui = new Ui_MainWindow;
    m_updater = new ZelUpdater;
    ui->setupUi(this);

    if (singleInstanceGuard)
        connect(singleInstanceGuard, &ZelSingleInstance::needShow, this, &MainWindow::bringToFront);

    connect(ui->btRestart, &QPushButton::clicked, this, &MainWindow::restartServer);

    m_discovery = new ZelNetworkDiscovery(ZelNetworkDiscovery::Frontend, this);
    m_discoveryTimer = new QTimer(this);
    // Whole seconds, as the stop-file check: both share one wake-up of the
    // idle program.
    m_discoveryTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_discoveryTimer, &QTimer::timeout, this, &MainWindow::findNetworkDevices);
    m_discoveryTimer->start(DISCOVERY_INTERVAL_MS);

    m_changesToEmbed = false;
}

MainWindow::~MainWindow()
{
    m_discoveryTimer->stop();
    if (m_linkThread) {
        m_linkThread->exit(0);
        m_linkThread->wait();
        delete m_linkThread;
        m_linkThread = nullptr;
    }
    delete m_aboutPage;
    delete m_libraryHelpPage;
    delete m_eulaPage;
    delete m_comingSoon;
    delete m_trayIcon;
    if (m_updaterProgress)
        delete m_updaterProgress.data();
    if (previousMessageHandler())
        qInstallMessageHandler(previousMessageHandler());
    delete ui;
    delete m_updater;
}

void MainWindow::setPreviousMessageHandler(QtMessageHandler handler)
{
    previousMessageHandler() = handler;
}

void MainWindow::finishUi()
{
    Logger::message(QStringLiteral("init"));
    Logger::message(QStringLiteral("MainWindow::finishUi"));

    flattenLayout(layout());

    // The reply executer delivers on the thread that makes it: this one,
    // before the link can read a reply.
    ZelTaskManager::instance();
    ZelTaskExecuter::instance();

    m_linkThread = new ZelCommunicationSocketThread(this);
    connect(m_linkThread, &ZelCommunicationSocketThread::requestWritten, this, &MainWindow::requestWritten);
    m_linkThread->start(QThread::InheritPriority);

    if (killServerOnStart) {
        Logger::message(QStringLiteral("Kill the server on start"));
        std::fprintf(stdout, "%s\n",
            qPrintable(QStringLiteral("Connecting to the media server at %1...")
                           .arg(ZelSettings::mediaServerAddress())));
        std::fflush(stdout);
        // Once the request is out, the link starts no server and its next
        // loss ends the program.
        ZelCommunicationSocketController::setEndAfterShutdown(true);
        ZelTaskManager::instance()->addShutdownServerTask();
    } else {
        Logger::message(QStringLiteral("System tray setup"));
        if (isSystemTrayAvailable()) {
            m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/pic/design/logo.png")));
            m_trayIcon->setToolTip(QStringLiteral("Drovan Audio Corvane"));
            m_trayIcon->show();
            connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
        }

        initMainMenu();
        initMainStack();
        initLibraryPage();

        m_updaterProgress = new ZelUpdaterProgress;

        connect(m_updater, &ZelUpdater::updateAvailable, this, &MainWindow::updateAvailable);
        connect(m_updater, &ZelUpdater::updateUnavailable, this, &MainWindow::updateUnavailable);
        connect(m_updater, &ZelUpdater::startDownload, this, &MainWindow::startDownload);
        connect(m_updater, &ZelUpdater::stopDownload, m_updaterProgress.data(),
            &ZelUpdaterProgress::stopProgress);
        connect(m_updater, qOverload<int>(&ZelUpdater::downloadProgress), m_updaterProgress.data(),
            &ZelUpdaterProgress::setProgress);
        connect(m_updaterProgress.data(), &ZelUpdaterProgress::abortDownload, m_updater,
            &ZelUpdater::downloadAborted);

        Logger::message(QStringLiteral("Initialized"));

        // The progress messages are asked for at every connect; asking here
        // too would deliver every report twice.

        if (!m_silent && ZelSettings::showQuickStart())
            m_libraryHelpPage->showLimited(true);

        if (!m_silent)
            customShow();
        else if (!m_trayIcon)
            showMinimized();
        // A silent start with a tray leaves the window in the tray alone; its
        // icon brings it up.

        doCheckForNewVersion();
    }

    ui->mediaPlaybackController->setPlaybackQueue(ui->libraryTableWidget);
    connect(ui->libraryTableWidget, &ZelLibraryWidget::startPlayingSong, ui->mediaPlaybackController,
        &ZelPlayControlWidget::playSelectedSong);
    connect(ui->libraryTableWidget, &ZelLibraryWidget::stopPlayingSong, ui->mediaPlaybackController,
        &ZelPlayControlWidget::onPlayPauseSlot);
    connect(ui->libraryTableWidget, &ZelLibraryWidget::TranscodingStateSignal, ui->mediaPlaybackController,
        &ZelPlayControlWidget::setTranscodingState);

    Logger::message(QStringLiteral("MainWindow::finishUi finished"));
}

bool MainWindow::isServerUpdateInProgress() const
{
    return serverUpdateInProgress().load();
}

QList<ZelDiscoveredPeer> MainWindow::networkDevices()
{
    for (const ZelDiscoveredPeer &device : std::as_const(m_discoveredDevices)) {
        ZelMediaServerInfo server;
        server.address = device.address;
        server.name = device.name;
        server.platform = device.system;
        server.version = device.version;
        if (device.role == QLatin1String("backend"))
            ZelSettings::addOrUpdateMediaServer(server);
    }
    return m_discoveredDevices;
}

void MainWindow::setSystemTrayCheck(std::function<bool()> check)
{
    systemTrayCheck() = std::move(check);
}

bool MainWindow::isSystemTrayAvailable()
{
    const std::function<bool()> &check = systemTrayCheck();
    return check ? check() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::initMainMenu()
{
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus, false);
    Logger::message(QStringLiteral("initMainMenu"));

    auto *menuBar = new QMenuBar(nullptr);
    auto action = [this, menuBar](const QString &text, auto slot) {
        auto *created = new QAction(text, menuBar);
        connect(created, &QAction::triggered, this, slot);
        return created;
    };

    QAction *preferences = action(tr("Preferences"), &MainWindow::doShowSettings);
    QAction *quit = action(tr("Quit"), &MainWindow::close);
    QAction *saveChanges = action(tr("&Save Changes"), &MainWindow::embedTagsClicked);
    QAction *addLibrary = action(QStringLiteral("&Add a Library"), &MainWindow::doNewSource);
    QAction *addToLibrary = action(QStringLiteral("&Add to the Library"), &MainWindow::doAddToSource);
    QAction *deleteLibrary = action(tr("&Delete Library"), &MainWindow::doDeleteLibrary);
    m_cutAction = action(QStringLiteral("&Cut"), &MainWindow::doCut);
    m_copyAction = action(QStringLiteral("C&opy"), &MainWindow::doCopy);
    m_pasteAction = action(QStringLiteral("&Paste"), &MainWindow::doPaste);
    QAction *deleteSelection = action(QStringLiteral("&Delete"), &MainWindow::doDelete);
    QAction *selectAll = action(QStringLiteral("Select &All"), &MainWindow::doSelectAll);
    QAction *selectNone = action(QStringLiteral("Select &None"), &MainWindow::doSelectNone);
    QAction *coverArt = action(QStringLiteral("&Get Cover Art"), &MainWindow::doSearchCoverArt);
    QAction *cleanup = action(QStringLiteral("&Cleanup Track"), &MainWindow::doCleanup);
    QAction *listEditor = action(QStringLiteral("&List Editor"), &MainWindow::doShowListEdit);
    QAction *rescan = action(tr("&Rescan Library"), &MainWindow::doRescanLibrary);
    QAction *restartUpnp = action(tr("Restart &UPnP Server"), &MainWindow::restartServer);
    QAction *columns = action(tr("C&olumn sorting fields"), &MainWindow::showColumsSort);
    QAction *tagEditor = action(tr("Open the tag editor"), &MainWindow::showTagEditor);
    tagEditor->setIcon(QIcon(QStringLiteral(":/menu/tools/TagEdit.img")));
    tagEditor->setIconVisibleInMenu(true);
    auto *clearQueue = new QAction(tr("Clear the Queue"), menuBar);
    connect(clearQueue, &QAction::triggered, ui->libraryTableWidget, &ZelLibraryWidget::clearQueue);
    QAction *instructions = action(tr("Corvane Instructions"), &MainWindow::doShowLibraryHelp);
    QAction *about = action(tr("About Corvane"), &MainWindow::doAbout);
    QAction *eula = action(tr("End User License Agreement"), &MainWindow::doEULA);
    QAction *checkUpdate = action(tr("Check for Software update"), &MainWindow::doManualCheckForNewVersion);
    QAction *reportBug = action(tr("Report a bug"), &MainWindow::showBugReporterDialog);

    QMenu *programMenu = menuBar->addMenu(tr("Corvane"));
    programMenu->addAction(preferences);
    programMenu->addAction(quit);

    QMenu *fileMenu = menuBar->addMenu(tr("File"));
    fileMenu->addAction(saveChanges);
    fileMenu->addAction(addLibrary);
    fileMenu->addAction(addToLibrary);
    fileMenu->addAction(deleteLibrary);

    QMenu *editMenu = menuBar->addMenu(tr("Edit"));
    editMenu->addAction(m_cutAction);
    editMenu->addAction(m_copyAction);
    editMenu->addAction(m_pasteAction);
    editMenu->addAction(deleteSelection);
    editMenu->addAction(selectAll);
    editMenu->addAction(selectNone);

    QMenu *toolsMenu = menuBar->addMenu(tr("Tools"));
    toolsMenu->addAction(coverArt);
    toolsMenu->addAction(cleanup);
    toolsMenu->addAction(listEditor);
    toolsMenu->addAction(rescan);
    toolsMenu->addAction(restartUpnp);
    toolsMenu->addAction(columns);
    toolsMenu->addAction(tagEditor);
    toolsMenu->addAction(clearQueue);

    menuBar->addMenu(ui->mediaPlaybackController->getControlsMenu());

    QMenu *helpMenu = menuBar->addMenu(tr("Help"));
    helpMenu->addAction(instructions);
    helpMenu->addSeparator();
    helpMenu->addAction(about);
    helpMenu->addAction(eula);
    helpMenu->addSeparator();
    helpMenu->addAction(checkUpdate);
    helpMenu->addAction(reportBug);

    setMenuBar(menuBar);
    Logger::message(QStringLiteral("inited MainMenu"));
}

void MainWindow::initMainStack()
{
    Logger::message(QStringLiteral("initMainStack"));

    QRect rect = ZelSettings::value(QStringLiteral("Rect"), QRect(0, 0, 0, 0), windowGroup).toRect();
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int minimumWidth = available.width() * 75 / 100;
    const int minimumHeight = available.height() * 75 / 100;
    if (rect.width() < minimumWidth)
        rect.setWidth(minimumWidth);
    if (rect.height() < minimumHeight)
        rect.setHeight(minimumHeight);
    // A place kept from a larger or another screen (one unplugged since)
    // would open the window where no screen shows it. The middle of its top
    // edge, where the user takes it, must be on a screen; otherwise it comes
    // back onto this one.
    if (!available.isEmpty() && !QGuiApplication::screenAt(QPoint(rect.center().x(), rect.top()))) {
        rect.setSize(rect.size().boundedTo(available.size()));
        if (rect.right() > available.right())
            rect.moveRight(available.right());
        if (rect.bottom() > available.bottom())
            rect.moveBottom(available.bottom());
        if (rect.left() < available.left())
            rect.moveLeft(available.left());
        if (rect.top() < available.top())
            rect.moveTop(available.top());
    }
    if (rect.x() < 0)
        rect.moveLeft(0);
    if (rect.y() < 0)
        rect.moveTop(0);
    if (rect.y() < 50)
        rect.moveTop(50);
    setGeometry(rect);

    ui->searchEdit->setTextMargins(28, 0, 0, 0);
    connect(ui->connectButton, &QPushButton::clicked, this, &MainWindow::doClickButtonConnected);

    m_aboutPage = new ZelAboutWidget_v2;
    m_libraryHelpPage = new ZelHelpLibrary;
    m_eulaPage = new ZelHelpEULA;

    connect(ZelAboutWidgetContainer::instance(), &ZelAboutWidgetContainer::dialogAboutToClose, this,
        &MainWindow::showWindow);

    m_comingSoon = new ZelComingSoonWidget(this);

    Logger::message(QStringLiteral("inited MainStack"));
}

void MainWindow::initLibraryPage()
{
    Logger::message(QStringLiteral("initLibraryPage"));
    m_progressText.clear();
    startAbstractProgress(QString());

    m_sourcesModel = new ZelSourcesModel(this);
    ui->libraryTableWidget->setSourcesModel(m_sourcesModel);
    // Without a library the window comes up, so the user can add one.
    connect(m_sourcesModel, &ZelSourcesModel::noLibraries, this, &MainWindow::customShow);

    ZelLibraryWidget *library = ui->libraryTableWidget;
    connect(ui->searchEdit, &QLineEdit::textChanged, library, &ZelLibraryWidget::filterChanged);
    connect(library, &ZelLibraryWidget::stopProgress, this, &MainWindow::stopProgress);
    connect(library, &ZelLibraryWidget::startProgress, this, [this] { startAbstractProgress(); });
    connect(library, &ZelLibraryWidget::setProgressText, this, &MainWindow::setProgressText);
    connect(library, &ZelLibraryWidget::someTrackNeedsToEmbed, this, &MainWindow::upEmbedTagButton);
    connect(library, &ZelLibraryWidget::dialogAboutToClose, this, &MainWindow::showWindow);
    connect(ui->cancelProcessButton, &QToolButton::clicked, this, &MainWindow::cancelProcesses);
    library->connectTrashCan(ui->trashLabel);

    Logger::message(QStringLiteral("Library page inited"));
}

void MainWindow::customShow()
{
    if (ZelSettings::value(QStringLiteral("Maximized"), false, windowGroup).toBool())
        showMaximized();
    else
        show();
}

void MainWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void MainWindow::bringToFront()
{
    Logger::debug(QStringLiteral("MainWindow::bringToFront"));
    setWindowState(Qt::WindowNoState);
    show();
    activateWindow();
    showWindow();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        return;
    }
    if (event->type() != QEvent::WindowStateChange || !m_trayIcon)
        return;
    if (windowState() == Qt::WindowMinimized) {
        Logger::debug(QStringLiteral("[systray] minimized"));
        hide();
        emit appWasHidden();
    } else if (windowState() == Qt::WindowNoState) {
        Logger::debug(QStringLiteral("[systray] restored?"));
        show();
        raise();
        activateWindow();
        emit appWasShown();
    }
}

void MainWindow::findNetworkDevices()
{
    m_discoveredDevices = m_discovery->discoveredDevices();
    m_discovery->discover();
}

bool MainWindow::refuseWhileBusy()
{
    if (!ui->progressBar->isVisible())
        return false;
    QMessageBox box(QMessageBox::NoIcon, QString(), busyText, QMessageBox::Ok, this);
    box.exec();
    return true;
}

void MainWindow::addSource(bool newLibrary)
{
    if (refuseWhileBusy())
        return;

    if (!ZelSettings::isMediaServerHostLocal()) {
        if (m_serverPlatform == QLatin1String("RuvareRizore") && newLibrary) {
            Logger::message(QStringLiteral("Add share dialog"));
            auto *dialog = new ZelAddShareDialog(this);
            const int result = dialog->exec();
            Logger::message(QStringLiteral("Result of the dialog: ") + QString::number(result));
            dialog->deleteLater();
        }
        return;
    }

    if (newLibrary) {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Open Directory"), QDir::homePath(),
            QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        if (!folder.isEmpty()) {
            m_progressText = QStringLiteral("Loading the Music Library");
            ZelTaskManager::instance()->addSearchPathTask(chosenPath(folder), listenerId());
            m_refreshAfterStop = true;
        } else {
            Logger::message(QStringLiteral("Open dialog returned an empty path"));
        }
    } else {
        QFileDialog dialog(nullptr);
        // Qt's own dialog: its views take a multiple selection, which a
        // desktop's native one does not.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"))) {
            Logger::debug(QStringLiteral("List is not null"));
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        if (auto *tree = dialog.findChild<QTreeView *>()) {
            Logger::debug(QStringLiteral("Tree is not null"));
            tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        QStringList paths;
        if (dialog.exec() == QDialog::Accepted)
            paths = dialog.selectedFiles();
        if (!paths.isEmpty()) {
            for (QString &path : paths)
                path = chosenPath(path);
            m_progressText = QStringLiteral("Adding tracks into the Music Library");
            ZelLibrary library;
            if (ZelLibraryPageWidget *page = ui->libraryTableWidget->currentPage())
                library = page->currentLibraryCopy();
            ZelTaskManager::instance()->addAddTracksTask(paths, false, library, listenerId());
            m_refreshAfterStop = true;
        } else {
            Logger::message(QStringLiteral("Open dialog returned an empty path"));
        }
    }
    showWindow();
}

void MainWindow::doNewSource()
{
    addSource(true);
}

void MainWindow::doAddToSource()
{
    ZelLibraryPageWidget *page = ui->libraryTableWidget->currentPage();
    if (!page || page->currentLibraryCopy().id == -1) {
        QMessageBox box(QMessageBox::NoIcon, QString(),
            QStringLiteral("You must add tracks in some library, not in the Main List."), QMessageBox::Ok,
            this);
        box.exec();
        return;
    }
    addSource(false);
}

void MainWindow::doCleanup()
{
    if (refuseWhileBusy())
        return;
    m_progressText = QStringLiteral("Cleaning the Music Library tags");
    ui->libraryTableWidget->cleanupTracks();
}

void MainWindow::doSearchCoverArt()
{
    if (refuseWhileBusy())
        return;
    m_progressText = QStringLiteral("Finding Cover Art");
    ui->libraryTableWidget->downloadMissingCoverArts();
}

void MainWindow::doShowListEdit()
{
    ZelListEditorTypeDialog dialog(this);
    connect(&dialog, &ZelListEditorTypeDialog::dialogAboutToClose, this, &MainWindow::showWindow);
    dialog.exec();
}

void MainWindow::doDeleteLibrary()
{
    ui->libraryTableWidget->deleteCurrentLibrary();
}

void MainWindow::doRescanLibrary()
{
    ui->libraryTableWidget->rescanCurrentLibrary();
}

void MainWindow::doCut()
{
    ui->libraryTableWidget->doCut();
}

void MainWindow::doCopy()
{
    ui->libraryTableWidget->doCopy();
}

void MainWindow::doPaste()
{
    ui->libraryTableWidget->doPaste();
}

void MainWindow::doDelete()
{
    ui->libraryTableWidget->doDelete();
}

void MainWindow::doSelectAll()
{
    ui->libraryTableWidget->doSelectAll();
}

void MainWindow::doSelectNone()
{
    ui->libraryTableWidget->doSelectNone();
}

void MainWindow::showColumsSort()
{
    ui->libraryTableWidget->doColomunsMenu();
}

void MainWindow::showTagEditor()
{
    ui->libraryTableWidget->doShowTagEdit();
}

void MainWindow::doAbout()
{
    m_aboutPage->show();
}

void MainWindow::doEULA()
{
    m_eulaPage->show();
}

void MainWindow::doShowLibraryHelp()
{
    m_libraryHelpPage->show();
}

void MainWindow::connectSettingsDialog(ZelSettingsDialog *dialog)
{
    connect(dialog, &ZelSettingsDialog::dialogAboutToClose, this, &MainWindow::showWindow);
    connect(dialog, &ZelSettingsDialog::serverChanged, this, &MainWindow::reconnect);
    connect(dialog, &ZelSettingsDialog::embedChanged, this, &MainWindow::askServerSettings);
    connect(dialog, &ZelSettingsDialog::serverReactivated, ui->libraryTableWidget,
        &ZelLibraryWidget::serverReactivated);
    // The area's slot is not public: connected by its signature.
    connect(dialog, SIGNAL(makeAllGapless(ZelAlbum::GAPLESS_FLAGS)), ui->libraryTableWidget,
        SLOT(makeAllGapless(ZelAlbum::GAPLESS_FLAGS)));
}

void MainWindow::doShowSettings()
{
    // Modal by its own making: show() returns at once while it blocks the
    // program's other windows; it deletes itself when it closes.
    auto *dialog = new ZelSettingsDialog(this);
    connectSettingsDialog(dialog);
    dialog->show();
}

void MainWindow::doClickButtonConnected()
{
    ui->connectButton->setEnabled(false);
    if (m_connected) {
        auto *dialog = new ZelSettingsDialog(this);
        connectSettingsDialog(dialog);
        dialog->onPageServerChange();
        dialog->exec();
    } else {
        reconnect();
    }
    ui->connectButton->setEnabled(true);
}

void MainWindow::reconnect()
{
    m_reconnectAsked = true;
    startAbstractProgress(QString());
    if (m_linkThread)
        m_linkThread->reconnect();
    // The progress messages are asked for again once the link reports the
    // new connection.
}

void MainWindow::askServerSettings()
{
    // The settings dialog may have moved the media server to another port:
    // the track addresses must follow it.
    ZelTaskManager::instance()->addGetServerSettingsTask(
        { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"), QStringLiteral("Port") }, listenerId());
}

void MainWindow::cancelProcesses()
{
    ZelTaskManager::instance()->addCancelCurrentProcessTask();
}

void MainWindow::rescanLibrary(ZelLibrary library)
{
    ZelTaskManager::instance()->addRescanLibraryTask(library, -1);
}

void MainWindow::showBugReporterDialog()
{
    auto *dialog = new ZelCrashReporterDialog(this);
    dialog->setBugReportMode();
    const int result = dialog->exec();
    Logger::message(QStringLiteral("ZelBugReporterDialog returned %1").arg(result));
    if (result == QDialog::Accepted) {
        const QString text = QStringLiteral("A bug report\n\n") + dialog->reportText().trimmed();
        ZelCrashReporter &reporter = frontendCrashReporter();
        reporter.setReport({ appStoreDir() + QStringLiteral("Corvane.sqlite") }, text);
        reporter.start(QThread::LowestPriority);
    }
    delete dialog;
}

void MainWindow::storeWindowPlace()
{
    ZelSettings::setValue(QStringLiteral("Maximized"), isMaximized(), windowGroup);
    ZelSettings::setValue(QStringLiteral("Rect"), normalGeometry(), windowGroup);
}

void MainWindow::endProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    Logger::message(QStringLiteral("MainWindow::endProgram"));
    if (!killServerOnStart) {
        storeWindowPlace();
        if (m_updaterProgress) {
            m_updaterProgress->close();
            delete m_updaterProgress.data();
        }
        if (m_connected && serverIsLocal() && ZelSettings::stopLocalServerOnExit()) {
            Logger::message(QStringLiteral("Asking the local server to shut down before the end"));
            ZelTaskManager::instance()->addShutdownServerTask();
            QTimer::singleShot(SHUTDOWN_WRITE_WAIT_MS, this, [] { QCoreApplication::exit(0); });
            return;
        }
    }
    QCoreApplication::exit(endExitCode());
}

int MainWindow::endExitCode() const
{
    return killServerOnStart ? m_killExitCode : 0;
}

void MainWindow::requestWritten(int taskType)
{
    if (m_ending && taskType == ttShutdownServer)
        QCoreApplication::exit(endExitCode());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_changesToEmbed && m_serverEmbedsTags) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
            QStringLiteral("There have been changes made to your libraries. Would you like to save the "
                           "changes?"),
            QMessageBox::Save | QMessageBox::Close | QMessageBox::Cancel);
        const int answer = box.exec();
        if (answer == QMessageBox::Save) {
            Logger::message(QStringLiteral("QMessageBox::Save"));
            m_quitAfterEmbedding = true;
            embedTagsClicked();
            // Without a tray a hidden window could not be brought back: it
            // stays until the write-back ends the program.
            if (!m_trayIcon)
                event->ignore();
            return;
        }
        if (answer != QMessageBox::Close) {
            Logger::message(QStringLiteral("QMessageBox::Cancel"));
            if (!m_trayIcon)
                event->ignore();
            return;
        }
        Logger::message(QStringLiteral("QMessageBox::Close"));
    }

    storeWindowPlace();

    if (m_updaterProgress) {
        m_updaterProgress->close();
        delete m_updaterProgress.data();
    }

    if (serverIsLocal() && ZelSettings::stopLocalServerOnExit()) {
        ZelTaskManager::instance()->addShutdownServerTask();
        // Time for the link to send the request.
        QTimer::singleShot(QUIT_AFTER_SHUTDOWN_MS, qApp, &QCoreApplication::quit);
    } else {
        QCoreApplication::quit();
    }
}

// The update check, the server's replies, connection states, progress and
// the tray icon: what they use beyond the window's own parts.
#include "appversion.h"
#include "sprogressstate.h"
#include "zelcleanupreportdialog.h"
#include "zelcoverimage.h"
#include "zelextendedreportdialog.h"
#include "zelfulltrackinfo.h"
#include "zelsavetofilewarning.h"
#include "zelstream.h"
#include "zelsuggestrescandialog.h"
#include "zeltask.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTableWidgetItem>

#include <new>

// The update check: what the window does with the checker's answers.

void MainWindow::doCheckForNewVersion()
{
    m_manualUpdateCheck = false;
    if (m_updater)
        m_updater->checkForNewVersion(false);
}

void MainWindow::doManualCheckForNewVersion()
{
    m_manualUpdateCheck = true;
    if (m_updater)
        m_updater->checkForNewVersion(true);
}

void MainWindow::updateAvailable(const QString &version, const QString &description, const QString &url)
{
    if (m_updaterProgress)
        m_updaterProgress->stopProgress();
    if (!ZelUpdater::mayAskAbout(version, m_manualUpdateCheck))
        return;
    ZelUpdater::askAboutUpdate(version, description, url);
}

void MainWindow::updateUnavailable(const QString &version, const QString &description, const QString &url)
{
    Q_UNUSED(description);
    Q_UNUSED(url);
    if (m_updaterProgress)
        m_updaterProgress->stopProgress();
    if (m_manualUpdateCheck)
        ZelUpdater::tellNoUpdate(version);
}

void MainWindow::startDownload()
{
    if (!m_updaterProgress)
        return;
    m_updaterProgress->startProgress();
    m_updaterProgress->setWindowState(Qt::WindowNoState);
    m_updaterProgress->show();
    Logger::message(QStringLiteral("Update progress bar was shown."));
}

// Server replies, connection states, progress and the tray icon's clicks.

namespace {

const char *loadingLibrariesText = QT_TRANSLATE_NOOP("MainWindow", "Loading libraries, please wait...");

// The kinds of report a finished or cancelled server job sends.
const QString coverArtReport = QStringLiteral("CoverArtDownloadReport");
const QString cleanUpReport = QStringLiteral("CleanUpReport");
const QString refreshLibrariesReport = QStringLiteral("RefreshLibrary(es)");
const QString addTracksReport = QStringLiteral("AddTracks");
const QString undeleteLibraryReport = QStringLiteral("UndeleteLibrary");
const QString radioInfoReport = QStringLiteral("GotRadioInfo");
const QString trackUpdaterReport = QStringLiteral("TrackUpdater");

// The tag write-back shows at most this many of its errors.
constexpr int maxShownWriteErrors = 5;

QSet<qlonglong> readIdSet(QDataStream &stream)
{
    QSet<qlonglong> ids;
    zelReadSet(stream, ids);
    return ids;
}

} // namespace

void MainWindow::executeTask(ZelTask *task, QDataStream *stream)
{
    // The version check: a mismatch asks what to do.
    const auto checkServerVersion = [this](const QString &version, const QString &platform) {
        m_serverPlatform = platform;
        Logger::message(QStringLiteral("Got server version ") + version + QStringLiteral(" (") + platform
            + QLatin1Char(')'));

        const QString address = ZelSettings::mediaServerAddress();
        ZelMediaServerInfo server;
        server.address = address;
        server.platform = platform;
        server.version = version;
        ZelSettings::addOrUpdateMediaServer(server);

        const bool local = address == QLatin1String("localhost");
        const bool canUpdate
            = (platform == QLatin1String("RuvareRizore") || platform == QLatin1String("Linux")) && !local;

        if (version == ZelAppVersion()) {
            startProgress(tr(loadingLibrariesText), true);
            refreshData();
            return;
        }

        const QString text
            = tr("Server and client versions are not the same! Server is %1, client is %2.\nThis may "
                 "cause some incompability issues.")
                  .arg(version, ZelAppVersion());
        Logger::message(text);
        QMessageBox box(QMessageBox::Question, tr("Version mismatch"), text);
        // The version is the server's text: shown as text.
        box.setTextFormat(Qt::PlainText);
        if (local)
            box.addButton(tr("Kill the server"), QMessageBox::NoRole);
        box.addButton(tr("Ignore"), QMessageBox::RejectRole);
        // Versions compare part by part as numbers ("0.100.0" is after
        // "0.32.03"); a version that is not three numbers offers no update.
        if (canUpdate && ZelUpdater::isNewer(version, ZelAppVersion()))
            box.addButton(tr("Check for server update"), QMessageBox::AcceptRole);
        box.exec();

        const QMessageBox::ButtonRole role
            = box.clickedButton() ? box.buttonRole(box.clickedButton()) : QMessageBox::RejectRole;
        if (role == QMessageBox::NoRole) {
            Logger::message(QStringLiteral("Kill the server"));
            ZelTaskManager::instance()->addShutdownServerTask();
            m_serverKilledByUser = true;
            ui->libraryTableWidget->removeAllTabs();
        } else if (role == QMessageBox::AcceptRole) {
            Logger::message(QStringLiteral("Try to update the server."));
            serverUpdateInProgress() = true;
            ZelTaskManager::instance()->addForceServerUpdateTask(listenerId());
        } else {
            startProgress(tr(loadingLibrariesText), true);
            refreshData();
        }
    };

    // The covers found, in a report whose table shows each picture.
    const auto showCoverReport = [this](const QList<ZelCoverImage> &covers) {
        QList<ZelExtendedReportDialog::Row> rows;
        for (const ZelCoverImage &cover : covers) {
            rows.append({ new QTableWidgetItem(cover.artist), new QTableWidgetItem(cover.album),
                new QTableWidgetItem(QIcon(QPixmap::fromImage(cover.image)), cover.fileName) });
        }
        auto *dialog = new ZelExtendedReportDialog(false, this);
        // Closed, it goes: a program that runs for days meets many reports.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setText(tr("%1 cover(s) downloaded").arg(covers.size()));
        dialog->setReport({ tr("Artist"), tr("Album"), tr("Cover art") }, rows);
        dialog->show();
    };

    // The end of the tag write-back: its first errors, or the quit that
    // closing with Save asked for.
    const auto showWriteBackErrors = [this](QStringList errors) {
        Logger::debug(QStringLiteral("TrackUpdater"));
        if (errors.isEmpty()) {
            if (m_quitAfterEmbedding) {
                // Everything is written: quitting closes the window, which
                // must not ask to save the same changes again.
                m_changesToEmbed = false;
                QCoreApplication::quit();
            }
            return;
        }
        // Changes a file's format has no place for (a cover for Ogg files)
        // are done with, not waiting: when nothing else is reported, the
        // changes were saved.
        const bool onlyLeftOut = std::all_of(errors.cbegin(), errors.cend(),
            [](const QString &error) { return error.contains(QLatin1String(" not put into ")); });
        while (errors.size() > maxShownWriteErrors)
            errors.removeLast();
        // The advice on write protection only where the server found some:
        // a file refused for what it holds (a WAV file not well formed, one
        // changed by another program meanwhile) is no matter of permissions.
        const bool writeProtected = std::any_of(errors.cbegin(), errors.cend(),
            [](const QString &error) { return error.contains(QLatin1String(" write protected: ")); });
        QString message = onlyLeftOut
            ? QStringLiteral("<div>Corvane saved your tag and cover art changes; the files named below "
                             "have no place for some of them, which were not put into them.</div><br>"
                             "Message from backend:<br>")
            : writeProtected
            ? QStringLiteral("<div>Sorry, your drive appears to be write protected and Corvane "
                             "cannot save your  tag and cover art to "
                             "the file.</div><br><br><div>What can you do to solve the "
                             "problem<br><br>1. Remove the write protection "
                             "(recommended)<br>2. Disable the Embed tag option in Corvane "
                             "Preferences.</div><br>Message from backend:<br>")
            : QStringLiteral("<div>Corvane could not save every tag and cover art change to the "
                             "files named below; what was not written is still waiting to be "
                             "saved.</div><br>Message from backend:<br>");
        // The server's texts name files and carry system messages: shown as
        // text, never run as markup.
        for (const QString &error : std::as_const(errors))
            message += QStringLiteral("<br>") + error.toHtmlEscaped() + QStringLiteral("<br>");
        Logger::debug(QStringLiteral("Error message: ") + message);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), message, QMessageBox::Ok);
        box.setTextFormat(Qt::RichText);
        box.setBaseSize(640, 320);
        box.exec();
        if (onlyLeftOut && m_quitAfterEmbedding) {
            m_changesToEmbed = false;
            QCoreApplication::quit();
        }
    };

    // The report of a finished or cancelled job, with the text the server
    // sent along.
    const auto handleReport = [&](const QByteArray &data, const QString &text) {
        QDataStream in(data);
        in.setVersion(ZEL_STREAM_VERSION);
        QString kind;
        in >> kind;

        // A report whose fields cannot be read is treated as an unknown one:
        // nothing of it is applied and everything is reloaded.
        const auto readable = [&in, &kind] {
            if (in.status() == QDataStream::Ok)
                return true;
            Logger::error(QStringLiteral("MainWindow: unreadable report \"") + kind + QLatin1Char('"'));
            return false;
        };

        if (kind == coverArtReport) {
            QList<ZelCoverImage> covers;
            in >> covers;
            if (!readable())
                return;
            QSet<qlonglong> albumIds;
            for (const ZelCoverImage &cover : std::as_const(covers))
                albumIds.insert(cover.idAlbum);
            ui->libraryTableWidget->refreshCoverArts(albumIds);
            m_refreshAfterStop = false;
            showCoverReport(covers);
        } else if (kind == cleanUpReport) {
            QList<ZelFullTrackInfoPair> pairs;
            in >> pairs;
            if (!readable())
                return;
            m_refreshAfterStop = false;
            auto *dialog = new ZelCleanupReportDialog(ui->libraryTableWidget->tracksCache(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The server's text says which tracks it could not look up.
            QString message = tr("%1 track(s) cleaned up").arg(pairs.size());
            if (!text.isEmpty())
                message += QLatin1Char('\n') + text;
            dialog->setText(message);
            dialog->setCleanupList(pairs);
            connect(dialog, &ZelCleanupReportDialog::accepted, ui->libraryTableWidget,
                &ZelLibraryWidget::doRefreshTracks);
            dialog->show();
        } else if (kind == refreshLibrariesReport) {
            const QSet<qlonglong> refreshed = readIdSet(in);
            const QSet<qlonglong> removed = readIdSet(in);
            if (!readable())
                return;
            if (!removed.isEmpty())
                ui->libraryTableWidget->removeLibraries(removed);
            if (!refreshed.isEmpty())
                ui->libraryTableWidget->refreshLibraries(refreshed);
            m_refreshAfterStop = false;
        } else if (kind == addTracksReport) {
            readIdSet(in);
            readIdSet(in);
            QList<ZelLibrary> libraries;
            zelReadList(in, libraries);
            const QSet<qlonglong> loaded = readIdSet(in);
            const QSet<qlonglong> removed = readIdSet(in);
            if (!readable())
                return;
            ui->libraryTableWidget->reloadTracks(loaded, removed);
            m_refreshAfterStop = false;
        } else if (kind == undeleteLibraryReport) {
            const QSet<qlonglong> affected = readIdSet(in);
            const QSet<qlonglong> removed = readIdSet(in);
            QList<ZelLibrary> libraries;
            zelReadList(in, libraries);
            if (!readable())
                return;
            m_refreshAfterStop = false;
            if (!removed.isEmpty()) {
                Logger::error(QStringLiteral("UndeleteLibrary with removedLibs.size() > 0"));
                if (m_sourcesModel)
                    m_sourcesModel->refresh();
            }
            if (affected.size() == 1) {
                ui->libraryTableWidget->refreshLibraries(affected);
                auto *dialog = new ZelSuggestRescanDialog(this);
                connect(dialog, &ZelSuggestRescanDialog::refresh, this, &MainWindow::rescanLibrary);
                if (!libraries.isEmpty())
                    dialog->setLibrary(libraries.first());
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
            } else {
                Logger::error(QStringLiteral("UndeleteLibrary with affectedLibs.size() != 1"));
                ui->libraryTableWidget->refreshLibraries(affected);
            }
        } else if (kind == radioInfoReport) {
            m_refreshAfterStop = false;
            Logger::debug(QStringLiteral("GotRadioInfo"));
            ui->libraryTableWidget->refreshRadios();
        } else if (kind == trackUpdaterReport) {
            QStringList errors;
            zelReadList(in, errors);
            if (!readable())
                return;
            m_refreshAfterStop = false;
            showWriteBackErrors(errors);
        }
    };

    task->mutex.lock();
    const int type = task->taskType;
    if (type == ttGetServerSettings) {
        // Values in the order of the keys asked for: EmbedTags, Transcoding,
        // Port.
        QList<QVariant> values;
        zelReadList(*stream, values, [](QDataStream &in, QVariant &value) { zelReadVariant(in, value); });
        if (!values.isEmpty())
            m_serverEmbedsTags = values.at(0).toBool();
        if (values.size() > 1) {
            m_serverTranscodes = values.at(1).toBool();
            ui->libraryTableWidget->setTranscoding(m_serverTranscodes);
            ui->mediaPlaybackController->setTranscodingState(m_serverTranscodes);
        }
        if (values.size() > 2) {
            // Track addresses carry the port the media server serves on,
            // read from its setting with the server's own rule: a port it
            // does not take (none stored, one below 1024, a text that is no
            // number) means its default, not the last server's port.
            ui->mediaPlaybackController->setMediaServerPort(ZelMediaServerPort::fromSetting(values.at(2)));
        }
        task->status = ZelTask::tsDone;
        task->mutex.unlock();
        return;
    }
    task->status = ZelTask::tsDone;
    task->mutex.unlock();

    switch (type) {
    case ttReactivateServer:
        serverRestarted();
        break;
    case ttListenProgress: {
        sProgressState progress;
        *stream >> progress;
        if (stream->status() != QDataStream::Ok) {
            Logger::error(QStringLiteral("MainWindow::executeTask(): unreadable progress message"));
            break;
        }
        switch (progress.state) {
        case 1:
            Logger::message(QStringLiteral("Abstract progress started"));
            startAbstractProgress(progress.text);
            break;
        case 2:
            Logger::message(QStringLiteral("abstract progress stopped"));
            ZelWaitCursor::instance()->hide(ZelWaitCursor::ProgressIndicator);
            ui->progressBar->hide();
            ui->cancelProcessButton->hide();
            ui->cancelProcessButton->setChecked(false);
            ui->progressLabel->clear();
            ui->libraryTableWidget->setRescanAllowed(true);
            break;
        case 3:
            Logger::message(QStringLiteral("Progress started"));
            startProgress(progress.text, false);
            break;
        case 4:
        case 6:
            Logger::message(QStringLiteral("progressStopped or progressCancelled"));
            m_refreshAfterStop = true;
            try {
                handleReport(progress.data, progress.text);
            } catch (const std::bad_alloc &) {
                Logger::error(QStringLiteral("BAD_ALLOC has been catched on stopping the progress"));
            }
            stopProgress();
            break;
        case 5:
            Logger::message(QStringLiteral("Progress changed: ") + QString::number(progress.progress));
            m_progressText = progress.text;
            setProgress(progress.progress);
            break;
        default:
            break;
        }
        break;
    }
    case ttGetServerVersion: {
        QString version;
        QString platform;
        *stream >> version >> platform;
        checkServerVersion(version, platform);
        break;
    }
    case ttForceServerUpdate:
        startProgress(tr(loadingLibrariesText), true);
        refreshData();
        break;
    case ttGetTracksForUpdate: {
        QList<ZelTrack> tracks;
        zelReadList(*stream, tracks);
        Logger::debug(QStringLiteral("Tracks for update: ") + QString::number(tracks.size()));
        m_changesToEmbed = !tracks.isEmpty();
        break;
    }
    default:
        Logger::message(QStringLiteral("Wrong task type"));
        break;
    }
}

void MainWindow::serverStateChanged(serverState state)
{
    Logger::message(QStringLiteral("State changed"));
    if (m_ending) {
        // Nothing more can be written once the link is down. The code is the
        // one the end was decided with: with "-kill", the loss that follows
        // an error must not report the server stopped.
        if (state == ssDisconnected)
            QCoreApplication::exit(endExitCode());
        return;
    }
    if (killServerOnStart)
        tellKillWait(state);
    ui->connectButton->setEnabled(false);
    if (state != ssDisconnected) {
        // The link is up or at work: what the status bar said of it being
        // down holds no more.
        if (!m_linkDownStatus.isEmpty() && ui->progressLabel->text() == m_linkDownStatus)
            ui->progressLabel->clear();
        m_linkDownStatus.clear();
    }
    switch (state) {
    case ssConnected:
        m_connected = true;
        m_reconnectAsked = false;
        ui->connectButton->setEnabled(true);
        ui->connectButton->setText(tr("Connected"));
        serverRestarted();
        // "-kill" asks for nothing but the shut-down: an answer could open a
        // window (a version mismatch asks what to do).
        if (!killServerOnStart)
            askFirstRequests();
        break;
    case ssStartingServer:
        ui->connectButton->setText(QStringLiteral("Connecting..."));
        startProgress(tr("Running media server..."), true);
        break;
    case ssWaitingForServer:
        // Not connected yet: a click asks for a new attempt now.
        ui->connectButton->setText(QStringLiteral("Connecting..."));
        ui->connectButton->setEnabled(true);
        startProgress(serverUpdateInProgress() ? tr("Server update and reboot (2/2)...")
                                               : tr("Waiting for the media server start"),
            true);
        break;
    case ssDisconnected: {
        // A local server lost under a connection that the user did not end:
        // the link starts it again by itself.
        const bool serverLost = m_connected && !m_reconnectAsked && !m_serverKilledByUser
            && ZelCommunicationSocketController::isServerLocal();
        // The link is made again without the user: the tag editor waits for
        // it. Otherwise the user has to press Connect, which the modal
        // editor would hold back: it closes and says so.
        const bool reconnecting = m_serverKilledByUser
            || (!m_linkGaveUp && (serverLost || m_reconnectAsked || serverUpdateInProgress()));
        m_connected = false;
        m_reconnectAsked = false;
        ui->btRestart->setEnabled(false);
        // No server, no transcoder: the bar says so until a server does,
        // also for the stream it had handed over, and the queue does not
        // say otherwise as it hands over its next track.
        ui->libraryTableWidget->setTranscoding(false);
        ui->mediaPlaybackController->transcoderGone();
        // Every request sent on the connection that ended goes without a
        // reply, also after the user's kill.
        ui->libraryTableWidget->clearLibraries(
            reconnecting ? ZelLibraryWidget::Reconnection::UnderWay : ZelLibraryWidget::Reconnection::None);
        if (m_serverKilledByUser) {
            reconnect();
            m_serverKilledByUser = false;
            ui->connectButton->setText(tr("Reconnecting"));
        } else if (serverLost) {
            Logger::message(QStringLiteral("The media server has stopped; it is being started again"));
            startProgress(tr("The media server has stopped. Starting it again..."), true);
            ui->connectButton->setText(QStringLiteral("Connecting..."));
        } else {
            stopProgress();
            // Nothing is tried until Connect: the status bar says what holds,
            // also when this comes while a box tells why.
            if (!reconnecting) {
                if (m_linkDownStatus.isEmpty())
                    m_linkDownStatus = tr("Not connected to the media server.");
                ui->progressLabel->setText(m_linkDownStatus);
            }
            ui->connectButton->setText(tr("Connect"));
            ui->connectButton->setEnabled(true);
        }
        break;
    }
    default:
        break;
    }
}

// "-kill" from a terminal: each wait is named as it begins, so a server
// that is slow to start or to stop never keeps the user waiting without a
// word. The end itself is said by serverConnectionError().
void MainWindow::tellKillWait(serverState state)
{
    if (state == m_killWaitTold)
        return;
    QString text;
    switch (state) {
    case ssStartingServer:
        text = QStringLiteral("Starting the media server...");
        break;
    case ssWaitingForServer:
        text = QStringLiteral("Waiting for the media server to take connections (its log: %1)...")
                   .arg(appStoreDir() + QStringLiteral("backend.log"));
        break;
    case ssConnected:
        text = QStringLiteral("Asking the media server to shut down...");
        break;
    default:
        return;
    }
    m_killWaitTold = state;
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

void MainWindow::askFirstRequests()
{
    // A connection that ended before these left keeps them waiting in the
    // queue, and they go on this one; and the link sends what waits as soon
    // as it connects, often before this window hears of the connection.
    // Asked again, the server would send every progress report twice and the
    // version question would come twice.
    ZelTaskManager *manager = ZelTaskManager::instance();
    if (!ZelTaskManager::isWaitingOrOnLatestConnection(m_progressRequest))
        m_progressRequest = manager->addListenProgressTask(listenerId());
    if (!ZelTaskManager::isWaitingOrOnLatestConnection(m_versionRequest))
        m_versionRequest = manager->addGetServerVersionTask(listenerId());
    if (!ZelTaskManager::isWaitingOrOnLatestConnection(m_settingsRequest)) {
        m_settingsRequest = manager->addGetServerSettingsTask(
            { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"), QStringLiteral("Port") },
            listenerId());
    }
}

void MainWindow::serverConnectionError(const QString &text)
{
    // The program is ending: nothing is to be shown any more.
    if (m_ending)
        return;
    // "-kill": the server is gone (or cannot be reached), the program's work
    // is done. Started from a terminal, the user is told which.
    if (killServerOnStart) {
        std::fprintf(stdout, "%s\n", qPrintable(text));
        std::fflush(stdout);
        if (text.startsWith(ZelCommunicationSocketController::shutdownUnansweredText(0).left(60))) {
            // It may still stop: the link keeps the connection a while, and
            // its end comes as the shut-down text, or the link gives up on it
            // with an error of its own.
            std::fprintf(stdout, "%s\n",
                qPrintable(QStringLiteral("Waiting %1 s more for it to stop...")
                               .arg(ZelCommunicationSocketController::SHUTDOWN_GRACE_MS / 1000)));
            std::fflush(stdout);
            return;
        }
        // Any other end (the server could not be reached or started) leaves
        // it as it was: a script is told so by the exit code.
        if (text == ZelCommunicationSocketController::serverShutDownText())
            m_killExitCode = 0;
        endProgram();
        return;
    }
    // No box while the user's kill or update of the server goes on; the
    // disconnection below ends the kill.
    const bool expected = m_serverKilledByUser || serverUpdateInProgress();
    // The link has given up: no server is being started again. The window
    // says so before the box, which waits for the user in front of it: a
    // server here is not running, or runs (stuck, or another program holds
    // its port) and does not answer.
    if (!expected) {
        if (!ZelCommunicationSocketController::isServerLocal())
            m_linkDownStatus = tr("Not connected to the media server.");
        else if (ZelCommunicationSocketController::saysProgramDoesNotAnswer(text))
            m_linkDownStatus = tr("The media server does not answer.");
        else
            m_linkDownStatus = tr("The media server is not running.");
    }
    m_connected = false;
    m_linkGaveUp = true;
    serverStateChanged(ssDisconnected);
    m_linkGaveUp = false;
    // A tag editor closed by the loss has just said that the connection was
    // lost: one box tells it.
    const bool lossTold = text.startsWith(ZelCommunicationSocketController::connectionLostText(QString()))
        && findChild<QMessageBox *>(QStringLiteral("tagEditorClosedNotice"));
    if (!expected && !lossTold)
        QMessageBox::critical(this, tr("Media server connection error"), text, QMessageBox::Ok);
}

void MainWindow::startAbstractProgress(const QString &text)
{
    Logger::debug(QStringLiteral("MainWindow::startAbstractProgress"));
    startProgress(text, true);
}

void MainWindow::startProgress(const QString &text, bool indeterminate)
{
    ui->libraryTableWidget->setRescanAllowed(false);
    ZelWaitCursor::instance()->show(ZelWaitCursor::ProgressIndicator);
    Logger::message(QStringLiteral("Start progress slot: ") + text);
    if (indeterminate) {
        Logger::message(QStringLiteral("Start abstract progress"));
        ui->progressBar->setRange(0, 0);
        ui->progressBar->setValue(-1);
    } else {
        ui->progressBar->setRange(0, 100);
        ui->progressBar->setValue(0);
    }
    if (!text.isEmpty())
        m_progressText = text;
    ui->progressLabel->setText(m_progressText);
    Logger::message(QStringLiteral("Start progress for: ") + m_progressText);
    ui->progressBar->show();
    ui->cancelProcessButton->setChecked(false);
    ui->cancelProcessButton->show();
}

void MainWindow::stopProgress()
{
    m_ignorePercentages = false;
    Logger::message(QStringLiteral("Stop progress for: ") + m_progressText);
    ui->progressBar->hide();
    ui->cancelProcessButton->hide();
    ui->cancelProcessButton->setChecked(false);
    ui->progressLabel->clear();
    ZelWaitCursor::instance()->hide(ZelWaitCursor::ProgressIndicator);
    ui->libraryTableWidget->setRescanAllowed(true);
    if (m_refreshAfterStop) {
        refreshData();
        m_refreshAfterStop = false;
    }
    ZelTaskManager::instance()->addGetTracksForUpdateTask(ZelLibrary(), listenerId());
}

void MainWindow::setProgress(int value)
{
    ZelWaitCursor::instance()->show(ZelWaitCursor::ProgressIndicator);
    if (m_ignorePercentages)
        return;
    ui->progressBar->show();
    ui->cancelProcessButton->setChecked(false);
    ui->cancelProcessButton->show();
    ui->progressLabel->setText(m_progressText);
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(value);
}

void MainWindow::setProgressText(const QString &text)
{
    m_progressText = text;
    ui->progressLabel->setText(m_progressText);
    // The label repaints now, before the work that follows. Only the label:
    // running the event loop here would hand the caller's replies and
    // deletions to code in the middle of a model reset.
    ui->progressLabel->repaint();
}

void MainWindow::refreshData()
{
    Logger::message(QStringLiteral("Refresh data"));
    m_progressText = tr(loadingLibrariesText);
    const int tab = ui->libraryTableWidget->currentTab();
    if (m_sourcesModel)
        m_sourcesModel->refresh();
    ui->libraryTableWidget->setCurrentTab(tab);
    serverUpdateInProgress() = false;
    ZelTaskManager::instance()->addGetTracksForUpdateTask(ZelLibrary(), listenerId());
}

void MainWindow::embedTagsClicked()
{
    if (refuseWhileBusy())
        return;
    if (m_serverEmbedsTags) {
        Logger::debug(QStringLiteral("Set server embed tags"));
        if (m_changesToEmbed) {
            ZelTaskManager::instance()->addEmbedTagsToTracksTask(ZelLibrary(), listenerId());
        } else {
            QMessageBox box(QMessageBox::NoIcon, QString(), tr("There are no changes to embed in tracks."),
                QMessageBox::Ok, this);
            box.exec();
        }
        return;
    }
    if (ZelSettings::embedTagWarning()) {
        auto *warning = new ZelSaveToFileWarning(this);
        warning->setAttribute(Qt::WA_DeleteOnClose);
        connect(warning, &ZelSaveToFileWarning::accepted, this, &MainWindow::warningDialogClosed);
        warning->show();
    }
}

void MainWindow::upEmbedTagButton()
{
    m_changesToEmbed = true;
}

void MainWindow::warningDialogClosed(bool doNotShowAgain, bool embedTags)
{
    ZelSettings::setEmbedTagWarning(!doNotShowAgain);
    ZelTaskManager::instance()->addSetServerSettingsTask({ { QStringLiteral("EmbedTags"), embedTags } }, -1);
    m_serverEmbedsTags = embedTags;
    embedTagsClicked();
}

void MainWindow::restartServer()
{
    ui->btRestart->setText(tr("Restarting UPnP..."));
    ui->btRestart->setEnabled(false);
    ZelTaskManager::instance()->addReactivateServerTask(QString(), QString(), false, {}, listenerId());
}

void MainWindow::serverRestarted()
{
    ui->btRestart->setText(tr("Restart UPnP"));
    ui->btRestart->setEnabled(true);
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        Logger::message(QStringLiteral("Tray icon double click"));
    } else if (reason == QSystemTrayIcon::Trigger) {
        Logger::message(QStringLiteral("Tray icon single click"));
        if (isVisible()) {
            setWindowState(Qt::WindowMinimized);
            hide();
        } else {
            setWindowState(Qt::WindowNoState);
            show();
            setWindowState(Qt::WindowActive);
            showWindow();
        }
    }
}
