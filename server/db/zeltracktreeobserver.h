#ifndef ZELTRACKTREEOBSERVER_H
#define ZELTRACKTREEOBSERVER_H

#include <QtGlobal>

class ZelMediaDb;

// The category tree that the UPnP media server publishes, as the database
// sees it. The media server sits above the database (it links it), so it
// installs an observer here; with none installed the calls go nowhere.
//
// Writes that change what a track is filed under take the track out of the
// tree before the change; whoever commits the change puts it back with
// addTrackToTree, reading it through the same database object.
class ZelTrackTreeObserver
{
public:
    virtual ~ZelTrackTreeObserver() = default;

    virtual void removeTrackFromTree(ZelMediaDb *db, qint64 trackId) = 0;
    virtual void addTrackToTree(ZelMediaDb *db, qint64 trackId) = 0;

    // The installed observer, or nullptr.
    static ZelTrackTreeObserver *instance();
    // Installs an observer (not owned); nullptr removes it.
    static void setInstance(ZelTrackTreeObserver *observer);
};

#endif // ZELTRACKTREEOBSERVER_H
