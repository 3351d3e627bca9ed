#include "ffmpeggaplessstream.h"

#include "ffmpegtranscodestream.h"
#include "logger.h"
#include "transcodestream.h"

#include <algorithm>
#include <cstring>

ffmpegGaplessStream::ffmpegGaplessStream(int stNum)
    : ffmpegStream(stNum)
    , m_startTime(QDateTime::currentDateTime())
{ }

ffmpegGaplessStream::~ffmpegGaplessStream()
{
    if (!m_sizes.isEmpty())
        Logger::debug(QStringLiteral("Already read: %1/%2").arg(m_offset).arg(m_sizes.last()));
}

bool ffmpegGaplessStream::matchesFirst(const transcodeStream &stream) const
{
    const transcodeStream &first = *m_streams.front().stream;
    if (stream.channels() == first.channels() && stream.sampleRate() == first.sampleRate()
        && stream.bps() == first.bps())
        return true;
    Logger::error(logPrefix()
        + QStringLiteral(
            "%1 has %2 channels, %3 Hz and %4 bits, the first file %5 channels, %6 Hz and %7 bits")
              .arg(stream.sourceFile())
              .arg(stream.channels())
              .arg(stream.sampleRate())
              .arg(stream.bps())
              .arg(first.channels())
              .arg(first.sampleRate())
              .arg(first.bps()));
    return false;
}

int ffmpegGaplessStream::addFile(const QString &path, quint64 &size, bool again)
{
    Logger::message(logPrefix() + QStringLiteral("Add a file to gapless playback: ") + path);
    std::unique_ptr<transcodeStream> member(getTranscodeStream(path, int(m_streams.size()) + 1000));
    member->setSourceFile(path);

    // Every file is opened here, also one whose size the client knows: a
    // file that cannot join (another format, nothing to decode) is refused
    // now, and the run ends before it. Found only when a read reached it,
    // the stream already announced it, and playback broke off there on
    // every playing after the one that stored its size.
    const int result = member->init();
    if (result != 0) {
        Logger::error(logPrefix() + QStringLiteral("ffmpgeTranscodeStream init error"));
        return result < 0 ? result : -1;
    }
    if (!m_streams.empty() && !matchesFirst(*member))
        return FormatDiffers;

    const bool openNow = size == 0 || m_streams.empty();
    if (openNow) {
        // The slot is the member's own size, so it ends where the member does.
        if (size != 0)
            member->setStoredWavSize(size);
        size = member->wavDataSize();
    } else {
        // A member of a known size holds no decoder until the read-ahead
        // needs it.
        member.reset(getTranscodeStream(path, int(m_streams.size()) + 1000));
        member->setSourceFile(path);
        // The slot holds whole frames of the one format every member has,
        // so the members after it start on a frame as the header says; a
        // size from a file of another format would shift them by a part
        // of a frame.
        size = m_streams.front().stream->wholeFrames(size);
    }
    Logger::debug(QStringLiteral("dbsize: %1").arg(size));

    // An MP3's size from its duration is often off; while the client is still
    // adding files (within a second of the stream's creation) measure it.
    if (openNow && path.endsWith(QStringLiteral(".mp3"))) {
        auto *ffmpeg = dynamic_cast<ffmpegTranscodeStream *>(member.get());
        if (ffmpeg && size == member->wavDataSize() && m_startTime.secsTo(QDateTime::currentDateTime()) <= 1
            && !again) {
            ffmpeg->calculateProperWavSize();
            size = ffmpeg->wavDataSize();
            member.reset();
            return addFile(path, size, true);
        }
        size = 0;
    }

    m_totalSize += size != 0 ? size : member->wavDataSize();
    m_sizes.append(m_totalSize);
    m_streams.push_back(Member { std::move(member), openNow ? 1 : 0 });
    return 0;
}

bool ffmpegGaplessStream::openMember(int i)
{
    Member &member = m_streams[size_t(i)];
    if (member.state != 0)
        return member.state > 0;
    member.state = -1;
    if (member.stream->init() != 0) {
        Logger::error(logPrefix() + QStringLiteral("ffmpgeTranscodeStream init error"));
        return false;
    }
    if (!matchesFirst(*member.stream))
        return false;
    // Its own estimate may be shorter than the size the client gave; the
    // slot holds, so every read inside it finds data.
    member.stream->setStoredWavSize(m_sizes.at(i) - memberStart(i));
    member.state = 1;
    return true;
}

int ffmpegGaplessStream::getStreamNumber(quint64 d)
{
    const auto found = std::upper_bound(m_sizes.cbegin(), m_sizes.cend(), d);
    if (found == m_sizes.cend())
        return -1;
    const int i = int(found - m_sizes.cbegin());
    return openMember(i) ? i : -2;
}

int ffmpegGaplessStream::Read(void *buffer, quint64 count, quint64 &bytesRead)
{
    if (!buffer) {
        Logger::error(logPrefix() + QStringLiteral("Buffer is null"));
        return -1;
    }
    if (m_streams.empty()) {
        Logger::error(logPrefix() + QStringLiteral("There are no streams"));
        return -2;
    }
    char *out = static_cast<char *>(buffer);
    const quint64 start = m_offset;
    quint64 header = 0;
    const transcodeStream &first = *m_streams.front().stream;
    if (m_offset < WaveHeaderSize) {
        Logger::debug(logPrefix() + QStringLiteral("Copy wav file header."));
        char wav[WaveHeaderSize];
        fillWavHeader(wav, quint16(first.channels()), first.sampleRate(), quint16(first.bps() / 8),
            quint16(first.bps()), m_totalSize);
        header = copyWavHeaderBytes(wav, m_offset, out, count);
        m_offset += header;
        if (header == count) {
            bytesRead = count;
            return 0;
        }
    }

    const quint64 d = m_offset - WaveHeaderSize;
    const int i = getStreamNumber(d);
    if (i < 0) {
        Logger::error(logPrefix() + QStringLiteral("Cant find stream number"));
        m_offset = start;
        bytesRead = 0;
        return -3;
    }
    transcodeStream &member = *m_streams[size_t(i)].stream;
    // The member may stand elsewhere: never read, or left by an earlier
    // pass before a seek back.
    const quint64 own = memberPosition(i, d);
    quint64 at = 0;
    member.Tell(at);
    if (at != own)
        member.Seek(own);

    // A read never crosses into the next member (nor beyond what one window
    // serves); the client's next read continues there.
    const quint64 rest = std::min({ count - header, m_sizes.at(i) - d, transcodeStream::dataSize });
    quint64 got = 0;
    const int result = member.Read(out + header, rest, got);
    if (result < 0)
        Logger::error(logPrefix() + QStringLiteral("ffmpgeTranscodeStream Read error\n"));
    if (result < 0 || got == 0) {
        if (got == 0)
            Logger::error(logPrefix() + QStringLiteral("Readed 0 bytes"));
        // Playback moves on over what could not be decoded, as silence
        // rather than whatever the buffer held.
        std::memset(out + header, first.bps() == 8 ? 0x80 : 0, size_t(rest));
        got = rest;
    }
    m_offset += got;
    bytesRead = got + header;
    return 0;
}

int ffmpegGaplessStream::Seek(quint64 position)
{
    Logger::debug(logPrefix() + QStringLiteral("ffmpegGaplessStream::Seek: %1").arg(position));
    m_offset = position;
    if (position < WaveHeaderSize) {
        if (!m_streams.empty())
            m_streams.front().stream->Seek(WaveHeaderSize);
        return 0;
    }
    const quint64 d = position - WaveHeaderSize;
    const int i = getStreamNumber(d);
    if (i < 0) {
        Logger::error(logPrefix() + QStringLiteral("Cant find stream number"));
        return -1;
    }
    Logger::debug(logPrefix() + QStringLiteral("Stream: %1").arg(i));
    return m_streams[size_t(i)].stream->Seek(memberPosition(i, d));
}

int ffmpegGaplessStream::Tell(quint64 &position)
{
    position = m_offset;
    return 0;
}

int ffmpegGaplessStream::GetSize(quint64 &size)
{
    size = m_totalSize + WaveHeaderSize;
    Logger::debug(logPrefix() + QStringLiteral("ffmpegGaplessStream::GetSize %1").arg(size));
    return 0;
}

int ffmpegGaplessStream::GetAvailable(quint64 &available)
{
    const quint64 size = m_totalSize + WaveHeaderSize;
    available = size > m_offset ? size - m_offset : 0;
    Logger::debug(logPrefix() + QStringLiteral("ffmpegGaplessStream::GetAvailable %1").arg(available));
    return 0;
}

void ffmpegGaplessStream::prepareData()
{
    if (m_streams.empty())
        return;
    const quint64 d = m_offset > WaveHeaderSize ? m_offset - WaveHeaderSize : 0;
    const int i = getStreamNumber(d);
    if (i < 0)
        return;
    transcodeStream &member = *m_streams[size_t(i)].stream;
    const quint64 own = memberPosition(i, d);
    quint64 at = 0;
    member.Tell(at);
    // Decoding ahead of where the member stands helps only if the next read
    // continues there.
    if (at == own || (at < WaveHeaderSize && own == WaveHeaderSize))
        member.prepareData();
    // Open the next file while this one plays, so the change-over does not
    // wait for it.
    if (size_t(i) + 1 < m_streams.size())
        openMember(i + 1);
}
