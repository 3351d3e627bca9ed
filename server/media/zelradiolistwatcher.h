#ifndef ZELRADIOLISTWATCHER_H
#define ZELRADIOLISTWATCHER_H

#include <QObject>

// Keeps the stations that the maker's station list supplies in step with the
// database. The main controller owns the one instance; the download itself is
// not part of this build yet, so the watcher does nothing for now.
class ZelRadioListWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ZelRadioListWatcher(QObject *parent = nullptr);
};

#endif // ZELRADIOLISTWATCHER_H
