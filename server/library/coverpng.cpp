#include "coverpng.h"

#include "pixeldeflater.h"

#include <QByteArray>
#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QMap>
#include <QRgb>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// One text chunk as Qt's PNG writer makes it from a text key of the
// picture: tEXt, or zTXt from 40 characters on; iTXt (UTF-8) when the text
// holds a character beyond Latin-1 or a control character other than a
// line feed.
struct TextChunk
{
    QByteArray key;
    QByteArray text;
    QByteArray languageKey; // iTXt only
    int compression = PNG_TEXT_COMPRESSION_NONE;
    bool international = false;
};

std::vector<TextChunk> textChunks(const QImage &image)
{
    QMap<QString, QString> texts; // in the order of the keys
    for (const QString &key : image.textKeys()) {
        if (!key.isEmpty())
            texts.insert(key, image.text(key));
    }
    std::vector<TextChunk> chunks;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        TextChunk chunk;
        chunk.key = it.key().left(79).toLatin1();
        const bool shortText = it.value().length() < 40;
        for (const QChar c : it.value()) {
            const uchar cell = c.cell();
            if (c.row() != 0 || (cell < 0x20 && cell != '\n') || (cell > 0x7e && cell < 0xa0)) {
                chunk.international = true;
                break;
            }
        }
        if (chunk.international) {
            chunk.compression = shortText ? PNG_ITXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_zTXt;
            chunk.text = it.value().toUtf8();
            chunk.languageKey = it.key().toUtf8();
        } else {
            chunk.compression = shortText ? PNG_TEXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_zTXt;
            chunk.text = it.value().toLatin1();
        }
        chunks.push_back(chunk);
    }
    return chunks;
}

void writeToDevice(png_structp png, png_bytep data, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "the device refused the bytes");
}

void flushNothing(png_structp) { }

[[noreturn]] void stopWriting(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) { }

// How the picture's pixels are laid out in memory, and what a pixel of the
// file holds.
enum class Pixels {
    Rgb32, // a word 0xffRRGGBB; red, green, blue in the file
    Argb32, // a word 0xAARRGGBB; red, green, blue, alpha
    Grey8, // one byte, as it is
};

// The rows as the file holds them, each filtered and packed here: libpng
// writes the chunks around them. Lives in the caller, as libpng leaves by
// a long jump on errors.
struct PixelPacker
{
    const uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    Pixels pixels = Pixels::Rgb32;
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uchar> previous; // the row above, unfiltered; zeros above the first
    std::vector<uchar> current;
    std::vector<uchar> filtered; // the filter's type, then the row
    PixelDeflater deflater;

    void start()
    {
        const size_t rowBytes = size_t(width) * size_t(channels);
        previous.assign(rowBytes, 0);
        current.assign(rowBytes, 0);
        filtered.assign(rowBytes + 1, 0);
    }

    void unpackRow(int y)
    {
        const uchar *line = bits + qsizetype(y) * bytesPerLine;
        const auto *pixel = reinterpret_cast<const QRgb *>(line);
        uchar *out = current.data();
        switch (pixels) {
        case Pixels::Rgb32:
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = uchar(qRed(pixel[x]));
                out[1] = uchar(qGreen(pixel[x]));
                out[2] = uchar(qBlue(pixel[x]));
            }
            break;
        case Pixels::Argb32:
            for (int x = 0; x < width; ++x, out += 4) {
                out[0] = uchar(qRed(pixel[x]));
                out[1] = uchar(qGreen(pixel[x]));
                out[2] = uchar(qBlue(pixel[x]));
                out[3] = uchar(qAlpha(pixel[x]));
            }
            break;
        case Pixels::Grey8:
            std::memcpy(out, line, size_t(width));
            break;
        }
    }

    // The Paeth filter of every byte: its difference from the one of its
    // left, upper and upper-left neighbours that is nearest to left + upper
    // - upper-left (zero outside the picture).
    void filterRow()
    {
        const size_t count = current.size();
        const size_t step = size_t(channels);
        const uchar *raw = current.data();
        const uchar *above = previous.data();
        uchar *out = filtered.data() + 1;
        filtered[0] = 4;
        for (size_t i = 0; i < step && i < count; ++i)
            out[i] = uchar(raw[i] - above[i]);
        for (size_t i = step; i < count; ++i) {
            const short a = raw[i - step];
            const short b = above[i];
            const short c = above[i - step];
            const short ab = short(b - c);
            const short ac = short(a - c);
            const short abc = short(ab + ac);
            const short pa = ab < 0 ? short(-ab) : ab;
            const short pb = ac < 0 ? short(-ac) : ac;
            const short pc = abc < 0 ? short(-abc) : abc;
            const short nearest = (pa <= pb) & (pa <= pc) ? a : (pb <= pc ? b : c);
            out[i] = uchar(raw[i] - nearest);
        }
    }
};

// Writes the packed bytes waiting as IDAT chunks of 64 KiB, and the rest
// too at the end.
void writeIdats(png_structp png, PixelDeflater &deflater, bool all)
{
    constexpr size_t chunkBytes = 64 * 1024;
    while (deflater.pendingSize() >= chunkBytes || (all && deflater.pendingSize() > 0)) {
        const size_t bytes = std::min(deflater.pendingSize(), chunkBytes);
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), deflater.pending(), bytes);
        deflater.take(bytes);
    }
}

// Packs the filtered rows into IDAT chunks of up to 64 KiB.
void writePixels(png_structp png, PixelPacker &packer)
{
    for (int y = 0; y < packer.height; ++y) {
        packer.unpackRow(y);
        packer.filterRow();
        packer.previous.swap(packer.current);
        packer.deflater.add(packer.filtered.data(), packer.filtered.size());
        writeIdats(png, packer.deflater, false);
    }
    packer.deflater.finish();
    writeIdats(png, packer.deflater, true);
}

// What libpng is given; everything it points at lives in the caller. Only
// plain values live here, as libpng leaves by a long jump on errors.
struct PngInput
{
    QIODevice *device;
    int width;
    int height;
    int colorType;
    const char *profileName; // null without a colour profile
    const uchar *profile;
    png_uint_32 profileLength;
    int offsetX;
    int offsetY;
    int dotsPerMeterX;
    int dotsPerMeterY;
    png_text *texts;
    int textCount;
    PixelPacker *packer;
};

bool writePng(const PngInput &in)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopWriting, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
#ifdef PNG_BENIGN_ERRORS_SUPPORTED
    png_set_benign_errors(png, 1);
#endif
    png_set_write_fn(png, in.device, writeToDevice, flushNothing);
    png_set_IHDR(png, info, png_uint_32(in.width), png_uint_32(in.height), 8, in.colorType,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The chunks around the pixel data keep libpng's own settings, as in
    // the file Qt writes; the pixel data is filtered and packed here.
    if (in.profileName)
        png_set_iCCP(png, info, in.profileName, PNG_COMPRESSION_TYPE_BASE, in.profile, in.profileLength);
    if (in.offsetX != 0 || in.offsetY != 0)
        png_set_oFFs(png, info, in.offsetX, in.offsetY, PNG_OFFSET_PIXEL);
    if (in.dotsPerMeterX > 0 || in.dotsPerMeterY > 0)
        png_set_pHYs(
            png, info, png_uint_32(in.dotsPerMeterX), png_uint_32(in.dotsPerMeterY), PNG_RESOLUTION_METER);
    if (in.textCount > 0)
        png_set_text(png, info, in.texts, in.textCount);
    png_write_info(png, info);
    writePixels(png, *in.packer);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeCoverPng(const QImage &image, QIODevice *device)
{
    if (image.isNull() || !device)
        return false;
    PngInput in {};
    PixelPacker packer;
    switch (image.format()) {
    case QImage::Format_RGB32:
        in.colorType = PNG_COLOR_TYPE_RGB;
        packer.pixels = Pixels::Rgb32;
        packer.channels = 3;
        break;
    case QImage::Format_ARGB32:
        in.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        packer.pixels = Pixels::Argb32;
        packer.channels = 4;
        break;
    case QImage::Format_Grayscale8:
        in.colorType = PNG_COLOR_TYPE_GRAY;
        packer.pixels = Pixels::Grey8;
        packer.channels = 1;
        break;
    default:
        return image.save(device, "png");
    }

    std::vector<TextChunk> chunks = textChunks(image);
    std::vector<png_text> texts(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        TextChunk &chunk = chunks[i];
        png_text &text = texts[i];
        text.compression = chunk.compression;
        text.key = chunk.key.data();
        text.text = chunk.text.data();
        if (chunk.international) {
            text.itxt_length = size_t(chunk.text.size());
            text.lang = const_cast<char *>("UTF-8");
            text.lang_key = chunk.languageKey.data();
        } else {
            text.text_length = size_t(chunk.text.size());
        }
    }
    QByteArray profileName;
    QByteArray profile;
    if (image.colorSpace().isValid()) {
        profileName = image.colorSpace().description().toLatin1();
        if (profileName.isEmpty())
            profileName = QByteArrayLiteral("Custom");
        profile = image.colorSpace().iccProfile();
        in.profileName = profileName.constData();
        in.profile = reinterpret_cast<const uchar *>(profile.constData());
        in.profileLength = png_uint_32(profile.size());
    }
    packer.bits = image.constBits();
    packer.bytesPerLine = image.bytesPerLine();
    packer.width = image.width();
    packer.height = image.height();
    packer.start();

    in.device = device;
    in.width = image.width();
    in.height = image.height();
    in.offsetX = image.offset().x();
    in.offsetY = image.offset().y();
    in.dotsPerMeterX = image.dotsPerMeterX();
    in.dotsPerMeterY = image.dotsPerMeterY();
    in.texts = texts.empty() ? nullptr : texts.data();
    in.textCount = int(texts.size());
    in.packer = &packer;
    return writePng(in);
}
