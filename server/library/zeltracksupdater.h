#ifndef ZELTRACKSUPDATER_H
#define ZELTRACKSUPDATER_H

#include "zeltrack.h"

#include <QList>
#include <QMutex>
#include <QThread>

// Writes edited tags and covers back into the music files, one track at a
// time, on a thread of its own.
//
// The writing is not part of this build yet: the thread runs an event loop
// and is never busy. isIdle is what the server's shut-down waits for, so that
// it never ends the process while a file is half rewritten.
class ZelTracksUpdater : public QThread
{
    Q_OBJECT

public:
    // Created and started on first use.
    static ZelTracksUpdater *instance();

    // True when no track waits and none is being written.
    bool isIdle() const;
    // Queues tracks whose files are to be given the database's tags.
    void addTracks(const QList<ZelTrack> &tracks);

public slots:
    void cancelProcess();

private:
    ZelTracksUpdater();

    mutable QMutex m_mutex;
    bool m_writing = false;
};

#endif // ZELTRACKSUPDATER_H
