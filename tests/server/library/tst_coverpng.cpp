/*
 * Compares the PNG files of writeCoverPng with those of QImage::save for the same image. Both are
 * written to memory, then their chunks other than the pixel data must be equal, and both must
 * decode to the same picture. Each data row also says whether the bytes as a whole should differ,
 * which tells images packed by the cover writer's own way from those left to Qt. A last case
 * checks that a failed write is reported.
 */
#include "coverpng.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QtEndian>
#include <QtTest>

namespace {

// A picture with gradients, edges and noise, so that the row filters and
// the packing have something to work on.
QImage pattern(int width, int height, QImage::Format format)
{
    // Painted in ARGB32 first, so that every format is converted from the same pixels. Formats
    // without alpha lose the alpha gradient in the conversion.
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The unsigned arithmetic wraps at 32 bits by definition, so each run paints the same
            // picture. Only the top four bits are used, which gives a noise of 0 to 15 on the red
            // channel.
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            image.setPixel(x, y,
                qRgba(
                    (x * 3 + noise) % 256, (y * 5) % 256, ((x / 8) ^ (y / 8)) * 16 % 256, (x + y * 2) % 256));
        }
    }
    return image.convertToFormat(format);
}

// An empty result means that the write failed; the callers check for it before they compare
// anything.
QByteArray qtsPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "png") ? bytes : QByteArray();
}

// The counterpart of qtsPng: the same kind of buffer and the same empty result on failure, so that
// the two outputs can be compared directly.
QByteArray coverPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return writeCoverPng(image, &buffer) ? bytes : QByteArray();
}

// The chunks of a PNG file other than its pixel data, each as its type and
// its data, in file order.
QList<QByteArray> chunksAroundThePixels(const QByteArray &png)
{
    QList<QByteArray> chunks;
    // The chunks start after the 8-byte signature. Each has 12 bytes besides its data: length,
    // type and checksum. The header chunk with its 13 data bytes thus leads from 8 to 8 + 12 + 13
    // = 33.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        // The checksum is left out of the entry, as it follows from the type and the data.
        if (type != "IDAT")
            chunks.append(type + png.mid(at + 8, length));
        at += 12 + qsizetype(length);
    }
    return chunks;
}

// Walks the file as chunksAroundThePixels does, but counts the chunks which that function leaves
// out.
int pixelChunks(const QByteArray &png)
{
    int count = 0;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        count += png.mid(at + 4, 4) == "IDAT";
        at += 12 + qsizetype(length);
    }
    return count;
}

} // namespace

class TestCoverPng : public QObject
{
    Q_OBJECT

private slots:
    // The cover file holds the pixels and every chunk around them that
    // QImage::save gives; only the packing of the pixel data differs.
    // Formats it does not take are written by QImage::save itself.
    void sameFileAsQtWrites_data()
    {
        // packedOtherwise is true where the file must differ from Qt's byte for byte, and false
        // where it must be identical. leastPixelChunks is a lower bound, since the packed size is
        // not fixed here.
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("packedOtherwise");
        QTest::addColumn<int>("leastPixelChunks");

        const QImage rgb = pattern(301, 207, QImage::Format_RGB32);
        QTest::newRow("32-bit RGB") << rgb << true << 1;
        // Setting a property detaches the copy, so rgb stays unchanged for the rows after this
        // one.
        QImage noResolution = rgb;
        noResolution.setDotsPerMeterX(0);
        noResolution.setDotsPerMeterY(0);
        QTest::newRow("no resolution") << noResolution << true << 1;
        QImage texts = rgb;
        texts.setText(QStringLiteral("Description"), QStringLiteral("Front"));
        texts.setText(
            QStringLiteral("Comment"), QStringLiteral("A comment of more than forty characters, packed"));
        texts.setText(QStringLiteral("Title"), QStringLiteral("Caf\u00e9 \u65e5\u672c"));
        texts.setText(QStringLiteral("Software"),
            QStringLiteral("\u65e5\u672c: a text beyond Latin-1 and longer than forty characters"));
        texts.setText(QStringLiteral("Control"), QStringLiteral("tab\there"));
        // PNG allows keywords of at most 79 bytes, so this key of 90 characters cannot be written
        // whole.
        texts.setText(QString(90, QLatin1Char('k')), QStringLiteral("a key cut at 79 characters"));
        QTest::newRow("text keys") << texts << true << 1;
        QImage srgb = rgb;
        srgb.setColorSpace(QColorSpace(QColorSpace::SRgb));
        QTest::newRow("sRGB profile") << srgb << true << 1;
        QImage adobe = rgb;
        adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        QTest::newRow("Adobe RGB profile") << adobe << true << 1;
        QImage moved = rgb;
        moved.setOffset(QPoint(12, -3));
        QTest::newRow("offset") << moved << true << 1;
        QTest::newRow("alpha") << pattern(120, 90, QImage::Format_ARGB32) << true << 1;
        // QImage pads its scan lines to four bytes: 133 grey pixels occupy 136 bytes, so the row's
        // stride is not its width.
        QTest::newRow("grey, odd width") << pattern(133, 61, QImage::Format_Grayscale8) << true << 1;
        QTest::newRow("one pixel") << pattern(1, 1, QImage::Format_RGB32) << true << 1;
        QTest::newRow("two pixels, grey") << pattern(2, 1, QImage::Format_Grayscale8) << true << 1;
        // Pixel data beyond one chunk of 64 KiB.
        QTest::newRow("large, 32-bit RGB") << pattern(700, 480, QImage::Format_RGB32) << true << 3;
        QTest::newRow("large, alpha") << pattern(517, 389, QImage::Format_ARGB32) << true << 3;
        QTest::newRow("large, grey") << pattern(1001, 700, QImage::Format_Grayscale8) << true << 2;
        // From here on the formats are those left to QImage::save, and the two files must be equal
        // to the last byte.
        QTest::newRow("palette") << pattern(64, 40, QImage::Format_Indexed8) << false << 1;
        QTest::newRow("one bit") << pattern(77, 20, QImage::Format_Mono) << false << 1;
        QTest::newRow("premultiplied alpha")
            << pattern(50, 30, QImage::Format_ARGB32_Premultiplied) << false << 1;
        QTest::newRow("16-bit RGB") << pattern(50, 30, QImage::Format_RGB16) << false << 1;
        QTest::newRow("64-bit RGBA") << pattern(50, 30, QImage::Format_RGBA64) << false << 1;
    }

    void sameFileAsQtWrites()
    {
        QFETCH(QImage, image);
        QFETCH(bool, packedOtherwise);
        QFETCH(int, leastPixelChunks);
        const QByteArray expected = qtsPng(image);
        const QByteArray written = coverPng(image);
        QVERIFY(!expected.isEmpty());
        QVERIFY(!written.isEmpty());
        // Compared before the pixels, so that a wrong text, profile or resolution shows up as the
        // chunk that differs.
        QCOMPARE(chunksAroundThePixels(written), chunksAroundThePixels(expected));
        const QImage fromExpected = QImage::fromData(expected);
        const QImage fromWritten = QImage::fromData(written);
        QVERIFY(!fromWritten.isNull());
        // The format is checked by itself, because a picture read back with another format could
        // still look the same.
        QCOMPARE(fromWritten.format(), fromExpected.format());
        QCOMPARE(fromWritten, fromExpected);
        // Works both ways: equal files fail a row that expects its own packing, and different
        // files fail a row left to Qt.
        QCOMPARE(written != expected, packedOtherwise);
        QVERIFY2(pixelChunks(written) >= leastPixelChunks, qPrintable(QString::number(pixelChunks(written))));
    }

    void nothingWrittenIsFalse()
    {
        QVERIFY(coverPng(QImage()).isEmpty());
        // A device that takes no bytes.
        QByteArray bytes;
        QBuffer readOnly(&bytes);
        readOnly.open(QIODevice::ReadOnly);
        // The return value is checked directly here, as the buffer refuses writes and would stay
        // empty in either case.
        QVERIFY(!writeCoverPng(pattern(40, 30, QImage::Format_RGB32), &readOnly));
    }
};

QTEST_GUILESS_MAIN(TestCoverPng)
#include "tst_coverpng.moc"
