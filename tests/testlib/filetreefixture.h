#ifndef FILETREEFIXTURE_H
#define FILETREEFIXTURE_H

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

// A scratch folder in which a test builds the folder tree it needs: folders,
// small files, symbolic links, and modification times set to the nanosecond.
// Paths are given relative to the scratch folder and returned absolute.
class FileTreeFixture
{
public:
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    QString makeFolder(const QString &relative) const
    {
        const QString folder = path(relative);
        QDir().mkpath(folder);
        return folder;
    }

    QString makeFile(const QString &relative, const QByteArray &content = QByteArray("x")) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        out.write(content);
        return file;
    }

    // A link at relative pointing at target (absolute, or relative to the
    // link's folder as the system reads it).
    QString makeLink(const QString &relative, const QString &target) const
    {
        const QString link = path(relative);
        QDir().mkpath(QFileInfo(link).absolutePath());
        return QFile::link(target, link) ? link : QString();
    }

    static bool setModified(const QString &path, const QDateTime &time)
    {
        const qint64 msecs = time.toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = msecs / 1000;
        times[1].tv_nsec = (msecs % 1000) * 1000000;
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }

private:
    QTemporaryDir m_dir;
};

#endif // FILETREEFIXTURE_H
