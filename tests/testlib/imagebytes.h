#ifndef IMAGEBYTES_H
#define IMAGEBYTES_H

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

// The bytes of a picture of one colour in the given format ("PNG", "JPEG").
inline QByteArray imageBytes(
    const QColor &colour, const char *format = "PNG", int width = 16, int height = 16)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The bytes of a small PNG whose header declares a picture of width x height
// pixels (its data is that of a 16 x 16 one): a reader that trusts the header
// allocates what it says.
inline QByteArray pngDeclaring(quint32 width, quint32 height)
{
    const auto crc32 = [](const QByteArray &data) {
        quint32 crc = 0xffffffffu;
        for (const char c : data) {
            crc ^= quint8(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    QByteArray png = imageBytes(Qt::green);
    QByteArray chunk = png.mid(12, 17); // "IHDR" and its 13 data bytes
    qToBigEndian(width, chunk.data() + 4);
    qToBigEndian(height, chunk.data() + 8);
    png.replace(12, 17, chunk);
    QByteArray crc(4, 0);
    qToBigEndian(crc32(chunk), crc.data());
    png.replace(29, 4, crc);
    return png;
}

#endif // IMAGEBYTES_H
