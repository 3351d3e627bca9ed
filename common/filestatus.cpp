#include "filestatus.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Times are kept to the second, like the rest of the library's file times,
// so that a value stored and read back compares equal.
QDateTime wholeSeconds(const QDateTime &time)
{
    return time.isValid() ? QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch()) : QDateTime();
}

// A statx time to the millisecond, as QFileInfo gives it.
qint64 msecsOf(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

QDateTime wholeSecondsOfMsecs(qint64 msecs)
{
    return wholeSeconds(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
}

} // namespace

fileStatus::fileStatus(const QString &path)
    : path(path)
{
    // One statx call, where QFileInfo made three (access, statx, stat) for
    // the same answers; a scan builds one of these for every file it meets,
    // some of them twice.
    if (path.isEmpty())
        return;
    struct statx buffer
    {
    };
    const unsigned int mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, mask, &buffer) == 0) {
        // A birth time of 0 is none, as QFileInfo takes it.
        const qint64 birth = (buffer.stx_mask & STATX_BTIME) != 0 ? msecsOf(buffer.stx_btime) : 0;
        created = wholeSecondsOfMsecs(birth != 0 ? birth : msecsOf(buffer.stx_ctime));
        modified = wholeSecondsOfMsecs(msecsOf(buffer.stx_mtime));
        isFile = S_ISREG(buffer.stx_mode);
        size = qint64(buffer.stx_size);
        hidden = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.'));
        return;
    }
    // Kernels or sandboxes without statx: the portable way.
    if (errno != ENOSYS && errno != EPERM)
        return;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QDateTime birth = info.birthTime();
    created = wholeSeconds(birth.isValid() ? birth : info.metadataChangeTime());
    modified = wholeSeconds(info.lastModified());
    isFile = info.isFile();
    size = info.size();
    hidden = info.fileName().startsWith(QLatin1Char('.'));
}
