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
