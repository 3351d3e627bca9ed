#include "zelcommunicationthread.h"

#include "logger.h"
#include "zelcommunicationsocket.h"
#include "pkthead.h"
#include "zeltask.h"
#include "zeltaskmanager.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

ZelCommunicationThread::ZelCommunicationThread(qintptr socketDescriptor, int threadId, QObject *parent)
    : QThread(parent)
    , m_socketDescriptor(socketDescriptor)
    , m_threadId(threadId)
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

void ZelCommunicationThread::enqueueReply(ZelTask *task)
{
    if (!task)
        return;
    {
        QMutexLocker locker(&m_queueMutex);
        m_replies.append(task);
    }
    wake();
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
    // readPacket() takes in whatever made the socket readable (a peer that
    // closed too), so the socket cannot stay readable and turn the wait
    // into a busy loop.
    pollfd fds[2] = { { m_wakeFd, POLLIN, 0 }, { int(m_socket->socketDescriptor()), POLLIN, 0 } };
    const int ready = ::poll(fds, 2, ROUND_MS);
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
    return fds[1].revents != 0;
}

bool ZelCommunicationThread::isCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

void ZelCommunicationThread::run()
{
    Logger::debug(QStringLiteral("ZelCommunicationThread::run() begins"));
    if (m_socketDescriptor < 0)
        return;

    Logger::debug(QStringLiteral("ZelCommunicationThread::run() creating socket"));
    auto *socket = new ZelCommunicationSocket;
    if (!socket->setSocketDescriptor(m_socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        Logger::error(QStringLiteral("Unable to create communication socket, bad descriptor: ")
                      + QString::number(m_socketDescriptor));
        delete socket;
        return;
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
    // stir, since only then can there be something new to read.
    bool socketStirred = true;
    while (!isCancelled()) {
        bool cancelled = false;
        while (writePacket()) {
            if ((cancelled = isCancelled()))
                break;
        }
        if (cancelled || isCancelled())
            break;
        while (socketStirred && readPacket()) {
            if ((cancelled = isCancelled()))
                break;
        }
        if (cancelled || isCancelled())
            break;
        socketStirred = waitForWork();
    }

    closeSocket();
    Logger::message(QStringLiteral("Communication thread finished"));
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

bool ZelCommunicationThread::readPacket()
{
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
    Logger::message(QStringLiteral("Attempt to read %1 bytes of packet data").arg(head.dataSize));

    // Refuse an announced size above the limit before waiting for, or
    // reserving room for, a single payload byte.
    if (head.dataSize > MAX_PACKET_DATA_SIZE) {
        Logger::error(QStringLiteral("Packet data size %1 is above the limit of %2 bytes, closing the connection")
                          .arg(head.dataSize)
                          .arg(MAX_PACKET_DATA_SIZE));
        delete task;
        cancel();
        return false;
    }

    QByteArray payload;
    if (head.dataSize > 0) {
        while (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() < qint64(head.dataSize)) {
            if (!m_socket->waitForReadyRead(IO_TIMEOUT_MS)) {
                Logger::error(QStringLiteral("!m_socket->waitForReadyRead()"));
                delete task;
                cancel();
                return false;
            }
        }
        payload = m_socket->read(qint64(head.dataSize));
        if (payload.size() != qsizetype(head.dataSize)) {
            Logger::error(QStringLiteral("m_socket->read() != pktHead.dataSize"));
            delete task;
            cancel();
            return false;
        }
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
    task->status = ZelTask::tsNew;
    ZelTaskManager::instance()->addTask(task);
    return true;
}

bool ZelCommunicationThread::writePacket()
{
    ZelTask *reply = nullptr;
    {
        QMutexLocker locker(&m_queueMutex);
        if (!m_replies.isEmpty() && m_socket)
            reply = m_replies.takeFirst();
    }
    if (!reply)
        return false;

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
    while (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() > 0)
        m_socket->waitForBytesWritten(IO_TIMEOUT_MS);
    Logger::message(QStringLiteral("Packet sent"));
    delete reply;
    return true;
}
