#ifndef ZELMAINCONTROLLER_H
#define ZELMAINCONTROLLER_H

#include "zeldevicemonitor.h"
#include "zelffmpegstream.h"
#include "zelsearchmediatask.h"
#include "zelstreamwatchdog.h"
#include "zelstreamwatchdoghook.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include <functional>

class ZelCommunicationServerController;
class ZelDbMediaServerController;
class ZelLibrariesWatcher;
class ZelNetworkDiscovery;
class ZelNetworkSharesWatcher;

// Keeps the server running once main has built it: it starts the link server
// for frontends, the UPnP media server and the discovery answers, wires the
// library watchers and the device monitor, runs the stream watchdog and the
// stop-file check, turns folder and location reports into scan jobs, and
// carries out the orderly shut-down.
//
// It lives on the main thread; every slot runs there. stopProgram may be
// called from any thread and moves itself onto the main thread, so the
// shut-down's attempt counter is only ever touched there.
class ZelMainController : public QObject, public ZelStreamWatchdogHook
{
    Q_OBJECT

public:
    // Made on the first call (with that parent; later arguments are ignored).
    static ZelMainController *instance(QObject *parent = nullptr);
    ~ZelMainController() override;

    // Called by transcoding streams from their own threads around each wait
    // on a system semaphore: arm with a time-out before, disarm after (and in
    // the stream's destructor). The controller installs itself as the
    // streams' hook when it is built.
    void requestSetStream(ZelFfmpegStream *stream, int timeout) override;
    void requestResetStream(ZelFfmpegStream *stream) override;

    // The Qt message handler to put back when the process exits.
    void setPreviousMessageHandler(QtMessageHandler handler);

    // The start could not make the stop file: its first check then stops
    // the server, and the stop gives that as its reason.
    void setStopFileNotMade();

    // How the shut-down ends the process; by default at once with the code,
    // without returning to the event loop or unwinding main.
    using ExitFunction = std::function<void(int)>;
    void setExitFunction(ExitFunction exitFunction);

    ZelStreamWatchdog &streamWatchdog() { return m_watchdog; }

    // The orderly stop, with the reason the terminal's last line gives
    // ("its stop file was removed"); the first reason given is kept. Safe
    // from any thread.
    void requestStop(const QString &reason);

    // The scan jobs for one changed folder: first a recursive rescan of each
    // sub-folder that is new on disk (present, but holding no stored track)
    // or gone (stored tracks, but no longer present), then the folder itself
    // without recursion and with the closing report. Folders are compared by
    // whole path elements, so a present "Rock" does not hide a vanished
    // "Rockabilly".
    static QList<ZelSearchMediaTask> changedFolderTasks(
        const QString &folder, const QStringList &knownFolders, const QStringList &presentFolders);
    // The sub-folders directly in folder (hidden ones too) as folder + "/" + name.
    static QStringList presentSubFolders(const QString &folder);

signals:
    // Connected by main to the application's quit(); never emitted here.
    void quitProgram();

public slots:
    void stopProgram();
    // SIGINT or SIGTERM: the same orderly stop.
    void stopOnSignal(int signalNumber);

private slots:
    void directoriesChanged(const QStringList &dirs);
    void locationAvailable(const QString &location, const QString &name);
    void locationUnavailable(const QString &location);
    void checkSemaphores();
    void setStream(ZelFfmpegStream *stream, int timeout);
    void resetStream(ZelFfmpegStream *stream);
    void cancelTasks();
    void checkForStopFile();

private:
    explicit ZelMainController(QObject *parent);
    void init();
    void stopWatchers();
    bool allJobsIdle() const;
    void exitProgram();

    ZelDeviceMonitor m_deviceMonitor;
    ZelDbMediaServerController *m_mediaServer;
    ZelCommunicationServerController *m_communicationServer;
    ZelStreamWatchdog m_watchdog;
    QTimer m_stopFileTimer;
    QTimer m_retryTimer;
    ZelNetworkDiscovery *m_networkDiscovery = nullptr;
    ZelNetworkSharesWatcher *m_sharesWatcher = nullptr;
    ZelLibrariesWatcher *m_librariesWatcher = nullptr;

    // 0 at start; counts the attempts that scheduled a retry; -1 once the
    // exit has begun. Main thread only.
    int m_stopAttempts = 0;
    // Why the stop began, for the terminal. Main thread only.
    QString m_stopReason;
    bool m_stopFileMade = true;
    QtMessageHandler m_previousMessageHandler = nullptr;
    ExitFunction m_exit;
};

#endif // ZELMAINCONTROLLER_H
