/*
 * Local playback runs on one QMediaPlayer, whose state, status and error signals are merged into a
 * single deferred followPlayer() call. That call compares the player with the last known state,
 * updates m_state and announces changes. A new track's record waits in m_pendingTrack until the
 * player reports its source, and a queued address waits in m_queuedAddress until the playing track
 * ends. setActive() switches the periodic position signal and the state announcements on and off.
 * The device list is guarded by m_mutex.
 */
#include "zellocalaudioplayer.h"

#include "logger.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QTimer>

namespace {
const QString rendererId = QStringLiteral("Local Corvanes Player");
// Added to the device description in getRenderers() and cut off again by its length in
// setActiveRenderer(), so both must use this constant.
const QString rendererPrefix = QStringLiteral("Local: ");
const QString rendererLocation = QStringLiteral("localhost/");
// Milliseconds, as QTimer takes them.
constexpr int tickInterval = 2000;

// An address with a scheme is a location; a plain path is a file.
QUrl addressUrl(const QString &address)
{
    const QUrl url(address);
    return url.scheme().size() > 1 ? url : QUrl::fromLocalFile(address);
}
} // namespace

ZelLocalAudioPlayer::ZelLocalAudioPlayer(QObject *parent)
    : ZelPlaybackControllerInterface(parent)
{
    m_mediaObject = new QMediaPlayer(this);
    // The audio output has no category of its own: what it plays is music.
    m_audioOutput = new QAudioOutput(this);
    // In Qt 6 a player without an audio output makes no sound.
    m_mediaObject->setAudioOutput(m_audioOutput);

    m_activeRenderer.id = QStringLiteral("Local Corvane Player");
    m_activeRenderer.name = rendererPrefix;
    m_activeRenderer.location = rendererLocation;
    // Not valid until setActiveRenderer() has matched a device.
    m_activeRenderer.valid = false;
    m_state.setStopped();
    m_positionInfo.renderer = m_activeRenderer;

    m_tick = new QTimer(this);
    m_tick->setInterval(tickInterval);
    // Only setActive() starts the timer.
    connect(m_tick, &QTimer::timeout, this, [this] { emitTimeSignals(m_mediaObject->position()); });

    // One user action can raise several of these signals, and all three lead to the same deferred
    // check.
    connect(
        m_mediaObject, &QMediaPlayer::playbackStateChanged, this, &ZelLocalAudioPlayer::followPlayerLater);
    connect(m_mediaObject, &QMediaPlayer::mediaStatusChanged, this, &ZelLocalAudioPlayer::followPlayerLater);
    connect(m_mediaObject, &QMediaPlayer::errorOccurred, this, &ZelLocalAudioPlayer::followPlayerLater);
    // Connected directly, so the slot runs inside setSource(). Whoever opens an address must have
    // set m_pendingTrack before.
    connect(
        m_mediaObject, &QMediaPlayer::sourceChanged, this, &ZelLocalAudioPlayer::currentSourceChangedSlot);
    connect(
        m_mediaObject, &QMediaPlayer::durationChanged, this, &ZelLocalAudioPlayer::onTotalTimeChangedSlot);

    m_mediaDevices = new QMediaDevices(this);
    connect(m_mediaDevices, &QMediaDevices::audioOutputsChanged, this,
        &ZelLocalAudioPlayer::onAviableOutputDeviceChangedSlot);
    // Fills the device list for the first time; until then no renderer could be listed or
    // selected.
    onAviableOutputDeviceChangedSlot();
}

ZelLocalAudioPlayer::~ZelLocalAudioPlayer() = default;

QList<ZelRendererDescription> ZelLocalAudioPlayer::getRenderers()
{
    // Qt Multimedia 6.4 on Linux keeps its device list current but never
    // sends the change notification: the list is read again here, and a
    // change is taken as the notification.
    const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
    bool changed = false;
    {
        // The lock ends with this block because the slot called below takes m_mutex itself.
        QMutexLocker lock(&m_mutex);
        changed = devices != m_devices;
    }
    if (changed)
        onAviableOutputDeviceChangedSlot();

    QMutexLocker lock(&m_mutex);
    QList<ZelRendererDescription> renderers;
    // The renderers share one id and one location; only the name tells them apart, and
    // setActiveRenderer() selects by it.
    for (const QAudioDevice &device : std::as_const(m_devices)) {
        ZelRendererDescription renderer;
        renderer.id = rendererId;
        renderer.name = rendererPrefix + device.description();
        renderer.location = rendererLocation;
        renderer.valid = true;
        renderers.append(renderer);
    }
    return renderers;
}

int ZelLocalAudioPlayer::getRenderersCount()
{
    QMutexLocker lock(&m_mutex);
    return int(m_devices.size());
}

ZelRendererDescription ZelLocalAudioPlayer::getActiveRenderer()
{
    return m_activeRenderer;
}

ZelRendererState ZelLocalAudioPlayer::getActiveRendererState()
{
    return m_state;
}

int ZelLocalAudioPlayer::setActiveRenderer(ZelRendererDescription renderer)
{
    // The name without its "Local: " prefix is the device's description.
    const QString deviceName = renderer.name.mid(rendererPrefix.size());
    Logger::message(
        QStringLiteral("ZelLocalAudioPlayer::setActiveRenderer(): Active renderer is now: ") + deviceName);
    bool set = false;
    {
        QMutexLocker lock(&m_mutex);
        for (const QAudioDevice &device : std::as_const(m_devices)) {
            // Of several devices with the same description, the first is used. If none matches,
            // the previous device and active renderer stay in place.
            if (device.description() != deviceName)
                continue;
            m_audioOutput->setDevice(device);
            m_activeRenderer = renderer;
            set = !m_audioOutput->device().isNull();
            if (!set)
                Logger::message(QStringLiteral(
                    "ZelLocalAudioPlayer::setActiveRenderer(): New audiodevice is not valid."));
            break;
        }
    }
    // Even after a failure the volume and mute state of the output are reported before -1 is
    // returned.
    if (!set)
        Logger::error(QStringLiteral("ZelLocalAudioPlayer::setActiveRenderer(): audio device not found."));
    // The output keeps its volume as a fraction, which is not exact: 0.29
    // times 100 is a little under 29. Rounded, a volume reads back as set.
    emit onVolumeGetSignal(quint32(qRound(m_audioOutput->volume() * 100)));
    emit onMuteGetSignal(m_audioOutput->isMuted());
    return set ? 0 : -1;
}

QString ZelLocalAudioPlayer::resolveLocalAddress()
{
    return QStringLiteral("localhost");
}

void ZelLocalAudioPlayer::play()
{
    m_mediaObject->play();
}

void ZelLocalAudioPlayer::stop()
{
    m_mediaObject->stop();
}

void ZelLocalAudioPlayer::pause()
{
    m_mediaObject->pause();
}

void ZelLocalAudioPlayer::setTrack(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
{
    Q_UNUSED(serverBaseUrl);
    setTrack(trackUrl, track);
}

void ZelLocalAudioPlayer::setTrackAndPlay(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
{
    // Cleared before the old track is stopped, so that the announcements that follow do not carry
    // its end.
    m_state.setAboutToFinish(false);
    setTrack(serverBaseUrl, trackUrl, track);
    play();
}

void ZelLocalAudioPlayer::setTrack(const QString &trackUrl, const ZelFullTrackInfo &track)
{
    // The queued address is dropped along with the old track; otherwise it would start after the
    // new one.
    m_mediaObject->stop();
    m_queuedAddress.clear();
    Logger::message(QStringLiteral("ZelLocalAudioPlayer::setTrack: ") + withoutSecrets(trackUrl));
    Logger::debug(QStringLiteral("ZelLocalAudioPlayer::setTrack(): ")
        + QString::number(stateOfPlayer(
            m_mediaObject->playbackState(), m_mediaObject->mediaStatus(), m_mediaObject->error())));
    // Must precede openAddress(): the source change is reported from within it, and the slot
    // copies this record.
    m_pendingTrack = track;
    openAddress(addressUrl(trackUrl));
}

void ZelLocalAudioPlayer::enqueueTrack(const QString &trackUrl, const ZelFullTrackInfo &track)
{
    // There is room for one queued track, so a second call replaces the first. The playing track's
    // record is in m_currentTrack and is not touched, so getMediaInfo() goes on describing that
    // track.
    m_state.setAboutToFinish(false);
    m_pendingTrack = track;
    m_queuedAddress = addressUrl(trackUrl);
    // Queued after the end it was meant to follow: nothing else would start it.
    if (m_mediaObject->mediaStatus() == QMediaPlayer::EndOfMedia)
        startQueuedTrack();
}

void ZelLocalAudioPlayer::openAddress(const QUrl &address)
{
    // The player takes the same address again without a word: emptied first,
    // it reports the source change that makes the new record current.
    m_mediaObject->setSource(QUrl());
    m_mediaObject->setSource(address);
}

void ZelLocalAudioPlayer::startQueuedTrack()
{
    // Copied and cleared first, so that the end of this track does not start it a second time.
    const QUrl address = m_queuedAddress;
    m_queuedAddress.clear();
    // The end just announced was the old track's, not this one's.
    m_state.setAboutToFinish(false);
    openAddress(address);
    m_mediaObject->play();
}

void ZelLocalAudioPlayer::seek(int mode, qint64 target)
{
    Q_UNUSED(mode);
    Q_UNUSED(target);
}

void ZelLocalAudioPlayer::seekToTime(qint64 seconds)
{
    // The player counts in milliseconds: 90 seconds become 90000.
    m_mediaObject->setPosition(seconds * 1000);
}

void ZelLocalAudioPlayer::setVolume(quint32 volume)
{
    // Percent to fraction: 29 becomes 0.29. The signal repeats the integer passed in, which avoids
    // rounding the fraction back.
    m_audioOutput->setVolume(float(volume) / 100.0f);
    emit onVolumeGetSignal(volume);
}

void ZelLocalAudioPlayer::setMute(bool mute)
{
    m_audioOutput->setMuted(mute);
    emit onMuteGetSignal(mute);
}

void ZelLocalAudioPlayer::setActive(bool active)
{
    // A repeated call must not restart the timer, which would put off the next tick.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_tick->start();
    else
        m_tick->stop();
    // While inactive, m_state still follows the player; only the announcements are held back.
    m_silenced = !active;
}

ZelTrackPositionInfo ZelLocalAudioPlayer::getTrackPositionInfo()
{
    // Renderer, position and address are read at each call, while the duration is the one last
    // stored by onTotalTimeChangedSlot(). Division drops the fraction: 95999 ms is position 95.
    m_positionInfo.renderer = m_activeRenderer;
    m_positionInfo.trackNumber = 1;
    m_positionInfo.position = m_mediaObject->position() / 1000;
    m_positionInfo.trackUri = m_mediaObject->source().toString(QUrl::FullyEncoded);
    return m_positionInfo;
}

ZelMediaInfo ZelLocalAudioPlayer::getMediaInfo()
{
    ZelMediaInfo info;
    info.currentUri = m_mediaObject->source().toString(QUrl::FullyEncoded);
    info.mediaDuration = m_mediaObject->duration();
    info.renderer = m_activeRenderer;
    // The record of the opened source, not of a track that is only queued.
    info.track = m_currentTrack;
    return info;
}

ZelLocalAudioPlayer::PlayerState ZelLocalAudioPlayer::stateOfPlayer(
    QMediaPlayer::PlaybackState playback, QMediaPlayer::MediaStatus status, QMediaPlayer::Error error)
{
    // The order of the checks sets the priority: an error outranks loading, and loading outranks
    // the playback state. Playing while loading gives LoadingState, playing while stalled
    // BufferingState, and paused while stalled PausedState.
    if (error != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia)
        return ErrorState;
    if (status == QMediaPlayer::LoadingMedia)
        return LoadingState;
    switch (playback) {
    case QMediaPlayer::PlayingState:
        // Buffering with enough data to go on is still playing; stalled, it
        // waits for data.
        return status == QMediaPlayer::StalledMedia ? BufferingState : PlayingState;
    case QMediaPlayer::PausedState:
        return PausedState;
    case QMediaPlayer::StoppedState:
        break;
    }
    return StoppedState;
}

void ZelLocalAudioPlayer::followPlayerLater()
{
    // Signals arriving before the queued call runs are covered by it, since followPlayer() reads
    // the player's values itself. Queuing also keeps a new source from being opened inside one of
    // the player's own signals.
    if (m_followQueued)
        return;
    m_followQueued = true;
    QMetaObject::invokeMethod(this, &ZelLocalAudioPlayer::followPlayer, Qt::QueuedConnection);
}

void ZelLocalAudioPlayer::followPlayer()
{
    // Reset first, so that changes caused further down, such as starting the queued track,
    // schedule another run.
    m_followQueued = false;
    const QMediaPlayer::MediaStatus status = m_mediaObject->mediaStatus();
    // True only on the step into EndOfMedia; later runs with the same status do not announce the
    // end again.
    const bool ended = status == QMediaPlayer::EndOfMedia && m_lastStatus != QMediaPlayer::EndOfMedia;
    m_lastStatus = status;
    // The end first: the stop that comes with it is the track's natural end.
    if (ended)
        aboutToFinishSlot();
    const PlayerState next = stateOfPlayer(m_mediaObject->playbackState(), status, m_mediaObject->error());
    // Player signals that leave the derived state the same are not announced.
    if (next != m_playerState) {
        const PlayerState previous = m_playerState;
        m_playerState = next;
        onStateChangedSlot(next, previous);
    }
    // Last, so that the end and the stop are announced before the next track starts. If a receiver
    // calls enqueueTrack() during those announcements, the track starts there and the address is
    // already empty here.
    if (ended && !m_queuedAddress.isEmpty())
        startQueuedTrack();
}

void ZelLocalAudioPlayer::announceStateChange()
{
    if (!m_silenced)
        emit onActiveRendererStateChangeSignal();
}

void ZelLocalAudioPlayer::emitTimeSignals(qint64 time)
{
    // The signal carries no time; getTrackPositionInfo() supplies the current one.
    Q_UNUSED(time);
    emit onTrackPositionInfoSignal();
}

void ZelLocalAudioPlayer::onStateChangedSlot(int newState, int oldState)
{
    Q_UNUSED(oldState);
    qDebug().nospace() << "ZelLocalAudioPlayer: onStateChangedSlot: " << newState;
    switch (newState) {
    case StoppedState:
        m_state.setStopped();
        break;
    case PlayingState:
        m_state.setPlaying();
        break;
    case PausedState:
        m_state.setPaused();
        break;
    case ErrorState:
        m_state.setInvalid();
        Logger::error(QStringLiteral("ZelLocalAudioPlayer::onStateChangedSlot(): Error ")
            + m_mediaObject->errorString());
        break;
    case LoadingState:
    // m_state does not tell loading and buffering from an error, as all of them set it invalid;
    // m_playerState keeps them apart, and only the error is logged.
    case BufferingState:
        m_state.setInvalid();
        break;
    default:
        m_state.setInvalid();
        Logger::error(QStringLiteral("ZelLocalAudioPlayer::onStateChangedSlot(): no such state =)"));
        break;
    }
    announceStateChange();
}

void ZelLocalAudioPlayer::aboutToFinishSlot()
{
    // Set before the announcement so that a receiver asking for the state sees it. It stays set
    // until a track is queued, a queued one starts or setTrackAndPlay() is called.
    m_state.setAboutToFinish(true);
    announceStateChange();
}

void ZelLocalAudioPlayer::currentSourceChangedSlot(const QUrl &source)
{
    // Emptying the player before a new address is no new track.
    if (source.isEmpty())
        return;
    // From here on getMediaInfo() describes the new track.
    m_currentTrack = m_pendingTrack;
    announceStateChange();
}

void ZelLocalAudioPlayer::onTotalTimeChangedSlot(qint64 duration)
{
    Logger::debug(
        QStringLiteral("ZelLocalAudioPlayer::onTotalTimeChangedSlot(): ") + QString::number(duration));
    // Kept in whole seconds: 215640 ms becomes 215.
    m_positionInfo.duration = duration / 1000;
}

void ZelLocalAudioPlayer::onAviableOutputDeviceChangedSlot()
{
    {
        // Released before the signal is emitted, because a receiver that calls getRenderers()
        // takes the same mutex.
        QMutexLocker lock(&m_mutex);
        m_devices = QMediaDevices::audioOutputs();
    }
    emit onDeviceListChangeSignal();
}
