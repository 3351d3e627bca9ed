/*
 * Builds the 44-byte PCM WAV header in memory and hands out whichever part of it a read covers, so
 * a stream can serve header and samples as one continuous file.
 */
#include "ffmpegstream.h"

#include "logger.h"

#include <QtEndian>

#include <cstring>

namespace {
// With the 44 header bytes added this makes 4294967295, the most a 32-bit size field can hold.
constexpr quint64 largestWavDataSize = 4294967251ull;
} // namespace

void fillWavHeader(
    char *buf, quint16 channels, quint32 sampleRate, quint16 encoderBytes, quint16 bits, quint64 m_size)
{
    Logger::debug(QStringLiteral("m_size:      %1").arg(m_size));
    // Longer data is announced as the limit; a plain cast would wrap to a small size.
    const quint32 dataSize = quint32(qMin(m_size, largestWavDataSize));
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    const quint32 riffSize = dataSize + 36;
    // Bytes per sample frame: 24-bit stereo gives 3 * 2 = 6.
    const quint16 blockAlign = quint16(encoderBytes * channels);
    const quint32 bytesPerSecond = sampleRate * encoderBytes * channels;

    std::memcpy(buf, "RIFF", 4);
    qToLittleEndian<quint32>(riffSize, buf + 4);
    std::memcpy(buf + 8, "WAVE", 4);
    std::memcpy(buf + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, buf + 16);
    qToLittleEndian<quint16>(1, buf + 20);
    qToLittleEndian<quint16>(channels, buf + 22);
    qToLittleEndian<quint32>(sampleRate, buf + 24);
    qToLittleEndian<quint32>(bytesPerSecond, buf + 28);
    qToLittleEndian<quint16>(blockAlign, buf + 32);
    qToLittleEndian<quint16>(bits, buf + 34);
    std::memcpy(buf + 36, "data", 4);
    qToLittleEndian<quint32>(dataSize, buf + 40);

    Logger::debug(QStringLiteral("rtc->dataSize:   %1").arg(riffSize));
    Logger::debug(QStringLiteral("fc->dataSize:    %1").arg(16));
    Logger::debug(QStringLiteral("fc->compression: %1").arg(1));
    Logger::debug(QStringLiteral("fc->channels:    %1").arg(channels));
    Logger::debug(QStringLiteral("fc->sampleRate:  %1").arg(sampleRate));
    Logger::debug(QStringLiteral("fc->blockAlign:  %1").arg(blockAlign));
    Logger::debug(QStringLiteral("fc->signifficantBPS: %1").arg(bits));
    Logger::debug(QStringLiteral("dc->dataSize:    %1").arg(dataSize));
}

quint64 copyWavHeaderBytes(const char *header, quint64 position, char *buffer, quint64 count)
{
    if (position >= ffmpegStream::WaveHeaderSize)
        return 0;
    // At position 40 with count 10 this is min(44, 50) - 40 = 4; the caller fills the other 6
    // bytes with samples.
    const quint64 copied = qMin(ffmpegStream::WaveHeaderSize, position + count) - position;
    std::memcpy(buffer, header + position, size_t(copied));
    return copied;
}
