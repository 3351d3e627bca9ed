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
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString marker = QStringLiteral(".zelupdate-");
constexpr int tokenLength = 6;
// A note holds one path; a longer one is no note of ours.
constexpr qint64 maxNoteBytes = 4096;
constexpr int copyBlockBytes = 1 << 20;

std::function<void(const QString &, const QString &)> &madeHook()
{
    static std::function<void(const QString &, const QString &)> hook;
    return hook;
}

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
        if (written == 0)
            errno = EIO;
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

// Copies what is left of in into out; 0, or the error number of the read
// or write that failed.
int copyBytes(int in, int out)
{
    QByteArray block(copyBlockBytes, Qt::Uninitialized);
    while (true) {
        const ssize_t length = ::read(in, block.data(), size_t(block.size()));
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return errno;
        if (length == 0)
            return 0;
        if (!writeAll(out, block.constData(), length))
            return errno;
    }
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same file, unchanged: a write in place moves the size or the times,
// a file put in its place (a rename onto the name) has another inode.
bool sameUnchangedFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

} // namespace

ZelStagingCopy::ZelStagingCopy(const QString &path)
    : m_original(path)
{
    // Taken before the file is read for the copy: a change made while it
    // is read moves the change time past this one.
    m_originalKnown = ::stat(QFile::encodeName(path).constData(), &m_originalStatus) == 0;
}

ZelStagingCopy::~ZelStagingCopy()
{
    // Only the copy itself: whatever another program put under its name
    // stays.
    if (m_made && !m_replaced && copyIsInPlace())
        ::unlinkat(m_folderFd, QFile::encodeName(fileName()).constData(), 0);
    closeDescriptors();
    removeNote();
}

QString ZelStagingCopy::fileName() const
{
    return QFileInfo(m_copy).fileName();
}

QString ZelStagingCopy::openPath() const
{
    return m_fd < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

void ZelStagingCopy::closeDescriptors()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_fd = -1;
    m_folderFd = -1;
}

bool ZelStagingCopy::copyIsInPlace() const
{
    struct stat named
    {
    };
    struct stat own
    {
    };
    return m_fd >= 0 && m_folderFd >= 0
        && ::fstatat(m_folderFd, QFile::encodeName(fileName()).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(m_fd, &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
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
    // Made new in the folder opened once; a link already under the name
    // fails the exclusive creation, and none is followed.
    m_folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd >= 0)
        m_fd = ::openat(m_folderFd, QFile::encodeName(fileName()).constData(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    m_made = m_fd >= 0;
    if (!m_made)
        noteError(systemMessage(errno));
    if (m_made && contents == Contents::Original) {
        const int in = ::open(QFile::encodeName(m_original).constData(), O_RDONLY | O_CLOEXEC);
        const int failure = in >= 0 ? copyBytes(in, m_fd) : errno;
        if (in >= 0)
            ::close(in);
        const bool copied = failure == 0;
        if (!copied) {
            noteError(systemMessage(failure));
            if (copyIsInPlace())
                ::unlinkat(m_folderFd, QFile::encodeName(fileName()).constData(), 0);
            m_made = false;
        }
    }
    m_filled = m_made && contents == Contents::Original;
    if (!m_made) {
        Logger::error(QStringLiteral("ZelStagingCopy: no copy of %1 could be made").arg(m_original));
        closeDescriptors();
        removeNote();
    } else if (madeHook()) {
        madeHook()(m_copy, m_original);
    }
    return m_made;
}

void ZelStagingCopy::setMadeHook(std::function<void(const QString &copy, const QString &original)> hook)
{
    madeHook() = std::move(hook);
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
    bool ok = copyBytes(in, out) == 0;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(target.constData());
    return ok;
}

bool ZelStagingCopy::isOriginalUnchanged() const
{
    struct stat now
    {
    };
    const QByteArray name = QFile::encodeName(QFileInfo(m_original).fileName());
    const int found = m_folderFd >= 0 ? ::fstatat(m_folderFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW)
                                      : ::lstat(QFile::encodeName(m_original).constData(), &now);
    return m_originalKnown && found == 0 && sameUnchangedFile(now, m_originalStatus);
}

qint64 ZelStagingCopy::size() const
{
    struct stat status
    {
    };
    return m_fd >= 0 && ::fstat(m_fd, &status) == 0 ? qint64(status.st_size) : -1;
}

void ZelStagingCopy::noteError(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
}

ZelStagingCopy::Replacement ZelStagingCopy::replaceOriginal()
{
    if (!m_filled || m_replaced || m_fd < 0)
        return Replacement::Failed;
    const QByteArray originalName = QFile::encodeName(QFileInfo(m_original).fileName());
    if (!isOriginalUnchanged())
        return Replacement::OriginalChanged;
    // Only a privileged process may give a file away; an ordinary user may
    // still give it a group of its own, and the file keeps its group where
    // the process's user is a member (a shared music folder's group). The
    // owner, then, is the process's user, as of a file it made.
    if (::fchown(m_fd, m_originalStatus.st_uid, m_originalStatus.st_gid) != 0)
        (void)::fchown(m_fd, uid_t(-1), m_originalStatus.st_gid);
    // After the owner: giving a file away clears its set-id bits.
    if (::fchmod(m_fd, m_originalStatus.st_mode & 07777) != 0 || ::fsync(m_fd) != 0) {
        noteError(systemMessage(errno));
        return Replacement::Failed;
    }
    if (!copyIsInPlace())
        return Replacement::CopyChanged;
    // Looked at again last, as close to the rename as can be: putting the
    // copy on disk takes a while.
    if (!isOriginalUnchanged())
        return Replacement::OriginalChanged;
    // One step, within the folder opened when the copy was made.
    if (::renameat(
            m_folderFd, QFile::encodeName(fileName()).constData(), m_folderFd, originalName.constData())
        != 0) {
        noteError(systemMessage(errno));
        return Replacement::Failed;
    }
    m_replaced = true;
    closeDescriptors();
    removeNote();
    return Replacement::Done;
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
