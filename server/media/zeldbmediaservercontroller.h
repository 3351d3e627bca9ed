#ifndef ZELDBMEDIASERVERCONTROLLER_H
#define ZELDBMEDIASERVERCONTROLLER_H

#include "zeltracktreeobserver.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <memory>

class ZelDbMediaServer;
class ZelMediaServerDelegate;
class ZelTrackRef;
class ZelUpnpHost;

// The process-wide controller of the UPnP media server. This is the face that
// the rest of the server uses (start-up, shut-down, scanning and the task
// executor): it owns the UPnP host, makes a new device at every start, and
// forwards library changes to the delegate's category tree, which is built
// once, when the controller is made.
//
// It is also the database's view of the published tree: edits that refile
// tracks (the list editor's merges) take them out through it.
class ZelDbMediaServerController : public QObject, public ZelTrackTreeObserver
{
    Q_OBJECT

public:
    // Created on first use (building the whole tree); never null.
    static ZelDbMediaServerController *instance();

    // Whether the device is being served.
    bool isRunning() const;
    // The shared delegate; null once the controller has shut down.
    QSharedPointer<ZelMediaServerDelegate> delegate() const;

    // Server/Name without its surrounding white space.
    static QString serverName();

public slots:
    void stop();
    void start();
    void restart();

public:
    // Keep the published category tree in step with one stored track.
    void addTrack(const ZelTrackRef &track);
    void removeTrack(const ZelTrackRef &track);
    // Rebuilds one category of the published tree (Playlists, Radios,
    // Libraries) after its records changed.
    void updateCategory(int category);
    // Rebuilds the whole published tree from the database as it now stands.
    void rebuildCategoryTree();

    void addTrackToTree(ZelMediaDb *db, qint64 trackId) override;
    void removeTrackFromTree(ZelMediaDb *db, qint64 trackId) override;

    // Stops the device, ends the UPnP host's threads and closes the tree's
    // database connections. Runs before the application object goes; later
    // calls do nothing, and so do start() and the library changes.
    void shutDown();

private:
    ZelDbMediaServerController();
    ~ZelDbMediaServerController() override;

    void stopLocked();
    void startLocked();

    // Serialises start, stop, restart and the shut-down: a restart on the
    // task manager's thread can meet the shut-down's stop on the main thread.
    mutable QRecursiveMutex m_mutex;
    std::unique_ptr<ZelUpnpHost> m_upnp;
    std::shared_ptr<ZelDbMediaServer> m_device;
    QSharedPointer<ZelMediaServerDelegate> m_delegate;
};

#endif // ZELDBMEDIASERVERCONTROLLER_H
