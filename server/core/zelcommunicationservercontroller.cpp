/*
 * Takes in frontend connections up to a limit, runs those it keeps on threads of their own and
 * hands replies to them by connection number. The thread list is the shared state: code that
 * reaches a thread through it holds its mutex, so the thread cannot be deleted meanwhile. An
 * accepted descriptor becomes a numbered thread, listed and started in one locked step. Once the
 * thread ends, a queued call takes it off the list and deletes it.
 */
#include "zelcommunicationservercontroller.h"

#include "logger.h"
#include "zelcommunicationthread.h"
#include "zeltask.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <unistd.h>

ZelCommunicationServerController *ZelCommunicationServerController::instance()
{
    // Keeps two first callers from each making a server. The object belongs to the thread that
    // makes it, and its queued clean-up runs in that thread's event loop.
    static QMutex mutex;
    static ZelCommunicationServerController *server = nullptr;
    QMutexLocker locker(&mutex);
    if (!server)
        server = new ZelCommunicationServerController;
    return server;
}

ZelCommunicationServerController::ZelCommunicationServerController(quint16 port, QObject *parent)
    : QTcpServer(parent)
    , m_port(port)
    , m_writeStallTimeoutMs(ZelCommunicationThread::IO_TIMEOUT_MS)
{
    connect(this, &QTcpServer::acceptError, this, &ZelCommunicationServerController::acceptFailed);
}

ZelCommunicationServerController::~ZelCommunicationServerController()
{
    stop();
}

quint16 ZelCommunicationServerController::port() const
{
    // The configured number, not the bound one: with 0 the system picks a free port and this still
    // returns 0.
    return m_port;
}

void ZelCommunicationServerController::setPort(quint16 port)
{
    m_port = port;
}

void ZelCommunicationServerController::setWriteStallTimeout(int msecs)
{
    m_writeStallTimeoutMs = msecs;
}

void ZelCommunicationServerController::setSilenceLimit(int msecs)
{
    QMutexLocker locker(&m_threadsMutex);
    m_silenceLimitMs = msecs;
}

int ZelCommunicationServerController::slotStart()
{
    if (isListening())
        return 3;
    if (listen(QHostAddress::Any, m_port))
        return 1;
    // The server goes on without frontends; the log says why none can reach it.
    Logger::warning(
        QStringLiteral("ZelCommunicationServerController::slotStart(): cannot listen on port %1: %2")
            .arg(m_port)
            .arg(errorString()));
    return 2;
}

void ZelCommunicationServerController::stop()
{
    // Closed before the cancel loop, so that later connections are not added behind its back.
    close();
    {
        QMutexLocker locker(&m_threadsMutex);
        for (ZelCommunicationThread *thread : qAsConst(m_threads))
            thread->cancel();
    }
    // The list is emptied by threadFinished(), queued to this object's thread;
    // when we are that thread, the clean-up is run here instead of waiting for
    // an event loop that cannot turn.
    const bool ownThread = QThread::currentThread() == thread();
    for (;;) {
        if (ownThread)
            threadFinished();
        {
            QMutexLocker locker(&m_threadsMutex);
            if (m_threads.isEmpty())
                return;
        }
        // Slept without the lock, which threadFinished() needs to empty the list.
        QThread::msleep(10);
    }
}

void ZelCommunicationServerController::incomingConnection(qintptr socketDescriptor)
{
    Logger::message(QStringLiteral("New incoming communication connection. Creating new thread."));
    QMutexLocker locker(&m_threadsMutex);
    // A connection already told to end is on its way out and holds no place.
    int open = 0;
    ZelCommunicationThread *quietest = nullptr;
    // Below zero, so that a silence of 0 ms still selects a thread; on a tie the one listed first
    // stays selected.
    qint64 longestSilence = -1;
    for (ZelCommunicationThread *thread : qAsConst(m_threads)) {
        if (thread->isFinished() || thread->isCancelled())
            continue;
        ++open;
        const qint64 silence = thread->silentForMs();
        if (silence > longestSilence) {
            longestSilence = silence;
            quietest = thread;
        }
    }
    if (open >= MAX_CONNECTIONS) {
        // With 64 open and the default limit, a longest silence of 89999 ms turns the newcomer
        // away, while 90000 ms gives it the place. No thread owns the new descriptor yet, so it is
        // closed here by the system call; the unqualified close() would shut the listener.
        if (!quietest || longestSilence < m_silenceLimitMs) {
            Logger::warning(QStringLiteral("ZelCommunicationServerController: %1 connections are open; the "
                                           "new one is closed")
                                .arg(open));
            ::close(int(socketDescriptor));
            return;
        }
        Logger::warning(
            QStringLiteral("ZelCommunicationServerController: %1 connections are open; connection "
                           "%2 has sent no whole request for %3 ms and is closed to make way for "
                           "the new one")
                .arg(open)
                .arg(quietest->threadId())
                .arg(longestSilence));
        // Only asks the thread to end: it stays listed until threadFinished(), so the list can
        // briefly hold more than MAX_CONNECTIONS entries.
        quietest->cancel();
    }
    ++m_connectionCounter;
    auto *thread = new ZelCommunicationThread(socketDescriptor, m_connectionCounter);
    thread->setWriteStallTimeout(m_writeStallTimeoutMs);
    Logger::message(QStringLiteral("ZelCommunicationThread created."));
    // Queued to run on this object's thread: on the ending thread, the delete would make that
    // thread wait for itself.
    connect(thread, &QThread::finished, this, &ZelCommunicationServerController::threadFinished,
        Qt::QueuedConnection);
    Logger::message(QStringLiteral("ZelCommunicationThread is being appended."));
    m_threads.append(thread);
    Logger::message(
        QStringLiteral("Starting thread in ZelCommunicationServerController::incomingConnection()"));
    // Started under the same lock as the append, because threadFinished() deletes whatever is
    // listed and not running, a thread not yet started included.
    thread->start(QThread::InheritPriority);
    Logger::message(
        QStringLiteral("Thread in ZelCommunicationServerController::incomingConnection() is going to start"));
}

void ZelCommunicationServerController::sendToThread(ZelTask *task)
{
    if (!task)
        return;
    QMutexLocker locker(&m_threadsMutex);
    for (ZelCommunicationThread *thread : qAsConst(m_threads)) {
        if (thread->threadId() == task->threadId) {
            // enqueueReply() takes ownership and may delete the reply at once, hence the copy.
            thread->enqueueReply(new ZelTask(*task));
            return;
        }
    }
}

bool ZelCommunicationServerController::isThreadAlive(int threadId)
{
    QMutexLocker locker(&m_threadsMutex);
    for (ZelCommunicationThread *thread : qAsConst(m_threads)) {
        // A cancelled connection still counts as alive until its thread has ended.
        if (thread->threadId() == threadId && thread->isRunning())
            return true;
    }
    return false;
}

// QTcpServer stops accepting for good after any refused accept but a
// passing one; what made it fail (descriptors taken by connections that end,
// a peer that gave up before it was accepted) does not last.
void ZelCommunicationServerController::acceptFailed(QAbstractSocket::SocketError error)
{
    Logger::warning(QStringLiteral("ZelCommunicationServerController: a connection could not be accepted "
                                   "(%1: %2); accepting again in %3 ms")
                        .arg(int(error))
                        .arg(errorString())
                        .arg(ACCEPT_RETRY_MS));
    QTimer::singleShot(ACCEPT_RETRY_MS, this, [this] {
        // stop() may have closed the listener during the delay.
        if (isListening())
            resumeAccepting();
    });
}

void ZelCommunicationServerController::threadFinished()
{
    // Sweeps out every ended thread, not just the one that signalled: if three end together, the
    // first call may take all three and the later ones find nothing.
    QList<ZelCommunicationThread *> ended;
    {
        QMutexLocker locker(&m_threadsMutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if ((*it)->isRunning()) {
                ++it;
            } else {
                ended.append(*it);
                it = m_threads.erase(it);
            }
        }
    }
    // Deleted after the lock is released, since the destructor waits for its thread and would hold
    // up replies and new connections.
    qDeleteAll(ended);
}
