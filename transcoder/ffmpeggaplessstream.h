#ifndef FFMPEGGAPLESSSTREAM_H
#define FFMPEGGAPLESSSTREAM_H

#include "ffmpegstream.h"

// Placeholder until the gapless stream lands: an empty stream that accepts
// files without playing them.
class ffmpegGaplessStream : public ffmpegStream
{
public:
    explicit ffmpegGaplessStream(int stNum)
        : ffmpegStream(stNum)
    { }

    // Appends a file; size in and out as for a single-file stream.
    int addFile(const QString &path, quint64 &size, bool again)
    {
        Q_UNUSED(path);
        Q_UNUSED(size);
        Q_UNUSED(again);
        return 0;
    }

    void prepareData() override { }
    int Read(void *buffer, quint64 count, quint64 &bytesRead) override
    {
        Q_UNUSED(buffer);
        Q_UNUSED(count);
        bytesRead = 0;
        return 0;
    }
    int Seek(quint64 position) override
    {
        Q_UNUSED(position);
        return 0;
    }
    int Tell(quint64 &position) override
    {
        position = 0;
        return 0;
    }
    int GetSize(quint64 &size) override
    {
        size = WaveHeaderSize;
        return 0;
    }
    int GetAvailable(quint64 &available) override
    {
        available = WaveHeaderSize;
        return 0;
    }
};

#endif // FFMPEGGAPLESSSTREAM_H
