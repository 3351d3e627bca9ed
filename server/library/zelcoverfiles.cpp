#include "zelcoverfiles.h"

#include "logger.h"
#include "zelstream.h"

#include <QDataStream>
#include <QFile>
#include <QImage>

#include <cstring>

namespace {
constexpr int deviceSide = 160;
constexpr int bytesPerPixel = 2;
} // namespace

void writeDeviceBitmap(const QString &sourcePath, const QString &targetPath)
{
    QImage source(sourcePath);
    if (source.isNull()) {
        Logger::error(QStringLiteral("Can't open image ") + sourcePath);
        return;
    }
    const QImage scaled = source.scaled(deviceSide, deviceSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB16);
    QImage canvas = scaled;
    if (scaled.width() != deviceSide || scaled.height() != deviceSide) {
        // Black bands around the picture, which sits centred.
        canvas = QImage(deviceSide, deviceSide, QImage::Format_RGB16);
        canvas.fill(0u);
        const int left = (deviceSide - scaled.width()) / 2;
        const int top = (deviceSide - scaled.height()) / 2;
        for (int y = 0; y < scaled.height(); ++y)
            std::memcpy(canvas.scanLine(top + y) + left * bytesPerPixel, scaled.constScanLine(y),
                size_t(scaled.width()) * bytesPerPixel);
    }
    writeBmp565(targetPath, canvas);
}

int writeBmp565(const QString &targetPath, const QImage &pixels)
{
    const int bytesPerLine = (deviceSide * bytesPerPixel + 3) / 4 * 4;
    Logger::message(QStringLiteral("Bytes per line: %1").arg(bytesPerLine));

    const QImage image = pixels.convertToFormat(QImage::Format_RGB16);
    if (image.width() != deviceSide || image.height() != deviceSide) {
        Logger::error(QStringLiteral("Error allocating memory"));
        return -2;
    }
    QFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Logger::error(QStringLiteral("Error opening output file"));
        return -1;
    }

    QDataStream out(&file);
    out.setVersion(ZEL_STREAM_VERSION);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixelOffset = 66;
    out.writeRawData("BM", 2);
    out << quint32(pixelOffset + quint32(bytesPerLine) * deviceSide) << quint32(0) << pixelOffset;
    out << quint32(40) << qint32(deviceSide) << qint32(deviceSide) << quint16(1) << quint16(16);
    out << quint32(3) << quint32(0) << quint32(0) << quint32(0) << quint32(64536) << quint32(0);
    out << quint32(0x0000F800) << quint32(0x000007E0) << quint32(0x0000001F);

    QByteArray row(bytesPerLine, '\0');
    for (int y = 0; y < deviceSide; ++y) {
        const auto *line = reinterpret_cast<const quint16 *>(image.constScanLine(y));
        for (int x = 0; x < deviceSide; ++x) {
            row[2 * x] = char(line[x] & 0xff);
            row[2 * x + 1] = char(line[x] >> 8);
        }
        out.writeRawData(row.constData(), row.size());
    }
    file.close();
    return 0;
}
