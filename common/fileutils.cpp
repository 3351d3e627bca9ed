/*
 * Lists, tests, creates and removes entries on disk, and answers two questions about paths from
 * their text alone. Failures come back as false or as empty results. Listing follows links, so a
 * link to a folder counts as a folder, while removal deletes the link itself and descends only
 * into real folders.
 */
#include "fileutils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

bool isPicturePath(const QString &path)
{
    static const char *const extensions[] = { ".jpg", ".png", ".jpeg", ".bmp" };
    for (const char *extension : extensions) {
        if (path.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QPair<QStringList, QStringList> listFolderEntries(const QString &folder)
{
    QPair<QStringList, QStringList> result;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An empty folder gets no slash, which would turn its relative names into paths from the root.
    const QString prefix
        = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        const QString path = prefix + name;
        if (name.startsWith(QLatin1Char('.')) && !isPicturePath(path))
            continue;
        if (info.isDir())
            result.first.append(path);
        else
            result.second.append(path);
    }
    return result;
}

bool folderHasEntries(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return false;
    QDirIterator it(path, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    return it.hasNext();
}

bool removeDirRecursively(const QString &folder)
{
    const QFileInfo folderInfo(folder);
    // Tested before exists(), which follows the link and would report a dangling one as already
    // gone.
    if (folderInfo.isSymLink())
        return QFile::remove(folder);
    if (!folderInfo.exists())
        return true;

    // Entries are removed through their parent, so a folder without write
    // permission for its owner would keep its content; it is going anyway.
    const QFile::Permissions permissions = QFile::permissions(folder);
    if (folderInfo.isDir() && !(permissions & QFile::WriteOwner))
        QFile::setPermissions(folder, permissions | QFile::WriteOwner | QFile::ExeOwner);

    bool result = true;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink()) {
            if (!removeDirRecursively(path))
                result = false;
            continue;
        }
        // Permission calls follow links, so on a link they would change the target, which may lie
        // outside the folder.
        if (!info.isSymLink()) {
            const QFile::Permissions filePermissions = QFile::permissions(path);
            if (!(filePermissions & QFile::WriteOwner))
                QFile::setPermissions(path, filePermissions | QFile::WriteOwner);
        }
        if (!QFile::remove(path))
            result = false;
    }
    // rmdir takes only an empty folder, so an entry left behind above makes this fail too.
    if (!QDir().rmdir(folder))
        result = false;
    return result;
}

bool createEmptyFile(const QString &path)
{
    QFile file(path);
    // ReadWrite creates a missing file without truncating an existing one, as WriteOnly would.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    file.close();
    return true;
}

QString splitFileName(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    return parts.last().split(QLatin1Char('.')).last();
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    // Lets "/a/Rock" match the folder "/a/Rock/", which the prefix test below would reject as too
    // short.
    if (folder.endsWith(QLatin1Char('/')) && path.size() == folder.size() - 1 && folder.startsWith(path))
        return true;
    if (!path.startsWith(folder))
        return false;
    // The size test comes first and keeps at() in range. For folder "/a/Rock" (7 characters),
    // "/a/Rockabilly" has "a" at index 7, not a slash, so it is outside.
    return path.size() == folder.size() || folder.endsWith(QLatin1Char('/'))
        || path.at(folder.size()) == QLatin1Char('/');
}
