#ifndef TRANSCODESTREAMHELPERS_H
#define TRANSCODESTREAMHELPERS_H

// Opening and reading the transcoder's streams directly, without the channel.

#include "ffmpegstream.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A single-file stream of type Stream labelled label, on file, with init
// called; its result in *result.
template <typename Stream>
std::unique_ptr<Stream> openTranscodeStream(const QString &file, int label, int *result = nullptr)
{
    auto stream = std::make_unique<Stream>(label);
    stream->setSourceFile(file);
    const int r = stream->init();
    if (result)
        *result = r;
    return stream;
}

// Reads count bytes at the stream's position into a buffer filled with 0x5a
// beforehand, so bytes a read leaves untouched show; the bytes delivered,
// empty when the read failed. Read's result in *result.
inline QByteArray readStreamBytes(ffmpegStream &stream, quint64 count, int *result = nullptr)
{
    QByteArray data(qsizetype(count), '\x5a');
    quint64 got = 0;
    const int r = stream.Read(data.data(), count, got);
    if (result)
        *result = r;
    data.resize(r == 0 ? qsizetype(got) : 0);
    return data;
}

#endif // TRANSCODESTREAMHELPERS_H
