#ifndef ZELDBMEDIASERVERCONTROLLER_H
#define ZELDBMEDIASERVERCONTROLLER_H

#include "zeltracktreeobserver.h"

#include <QMutex>
#include <QObject>

class ZelTrackRef;

// The process-wide controller of the UPnP media server. This is the face that
// the rest of the server uses (start-up, shut-down, scanning and the task
// executor); the device itself and its category tree sit behind it.
//
// It is also the database's view of the published tree: edits that refile
// tracks (the list editor's merges) take them out through it.
class ZelDbMediaServerController : public QObject, public ZelTrackTreeObserver
{
    Q_OBJECT

public:
    // Created on first use under a mutex; never null.
    static ZelDbMediaServerController *instance();

    bool isRunning() const;

public slots:
    void start();
    void stop();
    void restart();

public:
    // Keep the published category tree in step with one stored track.
    void addTrack(const ZelTrackRef &track);
    void removeTrack(const ZelTrackRef &track);
    // Rebuilds one category of the published tree (Playlists, Radios,
    // Libraries) after its records changed.
    void updateCategory(int category);

    void addTrackToTree(ZelMediaDb *db, qint64 trackId) override;
    void removeTrackFromTree(ZelMediaDb *db, qint64 trackId) override;

private:
    ZelDbMediaServerController();
    ~ZelDbMediaServerController() override;

    mutable QMutex m_mutex;
    bool m_running = false;
};

#endif // ZELDBMEDIASERVERCONTROLLER_H
