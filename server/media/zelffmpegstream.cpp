#include "zelffmpegstream.h"

#include "appstoredir.h"
#include "logger.h"
#include "processutils.h"
#include "zelmediadb.h"
#include "zelsingleinstance.h"
#include "zelstreamwatchdoghook.h"
#include "zelsystemsemaphore.h"
#include "zeltranscodechannel.h"
#include "zelupnpresult.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString transcoderName = QStringLiteral("CorvaneTranscodeServer");

// How much longer than its time-out a wait may last when the watchdog is
// installed: it ends the wait itself, so this bound only matters when its
// thread is held up.
constexpr int watchdogGraceMs = 1000;
// How long a stream waits for a transcoder this process stopped to exit
// before it decides whether to start a new one.
constexpr int stoppedExitWaitMs = 2000;

// The server's end of the channel, one per process.
struct ClientChannel
{
    QMutex mutex;
    ZelSharedMemory in { ZelTranscodeChannel::inShmKey() };
    ZelSharedMemory out { ZelTranscodeChannel::outShmKey() };
    // Replaced only under the mutex while no wait on them is armed, so the
    // watchdog, which releases them without the mutex, never meets a handle
    // being replaced.
    std::unique_ptr<ZelSystemSemaphore> readSem;
    std::unique_ptr<ZelSystemSemaphore> writeSem;
    std::unique_ptr<ZelSystemSemaphore> startSem;
    // Transcoder starts made by this process; a stream number is valid only
    // in the start it was given in. Under the mutex.
    quint64 generation = 0;
    // This process removed the stop file and the transcoder may still be on
    // its way out. Set by the watchdog too.
    std::atomic<bool> stopRequested { false };
    // The sequence number of the next request. One count for all streams,
    // so a late reply to one stream's abandoned request never passes for
    // the reply to another's. Under the mutex.
    quint64 requestCounter = 0;
    // The process id of the transcoder whose write semaphore this process
    // knows to hold no late announcement: it drained it, or started that
    // transcoder (which drains its semaphores before it answers), and has
    // had every request since answered. 0 when it knows of none: then the
    // next stream waits the whole drain time for a reply still on its way.
    // Cleared by the watchdog too.
    std::atomic<qint64> settledTranscoder { 0 };

    // A handle on the running transcoder's process (a pidfd) that becomes
    // readable when it ends, or -1 when none is known (its process is in
    // another process namespace, or the kernel has no pidfds). Under the
    // mutex.
    int transcoderExit = -1;

    QMutex placesMutex;
    int openStreams = 0;

    QMutex programMutex;
    QString programPath;

    std::atomic<quint64> serials { 0 };

    void reopenReadSemaphore()
    {
        readSem = std::make_unique<ZelSystemSemaphore>(ZelTranscodeChannel::readSemKey(), 0);
    }
    void reopenWriteSemaphore()
    {
        writeSem = std::make_unique<ZelSystemSemaphore>(ZelTranscodeChannel::writeSemKey(), 0);
    }
    // Watches the transcoder of that process id, when it is one of this
    // process namespace; none for 0.
    void watchTranscoder(qint64 pid);
    // Watches the process this process just started.
    void watchProcess(qint64 pid);
};

ClientChannel &channel()
{
    static ClientChannel instance;
    return instance;
}

// Whether a shared-memory handle still maps the object its key names.
bool ensureAttached(ZelSharedMemory &block, ZelSharedMemory::AccessMode mode)
{
    if (block.isAttached() && block.isAttachedToCurrent())
        return true;
    block.detach();
    return block.attach(mode);
}

void removeStopFile()
{
    Logger::debug(QStringLiteral("Remove doNotStop file for the transcoding application."));
    QFile::remove(transcoderStopFilePath());
    // An abandoned request's reply may still come.
    channel().settledTranscoder = 0;
    channel().stopRequested = true;
}

// The process id of this store folder's transcoder as its lock names it, 0
// when the lock names none.
qint64 lockedTranscoderPid()
{
    qint64 pid = 0;
    if (ZelSingleInstance::storeLockState(transcoderName, &pid) != ZelSingleInstance::StoreLockHeld)
        return 0;
    return pid;
}

// How often a wait for a reply looks whether the transcoder still runs: the
// semaphore cannot be waited on together with the process.
constexpr int exitCheckMs = 100;

// Whether the process behind the pidfd has ended.
bool processEnded(int pidfd)
{
    pollfd entry { pidfd, POLLIN, 0 };
    return ::poll(&entry, 1, 0) > 0;
}

// Waits up to timeoutMs for the process to end, on its pidfd where the
// kernel has them.
void waitForProcessExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return;
#ifdef SYS_pidfd_open
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        pollfd entry { fd, POLLIN, 0 };
        int result = 0;
        QDeadlineTimer deadline(timeoutMs);
        do {
            result = ::poll(&entry, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        } while (result < 0 && errno == EINTR && !deadline.hasExpired());
        ::close(fd);
        return;
    }
    if (errno == ESRCH)
        return;
#endif
    // No pidfd: look again every 20 ms.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && isProcessNamed(pid, transcoderName))
        QThread::msleep(20);
}

// Waits up to timeoutMs for this store folder's transcoder to end: on its
// process when the id in its lock names a transcoder here, otherwise (its
// process namespace is not this one's) on the release of its lock.
void waitForTranscoderExit(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    qint64 pid = 0;
    const ZelSingleInstance::StoreLockState state = ZelSingleInstance::storeLockState(transcoderName, &pid);
    if (state == ZelSingleInstance::StoreLockFree)
        return;
    if (state == ZelSingleInstance::StoreLockUnknown) {
        waitForProcessExit(findProcess(transcoderName), timeoutMs);
        return;
    }
    if (isProcessNamed(pid, transcoderName))
        waitForProcessExit(pid, int(qMax<qint64>(0, deadline.remainingTime())));
    ZelSingleInstance::waitForStoreLockRelease(
        transcoderName, int(qMax<qint64>(0, deadline.remainingTime())));
}

} // namespace

void ClientChannel::watchTranscoder(qint64 pid)
{
    // Only a process of this namespace is the transcoder its lock names.
    watchProcess(pid > 0 && isProcessNamed(pid, transcoderName) ? pid : 0);
}

void ClientChannel::watchProcess(qint64 pid)
{
    if (transcoderExit >= 0)
        ::close(transcoderExit);
    transcoderExit = -1;
    if (pid <= 0)
        return;
#ifdef SYS_pidfd_open
    transcoderExit = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#endif
}

ZelFfmpegStream::ZelFfmpegStream()
    : m_serial(++channel().serials)
{
    {
        ClientChannel &ch = channel();
        QMutexLocker locker(&ch.mutex);
        if (!ch.readSem)
            ch.reopenReadSemaphore();
        if (!ch.writeSem)
            ch.reopenWriteSemaphore();
    }
    connectToTranscoder();
}

ZelFfmpegStream::~ZelFfmpegStream()
{
    Logger::debug(QStringLiteral("ZelFfmpegStream::~ZelFfmpegStream()"));
    freeTranscoderStream(FreeTimeoutMs);
    releaseStreamPlace();
    if (ZelStreamWatchdogHook *hook = ZelStreamWatchdogHook::instance())
        hook->requestResetStream(this);
}

bool ZelFfmpegStream::isTranscoderRunning()
{
    // The transcoder of this store folder holds its lock there; another
    // store folder's transcoder (another server of this user) is not ours.
    switch (ZelSingleInstance::storeLockState(transcoderName)) {
    case ZelSingleInstance::StoreLockFree:
        return false;
    case ZelSingleInstance::StoreLockHeld:
        return true;
    case ZelSingleInstance::StoreLockUnknown:
        break;
    }
    return searchProcess(transcoderName);
}

QString ZelFfmpegStream::transcoderProgramPath()
{
    ClientChannel &ch = channel();
    QMutexLocker locker(&ch.programMutex);
    if (!ch.programPath.isEmpty())
        return ch.programPath;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + transcoderName + QLatin1Char('/')
        + transcoderName;
}

void ZelFfmpegStream::setTranscoderProgramPath(const QString &path)
{
    ClientChannel &ch = channel();
    QMutexLocker locker(&ch.programMutex);
    ch.programPath = path;
}

int ZelFfmpegStream::openStreamCount()
{
    ClientChannel &ch = channel();
    QMutexLocker locker(&ch.placesMutex);
    return ch.openStreams;
}

void ZelFfmpegStream::connectToTranscoder()
{
    m_streamNumber = -1;
    ClientChannel &ch = channel();
    QMutexLocker locker(&ch.mutex);
    Logger::debug(QStringLiteral("ZelFfmpegStream::ZelFfmpegStream()"));

    // A transcoder told to stop leaves within its 100 ms stop-file check;
    // attaching to it now would send the next request to a program that no
    // longer reads them.
    if (ch.stopRequested) {
        waitForTranscoderExit(stoppedExitWaitMs);
        ch.stopRequested = false;
    }

    if (isTranscoderRunning()) {
        const qint64 pid = lockedTranscoderPid();
        if (pid > 0 && pid == ch.settledTranscoder) {
            // Every request this process made of that transcoder has had
            // its reply: no announcement can still be on its way, and one
            // already there (which nothing of this process left) is taken
            // without waiting.
            while (ch.writeSem->tryAcquire(0)) { }
            if (ch.transcoderExit < 0)
                ch.watchTranscoder(pid);
            return;
        }
        ch.reopenWriteSemaphore();
        ch.reopenReadSemaphore();
        drainReplies();
        ch.settledTranscoder = pid;
        ch.watchTranscoder(pid);
        return;
    }

    ch.requestCounter = 0;
    ch.watchTranscoder(0);
    Logger::debug(QStringLiteral("Transcoding application is not started yet!"));
    const QString program = transcoderProgramPath();
    ch.in.detach();
    ch.out.detach();
    ch.startSem = std::make_unique<ZelSystemSemaphore>(
        ZelTranscodeChannel::startSemKey(), 0, ZelSystemSemaphore::Create);
    qint64 pid = 0;
    if (!runApplication(program, {}, &pid)) {
        Logger::error(QStringLiteral("Unable to run transcoding application"));
        return;
    }
    ch.watchProcess(pid);
    ++ch.generation;
    Logger::debug(QStringLiteral("Acquire run semaphore"));
    // A start that timed out is not treated apart: the next request finds
    // no transcoder and fails.
    const bool started = waitForSemaphore(AwaitStart, StartTimeoutMs);
    Logger::debug(QStringLiteral("Acquired"));
    // The transcoder made its read and write semaphores anew.
    ch.reopenWriteSemaphore();
    ch.reopenReadSemaphore();
    // It drained both before it released the start semaphore.
    ch.settledTranscoder = started ? lockedTranscoderPid() : 0;
    // A transcoder that ended before it was ready stays watched: no request
    // sent meanwhile waits for an answer from it.
    if (started)
        ch.watchTranscoder(ch.settledTranscoder);
    Logger::debug(QStringLiteral("Read sem error string: ") + ch.writeSem->errorString());
    Logger::debug(QStringLiteral("Write sem error string: ") + ch.readSem->errorString());
}

void ZelFfmpegStream::drainReplies()
{
    // Every announcement an earlier, abandoned request left would otherwise
    // be taken for the reply to the next request.
    ZelSystemSemaphore &writeSem = *channel().writeSem;
    {
        QMutexLocker locker(&m_streamMutex);
        m_waitDone = false;
        m_timedOut = false;
        m_awaited = AwaitDrain;
    }
    ZelStreamWatchdogHook *hook = ZelStreamWatchdogHook::instance();
    if (hook)
        hook->requestSetStream(this, DrainMs);
    const QDeadlineTimer deadline(hook ? DrainMs + watchdogGraceMs : DrainMs, Qt::PreciseTimer);
    while (true) {
        {
            QMutexLocker locker(&m_streamMutex);
            if (m_timedOut)
                break;
        }
        if (!writeSem.tryAcquire(int(qMax<qint64>(0, deadline.remainingTime())))
            && (writeSem.error() == ZelSystemSemaphore::Timeout || deadline.hasExpired())) {
            break;
        }
    }
    {
        QMutexLocker locker(&m_streamMutex);
        m_waitDone = true;
    }
    if (hook)
        hook->requestResetStream(this);
    // The watchdog's own release, when it came after the last acquire.
    while (writeSem.tryAcquire(0)) { }
}

bool ZelFfmpegStream::waitForSemaphore(Awaited awaited, int timeoutMs)
{
    ClientChannel &ch = channel();
    {
        QMutexLocker locker(&m_streamMutex);
        m_awaited = awaited;
        m_timedOut = false;
        m_waitDone = false;
    }
    ZelStreamWatchdogHook *hook = ZelStreamWatchdogHook::instance();
    if (hook)
        hook->requestSetStream(this, timeoutMs);
    const QDeadlineTimer deadline(hook ? timeoutMs + watchdogGraceMs : timeoutMs, Qt::PreciseTimer);
    // A reply or a start never comes from a transcoder that has ended: the
    // wait ends when it does, not at the time-out, which is up to a minute
    // for a seek, with every other stream waiting for the channel meanwhile.
    const int exitHandle = awaited == AwaitDrain ? -1 : ch.transcoderExit;
    bool acquired = false;
    bool reopened = false;
    bool ended = false;
    while (!acquired) {
        ZelSystemSemaphore &semaphore = awaited == AwaitStart ? *ch.startSem : *ch.writeSem;
        const qint64 left = qMax<qint64>(0, deadline.remainingTime());
        acquired = semaphore.tryAcquire(int(exitHandle >= 0 ? qMin<qint64>(left, exitCheckMs) : left));
        if (acquired || deadline.hasExpired())
            break;
        if (semaphore.error() == ZelSystemSemaphore::Timeout) {
            if (exitHandle < 0)
                break;
            if (processEnded(exitHandle)) {
                // A reply written just before the end still counts.
                acquired = semaphore.tryAcquire(0);
                ended = !acquired;
                break;
            }
            continue;
        }
        // A handle that cannot be waited on is opened again once.
        if (reopened || awaited == AwaitStart)
            break;
        ch.reopenWriteSemaphore();
        reopened = true;
    }
    bool timedOut = false;
    {
        QMutexLocker locker(&m_streamMutex);
        if (ended && !m_timedOut)
            Logger::error(QStringLiteral("Tanscoding seems to be crashed"));
        if (!acquired && !m_timedOut)
            expireWaitLocked(false);
        m_waitDone = true;
        timedOut = m_timedOut;
    }
    if (hook)
        hook->requestResetStream(this);
    return !timedOut;
}

void ZelFfmpegStream::checkSemaphoreState()
{
    QMutexLocker locker(&m_streamMutex);
    if (m_waitDone)
        return;
    Logger::debug(QStringLiteral("ZelFfmpegStream::checkSemaphoreState"));
    if (!isTranscoderRunning())
        Logger::error(QStringLiteral("Tanscoding seems to be crashed"));
    expireWaitLocked(true);
}

void ZelFfmpegStream::expireWaitLocked(bool releaseSemaphore)
{
    ClientChannel &ch = channel();
    m_timedOut = true;
    switch (m_awaited) {
    case AwaitReply:
        if (releaseSemaphore)
            ch.writeSem->release(1);
        removeStopFile();
        break;
    case AwaitStart:
        if (releaseSemaphore)
            ch.startSem->release(1);
        removeStopFile();
        break;
    case AwaitDrain:
        // A drain that ends is the normal case; the transcoder stays.
        if (releaseSemaphore)
            ch.writeSem->release(1);
        break;
    }
}

int ZelFfmpegStream::writeRequest(const QByteArray &payload)
{
    ClientChannel &ch = channel();
    ch.mutex.lock();
    if (!ensureAttached(ch.in, ZelSharedMemory::ReadWrite)) {
        Logger::error(QStringLiteral("Cant attach to shared memory: ") + ch.in.errorString());
        ch.mutex.unlock();
        return -1;
    }
    if (ch.in.size() < ZelTranscodeChannel::HeaderSize + payload.size()) {
        Logger::error(
            QStringLiteral("Shared memory size to small: %1     %2").arg(ch.in.size()).arg(payload.size()));
        ch.mutex.unlock();
        return -2;
    }
    ZelTranscodeChannel::writeMessage(ch.in.data(), ch.in.size(), ch.requestCounter, payload);
    ++ch.requestCounter;
    if (!ch.readSem->release(1)) {
        ch.reopenReadSemaphore();
        ch.readSem->release(1);
    }
    return 0;
}

int ZelFfmpegStream::readResponse(QByteArray &reply, int timeoutMs)
{
    ClientChannel &ch = channel();
    reply.clear();
    if (!waitForSemaphore(AwaitReply, timeoutMs)) {
        Logger::error(QStringLiteral("Acquire of semaphore failed: ") + ch.writeSem->errorString());
        ch.mutex.unlock();
        return -2;
    }
    if (!ensureAttached(ch.out, ZelSharedMemory::ReadOnly)) {
        Logger::error(QStringLiteral("Cant attach to shared memory: ") + ch.out.errorString());
        ch.mutex.unlock();
        return -2;
    }
    int result = 0;
    quint64 sequence = 0;
    QByteArray payload;
    const auto read
        = ZelTranscodeChannel::readMessage(ch.out.constData(), ch.out.size(), &sequence, &payload);
    if (read == ZelTranscodeChannel::BadLength) {
        Logger::error(QStringLiteral("Reply with a bad length"));
        ch.settledTranscoder = 0;
        result = -2;
    } else if (read == ZelTranscodeChannel::Unsettled) {
        Logger::error(QStringLiteral("Reply block kept changing while it was read"));
        ch.settledTranscoder = 0;
        result = -2;
    } else if (sequence != ch.requestCounter) {
        // The transcoder answers with the request's number plus one.
        Logger::error(
            QStringLiteral("Sequence numbers are not equal %1 %2").arg(sequence).arg(ch.requestCounter));
        removeStopFile();
        result = -1;
    } else {
        reply = payload;
    }
    ch.mutex.unlock();
    return result;
}

bool ZelFfmpegStream::exchange(
    const QByteArray &request, QByteArray &reply, int timeoutMs, const QString &writeFailure)
{
    if (writeRequest(request) < 0) {
        Logger::debug(writeFailure);
        return false;
    }
    return readResponse(reply, timeoutMs) == 0;
}

int ZelFfmpegStream::read(char *buffer, qint64 maxBytes, qint64 *bytesRead)
{
    Logger::debug(QStringLiteral("ZelFfmpegStream::Read"));
    QElapsedTimer clock;
    clock.start();
    if (bytesRead)
        *bytesRead = 0;
    if (m_streamNumber < 0 || maxBytes <= 0 || !buffer)
        return ZelUpnpResult::ReadFailed;
    // The transcoder answers a read past the end with silence; the data end
    // where it said they do.
    if (m_reportedSize >= 0) {
        if (qint64(m_position) >= m_reportedSize) {
            Logger::debug(QStringLiteral("End of the transcoded data"));
            return ZelUpnpResult::ReadFailed;
        }
        maxBytes = qMin(maxBytes, m_reportedSize - qint64(m_position));
    }

    // The block keeps the largest size asked so far, so steady reads reuse it.
    if (!m_dataBlock.isAttached() || m_dataBlock.size() < maxBytes) {
        m_dataBlock.detach();
        if (!m_dataBlock.create(maxBytes)) {
            Logger::error(QStringLiteral("Cant create shared memory %1: %2")
                              .arg(m_dataBlock.key(), m_dataBlock.errorString()));
            return ZelUpnpResult::ReadFailed;
        }
    }

    const quint64 count = quint64(maxBytes);
    if (writeRequest(request(qint32(ftRead), qint32(m_streamNumber), count, m_dataBlock.key())) < 0) {
        Logger::debug(QStringLiteral("Error writting data"));
        return ZelUpnpResult::ReadFailed;
    }
    QByteArray reply;
    if (readResponse(reply, ReplyTimeoutMs) < 0) {
        Logger::debug(QStringLiteral("Error read data"));
        return ZelUpnpResult::ReadFailed;
    }
    qint64 delivered = 0;
    if (!decode(reply, delivered) || delivered <= 0) {
        Logger::debug(QStringLiteral("Error code <= 0"));
        return ZelUpnpResult::ReadFailed;
    }
    const qint64 copied = qMin(qMin(delivered, maxBytes), m_dataBlock.size());
    std::memcpy(buffer, m_dataBlock.constData(), size_t(copied));
    if (bytesRead)
        *bytesRead = copied;
    Logger::debug(QStringLiteral("Read transcoded data %1/%2 takes %3ms")
                      .arg(copied)
                      .arg(maxBytes)
                      .arg(clock.elapsed()));
    m_position += quint64(copied);
    return ZelUpnpResult::Success;
}

int ZelFfmpegStream::seek(quint64 position)
{
    Logger::debug(QStringLiteral("ZelFfmpegStream::Seek"));
    QByteArray reply;
    if (!exchange(request(qint32(ftSeek), qint32(m_streamNumber), position), reply, SeekTimeoutMs,
            QStringLiteral("Error write data")))
        return ZelUpnpResult::ReadFailed;
    qint32 result = -1;
    if (!decode(reply, result) || result != 0)
        return ZelUpnpResult::ReadFailed;
    m_position = position;
    return ZelUpnpResult::Success;
}

int ZelFfmpegStream::queryValue(qint32 code, const QString &label, quint64 &value)
{
    QByteArray reply;
    if (!exchange(
            request(code, qint32(m_streamNumber)), reply, ReplyTimeoutMs, QStringLiteral("Error write data")))
        return ZelUpnpResult::ReadFailed;
    qint64 answer = -1;
    const bool decoded = decode(reply, answer);
    Logger::debug(label + QString::number(answer));
    if (!decoded || answer < 0)
        return ZelUpnpResult::ReadFailed;
    value = quint64(answer);
    return ZelUpnpResult::Success;
}

int ZelFfmpegStream::tell(quint64 &position)
{
    return queryValue(ftTell, QStringLiteral("Tell: "), position);
}

int ZelFfmpegStream::getSize(quint64 &size)
{
    const int result = queryValue(ftGetSize, QStringLiteral("Size: "), size);
    if (result == ZelUpnpResult::Success)
        setReportedSize(size);
    return result;
}

int ZelFfmpegStream::getAvailable(quint64 &available)
{
    return queryValue(ftGetAvailable, QStringLiteral("Available: "), available);
}

void ZelFfmpegStream::saveProblemInfo(const QString &filePath, const QString &description)
{
    Logger::debug(QStringLiteral("saveProblemInfo '") + filePath + QStringLiteral("' '") + description
        + QLatin1Char('\''));
    ZelMediaDb db;
    const QList<qint64> ids = db.getTrackIdsByFilePath(filePath, -1);
    if (!ids.isEmpty())
        db.addTrackFailure(ids.first(), description);
}

bool ZelFfmpegStream::reserveStreamPlace()
{
    if (m_holdsPlace)
        return true;
    ClientChannel &ch = channel();
    QMutexLocker locker(&ch.placesMutex);
    if (ch.openStreams >= MaxOpenStreams) {
        Logger::error(QStringLiteral("Too many transcoded streams open: %1").arg(ch.openStreams));
        return false;
    }
    ++ch.openStreams;
    m_holdsPlace = true;
    return true;
}

void ZelFfmpegStream::releaseStreamPlace()
{
    if (!m_holdsPlace)
        return;
    ClientChannel &ch = channel();
    QMutexLocker locker(&ch.placesMutex);
    --ch.openStreams;
    m_holdsPlace = false;
}

void ZelFfmpegStream::setStreamNumber(int streamNumber)
{
    m_streamNumber = streamNumber;
    {
        ClientChannel &ch = channel();
        QMutexLocker locker(&ch.mutex);
        m_generation = ch.generation;
    }
    // The number alone would name the same block for a number the
    // transcoder hands out again after a restart, while an older stream may
    // still hold it; the process and this object's serial make it unique.
    m_dataBlock.setKey(ZelTranscodeChannel::dataBlockKey(streamNumber)
        + QStringLiteral(".%1.%2").arg(QCoreApplication::applicationPid()).arg(m_serial));
    Logger::debug(QStringLiteral("Stream number: %1").arg(streamNumber));
}

void ZelFfmpegStream::freeTranscoderStream(int timeoutMs)
{
    const int number = m_streamNumber;
    m_streamNumber = -1;
    if (number < 0)
        return;
    {
        QMutexLocker locker(&m_streamMutex);
        if (m_timedOut)
            return;
    }
    {
        // A number from an earlier transcoder names some other stream now.
        ClientChannel &ch = channel();
        QMutexLocker locker(&ch.mutex);
        if (ch.generation != m_generation)
            return;
    }
    if (!isTranscoderRunning())
        return;
    QByteArray reply;
    exchange(
        request(qint32(ftFreeStream), qint32(number)), reply, timeoutMs, QStringLiteral("Error write data"));
}
