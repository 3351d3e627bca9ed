#include "ffmpegtranscodestream.h"

#include <QFileInfo>

#include <cstring>

ffmpegTranscodeStream::ffmpegTranscodeStream(int stNum)
    : transcodeStream(stNum)
{ }

int ffmpegTranscodeStream::init()
{
    m_wavData.channels = 2;
    m_wavData.sample_rate = 44100;
    m_wavData.bps = 16;
    m_wavData.setSize(quint64(QFileInfo(m_sourceFile).size()));
    m_inited = true;
    return 0;
}

int ffmpegTranscodeStream::Read(void *buffer, quint64 count, quint64 &bytesRead)
{
    if (!buffer)
        return -1;
    std::memset(buffer, 0, size_t(count));
    m_offset += count;
    bytesRead = count;
    return 0;
}

int ffmpegTranscodeStream::Seek(quint64 position)
{
    m_offset = position;
    return 0;
}

int ffmpegTranscodeStream::Tell(quint64 &position)
{
    position = m_offset;
    return 0;
}

int ffmpegTranscodeStream::GetSize(quint64 &size)
{
    size = m_wavData.size + WaveHeaderSize;
    return 0;
}

int ffmpegTranscodeStream::GetAvailable(quint64 &available)
{
    const quint64 size = m_wavData.size + WaveHeaderSize;
    available = size > m_offset ? size - m_offset : 0;
    return 0;
}
