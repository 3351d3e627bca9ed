#ifndef TRANSCODESTREAM_H
#define TRANSCODESTREAM_H

#include "ffmpegstream.h"

#include <QByteArray>
#include <QString>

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
class transcodeStream : public ffmpegStream
{
public:
    static constexpr quint64 dataSize = 1048576;

    explicit transcodeStream(int stNum);
    ~transcodeStream() override = default;

    // Opens the source and learns its format and data size; 0 or a negative code.
    virtual int init() = 0;

    void setSourceFile(const QString &path);
    void setStoredWavSize(quint64 size) { m_wavData.setSize(size); }

    bool inited() const { return m_inited; }
    quint64 wavDataSize() const { return m_wavData.size; }
    QString sourceFile() const { return m_sourceFile; }
    quint32 channels() const { return m_wavData.channels; }
    quint32 sampleRate() const { return m_wavData.sample_rate; }
    quint32 bps() const { return m_wavData.bps; }

protected:
    QString m_sourceFile;
    wavData m_wavData;
    QByteArray m_data;
    bool m_inited = false;
};

// A new single-file stream for the file at path, labelled from num; the
// caller owns it, sets its source file and calls init().
transcodeStream *getTranscodeStream(const QString &path, int num);

#endif // TRANSCODESTREAM_H
