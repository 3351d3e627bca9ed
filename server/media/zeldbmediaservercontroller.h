#ifndef ZELDBMEDIASERVERCONTROLLER_H
#define ZELDBMEDIASERVERCONTROLLER_H

#include "zeltracktreeobserver.h"

#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

class ZelDbMediaServer;
class ZelMediaServerDelegate;
class ZelTrackRef;
class ZelUpnpHost;

// The process-wide controller of the UPnP media server. This is the face that
// the rest of the server uses (start-up, shut-down, scanning and the task
// executor): it owns the UPnP host, makes a new device at every start, and
// forwards library changes to the delegate's category tree, which is built
// once, on a thread of its own that the controller starts when it is made:
// with a large library the build takes seconds, and the rest of the server
// (the frontends' link above all) need not wait for it. Everything that uses
// the tree waits until it is built: start(), delegate() and the library
// changes; startWhenReady() does not.
//
// It is also the database's view of the published tree: edits that refile
// tracks (the list editor's merges) take them out through it.
class ZelDbMediaServerController : public QObject, public ZelTrackTreeObserver
{
    Q_OBJECT

public:
    // Created on first use (starting the build of the whole tree); never null.
    static ZelDbMediaServerController *instance();

    // Work that must be done before the tree is built, run first on the
    // build thread; the server loads the database caches there, which the
    // build reads. Set it before the first instance() call.
    static void setTreePreparation(std::function<void()> preparation);

    // Waits until the category tree has been built.
    void waitForTree() const;
    bool isTreeBuilt() const;

    // Whether the device is being served.
    bool isRunning() const;
    // The shared delegate; null once the controller has shut down.
    QSharedPointer<ZelMediaServerDelegate> delegate() const;

    // Server/Name without its surrounding white space.
    static QString serverName();

public slots:
    void stop();
    // Waits for the tree, then serves the device.
    void start();
    // Serves the device now when the tree is built, else as soon as it is
    // (on the controller's thread, through its event loop), unless stop()
    // or the shut-down comes first.
    void startWhenReady();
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
    void buildTree();
    // Ends the build thread once the build is over.
    void joinBuilder();

    // Serialises start, stop, restart and the shut-down: a restart on the
    // task manager's thread can meet the shut-down's stop on the main thread.
    mutable QRecursiveMutex m_mutex;
    std::unique_ptr<ZelUpnpHost> m_upnp;
    std::shared_ptr<ZelDbMediaServer> m_device;
    // Set once by the build thread before m_treeBuilt is made ready; read
    // only after waiting for it.
    QSharedPointer<ZelMediaServerDelegate> m_delegate;
    std::promise<void> m_treeDone;
    std::shared_future<void> m_treeBuilt;
    std::thread m_builder;
    // startWhenReady() came before the tree was built.
    std::atomic<bool> m_startPending { false };
};

#endif // ZELDBMEDIASERVERCONTROLLER_H
