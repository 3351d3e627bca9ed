/*
 * Opens one file as a WAV stream in the transcoder and, when a read fails, opens it again and
 * repeats the read from the same position. init connects, takes a place, sends the request and
 * reads the reply in that order, then stores the stream number and the data size. read uses the
 * end derived from that size to tell the end of the data from a failure worth a retry.
 */
#include "zellibtranscodingstream.h"

#include "logger.h"
#include "zeltranscodechannel.h"
#include "zelupnpresult.h"

namespace {
// The WAV header in front of the data.
constexpr qint64 wavHeaderSize = 44;
} // namespace

ZelLibTranscodingStream::ZelLibTranscodingStream(const QString &filePath, qint64 size)
    : m_filePath(filePath)
    , m_wavSize(size)
{ }

ZelLibTranscodingStream::~ZelLibTranscodingStream() = default;

int ZelLibTranscodingStream::init()
{
    connectToTranscoder();
    Logger::message(QStringLiteral("File: ") + m_filePath);
    if (!reserveStreamPlace())
        return ZelUpnpResult::ReadFailed;

    if (writeRequest(request(qint32(ftInitStream), m_filePath, quint64(qMax<qint64>(0, m_wavSize)))) < 0) {
        Logger::debug(QStringLiteral("Error write data"));
        releaseStreamPlace();
        saveProblemInfo(m_filePath, QStringLiteral("Error initing transcoding stream. Can't write data."));
        return ZelUpnpResult::ReadFailed;
    }
    QByteArray reply;
    qint32 number = -1;
    quint64 size = 0;
    // decode runs only after a reply has arrived, and a reply lacking either field counts as a
    // failed read.
    if (readResponse(reply, ReplyTimeoutMs) < 0 || !decode(reply, number, size)) {
        Logger::debug(QStringLiteral("Error read data"));
        releaseStreamPlace();
        saveProblemInfo(m_filePath, QStringLiteral("Error initing transcoding stream. Can't read data."));
        return ZelUpnpResult::ReadFailed;
    }
    if (number < 0) {
        Logger::debug(QStringLiteral("Stream number: %1").arg(number));
        releaseStreamPlace();
        saveProblemInfo(m_filePath, QStringLiteral("Error initing transcoding stream. Stream number < 0"));
        return -1;
    }
    setStreamNumber(number);
    m_wavSize = qint64(size);
    // Positions count the header too: 1000 data bytes are reported as 1044, so a failing read at
    // 1044 is the end and is not retried.
    setReportedSize(size + wavHeaderSize);
    return 0;
}

int ZelLibTranscodingStream::read(char *buffer, qint64 maxBytes, qint64 *bytesRead)
{
    const int first = ZelFfmpegStream::read(buffer, maxBytes, bytesRead);
    if (first != ZelUpnpResult::ReadFailed || isAtEnd())
        return first;

    const quint64 at = position();
    saveProblemInfo(m_filePath, QStringLiteral("Error reading transcoded file. Offset: %1").arg(at));
    // The old stream goes first, so a transcoder that still runs keeps no
    // stream nobody reads.
    freeTranscoderStream(ReplyTimeoutMs);
    // init connects by itself and now sends the size the earlier opening reported.
    if (init() != 0)
        return first;
    seek(at);
    return ZelFfmpegStream::read(buffer, maxBytes, bytesRead);
}
