#ifndef FILEUTILS_H
#define FILEUTILS_H

#include <QPair>
#include <QStringList>

// Folder and file helpers used by the stop files, the scanner and the crash
// reporter. On this system an entry is hidden when its name begins with a dot;
// there is no separate "system" mark. None of them logs.

// The direct entries of a folder as full paths: first the sub-folders, then
// everything else, each in the order the file system gives them. Hidden
// entries are left out, except pictures (.jpg, .jpeg, .png, .bmp in any case),
// so a hidden cover such as ".folder.jpg" is still found. A folder that cannot
// be read gives two empty lists.
QPair<QStringList, QStringList> listFolderEntries(const QString &folder);

// False when nothing exists at the path; otherwise whether it is a folder
// holding at least one visible file or sub-folder.
bool folderHasEntries(const QString &path);

// Removes the folder and everything below it, hidden and read-only entries
// included. A symbolic link is removed as a link; what it points to is never
// touched. True when everything went (also when the folder did not exist);
// a failure does not stop the rest of the walk.
bool removeDirRecursively(const QString &folder);

// Creates the file when it is missing; an existing file keeps its content.
// The programs' stop files are made this way. True when the file could be opened.
bool createEmptyFile(const QString &path);

// The text after the last "." of the path's last "/"-separated part:
// "a/b/song.flac" gives "flac", "a/b/README" gives "README", "a/b/x." gives "".
QString splitFileName(const QString &path);

// True when path is folder itself or lies below it, compared by whole path
// elements: "/a/Rock/x" is inside "/a/Rock", "/a/Rockabilly" is not. A folder
// given with a final "/" works the same.
bool isSameOrInside(const QString &path, const QString &folder);

#endif // FILEUTILS_H
