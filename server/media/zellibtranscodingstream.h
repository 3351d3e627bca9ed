#ifndef ZELLIBTRANSCODINGSTREAM_H
#define ZELLIBTRANSCODINGSTREAM_H

#include "zelffmpegstream.h"

#include <QString>

// One audio file decoded to WAV by the transcoder. A read that fails is
// tried once more after the stream has been opened again (in a newly
// started transcoder when the old one is gone) at the same position.
class ZelLibTranscodingStream : public ZelFfmpegStream
{
public:
    // filePath is the track's FilePath + "/" + FileName; size its recorded
    // Size, the WAV data size of an earlier stream, 0 when unknown.
    ZelLibTranscodingStream(const QString &filePath, qint64 size);
    ~ZelLibTranscodingStream() override;

    int read(char *buffer, qint64 maxBytes, qint64 *bytesRead) override;
    int init() override;

    QString filePath() const { return m_filePath; }
    // The WAV data size without its 44-byte header: the one given until init
    // has the transcoder's.
    qint64 wavSize() const { return m_wavSize; }

private:
    QString m_filePath;
    qint64 m_wavSize;
};

#endif // ZELLIBTRANSCODINGSTREAM_H
