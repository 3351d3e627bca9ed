#include "zeltranscodechannel.h"

#include <cstring>

QString ZelTranscodeChannel::inShmKey()
{
    return QStringLiteral("Corvane Transcode Application input shared memory");
}

QString ZelTranscodeChannel::outShmKey()
{
    return QStringLiteral("Corvane Transcode Application output shared memory");
}

QString ZelTranscodeChannel::readSemKey()
{
    return QStringLiteral("Corvane Transcode Application read semaphore");
}

QString ZelTranscodeChannel::writeSemKey()
{
    return QStringLiteral("Corvane Transcode Application write semaphore");
}

QString ZelTranscodeChannel::startSemKey()
{
    return QStringLiteral("Corvane Transcode Application start semaphore");
}

QString ZelTranscodeChannel::dataBlockKey(int streamNumber)
{
    return QStringLiteral("SharedMemory") + QString::number(streamNumber);
}

bool ZelTranscodeChannel::writeMessage(
    void *block, qint64 blockSize, quint64 sequence, const QByteArray &payload)
{
    if (!block || blockSize < HeaderSize || payload.size() > blockSize - HeaderSize)
        return false;
    char *bytes = static_cast<char *>(block);
    const qint32 length = qint32(payload.size());
    std::memcpy(bytes, &sequence, sizeof sequence);
    std::memcpy(bytes + 8, &length, sizeof length);
    if (length > 0)
        std::memcpy(bytes + HeaderSize, payload.constData(), size_t(length));
    return true;
}

ZelTranscodeChannel::ReadResult ZelTranscodeChannel::readMessage(
    const void *block, qint64 blockSize, quint64 *sequence, QByteArray *payload)
{
    payload->clear();
    *sequence = 0;
    if (!block || blockSize < HeaderSize)
        return BadLength;
    const char *bytes = static_cast<const char *>(block);
    qint32 length = 0;
    std::memcpy(sequence, bytes, sizeof *sequence);
    std::memcpy(&length, bytes + 8, sizeof length);
    if (length < 0 || length > qMin<qint64>(blockSize - HeaderSize, MaxPayloadSize))
        return BadLength;
    *payload = QByteArray(bytes + HeaderSize, length);
    return MessageRead;
}
