#ifndef ZELCOVERFILES_H
#define ZELCOVERFILES_H

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class QByteArray;
class QIODevice;
class QImage;
class QImageReader;
class ZelAlbum;
class ZelCoverArt;
struct StagedCoverFile;

// The files of one album cover in the covers folder: the cover itself (PNG),
// a 48 x 48 preview ("_scaled"), and a 160 x 160 16-bit device bitmap (BMP).
// Paths are only ever made by coverFilePath, so every writer and reader of a
// cover agrees on them.

// Whether coverFilePath makes the artist folder when it is missing.
enum class CoverFolder {
    Existing,
    Create,
};

// Whether a derived file is written again although it looks current.
enum class CoverRefresh {
    WhenStale,
    Force,
};

// The name without the characters / \ : * ? " < > |. A result that is "." or
// ".." (an artist named so would otherwise place files in or above the folder
// meant to hold them) becomes "_"; every other name, the empty one included,
// is kept as it is.
QString sanitizeFileName(const QString &name);

// The name as it can be a file or folder name with reservedBytes more after
// it: a file system takes at most 255 bytes. A name that fits is kept; a
// longer one (an album or artist name of that many letters, or of a third as
// many in a script of three bytes a letter) keeps as many whole letters as
// fit with "~" and twelve hex digits of a digest of the whole name after
// them, so that two names of one beginning stay apart.
QString fitFileName(const QString &name, int reservedBytes = 0);

// covers folder + artist folder + "/" + album file name + suffix + "." +
// extension. The artist folder is the sanitised artist name, or "Various
// Artists" for a compilation, whose file name then ends in "_" and the
// sanitised artist name. Both names are fitted (fitFileName); the album file
// name keeps room for the longest suffix and extension, so that every file of
// a cover shares it. An empty extension stands for "png". Only the artist
// folder is made (one level; the covers folder exists from start-up).
QString coverFilePath(const QString &artistName, const ZelAlbum &album, const QString &extension = QString(),
    CoverFolder folder = CoverFolder::Existing, const QString &suffix = QString());

// Where the album's preview and device bitmap are (no folder is made).
QString previewFilePath(const QString &artistName, const ZelAlbum &album);
QString deviceBitmapFilePath(const QString &artistName, const ZelAlbum &album);

// The 48 x 48 preview of a cover file, written when missing, forced, or not
// exactly 48 x 48 (so the preview of a cover that is not square is written at
// every call). Empty when the cover file does not exist. A caller that has
// just written the cover file from an image passes that image as `decoded`,
// which spares decoding the file again (the previews cost more in decoding
// the cover than in anything else).
QString scaledCoverPath(const QString &coverFile, const QString &artistName, const ZelAlbum &album,
    CoverRefresh refresh = CoverRefresh::WhenStale, const QImage &decoded = QImage());

// The device bitmap of a cover file, written when missing or forced. Its path
// is returned whether or not it could be written: callers store it anyway and
// the bitmap is made on a later request. `decoded` as for scaledCoverPath.
QString deviceCoverPath(const QString &coverFile, const QString &artistName, const ZelAlbum &album,
    CoverRefresh refresh = CoverRefresh::WhenStale, const QImage &decoded = QImage());

// The source scaled smoothly to fit 48 x 48 (a smaller one is enlarged),
// saved in the format the target's extension names. A source that cannot be
// loaded writes nothing. A `decoded` image that is not null stands for the
// source file's content.
void writeScaledPreview(
    const QString &sourcePath, const QString &targetPath, const QImage &decoded = QImage());

// The 160 x 160 16-bit (5-6-5) device bitmap that small-display players show:
// the source scaled to fit, centred between black bands when it is not square.
// Logs and writes nothing when the source cannot be loaded. `decoded` as for
// writeScaledPreview.
void writeDeviceBitmap(
    const QString &sourcePath, const QString &targetPath, const QImage &decoded = QImage());

// Writes a 160 x 160 image in RGB16 as the device bitmap file (51266 bytes).
// The rows go out top row first although the stored height is positive:
// the players read them in that order. The target is replaced only by a
// whole file. Returns 0 when written, -1 when the file cannot be opened or
// written whole (the target then stays as it was), -2 when a row cannot be
// had.
int writeBmp565(const QString &targetPath, const QImage &pixels);

// Renews the preview and the device bitmap of a stored cover (written only
// where stale) and stores their paths in the record, on a database connection
// of its own.
void updateCoverPreviews(ZelCoverArt cover);

// Writes the image to target (format from its extension) through a temporary
// file in the target's folder that replaces the target only once complete:
// a failure, or a process killed midway, leaves the old target as it was.
bool saveCoverImage(const QImage &image, const QString &target);
// Writes picture bytes as the cover file at target, in the format its
// extension names: bytes already in that format as they are, others (a
// JPEG picture for a ".png" cover) decoded and written in it, as
// saveCoverImage writes. False, with the old target kept, when the bytes are
// no image or the file cannot be written.
bool saveCoverBytes(const QByteArray &bytes, const QString &target);

// A folder picture made ready to be stored as a cover, so that the costly
// part (decoding, the PNG encoding, the two previews, writing and syncing
// the files) can run away from the thread that stores it, before the
// target is known. Each file is written whole under a temporary name in
// the covers folder, as writeCoverPng (the cover: the pixels and chunks
// saveCoverImage gives, packed faster), writeScaledPreview and
// writeDeviceBitmap write it from the picture; the place functions below
// rename it where its writer would have written it. A file goes with the
// last copy of the result unless it was placed.
struct PreparedCover
{
    // The PNG; null when the picture does not decode or the file cannot be
    // written.
    std::shared_ptr<StagedCoverFile> file;
    // The preview and the device bitmap; null when they could not be
    // written.
    std::shared_ptr<StagedCoverFile> preview;
    std::shared_ptr<StagedCoverFile> device;
    int maxSide = 0; // the picture's larger side

    bool isValid() const { return file != nullptr; }
};

// Decodes the picture at the path and writes it as the PNG of a cover file.
// Stops early, with an empty result, once `dropped` turns true.
PreparedCover prepareCover(const QString &picturePath, const std::atomic<bool> *dropped = nullptr);
// The same for a picture decoded already (a null one gives an empty result).
PreparedCover prepareCover(const QImage &picture, const std::atomic<bool> *dropped = nullptr);

// prepareCover in two steps, so that the picture can be let go before the
// wait for the disk: encodeCover writes the files (the PNG and previews),
// syncPreparedCover (false when it fails) syncs the file to the disk.
PreparedCover encodeCover(const QImage &picture, const std::atomic<bool> *dropped = nullptr);
bool syncPreparedCover(const PreparedCover &prepared);

// Renames the prepared PNG over target (synced first when it was not yet),
// which is replaced only then: false, with target as it was, when there is
// none or it cannot be synced or moved there.
bool placePreparedCover(const PreparedCover &prepared, const QString &target);

// scaledCoverPath and deviceCoverPath (not forced) for a cover placed from
// a prepared one: the prepared preview and bitmap go where those would
// write theirs.
QString placePreparedPreview(const PreparedCover &prepared, const QString &coverFile,
    const QString &artistName, const ZelAlbum &album);
QString placePreparedDeviceCover(
    const PreparedCover &prepared, const QString &artistName, const ZelAlbum &album);

// True once the prepared cover's PNG, preview and device bitmap have all
// been placed: the three files then hold the same picture.
bool preparedCoverPlacedWhole(const PreparedCover &prepared);

// A picture from outside (a download, a peer's request) is decoded only when
// its header declares at most this many pixels a side: a few kilobytes of
// PNG can declare a picture of hundreds of megabytes.
constexpr int MAX_COVER_SOURCE_SIDE = 4096;

// Decodes the picture the bytes hold, its format told by its content (a
// declared content type or file name is not trusted). Null when it cannot be
// read or its declared size is above maxSide on either side.
QImage readBoundedImage(QIODevice *device, int maxSide = MAX_COVER_SOURCE_SIDE);
QImage readBoundedImage(const QByteArray &bytes, int maxSide = MAX_COVER_SOURCE_SIDE);

// The reader's picture, decoded into a picture whose bytes were cleared
// first. Below eight bits a pixel the decoder leaves the bits after a line's
// last pixel as the memory held them, and the PNG writer stores that byte
// whole: a cover decoded twice would differ from itself. Null when it cannot
// be read.
QImage readClearedImage(QImageReader &reader);
// The same for a picture's bytes, its format told by its content.
QImage decodeClearedImage(const QByteArray &bytes);

#endif // ZELCOVERFILES_H
