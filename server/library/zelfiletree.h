#ifndef ZELFILETREE_H
#define ZELFILETREE_H

#include "filestatus.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWeakPointer>

class ZelScanCanceller;

// The in-memory picture of a folder tree that a scan builds before it reads
// any tags: one node per folder that has files somewhere below it, each with
// its own files. The walk follows symbolic links, refuses links that lead
// back into the folders it came through, leaves hidden entries out (hidden
// pictures are kept: they may be covers), stops 50 folders below the root and
// can be cancelled at any time.
//
// A tree is built once, sorted once, read and dropped; nodes are shared and a
// child holds its parent only weakly, so the whole tree goes with its root.
// A scan lets go of each folder's files once it is done with them (see
// releaseFiles); the rest of the tree stays until its root goes.
class ZelFileTree
{
public:
    // Walks path. Empty when the walk was cancelled before it began; the root
    // itself is kept even when nothing below it holds a file. An excluded
    // root (see classifySubFolder) gives a root without entries.
    static QSharedPointer<ZelFileTree> create(const QString &path, const ZelScanCanceller &canceller);

    // Sorts every node's sub-folders by name (plain code-unit order, so
    // "Beta", "Gamma", "alpha") and its files by creation time, oldest first.
    void sortTree();

    // The node's own files, each with its full path; none once released.
    // Safe to call from any thread while another releases the files.
    QList<fileStatus> files() const;
    // Lets go of the node's own files (fileCount() still counts them): a
    // scan holds the tree to its end, and the files were most of it. A
    // thread reading them meanwhile (a dropped cover job) keeps them until
    // it is done; the last reader frees them.
    void releaseFiles();
    QList<QSharedPointer<ZelFileTree>> children() const { return m_children; }
    // Files in this node and every node below it.
    int fileCount() const { return m_fileCount; }
    // The root's path as given; below it the last part of the folder's path.
    QString name() const { return m_name; }

    QString fullPath() const;
    // fileName appended to fullPath() with exactly one "/" between them.
    QString filePath(const QString &fileName) const;

    // What a walk does with a sub-folder at path whose canonical path (links
    // resolved, empty when the target is missing) is canonical; trail holds
    // the canonical paths of the folders the walk went through to reach it,
    // the root first and its parent last. A sub-folder whose canonical path
    // is its own path is walked. One reached through a link leads back when
    // its target is, by whole path elements, its parent or a folder above it,
    // or a folder the walk already went through; "/music/rock/x" pointing at
    // "/rock" is walked.
    // The server's own store folder and the kernel's virtual file systems
    // (proc, sysfs and the like) are never walked either: the store holds the
    // transcoder's work files and the log, and the virtual ones hold links
    // that lead through /proc and /sys over and over.
    enum SubFolderKind { WalkedFolder, DanglingLink, CycleLink, ExcludedFolder };
    static SubFolderKind classifySubFolder(
        const QString &path, const QString &canonical, const QStringList &trail);

    // The store folder or a folder inside it, or one on a virtual file system
    // of the kernel; canonical is the folder's canonical path.
    static bool isExcludedFolder(const QString &canonical);

    static constexpr int maxDepth = 50;

private:
    static QSharedPointer<ZelFileTree> walkDirectory(const QSharedPointer<ZelFileTree> &parent,
        const QString &path, const ZelScanCanceller &canceller, int depth, const QStringList &trail);

    QString m_name;
    QWeakPointer<ZelFileTree> m_parent;
    QList<QSharedPointer<ZelFileTree>> m_children;
    // path holds the file name only. Read and replaced under a lock shared
    // by all trees: files() runs on the cover threads too.
    QList<fileStatus> m_files;
    int m_fileCount = 0;
};

// The last "/"-separated part of path ("" for a path ending in "/").
QString fileNameOfPath(const QString &path);
// path without its last "/"-separated part: "C:/Music/a.mp3" gives "C:/Music".
QString folderOfPath(const QString &path);

#endif // ZELFILETREE_H
