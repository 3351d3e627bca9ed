#include "coverpng.h"

#include <QByteArray>
#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QMap>
#include <QSysInfo>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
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

// What libpng is given; everything it points at lives in the caller. Only
// plain values live here, as libpng leaves by a long jump on errors.
struct PngInput
{
    QIODevice *device;
    int width;
    int height;
    int colorType;
    bool swapRedAndBlue;
    bool dropFiller;
    const char *profileName; // null without a colour profile
    const uchar *profile;
    png_uint_32 profileLength;
    int offsetX;
    int offsetY;
    int dotsPerMeterX;
    int dotsPerMeterY;
    png_text *texts;
    int textCount;
    png_bytep *rows;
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
    // Only the pixel data is packed otherwise than Qt packs it: the text
    // chunks and the profile keep libpng's own settings, as there.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(png, Z_RLE);
    if (in.profileName)
        png_set_iCCP(png, info, in.profileName, PNG_COMPRESSION_TYPE_BASE, in.profile, in.profileLength);
    if (in.swapRedAndBlue)
        png_set_bgr(png);
    if (in.offsetX != 0 || in.offsetY != 0)
        png_set_oFFs(png, info, in.offsetX, in.offsetY, PNG_OFFSET_PIXEL);
    if (in.dotsPerMeterX > 0 || in.dotsPerMeterY > 0)
        png_set_pHYs(
            png, info, png_uint_32(in.dotsPerMeterX), png_uint_32(in.dotsPerMeterY), PNG_RESOLUTION_METER);
    if (in.textCount > 0)
        png_set_text(png, info, in.texts, in.textCount);
    png_write_info(png, info);
    if (in.dropFiller)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, in.rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeCoverPng(const QImage &image, QIODevice *device)
{
    if (image.isNull() || !device)
        return false;
    // Little-endian: a 32-bit pixel is blue, green, red, then alpha or
    // filler, in memory.
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    PngInput in {};
    switch (image.format()) {
    case QImage::Format_RGB32:
        in.colorType = PNG_COLOR_TYPE_RGB;
        in.swapRedAndBlue = true;
        in.dropFiller = true;
        break;
    case QImage::Format_ARGB32:
        in.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        in.swapRedAndBlue = true;
        break;
    case QImage::Format_Grayscale8:
        in.colorType = PNG_COLOR_TYPE_GRAY;
        break;
    default:
        return image.save(device, "png");
    }
    if (!littleEndian && in.colorType != PNG_COLOR_TYPE_GRAY)
        return image.save(device, "png");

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
    std::vector<png_bytep> rows(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.constScanLine(y));

    in.device = device;
    in.width = image.width();
    in.height = image.height();
    in.offsetX = image.offset().x();
    in.offsetY = image.offset().y();
    in.dotsPerMeterX = image.dotsPerMeterX();
    in.dotsPerMeterY = image.dotsPerMeterY();
    in.texts = texts.empty() ? nullptr : texts.data();
    in.textCount = int(texts.size());
    in.rows = rows.data();
    return writePng(in);
}
