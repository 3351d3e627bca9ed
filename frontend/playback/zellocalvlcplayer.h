#ifndef ZELLOCALVLCPLAYER_H
#define ZELLOCALVLCPLAYER_H

#include "zelplaybackcontrollerinterface.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>

#include <atomic>
#include <optional>

class ZelGaplessXmlParser;
struct libvlc_event_manager_t;
struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_player_t;

// The output that plays on this computer's sound devices through libVLC: one
// engine, one media player, and one renderer per audio output module, or per
// device of a module that has devices. It plays the media server's HTTP
// addresses; for a gapless album it maps the times of the album stream to
// the playing track through the album's track list.
//
// Two threads enter it: the GUI thread (every operation) and libVLC's event
// threads (the event callback). libVLC calls the callback with its event lock
// held, on the input thread or on the thread that calls stop, which then
// holds the player's input lock; stopping, changing the media and detaching
// an event wait for those threads. So the callback takes no lock that the
// GUI thread holds across a libVLC call: it calls nothing of libVLC but the
// player's state, records under the short record lock, and announces through
// a queued call on the output's own thread.
class ZelLocalVlcPlayer : public ZelPlaybackControllerInterface
{
    Q_OBJECT

public:
    explicit ZelLocalVlcPlayer(QObject *parent = nullptr);
    ~ZelLocalVlcPlayer() override;

    QList<ZelRendererDescription> getRenderers() override;
    int getRenderersCount() override;
    ZelRendererDescription getActiveRenderer() override;
    ZelRendererState getActiveRendererState() override;
    int setActiveRenderer(ZelRendererDescription renderer) override;
    QString resolveLocalAddress() override;
    void play() override;
    void stop() override;
    void pause() override;
    void setTrack(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track) override;
    void setTrackAndPlay(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track) override;
    void seek(int mode, qint64 target) override;
    void seekToTime(qint64 seconds) override;
    void setVolume(quint32 volume) override;
    void setMute(bool mute) override;
    void setActive(bool active) override;
    ZelTrackPositionInfo getTrackPositionInfo() override;
    ZelMediaInfo getMediaInfo() override;
    bool currentTrackAdvanced() override;

    // The engine objects, for tests that look at what the engine was told.
    libvlc_instance_t *engine() const { return m_engine; }
    libvlc_media_player_t *mediaPlayer() const { return m_player; }

private slots:
    void checkForNewAudioOutputs();

private:
    enum class Announce {
        Now, // on the calling thread, which is the output's own
        Queued, // from an engine thread: on the output's thread, later
    };

    static void onVlcEvent(const libvlc_event_t *event, void *data);
    void updatePosition(const libvlc_event_t *event);
    void updateState(Announce announce);
    void announceQueued(void (ZelPlaybackControllerInterface::*signal)());
    // Gives the engine's output the volume and mute chosen last, later, on
    // the output's thread.
    void restoreChosenSoundQueued();
    void restoreChosenSound();
    void attachEvents();
    void detachEvents();
    static bool filterRenderer(ZelRendererDescription &renderer);
    void logSomeInformationAboutVlc();
    ZelRendererDescription activeRenderer() const;

    libvlc_instance_t *m_engine = nullptr;
    libvlc_event_manager_t *m_eventManager = nullptr;
    // Held by the GUI thread across its calls into the engine. The event
    // callback never takes it.
    QRecursiveMutex m_mutex;
    libvlc_media_player_t *m_player = nullptr;
    bool m_eventsAttached = false;
    QList<ZelRendererDescription> m_renderers;
    ZelFullTrackInfo m_currentTrack;
    QPointer<ZelGaplessXmlParser> m_gaplessParser;
    // The volume and mute last asked for; -1 before the first request. The
    // engine makes a new sound output for each track and each start after a
    // stop, which starts at the sound server's own volume, unmuted; and
    // while stopped it has none to take a change.
    int m_chosenVolume = -1;
    int m_chosenMute = -1;
    // A start was reported and the sound output it makes has not yet told
    // its volume. Set and cleared by the event callback, on engine threads.
    std::atomic<bool> m_awaitingOutput { false };

    // The record lock: guards what the event callback reads or writes. It is
    // held only to copy or store these members, never across an engine call
    // or an emission.
    mutable QMutex m_recordMutex;
    ZelRendererDescription m_activeRenderer;
    ZelRendererState m_state;
    ZelTrackPositionInfo m_positionInfo;
    // The engine's last reported time and length of the media, milliseconds.
    qint64 m_engineTime = 0;
    // The engine's time moved past 0 since the media was loaded.
    bool m_engineAdvanced = false;
    qint64 m_engineLength = 0;
    // A track of at most this length, milliseconds, may end before the
    // engine tells a time past 0: it counts as played when the engine
    // decoded it and its sound reached an output, which is known once the
    // engine has let go of it.
    static constexpr qint64 shortTrackMs = 2000;
    // What was found of the short track that ended, since the media was
    // loaded; empty until then.
    std::optional<bool> m_shortTrackPlayed;
    // Engine time in milliseconds to go to at the next play; -1 for none.
    qint64 m_resumeTime = -1;
};

#endif // ZELLOCALVLCPLAYER_H
