#ifndef FLACTRANSCODESTREAM_H
#define FLACTRANSCODESTREAM_H

#include "transcodestream.h"

#include <memory>

// A FLAC file as a PCM WAV stream, decoded by libFLAC frame by frame into the
// window as reads need it. The data size comes exactly from STREAMINFO.
//
// Samples come out little-endian in whole bytes: a width that is not a
// multiple of 8 (12 or 20 bits) is widened to the next one, the samples
// shifted left, and the header announces the wider width; 8-bit samples are
// made unsigned, as 8-bit PCM in WAV is. A read or seek before the window
// goes back through the decoder's seek, as does a jump forward by more than
// a window.
class flacTranscodeStream : public transcodeStream
{
public:
    // The read-ahead keeps this many bytes decoded beyond the position.
    static constexpr quint64 readAheadSize = 262144;

    explicit flacTranscodeStream(int stNum);
    ~flacTranscodeStream() override;

    // 0, -1 (no decoder could be made) or -2 (the file is not a FLAC file
    // this stream can serve: unreadable, no STREAMINFO, no sample count).
    int init() override;
    void prepareData() override;
    int Read(void *buffer, quint64 count, quint64 &bytesRead) override;
    int Seek(quint64 position) override;

    // Decodes until the data positions from .. from + size - 1 are produced
    // (or the data is complete) and copies them to buffer, silence where the
    // file ended first; a null buffer only decodes. size, or -1 when the
    // decoder failed.
    int fillData(quint64 from, quint64 size, char *buffer);

    // Bits per sample the file itself holds (bps() is the output's).
    quint32 sourceBits() const { return m_sourceBits; }

private:
    struct Private;
    friend struct Private;

    // Puts the decoder at the sample frame that holds data position from,
    // with an empty window starting there; false when neither the decoder's
    // seek nor a restart from the file's start worked.
    bool repositionDecoder(quint64 from);
    bool restartDecoder();
    // The data position where the file's frames end, when the decoder met
    // the end of the file before the data size; the largest value until
    // then, and again once the file's size changes.
    quint64 framesEnd();

    std::unique_ptr<Private> d;
    quint32 m_sourceBits = 0;
    quint64 m_framesEnd = ~quint64(0);
    qint64 m_framesEndFileSize = -1;
};

#endif // FLACTRANSCODESTREAM_H
