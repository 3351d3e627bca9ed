#ifndef ZELGAPLESSSTREAM_H
#define ZELGAPLESSSTREAM_H

#include "zelffmpegstream.h"

#include <QList>
#include <QStringList>

// Consecutive tracks of an album joined by the transcoder into one WAV
// stream: one header, then the data of each added file in order. A read
// that fails marks the files from the failing position on and is tried once
// more after the stream has been built again with the same files.
class ZelGaplessStream : public ZelFfmpegStream
{
public:
    ZelGaplessStream();
    ~ZelGaplessStream() override;

    int read(char *buffer, qint64 maxBytes, qint64 *bytesRead) override;
    // Opens an empty gapless stream.
    int init() override;

    // Adds a file and, when the transcoder took it, records it with the WAV
    // data size the transcoder reported, which replaces size. The result of
    // addFile.
    int appendFile(const QString &filePath, qint64 &size);
    // The request alone: 0, the transcoder's negative result, or ReadFailed.
    int addFile(const QString &filePath, qint64 &size);

    QStringList files() const { return m_files; }
    QList<qint64> sizes() const { return m_sizes; }

private:
    QStringList m_files;
    QList<qint64> m_sizes;
};

#endif // ZELGAPLESSSTREAM_H
