#include "zeltranscodechannel.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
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

namespace {

// The sequence field while a writer is between its first and last store.
// Numbers count up from 0, but a peer may send any number, this one too: a
// message that keeps it, unchanged, for the whole settling time is taken as
// numbered so.
constexpr quint64 busySequence = ~quint64(0);

// How long a reader that keeps meeting the busy mark goes on looking before
// it reports the block as unsettled, or takes a steady one as numbered with
// the mark. A writer holds the mark for the time of one copy of at most
// 64 KiB, but a loaded machine may stop it in the middle for far longer than
// the copy takes: a shorter wait took such a half-written block as a message.
// Only a number 2^64 requests away, or a peer's own choice, waits this long.
constexpr qint64 settleMs = 1000;

bool isAligned(const void *address)
{
    return (reinterpret_cast<quintptr>(address) % alignof(quint64)) == 0;
}

void storeSequence(char *bytes, quint64 sequence)
{
    if (isAligned(bytes)) {
        __atomic_store_n(reinterpret_cast<quint64 *>(bytes), sequence, __ATOMIC_RELEASE);
    } else {
        std::atomic_thread_fence(std::memory_order_release);
        std::memcpy(bytes, &sequence, sizeof sequence);
    }
}

quint64 loadSequence(const char *bytes)
{
    quint64 sequence = 0;
    if (isAligned(bytes)) {
        sequence = __atomic_load_n(reinterpret_cast<const quint64 *>(bytes), __ATOMIC_ACQUIRE);
    } else {
        std::memcpy(&sequence, bytes, sizeof sequence);
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return sequence;
}

} // namespace

bool ZelTranscodeChannel::writeMessage(
    void *block, qint64 blockSize, quint64 sequence, const QByteArray &payload)
{
    if (!block || blockSize < HeaderSize || payload.size() > blockSize - HeaderSize)
        return false;
    char *bytes = static_cast<char *>(block);
    const qint32 length = qint32(payload.size());
    // The number goes in last: a reader that looks while the length and the
    // payload are written sees the busy mark, or two numbers that differ, and
    // never takes a new number with an old payload.
    storeSequence(bytes, busySequence);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(bytes + 8, &length, sizeof length);
    if (length > 0)
        std::memcpy(bytes + HeaderSize, payload.constData(), size_t(length));
    storeSequence(bytes, sequence);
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
    QElapsedTimer settling;
    settling.start();
    // The last whole look that carried the busy mark, and whether every
    // such look since has been the same.
    QByteArray markedCopy;
    qint32 markedLength = 0;
    bool seenMarked = false;
    bool markedSteady = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            if (settling.elapsed() > settleMs)
                break;
            QThread::yieldCurrentThread();
        }
        const quint64 before = loadSequence(bytes);
        qint32 length = 0;
        std::memcpy(&length, bytes + 8, sizeof length);
        const bool lengthFits = length >= 0 && length <= qMin<qint64>(blockSize - HeaderSize, MaxPayloadSize);
        QByteArray copy;
        if (lengthFits)
            copy = QByteArray(bytes + HeaderSize, length);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (loadSequence(bytes) != before)
            continue;
        if (before == busySequence) {
            if (!seenMarked)
                markedSteady = true;
            else if (length != markedLength || copy != markedCopy)
                markedSteady = false;
            seenMarked = true;
            markedLength = length;
            markedCopy = copy;
            continue;
        }
        *sequence = before;
        if (!lengthFits)
            return BadLength;
        *payload = copy;
        return MessageRead;
    }
    if (markedSteady) {
        // No writer at work: a message numbered with the mark itself.
        *sequence = busySequence;
        if (markedLength < 0 || markedLength > qMin<qint64>(blockSize - HeaderSize, MaxPayloadSize))
            return BadLength;
        *payload = markedCopy;
        return MessageRead;
    }
    return Unsettled;
}
