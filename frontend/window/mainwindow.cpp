#include "mainwindow.h"

#include "frontendglobals.h"
#include "logger.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>

MainWindow *mainWindowInstance = nullptr;
bool killServerOnStart = false;
ZelSingleInstance *singleInstanceGuard = nullptr;

namespace {

std::function<bool()> &systemTrayCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

MainWindow::MainWindow(QWidget *parent, bool silent)
    : QMainWindow(parent)
    , ZelTaskEventListener()
    , m_silent(silent)
{ }

MainWindow::~MainWindow() { }

void MainWindow::finishUi() { }

bool MainWindow::isServerUpdateInProgress() const
{
    return serverUpdateInProgress().load();
}

QList<ZelDiscoveredPeer> MainWindow::networkDevices()
{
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

void MainWindow::customShow() { }

void MainWindow::showWindow() { }

void MainWindow::bringToFront() { }

void MainWindow::findNetworkDevices() { }

void MainWindow::doNewSource() { }

void MainWindow::doAddToSource() { }

void MainWindow::doCleanup() { }

void MainWindow::doSearchCoverArt() { }

void MainWindow::doShowListEdit() { }

void MainWindow::doDeleteLibrary() { }

void MainWindow::doRescanLibrary() { }

void MainWindow::doCut() { }

void MainWindow::doCopy() { }

void MainWindow::doPaste() { }

void MainWindow::doDelete() { }

void MainWindow::doSelectAll() { }

void MainWindow::doSelectNone() { }

void MainWindow::showColumsSort() { }

void MainWindow::showTagEditor() { }

void MainWindow::doAbout() { }

void MainWindow::doEULA() { }

void MainWindow::doShowLibraryHelp() { }

void MainWindow::doShowSettings() { }

void MainWindow::doClickButtonConnected() { }

void MainWindow::reconnect() { }

void MainWindow::askServerSettings() { }

void MainWindow::cancelProcesses() { }

void MainWindow::rescanLibrary(ZelLibrary library)
{
    Q_UNUSED(library);
}

void MainWindow::showBugReporterDialog() { }

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
}

void MainWindow::initMainMenu() { }

void MainWindow::initMainStack() { }

void MainWindow::initLibraryPage() { }

void MainWindow::addSource(bool newLibrary)
{
    Q_UNUSED(newLibrary);
}

void MainWindow::connectSettingsDialog(ZelSettingsDialog *dialog)
{
    Q_UNUSED(dialog);
}

bool MainWindow::refuseWhileBusy()
{
    return false;
}

// The update check, the server's replies, connection states, progress and
// the tray icon: what they use beyond the window's own parts.
#include "appversion.h"
#include "sprogressstate.h"
#include "zelcleanupreportdialog.h"
#include "zelcoverimage.h"
#include "zelextendedreportdialog.h"
#include "zelfulltrackinfo.h"
#include "zellibrarywidget.h"
#include "zelmediaserverinfo.h"
#include "zelplaycontrolwidget.h"
#include "zelsavetofilewarning.h"
#include "zelsettings.h"
#include "zelsourcesmodel.h"
#include "zelstream.h"
#include "zelsuggestrescandialog.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelupdater.h"
#include "zelupdaterprogress.h"
#include "zelwaitcursor.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QToolButton>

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
        dialog->setText(tr("%1 cover(s) downloaded").arg(covers.size()));
        dialog->setReport({ tr("Artist"), tr("Album"), tr("Cover art") }, rows);
        dialog->show();
    };

    // The end of the tag write-back: its first errors, or the quit that
    // closing with Save asked for.
    const auto showWriteBackErrors = [this](QStringList errors) {
        Logger::debug(QStringLiteral("TrackUpdater"));
        if (errors.isEmpty()) {
            if (m_quitAfterEmbedding)
                QCoreApplication::quit();
            return;
        }
        while (errors.size() > maxShownWriteErrors)
            errors.removeLast();
        QString message = QStringLiteral("<div>Sorry, your drive appears to be write protected and Corvane "
                                         "cannot save your  tag and cover art to "
                                         "the file.</div><br><br><div>What can you do to solve the "
                                         "problem<br><br>1. Remove the write protection "
                                         "(recommended)<br>2. Disable the Embed tag option in Corvane "
                                         "Preferences.</div><br>Message from backend:<br>");
        // The server's texts name files and carry system messages: shown as
        // text, never run as markup.
        for (const QString &error : std::as_const(errors))
            message += QStringLiteral("<br>") + error.toHtmlEscaped() + QStringLiteral("<br>");
        Logger::debug(QStringLiteral("Error message: ") + message);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), message, QMessageBox::Ok);
        box.setTextFormat(Qt::RichText);
        box.setBaseSize(640, 320);
        box.exec();
    };

    // The report of a finished or cancelled job.
    const auto handleReport = [&](const QByteArray &data) {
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
            dialog->setText(tr("%1 track(s) cleaned up").arg(pairs.size()));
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
            // Track addresses carry the server's own media port; one that is
            // not stored keeps the default.
            bool ok = false;
            const int port = values.at(2).toInt(&ok);
            if (ok && port > 0 && port <= 65535)
                ui->mediaPlaybackController->setMediaServerPort(port);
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
                handleReport(progress.data);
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
    ui->connectButton->setEnabled(false);
    switch (state) {
    case ssConnected:
        m_connected = true;
        ui->connectButton->setEnabled(true);
        ui->connectButton->setText(tr("Connected"));
        serverRestarted();
        ZelTaskManager::instance()->addListenProgressTask(listenerId());
        ZelTaskManager::instance()->addGetServerVersionTask(listenerId());
        ZelTaskManager::instance()->addGetServerSettingsTask(
            { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"), QStringLiteral("Port") },
            listenerId());
        break;
    case ssStartingServer:
        ui->connectButton->setText(QStringLiteral("Connecting..."));
        startProgress(tr("Running media server..."), true);
        break;
    case ssWaitingForServer:
        ui->connectButton->setText(QStringLiteral("Connected"));
        ui->connectButton->setEnabled(true);
        startProgress(serverUpdateInProgress() ? tr("Server update and reboot (2/2)...")
                                               : tr("Waiting for the media server start"),
            true);
        break;
    case ssDisconnected:
        m_connected = false;
        ui->btRestart->setEnabled(false);
        if (m_serverKilledByUser) {
            ui->libraryTableWidget->removeAllTabs();
            reconnect();
            m_serverKilledByUser = false;
            ui->connectButton->setText(tr("Reconnecting"));
        } else {
            stopProgress();
            ui->connectButton->setText(tr("Connect"));
            ui->connectButton->setEnabled(true);
            ui->libraryTableWidget->clearLibraries();
        }
        break;
    default:
        break;
    }
}

void MainWindow::serverConnectionError(const QString &text)
{
    // "-kill": the server is gone (or cannot be reached), the program's work
    // is done.
    if (killServerOnStart) {
        QCoreApplication::quit();
        return;
    }
    if (!m_serverKilledByUser && !serverUpdateInProgress())
        QMessageBox::critical(this, tr("Media server connection error"), text, QMessageBox::Ok);
    serverStateChanged(ssDisconnected);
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
    // The label repaints now, before the work that follows.
    QCoreApplication::processEvents();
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
