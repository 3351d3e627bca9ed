/*
 * Commands such as play or setTrack only append a Call to a list, and the getters hand back public
 * fields the test can set. A command changes no playback state by itself: for the code under test
 * to see an effect, the test calls a report method, which emits the signal after storing any value
 * the signal does not carry. Choosing a renderer is the exception, since an accepted choice
 * updates active at once. The free functions at the end build the states to report.
 */
#ifndef FAKEOUTPUT_H
#define FAKEOUTPUT_H

// A playback output for tests of what drives one: it records every call
// with its arguments and answers from fields the test sets. Its reports
// (volume, mute, position, device list, state) are emitted from a thread of
// their own, as the real outputs emit from the engine's and the UPnP kit's
// threads, so a receiver on the GUI thread gets them queued; the test then
// waits for the receiver to act.

#include "zelplaybackcontrollerinterface.h"
#include "zelplaybackrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <thread>

class FakeOutput : public ZelPlaybackControllerInterface
{
public:
    // One recorded command. A command fills only the fields it has arguments for and the rest keep
    // their defaults, so a recorded 0 or false looks the same as an argument the command does not
    // take; name tells which fields count.
    struct Call
    {
        QString name;
        QString serverBaseUrl;
        QString trackUrl;
        ZelFullTrackInfo track;
        ZelRendererDescription renderer;
        qint64 number = 0;
        bool flag = false;
    };

    // kind: "LocalRenderer" for an output of this computer, empty for a
    // network one. The placeholder it starts with is not valid.
    explicit FakeOutput(const QString &kind)
        : m_kind(kind)
    {
        registerZelPlaybackMetaTypes();
        active.id = kind.isEmpty() ? QStringLiteral("Network") : QStringLiteral("Local");
        active.name = QStringLiteral("placeholder");
        active.kind = kind;
    }

    // Builds a valid description of this output's kind but does not list it: it must be in
    // renderers before setActiveRenderer accepts it.
    ZelRendererDescription renderer(
        const QString &id, const QString &name, const QString &location = {}) const
    {
        ZelRendererDescription description;
        description.id = id;
        description.name = name;
        description.location = location;
        description.valid = true;
        description.kind = m_kind;
        return description;
    }

    // What the output answers.
    QList<ZelRendererDescription> renderers;
    ZelRendererDescription active;
    ZelRendererState state;
    ZelTrackPositionInfo position;
    ZelMediaInfo media;
    QString localAddress = QStringLiteral("127.0.0.1");
    bool refuseRenderers = false;
    // getRenderers swaps in this list and announces the change at once, on
    // the calling thread, while it is not empty.
    QList<QList<ZelRendererDescription>> listsToAnnounce;

    // What it was told.
    QList<Call> calls;
    // Counted apart, because the getters leave no entry in calls.
    int getRenderersCalls = 0;

    QStringList names() const
    {
        QStringList result;
        for (const Call &call : calls)
            result.append(call.name);
        return result;
    }
    // Keeps the order of the calls; empty if the command never came.
    QList<Call> callsNamed(const QString &name) const
    {
        QList<Call> result;
        for (const Call &call : calls)
            if (call.name == name)
                result.append(call);
        return result;
    }
    int count(const QString &name) const { return int(callsNamed(name).size()); }

    // Reports, each from another thread.
    void reportState(const ZelRendererState &newState)
    {
        // Stored before the emission because the signal carries no value and a receiver has to ask
        // for the state. If two reports come before a queued receiver runs, it reads the second
        // state both times.
        state = newState;
        fromThread([this] { emit onActiveRendererStateChangeSignal(); });
    }
    void reportPosition(qint64 seconds, qint64 duration)
    {
        // Only these two fields change; whatever else the test put in position stays.
        position.position = seconds;
        position.duration = duration;
        fromThread([this] { emit onTrackPositionInfoSignal(); });
    }
    // The value travels in the signal alone; no field keeps it.
    void reportVolume(quint32 volume)
    {
        fromThread([this, volume] { emit onVolumeGetSignal(volume); });
    }
    void reportMute(bool mute)
    {
        fromThread([this, mute] { emit onMuteGetSignal(mute); });
    }
    void reportDeviceList(const QList<ZelRendererDescription> &list)
    {
        renderers = list;
        fromThread([this] { emit onDeviceListChangeSignal(); });
    }

    QList<ZelRendererDescription> getRenderers() override
    {
        ++getRenderersCalls;
        // The list is taken and stored before the emission, so a directly connected slot may call
        // getRenderers again. With lists A and B waiting and such a slot, the first call stores A,
        // the nested one stores B, and a third finds nothing left and ends the recursion: all
        // three return B and getRenderersCalls is 3.
        if (!listsToAnnounce.isEmpty()) {
            renderers = listsToAnnounce.takeFirst();
            emit onDeviceListChangeSignal();
        }
        return renderers;
    }
    int getRenderersCount() override { return int(renderers.size()); }
    ZelRendererDescription getActiveRenderer() override { return active; }
    ZelRendererState getActiveRendererState() override { return state; }
    int setActiveRenderer(ZelRendererDescription renderer) override
    {
        Call call = named(QStringLiteral("setActiveRenderer"));
        call.renderer = renderer;
        // Recorded before the check, so a refused request shows in calls too.
        record(call);
        // A refusal leaves active as it was.
        if (refuseRenderers || !renderers.contains(renderer))
            return -1;
        // Takes the listed entry rather than the argument, so active agrees with the list even if
        // the caller's equal copy differs in some detail.
        active = renderers.at(renderers.indexOf(renderer));
        return 0;
    }
    QString resolveLocalAddress() override { return localAddress; }
    void play() override { record(named(QStringLiteral("play"))); }
    void stop() override { record(named(QStringLiteral("stop"))); }
    void pause() override { record(named(QStringLiteral("pause"))); }
    void setTrack(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track) override
    {
        record(trackCall(QStringLiteral("setTrack"), serverBaseUrl, trackUrl, track));
    }
    void setTrackAndPlay(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track) override
    {
        record(trackCall(QStringLiteral("setTrackAndPlay"), serverBaseUrl, trackUrl, track));
    }
    // Keeps the target whole but the mode only as zero or not: seek(2, 30) is recorded with number
    // 30 and flag true, just like seek(1, 30).
    void seek(int mode, qint64 target) override
    {
        Call call = named(QStringLiteral("seek"));
        call.number = target;
        call.flag = mode != 0;
        record(call);
    }
    void seekToTime(qint64 seconds) override
    {
        Call call = named(QStringLiteral("seekToTime"));
        call.number = seconds;
        record(call);
    }
    void setVolume(quint32 volume) override
    {
        Call call = named(QStringLiteral("setVolume"));
        call.number = volume;
        record(call);
    }
    void setMute(bool mute) override
    {
        Call call = named(QStringLiteral("setMute"));
        call.flag = mute;
        record(call);
    }
    void setActive(bool isActive) override
    {
        Call call = named(QStringLiteral("setActive"));
        call.flag = isActive;
        record(call);
    }
    ZelTrackPositionInfo getTrackPositionInfo() override { return position; }
    ZelMediaInfo getMediaInfo() override { return media; }

private:
    static Call named(const QString &name)
    {
        Call call;
        call.name = name;
        return call;
    }
    static Call trackCall(const QString &name, const QString &serverBaseUrl, const QString &trackUrl,
        const ZelFullTrackInfo &track)
    {
        Call call = named(name);
        call.serverBaseUrl = serverBaseUrl;
        call.trackUrl = trackUrl;
        call.track = track;
        return call;
    }
    void record(const Call &call) { calls.append(call); }

    // Runs the emission on a short-lived thread and waits for it, so the signal is out when a
    // report returns and the caller never touches the fields meanwhile. Queued receivers still act
    // later, from their own event loop. A direct connection runs on the short-lived thread, and a
    // blocking queued one to the calling thread would deadlock, as that thread sits in join.
    void fromThread(const std::function<void()> &emission)
    {
        std::thread thread(emission);
        thread.join();
    }

    QString m_kind;
};

inline ZelRendererState playingState(bool aboutToFinish = false)
{
    ZelRendererState state;
    state.setPlaying();
    state.setAboutToFinish(aboutToFinish);
    return state;
}

// Takes no about-to-finish flag, so that part stays as a new ZelRendererState has it.
inline ZelRendererState pausedState()
{
    ZelRendererState state;
    state.setPaused();
    return state;
}

inline ZelRendererState stoppedState(bool aboutToFinish = false)
{
    ZelRendererState state;
    state.setStopped();
    state.setAboutToFinish(aboutToFinish);
    return state;
}

#endif // FAKEOUTPUT_H
