/*
 * Joins several files into one stream by sending the transcoder a request for an empty stream and
 * then one request per file, and builds it all again when a read fails. init has to succeed before
 * files are added, because each add request carries the stream number that init stored. Accepted
 * files and their reported sizes are kept in two parallel lists, from which read finds the tracks
 * to mark and replays the additions.
 */
#include "zelgaplessstream.h"

#include "logger.h"
#include "zeltranscodechannel.h"
#include "zelupnpresult.h"

namespace {
// The one WAV header in front of the joined data.
constexpr qint64 wavHeaderSize = 44;
} // namespace

ZelGaplessStream::ZelGaplessStream() = default;

ZelGaplessStream::~ZelGaplessStream() = default;

int ZelGaplessStream::init()
{
    connectToTranscoder();
    Logger::debug(QStringLiteral("ZelLibGaplessStream::init"));
    // The place is taken before the transcoder is asked, so each failure return below gives it
    // back; otherwise it would stay occupied for as long as this object lives.
    if (!reserveStreamPlace())
        return ZelUpnpResult::ReadFailed;
    // A successful write leaves the channel mutex locked, and only readResponse unlocks it, so
    // nothing may return between the two.
    if (writeRequest(request(qint32(ftInitGaplessStream))) < 0) {
        Logger::error(QStringLiteral("Error write data"));
        releaseStreamPlace();
        return ZelUpnpResult::ReadFailed;
    }
    QByteArray reply;
    qint32 number = -1;
    if (readResponse(reply, ReplyTimeoutMs) < 0 || !decode(reply, number)) {
        Logger::error(QStringLiteral("Error read data"));
        releaseStreamPlace();
        return ZelUpnpResult::ReadFailed;
    }
    if (number < 0) {
        Logger::debug(QStringLiteral("Stream number: %1").arg(number));
        releaseStreamPlace();
        return -1;
    }
    setStreamNumber(number);
    return 0;
}

int ZelGaplessStream::addFile(const QString &filePath, qint64 &size)
{
    Logger::message(QStringLiteral("ZelLibGaplessStream::addFile: ") + filePath);
    // A negative size is sent as 0, since the field is unsigned and -1 would arrive as a huge
    // number.
    if (writeRequest(request(
            qint32(ftAddGaplessFile), qint32(streamNumber()), filePath, quint64(qMax<qint64>(0, size))))
        < 0) {
        Logger::error(QStringLiteral("Error write data"));
        saveProblemInfo(filePath, QStringLiteral("Error adding gapless file. Can't write data."));
        return ZelUpnpResult::ReadFailed;
    }
    QByteArray reply;
    qint32 result = -1;
    quint64 reported = 0;
    if (readResponse(reply, ReplyTimeoutMs) < 0 || !decode(reply, result, reported)) {
        Logger::error(QStringLiteral("Error read data"));
        saveProblemInfo(filePath, QStringLiteral("Error adding gapless file. Can't read data."));
        return ZelUpnpResult::ReadFailed;
    }
    size = qint64(reported);
    if (result < 0) {
        // A file of another format is refused, not broken: it is no failure
        // of that track.
        if (result != ZelTranscodeChannel::FormatDiffers)
            saveProblemInfo(filePath, QStringLiteral("Error adding gapless file. Return value < 0."));
        return result;
    }
    Logger::debug(QStringLiteral("Size: %1").arg(reported));
    return 0;
}

int ZelGaplessStream::appendFile(const QString &filePath, qint64 &size)
{
    const int result = addFile(filePath, size);
    // Both lists grow together and only for accepted files, so one index names the same file in
    // each; read relies on that.
    if (result == 0) {
        m_files.append(filePath);
        m_sizes.append(size);
    }
    return result;
}

int ZelGaplessStream::read(char *buffer, qint64 maxBytes, qint64 *bytesRead)
{
    const int first = ZelFfmpegStream::read(buffer, maxBytes, bytesRead);
    if (first != ZelUpnpResult::ReadFailed || isAtEnd())
        return first;

    // Every file from the one holding the failing position on; ends are
    // positions in the whole stream, behind its header.
    const quint64 at = position();
    // With sizes 1000 and 2000 the ends are 1044 and 3044: a failure at 1044 passes over the first
    // file and marks the second.
    qint64 end = wavHeaderSize;
    for (int i = 0; i < m_files.size(); ++i) {
        end += m_sizes.at(i);
        if (end > qint64(at))
            saveProblemInfo(m_files.at(i),
                QStringLiteral("Error reading gapless file. Offset: %1").arg(quint64(end) - at));
    }
    Logger::debug(QStringLiteral("Try to reinitilize gapless stream, make seek in it and read again. "));

    // Freeing comes before connecting, which leaves this object without a stream number to free.
    freeTranscoderStream(ReplyTimeoutMs);
    connectToTranscoder();
    if (init() != 0)
        return first;
    // addFile is used instead of appendFile so the lists do not grow while they are walked, and
    // the local size keeps the recorded one unchanged.
    for (int i = 0; i < m_files.size(); ++i) {
        qint64 size = m_sizes.at(i);
        if (addFile(m_files.at(i), size) != 0)
            return first;
    }
    seek(at);
    // Calling the base read means a second failure is returned and does not start another rebuild.
    return ZelFfmpegStream::read(buffer, maxBytes, bytesRead);
}
