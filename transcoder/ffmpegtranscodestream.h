#ifndef FFMPEGTRANSCODESTREAM_H
#define FFMPEGTRANSCODESTREAM_H

#include "transcodestream.h"

// Placeholder until the FFmpeg decoder lands: a stream of silence (stereo,
// 44100 Hz, 16 bits) as long as the source file is large, so the request
// server and its channel work end to end.
class ffmpegTranscodeStream : public transcodeStream
{
public:
    explicit ffmpegTranscodeStream(int stNum);

    int init() override;
    void prepareData() override { }
    int Read(void *buffer, quint64 count, quint64 &bytesRead) override;
    int Seek(quint64 position) override;
    int Tell(quint64 &position) override;
    int GetSize(quint64 &size) override;
    int GetAvailable(quint64 &available) override;

private:
    quint64 m_offset = 0;
};

#endif // FFMPEGTRANSCODESTREAM_H
