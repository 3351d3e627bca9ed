#ifndef FFMPEGSTREAM_H
#define FFMPEGSTREAM_H

#include <QString>
#include <QtGlobal>

// One stream the request server hands out: an audio source presented as one
// PCM WAV file (a 44-byte header, then the samples), read in order with
// seeking. Positions, counts and sizes are byte offsets into that whole file.
// Every operation returns 0 or a negative code, which travels back to the
// client unchanged.
class ffmpegStream
{
public:
    static constexpr quint64 WaveHeaderSize = 44;

    explicit ffmpegStream(int stNum)
        : m_stNum(stNum)
    { }
    virtual ~ffmpegStream() = default;

    ffmpegStream(const ffmpegStream &) = delete;
    ffmpegStream &operator=(const ffmpegStream &) = delete;

    // Decodes ahead of the current position; the request server calls it
    // after each read, once the client has its reply.
    virtual void prepareData() = 0;
    // Copies up to count bytes from the current position into buffer and
    // advances the position by bytesRead.
    virtual int Read(void *buffer, quint64 count, quint64 &bytesRead) = 0;
    virtual int Seek(quint64 position) = 0;
    virtual int Tell(quint64 &position) = 0;
    // The data size plus the header.
    virtual int GetSize(quint64 &size) = 0;
    virtual int GetAvailable(quint64 &available) = 0;

    // The stream's label, which starts each of its log lines.
    int stNum() const { return m_stNum; }

protected:
    // "<label>: ", the head of the stream's log lines.
    QString logPrefix() const { return QString::number(m_stNum) + QStringLiteral(": "); }

    int m_stNum;
};

#endif // FFMPEGSTREAM_H
