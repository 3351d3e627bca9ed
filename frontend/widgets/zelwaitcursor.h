#ifndef ZELWAITCURSOR_H
#define ZELWAITCURSOR_H

#include <QList>
#include <QMutex>
#include <QString>

// The frontend's busy cursor. A part that waits registers under its caller
// id; the application shows the wait cursor while any caller is registered:
// the override cursor is set once when the first registers and restored once
// when the last leaves. Called on the GUI thread.
class ZelWaitCursor
{
public:
    // The caller ids, 0 to 14.
    enum Caller {
        ProgressIndicator = 0,
        TracksLoader = 1,
        TracksSorter = 2,
        TracksSubmiter = 3,
        ServerActivator = 4,
        TagsEditor = 5,
        ColumnResize = 6,
        AllTracksContainer = 7,
        AllScaledCoversContainer = 8,
        SetCoverArt = 9,
        TrackSubmiter = 10,
        ShareBrowser = 11,
        TrackTableModelReset = 12,
        WaitingForPlaybackStarts = 13,
        BugReporterForm = 14,
        CallerCount = 15,
    };

    static ZelWaitCursor *instance();

    // Registers the caller; one already registered is registered again only
    // with force, and must then hide as often.
    void show(int caller, bool force = false);
    // Takes away one registration of the caller.
    void hide(int caller);

    // The display name the log lines use; empty for an id out of range.
    static QString callerName(int caller);
    // The registrations, in order.
    QList<int> callers();

private:
    ZelWaitCursor() = default;

    QMutex m_mutex;
    QList<int> m_callers;
};

#endif // ZELWAITCURSOR_H
