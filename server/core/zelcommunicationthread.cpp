#include "zelcommunicationthread.h"

#include "logger.h"
#include "pkthead.h"
#include "zelcommunicationsocket.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zelthreadbody.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QScopeGuard>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// What one reply takes on the wire.
qint64 packetBytes(const ZelTask *task)
{
    return qint64(pktHeadSize) + task->dataSize();
}

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ZelCommunicationThread::ZelCommunicationThread(qintptr socketDescriptor, int threadId, QObject *parent)
    : QThread(parent)
    , m_socketDescriptor(socketDescriptor)
    , m_threadId(threadId)
    , m_lastRequestAt(monotonicMs())
    , m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_wakeFd < 0)
        Logger::warning(
            QStringLiteral("ZelCommunicationThread: no eventfd (%1); the connection polls every %2 ms")
                .arg(QString::fromLocal8Bit(strerror(errno)))
                .arg(ROUND_MS));
}

ZelCommunicationThread::~ZelCommunicationThread()
{
    cancel();
    wait();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

int ZelCommunicationThread::threadId() const
{
    return m_threadId;
}

void ZelCommunicationThread::setWriteStallTimeout(int msecs)
{
    m_writeStallTimeoutMs = msecs;
}

void ZelCommunicationThread::enqueueReply(ZelTask *task)
{
    if (!task)
        return;
    const qint64 size = packetBytes(task);
    qint64 behind = 0;
    bool queued = false;
    {
        QMutexLocker locker(&m_queueMutex);
        // With nothing being written, the oldest queued reply is the next to
        // go out: only what waits behind it counts.
        behind = m_queuedBytes + size;
        if (!m_writing)
            behind -= m_replies.isEmpty() ? size : packetBytes(m_replies.first());
        if (behind <= MAX_QUEUED_REPLY_BYTES) {
            m_replies.append(task);
            m_queuedBytes += size;
            queued = true;
        }
    }
    if (queued) {
        wake();
        return;
    }
    Logger::error(QStringLiteral("ZelCommunicationThread::enqueueReply(): connection %1 does not take its "
                                 "replies; %2 bytes would wait behind the one being written, closing the "
                                 "connection")
                      .arg(m_threadId)
                      .arg(behind));
    delete task;
    cancel();
}

void ZelCommunicationThread::cancel()
{
    {
        QMutexLocker locker(&m_mutex);
        m_cancelled = true;
    }
    QList<ZelTask *> dropped;
    {
        QMutexLocker locker(&m_queueMutex);
        dropped.swap(m_replies);
        m_queuedBytes = 0;
    }
    qDeleteAll(dropped);
    wake();
}

void ZelCommunicationThread::wake()
{
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    // Only fails when the counter is about to overflow, and then it is set.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

bool ZelCommunicationThread::waitForWork()
{
    const bool connected = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    if (m_wakeFd < 0 || !connected) {
        msleep(ROUND_MS);
        return true;
    }
    // While the connection is held back its bytes stay in the socket on
    // purpose: the socket would stay readable and turn the wait into a busy
    // loop, so the wait is on the eventfd alone (a reply queued for one of
    // the waiting requests ends it), and the next round looks again.
    // Otherwise readPacket() has taken in whatever made the socket readable
    // (a peer that closed too), so it cannot stay readable.
    // Everything else a round acts on wakes the wait itself: a request or
    // the peer's close makes the socket readable, enqueueReply() and cancel()
    // write the eventfd. Only a held-back connection waits for something
    // that tells it nothing (its waiting requests being taken up), so only
    // it looks again after the round; an idle connection sleeps until woken.
    const bool holdingBack = m_holdingBack;
    pollfd fds[2] = { { m_wakeFd, POLLIN, 0 }, { int(m_socket->socketDescriptor()), POLLIN, 0 } };
    const int ready = ::poll(fds, holdingBack ? 1 : 2, holdingBack ? ROUND_MS : -1);
    if (ready < 0) {
        if (errno != EINTR)
            msleep(ROUND_MS);
        return true;
    }
    if (fds[0].revents) {
        // Taken after the wait: a reply queued from now on writes the
        // counter again, so the next wait returns at once.
        quint64 count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    }
    return holdingBack || fds[1].revents != 0;
}

bool ZelCommunicationThread::isCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

qint64 ZelCommunicationThread::silentForMs() const
{
    if (m_holdingBack)
        return 0;
    return qMax<qint64>(0, monotonicMs() - m_lastRequestAt);
}

void ZelCommunicationThread::run()
{
    zelRunThreadBody(QStringLiteral("ZelCommunicationThread::run()"), [this] {
        Logger::debug(QStringLiteral("ZelCommunicationThread::run() begins"));
        if (m_socketDescriptor < 0)
            return;

        Logger::debug(QStringLiteral("ZelCommunicationThread::run() creating socket"));
        auto *socket = new ZelCommunicationSocket;
        if (!socket->setSocketDescriptor(
                m_socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
            Logger::error(QStringLiteral("Unable to create communication socket, bad descriptor: ")
                + QString::number(m_socketDescriptor));
            delete socket;
            return;
        }
        // The socket takes in no more than this ahead of the reader, so a peer
        // that sends faster than its requests are executed is held back by TCP
        // instead of filling the server's memory.
        socket->setReadBufferSize(READ_BUFFER_SIZE);
        {
            // A dual-stack listener gives IPv4 peers as "::ffff:a.b.c.d".
            const QHostAddress peer = socket->peerAddress();
            bool isIPv4 = false;
            const quint32 ipv4 = peer.toIPv4Address(&isIPv4);
            m_peerIsLoopback = isIPv4 ? QHostAddress(ipv4).isLoopback() : peer.isLoopback();
        }
        // A reply leaves as a header and a payload written one after the other;
        // with Nagle's rule the payload's last segment would wait for the
        // peer's delayed acknowledgement of the header, about 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Logger::debug(QStringLiteral("ZelCommunicationThread::run() setting thread"));
        socket->setThread(this);
        {
            QMutexLocker locker(&m_mutex);
            m_socket = socket;
        }
        Logger::message(QStringLiteral("Communication thread %1 was started.").arg(m_threadId));

        // The first round looks at the socket; later ones when the wait saw it
        // stir or the connection was held back, since only then can there be
        // something new to read. Bytes already taken into the socket's buffer
        // (requests held back, or more than its capped buffer) do not make the
        // descriptor readable: they count as work of their own.
        bool socketStirred = true;
        while (!isCancelled()) {
            bool cancelled = false;
            while (writePacket()) {
                if ((cancelled = isCancelled()))
                    break;
            }
            if (cancelled || isCancelled())
                break;
            while ((socketStirred || m_socket->bytesAvailable() >= qint64(pktHeadSize)) && readPacket()) {
                if ((cancelled = isCancelled()))
                    break;
            }
            if (cancelled || isCancelled())
                break;
            socketStirred = waitForWork();
        }

        closeSocket();
        Logger::message(QStringLiteral("Communication thread finished"));
    });
}

void ZelCommunicationThread::closeSocket()
{
    ZelCommunicationSocket *socket = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        socket = m_socket;
        m_socket = nullptr;
    }
    if (!socket)
        return;
    // Closing an open socket reports the disconnection right here, and its
    // slot cancels this thread, which takes m_mutex: it must not be held.
    socket->abort();
    delete socket;
}

bool ZelCommunicationThread::acceptsRequests()
{
    qint64 waitingBytes = 0;
    const int waiting = ZelTaskManager::instance()->waitingTaskCount(m_threadId, &waitingBytes);
    const bool accepts = waiting < MAX_WAITING_REQUESTS && waitingBytes < MAX_WAITING_REQUEST_BYTES;
    if (!accepts && !m_holdingBack) {
        if (waiting >= MAX_WAITING_REQUESTS)
            Logger::warning(QStringLiteral("Connection %1 has %2 requests waiting; its further requests are "
                                           "read once these have been executed")
                                .arg(m_threadId)
                                .arg(MAX_WAITING_REQUESTS));
        else
            Logger::warning(QStringLiteral("Connection %1 has requests of %2 bytes waiting; its further "
                                           "requests are read once these have been executed")
                                .arg(m_threadId)
                                .arg(waitingBytes));
    }
    m_holdingBack = !accepts;
    return accepts;
}

bool ZelCommunicationThread::readPacket()
{
    // The bytes of a connection that already has its share of requests
    // waiting stay in the socket until some of them have been executed.
    if (!acceptsRequests())
        return false;
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0);
    if (m_socket->bytesAvailable() < qint64(pktHeadSize))
        return false;

    const QByteArray headerBytes = m_socket->read(pktHeadSize);
    if (headerBytes.size() != int(pktHeadSize)) {
        Logger::error(QStringLiteral("size != pktHeadSize"));
        cancel();
        return false;
    }
    Logger::message(QStringLiteral("Read header (%1 bytes), still available %2 bytes.")
                        .arg(headerBytes.size())
                        .arg(m_socket->bytesAvailable()));

    const pktHead head = pktHead::fromBytes(headerBytes.constData());
    if (head.magicNumber != MAGIC_NUMBER) {
        Logger::error(QStringLiteral("pktHead.magicNumber != MAGIC_NUMBER"));
        cancel();
        return false;
    }

    auto *task = new ZelTask(m_threadId, head.taskType, head.seqNumber);
    task->fromLoopback = m_peerIsLoopback;
    Logger::message(QStringLiteral("Attempt to read %1 bytes of packet data").arg(head.dataSize));

    // Refuse an announced size above the limit before waiting for, or
    // reserving room for, a single payload byte.
    if (head.dataSize > MAX_PACKET_DATA_SIZE) {
        Logger::error(
            QStringLiteral("Packet data size %1 is above the limit of %2 bytes, closing the connection")
                .arg(head.dataSize)
                .arg(MAX_PACKET_DATA_SIZE));
        delete task;
        cancel();
        return false;
    }

    QByteArray payload;
    if (!readPayload(head.dataSize, &payload)) {
        delete task;
        cancel();
        return false;
    }
    task->setData(payload);

    const quint32 dataChk = payloadChecksum(payload);
    if (dataChk != head.dataChecksum) {
        Logger::error(QStringLiteral("dataChk != pktHead.dataChecksum"));
        Logger::error(QStringLiteral("task->seqNumber = %1").arg(task->seqNumber));
        Logger::error(QStringLiteral("task->dataSize = %1").arg(payload.size()));
        Logger::error(QStringLiteral("pktHead.dataChecksum = %1").arg(head.dataChecksum));
        Logger::error(QStringLiteral("dataChk = %1").arg(dataChk));
        delete task;
        cancel();
        return false;
    }

    Logger::debug(QStringLiteral(">>> Got new ") + task->toString());
    m_lastRequestAt = monotonicMs();
    task->status = ZelTask::tsNew;
    ZelTaskManager::instance()->addTask(ZelTaskPtr(task));
    return true;
}

// The socket holds at most READ_BUFFER_SIZE bytes ahead, so the payload is
// taken in pieces as they come. A peer that sends nothing for IO_TIMEOUT_MS
// is given up on; the wait goes in short steps so that a cancelled thread
// (stop(), a disconnection) ends at once.
bool ZelCommunicationThread::readPayload(quint32 size, QByteArray *payload)
{
    const qint64 wanted = qint64(size);
    QElapsedTimer sinceData;
    sinceData.start();
    while (payload->size() < wanted) {
        // Drained before every wait: a full socket buffer would make the wait
        // spin instead of sleeping.
        const QByteArray piece = m_socket->read(wanted - payload->size());
        if (!piece.isEmpty()) {
            payload->append(piece);
            sinceData.restart();
        }
        if (payload->size() == wanted || m_socket->state() != QAbstractSocket::ConnectedState)
            break;
        if (m_socket->bytesAvailable() > 0)
            continue;
        if (isCancelled())
            return false;
        if (m_socket->waitForReadyRead(WAIT_STEP_MS))
            continue;
        // The peer closed the connection while the wait ran: what it sent
        // before is still in the socket.
        if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() > 0)
            continue;
        if (m_socket->state() != QAbstractSocket::ConnectedState || sinceData.elapsed() >= IO_TIMEOUT_MS) {
            Logger::error(QStringLiteral("!m_socket->waitForReadyRead()"));
            return false;
        }
    }
    if (payload->size() != wanted) {
        Logger::error(QStringLiteral("m_socket->read() != pktHead.dataSize"));
        return false;
    }
    return true;
}

bool ZelCommunicationThread::writePacket()
{
    ZelTask *reply = nullptr;
    {
        QMutexLocker locker(&m_queueMutex);
        if (!m_replies.isEmpty() && m_socket) {
            reply = m_replies.takeFirst();
            m_queuedBytes -= packetBytes(reply);
            m_writing = true;
        }
    }
    if (!reply)
        return false;
    const auto writingDone = qScopeGuard([this] {
        QMutexLocker locker(&m_queueMutex);
        m_writing = false;
    });

    Logger::debug(QStringLiteral("<<< Sending ") + reply->toString());
    const QByteArray payload = reply->payload();
    const QByteArray header = makePacketHeader(reply->taskType, reply->seqNumber, payload).toBytes();

    if (m_socket->write(header) != header.size()) {
        Logger::error(QStringLiteral("Can't write packet header!"));
        delete reply;
        cancel();
        return false;
    }
    qint64 written = 0;
    if (!payload.isEmpty()) {
        written = m_socket->write(payload);
        if (written != payload.size()) {
            Logger::error(QStringLiteral("Can't write packet data!"));
            delete reply;
            cancel();
            return false;
        }
    }
    Logger::message(QStringLiteral("Have written %1 of %2 bytes of data for seq number %3")
                        .arg(header.size() + payload.size())
                        .arg(header.size() + written)
                        .arg(reply->seqNumber));
    delete reply;
    if (!waitUntilWritten())
        return false;
    Logger::message(QStringLiteral("Packet sent"));
    return true;
}

// Waits in short steps until the socket has handed everything to the system,
// or the connection is gone. A cancelled thread stops waiting at the next
// step, and a peer that takes no byte for m_writeStallTimeoutMs is closed:
// a frontend that stopped reading must neither pin this thread nor keep
// stop() from returning.
bool ZelCommunicationThread::waitUntilWritten()
{
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() > 0) {
        if (isCancelled())
            return false;
        const qint64 pending = m_socket->bytesToWrite();
        m_socket->waitForBytesWritten(WAIT_STEP_MS);
        if (m_socket->bytesToWrite() < pending) {
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= m_writeStallTimeoutMs) {
            Logger::error(
                QStringLiteral("ZelCommunicationThread::writePacket(): connection %1 accepted no byte "
                               "for %2 ms, closing the connection")
                    .arg(m_threadId)
                    .arg(m_writeStallTimeoutMs));
            cancel();
            return false;
        }
    }
    return true;
}
