#ifndef ZELUPNPENGINE_H
#define ZELUPNPENGINE_H

#include "zelcontrolpoint.h"

#include <QList>
#include <QMutex>

class QThread;

// The kit's thread with its event loop, on which the control points added
// to it work and call back. Start and stop can be repeated; each returns 0
// or a failure of ZelUpnpResult. Stop cancels every event subscription and
// reports every known device removed.
class ZelUpnpEngine
{
public:
    ZelUpnpEngine();
    // Stops, and hands the control points back to the thread that
    // destroys the engine.
    ~ZelUpnpEngine();

    ZelUpnpEngine(const ZelUpnpEngine &) = delete;
    ZelUpnpEngine &operator=(const ZelUpnpEngine &) = delete;

    // The control point must have no parent; it moves to the kit's thread.
    int addControlPoint(const ZelControlPointReference &controlPoint);
    // Stops it and moves it back to the calling thread.
    int removeControlPoint(const ZelControlPointReference &controlPoint);
    int start();
    int stop();
    bool isRunning() const;

private:
    mutable QMutex m_mutex;
    QThread *m_thread;
    QList<ZelControlPointReference> m_controlPoints;
    bool m_running = false;
};

#endif // ZELUPNPENGINE_H
