#ifndef MEDIAWATCHERTASK_H
#define MEDIAWATCHERTASK_H

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One folder for the native watcher's helper thread to walk and watch; it
// travels inside a QVariant through the thread's queue.
struct MediaWatcherTask
{
    QString path;
    // Also walk and watch the folders below it.
    bool recursive = true;
    // When valid: folders first watched now whose time is not before it
    // changed unwatched, and are reported.
    QDateTime changedSince;
};

Q_DECLARE_METATYPE(MediaWatcherTask)

#endif // MEDIAWATCHERTASK_H
