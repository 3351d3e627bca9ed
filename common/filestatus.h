#ifndef FILESTATUS_H
#define FILESTATUS_H

#include <QDateTime>
#include <QString>

// What the scanner, the watchers, the media server and the crash reporter
// need to know about one file or folder. Built from a path:
//     const fileStatus status(path);
// A path that cannot be examined gives null times, size 0, isFile false and
// hidden true, so callers skip it the way they skip hidden entries.
struct fileStatus
{
    fileStatus() = default;
    explicit fileStatus(const QString &path);

    QString path; // as given
    QDateTime created; // birth time where the file system keeps one, else the status change time
    QDateTime modified;
    qint64 size = 0;
    // The flags last, side by side: 56 bytes rather than 64, and a scan keeps
    // one of these for every file of the library.
    bool isFile = false; // a regular file (or a link to one); false for folders and special files
    bool hidden = true; // the name begins with a dot, or the path cannot be examined
};

#endif // FILESTATUS_H
