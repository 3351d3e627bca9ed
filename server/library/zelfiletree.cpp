#include "zelfiletree.h"

#include "appstoredir.h"
#include "fileutils.h"
#include "logger.h"
#include "zelscancanceller.h"

#include <QFileInfo>
#include <QMutex>

#include <algorithm>

#include <sys/vfs.h>

namespace {

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || !folder.endsWith(QLatin1Char('/')))
        return folder + QLatin1Char('/') + name;
    return folder + name;
}

bool isDanglingLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() && !info.exists();
}

// The kernel's virtual file systems, by their statfs magic numbers
// (linux/magic.h): proc, sysfs, devpts, cgroup, cgroup2, debugfs, tracefs,
// securityfs, pstore, bpf, configfs, fusectl, mqueue, binfmt_misc, efivarfs,
// selinuxfs. devtmpfs shares tmpfs's number and cannot be told apart; it
// holds device nodes, no regular files, and its links lead into proc.
bool isVirtualFileSystem(const QString &path)
{
    static const unsigned long magics[]
        = { 0x9fa0, 0x62656572, 0x1cd1, 0x27e0eb, 0x63677270, 0x64626720, 0x74726163, 0x73636673, 0x6165676c,
              0xcafe4a11, 0x62656570, 0x65735543, 0x19800202, 0x42494e4d, 0xde5e81e4, 0xf97cff8c };
    struct statfs info;
    if (statfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    for (const unsigned long magic : magics) {
        if (static_cast<unsigned long>(info.f_type) == magic)
            return true;
    }
    return false;
}

// Guards every node's file list while it is copied or released; a copy only
// counts one more reader, so the lock is held for moments.
QBasicMutex filesMutex;

} // namespace

bool ZelFileTree::isExcludedFolder(const QString &canonical)
{
    if (canonical.isEmpty())
        return false;
    const QString store = appStoreCanonicalDir();
    if (!store.isEmpty() && isSameOrInside(canonical, store))
        return true;
    return isVirtualFileSystem(canonical);
}

QSharedPointer<ZelFileTree> ZelFileTree::create(const QString &path, const ZelScanCanceller &canceller)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (isExcludedFolder(canonical)) {
        Logger::warning(QStringLiteral("Folder not scanned (the store or a virtual file system): ") + path);
        if (canceller.isCancelled())
            return {};
        QSharedPointer<ZelFileTree> root(new ZelFileTree);
        root->m_name = path;
        return root;
    }
    return walkDirectory(QSharedPointer<ZelFileTree>(), path, canceller, 0,
        QStringList { canonical.isEmpty() ? path : canonical });
}

ZelFileTree::SubFolderKind ZelFileTree::classifySubFolder(
    const QString &path, const QString &canonical, const QStringList &trail)
{
    if (canonical.isEmpty())
        return DanglingLink;
    if (isExcludedFolder(canonical))
        return ExcludedFolder;
    if (canonical == path)
        return WalkedFolder;
    const QString parent = trail.isEmpty() ? QString() : trail.last();
    if (isSameOrInside(parent, canonical) || trail.contains(canonical))
        return CycleLink;
    return WalkedFolder;
}

QSharedPointer<ZelFileTree> ZelFileTree::walkDirectory(const QSharedPointer<ZelFileTree> &parent,
    const QString &path, const ZelScanCanceller &canceller, int depth, const QStringList &trail)
{
    if (canceller.isCancelled() || depth > maxDepth)
        return {};

    QSharedPointer<ZelFileTree> node(new ZelFileTree);
    node->m_parent = parent;
    node->m_name = parent ? fileNameOfPath(path) : path;

    const QPair<QStringList, QStringList> entries = listFolderEntries(path);

    for (const QString &folder : entries.first) {
        if (canceller.isCancelled())
            return node;
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        const SubFolderKind kind = classifySubFolder(folder, canonical, trail);
        if (kind == CycleLink)
            Logger::warning(QStringLiteral("FS cycle detected: ") + folder);
        if (kind != WalkedFolder)
            continue;
        const QSharedPointer<ZelFileTree> child
            = walkDirectory(node, folder, canceller, depth + 1, trail + QStringList { canonical });
        if (child && child->m_fileCount > 0) {
            node->m_children.append(child);
            node->m_fileCount += child->m_fileCount;
        }
    }

    // A scan holds the whole tree to its end, one entry per file of the
    // library: the list gets the room its files need and no more.
    node->m_files.reserve(entries.second.size());
    for (const QString &file : entries.second) {
        if (canceller.isCancelled())
            return node;
        // A link whose target is gone is no file to scan.
        if (isDanglingLink(file))
            continue;
        fileStatus status(file);
        status.path = fileNameOfPath(file);
        node->m_files.append(status);
        ++node->m_fileCount;
    }
    if (node->m_files.size() < node->m_files.capacity())
        node->m_files.squeeze();
    return node;
}

void ZelFileTree::sortTree()
{
    std::sort(m_children.begin(), m_children.end(),
        [](const QSharedPointer<ZelFileTree> &a, const QSharedPointer<ZelFileTree> &b) {
            return a->m_name < b->m_name;
        });
    std::sort(m_files.begin(), m_files.end(),
        [](const fileStatus &a, const fileStatus &b) { return a.created < b.created; });
    for (const QSharedPointer<ZelFileTree> &child : qAsConst(m_children))
        child->sortTree();
}

QList<fileStatus> ZelFileTree::files() const
{
    QList<fileStatus> own;
    {
        const QMutexLocker locker(&filesMutex);
        own = m_files;
    }
    QList<fileStatus> result;
    result.reserve(own.size());
    for (const fileStatus &file : std::as_const(own)) {
        if (file.path.trimmed().isEmpty()) {
            Logger::error(QStringLiteral("wtf in ZelFileTree::files()"));
            continue;
        }
        fileStatus copy = file;
        copy.path = filePath(file.path);
        result.append(copy);
    }
    return result;
}

void ZelFileTree::releaseFiles()
{
    QList<fileStatus> released;
    {
        const QMutexLocker locker(&filesMutex);
        released.swap(m_files);
    }
    // Freed here unless a reader still holds them, outside the lock.
}

QString ZelFileTree::fullPath() const
{
    const QSharedPointer<ZelFileTree> parent = m_parent.toStrongRef();
    if (!parent)
        return m_name;
    // Joined like the walk joined it, so a root given with a final "/" does
    // not give its sub-folders a doubled one.
    return joinPath(parent->fullPath(), m_name);
}

QString ZelFileTree::filePath(const QString &fileName) const
{
    return joinPath(fullPath(), fileName);
}

QString fileNameOfPath(const QString &path)
{
    // A copy of just the name's characters: the tree keeps one per file,
    // and section() handed back a string with room to spare.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOfPath(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    parts.removeLast();
    return parts.join(QLatin1Char('/'));
}
