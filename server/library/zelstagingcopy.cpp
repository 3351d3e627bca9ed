#include "zelstagingcopy.h"

#include "appstoredir.h"
#include "logger.h"
#include "zeltag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString marker = QStringLiteral(".zelupdate-");
constexpr int tokenLength = 6;
// A note holds one path; a longer one is no note of ours.
constexpr qint64 maxNoteBytes = 4096;
constexpr int copyBlockBytes = 1 << 20;

QString notesFolder()
{
    const QString store = appStoreDir();
    return store.isEmpty() ? QString() : store + QStringLiteral("staging/");
}

QString randomToken(int length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < length; ++i)
        token.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]));
    return token;
}

// Writes all of bytes, through interrupted and short writes.
bool writeAll(int fd, const char *bytes, qint64 length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

// A new file with the bytes given, or false (and no file).
bool writeNewFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    if (::close(fd) != 0 || !written) {
        ::unlink(name.constData());
        return false;
    }
    return true;
}

} // namespace

ZelStagingCopy::ZelStagingCopy(const QString &path)
    : m_original(path)
{ }

ZelStagingCopy::~ZelStagingCopy()
{
    if (m_made && !m_replaced)
        QFile::remove(m_copy);
    removeNote();
}

bool ZelStagingCopy::isStagingName(const QString &fileName)
{
    // ".<name><marker><token>[.<extension>]", or that followed by ".XXXXXX".
    static const QRegularExpression pattern(QStringLiteral("^\\..*%1[a-z0-9]{%2}(\\.[^.]*)?(\\.[^.]{6})?$")
                                                .arg(QRegularExpression::escape(marker))
                                                .arg(tokenLength));
    return pattern.match(fileName).hasMatch();
}

bool ZelStagingCopy::make()
{
    return create(Contents::Original);
}

bool ZelStagingCopy::reserve()
{
    return create(Contents::Empty);
}

bool ZelStagingCopy::create(Contents contents)
{
    if (m_made)
        return false;
    const QFileInfo original(m_original);
    const QString folder = original.absolutePath() + QLatin1Char('/');
    const QString notes = notesFolder();
    // Noted first, so that no moment exists at which the copy is on the disk
    // and nothing names it.
    if (!notes.isEmpty() && QDir().mkpath(notes)) {
        for (int attempt = 0; attempt < 8 && m_note.isEmpty(); ++attempt) {
            m_copy = folder + ZelTag::hiddenCopyName(original.fileName(), marker + randomToken(tokenLength));
            const QString note = notes + randomToken(16);
            if (writeNewFile(note, QFile::encodeName(m_copy)))
                m_note = note;
        }
    }
    if (m_note.isEmpty()) {
        // Without a note a copy is still made: only a kill would leave it.
        Logger::warning(QStringLiteral("ZelStagingCopy: no note of the copy of %1 in %2; a stop while it is "
                                       "written leaves it behind")
                            .arg(m_original, notes));
        m_copy = folder + ZelTag::hiddenCopyName(original.fileName(), marker + randomToken(tokenLength));
    }
    m_made = contents == Contents::Original ? copyFile(m_original, m_copy) : writeNewFile(m_copy, {});
    m_filled = m_made && contents == Contents::Original;
    if (!m_made) {
        Logger::error(QStringLiteral("ZelStagingCopy: no copy of %1 could be made").arg(m_original));
        removeNote();
    }
    return m_made;
}

bool ZelStagingCopy::copyFile(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    QByteArray block(copyBlockBytes, Qt::Uninitialized);
    bool ok = true;
    while (ok) {
        const ssize_t length = ::read(in, block.data(), size_t(block.size()));
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0) {
            ok = length == 0;
            break;
        }
        ok = writeAll(out, block.constData(), length);
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

bool ZelStagingCopy::replaceOriginal()
{
    if (!m_filled || m_replaced)
        return false;
    struct stat status
    {
    };
    const QByteArray original = QFile::encodeName(m_original);
    const QByteArray copy = QFile::encodeName(m_copy);
    if (::stat(original.constData(), &status) != 0)
        return false;
    const int fd = ::open(copy.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only a privileged process may give a file away; an ordinary user may
    // still give it a group of its own, and the file keeps its group where
    // the process's user is a member (a shared music folder's group). The
    // owner, then, is the process's user, as of a file it made.
    if (::fchown(fd, status.st_uid, status.st_gid) != 0)
        (void)::fchown(fd, uid_t(-1), status.st_gid);
    // After the owner: giving a file away clears its set-id bits.
    const bool settled = ::fchmod(fd, status.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // rename() replaces the original in one step.
    if (!settled || std::rename(copy.constData(), original.constData()) != 0)
        return false;
    m_replaced = true;
    removeNote();
    return true;
}

void ZelStagingCopy::removeNote()
{
    if (m_note.isEmpty())
        return;
    QFile::remove(m_note);
    m_note.clear();
}

void ZelStagingCopy::removeStrayCopies()
{
    const QString notes = notesFolder();
    if (notes.isEmpty())
        return;
    const QStringList entries = QDir(notes).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const QString note = notes + entry;
        QFile file(note);
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxNoteBytes) {
            QFile::remove(note);
            continue;
        }
        const QString copy = QFile::decodeName(file.read(maxNoteBytes));
        file.close();
        const QFileInfo info(copy);
        if (!info.isAbsolute() || !isStagingName(info.fileName())) {
            QFile::remove(note);
            continue;
        }
        // A folder that is not there (a drive not plugged in) is looked at
        // at a later start.
        const QDir folder = info.absoluteDir();
        if (!folder.exists())
            continue;
        // The copy, and a temporary file a writer of the copy was replacing
        // it through.
        QStringList stray;
        if (info.exists() || info.isSymLink())
            stray.append(copy);
        for (const QString &name : folder.entryList(
                 { info.fileName() + QStringLiteral(".??????") }, QDir::Files | QDir::Hidden | QDir::System))
            stray.append(folder.filePath(name));
        bool removed = true;
        for (const QString &path : std::as_const(stray)) {
            if (QFile::remove(path))
                Logger::message(
                    QStringLiteral("ZelStagingCopy: removed %1, left by a stop while it was written")
                        .arg(path));
            else
                removed = false;
        }
        if (removed)
            QFile::remove(note);
    }
}
