/*
 * Wires an engine, a control point and a media controller together and lets a test block until
 * expected callbacks have arrived. Each callback appends to the delegate's lists under one mutex
 * and wakes the waiters, and the test looks at those lists through waitFor() and read(), which
 * take the same mutex. Constructing the fixture does not start the engine: the test calls start()
 * itself, after setting up the delegate.
 */
#ifndef CONTROLPOINTFIXTURE_H
#define CONTROLPOINTFIXTURE_H

// The kit's control point with a media controller on its engine, and a
// delegate that records what it is told, for tests that drive renderers.
// Waits are on a condition with a deadline, never a fixed sleep.

#include "zelcontrolpoint.h"
#include "zelmediacontroller.h"
#include "zelmediacontrollerdelegate.h"
#include "zelupnpengine.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <functional>
#include <memory>

class RecordingDelegate : public ZelMediaControllerDelegate
{
public:
    struct Event
    {
        QByteArray serviceId;
        ZelEventVariableList variables;
    };
    struct Result
    {
        QByteArray action;
        int result = 0;
        ZelDeviceDataReference device;
    };

    // What OnMRAdded answers the controller. It is read after the lock is released, so set it
    // before renderers can appear.
    bool subscribeOnAdd = false;
    // Runs on the kit's thread as an event arrives, before it is recorded
    // and without the lock: a test may hold the kit's thread there. Set it
    // while no event is under way.
    std::function<void()> beforeEvent;

    bool OnMRAdded(const ZelDeviceDataReference &device) override
    {
        record([&] { added.append(device); });
        return subscribeOnAdd;
    }
    void OnMRRemoved(const ZelDeviceDataReference &device) override
    {
        record([&] { removed.append(device); });
    }
    void OnMRStateVariablesChanged(
        const ZelServiceDataReference &service, const ZelEventVariableList &variables) override
    {
        // Calling an empty std::function throws, hence the check.
        if (beforeEvent)
            beforeEvent();
        record([&] { events.append({ service->serviceId, variables }); });
    }
    void OnGetPositionInfoResult(
        int result, const ZelDeviceDataReference &device, const ZelPositionInfo *info) override
    {
        // Both lists change under one lock, so a waiter that sees the result also sees its
        // position. A null info adds no position, so the indexes of results and positions need not
        // match.
        record([&] {
            results.append({ "GetPositionInfo", result, device });
            if (info)
                positions.append(*info);
        });
    }
    void OnPauseResult(int result, const ZelDeviceDataReference &device) override
    {
        add("Pause", result, device);
    }
    void OnPlayResult(int result, const ZelDeviceDataReference &device) override
    {
        add("Play", result, device);
    }
    void OnSeekResult(int result, const ZelDeviceDataReference &device) override
    {
        add("Seek", result, device);
    }
    void OnSetAVTransportURIResult(int result, const ZelDeviceDataReference &device, quint64) override
    {
        add("SetAVTransportURI", result, device);
    }
    void OnStopResult(int result, const ZelDeviceDataReference &device) override
    {
        add("Stop", result, device);
    }
    void OnSetMuteResult(int result, const ZelDeviceDataReference &device) override
    {
        add("SetMute", result, device);
    }
    void OnSetVolumeResult(int result, const ZelDeviceDataReference &device) override
    {
        add("SetVolume", result, device);
    }

    // Waits until the condition, read under the lock, holds.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
    {
        // The condition runs with this non-recursive mutex held: it must read the lists directly,
        // as calling read() or waitFor() from it would deadlock.
        QMutexLocker locker(&mutex);
        const QDeadlineTimer deadline(timeoutMs);
        // The deadline covers the whole wait, not each wake-up: with 20000 ms and wake-ups after 5
        // s and 12 s, 8 s remain. On a timeout the condition gets one last look.
        while (!condition())
            if (!changed.wait(&mutex, deadline))
                return condition();
        return true;
    }
    // T cannot be deduced from a lambda, so callers name it, as in read<int>(...).
    template <typename T> T read(const std::function<T()> &reader)
    {
        QMutexLocker locker(&mutex);
        return reader();
    }

    QMutex mutex;
    QWaitCondition changed;
    QList<ZelDeviceDataReference> added;
    QList<ZelDeviceDataReference> removed;
    QList<Event> events;
    QList<Result> results;
    QList<ZelPositionInfo> positions;

private:
    template <typename F> void record(F change)
    {
        QMutexLocker locker(&mutex);
        change();
        // Waiters may have different conditions, so all of them wake and check their own.
        changed.wakeAll();
    }
    void add(const QByteArray &action, int result, const ZelDeviceDataReference &device)
    {
        record([&] { results.append({ action, result, device }); });
    }
};

class ControlPointFixture
{
public:
    explicit ControlPointFixture(const ZelControlPoint::Options &options = ZelControlPoint::Options())
        : controlPoint(std::make_shared<ZelControlPoint>("upnp:rootdevice"))
    {
        controlPoint->setOptions(options);
        // Made in the body, once the delegate it points to exists.
        controller = std::make_unique<ZelMediaController>(controlPoint, &delegate);
        engine.addControlPoint(controlPoint);
    }
    ~ControlPointFixture()
    {
        // The controller goes last, after the engine has stopped, while the delegate it points to
        // is still alive.
        engine.removeControlPoint(controlPoint);
        engine.stop();
        controller.reset();
    }

    int start() { return engine.start(); }

    ZelDeviceDataReference waitForRenderer(const QString &uuid, int timeoutMs = 20000)
    {
        ZelDeviceDataReference found;
        // The search is repeated only when the delegate records something, and once more at the
        // deadline. A timeout is not reported apart from what FindRenderer left in found.
        delegate.waitFor([&] { return controller->FindRenderer(uuid, found) == 0; }, timeoutMs);
        return found;
    }

    ZelUpnpEngine engine;
    ZelControlPointReference controlPoint;
    RecordingDelegate delegate;
    std::unique_ptr<ZelMediaController> controller;
};

#endif // CONTROLPOINTFIXTURE_H
