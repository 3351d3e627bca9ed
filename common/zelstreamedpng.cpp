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
    png->clear();
    *declared = QSize();
    const auto broken = [&stream, png] {
        png->clear();
        stream.setStatus(QDataStream::ReadCorruptData);
        return Broken;
    };
    qint32 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok)
        return Broken;
    if (marker == 0)
        return Read;
    QIODevice *device = stream.device();
    QByteArray bytes(SIGNATURE_SIZE, Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), SIGNATURE_SIZE) != SIGNATURE_SIZE
        || std::memcmp(bytes.constData(), PNG_SIGNATURE, SIGNATURE_SIZE) != 0)
        return broken();
    bool ended = false;
    while (!ended) {
        char head[CHUNK_HEAD_SIZE];
        if (stream.readRawData(head, CHUNK_HEAD_SIZE) != CHUNK_HEAD_SIZE)
            return broken();
        const quint32 length = qFromBigEndian<quint32>(head);
        const qint64 rest = qint64(length) + 4; // data and checksum
        if (bytes.size() + CHUNK_HEAD_SIZE + rest > maxBytes || (device && rest > device->bytesAvailable()))
            return broken();
        const bool header = std::memcmp(head + 4, "IHDR", 4) == 0;
        if (bytes.size() == SIGNATURE_SIZE && (!header || length < HEADER_DATA_SIZE))
            return broken();
        ended = std::memcmp(head + 4, "IEND", 4) == 0;
        const qsizetype at = bytes.size();
        bytes.append(head, CHUNK_HEAD_SIZE);
        bytes.resize(at + CHUNK_HEAD_SIZE + rest);
        if (stream.readRawData(bytes.data() + at + CHUNK_HEAD_SIZE, int(rest)) != int(rest))
            return broken();
        if (header) {
            const char *data = bytes.constData() + at + CHUNK_HEAD_SIZE;
            *declared = QSize(int(qMin<quint32>(qFromBigEndian<quint32>(data), INT_MAX)),
                int(qMin<quint32>(qFromBigEndian<quint32>(data + 4), INT_MAX)));
        }
    }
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
    if (!writer.write(image))
        return QByteArray();
    return png;
}
