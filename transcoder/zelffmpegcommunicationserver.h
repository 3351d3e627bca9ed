#ifndef ZELFFMPEGCOMMUNICATIONSERVER_H
#define ZELFFMPEGCOMMUNICATIONSERVER_H

#include "zelsharedmemory.h"
#include "zelsystemsemaphore.h"
#include "zeltranscodechannel.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

class QDataStream;
class ffmpegStream;

// The transcoder's request server: owns the transcoder's end of the channel
// (ZelTranscodeChannel), performs the start-up hand-shake while it is
// constructed, then, on its own thread, reads one request at a time, runs it on
// a stream of its table and writes the reply. Stream numbers index the table;
// they grow by one for every stream opened and are never reused.
class ZelFfmpegCommunicationServer : public QThread
{
    Q_OBJECT

public:
    // A stream table entry: opened, freed by the client but alive, destroyed.
    enum StreamState { InUse = 0, Freed = 1, Destroyed = 2 };

    // Streams the client never frees (its process ended) would stay forever,
    // each with a 1 MiB window and a decoder. Beyond this many live streams
    // the one unused longest is destroyed.
    static constexpr int MaxLiveStreams = ZelTranscodeChannel::MaxLiveStreams;

    ZelFfmpegCommunicationServer();
    ~ZelFfmpegCommunicationServer() override;

    // Server/ShowServersDebugLogs (default true), read afresh and applied to
    // the logger's message and debug lines.
    static void applyDebugLogSetting();

public slots:
    void checkForStopFile();
    // Ends the request loop and, once it has left, the program: the stop
    // file is gone, or the server it serves has ended.
    void stopServing(const QString &reason);

protected:
    void run() override;

private:
    void drainSemaphore(ZelSystemSemaphore &semaphore, const QString &name, bool logEachAcquire);
    int readData(QByteArray &request);
    void writeData(const QByteArray &reply);
    int initFfmpeg();
    // Runs one request; false when it is not answered with fields (an unknown
    // code, or fields that do not all read). readStream is set to the stream
    // number of a read request.
    bool dispatch(QDataStream &in, QDataStream &out, qint32 code, qint32 *readStream);

    int initStream(const QString &path, quint64 &size, bool again);
    int initGaplessStream();
    int addGaplessFile(quint32 n, const QString &path, quint64 &size);
    int freeStream(quint32 n);
    qint64 Read(quint32 n, void *buffer, quint64 count);
    int Seek(quint32 n, quint64 position);
    qint64 Tell(quint32 n);
    qint64 GetSize(quint32 n);
    qint64 GetAvailable(quint32 n);

    // Appends a new stream in use and returns its number; makes room first.
    int appendStream(ffmpegStream *stream);
    // The live stream n, marked as just used, or null (logged) when n is out
    // of range or destroyed. Takes the table mutex.
    ffmpegStream *liveStream(quint32 n);
    void destroyEntry(int index);

    QTimer m_checkForStopTimer;
    ZelSharedMemory sharedMemory;
    QList<ffmpegStream *> streams;
    QList<int> deleted;
    QList<quint64> m_lastUse;
    quint64 m_useClock = 0;
    QMutex streamsMutex;
    ZelSystemSemaphore m_startSem;
    std::unique_ptr<ZelSystemSemaphore> m_readSem;
    std::unique_ptr<ZelSystemSemaphore> m_writeSem;
    ZelSharedMemory m_inShm;
    ZelSharedMemory m_outShm;
    quint64 m_seq = 0;
    std::atomic<bool> m_terminate { false };
    // Released with the termination flag, so a loop pausing after a failed
    // wait wakes at once.
    QSemaphore m_stopRequested;
};

#endif // ZELFFMPEGCOMMUNICATIONSERVER_H
