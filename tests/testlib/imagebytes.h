#ifndef IMAGEBYTES_H
#define IMAGEBYTES_H

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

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

#endif // IMAGEBYTES_H
