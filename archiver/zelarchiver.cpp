#include "zelarchiver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <zip.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Bounds what a mail-sized report piece must hold of one entry.
constexpr qint64 pieceSize = 26214400;

struct Part
{
    QString name;
    qint64 start = 0;
    qint64 length = -1; // to the end of the file
};

// A regular file, or a link that ends at one.
bool isPlainFile(const QFileInfo &file)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(file.filePath()).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Taken once, by name ignoring case; later files are not seen. Plain files
// only, hidden ones included, and links to plain files: a pipe, a socket or a
// device node (or a link to one) can make opening wait for a writer that
// never comes, or reading never end (a link to /dev/zero).
QList<QFileInfo> listFiles(const QString &folder)
{
    QList<QFileInfo> files = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    files.erase(
        std::remove_if(files.begin(), files.end(), [](const QFileInfo &file) { return !isPlainFile(file); }),
        files.end());
    return files;
}

// "<name>.part01", ".part02", ...; the number widens past 99.
QList<Part> partsOf(const QFileInfo &file)
{
    const qint64 size = file.size();
    if (size <= pieceSize)
        return { Part { file.fileName() } };
    QList<Part> parts;
    int number = 1;
    for (qint64 start = 0; start < size; start += pieceSize, ++number)
        parts.append(Part {
            file.fileName() + QStringLiteral(".part") + QString::number(number).rightJustified(2, u'0'),
            start, std::min(pieceSize, size - start) });
    return parts;
}

bool opensForReading(const QFileInfo &file)
{
    QFile source(file.filePath());
    return source.open(QIODevice::ReadOnly);
}

// Read to the end as the zip writer will; a read error or a file cut short
// since it was listed fails.
bool readsThrough(const QFileInfo &file)
{
    QFile source(file.filePath());
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return total >= file.size();
        total += got;
    }
}

void warn(const char *what, const QString &path, const zip_error_t *error)
{
    qWarning("zel_archiver: %s %s: %s", what, qPrintable(path),
        zip_error_strerror(const_cast<zip_error_t *>(error)));
}

// libzip removes an archive that would hold no entry; an empty folder still
// gives a valid zip: the end-of-central-directory record alone.
bool writeEmptyZip(const QString &zipPath)
{
    QByteArray record(22, '\0');
    record.replace(0, 4, QByteArrayLiteral("PK\x05\x06"));
    QSaveFile file(zipPath);
    // The bytes reach the file at the flush; commit renames the file over an
    // old zip even when they could not all be written.
    return file.open(QIODevice::WriteOnly) && file.write(record) == record.size() && file.flush()
        && file.commit();
}

// The sources are read only when the archive is closed; libzip writes a
// temporary file beside the zip and renames it, so a failed write leaves an
// old zip of that name as it was.
bool writeZip(const QString &zipPath, const QList<QFileInfo> &files)
{
    int openError = 0;
    zip_t *zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        warn("cannot open", zipPath, &error);
        zip_error_fini(&error);
        return false;
    }

    int added = 0;
    for (const QFileInfo &file : files) {
        if (!opensForReading(file))
            continue;
        const QByteArray path = QFile::encodeName(file.filePath());
        for (const Part &part : partsOf(file)) {
            zip_error_t error;
            zip_error_init(&error);
            zip_source_t *source
                = zip_source_file_create(path.constData(), zip_uint64_t(part.start), part.length, &error);
            if (!source) {
                warn("cannot read", file.filePath(), &error);
                zip_error_fini(&error);
                zip_discard(zip);
                return false;
            }
            const zip_int64_t index
                = zip_file_add(zip, part.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
            // An entry the writer refuses (a name it will not store, such as
            // one holding a control character) is left out; the others are
            // still packed.
            if (index < 0) {
                zip_source_free(source);
                warn("cannot add", part.name, zip_get_error(zip));
                zip_error_clear(zip);
                continue;
            }
            if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0) {
                warn("cannot add", part.name, zip_get_error(zip));
                zip_delete(zip, zip_uint64_t(index));
                zip_error_clear(zip);
                continue;
            }
            ++added;
        }
    }

    if (added == 0) {
        zip_discard(zip);
        return writeEmptyZip(zipPath);
    }
    if (zip_close(zip) == 0)
        return true;
    warn("cannot write", zipPath, zip_get_error(zip));
    zip_discard(zip);
    return false;
}

bool archiveFolder(const QString &folder)
{
    const QString zipPath = folder + QStringLiteral(".zip");
    QList<QFileInfo> files = listFiles(folder);
    // A file that fails while the archive is written is left out and the
    // archive written again; each round drops at least one file, so this
    // ends.
    for (;;) {
        if (writeZip(zipPath, files))
            return true;
        const qsizetype before = files.size();
        files.erase(std::remove_if(files.begin(), files.end(),
                        [](const QFileInfo &file) { return !readsThrough(file); }),
            files.end());
        if (files.size() == before)
            return false;
    }
}

} // namespace

bool ArchiveDirectory(const char16_t *folder)
{
    if (!folder)
        return false;
    try {
        return archiveFolder(QString::fromUtf16(folder));
    } catch (...) {
        return false;
    }
}
