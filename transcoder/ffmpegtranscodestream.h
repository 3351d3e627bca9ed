#ifndef FFMPEGTRANSCODESTREAM_H
#define FFMPEGTRANSCODESTREAM_H

#include "transcodestream.h"

#include <memory>

struct AVChannelLayout;

// Any audio file FFmpeg can open, as a PCM WAV stream. Decoded frames are
// converted to interleaved 8-bit unsigned, 16-bit or 24-bit little-endian
// samples (8 bits for 8-bit sources, 24 for 32-bit ones, 16 for the rest,
// float sources included), so the header always describes the data. The data
// size is estimated from the duration; calculateProperWavSize measures it by
// decoding. Seeking decodes: forward to the target, or again from the file's
// start when the target lies before the window.
class ffmpegTranscodeStream : public transcodeStream
{
public:
    explicit ffmpegTranscodeStream(int stNum);
    ~ffmpegTranscodeStream() override;

    int init() override;
    void prepareData() override;
    int Read(void *buffer, quint64 count, quint64 &bytesRead) override;
    int Seek(quint64 position) override;

    // Rewinds: empties the window, puts the position at 0 and the file and
    // decoder at their start.
    void startReadFile();
    // Makes sure the data positions from .. from + size - 1 are produced and,
    // unless prepare is set, copies them to buffer (silence where the file
    // ended first). size, or -1 (larger than the window), -2 (decoding failed).
    int fillData(quint64 from, quint64 size, char *buffer, bool prepare);
    // Measures the data size by decoding, for about two seconds at most.
    int calculateProperWavSize();

private:
    struct Private;
    // Opens the file, its audio stream and the decoder; 0 or init's codes.
    int openSource();
    // The next decoded frame into the decoder's frame: 1, 0 at the end of the
    // file, or -2 when decoding failed.
    int nextFrame();
    // Whether the resampler converts audio of this layout, sample format
    // and rate to the output format.
    bool convertible(const AVChannelLayout &layout, int format, int rate) const;
    // Converts the decoded frame to the output format; the sample frames
    // converted, or -1.
    int convertFrame();
    // What the resampler still holds at the end of the file.
    int drainResampler();
    // Appends converted sample frames to the window (24-bit packed from 32).
    void appendConverted(int samples);

    std::unique_ptr<Private> d;
    quint64 m_duration = 0;
    int m_stnum = -1;
    quint64 encoderBytes = 0;
    quint64 encoderFrameSize = 0;
};

#endif // FFMPEGTRANSCODESTREAM_H
