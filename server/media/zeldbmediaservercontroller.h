#ifndef ZELDBMEDIASERVERCONTROLLER_H
#define ZELDBMEDIASERVERCONTROLLER_H

#include <QMutex>
#include <QObject>

class ZelTrackRef;

// The process-wide controller of the UPnP media server. This is the face that
// the rest of the server uses (start-up, shut-down, scanning and the task
// executor); the device itself and its category tree sit behind it.
class ZelDbMediaServerController : public QObject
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

private:
    ZelDbMediaServerController();

    mutable QMutex m_mutex;
    bool m_running = false;
};

#endif // ZELDBMEDIASERVERCONTROLLER_H
