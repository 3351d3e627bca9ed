/*
 * Carries PNG files in a data stream, finding a file's end from its chunks since no overall length
 * is sent. Reading walks from the signature to the IEND chunk, copying or skipping bytes, and
 * picks the declared size out of IHDR on the way. Writing puts a marker before the raw bytes, and
 * encoding makes such bytes from an image.
 */
#include "zelstreamedpng.h"

#include <QBuffer>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cstring>

namespace {

const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
constexpr int SIGNATURE_SIZE = 8;
constexpr int CHUNK_HEAD_SIZE = 8; // length and type
constexpr int HEADER_DATA_SIZE = 8; // width and height lead the header chunk

} // namespace

ZelStreamedPng::Result ZelStreamedPng::read(
    QDataStream &stream, qint64 maxBytes, QByteArray *png, QSize *declared)
{
    if (png)
        png->clear();
    *declared = QSize();
    const auto broken = [&stream, png] {
        if (png)
            png->clear();
        stream.setStatus(QDataStream::ReadCorruptData);
        return Broken;
    };
    qint32 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok)
        return Broken;
    // Nothing after the marker is consumed, and declared stays an invalid size.
    if (marker == 0)
        return Read;
    QIODevice *device = stream.device();
    // Takes the next bytes into the file, or past them when only its extent
    // is wanted.
    QByteArray bytes;
    // The head has already left the stream, so it is appended from memory and only the rest is
    // read, directly behind it. When skipping, the head needs nothing more.
    const auto take = [&](const char *head, qint64 headSize, qint64 rest) {
        if (!png)
            return stream.skipRawData(int(rest)) == int(rest);
        const qsizetype at = bytes.size();
        bytes.append(head, headSize);
        bytes.resize(at + headSize + rest);
        return stream.readRawData(bytes.data() + at + headSize, int(rest)) == int(rest);
    };
    char signature[SIGNATURE_SIZE];
    if (stream.readRawData(signature, SIGNATURE_SIZE) != SIGNATURE_SIZE
        || std::memcmp(signature, PNG_SIGNATURE, SIGNATURE_SIZE) != 0 || !take(signature, SIGNATURE_SIZE, 0))
        return broken();
    // Bytes of the file so far. It equals the signature's size only before the first chunk, which
    // the IHDR test below relies on.
    qint64 total = SIGNATURE_SIZE;
    bool ended = false;
    while (!ended) {
        // The chunk's head, and for the header chunk the size that leads
        // its data.
        char head[CHUNK_HEAD_SIZE + HEADER_DATA_SIZE];
        if (stream.readRawData(head, CHUNK_HEAD_SIZE) != CHUNK_HEAD_SIZE)
            return broken();
        const quint32 length = qFromBigEndian<quint32>(head);
        // Widened to 64 bits first, so a length of 0xFFFFFFFF plus 4 does not wrap to 3.
        qint64 rest = qint64(length) + 4; // data and checksum
        // Must come before take, which resizes the buffer by rest. A first chunk of length 13 has
        // rest 17 and brings the total to 8 + 8 + 17 = 33, which has to fit maxBytes.
        if (total + CHUNK_HEAD_SIZE + rest > maxBytes || (device && rest > device->bytesAvailable()))
            return broken();
        const bool header = std::memcmp(head + 4, "IHDR", 4) == 0;
        // The file must start with IHDR. A header shorter than 8 bytes is refused because rest
        // would go negative below: length 0 gives 4 - 8 = -4.
        if ((total == SIGNATURE_SIZE && !header) || (header && length < HEADER_DATA_SIZE))
            return broken();
        // Set before the chunk is taken, so IEND itself still ends up in the file.
        ended = std::memcmp(head + 4, "IEND", 4) == 0;
        qint64 headSize = CHUNK_HEAD_SIZE;
        // For the usual length 13, 8 data bytes move into head and rest drops from 17 to 9. Sizes
        // above INT_MAX are capped, so they do not turn negative as int.
        if (header) {
            if (stream.readRawData(head + CHUNK_HEAD_SIZE, HEADER_DATA_SIZE) != HEADER_DATA_SIZE)
                return broken();
            *declared = QSize(int(qMin<quint32>(qFromBigEndian<quint32>(head + CHUNK_HEAD_SIZE), INT_MAX)),
                int(qMin<quint32>(qFromBigEndian<quint32>(head + CHUNK_HEAD_SIZE + 4), INT_MAX)));
            headSize += HEADER_DATA_SIZE;
            rest -= HEADER_DATA_SIZE;
        }
        if (!take(head, headSize, rest))
            return broken();
        // Counted from length, since rest has been reduced for a header chunk.
        total += CHUNK_HEAD_SIZE + qint64(length) + 4;
    }
    if (png)
        *png = bytes;
    return Read;
}

void ZelStreamedPng::write(QDataStream &stream, const QByteArray &png)
{
    if (png.isEmpty()) {
        stream << qint32(0);
        return;
    }
    stream << qint32(1);
    // Raw bytes without a length prefix: the reader stops at IEND, so png has to be one whole PNG
    // file.
    stream.writeRawData(png.constData(), int(png.size()));
}

QByteArray ZelStreamedPng::encode(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // What the data-stream form of an image writes after its marker.
    QImageWriter writer(&buffer, "png");
    // A failed encoding gives an empty array, which write sends as no picture.
    if (!writer.write(image))
        return QByteArray();
    return png;
}
