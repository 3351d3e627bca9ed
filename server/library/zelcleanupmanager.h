#ifndef ZELCLEANUPMANAGER_H
#define ZELCLEANUPMANAGER_H

#include <QMutex>
#include <QThread>

// Looks tracks up on MusicBrainz and proposes corrected tags, with a pool of
// worker threads.
//
// The look-up is not part of this build yet: the manager's thread runs an
// event loop and is never busy, so the shut-down's idle test, cancel and
// stop request already reach it.
class ZelCleanupManager : public QThread
{
    Q_OBJECT

public:
    // Created and started on first use.
    static ZelCleanupManager *instance();

    bool isIdle() const;
    // Tracks waiting plus workers busy.
    int busyCount() const;

public slots:
    void cancelProcess();

private:
    ZelCleanupManager();

    mutable QMutex m_mutex;
    bool m_idle = true;
};

#endif // ZELCLEANUPMANAGER_H
