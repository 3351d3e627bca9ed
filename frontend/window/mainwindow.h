#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "serverstate.h"
#include "zeldiscoveredpeer.h"
#include "zellibrary.h"
#include "zeltask.h"
#include "zeltaskeventlistener.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QTimer;
class Ui_MainWindow;
class ZelAboutWidget_v2;
class ZelCommunicationSocketThread;
class ZelComingSoonWidget;
class ZelHelpEULA;
class ZelHelpLibrary;
class ZelNetworkDiscovery;
class ZelSettingsDialog;
class ZelSingleInstance;
class ZelSourcesModel;
class ZelUpdater;
class ZelUpdaterProgress;

class MainWindow;

// The program's process-wide values, set by main() while the program starts.
// The one main window (none until main() built it).
extern MainWindow *mainWindowInstance;
// "-kill" was given: the window only asks the server to shut down and the
// program ends when the link is lost.
extern bool killServerOnStart;
// The single-instance guard main() owns (none until it made it).
extern ZelSingleInstance *singleInstanceGuard;

// The frontend's main window and the owner of its long-lived parts: the
// form, the link thread, the update checker, the tray icon, the menus, the
// help pages, the libraries model and the discovery of servers. It is also
// the listener for server-wide events: its own replies and every progress
// message of the server.
//
// Built by main(), completed by finishUi() before the event loop runs.
class MainWindow : public QMainWindow, public ZelTaskEventListener
{
    Q_OBJECT

public:
    static constexpr int DISCOVERY_INTERVAL_MS = 1000;
    // How long closing leaves the link to send the server's shut-down request
    // before the program quits.
    static constexpr int QUIT_AFTER_SHUTDOWN_MS = 500;
    // The longest wait of endProgram() for the server's shut-down request to
    // be written.
    static constexpr int SHUTDOWN_WRITE_WAIT_MS = 2000;

    MainWindow(QWidget *parent, bool silent);
    ~MainWindow() override;

    // The second start-up stage: the link thread, the reply executer, the
    // tray, menus and library page, the first requests and the update check.
    void finishUi();

    // Whether the user asked the server to update itself; the link tries
    // longer meanwhile.
    bool isServerUpdateInProgress() const;

    // The programs discovery found last (frontends too); every server among
    // them is recorded in the known servers.
    QList<ZelDiscoveredPeer> networkDevices();

    // Replies to this window's requests and the server's progress messages.
    void executeTask(ZelTask *task, QDataStream *stream) override;

    // Whether the platform offers a tray; QSystemTrayIcon's own answer unless
    // a test gives another (an empty function puts the platform's back).
    static void setSystemTrayCheck(std::function<bool()> check);
    static bool isSystemTrayAvailable();

    // The message handler the logger replaced at start-up; the window's
    // destruction puts it back.
    static void setPreviousMessageHandler(QtMessageHandler handler);

signals:
    // The window went to the tray.
    void appWasHidden();
    // It came back from the tray.
    void appWasShown();

public slots:
    // Ends the event loop without asking any window (the stop file is gone,
    // or "-kill" is done): the window's place is stored and, when the user
    // wants it, a local server is asked to shut down, the loop ending once
    // that request is written (at most SHUTDOWN_WRITE_WAIT_MS later).
    void endProgram();

    void customShow();
    void showWindow();
    void bringToFront();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void findNetworkDevices();
    void doNewSource();
    void doAddToSource();
    void doCleanup();
    void doSearchCoverArt();
    void doShowListEdit();
    void doDeleteLibrary();
    void doRescanLibrary();
    void doCut();
    void doCopy();
    void doPaste();
    void doDelete();
    void doSelectAll();
    void doSelectNone();
    void showColumsSort();
    void showTagEditor();
    void doAbout();
    void doEULA();
    void doShowLibraryHelp();
    void doShowSettings();
    void doClickButtonConnected();
    void reconnect();
    void askServerSettings();
    void cancelProcesses();
    void rescanLibrary(ZelLibrary library);
    void showBugReporterDialog();

    // The update check.
    void doCheckForNewVersion();
    void doManualCheckForNewVersion();
    void updateAvailable(const QString &version, const QString &description, const QString &url);
    void updateUnavailable(const QString &version, const QString &description, const QString &url);
    void startDownload();

    // The link's reports.
    void serverStateChanged(serverState state);
    void serverConnectionError(const QString &text);

    // The progress display at the bottom of the window.
    void startAbstractProgress(const QString &text = QString());
    void startProgress(const QString &text = QString(), bool indeterminate = false);
    void stopProgress();
    void setProgress(int value);
    void setProgressText(const QString &text);
    void refreshData();

    // Writing edited tags into the files, and the UPnP restart.
    void embedTagsClicked();
    void upEmbedTagButton();
    void warningDialogClosed(bool doNotShowAgain, bool embedTags);
    void restartServer();
    void serverRestarted();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initMainMenu();
    void initMainStack();
    void initLibraryPage();
    // Adds a library (newLibrary) or folders to the current page's library.
    void addSource(bool newLibrary);
    // The settings dialog's signals to this window and the library area.
    void connectSettingsDialog(ZelSettingsDialog *dialog);
    // Whether a server job is shown: actions that start one refuse then.
    bool refuseWhileBusy();
    // The requests of a new connection: progress listening, the server's
    // version and its settings "EmbedTags", "Transcoding" and "Port", each
    // unless the last one asked still waits unsent from a connection that
    // ended or went out on the latest connection already.
    void askFirstRequests();
    // Window/Maximized and Window/Rect.
    void storeWindowPlace();
    // The link wrote a request: the end waits for the server's shut-down.
    void requestWritten(int taskType);
    // The code of every exit of the ending program, whichever comes last:
    // m_killExitCode with "-kill", else 0.
    int endExitCode() const;
    void tellKillWait(serverState state);

    Ui_MainWindow *ui = nullptr;
    ZelSourcesModel *m_sourcesModel = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    ZelUpdater *m_updater = nullptr;
    ZelComingSoonWidget *m_comingSoon = nullptr;
    ZelAboutWidget_v2 *m_aboutPage = nullptr;
    ZelHelpLibrary *m_libraryHelpPage = nullptr;
    ZelHelpEULA *m_eulaPage = nullptr;
    QPointer<ZelUpdaterProgress> m_updaterProgress;
    QString m_progressText;
    ZelCommunicationSocketThread *m_linkThread = nullptr;
    bool m_refreshAfterStop = false;
    bool m_silent = false;
    bool m_ignorePercentages = true;
    bool m_serverKilledByUser = false;
    bool m_manualUpdateCheck = false;
    // Whether the server updates itself lives in the process-wide flag
    // serverUpdateInProgress(), which the link reads.
    bool m_changesToEmbed = false;
    bool m_serverEmbedsTags = false;
    bool m_serverTranscodes = false;
    bool m_quitAfterEmbedding = false;
    bool m_connected = false;
    // The user asked for the link to connect anew: the end of the
    // connection that follows is no loss of the server.
    bool m_reconnectAsked = false;
    // The link reported an error and made no further attempt: no reconnect
    // is under way, whatever was asked before (serverConnectionError).
    bool m_linkGaveUp = false;
    // What the status bar says while the link is down and nothing is tried
    // (set by serverConnectionError(), "Not connected" where no error told
    // more); empty while the link is up or at work.
    QString m_linkDownStatus;
    // endProgram() ran: the event loop is ending.
    bool m_ending = false;
    // "-kill" ends with this code: 0 only once the server has shut down.
    int m_killExitCode = 1;
    // The last wait "-kill" named on the terminal.
    serverState m_killWaitTold = ssDisconnected;
    QAction *m_cutAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_pasteAction = nullptr;
    ZelNetworkDiscovery *m_discovery = nullptr;
    QList<ZelDiscoveredPeer> m_discoveredDevices;
    QTimer *m_discoveryTimer = nullptr;
    QString m_serverPlatform;
    // The requests askFirstRequests() queued last.
    ZelTaskPtr m_progressRequest;
    ZelTaskPtr m_versionRequest;
    ZelTaskPtr m_settingsRequest;
};

#endif // MAINWINDOW_H
