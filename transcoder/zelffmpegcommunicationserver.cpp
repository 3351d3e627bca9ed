/*
 * Serves a client process over shared memory blocks and named semaphores: one request at a time is
 * read, run on a numbered stream and answered. Construction sets up the channel and releases the
 * client; run() then loops on its own thread through readData, dispatch and writeData. The streams
 * sit in three parallel lists whose entries are emptied but not removed, so a number stays a valid
 * index; streamsMutex guards the lists. A timer on the thread that built the server watches the
 * stop file, and stopServing ends the loop by setting a flag and waking it.
 */
#include "zelffmpegcommunicationserver.h"

#include "appstoredir.h"
#include "ffmpeggaplessstream.h"
#include "ffmpegtranscodestream.h"
#include "logger.h"
#include "transcodestream.h"
#include "zelstream.h"
#include "zeltranscodechannel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

namespace {
constexpr int stopCheckIntervalMs = 100;
constexpr int drainMs = 100;

void logWrongNumber(quint32 n, int tableSize)
{
    Logger::error(QStringLiteral("Wrong stream number: %1 of %2").arg(n).arg(tableSize));
}
} // namespace

ZelFfmpegCommunicationServer::ZelFfmpegCommunicationServer()
    : m_startSem(ZelTranscodeChannel::startSemKey(), 0, ZelSystemSemaphore::Open)
    , m_readSem(std::make_unique<ZelSystemSemaphore>(
          ZelTranscodeChannel::readSemKey(), 0, ZelSystemSemaphore::Create))
    , m_writeSem(std::make_unique<ZelSystemSemaphore>(
          ZelTranscodeChannel::writeSemKey(), 0, ZelSystemSemaphore::Create))
    , m_inShm(ZelTranscodeChannel::inShmKey())
    , m_outShm(ZelTranscodeChannel::outShmKey())
{
    for (ZelSystemSemaphore *semaphore : { &m_startSem, m_readSem.get(), m_writeSem.get() }) {
        if (!semaphore->isValid())
            Logger::error(QStringLiteral("Cant open semaphore: ") + semaphore->errorString());
    }

    Logger::debug(QStringLiteral("Initing ffmpeg"));
    initFfmpeg();

    // The timer needs the event loop of the thread the server was built on; run() has none.
    m_checkForStopTimer.setInterval(stopCheckIntervalMs);
    connect(&m_checkForStopTimer, &QTimer::timeout, this, &ZelFfmpegCommunicationServer::checkForStopFile);
    m_checkForStopTimer.start();

    // The fixed blocks keep their names after this run, so a restarted
    // transcoder meets the server on the very blocks it still holds.
    for (ZelSharedMemory *block : { &m_outShm, &m_inShm }) {
        if (!block->create(
                ZelTranscodeChannel::SMChunckSize, ZelSharedMemory::ReadWrite, ZelSharedMemory::KeepName)) {
            Logger::error(QStringLiteral("Cant create shared memory. Try to attach"));
            if (!block->attach(ZelSharedMemory::ReadWrite))
                Logger::error(QStringLiteral("Cant even attach to shared memory"));
        }
    }

    // Counts an earlier run left behind are consumed before the client is
    // told to start. The read and write semaphores were just made afresh, so
    // this only matters for a client that released in the meantime.
    drainSemaphore(*m_readSem, QStringLiteral("Read"), true);
    drainSemaphore(*m_writeSem, QStringLiteral("Write"), false);
    // Must stay last: a client let go here may send at once, so its semaphores and blocks have to
    // exist and be drained by now. A request that comes before run() starts waits as a count of
    // the read semaphore.
    m_startSem.release(1);
}

ZelFfmpegCommunicationServer::~ZelFfmpegCommunicationServer()
{
    Logger::debug(QStringLiteral("~ZelFfmpegCommunicationServer"));
    // run() leaves only once m_terminate is set, so without an earlier stopServing this wait has
    // no end.
    if (isRunning())
        wait();
    // The process ends right after; its streams go with it.
}

void ZelFfmpegCommunicationServer::applyDebugLogSetting()
{
    // checkForStopFile calls this on every tick, so a changed setting takes effect without a
    // restart.
    const QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    Logger::setEnabled(settings.value(QStringLiteral("Server/ShowServersDebugLogs"), true).toBool());
}

void ZelFfmpegCommunicationServer::drainSemaphore(
    ZelSystemSemaphore &semaphore, const QString &name, bool logEachAcquire)
{
    // Each acquire waits at most until the drain's deadline; no release of
    // our own is needed to end it, so none is left behind.
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // One deadline covers the whole drain: when 70 ms are gone the next wait gets 30, so a
        // client that keeps releasing cannot prolong it.
        const qint64 left = drainMs - clock.elapsed();
        if (left <= 0 || !semaphore.tryAcquire(int(left)))
            break;
        if (logEachAcquire)
            Logger::debug(QStringLiteral("accured"));
    }
    Logger::debug(name + QStringLiteral(" Semaphore timeout"));
    Logger::debug(name + QStringLiteral(" Semaphore acquired"));
}

void ZelFfmpegCommunicationServer::checkForStopFile()
{
    applyDebugLogSetting();
    // The file works the other way round than its name suggests: while it exists the server runs,
    // and its removal is the order to stop.
    if (QFile::exists(transcoderStopFilePath()))
        return;
    stopServing(QStringLiteral("Stop file not found."));
}

void ZelFfmpegCommunicationServer::stopServing(const QString &reason)
{
    // A second call would leave extra counts on both semaphores.
    if (m_terminate)
        return;
    Logger::message(reason + QStringLiteral(" Killing Corvane transcode server."));
    // A QTimer may be stopped only from its own thread, so stopServing has to be called there.
    m_checkForStopTimer.stop();
    // Set before the two releases, so a loop woken by either of them finds the flag. The read
    // semaphore is released without a request behind it, which is why run() tests the flag before
    // it dispatches.
    m_terminate = true;
    m_stopRequested.release(1);
    m_readSem->release(1);
}

int ZelFfmpegCommunicationServer::initFfmpeg()
{
    // FFmpeg 5 registers its codecs and formats by itself, and the network
    // layer stays uninitialised: the transcoder opens local files only.
    Logger::message(QStringLiteral("init ffmpeg"));
    return 0;
}

int ZelFfmpegCommunicationServer::readData(QByteArray &request)
{
    // Waits without a time limit for the client's next request. When the wait itself fails, the
    // stop file is removed, which makes the next timer tick end the server; only this case returns
    // non-zero.
    if (!m_readSem->acquire()) {
        Logger::error(QStringLiteral("Cant acquire semaphore: ") + m_readSem->errorString());
        Logger::error(QStringLiteral("Cant acquire semaphore: ") + QString::number(m_readSem->errorNumber()));
        QFile::remove(transcoderStopFilePath());
        return -1;
    }
    // A length outside the block, or a block a writer kept changing, leaves
    // the request empty, which is answered with an empty reply.
    const auto result
        = ZelTranscodeChannel::readMessage(m_inShm.constData(), m_inShm.size(), &m_seq, &request);
    // A bad message is still reported as read, since the client waits for a reply to it.
    if (result == ZelTranscodeChannel::BadLength)
        Logger::error(QStringLiteral("Request with a bad length"));
    else if (result == ZelTranscodeChannel::Unsettled)
        Logger::error(QStringLiteral("Request block kept changing while it was read"));
    return 0;
}

void ZelFfmpegCommunicationServer::writeData(const QByteArray &reply)
{
    // The reply carries the number that follows whatever readMessage left in m_seq.
    ++m_seq;
    if (!ZelTranscodeChannel::writeMessage(m_outShm.data(), m_outShm.size(), m_seq, reply))
        Logger::error(QStringLiteral("Cant write reply to shared memory"));
    // Released even after a failed write, so the client does not wait forever.
    m_writeSem->release(1);
}

void ZelFfmpegCommunicationServer::run()
{
    while (true) {
        QByteArray request;
        QByteArray reply;
        if (readData(request) != 0) {
            // The stop file is gone now; wait for its check rather than
            // spinning on a semaphore that cannot be waited on.
            m_stopRequested.tryAcquire(1, stopCheckIntervalMs);
            if (!m_terminate)
                continue;
        }
        if (m_terminate) {
            Logger::debug(QStringLiteral("Terminating running thread"));
            break;
        }
        QDataStream in(request);
        in.setVersion(ZEL_STREAM_VERSION);
        QDataStream out(&reply, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);

        qint32 code = -1;
        in >> code;
        qint32 readStream = -1;
        // Fields already written to the reply by a request that then fails are dropped, so the
        // client gets a full reply or an empty one.
        if (in.status() != QDataStream::Ok || !dispatch(in, out, code, &readStream))
            reply.clear();
        writeData(reply);

        // Runs after the reply is out, so the time prepareData takes does not delay the answer to
        // this read. readStream is still -1 when the read request was cut short or named a
        // negative stream.
        if (code == ftRead && readStream >= 0) {
            ffmpegStream *stream = nullptr;
            {
                QMutexLocker locker(&streamsMutex);
                if (readStream < streams.size() && deleted.at(readStream) != Destroyed)
                    stream = streams.at(readStream);
            }
            // Used without the mutex: entries are destroyed only by requests, and those run on
            // this very thread.
            if (stream)
                stream->prepareData();
        }
    }
    // Posted to the application's own event loop; if that loop has not started yet, the call waits
    // in its queue.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool ZelFfmpegCommunicationServer::dispatch(
    QDataStream &in, QDataStream &out, qint32 code, qint32 *readStream)
{
    // Every field is read before anything is done, so a request cut short
    // acts on no stream.
    switch (code) {
    case ftInitStream: {
        QString path;
        quint64 size = 0;
        in >> path >> size;
        if (in.status() != QDataStream::Ok)
            return false;
        const qint32 n = initStream(path, size, false);
        Logger::debug(QStringLiteral("Stream number: %1").arg(n));
        // The size follows a negative number too, so the reply has the same fields for success and
        // failure.
        out << n << size;
        return true;
    }
    case ftInitGaplessStream:
        out << qint32(initGaplessStream());
        return true;
    case ftAddGaplessFile: {
        qint32 n = -1;
        QString path;
        quint64 size = 0;
        in >> n >> path >> size;
        if (in.status() != QDataStream::Ok)
            return false;
        // The sign is tested before the cast, which would turn -1 into 4294967295.
        const qint32 result = n >= 0 ? addGaplessFile(quint32(n), path, size) : -1;
        out << result << size;
        return true;
    }
    case ftFreeStream:
    case ftTell:
    case ftGetSize:
    case ftGetAvailable: {
        qint32 n = -1;
        in >> n;
        if (in.status() != QDataStream::Ok)
            return false;
        // A free is answered with 32 bits, the other three with 64, as positions and sizes can
        // pass what 32 bits hold; the client has to read the matching width.
        if (code == ftFreeStream) {
            out << qint32(n >= 0 ? freeStream(quint32(n)) : -1);
            return true;
        }
        qint64 result = -1;
        if (n >= 0) {
            if (code == ftTell)
                result = Tell(quint32(n));
            else if (code == ftGetSize)
                result = GetSize(quint32(n));
            else
                result = GetAvailable(quint32(n));
        }
        out << result;
        return true;
    }
    case ftRead: {
        qint32 n = -1;
        quint64 count = 0;
        QString key;
        in >> n >> count >> key;
        if (in.status() != QDataStream::Ok)
            return false;
        qint64 result = -1;
        if (n >= 0) {
            *readStream = n;
            // The client keeps its block from read to read; so does this
            // end, while the key still names the same object: mapping and
            // unmapping it for every read cost more than the decoding.
            if (sharedMemory.key() != key || !sharedMemory.isAttachedToCurrent()) {
                sharedMemory.detach();
                sharedMemory.setKey(key);
                sharedMemory.attach(ZelSharedMemory::ReadWrite);
            }
            if (sharedMemory.isAttached()) {
                // Read writes straight into the client's block, so a count larger than the block
                // is turned down with -1 before a byte is written.
                if (quint64(sharedMemory.size()) >= count)
                    result = Read(quint32(n), sharedMemory.data(), count);
            } else {
                Logger::error(QStringLiteral("Cant attach to shared memory ") + key + QStringLiteral(": ")
                    + sharedMemory.errorString());
            }
        }
        out << result;
        return true;
    }
    case ftSeek: {
        qint32 n = -1;
        quint64 position = 0;
        in >> n >> position;
        if (in.status() != QDataStream::Ok)
            return false;
        out << qint32(n >= 0 ? Seek(quint32(n), position) : -1);
        return true;
    }
    default:
        return false;
    }
}

int ZelFfmpegCommunicationServer::initStream(const QString &path, quint64 &size, bool again)
{
    // Only for the log and the stream's label; the number the client gets comes from appendStream.
    int tableSize = 0;
    {
        QMutexLocker locker(&streamsMutex);
        tableSize = int(streams.size());
    }
    Logger::message(QStringLiteral("Init transcode stream: %1").arg(tableSize));
    Logger::message(QStringLiteral("File: ") + path);
    Logger::message(QStringLiteral("Size: %1").arg(size));

    const QFileInfo info(path);
    if (!info.exists()) {
        Logger::error(QStringLiteral("File is not exists!"));
        return -1;
    }
    if (!info.isReadable()) {
        Logger::error(QStringLiteral("File is not readable!"));
        return -2;
    }

    transcodeStream *stream = getTranscodeStream(path, tableSize);
    stream->setSourceFile(path);
    const int result = stream->init();
    if (result != 0) {
        Logger::debug(QStringLiteral("Init stream error"));
        delete stream;
        // What goes back in place of a stream number must never read as one.
        return result < 0 ? result : -1;
    }

    // An MP3's size estimated from its duration is often off; unless the
    // client knows a size of its own, decode it once to measure. The check of
    // the extension is case-sensitive, as the client's is.
    if (path.endsWith(QStringLiteral(".mp3")) && (size == 0 || size == stream->wavDataSize()) && !again) {
        if (auto *ffmpeg = dynamic_cast<ffmpegTranscodeStream *>(stream)) {
            // The measured stream is discarded and the file opened a second time with the size
            // found; again keeps that second call from measuring once more. A client that sends
            // back the very size the stream estimated counts as knowing none.
            ffmpeg->calculateProperWavSize();
            size = ffmpeg->wavDataSize();
            delete stream;
            return initStream(path, size, true);
        }
    }

    // Zero leaves the stream's own size. A given size may be rounded up to whole frames, so the
    // value is read back for the client.
    if (size != 0)
        stream->setStoredWavSize(size);
    size = stream->wavDataSize();

    const int n = appendStream(stream);
    Logger::debug(QStringLiteral("Stream number(num): %1").arg(n));
    return n;
}

int ZelFfmpegCommunicationServer::initGaplessStream()
{
    int tableSize = 0;
    {
        QMutexLocker locker(&streamsMutex);
        tableSize = int(streams.size());
    }
    Logger::message(QStringLiteral("Init gapless stream: %1").arg(tableSize));
    return appendStream(new ffmpegGaplessStream(tableSize + 200));
}

int ZelFfmpegCommunicationServer::appendStream(ffmpegStream *stream)
{
    // Held over the search, the eviction and the three appends, so the lists keep equal lengths
    // and a number means the same entry in each.
    QMutexLocker locker(&streamsMutex);
    int live = 0;
    int oldest = -1;
    for (int i = 0; i < streams.size(); ++i) {
        if (deleted.at(i) == Destroyed)
            continue;
        // Freed streams count as live too, since their objects still exist.
        ++live;
        if (oldest < 0 || m_lastUse.at(i) < m_lastUse.at(oldest))
            oldest = i;
    }
    // Tested before the append, so at most MaxLiveStreams are live after it. The use clock goes up
    // by one at every use, so no two entries tie.
    if (live >= MaxLiveStreams && oldest >= 0) {
        Logger::warning(
            QStringLiteral("Too many open streams, destroying stream %1, unused the longest").arg(oldest));
        destroyEntry(oldest);
    }
    streams.append(stream);
    deleted.append(InUse);
    m_lastUse.append(++m_useClock);
    return int(streams.size()) - 1;
}

void ZelFfmpegCommunicationServer::destroyEntry(int index)
{
    // The caller holds streamsMutex. The slot stays, with a null pointer, because removing it
    // would shift the numbers of later streams.
    deleted[index] = Destroyed;
    delete streams.at(index);
    streams[index] = nullptr;
}

ffmpegStream *ZelFfmpegCommunicationServer::liveStream(quint32 n)
{
    QMutexLocker locker(&streamsMutex);
    if (n >= quint32(streams.size())) {
        logWrongNumber(n, int(streams.size()));
        return nullptr;
    }
    // A freed stream passes this test and goes on answering until it is destroyed.
    if (deleted.at(n) == Destroyed) {
        Logger::error(QStringLiteral("Stream %1 is already destroyed").arg(n));
        return nullptr;
    }
    m_lastUse[n] = ++m_useClock;
    return streams.at(n);
}

int ZelFfmpegCommunicationServer::addGaplessFile(quint32 n, const QString &path, quint64 &size)
{
    Logger::message(QStringLiteral("Add gapless file to stream %1: ").arg(n) + path);
    ffmpegGaplessStream *gapless = nullptr;
    {
        QMutexLocker locker(&streamsMutex);
        if (n >= quint32(streams.size())) {
            logWrongNumber(n, int(streams.size()));
            return -10;
        }
        if (deleted.at(n) == Destroyed) {
            Logger::error(QStringLiteral("Stream %1 is already destroyed").arg(n));
            return -1;
        }
        gapless = dynamic_cast<ffmpegGaplessStream *>(streams.at(n));
        // The number belongs to a stream of another kind, which cannot take further files; it is
        // not marked as used.
        if (!gapless) {
            Logger::error(QStringLiteral("Can't dynamic cast to gapless stream: %1").arg(n));
            return -20;
        }
        m_lastUse[n] = ++m_useClock;
    }
    return gapless->addFile(path, size, false);
}

int ZelFfmpegCommunicationServer::freeStream(quint32 n)
{
    Logger::message(QStringLiteral("Free stream: %1").arg(n));
    QMutexLocker locker(&streamsMutex);
    if (n >= quint32(streams.size())) {
        logWrongNumber(n, int(streams.size()));
        return -1;
    }
    // A destroyed stream stays destroyed; freeing it again changes nothing.
    if (deleted.at(n) == Destroyed)
        return -1;
    deleted[n] = Freed;
    // At most one freed stream stays alive: of two, the lower number goes.
    int freed = 0;
    int lowest = -1;
    for (int i = 0; i < deleted.size(); ++i) {
        if (deleted.at(i) != Freed)
            continue;
        ++freed;
        if (lowest < 0)
            lowest = i;
    }
    // With stream 3 freed, freeing 7 destroys 3 and keeps 7; freeing 2 after that destroys 2
    // itself. At most one was left over from earlier calls, so a single removal is enough.
    if (freed > 1)
        destroyEntry(lowest);
    return 0;
}

qint64 ZelFfmpegCommunicationServer::Read(quint32 n, void *buffer, quint64 count)
{
    ffmpegStream *stream = liveStream(n);
    if (!stream)
        return -1;
    quint64 bytesRead = 0;
    // -1 stands for an unusable number and -2 for a read the stream itself failed.
    if (stream->Read(buffer, count, bytesRead) != 0)
        return -2;
    return qint64(bytesRead);
}

int ZelFfmpegCommunicationServer::Seek(quint32 n, quint64 position)
{
    Logger::message(QStringLiteral("Seek in stream: %1").arg(n));
    ffmpegStream *stream = liveStream(n);
    return stream ? stream->Seek(position) : -1;
}

qint64 ZelFfmpegCommunicationServer::Tell(quint32 n)
{
    Logger::message(QStringLiteral("Tell for stream: %1").arg(n));
    ffmpegStream *stream = liveStream(n);
    if (!stream)
        return -1;
    quint64 position = 0;
    stream->Tell(position);
    return qint64(position);
}

qint64 ZelFfmpegCommunicationServer::GetSize(quint32 n)
{
    Logger::debug(QStringLiteral("Get size for stream: %1").arg(n));
    ffmpegStream *stream = liveStream(n);
    if (!stream)
        return -1;
    quint64 size = 0;
    stream->GetSize(size);
    Logger::message(QStringLiteral("Size for stream: %1 %2").arg(n).arg(size));
    return qint64(size);
}

qint64 ZelFfmpegCommunicationServer::GetAvailable(quint32 n)
{
    Logger::debug(QStringLiteral("Get available for stream: %1").arg(n));
    ffmpegStream *stream = liveStream(n);
    if (!stream)
        return -1;
    quint64 available = 0;
    stream->GetAvailable(available);
    return qint64(available);
}
