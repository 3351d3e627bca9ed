#include "zelcommunicationthread.h"

#include "logger.h"
#include "pkthead.h"
#include "zelcommunicationsocket.h"
#include "zeltask.h"
#include "zeltaskmanager.h"

#include <QMutexLocker>

ZelCommunicationThread::ZelCommunicationThread(qintptr socketDescriptor, int threadId, QObject *parent)
    : QThread(parent)
    , m_socketDescriptor(socketDescriptor)
    , m_threadId(threadId)
{ }

ZelCommunicationThread::~ZelCommunicationThread()
{
    cancel();
    wait();
}

int ZelCommunicationThread::threadId() const
{
    return m_threadId;
}

void ZelCommunicationThread::enqueueReply(ZelTask *task)
{
    if (!task)
        return;
    QMutexLocker locker(&m_queueMutex);
    m_replies.append(task);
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
    if (!socket->setSocketDescriptor(
            m_socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        Logger::error(QStringLiteral("Unable to create communication socket, bad descriptor: ")
            + QString::number(m_socketDescriptor));
        delete socket;
        return;
    }
    Logger::debug(QStringLiteral("ZelCommunicationThread::run() setting thread"));
    socket->setThread(this);
    {
        QMutexLocker locker(&m_mutex);
        m_socket = socket;
    }
    Logger::message(QStringLiteral("Communication thread %1 was started.").arg(m_threadId));

    while (!isCancelled()) {
        bool cancelled = false;
        while (writePacket()) {
            if ((cancelled = isCancelled()))
                break;
        }
        if (cancelled || isCancelled())
            break;
        while (readPacket()) {
            if ((cancelled = isCancelled()))
                break;
        }
        if (cancelled || isCancelled())
            break;
        msleep(ROUND_MS);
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
        Logger::error(
            QStringLiteral("Packet data size %1 is above the limit of %2 bytes, closing the connection")
                .arg(head.dataSize)
                .arg(MAX_PACKET_DATA_SIZE));
        delete task;
        cancel();
        return false;
    }

    QByteArray payload;
    if (head.dataSize > 0) {
        while (m_socket->state() == QAbstractSocket::ConnectedState
            && m_socket->bytesAvailable() < qint64(head.dataSize)) {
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
    ZelTaskManager::instance()->addTask(ZelTaskPtr(task));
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
