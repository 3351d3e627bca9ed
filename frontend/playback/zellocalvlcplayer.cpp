#include "zellocalvlcplayer.h"

#include "logger.h"
#include "zelgaplessxmlparser.h"

#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <QVersionNumber>

#include <vlc/vlc.h>

namespace {
// The events the output follows while it is active, in the order they are
// attached.
const libvlc_event_e followedEvents[] = {
    libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerNothingSpecial,
    libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerBuffering,
    libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerMediaChanged,
    libvlc_MediaPlayerLengthChanged,
    libvlc_MediaPlayerAudioVolume,
};

// The engine's state as the output records it. The end of a track reads as
// still playing, about to finish: the transport bar answers with the next one.
ZelRendererState stateFromEngine(libvlc_state_t engineState)
{
    ZelRendererState state;
    switch (engineState) {
    case libvlc_Playing:
        state.setPlaying();
        break;
    case libvlc_Paused:
        state.setPaused();
        break;
    case libvlc_Stopped:
        state.setStopped();
        break;
    case libvlc_Ended:
        state.setPlaying();
        state.setAboutToFinish(true);
        break;
    default:
        state.setInvalid();
        break;
    }
    return state;
}

QString fromEngineText(const char *text)
{
    return QString::fromUtf8(text ? text : "");
}
} // namespace

ZelLocalVlcPlayer::ZelLocalVlcPlayer(QObject *parent)
    : ZelPlaybackControllerInterface(parent)
{
    m_activeRenderer.id = QStringLiteral("Local");
    m_activeRenderer.name = QStringLiteral("Local VLC Player");
    m_activeRenderer.location = QStringLiteral("localhost");
    m_activeRenderer.valid = false;
    // The parser belongs to the output's parent; without one it goes with the
    // output.
    m_gaplessParser = new ZelGaplessXmlParser(parent ? parent : this);

    m_engine = libvlc_new(0, nullptr);
    if (!m_engine) {
        Logger::error(QStringLiteral("ZelLocalVlcPlayer::ZelLocalVlcPlayer(): libvlc_new failed: ")
            + fromEngineText(libvlc_errmsg()));
        return;
    }
    libvlc_set_user_agent(m_engine, "Corvane VLC player", "Corvane/Local/VLC/Player");
    m_player = libvlc_media_player_new(m_engine);
    if (!m_player) {
        Logger::error(
            QStringLiteral("ZelLocalVlcPlayer::ZelLocalVlcPlayer(): libvlc_media_player_new failed: ")
            + fromEngineText(libvlc_errmsg()));
        return;
    }
    m_eventManager = libvlc_media_player_event_manager(m_player);

    logSomeInformationAboutVlc();
    checkForNewAudioOutputs();
}

ZelLocalVlcPlayer::~ZelLocalVlcPlayer()
{
    {
        QMutexLocker lock(&m_mutex);
        // No callback may reach the output once it is gone.
        detachEvents();
    }
    if (m_player)
        libvlc_media_player_release(m_player);
    if (m_engine)
        libvlc_release(m_engine);
}

void ZelLocalVlcPlayer::logSomeInformationAboutVlc()
{
    Logger::debug(QStringLiteral("ZelLocalVlcPlayer::logSomeInformationAboutVlc():")
        + QStringLiteral("Version: ") + fromEngineText(libvlc_get_version()) + QStringLiteral("\n")
        + QStringLiteral("Compiler: ") + fromEngineText(libvlc_get_compiler()) + QStringLiteral("\n")
        + QStringLiteral("Cangeset: ") + fromEngineText(libvlc_get_changeset()) + QStringLiteral("\n"));
}

bool ZelLocalVlcPlayer::filterRenderer(ZelRendererDescription &renderer)
{
    // Outputs that write to memory or a file, or discard, are no place to
    // listen; libVLC 3 names its file output "afile".
    static const QStringList dummies = { QStringLiteral("aout_file"), QStringLiteral("afile"),
        QStringLiteral("amem"), QStringLiteral("adummy"), QStringLiteral("dummy") };
    if (dummies.contains(renderer.id)) {
        Logger::debug(QStringLiteral("ZelLocalVlcPlayer::filterRenderer(): detect dummy output: ")
            + renderer.name + QStringLiteral(" : ") + renderer.id);
        return false;
    }
    if (renderer.id == QLatin1String("auhal")) {
        Logger::debug(QStringLiteral("ZelLocalVlcPlayer::filterRenderer(): renaming hal: ") + renderer.name
            + QStringLiteral(" : ") + renderer.id);
        renderer.name = QStringLiteral("Computer Output");
    }
    return true;
}

void ZelLocalVlcPlayer::checkForNewAudioOutputs()
{
    QMutexLocker lock(&m_mutex);
    if (!m_engine)
        return;
    libvlc_audio_output_t *outputs = libvlc_audio_output_list_get(m_engine);
    QList<ZelRendererDescription> renderers;
    for (libvlc_audio_output_t *output = outputs; output; output = output->p_next) {
        ZelRendererDescription renderer;
        renderer.id = fromEngineText(output->psz_name);
        renderer.name = fromEngineText(output->psz_description);
        renderer.valid = true;
        renderer.kind = QStringLiteral("LocalRenderer");
        Logger::debug(QStringLiteral("ZelLocalVlcPlayer::checkForNewAudioOutputs(): output: ") + renderer.name
            + QStringLiteral(" : ") + renderer.id);

        // libVLC 3 counts and names devices only through its device list.
        libvlc_audio_output_device_t *devices
            = libvlc_audio_output_device_list_get(m_engine, output->psz_name);
        if (devices) {
            // A module's devices are listed whatever the module.
            for (libvlc_audio_output_device_t *device = devices; device; device = device->p_next) {
                const QString longName = fromEngineText(device->psz_description);
                Logger::debug(QStringLiteral("ZelLocalVlcPlayer::checkForNewAudioOutputs(): device: ")
                    + fromEngineText(device->psz_device) + QStringLiteral(": ") + longName);
                renderer.location = longName;
                renderers.append(renderer);
            }
            libvlc_audio_output_device_list_release(devices);
        } else if (filterRenderer(renderer)) {
            renderers.append(renderer);
        }
    }
    if (renderers != m_renderers) {
        m_renderers = renderers;
        emit onDeviceListChangeSignal();
    }
    libvlc_audio_output_list_release(outputs);
}

QList<ZelRendererDescription> ZelLocalVlcPlayer::getRenderers()
{
    checkForNewAudioOutputs();
    QMutexLocker lock(&m_mutex);
    return m_renderers;
}

int ZelLocalVlcPlayer::getRenderersCount()
{
    QMutexLocker lock(&m_mutex);
    return int(m_renderers.size());
}

ZelRendererDescription ZelLocalVlcPlayer::activeRenderer() const
{
    QMutexLocker lock(&m_recordMutex);
    return m_activeRenderer;
}

ZelRendererDescription ZelLocalVlcPlayer::getActiveRenderer()
{
    return activeRenderer();
}

ZelRendererState ZelLocalVlcPlayer::getActiveRendererState()
{
    QMutexLocker lock(&m_recordMutex);
    return m_state;
}

int ZelLocalVlcPlayer::setActiveRenderer(ZelRendererDescription renderer)
{
    QMutexLocker lock(&m_mutex);
    if (renderer == activeRenderer())
        return 0;
    if (!m_player)
        return -1;
    const QByteArray module = renderer.id.toUtf8();
    if (libvlc_audio_output_set(m_player, module.constData()) == -1)
        return -1;
    Logger::debug(QStringLiteral("ZelLocalVlcPlayer::setActiveRenderer(): ") + renderer.name);

    int result = 0;
    if (!renderer.location.isEmpty()) {
        result = -1;
        libvlc_audio_output_device_t *devices
            = libvlc_audio_output_device_list_get(m_engine, module.constData());
        for (libvlc_audio_output_device_t *device = devices; device; device = device->p_next) {
            if (fromEngineText(device->psz_description) == renderer.location) {
                // libVLC 3 ends the output at the stop below and makes a new
                // one at the next play: with the module's name the device is
                // kept for that one; without it, the output that
                // libvlc_audio_output_set has just made takes it now.
                libvlc_audio_output_device_set(m_player, module.constData(), device->psz_device);
                libvlc_audio_output_device_set(m_player, nullptr, device->psz_device);
                result = 0;
                break;
            }
        }
        if (devices)
            libvlc_audio_output_device_list_release(devices);
    }

    ZelRendererState state;
    {
        QMutexLocker records(&m_recordMutex);
        m_activeRenderer = renderer;
        state = m_state;
    }
    const qint64 time = libvlc_media_player_get_time(m_player);

    // The engine takes the new output at its next start. This stop is no
    // state the user should see.
    const bool followed = m_eventsAttached;
    if (followed)
        libvlc_event_detach(m_eventManager, libvlc_MediaPlayerStopped, &ZelLocalVlcPlayer::onVlcEvent, this);
    libvlc_media_player_stop(m_player);
    if (followed)
        libvlc_event_attach(m_eventManager, libvlc_MediaPlayerStopped, &ZelLocalVlcPlayer::onVlcEvent, this);

    {
        QMutexLocker records(&m_recordMutex);
        // A paused track keeps its place for the next play. A playing one
        // continues there at once; a time kept for it would send the next
        // track, or a resume, back to it.
        if (state.isPaused()) {
            if (time > 0)
                m_resumeTime = time;
        } else {
            m_resumeTime = -1;
        }
    }
    if (state.isPlaying() && libvlc_media_player_play(m_player) != -1)
        libvlc_media_player_set_time(m_player, time);
    return result;
}

QString ZelLocalVlcPlayer::resolveLocalAddress()
{
    return QStringLiteral("127.0.0.1");
}

void ZelLocalVlcPlayer::play()
{
    QMutexLocker lock(&m_mutex);
    const QVersionNumber kernel = QVersionNumber::fromString(QSysInfo::kernelVersion());
    Logger::debug(QStringLiteral("ZelLocalVlcPlayer::play(): Windows Version: \ndwMajorVersion: %1\n"
                                 "dwMinorVersion: %2\n")
                      .arg(kernel.majorVersion())
                      .arg(kernel.minorVersion())
        + QStringLiteral("dwBuildNumber: %1\ndwPlatform: %2")
              .arg(kernel.microVersion())
              .arg(QStringLiteral("Linux")));
    if (!m_player)
        return;

    if (libvlc_media_player_get_state(m_player) != libvlc_Paused
        && activeRenderer().id == QLatin1String("waveout")) {
        Logger::debug(QStringLiteral("ZelLocalVlcPlayer::play(): Doing dirty trick with volume and mute"));
        libvlc_media_player_play(m_player);
        if (libvlc_audio_set_volume(m_player, 100) == -1)
            Logger::error(QStringLiteral("ZelLocalVlcPlayer::play(): volume could not be set to 100"));
        libvlc_audio_set_mute(m_player, false);
        libvlc_media_player_stop(m_player);
    }

    if (libvlc_media_player_play(m_player) == -1) {
        Logger::message(QStringLiteral("ZelLocalVlcPlayer::play(): Error"));
        return;
    }
    qint64 resumeTime = -1;
    {
        QMutexLocker records(&m_recordMutex);
        std::swap(resumeTime, m_resumeTime);
    }
    if (resumeTime != -1)
        libvlc_media_player_set_time(m_player, resumeTime);
}

void ZelLocalVlcPlayer::stop()
{
    QMutexLocker lock(&m_mutex);
    if (!m_player)
        return;
    // A short track judged at its end was stopped then without a word (the
    // engine reports no second stop): the stop is told now.
    bool stoppedUntold = libvlc_media_player_get_state(m_player) == libvlc_Stopped;
    if (stoppedUntold) {
        QMutexLocker records(&m_recordMutex);
        stoppedUntold = !m_state.isStopped();
    }
    libvlc_media_player_stop(m_player);
    if (stoppedUntold)
        updateState(Announce::Queued);
}

void ZelLocalVlcPlayer::pause()
{
    QMutexLocker lock(&m_mutex);
    if (m_player)
        libvlc_media_player_pause(m_player);
}

void ZelLocalVlcPlayer::setTrack(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
{
    ZelFullTrackInfo current = track;
    QString address = trackUrl;
    // The media server transcodes an AIFF file to WAV when asked for the
    // same address ending in ".wav".
    if (current.track.FileName.toLower() == QLatin1String(".aiff")) {
        Logger::message(QStringLiteral("ZelLocalVlcPlayer::setTrack(): enable auto transcode to aiff file"));
        current.track.FileName = QStringLiteral(".wav");
        if (address.right(5).toLower() == QLatin1String(".aiff")) {
            address.chop(4);
            address.append(QStringLiteral("wav"));
        }
    }
    if (m_gaplessParser)
        m_gaplessParser->reset();

    // A place kept from a device switch while paused belongs to the track
    // before: the new one starts at its beginning.
    bool heldBySwitch = false;
    {
        QMutexLocker records(&m_recordMutex);
        heldBySwitch = m_resumeTime > 0 && m_state.isPaused();
        m_resumeTime = -1;
    }

    {
        QMutexLocker lock(&m_mutex);
        m_currentTrack = current;
        if (m_player) {
            // An address with a scheme is a location; only a plain path is
            // opened as a file.
            const bool hasScheme = QUrl(address).scheme().size() > 1;
            libvlc_media_t *media = hasScheme
                ? libvlc_media_new_location(m_engine, address.toUtf8().constData())
                : libvlc_media_new_path(m_engine, QFile::encodeName(address).constData());
            if (!media)
                Logger::error(
                    QStringLiteral("ZelLocalVlcPlayer::setTrack(): cannot open ") + withoutSecrets(address));
            // Without a media nothing plays, rather than the track before.
            libvlc_media_player_set_media(m_player, media);
            if (media)
                libvlc_media_release(media);
        }
    }
    // The paused state kept over a switch is no longer the engine's: the
    // track it paused is gone. Record what the engine does now.
    if (heldBySwitch && m_eventsAttached)
        updateState(Announce::Queued);

    if (!m_gaplessParser)
        return;
    if (current.album.Gapless != 0) {
        m_gaplessParser->initFromUrl(serverBaseUrl + QStringLiteral("%20!!All%20Tracks/")
            + QStringLiteral("%1.%2.gapless.xml").arg(current.track.id).arg(current.track.GaplessCount));
    } else {
        m_gaplessParser->reset();
    }
}

void ZelLocalVlcPlayer::setTrackAndPlay(
    const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track)
{
    setTrack(serverBaseUrl, trackUrl, track);
    // Only now: until the engine let go of the finished track, its thread
    // may still report going away, with the engine's state still "ended".
    // Cleared before, that report counted as the end of the handed track,
    // and the transport bar skipped it.
    {
        QMutexLocker records(&m_recordMutex);
        m_state.setAboutToFinish(false);
    }
    play();
}

void ZelLocalVlcPlayer::seek(int mode, qint64 target)
{
    Q_UNUSED(mode);
    Q_UNUSED(target);
    Logger::debug(QStringLiteral("ZelLocalVlcPlayer::seek(): Not Implemented! FixMe!"));
}

void ZelLocalVlcPlayer::seekToTime(qint64 seconds)
{
    QMutexLocker lock(&m_mutex);
    ZelTrackPositionInfo info;
    info.position = seconds;
    if (m_gaplessParser)
        m_gaplessParser->streamTimeFromTrackTime(info);
    if (m_player)
        libvlc_media_player_set_time(m_player, info.position * 1000);
}

void ZelLocalVlcPlayer::setVolume(quint32 volume)
{
    int result = -1;
    {
        QMutexLocker lock(&m_mutex);
        // Kept also when the engine has no output to take it now: the next
        // one gets it.
        if (int(volume) >= 0)
            m_chosenVolume = int(volume);
        if (m_player)
            result = libvlc_audio_set_volume(m_player, int(volume));
    }
    if (result == -1) {
        Logger::error(tr("ZelLocalVlcPlayer::setVolume(): %1").arg(volume));
        return;
    }
    emit onVolumeGetSignal(volume);
}

void ZelLocalVlcPlayer::setMute(bool mute)
{
    {
        QMutexLocker lock(&m_mutex);
        m_chosenMute = mute ? 1 : 0;
        if (m_player)
            libvlc_audio_set_mute(m_player, mute);
    }
    emit onMuteGetSignal(mute);
}

void ZelLocalVlcPlayer::attachEvents()
{
    if (m_eventsAttached || !m_eventManager)
        return;
    for (const libvlc_event_e type : followedEvents)
        libvlc_event_attach(m_eventManager, type, &ZelLocalVlcPlayer::onVlcEvent, this);
    m_eventsAttached = true;
}

void ZelLocalVlcPlayer::detachEvents()
{
    if (!m_eventsAttached)
        return;
    for (const libvlc_event_e type : followedEvents)
        libvlc_event_detach(m_eventManager, type, &ZelLocalVlcPlayer::onVlcEvent, this);
    m_eventsAttached = false;
}

void ZelLocalVlcPlayer::setActive(bool active)
{
    if (!active) {
        QMutexLocker lock(&m_mutex);
        detachEvents();
        return;
    }
    int volume = 0;
    int mute = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_player)
            return;
        // Attached once however often the output is activated: a second
        // attachment would call back twice, and outlive one detachment.
        attachEvents();
        volume = libvlc_audio_get_volume(m_player);
        mute = libvlc_audio_get_mute(m_player);
    }
    // Between a stop and the next start libVLC has no output, and answers -1
    // for both: no volume or mute to announce then.
    if (volume != -1)
        emit onVolumeGetSignal(quint32(volume));
    if (mute != -1)
        emit onMuteGetSignal(mute != 0);
    updateState(Announce::Now);
}

ZelTrackPositionInfo ZelLocalVlcPlayer::getTrackPositionInfo()
{
    ZelTrackPositionInfo info;
    {
        QMutexLocker records(&m_recordMutex);
        info = m_positionInfo;
    }
    if (m_gaplessParser) {
        m_gaplessParser->adjustPositionInfo(info);
        if (m_gaplessParser->takeTrackChanged())
            emit onActiveRendererStateChangeSignal();
    }
    return info;
}

bool ZelLocalVlcPlayer::currentTrackAdvanced()
{
    {
        QMutexLocker records(&m_recordMutex);
        if (m_engineAdvanced)
            return true;
        // The engine tells its time four times a second and reports the end
        // once the sound server holds the rest, which on a loaded machine is
        // a second or more ahead: a short track may end before any time past
        // 0 was told. Its length alone tells nothing: it is read from the
        // file's header, also of a file that cannot be decoded.
        if (m_engineLength <= 0 || m_engineLength > shortTrackMs || !m_state.isAboutToFinish())
            return false;
        if (m_shortTrackPlayed)
            return *m_shortTrackPlayed;
    }
    // The engine counts what it decoded and what reached its sound output
    // as it lets go of the stream, after it reported the end: a stop waits
    // for that. It is no stop the user made, and is not reported; the
    // ended track is done with.
    QMutexLocker lock(&m_mutex);
    bool played = false;
    if (libvlc_media_t *media = m_player ? libvlc_media_player_get_media(m_player) : nullptr) {
        const bool followed = m_eventsAttached;
        if (followed)
            libvlc_event_detach(
                m_eventManager, libvlc_MediaPlayerStopped, &ZelLocalVlcPlayer::onVlcEvent, this);
        libvlc_media_player_stop(m_player);
        if (followed)
            libvlc_event_attach(
                m_eventManager, libvlc_MediaPlayerStopped, &ZelLocalVlcPlayer::onVlcEvent, this);
        libvlc_media_stats_t statistics {};
        played = libvlc_media_get_stats(media, &statistics) && statistics.i_played_abuffers > 0;
        libvlc_media_release(media);
    }
    if (!played)
        Logger::message(QStringLiteral("ZelLocalVlcPlayer::currentTrackAdvanced(): the short track ended "
                                       "without sound decoded for an output."));
    QMutexLocker records(&m_recordMutex);
    m_shortTrackPlayed = played;
    return played;
}

ZelMediaInfo ZelLocalVlcPlayer::getMediaInfo()
{
    QMutexLocker lock(&m_mutex);
    ZelMediaInfo info;
    info.track = m_currentTrack;
    info.mediaDuration = m_player ? libvlc_media_player_get_length(m_player) : 0;
    info.trackCount = 0;
    qint64 streamTime = 0;
    {
        QMutexLocker records(&m_recordMutex);
        info.renderer = m_activeRenderer;
        streamTime = m_positionInfo.position;
    }
    if (m_gaplessParser)
        m_gaplessParser->adjustMediaInfo(info, streamTime);
    return info;
}

void ZelLocalVlcPlayer::onVlcEvent(const libvlc_event_t *event, void *data)
{
    auto *player = static_cast<ZelLocalVlcPlayer *>(data);
    switch (event->type) {
    case libvlc_MediaPlayerMediaChanged:
    case libvlc_MediaPlayerTimeChanged:
    case libvlc_MediaPlayerLengthChanged:
        player->updatePosition(event);
        break;
    case libvlc_MediaPlayerAudioVolume:
        // The first volume the output made for a start tells that it is
        // there: it may take the chosen sound now.
        if (event->u.media_player_audio_volume.volume >= 0.0f && player->m_awaitingOutput.exchange(false))
            player->restoreChosenSoundQueued();
        break;
    case libvlc_MediaPlayerPlaying:
        player->m_awaitingOutput = true;
        player->updateState(Announce::Queued);
        player->restoreChosenSoundQueued();
        break;
    case libvlc_MediaPlayerNothingSpecial:
    case libvlc_MediaPlayerOpening:
    case libvlc_MediaPlayerBuffering:
    case libvlc_MediaPlayerPaused:
    case libvlc_MediaPlayerStopped:
    case libvlc_MediaPlayerEndReached:
        player->updateState(Announce::Queued);
        break;
    default:
        break;
    }
}

void ZelLocalVlcPlayer::announceQueued(void (ZelPlaybackControllerInterface::*signal)())
{
    QMetaObject::invokeMethod(
        this, [this, signal] { (this->*signal)(); }, Qt::QueuedConnection);
}

void ZelLocalVlcPlayer::restoreChosenSoundQueued()
{
    QMetaObject::invokeMethod(
        this, [this] { restoreChosenSound(); }, Qt::QueuedConnection);
}

void ZelLocalVlcPlayer::restoreChosenSound()
{
    QMutexLocker lock(&m_mutex);
    if (!m_player)
        return;
    // -1: no output yet; its first volume report comes back here.
    if (m_chosenVolume >= 0) {
        const int volume = libvlc_audio_get_volume(m_player);
        if (volume != -1 && volume != m_chosenVolume)
            libvlc_audio_set_volume(m_player, m_chosenVolume);
    }
    if (m_chosenMute >= 0) {
        const int mute = libvlc_audio_get_mute(m_player);
        if (mute != -1 && mute != m_chosenMute)
            libvlc_audio_set_mute(m_player, m_chosenMute);
    }
}

void ZelLocalVlcPlayer::updatePosition(const libvlc_event_t *event)
{
    // Engine thread. The time and length come with their events: asking the
    // player for them here would wait for the input thread that is calling.
    {
        QMutexLocker records(&m_recordMutex);
        switch (event->type) {
        case libvlc_MediaPlayerMediaChanged:
            m_engineTime = 0;
            m_engineLength = 0;
            m_engineAdvanced = false;
            m_shortTrackPlayed.reset();
            break;
        case libvlc_MediaPlayerTimeChanged:
            m_engineTime = event->u.media_player_time_changed.new_time;
            m_engineAdvanced = m_engineAdvanced || m_engineTime > 0;
            break;
        case libvlc_MediaPlayerLengthChanged:
            m_engineLength = event->u.media_player_length_changed.new_length;
            break;
        default:
            break;
        }
        ZelTrackPositionInfo info;
        info.renderer = m_activeRenderer;
        info.trackNumber = 0;
        info.duration = m_engineLength / 1000;
        info.position = m_engineTime / 1000;
        m_positionInfo = info;
    }
    announceQueued(&ZelPlaybackControllerInterface::onTrackPositionInfoSignal);
}

void ZelLocalVlcPlayer::updateState(Announce announce)
{
    // The player's state needs only its object lock, which no thread holds
    // while it waits for another.
    const ZelRendererState next = stateFromEngine(libvlc_media_player_get_state(m_player));
    {
        QMutexLocker records(&m_recordMutex);
        if (next == m_state) {
            Logger::message(QStringLiteral(
                "ZelLocalVlcPlayer::onRendererStateChanged(): vlc callback during the same state."));
            return;
        }
        // The stop a device switch makes while paused keeps the paused state.
        if (m_state.isPaused() && next.isStopped() && m_resumeTime > 0) {
            Logger::debug(
                QStringLiteral("ZelLocalVlcPlayer::onRendererStateChanged(): Switch between soundcards. "
                               "We don't change local state."));
            return;
        }
        m_state = next;
    }
    if (announce == Announce::Now)
        emit onActiveRendererStateChangeSignal();
    else
        announceQueued(&ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal);
}
