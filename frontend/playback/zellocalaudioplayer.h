#ifndef ZELLOCALAUDIOPLAYER_H
#define ZELLOCALAUDIOPLAYER_H

#include "zelplaybackcontrollerinterface.h"

#include <QAudioDevice>
#include <QList>
#include <QMediaPlayer>
#include <QMutex>
#include <QUrl>

class QAudioOutput;
class QMediaDevices;
class QTimer;

// A second output for this computer's sound devices, on Qt Multimedia instead
// of libVLC: one media player joined to one audio output, and one renderer
// per audio output device the system lists. The transport bar does not use
// it; it plays the media server's addresses as they are, without the gapless
// album mapping of the libVLC output (an album stream plays as one stream).
//
// The player reports a playback state, a media status and an error where
// older engines reported one state; the output folds the three into those
// states (loading, stopped, playing, buffering, paused, error), so a state
// change means the same here as there. The end of a track is the end-of-media
// status: it marks the state about to finish, and then starts the track
// queued with enqueueTrack, if any, after the gap that opening it brings.
//
// Everything runs on the thread that owns the output; the mutex only guards
// the device list.
class ZelLocalAudioPlayer : public ZelPlaybackControllerInterface
{
    Q_OBJECT

public:
    // The states the output tells apart, numbered as they are logged.
    enum PlayerState {
        LoadingState = 0,
        StoppedState = 1,
        PlayingState = 2,
        BufferingState = 3,
        PausedState = 4,
        ErrorState = 5,
    };

    explicit ZelLocalAudioPlayer(QObject *parent = nullptr);
    ~ZelLocalAudioPlayer() override;

    QList<ZelRendererDescription> getRenderers() override;
    int getRenderersCount() override;
    ZelRendererDescription getActiveRenderer() override;
    ZelRendererState getActiveRendererState() override;
    int setActiveRenderer(ZelRendererDescription renderer) override;
    QString resolveLocalAddress() override;
    void play() override;
    void stop() override;
    void pause() override;
    // The server's base address is not needed: the track is opened by its
    // own address.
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

    // Loads the address in place of whatever was loaded or queued; the track
    // becomes current once the player has taken the new source. Playback
    // does not start.
    void setTrack(const QString &trackUrl, const ZelFullTrackInfo &track);
    // Queues the address to follow the current track when it ends (in place
    // of one queued before); the track becomes current when it starts. When
    // the current track has already ended, it starts at once.
    void enqueueTrack(const QString &trackUrl, const ZelFullTrackInfo &track);

    // The state the player's three reports amount to.
    static PlayerState stateOfPlayer(
        QMediaPlayer::PlaybackState playback, QMediaPlayer::MediaStatus status, QMediaPlayer::Error error);

    // The player objects, for tests that look at what they were told.
    QMediaPlayer *mediaPlayer() const { return m_mediaObject; }
    QAudioOutput *audioOutput() const { return m_audioOutput; }

private slots:
    void emitTimeSignals(qint64 time);
    void onStateChangedSlot(int newState, int oldState);
    void aboutToFinishSlot();
    void currentSourceChangedSlot(const QUrl &source);
    void onTotalTimeChangedSlot(qint64 duration);
    void onAviableOutputDeviceChangedSlot();

private:
    void followPlayerLater();
    void followPlayer();
    void openAddress(const QUrl &address);
    void startQueuedTrack();
    void announceStateChange();

    bool m_active = false;
    ZelFullTrackInfo m_currentTrack;
    ZelFullTrackInfo m_pendingTrack;
    QMediaPlayer *m_mediaObject = nullptr;
    QAudioOutput *m_audioOutput = nullptr;
    ZelRendererDescription m_activeRenderer;
    ZelRendererState m_state;
    ZelTrackPositionInfo m_positionInfo;
    QMutex m_mutex;
    QList<QAudioDevice> m_devices;

    QMediaDevices *m_mediaDevices = nullptr;
    // Runs every 2000 ms while the output is active.
    QTimer *m_tick = nullptr;
    // While the output has been made inactive it follows the player without
    // announcing what it sees.
    bool m_silenced = false;
    // The address that follows the current track; empty when none.
    QUrl m_queuedAddress;
    // What the player's reports last amounted to, and its last media status.
    PlayerState m_playerState = StoppedState;
    QMediaPlayer::MediaStatus m_lastStatus = QMediaPlayer::NoMedia;
    // The player's reports come in bursts (a stop and the end of the media,
    // one after the other): they are read together once the burst is over.
    bool m_followQueued = false;
};

#endif // ZELLOCALAUDIOPLAYER_H
