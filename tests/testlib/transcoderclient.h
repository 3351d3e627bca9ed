#ifndef TRANSCODERCLIENT_H
#define TRANSCODERCLIENT_H

// The client end of the transcoder's channel, as the server speaks it, and
// the transcoder program run in a scratch home folder of its own.
//
// Tests run side by side as one user, and the channel's names are per user,
// so each test process picks a suffix of its own (useOwnChannelNames) before
// it makes or starts anything; the program it starts inherits it.

#include "appstoredir.h"
#include "peerprocess.h"
#include "zelipcname.h"
#include "zelsharedmemory.h"
#include "zelstream.h"
#include "zelsystemsemaphore.h"
#include "zeltranscodechannel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace TranscoderClient {

// The process id alone is no name of its own: every test that runs as the
// first process of its process namespace has id 1.
inline void useOwnChannelNames()
{
    qputenv(ZEL_IPC_SUFFIX_VARIABLE,
        "t" + QByteArray::number(QCoreApplication::applicationPid()) + "_"
            + QByteArray::number(QRandomGenerator::system()->generate()));
}

// Removes the five named objects of the channel.
inline void removeChannelObjects()
{
    ZelSharedMemory::remove(ZelTranscodeChannel::inShmKey());
    ZelSharedMemory::remove(ZelTranscodeChannel::outShmKey());
    ZelSystemSemaphore::remove(ZelTranscodeChannel::readSemKey());
    ZelSystemSemaphore::remove(ZelTranscodeChannel::writeSemKey());
    ZelSystemSemaphore::remove(ZelTranscodeChannel::startSemKey());
}

// The fields written one after another at the system's stream version.
template <typename... Fields> QByteArray encode(const Fields &...fields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    (stream << ... << fields);
    return bytes;
}

// Reads the fields in order; true when all of them were there.
template <typename... Fields> bool decode(const QByteArray &bytes, Fields &...fields)
{
    QDataStream stream(bytes);
    stream.setVersion(ZEL_STREAM_VERSION);
    (stream >> ... >> fields);
    return stream.status() == QDataStream::Ok;
}

struct Reply
{
    bool arrived = false;
    quint64 sequence = 0;
    QByteArray payload;
};

class Channel
{
public:
    // Makes the start semaphore afresh, as the server does before it starts
    // a transcoder.
    Channel()
        : m_startSem(ZelTranscodeChannel::startSemKey(), 0, ZelSystemSemaphore::Create)
    { }

    bool waitForStart(int timeoutMs = 10000) { return m_startSem.tryAcquire(timeoutMs); }

    // Opens the read and write semaphores and attaches the blocks; after each
    // transcoder start, since the transcoder makes its semaphores anew.
    bool open()
    {
        m_readSem = std::make_unique<ZelSystemSemaphore>(ZelTranscodeChannel::readSemKey());
        m_writeSem = std::make_unique<ZelSystemSemaphore>(ZelTranscodeChannel::writeSemKey());
        m_in.detach();
        m_out.detach();
        m_in.setKey(ZelTranscodeChannel::inShmKey());
        m_out.setKey(ZelTranscodeChannel::outShmKey());
        return m_readSem->isValid() && m_writeSem->isValid() && m_in.attach()
            && m_out.attach(ZelSharedMemory::ReadOnly);
    }

    // Writes a request with the given sequence number and length field (the
    // payload's own length unless given) and waits for the reply.
    Reply exchangeRaw(quint64 sequence, const QByteArray &payload,
        std::optional<qint32> lengthField = std::nullopt, int timeoutMs = 5000)
    {
        Reply reply;
        if (!m_in.isAttached() || !m_readSem)
            return reply;
        if (!ZelTranscodeChannel::writeMessage(m_in.data(), m_in.size(), sequence, payload))
            return reply;
        if (lengthField)
            memcpy(static_cast<char *>(m_in.data()) + 8, &*lengthField, sizeof(qint32));
        m_readSem->release(1);
        if (!m_writeSem->tryAcquire(timeoutMs))
            return reply;
        reply.arrived = ZelTranscodeChannel::readMessage(
                            m_out.constData(), m_out.size(), &reply.sequence, &reply.payload)
            == ZelTranscodeChannel::MessageRead;
        return reply;
    }

    // One request with this client's next sequence number; the reply's
    // payload, or a null array when no reply or one out of sequence came.
    QByteArray exchange(const QByteArray &payload, int timeoutMs = 5000)
    {
        const Reply reply = exchangeRaw(m_sequence, payload, std::nullopt, timeoutMs);
        ++m_sequence;
        if (!reply.arrived || reply.sequence != m_sequence)
            return QByteArray();
        return reply.payload.isNull() ? QByteArray("") : reply.payload;
    }

    template <typename... Fields> QByteArray request(qint32 code, const Fields &...fields)
    {
        return exchange(encode(code, fields...));
    }

    // ftInitStream: the stream number (or error) and the size.
    QPair<qint32, quint64> initStream(const QString &path, quint64 size = 0)
    {
        qint32 n = -100;
        quint64 replySize = 0;
        decode(request(ftInitStream, path, size), n, replySize);
        return { n, replySize };
    }

    // ftAddGaplessFile: the result and the size settled by the transcoder.
    QPair<qint32, quint64> addGaplessFile(qint32 n, const QString &path, quint64 size = 0)
    {
        qint32 result = -100;
        quint64 replySize = 0;
        decode(request(ftAddGaplessFile, n, path, size), result, replySize);
        return { result, replySize };
    }

    qint32 intReply(const QByteArray &payload)
    {
        qint32 value = -100;
        return decode(payload, value) ? value : -100;
    }
    qint64 longReply(const QByteArray &payload)
    {
        qint64 value = -100;
        return decode(payload, value) ? value : -100;
    }

    qint32 initGaplessStream() { return intReply(request(ftInitGaplessStream)); }
    qint32 freeStream(qint32 n) { return intReply(request(ftFreeStream, n)); }
    qint32 seek(qint32 n, quint64 position) { return intReply(request(ftSeek, n, position)); }
    qint64 tell(qint32 n) { return longReply(request(ftTell, n)); }
    qint64 size(qint32 n) { return longReply(request(ftGetSize, n)); }
    qint64 available(qint32 n) { return longReply(request(ftGetAvailable, n)); }

    // ftRead through a data block of blockSize bytes (count when 0), kept
    // for the next reads as the server keeps it; the reply's value, with the
    // bytes placed in *data.
    qint64 read(qint32 n, quint64 count, QByteArray *data = nullptr, qint64 blockSize = 0)
    {
        const QString key = ZelTranscodeChannel::dataBlockKey(n);
        const qint64 wanted = blockSize > 0 ? blockSize : qint64(qMax<quint64>(count, 1));
        if (m_block.key() != key || m_block.size() != wanted) {
            m_block.detach();
            m_block.setKey(key);
            ZelSharedMemory::remove(key);
            if (!m_block.create(wanted))
                return -100;
        }
        const qint64 result = longReply(request(ftRead, n, count, key));
        if (data)
            *data = result > 0 ? QByteArray(static_cast<const char *>(m_block.constData()), result)
                               : QByteArray();
        return result;
    }

    quint64 nextSequence() const { return m_sequence; }
    void setNextSequence(quint64 sequence) { m_sequence = sequence; }
    ZelSystemSemaphore &readSemaphore() { return *m_readSem; }
    ZelSystemSemaphore &writeSemaphore() { return *m_writeSem; }

private:
    ZelSystemSemaphore m_startSem;
    std::unique_ptr<ZelSystemSemaphore> m_readSem;
    std::unique_ptr<ZelSystemSemaphore> m_writeSem;
    ZelSharedMemory m_in;
    ZelSharedMemory m_out;
    ZelSharedMemory m_block;
    quint64 m_sequence = 1;
};

// The built CorvaneTranscodeServer, found from the build folder that holds
// the running test.
inline QString programPath()
{
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) { }
    return dir.filePath(QStringLiteral("server/core/CorvaneTranscodeServer/CorvaneTranscodeServer"));
}

// The program in a home folder of its own, in a process namespace of its own
// (the single-instance check looks for other processes of its name on the
// whole machine and would otherwise find another test's transcoder).
class Program
{
public:
    QTemporaryDir home;
    QProcess process;

    // The channel's names follow the store folder, so this process names
    // them in the program's store while the program lives.
    Program()
    {
        QDir().mkpath(store());
        setAppStoreDir(store());
    }

    QString store() const { return home.path() + "/Corvane/"; }
    QString stopFile() const { return store() + "doNotStopTranscodeFile"; }
    QString settingsFile() const { return home.path() + "/.config/DrovanAudio/Corvane.conf"; }
    QString log() const
    {
        QFile file(store() + "transcode.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static bool canRun()
    {
        return QProcess::execute(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" })
            == 0;
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(
            QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "--kill-child", programPath() });
        return process.waitForStarted(5000);
    }

    // The program as the machine sees it: the child of unshare.
    qint64 pid() const { return unshareChildPid(process.processId()); }

    bool stop(int timeoutMs = 5000)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        QFile::remove(stopFile());
        if (process.waitForFinished(timeoutMs))
            return true;
        process.kill();
        process.waitForFinished(2000);
        return false;
    }

    ~Program()
    {
        stop();
        removeChannelObjects();
        setAppStoreDir(QString());
    }
};

} // namespace TranscoderClient

#endif // TRANSCODERCLIENT_H
