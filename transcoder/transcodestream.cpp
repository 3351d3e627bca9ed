/*
 * Keeps the most recently decoded PCM bytes of one source file in a ring and serves reads from it
 * behind a generated WAV header. readWithHeader delivers header bytes first and hands the rest to
 * the decoder's fill. beginRead, appendData and finishRead, called in that order, copy what the
 * ring holds, add what is decoded meanwhile and pad the end with silence. These three count in
 * data positions, which are the stream position less the header size.
 */
#include "transcodestream.h"

#include "ffmpegtranscodestream.h"
#include "flactranscodestream.h"
#include "logger.h"

#include <QFileInfo>

#include <cstring>
#include <numeric>

// The window is made when the first decoded bytes arrive: a gapless run
// holds a stream for every track, and making and clearing a megabyte for
// each while the run was set up cost about 3 ms a track before the first
// byte (fresh pages), for windows most would only fill minutes later.
transcodeStream::transcodeStream(int stNum)
    : ffmpegStream(stNum)
{ }

void transcodeStream::setSourceFile(const QString &path)
{
    m_sourceFile = path;
    Logger::message(logPrefix() + QStringLiteral("Set source file: ") + path);
}

bool transcodeStream::sourceMayBeOpened() const
{
    const QFileInfo source(m_sourceFile);
    if (!source.exists() || source.isFile())
        return true;
    Logger::error(logPrefix() + QStringLiteral("Not a plain file: ") + m_sourceFile);
    return false;
}

quint64 transcodeStream::wholeFrames(quint64 size) const
{
    // The unit is the smallest even number of bytes that makes whole frames: 24-bit mono has
    // 3-byte frames, so the unit is 6 and a size of 100 becomes 102. Without a known format the
    // frame is 0, and an lcm of 0 would divide by zero below, so the unit falls back to 2.
    const quint64 frame = frameBytes();
    const quint64 unit = frame > 0 ? std::lcm(frame, quint64(2)) : 2;
    return (size + unit - 1) / unit * unit;
}

void transcodeStream::setStoredWavSize(quint64 size)
{
    m_wavData.setSize(wholeFrames(size));
}

quint64 transcodeStream::headerBytes(quint64 position, char *buffer, quint64 count) const
{
    // Most reads lie behind the header; writing (and logging) it for each
    // of them cost more than the read itself.
    if (position >= WaveHeaderSize)
        return 0;
    char header[WaveHeaderSize];
    const quint16 bytes = quint16(m_wavData.bps / 8);
    fillWavHeader(header, quint16(m_wavData.channels), m_wavData.sample_rate, bytes, quint16(m_wavData.bps),
        m_wavData.size);
    return copyWavHeaderBytes(header, position, buffer, count);
}

int transcodeStream::Tell(quint64 &position)
{
    position = m_offset;
    return 0;
}

int transcodeStream::GetSize(quint64 &size)
{
    size = m_wavData.size + WaveHeaderSize;
    return 0;
}

int transcodeStream::GetAvailable(quint64 &available)
{
    const quint64 size = m_wavData.size + WaveHeaderSize;
    // Unsigned, so a position past the end must not be subtracted.
    available = size > m_offset ? size - m_offset : 0;
    return 0;
}

int transcodeStream::readWithHeader(const char *name, void *buffer, quint64 count, quint64 &bytesRead,
    const std::function<int(quint64, quint64, char *)> &fill)
{
    const quint64 rate = quint64(m_wavData.sample_rate) * m_wavData.channels * m_wavData.bps / 8;
    Logger::debug(logPrefix()
        + QStringLiteral("%1::Read: %2 | Offset: %3 | Position: %4")
              .arg(QLatin1String(name))
              .arg(count)
              .arg(m_offset)
              .arg(rate ? m_offset / rate : 0));
    if (!buffer)
        return -1;
    char *out = static_cast<char *>(buffer);
    const quint64 start = m_offset;
    const quint64 header = headerBytes(m_offset, out, count);
    m_offset += header;
    const quint64 rest = count - header;
    if (rest > 0) {
        // A read of 100 bytes at position 40 takes 4 header bytes and asks fill for 96 at data
        // position 0. The subtraction would wrap if bytes remained before the header was used up.
        if (fill(m_offset - WaveHeaderSize, rest, out + header) < 0) {
            m_offset = start;
            return -1;
        }
        m_offset += rest;
    }
    // The full count is reported, so a fill that succeeds must have set every byte asked for.
    bytesRead = count;
    return 0;
}

void transcodeStream::clearWindow(quint64 at)
{
    m_wavData.end = at;
    m_wavData.dataPos = 0;
    m_ringHead = 0;
}

void transcodeStream::appendData(const char *bytes, quint64 count)
{
    // With a read of 1000 to 1999 running, 600 bytes that start at 700 give the reader the 300
    // from 1000 on, at the start of its buffer.
    const quint64 start = m_wavData.end;
    if (m_readBuffer) {
        const quint64 from = qMax(start, m_readFrom);
        const quint64 to = qMin(start + count, m_readFrom + m_readSize);
        if (from < to)
            std::memcpy(m_readBuffer + (from - m_readFrom), bytes + (from - start), size_t(to - from));
    }

    if (m_data.isEmpty()) {
        // Only what appendData wrote is ever read from it.
        m_data = QByteArray(int(dataSize), Qt::Uninitialized);
        m_wavData.data = m_data.data();
    }
    char *window = m_wavData.data;
    if (count >= dataSize) {
        std::memcpy(window, bytes + (count - dataSize), size_t(dataSize));
        m_ringHead = 0;
        m_wavData.dataPos = dataSize;
    } else {
        quint64 tail = (m_ringHead + m_wavData.dataPos) % dataSize;
        quint64 left = count;
        const char *from = bytes;
        while (left > 0) {
            const quint64 chunk = qMin(left, dataSize - tail);
            std::memcpy(window + tail, from, size_t(chunk));
            from += chunk;
            left -= chunk;
            tail = (tail + chunk) % dataSize;
        }
        const quint64 held = m_wavData.dataPos + count;
        // A full ring gives up its oldest bytes: 1048000 held and 1000 added make 424 too many, so
        // the head moves on by 424.
        if (held > dataSize) {
            m_ringHead = (m_ringHead + held - dataSize) % dataSize;
            m_wavData.dataPos = dataSize;
        } else {
            m_wavData.dataPos = held;
        }
    }
    m_wavData.end = start + count;
}

void transcodeStream::beginRead(quint64 from, quint64 size, char *buffer)
{
    m_readFrom = from;
    m_readSize = size;
    m_readBuffer = buffer;
    if (!buffer)
        return;
    // What the window already holds of the range.
    const quint64 first = qMax(from, windowStart());
    // Copying stops at end, where the next appendData starts, so the two parts of the range meet
    // without a gap.
    const quint64 last = qMin(from + size, m_wavData.end);
    for (quint64 position = first; position < last;) {
        const quint64 ring = (m_ringHead + (position - windowStart())) % dataSize;
        const quint64 chunk = qMin(last - position, dataSize - ring);
        std::memcpy(buffer + (position - from), m_wavData.data + ring, size_t(chunk));
        position += chunk;
    }
}

void transcodeStream::finishRead()
{
    if (m_readBuffer && m_readFrom + m_readSize > m_wavData.end) {
        const quint64 first = qMax(m_readFrom, m_wavData.end);
        std::memset(
            m_readBuffer + (first - m_readFrom), silenceByte(), size_t(m_readFrom + m_readSize - first));
    }
    // Forgotten at once, or a later appendData would write into a buffer the caller may have
    // released.
    m_readBuffer = nullptr;
    m_readSize = 0;
}

transcodeStream *getTranscodeStream(const QString &path, int num)
{
    if (path.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive))
        return new flacTranscodeStream(num + 100);
    return new ffmpegTranscodeStream(num + 500);
}
