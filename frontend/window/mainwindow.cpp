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
#include "zelnetworkdiscovery.h"
#include "zelplaycontrolwidget.h"
#include "zelsettings.h"
#include "zelsettingsdialog.h"
#include "zelsingleinstance.h"
#include "zelsourcesmodel.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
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
    m_linkThread->start(QThread::InheritPriority);

    if (killServerOnStart) {
        Logger::message(QStringLiteral("Kill the server on start"));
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
        else
            showMinimized();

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
    connect(ui->trashLabel, &TrashLabel::tracksDropped, library, &ZelLibraryWidget::deleteDraggedTracks,
        Qt::UniqueConnection);
    connect(ui->trashLabel, &TrashLabel::playlistsDropped, library, &ZelLibraryWidget::deleteDraggedPlaylist,
        Qt::UniqueConnection);
    connect(ui->trashLabel, &TrashLabel::radiosDropped, library, &ZelLibraryWidget::deleteDraggedRadios,
        Qt::UniqueConnection);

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
    startAbstractProgress(QString());
    if (m_linkThread)
        m_linkThread->reconnect();
    // The progress messages are asked for again once the link reports the
    // new connection.
}

void MainWindow::askServerSettings()
{
    ZelTaskManager::instance()->addGetServerSettingsTask(
        { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding") }, listenerId());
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

    ZelSettings::setValue(QStringLiteral("Maximized"), isMaximized(), windowGroup);
    ZelSettings::setValue(QStringLiteral("Rect"), normalGeometry(), windowGroup);

    if (m_updaterProgress) {
        m_updaterProgress->close();
        delete m_updaterProgress.data();
    }

    const QString address = ZelSettings::mediaServerAddress();
    const bool local = ZelSettings::isMediaServerHostLocal()
        || address.toLower() == QLatin1String("localhost") || address == QLatin1String("127.0.0.1");
    if (local && ZelSettings::stopLocalServerOnExit()) {
        ZelTaskManager::instance()->addShutdownServerTask();
        // Time for the link to send the request.
        QTimer::singleShot(QUIT_AFTER_SHUTDOWN_MS, qApp, &QCoreApplication::quit);
    } else {
        QCoreApplication::quit();
    }
}

// The update check: what the window does with the checker's answers.

void MainWindow::doCheckForNewVersion() { }

void MainWindow::doManualCheckForNewVersion() { }

void MainWindow::updateAvailable(const QString &version, const QString &description, const QString &url)
{
    Q_UNUSED(version);
    Q_UNUSED(description);
    Q_UNUSED(url);
}

void MainWindow::updateUnavailable(const QString &version, const QString &description, const QString &url)
{
    Q_UNUSED(version);
    Q_UNUSED(description);
    Q_UNUSED(url);
}

void MainWindow::startDownload() { }

// Server replies, connection states, progress and the tray icon's clicks.

void MainWindow::executeTask(ZelTask *task, QDataStream *stream)
{
    Q_UNUSED(task);
    Q_UNUSED(stream);
}

void MainWindow::serverStateChanged(serverState state)
{
    Q_UNUSED(state);
}

void MainWindow::serverConnectionError(const QString &text)
{
    Q_UNUSED(text);
    // "-kill": the server is gone (or cannot be reached), the program's work
    // is done.
    if (killServerOnStart) {
        QCoreApplication::quit();
        return;
    }
}

void MainWindow::startAbstractProgress(const QString &text)
{
    Q_UNUSED(text);
}

void MainWindow::startProgress(const QString &text, bool indeterminate)
{
    Q_UNUSED(text);
    Q_UNUSED(indeterminate);
}

void MainWindow::stopProgress() { }

void MainWindow::setProgress(int value)
{
    Q_UNUSED(value);
}

void MainWindow::setProgressText(const QString &text)
{
    Q_UNUSED(text);
}

void MainWindow::refreshData() { }

void MainWindow::embedTagsClicked() { }

void MainWindow::upEmbedTagButton() { }

void MainWindow::warningDialogClosed(bool doNotShowAgain, bool embedTags)
{
    Q_UNUSED(doNotShowAgain);
    Q_UNUSED(embedTags);
}

void MainWindow::restartServer() { }

void MainWindow::serverRestarted() { }

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    Q_UNUSED(reason);
}
