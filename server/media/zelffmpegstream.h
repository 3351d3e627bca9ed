#ifndef ZELFFMPEGSTREAM_H
#define ZELFFMPEGSTREAM_H

#include "zelinputstream.h"
#include "zelsharedmemory.h"
#include "zelstream.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// One stream that the server reads from the transcoder (CorvaneTranscodeServer)
// through its shared-memory channel (ZelTranscodeChannel): every read, seek
// and query is one request and one reply. Constructing a stream makes sure a
// transcoder runs, starting it from the folder beside the server program when
// none does; a subclass opens the transcoder's side of the stream with init.
//
// All streams of the process share the channel: one mutex is held from the
// writing of a request until its reply has been read. Before each wait on a
// system semaphore a stream arms the main controller's watchdog
// (ZelStreamWatchdogHook) and disarms it afterwards; a wait that overruns is
// ended by checkSemaphoreState on the watchdog's thread, which also stops a
// transcoder that no longer answers by removing its stop file. The next
// stream, or a subclass's read retry, then starts a new one.
//
// Every failure of an operation is ZelUpnpResult::ReadFailed.
class ZelFfmpegStream : public ZelInputStream
{
public:
    // How long each wait lasts at most.
    static constexpr int DrainMs = 100;
    static constexpr int StartTimeoutMs = 10000;
    static constexpr int ReplyTimeoutMs = 5000;
    static constexpr int SeekTimeoutMs = 60000;
    // A free answered late comes from a transcoder slowed by load, not a hung
    // one: it gets the same time as a read before the transcoder is stopped.
    static constexpr int FreeTimeoutMs = ReplyTimeoutMs;
    // Open transcoder streams of this process at most: one fewer than the
    // transcoder keeps alive, since it also keeps the last freed one, so it
    // never has to destroy a stream still in use.
    static constexpr int MaxOpenStreams = 63;

    ~ZelFfmpegStream() override;

    int read(char *buffer, qint64 maxBytes, qint64 *bytesRead) override;
    int seek(quint64 position) override;
    int tell(quint64 &position) override;
    int getSize(quint64 &size) override;
    int getAvailable(quint64 &available) override;

    // Opens the transcoder's side of the stream: 0, -1 when the transcoder
    // refused, ReadFailed when the request could not be made.
    virtual int init() = 0;

    // The watchdog's action when the current wait overran: marks it timed
    // out and releases the semaphore it waits on; for a reply or a start it
    // also stops the transcoder. Nothing happens once the wait has ended.
    void checkSemaphoreState();

    // The transcoder's number of the open stream, -1 when there is none.
    int streamNumber() const { return m_streamNumber; }
    // The position as this end counts it: set by seek, advanced by reads.
    quint64 position() const { return m_position; }
    // The data block the reads of this stream go through.
    QString dataBlockKey() const { return m_dataBlock.key(); }

    // Whether the transcoder of this store folder runs: a process holds its
    // lock in the store folder. Only when that lock cannot be asked, whether
    // any process named CorvaneTranscodeServer runs.
    static bool isTranscoderRunning();
    // The program started when none runs: the server program's folder +
    // "/CorvaneTranscodeServer/CorvaneTranscodeServer" unless set otherwise.
    static QString transcoderProgramPath();
    // Another program (a test's build folder); empty for the default.
    static void setTranscoderProgramPath(const QString &path);
    // Streams of this process that hold an open transcoder stream.
    static int openStreamCount();

protected:
    // Connects to a running transcoder or starts one.
    ZelFfmpegStream();

    // Attaches to the running transcoder or starts a new one. Reply
    // announcements an abandoned request left are drained: for the drain
    // time when one may still be on its way (this process has not yet
    // drained that transcoder, or gave up a wait since), otherwise only
    // those already there, without waiting. The stream has no transcoder
    // stream afterwards.
    void connectToTranscoder();
    // 0 when the request is in the input block and announced, with the
    // channel mutex left locked for readResponse; -1 when the block cannot be
    // attached, -2 when the request does not fit (the mutex then unlocked).
    int writeRequest(const QByteArray &payload);
    // Waits for the reply to the request just written: 0 and its payload;
    // -1 for a reply out of sequence (the transcoder is then stopped); -2 for
    // a time-out, a block that cannot be attached or a reply whose length
    // does not fit the block. Always unlocks the channel mutex.
    int readResponse(QByteArray &reply, int timeoutMs);
    // Writes a request and reads its reply; false on any failure, with
    // writeFailure logged when the request could not be written.
    bool exchange(const QByteArray &request, QByteArray &reply, int timeoutMs, const QString &writeFailure);

    // Records a playback failure of the file for the first track of that path.
    void saveProblemInfo(const QString &filePath, const QString &description);

    // Takes one of the process's open-stream places before init asks for a
    // stream; false when all are taken. Held until released or destruction.
    bool reserveStreamPlace();
    void releaseStreamPlace();
    // The stream the transcoder opened: its number, and with it the data
    // block's key.
    void setStreamNumber(int streamNumber);
    // Frees the transcoder's stream, when it was opened by the transcoder
    // that runs now and the last wait did not time out; the stream then has
    // none.
    void freeTranscoderStream(int timeoutMs);

    // The whole size the transcoder reported (header included).
    void setReportedSize(quint64 size) { m_reportedSize = qint64(size); }
    // A read at or past the reported size is the end of the data, not a
    // failure to retry.
    bool isAtEnd() const { return m_reportedSize >= 0 && qint64(m_position) >= m_reportedSize; }

    // The request's fields written one after another.
    template <typename... Fields> static QByteArray request(qint32 code, const Fields &...fields)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(ZEL_STREAM_VERSION);
        stream << code;
        ((stream << fields), ...);
        return bytes;
    }
    // Reads the reply's fields in order; false when one is missing.
    template <typename... Fields> static bool decode(const QByteArray &reply, Fields &...fields)
    {
        QDataStream stream(reply);
        stream.setVersion(ZEL_STREAM_VERSION);
        ((stream >> fields), ...);
        return stream.status() == QDataStream::Ok;
    }

private:
    enum Awaited { AwaitReply = 0, AwaitStart = 1, AwaitDrain = 2 };

    // Arms the watchdog, waits on the semaphore of what is awaited and
    // disarms; true when the wait ended without timing out.
    bool waitForSemaphore(Awaited awaited, int timeoutMs);
    void drainReplies();
    // Tell, GetSize and GetAvailable: one request with the stream number, a
    // 64-bit answer that must not be negative.
    int queryValue(qint32 code, const QString &label, quint64 &value);
    // What an overrun wait needs, under the stream mutex: timed out, and for
    // a reply or a start the transcoder stopped. releaseSemaphore wakes the
    // waiting thread (the watchdog's case).
    void expireWaitLocked(bool releaseSemaphore);

    int m_streamNumber = -1;
    // The transcoder start the stream number belongs to.
    quint64 m_generation = 0;
    ZelSharedMemory m_dataBlock;
    quint64 m_position = 0;
    qint64 m_reportedSize = -1;
    // Unique in the process, so a data block's name is never one an older
    // stream of the same number still holds.
    quint64 m_serial = 0;
    bool m_holdsPlace = false;

    // Guards the three members below against the watchdog's thread.
    QMutex m_streamMutex;
    bool m_timedOut = false;
    bool m_waitDone = true;
    Awaited m_awaited = AwaitReply;
};

#endif // ZELFFMPEGSTREAM_H
