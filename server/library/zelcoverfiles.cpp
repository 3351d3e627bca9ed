#include "zelcoverfiles.h"

#include "appstoredir.h"
#include "coverpng.h"
#include "logger.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverart.h"
#include "zelmediadb.h"
#include "zelstream.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {
constexpr int deviceSide = 160;
constexpr int bytesPerPixel = 2;
constexpr int previewSide = 48;
// The most a file system takes in one file name (NAME_MAX).
constexpr int maxFileNameBytes = 255;
// What may follow a cover's file name stem: "_scaled" or "_iPhone" (the
// mobile image the media server names after the preview), "." and an
// extension of up to four letters, and the ".XXXXXX" of the temporary file
// the files are written to first where the file system has no unnamed ones.
constexpr int coverNameEndBytes = 7 + 1 + 4 + 7;
// The device bitmap file: its headers, then rows padded to four bytes.
constexpr quint32 deviceBitmapPixelOffset = 66;
constexpr int deviceBitmapBytesPerLine = (deviceSide * bytesPerPixel + 3) / 4 * 4;
constexpr qint64 deviceBitmapFileSize
    = deviceBitmapPixelOffset + qint64(deviceBitmapBytesPerLine) * deviceSide;
} // namespace

QString sanitizeFileName(const QString &name)
{
    QString result = name;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        result.remove(c);
    if (result == QLatin1String(".") || result == QLatin1String(".."))
        return QStringLiteral("_");
    return result;
}

QString fitFileName(const QString &name, int reservedBytes)
{
    const int room = maxFileNameBytes - reservedBytes;
    if (QFile::encodeName(name).size() <= room)
        return name;
    const QString mark = QLatin1Char('~')
        + QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    QString fitted;
    int bytes = int(mark.size());
    for (int at = 0; at < name.size();) {
        // A letter beyond the basic plane is two UTF-16 units: kept whole.
        const int units = name.at(at).isHighSurrogate() && at + 1 < name.size() ? 2 : 1;
        const QString letter = name.mid(at, units);
        const int letterBytes = int(QFile::encodeName(letter).size());
        if (bytes + letterBytes > room)
            break;
        fitted += letter;
        bytes += letterBytes;
        at += units;
    }
    return fitted + mark;
}

QString coverFilePath(const QString &artistName, const ZelAlbum &album, const QString &extension,
    CoverFolder folder, const QString &suffix)
{
    const QString folderName
        = album.Compilation ? QCoreApplication::translate("ZelCoverFiles", "Various Artists") : artistName;
    const QString folderPath = appCoversDir() + fitFileName(sanitizeFileName(folderName));
    if (folder == CoverFolder::Create && !QFileInfo::exists(folderPath)) {
        Logger::debug(QStringLiteral("Mk dir: ") + folderPath);
        QDir().mkdir(folderPath);
    }
    QString fileName = sanitizeFileName(album.Name);
    if (album.Compilation)
        fileName += QLatin1Char('_') + sanitizeFileName(artistName);
    // Too long a name failed every write of the album's cover: the album
    // stayed without one, and an artist folder too long, every album of the
    // artist. The stem is the same whatever the suffix and extension.
    fileName = fitFileName(fileName, coverNameEndBytes);
    return folderPath + QLatin1Char('/') + fileName + suffix + QLatin1Char('.')
        + (extension.isEmpty() ? QStringLiteral("png") : extension);
}

QString previewFilePath(const QString &artistName, const ZelAlbum &album)
{
    return coverFilePath(
        artistName, album, QStringLiteral("png"), CoverFolder::Existing, QStringLiteral("_scaled"));
}

QString deviceBitmapFilePath(const QString &artistName, const ZelAlbum &album)
{
    return coverFilePath(artistName, album, QStringLiteral("bmp"));
}

namespace {

// The preview's path for a cover file; `write` makes the preview when it is
// missing, forced, or not exactly 48 x 48.
QString previewPathFor(const QString &coverFile, const QString &artistName, const ZelAlbum &album,
    CoverRefresh refresh, const std::function<void(const QString &)> &write)
{
    const QString previewPath = previewFilePath(artistName, album);
    if (!QFileInfo::exists(coverFile))
        return QString();
    // The header tells the size; a preview that cannot be read has none.
    if (refresh == CoverRefresh::Force || QImageReader(previewPath).size() != QSize(previewSide, previewSide))
        write(previewPath);
    return previewPath;
}

// The device bitmap's path; `write` makes it when it is missing or forced.
QString devicePathFor(const QString &artistName, const ZelAlbum &album, CoverRefresh refresh,
    const std::function<void(const QString &)> &write)
{
    const QString bitmapPath = deviceBitmapFilePath(artistName, album);
    if (refresh == CoverRefresh::Force || !QFileInfo::exists(bitmapPath))
        write(bitmapPath);
    return bitmapPath;
}

} // namespace

QString scaledCoverPath(const QString &coverFile, const QString &artistName, const ZelAlbum &album,
    CoverRefresh refresh, const QImage &decoded)
{
    return previewPathFor(coverFile, artistName, album, refresh,
        [&](const QString &previewPath) { writeScaledPreview(coverFile, previewPath, decoded); });
}

QString deviceCoverPath(const QString &coverFile, const QString &artistName, const ZelAlbum &album,
    CoverRefresh refresh, const QImage &decoded)
{
    return devicePathFor(artistName, album, refresh,
        [&](const QString &bitmapPath) { writeDeviceBitmap(coverFile, bitmapPath, decoded); });
}

namespace {

// A preview named as a PNG file is written as the cover files are (the
// chunks and pixels Qt's writer gives, packed faster); one of another name
// in the format its extension names. Either way it replaces the old preview
// only once written whole: a full disk leaves the old one as it was.
bool savePreview(const QImage &preview, const QString &targetPath)
{
    if (!targetPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return saveCoverImage(preview, targetPath);
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!writeCoverPng(preview, &file) || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

void writeScaledPreview(const QString &sourcePath, const QString &targetPath, const QImage &decoded)
{
    const QImage source = decoded.isNull() ? QImage(sourcePath) : decoded;
    if (source.isNull())
        return;
    const QImage preview
        = source.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!savePreview(preview, targetPath))
        Logger::error(QStringLiteral("Can't save preview image"));
}

void updateCoverPreviews(ZelCoverArt cover)
{
    Logger::debug(QStringLiteral("Update previews for the cover: ") + cover.FileName);
    ZelMediaDb db;
    const ZelAlbum album = db.getAlbum(cover.idAlbum);
    const QString artistName = db.getAlbumArtist(cover.idAlbum).Name;
    cover.scaledFileName = scaledCoverPath(cover.FileName, artistName, album);
    cover.BmpFileName = deviceCoverPath(cover.FileName, artistName, album);
    db.updateCoverArt(cover);
}

void writeDeviceBitmap(const QString &sourcePath, const QString &targetPath, const QImage &decoded)
{
    const QImage source = decoded.isNull() ? QImage(sourcePath) : decoded;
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
    const int bytesPerLine = deviceBitmapBytesPerLine;
    Logger::message(QStringLiteral("Bytes per line: %1").arg(bytesPerLine));

    const QImage image = pixels.convertToFormat(QImage::Format_RGB16);
    if (image.width() != deviceSide || image.height() != deviceSide) {
        Logger::error(QStringLiteral("Error allocating memory"));
        return -2;
    }
    // Written beside the target and renamed over it once whole: a bitmap
    // cut short by a full disk would be kept (only a missing one is made
    // again) and handed to the players as it was.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly)) {
        Logger::error(QStringLiteral("Error opening output file"));
        return -1;
    }

    QDataStream out(&file);
    out.setVersion(ZEL_STREAM_VERSION);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixelOffset = deviceBitmapPixelOffset;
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
    if (out.status() != QDataStream::Ok || !file.flush() || !file.commit()) {
        Logger::error(QStringLiteral("Error writing output file ") + targetPath);
        return -1;
    }
    return 0;
}

bool saveCoverImage(const QImage &image, const QString &target)
{
    if (image.isNull())
        return false;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray format = QFileInfo(target).suffix().toLatin1();
    // The last buffered bytes are written here: QSaveFile::commit() renames
    // the file over the target even when writing them at its close fails,
    // which put a cover cut short by a full disk in place of the whole one.
    if (!image.save(&file, format.isEmpty() ? nullptr : format.constData()) || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool saveCoverBytes(const QByteArray &bytes, const QString &target)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QByteArray wanted = QFileInfo(target).suffix().toLower().toLatin1();
    const bool sameFormat
        = format == wanted || (format == "jpeg" && wanted == "jpg") || (format == "jpg" && wanted == "jpeg");
    if (!sameFormat)
        return saveCoverImage(decodeClearedImage(bytes), target);
    if (!reader.canRead())
        return false;
    // Flushed before the commit: QSaveFile renames the file over the cover
    // even when its last bytes fail at the close (the disk full).
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    return file.commit();
}

// A prepared file under its temporary name in the covers folder, removed
// with the last result that holds it unless it was renamed into place.
struct StagedCoverFile
{
    QString path;
    std::atomic<bool> placed { false };
    std::atomic<bool> synced { false };

    ~StagedCoverFile()
    {
        if (!placed.load())
            QFile::remove(path);
    }
};

namespace {

// A new temporary name for a file ending in `ending`. The name is this
// process's own (a leftover of a killed one with the same id is
// overwritten), in the folder of every target: the rename that places it
// stays within one file system.
std::shared_ptr<StagedCoverFile> stagedFile(const QString &ending)
{
    static std::atomic<quint64> counter { 0 };
    auto staged = std::make_shared<StagedCoverFile>();
    staged->path = appCoversDir()
        + QStringLiteral(".prepared-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter) + ending;
    return staged;
}

// rename(2) replaces the target in one step, which QFile::rename does not.
bool placeStagedFile(const std::shared_ptr<StagedCoverFile> &staged, const QString &target)
{
    if (!staged || staged->placed.load()
        || ::rename(QFile::encodeName(staged->path).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    staged->placed = true;
    return true;
}

} // namespace

PreparedCover prepareCover(const QString &picturePath, const std::atomic<bool> *dropped)
{
    if (dropped && dropped->load())
        return PreparedCover();
    QImageReader reader(picturePath);
    return prepareCover(readClearedImage(reader), dropped);
}

PreparedCover prepareCover(const QImage &picture, const std::atomic<bool> *dropped)
{
    PreparedCover prepared = encodeCover(picture, dropped);
    return syncPreparedCover(prepared) ? prepared : PreparedCover();
}

PreparedCover encodeCover(const QImage &picture, const std::atomic<bool> *dropped)
{
    const auto isDropped = [dropped] { return dropped && dropped->load(); };
    if (picture.isNull() || isDropped())
        return PreparedCover();
    std::shared_ptr<StagedCoverFile> staged = stagedFile(QStringLiteral(".png"));
    QFile file(staged->path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Logger::error(QStringLiteral("Can't write cover ") + staged->path);
        staged->placed = true; // nothing there to remove
        return PreparedCover();
    }
    if (!writeCoverPng(picture, &file) || !file.flush() || isDropped())
        return PreparedCover();
    // Starts writing it out without waiting, so that the sync that places
    // it finds little left to do; a cover never placed costs no wait.
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return PreparedCover();
    PreparedCover prepared;
    prepared.file = std::move(staged);
    prepared.maxSide = qMax(picture.width(), picture.height());
    // The previews as writeScaledPreview and writeDeviceBitmap make them
    // from the cover; one that could not be written is left out.
    prepared.preview = stagedFile(QStringLiteral("-preview.png"));
    writeScaledPreview(QString(), prepared.preview->path, picture);
    if (!QImageReader(prepared.preview->path).size().isValid())
        prepared.preview.reset();
    prepared.device = stagedFile(QStringLiteral("-device.bmp"));
    writeDeviceBitmap(QString(), prepared.device->path, picture);
    if (QFileInfo(prepared.device->path).size() != deviceBitmapFileSize)
        prepared.device.reset();
    return prepared;
}

bool syncPreparedCover(const PreparedCover &prepared)
{
    if (!prepared.file)
        return false;
    if (prepared.file->synced.load())
        return true;
    QFile file(prepared.file->path);
    if (!file.open(QIODevice::ReadOnly) || ::fdatasync(file.handle()) != 0)
        return false;
    prepared.file->synced = true;
    return true;
}

bool placePreparedCover(const PreparedCover &prepared, const QString &target)
{
    // Synced to the disk before it replaces the target: the database holds
    // the cover's record at once, and a scan keeps a target that is newer
    // than its picture, so a cover emptied by a power cut would stay empty.
    return syncPreparedCover(prepared) && placeStagedFile(prepared.file, target);
}

QString placePreparedPreview(
    const PreparedCover &prepared, const QString &coverFile, const QString &artistName, const ZelAlbum &album)
{
    return previewPathFor(coverFile, artistName, album, CoverRefresh::WhenStale,
        [&prepared](const QString &previewPath) { placeStagedFile(prepared.preview, previewPath); });
}

QString placePreparedDeviceCover(
    const PreparedCover &prepared, const QString &artistName, const ZelAlbum &album)
{
    return devicePathFor(artistName, album, CoverRefresh::WhenStale,
        [&prepared](const QString &bitmapPath) { placeStagedFile(prepared.device, bitmapPath); });
}

bool preparedCoverPlacedWhole(const PreparedCover &prepared)
{
    return prepared.file && prepared.file->placed.load() && prepared.preview
        && prepared.preview->placed.load() && prepared.device && prepared.device->placed.load();
}

QImage readBoundedImage(QIODevice *device, int maxSide)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) {
        Logger::warning(
            QStringLiteral("Picture refused: declared size %1 x %2 is above %3 pixels a side or unknown")
                .arg(size.width())
                .arg(size.height())
                .arg(maxSide));
        return QImage();
    }
    return readClearedImage(reader);
}

QImage readClearedImage(QImageReader &reader)
{
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    QImage image;
    if (size.isValid() && !size.isEmpty() && format != QImage::Format_Invalid) {
        // Only within the reader's own limit: above it the reader refuses
        // the picture anyway, and nothing is allocated for it here.
        const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
        const qint64 bytes = ((qint64(size.width()) * depth + 31) >> 5) * 4 * size.height();
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        if (limit == 0 || bytes <= limit) {
            image = QImage(size, format);
            if (!image.isNull())
                image.fill(0);
        }
    }
    // The reader decodes into a picture of its size and format as it stands.
    if (!reader.read(&image))
        return QImage();
    return image;
}

QImage decodeClearedImage(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readClearedImage(reader);
}

QImage readBoundedImage(const QByteArray &bytes, int maxSide)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readBoundedImage(&buffer, maxSide);
}
