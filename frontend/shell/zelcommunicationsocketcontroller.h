#ifndef ZELCOMMUNICATIONSOCKETCONTROLLER_H
#define ZELCOMMUNICATIONSOCKETCONTROLLER_H

#include "serverstate.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QTcpSocket>

#include <atomic>
#include <functional>

class QTimer;
class ZelProcessWatcher;
class ZelTask;

// The frontend's end of the link: one TCP connection to port 1205 of the
// configured server, made, kept alive and made again on the link thread.
// A local server that does not run is started; a local server that runs but
// does not accept yet is waited for; a remote one that refuses is reported.
// A server program the link started that ends before it accepts could not
// start, and is reported at once; one that runs and takes no connection
// within SERVER_START_LIMIT_MS of its last sign of life (its start, or its
// log or output growing) is reported then, and a connection to a server
// elsewhere that is neither made nor refused is given up after
// CONNECT_LIMIT_MS. A server that takes the connection and leaves a ping or
// the request to shut down unanswered for its answer limit is taken as lost;
// a second such loss in a row names the port as held by a program that does
// not answer, and nothing is tried again by itself. A local server that ends
// within QUICK_END_MS of its connection QUICK_END_LIMIT times in a row is not
// started again by itself either. An error the socket reports while its
// connection stays up (a write that waited past WRITE_WAIT_MS) is no end of
// it. The main window hears of all this through connectionError() and
// serverStateChanged().
//
// Requests come from the task manager's thread through offerTask(), which
// numbers them and queues a copy that doSendTask() writes on the link thread.
// readPacket() splits the received bytes into replies, matches each to its
// request by sequence number and hands a copy to the reply executer.
//
// Every outcome the socket reports (connected, disconnected, an error, bytes
// to read) is handled later from the link thread's event loop, never inside
// the call that caused it: those calls hold the global link mutex, which the
// handlers take too.
//
// Locks: a request's mutex before the global link mutex; the link's own
// mutex (the connecting and link-up flags) is always taken last.
class ZelCommunicationSocketController : public QTcpSocket
{
    Q_OBJECT

public:
    static constexpr quint16 LINK_PORT = 1205;
    static constexpr int PING_INTERVAL_MS = 30000;
    // How long a ping, or the request to shut down, may go unanswered before
    // the connection is taken as lost: a server that hangs, or another
    // program on the link's port, takes the connection and never answers.
    // Any whole packet from the server answers a ping; the request to shut
    // down has no reply, and only the end of the connection answers it. A
    // ping waits behind the requests of every frontend the server executes
    // before it, so its limit is the longer.
    static constexpr int PING_ANSWER_LIMIT_MS = 60000;
    static constexpr int SHUTDOWN_ANSWER_LIMIT_MS = 30000;
    // After the request to shut down went unanswered for its limit, "-kill"
    // still waits this long for the server to stop, then gives up on it.
    static constexpr int SHUTDOWN_GRACE_MS = 10000;
    // A server program that "-kill" started and gives up on is asked to end
    // (SIGTERM) and, still running after this long, made to (SIGKILL).
    static constexpr int SERVER_END_WAIT_MS = 10000;
    // A server program that runs here and takes no connection this long
    // after its start (or after the link found it running) is reported: it
    // is stuck, and waiting on would keep the user waiting without a word.
    // Its log or output growing is a sign of life (a long upgrade of its
    // database at the first start of a new version) and the limit counts
    // from the last one.
    static constexpr int SERVER_START_LIMIT_MS = 60000;
    // A connection attempt that is neither made nor refused this long (a
    // host elsewhere that drops packets) is given up; the system's own limit
    // is about two minutes.
    static constexpr int CONNECT_LIMIT_MS = 15000;
    // A connection that ends this soon after it was made, QUICK_END_LIMIT
    // times in a row, is a server that crashes on its first requests:
    // starting it again would only crash it again.
    static constexpr int QUICK_END_MS = 10000;
    static constexpr int QUICK_END_LIMIT = 3;
    // Connections lost in a row because nothing answered: at this many the
    // port is held by a program that does not answer.
    static constexpr int SILENT_LOSS_LIMIT = 2;
    static constexpr int ATTEMPT_LIMIT = 5;
    static constexpr int UPDATE_ATTEMPT_LIMIT = 300;
    static constexpr int WRITE_PIECE_SIZE = 32768;
    static constexpr int WRITE_WAIT_MS = 30000;
    // While the link waits for a server to accept, its port is tried this
    // often; the retry table's delay is only the longest wait. A server on
    // this computer is tried more often: a refused try costs nothing there,
    // and a server just started accepts within a fraction of a second.
    static constexpr int READY_PROBE_MS = 100;
    static constexpr int LOCAL_READY_PROBE_MS = 20;

    // The link. With create set (the link thread's call) it is made when
    // there is none; otherwise the call waits until the link thread made it.
    static ZelCommunicationSocketController *instance(bool create);
    // Waits until the link exists; false when giveUp() said so first (it is
    // asked every 100 ms, and whenever the link's wait condition is woken).
    static bool waitForInstance(const std::function<bool()> &giveUp);

    // Offers a request to the link, with the request's own mutex held by the
    // caller. False while the link is not connected (or not made yet);
    // otherwise the request takes the next sequence number and a copy is
    // queued for writing.
    static bool offerTask(ZelTask *task);
    // The same for this link.
    bool sendTask(ZelTask *task);

    ~ZelCommunicationSocketController() override;

    // Closes the connection gracefully; the end is reported as a
    // disconnection.
    void disconnectFromServer();

    // The user-level text of a socket error.
    static QString socketErrorText(QAbstractSocket::SocketError error);

    // The server program the link starts when the local server does not run:
    // "CorvaneServer" beside this program unless set otherwise (tests).
    static QString serverProgramPath();
    static void setServerProgramPath(const QString &path);

    // Divides every retry delay (1000, 5000, 10000 ms...) by this much, so a
    // test can walk the retry table without waiting for minutes; 1 normally.
    static void setRetryDelayDivisor(int divisor);
    // Multiplies every retry delay by this much, so a test can tell a step
    // taken at once from one taken after its delay; 1 normally.
    static void setRetryDelayMultiplier(int multiplier);

    // For tests: the ping interval, and one answer limit for the ping and
    // the request to shut down alike (0: each its own limit above).
    static void setKeepAliveTiming(int pingIntervalMs, int answerLimitMs);
    // For tests: how long a write waits for the socket to take its bytes
    // (0: WRITE_WAIT_MS).
    static void setWriteWait(int ms);

    // For a program that only asks the server to shut down ("-kill"): once
    // that request has been handed to the link, the link starts no server
    // program and its next loss of the connection is reported as a
    // connection error, so the program can end. Each error that ends such
    // a program closes with a line saying that the server was not shut
    // down (notShutDownText()); a server program the link started and gave
    // up on is ended first.
    static void setEndAfterShutdown(bool end);
    static bool endAfterShutdown();
    // The connection error that reports the end of the link after that
    // request: the server has shut down.
    static QString serverShutDownText();
    // The connection errors about a local server program, each followed by
    // logNote, which names its log or says what the program printed
    // (serverLogNote()): it ended before it accepted a connection; it runs
    // and took no connection within SERVER_START_LIMIT_MS; its connections
    // keep ending right after it starts.
    static QString serverEndedText(const QString &logNote);
    static QString serverTookNoConnectionText(const QString &logNote);
    static QString serverKeepsStoppingText(const QString &logNote);
    // The connection error of a port that is held by a program that takes
    // connections and never answers.
    static QString portHeldText();
    // The connection error of a connection that was up and ended.
    static QString connectionLostText(const QString &reason);
    // The reason given for a connection lost because the server answered
    // nothing for limitMs.
    static QString silenceReason(int limitMs);
    // The connection error of an attempt to reach host that was neither made
    // nor refused within limitMs.
    static QString connectTimeoutText(const QString &host, int limitMs);
    // The connection error after the request to shut down went unanswered
    // for limitMs: the server may still stop, and the connection is kept so
    // that its end is still seen.
    static QString shutdownUnansweredText(int limitMs);
    // The connection error once the server, asked to shut down, did not stop
    // within the further graceMs either.
    static QString shutdownGraceOverText(int graceMs);
    // The last line of an error that ends "-kill": the server was not shut
    // down, and what became of the server program it started, when it
    // ended one (its process id; 0 for none).
    static QString notShutDownText(qint64 endedPid, bool ended);
    // Whether the connection error says that a program runs on the link's
    // port, or as the local server, and does not answer.
    static bool saysProgramDoesNotAnswer(const QString &text);
    // Where the server program's output goes when the link starts it. It is
    // kept below the logger's size, in parts as a log is (rotated in place,
    // as the program keeps writing to it), when the link starts a server
    // program, at its waits for one and at every ping.
    static QString serverOutputPath();

    // True while a server program runs on this computer: its single-instance
    // guard answers on one of its ports, or a process of its name runs.
    static bool localServerRuns();

    // Whether the configured server host is this computer.
    static bool isServerLocal();

    // The number of the current connection attempt; every report of the
    // socket is handled with the attempt it belongs to. Link thread only.
    quint64 attempt() const { return m_generation; }

    // What the socket reported, with the attempt it belonged to, handled
    // from the link thread's event loop: a report of an attempt that a newer
    // one has replaced changes nothing.
    void socketConnected(quint64 generation);
    void socketDisconnected(quint64 generation);
    void socketError(quint64 generation, QAbstractSocket::SocketError socketError);

    // For tests: how long a connection attempt may go on (0: CONNECT_LIMIT_MS
    // after the retry delays' scaling).
    static void setConnectLimit(int ms);

signals:
    void connectionError(const QString &text);
    void serverStateChanged(serverState state);
    void doSendTaskSignal(ZelTask *task);
    // A request's packet has been handed to the system whole.
    void requestWritten(int taskType);

public slots:
    // One connection attempt (see the retry table in the source).
    void connect();
    void reconnect();
    void startServer();

private slots:
    void error(QAbstractSocket::SocketError socketError);
    void connected();
    void disconnected();
    void sendPing();
    void readPacket();
    void doSendTask(ZelTask *task);
    void auxiliaryConnect();

private:
    ZelCommunicationSocketController();

    bool sendTaskLocked(ZelTask *task);
    int retryDelay(int ms) const;
    // The next step after a failed attempt (startServer() or
    // auxiliaryConnect()) after ms of the retry table. There is one pending
    // step at most: a newer one replaces it, and an attempt that starts or a
    // connection that is made cancels it.
    void scheduleRetry(int ms, void (ZelCommunicationSocketController::*step)());
    // The next attempt once the server accepts, at most ms of the retry
    // table later: its port is tried every READY_PROBE_MS (for a local
    // server LOCAL_READY_PROBE_MS) meanwhile. Pending
    // like a step of scheduleRetry().
    void waitForServer(int ms);
    void probeServer();
    void stopWaitingForServer();
    // The host of the next attempt: "localhost" is 127.0.0.1.
    static QString connectionHost();
    void setConnecting(bool connecting);
    void setLinkUp(bool up);
    // Closes what is left of the connection before a new attempt; a
    // connection that was up is reported ended now, with the requests sent
    // on it, since its own report will come for a replaced attempt.
    void closeForNewAttempt();
    // Throws away whatever is left of the received bytes.
    void clearReceiveBuffer();
    // Ends the link after a broken packet.
    void dropConnection();
    // After the shut-down request of setEndAfterShutdown(): reports the end
    // of the link once, instead of trying again.
    bool reportEndAfterShutdown();
    // The server program just started (its process id), watched until the
    // link connects; its end before that is serverProgramEnded().
    void watchServerProgram(qint64 pid);
    void stopWatchingServerProgram();
    void serverProgramEnded();
    // Whether the server program the link started still runs, as far as its
    // watch tells; one not found by name (a script) counts too.
    bool serverProgramRuns() const;
    // Names the server's log when the program wrote it since its start, or
    // says that it wrote none and shows the last lines it printed.
    QString serverLogNote() const;
    // Reports a local server the link gives up on, and stops trying.
    void giveUpOnServer(const QString &text);
    // Emits connectionError(text) for an error after which nothing more is
    // tried; with setEndAfterShutdown() it ends a server program the link
    // started that still runs, and the text closes with notShutDownText().
    void reportConnectionError(const QString &text);
    // Ends the server program the link started last if it still runs;
    // the line for notShutDownText().
    QString endOwnServerProgram();
    // "-kill": the server did not stop within the grace after its request
    // to shut down went unanswered.
    void shutdownGraceOver();
    // Moves the start limit to SERVER_START_LIMIT_MS after the last growth
    // of the server's log or output, when that is later.
    void noteServerSignsOfLife();
    // Keeps the server's output file within its bound.
    void boundServerOutput();
    // The connection that was up has ended; counts the quick ends.
    void noteConnectionEnd();
    // Counts the end of a connection made when clock started: one that came
    // within the quick-end time adds to the quick ends in a row, any other
    // ends the row.
    void countConnectionEnd(QElapsedTimer &clock);
    // The connection attempt has gone on for its limit.
    void connectTookTooLong();
    // A request of that type has been written: a ping or the request to
    // shut down starts the wait for its answer, unless one runs already.
    void awaitAnswer(int taskType);
    void stopAwaitingAnswer();
    // The answer limit has passed: the connection is taken as lost.
    void answerMissing();

    QTimer *m_pingTimer = nullptr;
    // The pending step of scheduleRetry(), run when m_retryTimer fires.
    QTimer *m_retryTimer = nullptr;
    void (ZelCommunicationSocketController::*m_retryStep)() = nullptr;
    // The readiness wait of waitForServer(): its probe connection, the time
    // it ends and the timer of the next try.
    QTcpSocket *m_probe = nullptr;
    QTimer *m_probeTimer = nullptr;
    QDeadlineTimer m_readyDeadline;
    bool m_waitingForServer = false;
    // Received bytes not yet taken; m_receiveOffset is where the next packet
    // starts, so taking a packet does not move the rest.
    QByteArray m_receiveBuffer;
    qsizetype m_receiveOffset = 0;
    int m_attemptCount = 0;
    QMutex m_mutex;
    bool m_connecting = false;
    // Set when the connection is made, cleared as soon as it ends: whether
    // offered requests are taken.
    bool m_linkUp = false;
    // Counts connection attempts, so an outcome that reaches the handlers
    // after a newer attempt started is known for an old one.
    quint64 m_generation = 0;
    // The server program the link started last, until the link connects.
    ZelProcessWatcher *m_serverProgram = nullptr;
    // Runs while a written ping or request to shut down waits for its
    // answer; m_awaitingEnd while that is the request to shut down, which
    // only the end of the connection answers.
    QTimer *m_answerTimer = nullptr;
    bool m_awaitingEnd = false;
    // When the server program the link started last began, and until when
    // it may take no connection (forever while none is waited for).
    QDateTime m_serverStartTime;
    QDeadlineTimer m_startDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    bool m_serverOutputCaptured = false;
    // Where that program's output begins in the output file, and whether the
    // file was rotated since (its start is then in the first part).
    qint64 m_serverOutputStart = 0;
    bool m_serverOutputRotated = false;
    // The server program the link started last, for as long as it runs,
    // connected or not: "-kill" ends it when it gives up on it.
    ZelProcessWatcher *m_ownServerProgram = nullptr;
    // "-kill" waits for the server to stop after its request to shut down
    // went unanswered.
    QTimer *m_graceTimer = nullptr;
    // The program the link started accepted a connection.
    bool m_serverProgramAccepted = false;
    // It accepted the readiness probe's connection, when.
    QElapsedTimer m_probeAcceptedClock;
    // Runs while the connection made last is up.
    QElapsedTimer m_connectionClock;
    // The connection that was up ended, not yet taken up by error().
    bool m_connectionEnded = false;
    int m_quickEnds = 0;
    int m_silentLosses = 0;
    QTimer *m_connectTimer = nullptr;
    bool m_unansweredReported = false;
    // The server was asked to shut down with setEndAfterShutdown() set.
    std::atomic<bool> m_shutdownSent { false };
    bool m_endReported = false;
};

#endif // ZELCOMMUNICATIONSOCKETCONTROLLER_H
