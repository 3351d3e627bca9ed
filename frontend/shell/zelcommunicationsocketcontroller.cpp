#include "zelcommunicationsocketcontroller.h"

#include "appstoredir.h"
#include "frontendglobals.h"
#include "logger.h"
#include "pkthead.h"
#include "processutils.h"
#include "zelprocesswatcher.h"
#include "zelsettings.h"
#include "zelsingleinstance.h"
#include "zeltask.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QTimer>
#include <QWaitCondition>

#include <memory>
#include <new>

namespace {

const QString serverProgramName = QStringLiteral("CorvaneServer");

// Guarded by the global link mutex.
ZelCommunicationSocketController *&instancePointer()
{
    static ZelCommunicationSocketController *link = nullptr;
    return link;
}

QString &serverProgramOverride()
{
    static QString path;
    return path;
}

std::atomic<bool> &endAfterShutdownFlag()
{
    static std::atomic<bool> end { false };
    return end;
}

std::atomic<int> &retryDivisor()
{
    static std::atomic<int> divisor { 1 };
    return divisor;
}

std::atomic<int> &retryMultiplier()
{
    static std::atomic<int> multiplier { 1 };
    return multiplier;
}

std::atomic<int> &pingInterval()
{
    static std::atomic<int> ms { ZelCommunicationSocketController::PING_INTERVAL_MS };
    return ms;
}

// One answer limit for the ping and the request to shut down, 0 for their
// own. For tests only, the environment variable
// CORVANE_TEST_LINK_ANSWER_LIMIT_MS sets it: a test that runs the whole
// program against a port that never answers need not wait the full limit.
std::atomic<int> &answerLimitOverride()
{
    static std::atomic<int> ms { qMax(0, qEnvironmentVariableIntValue("CORVANE_TEST_LINK_ANSWER_LIMIT_MS")) };
    return ms;
}

std::atomic<int> &connectLimitOverride()
{
    static std::atomic<int> ms { 0 };
    return ms;
}

std::atomic<int> &writeWaitOverride()
{
    static std::atomic<int> ms { 0 };
    return ms;
}

QString serverLogPath()
{
    return appStoreDir() + QStringLiteral("backend.log");
}

QString portInUseText()
{
    return QStringLiteral("Looks like some program already uses port %1")
        .arg(ZelCommunicationSocketController::LINK_PORT);
}

// At most maxBytes of the file from offset from on, its last ones; *cut
// tells that bytes after from were left out.
QByteArray readTail(const QString &path, qint64 from, qint64 maxBytes, bool *cut)
{
    QFile file(path);
    if (maxBytes <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    qint64 start = qBound<qint64>(0, from, size);
    if (size - start > maxBytes) {
        start = size - maxBytes;
        *cut = true;
    }
    file.seek(start);
    return file.read(size - start);
}

// The last lines the program printed into its output file since from (an
// offset in the file), read from the end only. After a rotation of the file
// that start is in its first part, whose end is read too.
QStringList lastLines(const QString &path, qint64 from, bool rotated, int count)
{
    constexpr qint64 tailBytes = 4096;
    bool cut = false;
    QByteArray bytes = readTail(path, rotated ? 0 : from, tailBytes, &cut);
    if (rotated && !cut)
        bytes.prepend(readTail(Logger::logPartName(path, 1), from, tailBytes - bytes.size(), &cut));
    QStringList lines;
    const QStringList all = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'));
    // A first line cut short is not shown.
    for (qsizetype i = cut ? 1 : 0; i < all.size(); ++i) {
        const QString line = all.at(i).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.mid(qMax<qsizetype>(0, lines.size() - count));
}

int answerLimit(bool shutdown)
{
    const int ms = answerLimitOverride().load();
    if (ms > 0)
        return ms;
    return shutdown ? ZelCommunicationSocketController::SHUTDOWN_ANSWER_LIMIT_MS
                    : ZelCommunicationSocketController::PING_ANSWER_LIMIT_MS;
}

} // namespace

ZelCommunicationSocketController *ZelCommunicationSocketController::instance(bool create)
{
    QMutexLocker locker(&linkMutex());
    ZelCommunicationSocketController *&link = instancePointer();
    if (!link && create) {
        link = new ZelCommunicationSocketController;
        linkWaitCondition().wakeAll();
    }
    while (!link)
        linkWaitCondition().wait(&linkMutex());
    return link;
}

bool ZelCommunicationSocketController::waitForInstance(const std::function<bool()> &giveUp)
{
    QMutexLocker locker(&linkMutex());
    while (!instancePointer()) {
        if (giveUp && giveUp())
            return false;
        linkWaitCondition().wait(&linkMutex(), 100);
    }
    return true;
}

bool ZelCommunicationSocketController::offerTask(ZelTask *task)
{
    QMutexLocker locker(&linkMutex());
    ZelCommunicationSocketController *link = instancePointer();
    return link && link->sendTaskLocked(task);
}

bool ZelCommunicationSocketController::sendTask(ZelTask *task)
{
    QMutexLocker locker(&linkMutex());
    return sendTaskLocked(task);
}

bool ZelCommunicationSocketController::sendTaskLocked(ZelTask *task)
{
    if (!task)
        return false;
    {
        // The socket belongs to the link thread: whether it is connected is
        // known from the flag its handlers keep.
        QMutexLocker locker(&m_mutex);
        if (!m_linkUp)
            return false;
    }
    task->seqNumber = ++linkSequenceCounter();
    if (task->taskType == ttShutdownServer && endAfterShutdownFlag().load())
        m_shutdownSent.store(true);
    emit doSendTaskSignal(new ZelTask(*task));
    return true;
}

ZelCommunicationSocketController::ZelCommunicationSocketController()
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<ZelTask *>("ZelTask*");
    qRegisterMetaType<serverState>("serverState");

    // The socket reports from inside calls made with the global link mutex
    // held (connecting, writing, closing). Each report is noted with the
    // connection it belongs to and handled from the event loop.
    QObject::connect(this, &QAbstractSocket::connected, this, [this] {
        // Noted here, not in the handler: a program that takes the
        // connection and ends at once has accepted, even when the end is
        // seen before the handler runs.
        m_connectionClock.start();
        if (m_serverProgram)
            m_serverProgramAccepted = true;
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { socketConnected(generation); }, Qt::QueuedConnection);
    });
    QObject::connect(this, &QAbstractSocket::disconnected, this, [this] {
        setLinkUp(false);
        noteConnectionEnd();
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { socketDisconnected(generation); }, Qt::QueuedConnection);
    });
    QObject::connect(this, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // Reported with the connection still up (a write that waited past
        // its time), an error is no end of it: an end is reported as a
        // disconnection, right after its error.
        if (state() != QAbstractSocket::ConnectedState) {
            setLinkUp(false);
            noteConnectionEnd();
        }
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this, [this, generation, e] { socketError(generation, e); }, Qt::QueuedConnection);
    });
    QObject::connect(this, &QIODevice::readyRead, this, &ZelCommunicationSocketController::readPacket,
        Qt::QueuedConnection);
    QObject::connect(this, &ZelCommunicationSocketController::doSendTaskSignal, this,
        &ZelCommunicationSocketController::doSendTask, Qt::QueuedConnection);

    m_pingTimer = new QTimer;
    QObject::connect(m_pingTimer, &QTimer::timeout, this, &ZelCommunicationSocketController::sendPing);
    m_answerTimer = new QTimer;
    m_answerTimer->setSingleShot(true);
    QObject::connect(m_answerTimer, &QTimer::timeout, this, &ZelCommunicationSocketController::answerMissing);
    m_connectTimer = new QTimer;
    m_connectTimer->setSingleShot(true);
    QObject::connect(
        m_connectTimer, &QTimer::timeout, this, &ZelCommunicationSocketController::connectTookTooLong);
    m_graceTimer = new QTimer;
    m_graceTimer->setSingleShot(true);
    QObject::connect(
        m_graceTimer, &QTimer::timeout, this, &ZelCommunicationSocketController::shutdownGraceOver);
    m_retryTimer = new QTimer;
    m_retryTimer->setSingleShot(true);
    QObject::connect(m_retryTimer, &QTimer::timeout, this, [this] {
        const auto step = m_retryStep;
        m_retryStep = nullptr;
        if (step)
            (this->*step)();
    });

    // The readiness probe reports later, from the event loop: its outcome may
    // come inside connectToHost().
    m_probe = new QTcpSocket;
    m_probeTimer = new QTimer;
    m_probeTimer->setSingleShot(true);
    QObject::connect(m_probeTimer, &QTimer::timeout, this, &ZelCommunicationSocketController::probeServer);
    // Noted at once, as the link's own connection is: the program that took
    // the probe's connection has accepted one, even when it ends before the
    // probe's handler runs.
    QObject::connect(m_probe, &QAbstractSocket::connected, this, [this] {
        if (m_serverProgram)
            m_probeAcceptedClock.start();
    });
    QObject::connect(
        m_probe, &QAbstractSocket::connected, this,
        [this] {
            m_probe->abort();
            if (!m_waitingForServer)
                return;
            stopWaitingForServer();
            Logger::message(QStringLiteral("The media server accepts connections"));
            auxiliaryConnect();
        },
        Qt::QueuedConnection);
    QObject::connect(
        m_probe, &QAbstractSocket::errorOccurred, this,
        [this] {
            m_probe->abort();
            if (!m_waitingForServer)
                return;
            if (m_readyDeadline.hasExpired()) {
                stopWaitingForServer();
                auxiliaryConnect();
                return;
            }
            const int interval = isServerLocal() ? LOCAL_READY_PROBE_MS : READY_PROBE_MS;
            m_probeTimer->start(int(qMin<qint64>(interval, m_readyDeadline.remainingTime())));
        },
        Qt::QueuedConnection);
}

ZelCommunicationSocketController::~ZelCommunicationSocketController()
{
    {
        QMutexLocker locker(&linkMutex());
        if (instancePointer() == this)
            instancePointer() = nullptr;
    }
    delete m_serverProgram;
    delete m_ownServerProgram;
    delete m_pingTimer;
    delete m_graceTimer;
    delete m_answerTimer;
    delete m_connectTimer;
    delete m_retryTimer;
    delete m_probeTimer;
    delete m_probe;
}

QString ZelCommunicationSocketController::serverProgramPath()
{
    const QString path = serverProgramOverride();
    if (!path.isEmpty())
        return path;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + serverProgramName;
}

void ZelCommunicationSocketController::setServerProgramPath(const QString &path)
{
    serverProgramOverride() = path;
}

void ZelCommunicationSocketController::setRetryDelayDivisor(int divisor)
{
    retryDivisor().store(qMax(1, divisor));
}

void ZelCommunicationSocketController::setRetryDelayMultiplier(int multiplier)
{
    retryMultiplier().store(qMax(1, multiplier));
}

void ZelCommunicationSocketController::setKeepAliveTiming(int pingIntervalMs, int answerLimitMs)
{
    pingInterval().store(qMax(1, pingIntervalMs));
    answerLimitOverride().store(qMax(0, answerLimitMs));
}

void ZelCommunicationSocketController::setWriteWait(int ms)
{
    writeWaitOverride().store(qMax(0, ms));
}

void ZelCommunicationSocketController::setEndAfterShutdown(bool end)
{
    endAfterShutdownFlag().store(end);
}

bool ZelCommunicationSocketController::endAfterShutdown()
{
    return endAfterShutdownFlag().load();
}

QString ZelCommunicationSocketController::serverShutDownText()
{
    return QStringLiteral("The media server has shut down.");
}

QString ZelCommunicationSocketController::serverEndedText(const QString &logNote)
{
    return QStringLiteral("The media server could not be started: its program ended before it accepted "
                          "connections. ")
        + logNote;
}

QString ZelCommunicationSocketController::serverTookNoConnectionText(const QString &logNote)
{
    return QStringLiteral("The media server was started but took no connection within %1 s. ")
               .arg(SERVER_START_LIMIT_MS / 1000)
        + logNote;
}

QString ZelCommunicationSocketController::serverKeepsStoppingText(const QString &logNote)
{
    return QStringLiteral("The media server keeps stopping right after it starts, so it is not started "
                          "again; press Connect to try again. ")
        + logNote;
}

QString ZelCommunicationSocketController::portHeldText()
{
    return QStringLiteral("Another program, or a server that does not answer, holds port %1. Nothing is "
                          "tried again until you press Connect.")
        .arg(LINK_PORT);
}

QString ZelCommunicationSocketController::connectionLostText(const QString &reason)
{
    return QStringLiteral("The connection to the media server was lost: ") + reason;
}

QString ZelCommunicationSocketController::silenceReason(int limitMs)
{
    return QStringLiteral("the server did not answer for %1 s.").arg((limitMs + 999) / 1000);
}

QString ZelCommunicationSocketController::connectTimeoutText(const QString &host, int limitMs)
{
    return QStringLiteral("Unable to connect to media server: %1 did not answer within %2 s.")
        .arg(host)
        .arg((limitMs + 999) / 1000);
}

QString ZelCommunicationSocketController::shutdownUnansweredText(int limitMs)
{
    return QStringLiteral("The media server did not answer the request to shut down within %1 s (it may "
                          "hang, or another program uses port %2); it did not answer in time and may "
                          "still stop.")
        .arg((limitMs + 999) / 1000)
        .arg(LINK_PORT);
}

QString ZelCommunicationSocketController::shutdownGraceOverText(int graceMs)
{
    return QStringLiteral("The media server did not stop within %1 s more.").arg((graceMs + 999) / 1000);
}

QString ZelCommunicationSocketController::notShutDownText(qint64 endedPid, bool ended)
{
    if (endedPid <= 0)
        return QStringLiteral("The media server was not shut down.");
    if (ended)
        return QStringLiteral("The media server was not shut down; -kill ended the server program it had "
                              "started (process %1).")
            .arg(endedPid);
    return QStringLiteral("The media server was not shut down, and the server program -kill started "
                          "(process %1) could not be ended.")
        .arg(endedPid);
}

bool ZelCommunicationSocketController::saysProgramDoesNotAnswer(const QString &text)
{
    return text.startsWith(serverTookNoConnectionText(QString())) || text.startsWith(portHeldText())
        || text.startsWith(portInUseText());
}

QString ZelCommunicationSocketController::serverOutputPath()
{
    return appStoreDir() + QStringLiteral("backend-output.log");
}

void ZelCommunicationSocketController::setConnectLimit(int ms)
{
    connectLimitOverride().store(qMax(0, ms));
}

QString ZelCommunicationSocketController::serverLogNote() const
{
    // The server writes its log into the same store folder; one left by an
    // earlier run says nothing of this one.
    const QString log = serverLogPath();
    const QFileInfo info(log);
    if (info.exists() && (!m_serverStartTime.isValid() || info.lastModified() >= m_serverStartTime))
        return QStringLiteral("See its log: ") + log;
    const QStringList printed = m_serverOutputCaptured
        ? lastLines(serverOutputPath(), m_serverOutputStart, m_serverOutputRotated, 5)
        : QStringList();
    if (printed.isEmpty())
        return QStringLiteral("The program wrote no log.");
    return QStringLiteral("The program wrote no log; the last lines it printed:\n")
        + printed.join(QLatin1Char('\n'));
}

void ZelCommunicationSocketController::giveUpOnServer(const QString &text)
{
    Logger::error(text);
    m_retryTimer->stop();
    m_retryStep = nullptr;
    m_connectTimer->stop();
    stopWaitingForServer();
    stopWatchingServerProgram();
    if (state() != QAbstractSocket::UnconnectedState) {
        QMutexLocker link(&linkMutex());
        setLinkUp(false);
        abort();
    }
    // What the socket still reports of the attempt under way belongs to none.
    ++m_generation;
    m_attemptCount = 0;
    m_quickEnds = 0;
    m_startDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    setConnecting(false);
    reportConnectionError(text);
}

void ZelCommunicationSocketController::reportConnectionError(const QString &text)
{
    if (!endAfterShutdown()) {
        emit connectionError(text);
        return;
    }
    // "-kill" ends at this error. The server's end, should it come now, is
    // no shut-down any more.
    m_endReported = true;
    m_graceTimer->stop();
    emit connectionError(text + QLatin1Char('\n') + endOwnServerProgram());
}

QString ZelCommunicationSocketController::endOwnServerProgram()
{
    // A program that ended, or that the link did not start (found running,
    // or the one a started program gave way to), is left alone.
    if (!m_ownServerProgram || m_ownServerProgram->hasEnded())
        return notShutDownText(0, false);
    const qint64 pid = m_ownServerProgram->pid();
    Logger::message(
        QStringLiteral("Ending the media server program this program started (process %1)").arg(pid));
    const bool ended = m_ownServerProgram->end(SERVER_END_WAIT_MS);
    if (ended)
        Logger::message(QStringLiteral("The media server program (process %1) has ended").arg(pid));
    else
        Logger::error(QStringLiteral("The media server program (process %1) could not be ended").arg(pid));
    return notShutDownText(pid, ended);
}

void ZelCommunicationSocketController::shutdownGraceOver()
{
    if (m_endReported)
        return;
    Logger::error(QStringLiteral("The media server did not stop within %1 ms more").arg(SHUTDOWN_GRACE_MS));
    reportConnectionError(shutdownGraceOverText(SHUTDOWN_GRACE_MS));
}

void ZelCommunicationSocketController::noteServerSignsOfLife()
{
    if (m_startDeadline.isForever())
        return;
    QDateTime last;
    for (const QString &path : { serverLogPath(), serverOutputPath() }) {
        const QFileInfo info(path);
        if (info.exists() && (!last.isValid() || info.lastModified() > last))
            last = info.lastModified();
    }
    if (!last.isValid())
        return;
    const qint64 since = qMax<qint64>(0, last.msecsTo(QDateTime::currentDateTime()));
    const qint64 left = qint64(retryDelay(SERVER_START_LIMIT_MS)) - since;
    if (left <= m_startDeadline.remainingTime())
        return;
    m_startDeadline = QDeadlineTimer(left);
    Logger::message(QStringLiteral("The media server wrote to its log or output %1 ms ago: it may take a "
                                   "connection for %2 ms more")
                        .arg(since)
                        .arg(left));
}

void ZelCommunicationSocketController::boundServerOutput()
{
    if (!Logger::rotateAppendedFile(serverOutputPath()))
        return;
    Logger::message(QStringLiteral("The media server's output file was rotated"));
    m_serverOutputRotated = true;
}

void ZelCommunicationSocketController::noteConnectionEnd()
{
    if (!m_connectionClock.isValid())
        return;
    m_connectionEnded = true;
    countConnectionEnd(m_connectionClock);
}

void ZelCommunicationSocketController::countConnectionEnd(QElapsedTimer &clock)
{
    const bool quick = clock.elapsed() < retryDelay(QUICK_END_MS);
    clock.invalidate();
    m_quickEnds = quick ? m_quickEnds + 1 : 0;
    if (quick)
        Logger::message(QStringLiteral("The connection ended within %1 ms of being made (%2 in a row)")
                            .arg(retryDelay(QUICK_END_MS))
                            .arg(m_quickEnds));
}

bool ZelCommunicationSocketController::serverProgramRuns() const
{
    return m_serverProgram && m_serverProgram->isWatching();
}

bool ZelCommunicationSocketController::reportEndAfterShutdown()
{
    if (!m_shutdownSent.load())
        return false;
    setConnecting(false);
    if (!m_endReported) {
        m_endReported = true;
        m_graceTimer->stop();
        Logger::message(QStringLiteral("The server was asked to shut down: the link ends"));
        emit connectionError(serverShutDownText());
    }
    return true;
}

int ZelCommunicationSocketController::retryDelay(int ms) const
{
    return int(qint64(ms) * retryMultiplier().load() / retryDivisor().load());
}

void ZelCommunicationSocketController::scheduleRetry(int ms, void (ZelCommunicationSocketController::*step)())
{
    stopWaitingForServer();
    m_retryStep = step;
    m_retryTimer->start(retryDelay(ms));
}

void ZelCommunicationSocketController::waitForServer(int ms)
{
    m_retryTimer->stop();
    m_retryStep = nullptr;
    stopWaitingForServer();
    m_waitingForServer = true;
    m_readyDeadline = QDeadlineTimer(retryDelay(ms));
    // The wait ends no later than the start limit, which is then reported.
    if (m_startDeadline.deadline() < m_readyDeadline.deadline())
        m_readyDeadline = m_startDeadline;
    probeServer();
}

void ZelCommunicationSocketController::probeServer()
{
    if (!m_waitingForServer)
        return;
    m_probe->abort();
    m_probe->connectToHost(connectionHost(), LINK_PORT);
}

void ZelCommunicationSocketController::stopWaitingForServer()
{
    m_waitingForServer = false;
    m_probeTimer->stop();
    m_probe->abort();
}

QString ZelCommunicationSocketController::connectionHost()
{
    const QString host = ZelSettings::mediaServerAddress();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    return host;
}

bool ZelCommunicationSocketController::localServerRuns()
{
    ZelSingleInstance guard(ZelSingleInstance::CorvaneServerPorts);
    // Any server process counts, also one started after this program: the
    // guard's own search by name sees only processes older than the asker,
    // so a server this link had just started, not listening yet, was taken
    // for none and started again, and its attempts used up.
    return guard.checkAnotherInstance(2000, false, serverProgramName) || searchProcess(serverProgramName);
}

bool ZelCommunicationSocketController::isServerLocal()
{
    const QString host = ZelSettings::mediaServerAddress();
    return host == QLatin1String("127.0.0.1")
        || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

void ZelCommunicationSocketController::setConnecting(bool connecting)
{
    QMutexLocker locker(&m_mutex);
    m_connecting = connecting;
}

void ZelCommunicationSocketController::setLinkUp(bool up)
{
    QMutexLocker locker(&m_mutex);
    m_linkUp = up;
}

void ZelCommunicationSocketController::closeForNewAttempt()
{
    const bool wasUp = state() == QAbstractSocket::ConnectedState || state() == QAbstractSocket::ClosingState;
    const QString peer = peerName();
    // Ended from here, the connection did not end by itself.
    m_connectionClock.invalidate();
    m_connectionEnded = false;
    m_connectTimer->stop();
    if (state() != QAbstractSocket::UnconnectedState) {
        QMutexLocker link(&linkMutex());
        setLinkUp(false);
        abort();
    }
    if (!wasUp)
        return;
    // The socket's own report of this end belongs to the attempt being
    // replaced and is passed over when it comes.
    setConnecting(false);
    m_pingTimer->stop();
    stopAwaitingAnswer();
    clearReceiveBuffer();
    Logger::message(QStringLiteral("Communication socket disconnected from ") + peer);
    emit serverStateChanged(ssDisconnected);
    ZelTaskManager::instance()->dropSentTasks();
}

void ZelCommunicationSocketController::clearReceiveBuffer()
{
    m_receiveBuffer.clear();
    m_receiveOffset = 0;
}

// One connection attempt. Counted only while no server program runs here, so
// a local server that is starting is waited for without limit:
//
//   attempts used up            -> "Can't start server on localhost." or
//                                  "Can't connect to remote server.", state 3
//   error, local, no program    -> startServer() at once
//   error, local, program runs  -> state 2, auxiliaryConnect() once the
//                                  server accepts, at most 10000 ms later
//   error, remote, updating     -> state 2, auxiliaryConnect() once the
//                                  server accepts, at most 5000 ms later
//   error, remote               -> "Unable to connect to media server: ..."
//   program started             -> state 1 first; auxiliaryConnect() once the
//                                  server accepts, at most 1000 ms (updating)
//                                  or attempts x 5000 ms later
//   program failed to start     -> "Unable to run media server"
//   connected                   -> state 0, attempts reset, ping every 30 s
//
// A server that starts accepts within a fraction of a second: the delays are
// only the longest waits, and its port is tried meanwhile.
void ZelCommunicationSocketController::connect()
{
    Logger::message(QStringLiteral("ZelCommunicationSocketController::connect() begins..."));
    if (reportEndAfterShutdown())
        return;
    {
        QMutexLocker locker(&m_mutex);
        if (m_connecting) {
            Logger::message(QStringLiteral("already connecting"));
            return;
        }
    }

    switch (state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ConnectedState:
        // An attempt is under way or the link is up: a second one would only
        // be refused by the socket, with an error taken for this attempt's.
        setConnecting(true);
        Logger::message(QStringLiteral("already connecting"));
        return;
    case QAbstractSocket::UnconnectedState:
        break;
    default:
        // What is left of the last connection goes first, and its end is
        // reported now.
        closeForNewAttempt();
        break;
    }

    QMutexLocker link(&linkMutex());
    const int limit = serverUpdateInProgress().load() ? UPDATE_ATTEMPT_LIMIT : ATTEMPT_LIMIT;
    if (m_attemptCount < limit) {
        if (!serverProgramRuns() && !localServerRuns()) {
            Logger::error(QStringLiteral("Check instance for server has filed."));
            ++m_attemptCount;
        }
        const QString host = connectionHost();
        Logger::message(QStringLiteral("Connecting communication socket to ") + host);
        setConnecting(true);
        clearReceiveBuffer();
        // This attempt is the only one: a step still pending from an earlier
        // failure would start another.
        m_retryTimer->stop();
        m_retryStep = nullptr;
        stopWaitingForServer();
        ++m_generation;
        m_connectionEnded = false;
        Logger::message(QStringLiteral("Connecting to host..."));
        const int connectLimit = connectLimitOverride().load();
        m_connectTimer->start(connectLimit > 0 ? connectLimit : retryDelay(CONNECT_LIMIT_MS));
        connectToHost(host, LINK_PORT, QIODevice::ReadWrite);
        Logger::message(QStringLiteral("Connecting to host has been called"));
        return;
    }
    link.unlock();

    reportConnectionError(isServerLocal() ? QStringLiteral("Can't start server on localhost.")
                                          : QStringLiteral("Can't connect to remote server."));
    emit serverStateChanged(ssDisconnected);
    m_attemptCount = 0;
}

void ZelCommunicationSocketController::auxiliaryConnect()
{
    setConnecting(false);
    connect();
}

void ZelCommunicationSocketController::reconnect()
{
    Logger::debug(QStringLiteral("Reconnecting ZelCommunicationSocketController..."));
    // The user asks: every limit counts from now.
    m_startDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_quickEnds = 0;
    m_silentLosses = 0;
    m_retryTimer->stop();
    m_retryStep = nullptr;
    stopWaitingForServer();
    // The connection goes now and its end is reported before the new
    // attempt: the socket's own report of it comes for a replaced attempt.
    closeForNewAttempt();
    setConnecting(false);
    connect();
}

void ZelCommunicationSocketController::disconnectFromServer()
{
    QMutexLocker link(&linkMutex());
    setLinkUp(false);
    disconnectFromHost();
}

void ZelCommunicationSocketController::startServer()
{
    if (reportEndAfterShutdown())
        return;
    if (m_quickEnds >= QUICK_END_LIMIT) {
        giveUpOnServer(serverKeepsStoppingText(serverLogNote()));
        return;
    }
    // The program beside this one, as installed; nothing else is run.
    const QString program = serverProgramPath();
    emit serverStateChanged(ssStartingServer);
    // What the program prints goes to a file of the store folder, from which
    // a program that fails before it writes its log is quoted. What earlier
    // programs printed stays, within the bound of a log.
    const QString output = serverOutputPath();
    Logger::rotateAppendedFile(output);
    QFile outputFile(output);
    const bool captured = outputFile.open(QIODevice::WriteOnly | QIODevice::Append);
    const qint64 outputStart = captured ? outputFile.size() : 0;
    outputFile.close();
    QProcess process;
    process.setProgram(QDir::toNativeSeparators(program));
    if (captured) {
        process.setStandardOutputFile(output, QIODevice::Append);
        process.setStandardErrorFile(output, QIODevice::Append);
    }
    Logger::message(QStringLiteral("Starting process '%1'").arg(program));
    m_serverStartTime = QDateTime::currentDateTime();
    qint64 pid = 0;
    if (process.startDetached(&pid)) {
        Logger::message(QStringLiteral("Running media server..."));
        m_serverOutputCaptured = captured;
        m_serverOutputStart = outputStart;
        m_serverOutputRotated = false;
        delete m_ownServerProgram;
        m_ownServerProgram = new ZelProcessWatcher(pid);
        m_serverProgramAccepted = false;
        m_probeAcceptedClock.invalidate();
        // An update restarts the server with its own, longer limit.
        m_startDeadline = serverUpdateInProgress().load() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                          : QDeadlineTimer(retryDelay(SERVER_START_LIMIT_MS));
        watchServerProgram(pid);
        const int delay = serverUpdateInProgress().load() ? 1000 : m_attemptCount * 5000;
        if (delay > 0)
            waitForServer(delay);
        else
            scheduleRetry(0, &ZelCommunicationSocketController::auxiliaryConnect);
        return;
    }
    Logger::error(QStringLiteral("Unable to run media server"));
    setConnecting(false);
    reportConnectionError(QStringLiteral("Unable to run media server"));
}

void ZelCommunicationSocketController::watchServerProgram(qint64 pid)
{
    stopWatchingServerProgram();
    m_serverProgram = new ZelProcessWatcher(pid);
    QObject::connect(m_serverProgram, &ZelProcessWatcher::ended, this,
        &ZelCommunicationSocketController::serverProgramEnded);
}

void ZelCommunicationSocketController::stopWatchingServerProgram()
{
    if (!m_serverProgram)
        return;
    // It may be the one reporting now.
    m_serverProgram->disconnect(this);
    m_serverProgram->deleteLater();
    m_serverProgram = nullptr;
}

// The server program the link started has ended before the link connected.
// A program still starting is waited for as the retry table says; one that
// ended could not start (it crashed, or its store could not be opened), and
// waiting out the attempts would only keep the user waiting without a word.
void ZelCommunicationSocketController::serverProgramEnded()
{
    const qint64 pid = m_serverProgram ? m_serverProgram->pid() : 0;
    stopWatchingServerProgram();
    if (state() == QAbstractSocket::ConnectedState)
        return;
    // It took only the readiness probe's connection (a server that fails on
    // the first connection it gets): its end is that connection's, counted
    // as any, and the next start gives up once it is the third quick one.
    const bool tookOnlyTheProbe = !m_serverProgramAccepted && m_probeAcceptedClock.isValid();
    if (tookOnlyTheProbe)
        countConnectionEnd(m_probeAcceptedClock);
    if (m_serverProgramAccepted || tookOnlyTheProbe) {
        // It took a connection and ended: the end of that connection is
        // handled as any end (and counted if it came right away).
        Logger::message(QStringLiteral("The media server program (process %1) ended after it accepted a "
                                       "connection")
                            .arg(pid));
        return;
    }
    Logger::message(
        QStringLiteral("The media server program (process %1) ended before it accepted connections")
            .arg(pid));
    // A program that gave way to another server program, started here
    // meanwhile, ends too: that one is waited for.
    if (localServerRuns()) {
        Logger::message(QStringLiteral("Another media server program runs here; it is waited for"));
        return;
    }
    giveUpOnServer(serverEndedText(serverLogNote()));
}

void ZelCommunicationSocketController::awaitAnswer(int taskType)
{
    if (taskType == ttShutdownServer) {
        m_awaitingEnd = true;
        m_answerTimer->start(answerLimit(true));
    } else if (taskType == ttPing && !m_answerTimer->isActive()) {
        m_answerTimer->start(answerLimit(false));
    }
}

void ZelCommunicationSocketController::stopAwaitingAnswer()
{
    m_answerTimer->stop();
    m_awaitingEnd = false;
}

void ZelCommunicationSocketController::answerMissing()
{
    if (state() != QAbstractSocket::ConnectedState) {
        stopAwaitingAnswer();
        return;
    }
    const bool shutdown = m_awaitingEnd;
    const int limit = answerLimit(shutdown);
    if (m_shutdownSent.load()) {
        // "-kill": the server did not answer in time. The connection stays,
        // so that a server only slow to stop is still seen stopping.
        Logger::error(QStringLiteral("The media server did not answer the request to shut down within %1 ms")
                          .arg(limit));
        m_awaitingEnd = false;
        if (!m_unansweredReported && !m_endReported) {
            m_unansweredReported = true;
            emit connectionError(shutdownUnansweredText(limit));
            m_graceTimer->start(SHUTDOWN_GRACE_MS);
        }
        return;
    }
    Logger::error(
        QStringLiteral("The media server did not answer %1 within %2 ms: the connection is taken as lost")
            .arg(shutdown ? QStringLiteral("the request to shut down") : QStringLiteral("a ping"))
            .arg(limit));
    // Its end is reported now, with the requests sent on it; the socket's
    // own report of it belongs to no attempt any more.
    closeForNewAttempt();
    ++m_generation;
    if (++m_silentLosses >= SILENT_LOSS_LIMIT) {
        // Whatever holds the port takes every connection and answers none:
        // starting a server or connecting again would go round for good.
        m_silentLosses = 0;
        giveUpOnServer(portHeldText());
        return;
    }
    if (!isServerLocal() && !serverUpdateInProgress().load()) {
        // A server elsewhere gone silent (its computer sleeps, the network
        // dropped without a word): the connection that was up is lost;
        // nothing refused one.
        setConnecting(false);
        reportConnectionError(connectionLostText(silenceReason(limit)));
        return;
    }
    // As any lost connection: a local server is waited for or started
    // again, one that updates waited for.
    error(QAbstractSocket::SocketTimeoutError);
}

void ZelCommunicationSocketController::socketConnected(quint64 generation)
{
    if (generation != m_generation || state() != QAbstractSocket::ConnectedState)
        return;
    connected();
}

void ZelCommunicationSocketController::connected()
{
    QString peer;
    {
        QMutexLocker link(&linkMutex());
        m_attemptCount = 0;
        clearReceiveBuffer();
        m_retryTimer->stop();
        m_retryStep = nullptr;
        stopWaitingForServer();
        stopWatchingServerProgram();
        stopAwaitingAnswer();
        m_connectTimer->stop();
        m_startDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        // A request leaves as one write; without this its last segment could
        // wait for the acknowledgement of the one before.
        setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_pingTimer->start(pingInterval().load());
        // Numbers are taken under the same mutex: none below this one goes
        // on this connection, none from it on went on an earlier one.
        linkConnectionFirstSequence() = linkSequenceCounter().load() + 1;
        setLinkUp(true);
        peer = peerName();
    }
    Logger::message(QStringLiteral("Communication socket connected to ") + peer);
    emit serverStateChanged(ssConnected);
    // Requests refused while the link was down are offered again now.
    ZelTaskManager::instance()->wake();
}

void ZelCommunicationSocketController::socketDisconnected(quint64 generation)
{
    if (generation != m_generation) {
        // The end of a connection that a newer attempt replaced: it was
        // reported when it was closed, and the window and the requests now
        // belong to the new attempt.
        Logger::debug(QStringLiteral("The end of an earlier connection passed over"));
        return;
    }
    disconnected();
}

void ZelCommunicationSocketController::disconnected()
{
    setConnecting(false);
    setLinkUp(false);
    m_pingTimer->stop();
    stopAwaitingAnswer();
    clearReceiveBuffer();
    Logger::message(QStringLiteral("Communication socket disconnected from ") + peerName());
    emit serverStateChanged(ssDisconnected);
    // No reply to a request sent on this connection can come any more.
    ZelTaskManager::instance()->dropSentTasks();
    reportEndAfterShutdown();
}

void ZelCommunicationSocketController::socketError(
    quint64 generation, QAbstractSocket::SocketError socketError)
{
    if (generation != m_generation) {
        Logger::debug(QStringLiteral("Error %1 of an earlier connection ignored").arg(int(socketError)));
        return;
    }
    if (state() == QAbstractSocket::ConnectedState) {
        // The connection is still up: the error (a write that waited past
        // its time) neither ends it nor starts a wait for the server.
        Logger::warning(QStringLiteral("Socket error %1 on a connection that stays up: %2")
                            .arg(int(socketError))
                            .arg(errorString()));
        return;
    }
    error(socketError);
}

void ZelCommunicationSocketController::error(QAbstractSocket::SocketError socketError)
{
    Logger::message(QStringLiteral("ZelCommunicationSocketController::error"));
    Logger::message(
        QStringLiteral("error %1, host %2").arg(int(socketError)).arg(ZelSettings::mediaServerAddress()));
    m_connectTimer->stop();
    // Whether a connection that was up ended, or an attempt failed.
    const bool lost = m_connectionEnded;
    m_connectionEnded = false;
    if (reportEndAfterShutdown())
        return;

    if (isServerLocal()) {
        Logger::debug(QStringLiteral("Localhost"));
        if (!serverProgramRuns() && !localServerRuns()) {
            Logger::debug(QStringLiteral("Server are not started yet!"));
            // Neither by its ports nor by its name is a server program found,
            // so none is coming up that a wait would let through: the
            // program is started now instead of after 1000 ms, a second of
            // every start with no server running.
            startServer();
        } else {
            Logger::debug(QStringLiteral("Server is starting! Wait more time."));
            m_attemptCount = 0;
            // A program found running that this link did not start is given
            // the same limit from now.
            if (m_startDeadline.isForever() && !serverUpdateInProgress().load())
                m_startDeadline = QDeadlineTimer(retryDelay(SERVER_START_LIMIT_MS));
            boundServerOutput();
            noteServerSignsOfLife();
            if (m_startDeadline.hasExpired()) {
                giveUpOnServer(serverTookNoConnectionText(serverLogNote()));
                return;
            }
            waitForServer(10000);
            emit serverStateChanged(ssWaitingForServer);
        }
        return;
    }
    if (serverUpdateInProgress().load()) {
        emit serverStateChanged(ssWaitingForServer);
        Logger::message(QStringLiteral("Waiting for media server..."));
        waitForServer(5000);
        return;
    }
    const QString text = socketErrorText(socketError);
    Logger::error(QStringLiteral("Communication socket error: ") + text);
    setConnecting(false);
    if (lost) {
        // It was connected: nothing refused it, it went.
        reportConnectionError(connectionLostText(socketError == QAbstractSocket::RemoteHostClosedError
                ? QStringLiteral("the server closed it.")
                : text));
        return;
    }
    reportConnectionError(QStringLiteral("Unable to connect to media server: ") + text);
}

void ZelCommunicationSocketController::connectTookTooLong()
{
    if (state() != QAbstractSocket::HostLookupState && state() != QAbstractSocket::ConnectingState)
        return;
    const int connectLimit = connectLimitOverride().load();
    const int limit = connectLimit > 0 ? connectLimit : retryDelay(CONNECT_LIMIT_MS);
    const QString host = connectionHost();
    Logger::error(
        QStringLiteral("No answer from %1 within %2 ms: the attempt is given up").arg(host).arg(limit));
    {
        QMutexLocker link(&linkMutex());
        setLinkUp(false);
        abort();
    }
    // What the socket reports of this attempt belongs to none.
    ++m_generation;
    if (isServerLocal() || serverUpdateInProgress().load()) {
        error(QAbstractSocket::SocketTimeoutError);
        return;
    }
    setConnecting(false);
    reportConnectionError(connectTimeoutText(host, limit));
}

void ZelCommunicationSocketController::sendPing()
{
    boundServerOutput();
    ZelTaskPtr ping(new ZelTask);
    ping->taskType = ttPing;
    ping->status = ZelTask::tsNew;
    ZelTaskManager::instance()->addTask(ping);
}

void ZelCommunicationSocketController::doSendTask(ZelTask *task)
{
    std::unique_ptr<ZelTask> copy(task);
    if (!copy)
        return;
    QMutexLocker link(&linkMutex());
    // Numbered for a connection that has ended: written now it would go on
    // the next one (the socket keeps what is written while it connects),
    // where its number means nothing, or a request meant once is made twice.
    if (state() != QAbstractSocket::ConnectedState
        || copy->seqNumber < linkConnectionFirstSequence().load()) {
        Logger::message(QStringLiteral("Request %1 was numbered for a connection that has ended; not sent")
                            .arg(copy->seqNumber));
        return;
    }

    const QByteArray &payload = copy->payload();
    Logger::debug(QStringLiteral("<<< Sending ") + copy->toString());
    const pktHead head = makePacketHeader(copy->taskType, copy->seqNumber, payload);
    QByteArray packet;
    packet.reserve(pktHeadSize + payload.size());
    packet.append(head.toBytes());
    packet.append(payload);

    qint64 offset = 0;
    while (offset < packet.size()) {
        const qint64 piece = qMin<qint64>(WRITE_PIECE_SIZE, packet.size() - offset);
        const qint64 written = write(packet.constData() + offset, piece);
        if (written < 0) {
            Logger::error(QStringLiteral("writeData() < 0"));
            packet.clear();
            copy.reset();
            link.unlock();
            disconnectFromServer();
            // Already closed, the socket reports no end: the request just
            // accepted would wait for a reply that cannot come.
            if (state() == QAbstractSocket::UnconnectedState)
                ZelTaskManager::instance()->dropSentTasks();
            return;
        }
        offset += written;
    }

    const int writeWait = writeWaitOverride().load() > 0 ? writeWaitOverride().load() : WRITE_WAIT_MS;
    while (isOpen() && state() != QAbstractSocket::UnconnectedState && bytesToWrite() > 0) {
        if (!waitForBytesWritten(writeWait))
            break;
    }
    if (bytesToWrite() > 0) {
        Logger::error(QStringLiteral("%1 bytes was not written to the socket").arg(bytesToWrite()));
        return;
    }
    const int type = copy->taskType;
    copy.reset();
    link.unlock();
    awaitAnswer(type);
    emit requestWritten(type);
}

void ZelCommunicationSocketController::dropConnection()
{
    clearReceiveBuffer();
    disconnectFromServer();
}

void ZelCommunicationSocketController::readPacket()
{
    try {
        if (m_receiveOffset > 0 && m_receiveOffset == m_receiveBuffer.size())
            clearReceiveBuffer();
        const QByteArray received = readAll();
        if (!received.isEmpty()) {
            // Bytes come: the server answers, if only with a long reply that
            // the echo of a ping waits behind.
            m_silentLosses = 0;
            if (!m_awaitingEnd && m_answerTimer->isActive())
                m_answerTimer->start(answerLimit(false));
        }
        m_receiveBuffer.append(received);

        for (;;) {
            const qsizetype available = m_receiveBuffer.size() - m_receiveOffset;
            if (available < pktHeadSize)
                break;
            const char *start = m_receiveBuffer.constData() + m_receiveOffset;
            const pktHead head = pktHead::fromBytes(start);
            if (head.magicNumber != MAGIC_NUMBER) {
                Logger::error(QStringLiteral("Wrong magic number!"));
                dropConnection();
                reportConnectionError(portInUseText());
                return;
            }
            // The size is the peer's word: above the link's limit nothing is
            // waited for or reserved.
            if (head.dataSize > MAX_PACKET_DATA_SIZE) {
                Logger::error(
                    QStringLiteral("Packet data size %1 is above the limit of %2 bytes, closing the "
                                   "connection")
                        .arg(head.dataSize)
                        .arg(MAX_PACKET_DATA_SIZE));
                dropConnection();
                return;
            }
            const qsizetype packetSize = pktHeadSize + qsizetype(head.dataSize);
            if (available < packetSize)
                break;

            const ZelTaskPtr request = ZelTaskManager::instance()->findTaskBySeqNumber(head.seqNumber);
            ZelTask *reply = nullptr;
            bool done = false;
            if (request) {
                QMutexLocker locker(&request->mutex);
                // Only a sent request waits for a reply; one not sent yet
                // still has sequence number 0.
                if (request->status == ZelTask::tsSent) {
                    reply = new ZelTask(*request);
                    if (request->oneShot) {
                        request->status = ZelTask::tsDone;
                        done = true;
                    }
                }
            }
            if (!reply) {
                Logger::message(QStringLiteral("Task for seq %1 not found").arg(head.seqNumber));
            } else {
                if (done)
                    ZelTaskManager::instance()->wake();
                std::unique_ptr<ZelTask> copy(reply);
                copy->taskType = head.taskType;
                copy->setData(QByteArray(start + pktHeadSize, qsizetype(head.dataSize)));
                if (payloadChecksum(copy->payload()) != head.dataChecksum) {
                    Logger::error(QStringLiteral("dataChk != ph->dataChecksum"));
                    copy.reset();
                    dropConnection();
                    return;
                }
                copy->status = ZelTask::tsReplyCopy;
                // The task's text, never its payload: share logins travel in
                // payloads.
                Logger::debug(QStringLiteral(">>> Got new response ") + copy->toString());
                ZelTaskExecuter::instance()->addResponse(copy.release());
            }
            m_receiveOffset += packetSize;
            // A whole packet: the server answers.
            if (!m_awaitingEnd)
                m_answerTimer->stop();
        }

        // Whole packets are behind: keep only the start of the next one.
        if (m_receiveOffset > 0) {
            m_receiveBuffer.remove(0, m_receiveOffset);
            m_receiveOffset = 0;
        }
    } catch (const std::bad_alloc &) {
        Logger::error(QStringLiteral("BAD_ALLOC in ZelCommunicationSocketController::readPacket()"));
        clearReceiveBuffer();
        disconnectFromServer();
    }
}

QString ZelCommunicationSocketController::socketErrorText(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("The connection was refused by the peer (or timed out).");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral(
            "The remote host closed the connection. Probably, there is a error on Corvane Server side.");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("The host address was not found.");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral(
            "The socket operation failed because the application lacked the required privileges.");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("The local system ran out of resources (e.g. too many sockets).");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("The socket operation timed out.");
    case QAbstractSocket::DatagramTooLargeError:
        return QStringLiteral(
            "The datagram was larger than the operating system's limit (which can be as low as 8192 bytes).");
    case QAbstractSocket::NetworkError:
        return QStringLiteral(
            "An error occurred with the network (e.g., the network cable was accidentally plugged out).");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral(
            "The address specified to QUdpSocket::bind() is already in use and was set to be exclusive.");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("The address specified to QUdpSocket::bind() does not belong to the host.");
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QStringLiteral("The requested socket operation is not supported by the local operating system "
                              "(e.g., lack of IPv6 support).");
    case QAbstractSocket::UnfinishedSocketOperationError:
        return QStringLiteral(
            "Used by QAbstractSocketEngine only, The last operation attempted has not finished "
            "yet (still in progress in the background).");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("The socket is using a proxy, and the proxy requires authentication.");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral(
            "The SSL/TLS handshake failed, so the connection was closed (only used in QSslSocket)");
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QStringLiteral(
            "Could not contact the proxy server because the connection to that server was denied");
    case QAbstractSocket::ProxyConnectionClosedError:
        return QStringLiteral(
            "The connection to the proxy server was closed unexpectedly (before the connection "
            "to the final peer was established)");
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QStringLiteral("The connection to the proxy server timed out or the proxy server stopped "
                              "responding in the authentication phase.");
    case QAbstractSocket::ProxyNotFoundError:
        return QStringLiteral(
            "The proxy address set with setProxy() (or the application proxy) was not found.");
    case QAbstractSocket::ProxyProtocolError:
        return QStringLiteral(
            "The connection negotiation with the proxy server because the response from the "
            "proxy server could not be understood.");
    default:
        return QStringLiteral("An unidentified error occurred.");
    }
}
