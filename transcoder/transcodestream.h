#ifndef TRANSCODESTREAM_H
#define TRANSCODESTREAM_H

#include "ffmpegstream.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Format, sizes and window bookkeeping of a single-file stream. The window
// holds the data positions end - dataPos up to end - 1.
struct wavData
{
    quint64 total_samples = 0;
    quint32 sample_rate = 1;
    quint32 channels = 0;
    quint32 bps = 0;
    quint64 size = 0;
    quint64 end = 0;
    quint64 dataPos = 0;
    char *data = nullptr;

    // Data sizes are kept even.
    void setSize(quint64 newSize) { size = newSize + (newSize & 1); }
};

// The base of the single-file decoders: the source file, the format of the
// PCM data it yields and a 1 MiB window of the most recently produced bytes.
//
// The window is a ring: appending a decoded frame drops the oldest bytes
// without moving the rest. A decoder produces into it through appendData,
// which also hands the bytes of the range being read straight to the reader,
// so a frame that overshoots the window never loses the start of that range.
class transcodeStream : public ffmpegStream
{
public:
    static constexpr quint64 dataSize = 1048576;

    explicit transcodeStream(int stNum);
    ~transcodeStream() override = default;

    // Opens the source and learns its format and data size; 0 or a negative code.
    virtual int init() = 0;

    int Tell(quint64 &position) override;
    int GetSize(quint64 &size) override;
    int GetAvailable(quint64 &available) override;

    void setSourceFile(const QString &path);
    // Sets the data size: whole sample frames and even, so a gapless join
    // never starts in the middle of a frame.
    void setStoredWavSize(quint64 size);

    bool inited() const { return m_inited; }
    quint64 wavDataSize() const { return m_wavData.size; }
    QString sourceFile() const { return m_sourceFile; }
    quint32 channels() const { return m_wavData.channels; }
    quint32 sampleRate() const { return m_wavData.sample_rate; }
    quint32 bps() const { return m_wavData.bps; }
    // The size rounded up to whole frames and to an even count.
    quint64 wholeFrames(quint64 size) const;

protected:
    // False (logged) for a source that is there but is no plain file nor a
    // link to one: opening a pipe waits for a writer that may never come,
    // and the transcoder with every stream of it would wait too. A missing
    // source is left to the decoder's own opening.
    bool sourceMayBeOpened() const;
    // Bytes of one sample frame of the output (all channels).
    quint64 frameBytes() const { return quint64(m_wavData.channels) * (m_wavData.bps / 8); }
    // Unsigned 8-bit silence is 0x80.
    char silenceByte() const { return m_wavData.bps == 8 ? char(0x80) : char(0); }

    // The header of this stream for a read below position 44: copies its
    // bytes from position on to buffer and returns how many.
    quint64 headerBytes(quint64 position, char *buffer, quint64 count) const;

    // The Read both decoders share: logs it under name, delivers the header
    // bytes of a read below position 44, then the rest through fill (data
    // position, count, buffer; negative when it failed). A failed read
    // leaves the position where it was.
    int readWithHeader(const char *name, void *buffer, quint64 count, quint64 &bytesRead,
        const std::function<int(quint64, quint64, char *)> &fill);

    quint64 windowStart() const { return m_wavData.end - m_wavData.dataPos; }
    // Empties the window; the next data produced is data position at.
    void clearWindow(quint64 at = 0);
    void appendData(const char *bytes, quint64 count);
    // Starts a read of the data positions from .. from + size - 1 into
    // buffer: copies what the window holds of them; the rest arrives through
    // appendData. finishRead fills what was never produced with silence and
    // ends the read.
    void beginRead(quint64 from, quint64 size, char *buffer);
    void finishRead();

    QString m_sourceFile;
    // The current stream position, header included.
    quint64 m_offset = 0;
    wavData m_wavData;
    QByteArray m_data;
    bool m_inited = false;

private:
    quint64 m_ringHead = 0;
    quint64 m_readFrom = 0;
    quint64 m_readSize = 0;
    char *m_readBuffer = nullptr;
};

// A new single-file stream for the file at path, labelled from num; the
// caller owns it, sets its source file and calls init().
transcodeStream *getTranscodeStream(const QString &path, int num);

#endif // TRANSCODESTREAM_H
