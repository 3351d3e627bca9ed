#include "zelplaycontrolwidget.h"

#include "logger.h"
#include "zellocalvlcplayer.h"
#include "zelmediaplayer.h"
#include "zelplaybackabstractqueue.h"
#include "zelplaybackcontrollerinterface.h"
#include "zelplaybackrecords.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zelupnpcontroller.h"
#include "zelwaitcursor.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QDataStream>
#include <QFontMetrics>
#include <QHash>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {

const char *const playPicture = ":/new/MediaPlayer/pic/play.png";
const char *const pausePicture = ":/new/MediaPlayer/pic/pause.png";
const char *const soundOnPicture = ":/new/MediaPlayer/pic/soundon.png";
const char *const soundOffPicture = ":/new/MediaPlayer/pic/soundoff.png";

// What the play queue answers when its current entry has no address.
const char *const queueFailureTexts[] = { "No item selected", "No tab selected", "Wrong item selected" };

// The stored renderer holds three keys; a blob claiming many more is not ours.
constexpr quint32 maxStoredRendererKeys = 64;

constexpr int playbackStartTimeoutMs = 40000;

// A tool tip that shows text as it is: one that looks like markup would be
// laid out as rich text, so it is escaped into a paragraph of its own.
QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QHash<QString, QVariant> rendererHash(const ZelRendererDescription &renderer)
{
    QHash<QString, QVariant> hash;
    hash.insert(QStringLiteral("name"), renderer.name);
    hash.insert(QStringLiteral("uuid"), renderer.id);
    hash.insert(QStringLiteral("uri"), renderer.location);
    return hash;
}

ZelRendererDescription rendererFromHash(const QHash<QString, QVariant> &hash)
{
    ZelRendererDescription renderer;
    renderer.id = hash.value(QStringLiteral("uuid")).toString();
    renderer.name = hash.value(QStringLiteral("name")).toString();
    renderer.location = hash.value(QStringLiteral("uri")).toString();
    return renderer;
}

} // namespace

ZelPlayControlWidget::SignalBlocker::SignalBlocker(QObject *object)
    : m_object(object)
    , m_wasBlocked(object->blockSignals(true))
{ }

ZelPlayControlWidget::SignalBlocker::~SignalBlocker()
{
    m_object->blockSignals(m_wasBlocked);
}

ZelPlayControlWidget::ZelPlayControlWidget(QWidget *parent)
    : QWidget(parent)
{
    registerZelPlaybackMetaTypes();
    upnpController = new ZelUPnPController(this);
    localController = new ZelLocalVlcPlayer(this);
    construct();
}

ZelPlayControlWidget::ZelPlayControlWidget(ZelPlaybackControllerInterface *networkOutput,
    ZelPlaybackControllerInterface *localOutput, QWidget *parent)
    : QWidget(parent)
{
    registerZelPlaybackMetaTypes();
    upnpController = networkOutput;
    localController = localOutput;
    upnpController->setParent(this);
    localController->setParent(this);
    construct();
}

ZelPlayControlWidget::~ZelPlayControlWidget()
{
    // The outputs go first, while the bar is still whole: what they emit
    // while they shut down must not reach a half-destroyed bar.
    playbackStartTimer.stop();
    for (ZelPlaybackControllerInterface *output : { localController, upnpController }) {
        disconnect(output, nullptr, this, nullptr);
        delete output;
    }
    delete form;
}

void ZelPlayControlWidget::construct()
{
    form = new ZelMediaplayer;
    form->setupUi(this);
    form->rendererList->setEnabled(false);

    playbackStartTimer.setParent(this);
    playbackStartTimer.setObjectName(QStringLiteral("playbackStartTimer"));
    playbackStartTimer.setSingleShot(true);
    playbackStartTimer.setInterval(playbackStartTimeoutMs);
    playbackStartTimer.stop();
    connect(&playbackStartTimer, &QTimer::timeout, this, &ZelPlayControlWidget::stopActiveController);

    connect(form->rendererList, qOverload<int>(&QComboBox::activated), this,
        &ZelPlayControlWidget::setActiveRendererSlot);
    connect(form->trackPlayPauseButton, &QToolButton::clicked, this, [this] { onPlayPauseSlot(); });
    connect(form->trackStopButton, &QToolButton::clicked, this, [this] { onStopSlot(); });
    connect(form->trackNextButton, &QToolButton::clicked, this, [this] { onNextTrackSlot(); });
    connect(form->trackPreviousButton, &QToolButton::clicked, this, [this] { onPreviousTrackSlot(); });
    connect(form->muteButton, &QToolButton::clicked, this, &ZelPlayControlWidget::onMuteSlot);
    connect(form->volumeSlider, &QSlider::valueChanged, this, &ZelPlayControlWidget::onVolumeChangeSlot);
    connect(form->volumeSlider, &QSlider::sliderReleased, this,
        &ZelPlayControlWidget::onVolumeSliderReleasedSlot);
    connect(form->seekSlider, &QSlider::valueChanged, this, &ZelPlayControlWidget::onTrackPositionChangeSlot);
    connect(form->seekSlider, &QSlider::sliderReleased, this,
        &ZelPlayControlWidget::onTrackSeekSliderReleasedSlot);

    activeController = localController;
    localController->setActive(true);
    connectOutput(localController);
    activeController = upnpController;
    upnpController->setActive(false);
    connectOutput(upnpController);
    activeController = localController;

    controlsMenu = new QMenu(tr("Controls"), this);
    playWithMenu = controlsMenu->addMenu(tr("Play with"));
    rendererActionGroup = new QActionGroup(this);
    connect(rendererActionGroup, &QActionGroup::triggered, this,
        &ZelPlayControlWidget::setActiveRendererOnMenuActionSlot);
    auto *playPause = new QAction(tr("&Play/Pause"), controlsMenu);
    auto *stop = new QAction(tr("&Stop"), controlsMenu);
    auto *next = new QAction(tr("Ne&xt"), controlsMenu);
    auto *previous = new QAction(tr("Pre&vious"), controlsMenu);
    connect(playPause, &QAction::triggered, this, [this] { onPlayPauseSlot(); });
    connect(stop, &QAction::triggered, this, [this] { onStopSlot(); });
    connect(next, &QAction::triggered, this, [this] { onNextTrackSlot(); });
    connect(previous, &QAction::triggered, this, [this] { onPreviousTrackSlot(); });
    controlsMenu->addSeparator();
    controlsMenu->addActions({ playPause, stop, next, previous });

    trackStyleSheet
        = QStringLiteral("QWidget{background: none;}") + QStringLiteral("QLabel{background: none;}");
    idleStyleSheet = QStringLiteral("QWidget{background: url(:/new/MediaPlayer/pic/Logo-play-bar.png); "
                                    "background-repeat: none; background-position: center;}")
        + QStringLiteral("QLabel{background: none;}");
    updateTrackInfo();

    connect(localController, &ZelPlaybackControllerInterface::onDeviceListChangeSignal, this,
        &ZelPlayControlWidget::updateRendererWidgetList);
    connect(upnpController, &ZelPlaybackControllerInterface::onDeviceListChangeSignal, this,
        &ZelPlayControlWidget::updateRendererWidgetList);

    // Differing from the form's 100, this sends the stored volume to the
    // local output through onVolumeChangeSlot.
    form->volumeSlider->setValue(ZelSettings::volumeValue());

    updateRendererWidgetList();
}

void ZelPlayControlWidget::connectOutput(ZelPlaybackControllerInterface *output)
{
    connect(output, &ZelPlaybackControllerInterface::onVolumeGetSignal, this,
        &ZelPlayControlWidget::onRendererVolumeSlot);
    connect(output, &ZelPlaybackControllerInterface::onMuteGetSignal, this,
        &ZelPlayControlWidget::onRendererMuteSlot);
    connect(output, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal, this,
        &ZelPlayControlWidget::onRendererTrackPositionInfoSlot);
    connect(output, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal, this,
        &ZelPlayControlWidget::onActiveRendererStateChangedSlot);
}

void ZelPlayControlWidget::setPlaybackQueue(ZelPlaybackAbstractQueue *queue)
{
    if (!queue || playbackQueue) {
        Logger::warning(
            QStringLiteral("ZelPlayControlWidget::setPlaybackQueue(): the queue is attached once."));
        return;
    }
    playbackQueue = queue;
    playbackQueue->setActiveRenderer(activeController->getActiveRenderer());
    controlsMenu->addSeparator();
    playbackQueue->addMenusTo(controlsMenu);
    connect(playbackQueue, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal, this,
        &ZelPlayControlWidget::onPlaylistForActiveRendererChangedSlot);
    connect(playbackQueue, &ZelPlaybackAbstractQueue::forceRendererToPlayNextSong, this,
        &ZelPlayControlWidget::onNextTrackSlot);
    connect(playbackQueue, &ZelPlaybackAbstractQueue::trackChangedSignal, this,
        &ZelPlayControlWidget::onPlaylistForActiveRendererChangedSlot);
}

QMenu *ZelPlayControlWidget::getControlsMenu()
{
    return controlsMenu;
}

void ZelPlayControlWidget::setMediaServerPort(int port)
{
    mediaServerPort = port >= 1 && port <= 65535 ? port : defaultMediaServerPort;
}

int ZelPlayControlWidget::trackAddressPort() const
{
    return mediaServerPort;
}

bool ZelPlayControlWidget::hasQueue(const char *slot) const
{
    if (playbackQueue)
        return true;
    Logger::warning(
        QStringLiteral("ZelPlayControlWidget::%1(): no playback queue attached.").arg(QLatin1String(slot)));
    return false;
}

// Transport

void ZelPlayControlWidget::playSelectedSong()
{
    Logger::debug(QStringLiteral("ZelPlayControlWidget::playSelectedSong();"));
    if (!hasQueue("playSelectedSong"))
        return;
    const ZelRendererDescription renderer = activeController->getActiveRenderer();
    playbackQueue->markPlayingTrack(renderer);

    const QString trackUrl = getTrackFullURI();
    if (trackUrl.isEmpty()) {
        updateTrackInfo();
        return;
    }
    if (!activeController->getActiveRendererState().isValid())
        Logger::message(
            QStringLiteral("ZelPlayControlWidget::playSelectedSong(): Player State is undefined."));

    // The queue announces the transcoding state of this entry first, which
    // decides the file name the output gets.
    const ZelFullTrackInfo track = adjustTrackForPlayback(playbackQueue->getCurrentTrackInfo(renderer), true);
    // Asked for by the user: a new pass over the queue.
    tracksFailedInARow = 0;
    playbackProblem.clear();
    handOver(trackUrl);
    showTranscoderUse(track);
    activeController->setTrack(getServerBaseUrl(), trackUrl, track);
    playOnActiveController();
}

void ZelPlayControlWidget::handOver(const QString &trackUrl)
{
    handedTrackPlayed = false;
    lastTrackUrl = trackUrl;
    handedTrackNumber = playbackQueue->getCurrentTrackNumber();
    handedTrackPath = playbackQueue->getCurrentTrackPath(activeController->getActiveRenderer());
}

void ZelPlayControlWidget::giveUpOnTheQueue()
{
    // A station's address may carry a user name and password, or a key in
    // its query: none is shown or written to the log.
    const QString lastAddress = ZelPlaybackControllerInterface::withoutSecrets(lastTrackUrl);
    Logger::warning(
        QStringLiteral("ZelPlayControlWidget::giveUpOnTheQueue(): %1 tracks in a row ended without "
                       "playing; the last was %2. Playback stops.")
            .arg(tracksFailedInARow)
            .arg(lastAddress));
    tracksFailedInARow = 0;
    stopActiveController();
    // Said from what is known here: nothing is asked of the address's
    // server, which for a station is one on the internet.
    const bool station = !lastTrackUrl.isEmpty() && !lastTrackUrl.startsWith(getServerBaseUrl());
    if (station) {
        playbackProblem = tr("Could not play the station");
        playbackProblemDetail = tr("The station at %1 could not be played.").arg(lastAddress.left(200));
    } else {
        playbackProblem = tr("Could not play the tracks");
        playbackProblemDetail = tr("The tracks of the queue could not be played.");
    }
    updateTrackInfo();
}

void ZelPlayControlWidget::onPlayPauseSlot()
{
    if (!hasQueue("onPlayPauseSlot"))
        return;
    playbackQueue->markPlayingTrack(activeController->getActiveRenderer());
    const ZelRendererState state = activeController->getActiveRendererState();
    if (!state.isValid()) {
        Logger::message(
            QStringLiteral("ZelPlayControlWidget::onPlayPauseSlot(): Player State is undefined."));
        playbackQueue->playCurrentPage();
        playSelectedSong();
        return;
    }
    const QString name = state.isStopped() ? QStringLiteral("STOPPED")
        : state.isPaused()                 ? QStringLiteral("PAUSED")
                                           : QStringLiteral("PLAYING");
    Logger::message(tr("ZelPlayControlWidget::onPlayPauseSlot(): Player State is %1").arg(name));
    if (state.isStopped()) {
        playbackQueue->playCurrentPage();
        playSelectedSong();
    } else if (state.isPaused()) {
        playOnActiveController();
    } else if (state.isPlaying()) {
        activeController->pause();
    }
}

void ZelPlayControlWidget::onStopSlot()
{
    if (!hasQueue("onStopSlot"))
        return;
    playbackQueue->markPlayingTrack(activeController->getActiveRenderer());
    Logger::debug(QStringLiteral("ZelPlayControlWidget::onStopSlot();"));
    stopActiveController();
}

void ZelPlayControlWidget::onNextTrackSlot()
{
    Logger::debug(QStringLiteral("ZelPlayControlWidget::onNextTrackSlot();"));
    if (!hasQueue("onNextTrackSlot"))
        return;
    const ZelRendererDescription renderer = activeController->getActiveRenderer();
    playbackQueue->markPlayingTrack(renderer);
    if (stepToPlayableTrack(renderer, true))
        playSelectedSong();
    else
        markTrackPlayingOn(renderer);
}

void ZelPlayControlWidget::onPreviousTrackSlot()
{
    Logger::debug(QStringLiteral("ZelPlayControlWidget::onPreviousTrackSlot();"));
    if (!hasQueue("onPreviousTrackSlot"))
        return;
    const ZelRendererDescription renderer = activeController->getActiveRenderer();
    playbackQueue->markPlayingTrack(renderer);
    if (stepToPlayableTrack(renderer, false))
        playSelectedSong();
    else
        markTrackPlayingOn(renderer);
}

void ZelPlayControlWidget::markTrackPlayingOn(const ZelRendererDescription &renderer)
{
    // The mark went before the step, which found nothing to go to (Next on
    // the queue's last track, no repeat); no report of the output follows
    // while the track plays on, and its row stayed unmarked. Only for the
    // queue's own track: a report the queue cannot place asks for the next
    // track, which would come back here.
    const ZelRendererState state = activeController->getActiveRendererState();
    if (!state.isValid() || !(state.isPlaying() || state.isPaused()) || playbackQueue->getTracksCount() < 1)
        return;
    const ZelFullTrackInfo reported = activeController->getMediaInfo().track;
    if (tracksMatch(playbackQueue->getCurrentTrackInfo(renderer), reported))
        playbackQueue->setPlayingTrack(renderer, reported);
}

bool ZelPlayControlWidget::stepToPlayableTrack(const ZelRendererDescription &renderer, bool forward)
{
    // An entry without an address (its track left the library while queued)
    // is passed over, as often as the queue has tracks; with none to go to,
    // the queue stays on the track that plays.
    const int start = playbackQueue->getCurrentTrackNumber();
    const int tracks = qMax(1, playbackQueue->getTracksCount());
    for (int passed = 0; passed < tracks; ++passed) {
        if (!(forward ? playbackQueue->moveToNextTrack(renderer)
                      : playbackQueue->moveToPreviousTrack(renderer))) {
            if (passed > 0)
                playbackQueue->setCurrentTrackNumber(start);
            return false;
        }
        if (!getTrackFullURI().isEmpty())
            return true;
        Logger::warning(QStringLiteral(
            "ZelPlayControlWidget::stepToPlayableTrack(): No address for the track; it is passed over."));
    }
    playbackQueue->setCurrentTrackNumber(start);
    return false;
}

void ZelPlayControlWidget::playOnActiveController()
{
    activeController->play();
    waitingForPlayback = true;
    ZelWaitCursor::instance()->show(ZelWaitCursor::WaitingForPlaybackStarts);
    playbackStartTimer.start();
}

void ZelPlayControlWidget::stopActiveController()
{
    activeController->stop();
    waitingForPlayback = false;
    // A time-out left armed after a stop would stop the output again
    // 40 seconds later, whatever it plays by then.
    playbackStartTimer.stop();
    ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
}

void ZelPlayControlWidget::setNextSongToRenderer()
{
    if (!hasQueue("setNextSongToRenderer"))
        return;
    const ZelRendererDescription renderer = activeController->getActiveRenderer();
    playbackQueue->markPlayingTrack(renderer);
    // A track that ends without having played could not be played (the
    // engine reports the end of a stream it cannot open at once). One
    // shorter than the position's second may have played all the same.
    if (!handedTrackPlayed && activeController->currentTrackAdvanced())
        handedTrackPlayed = true;
    tracksFailedInARow = handedTrackPlayed ? 0 : tracksFailedInARow + 1;
    if (tracksFailedInARow >= qMax(1, playbackQueue->getTracksCount())) {
        giveUpOnTheQueue();
        return;
    }
    // An entry without an address (its track left the library while queued)
    // is passed over, as often as the queue has tracks: the output is never
    // handed an empty address, and a queue with nothing left to play stops.
    QString trackUrl;
    for (int passed = 0; trackUrl.isEmpty(); ++passed) {
        if (passed >= qMax(1, playbackQueue->getTracksCount()) || !playbackQueue->moveToNextTrack(renderer)) {
            Logger::debug(QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): No Next Track."));
            if (passed > 0)
                updateTrackInfo();
            stopActiveController();
            return;
        }
        // Repeat One stays on a track that could not be played: handed over
        // again it ends again at once, as often as the queue has tracks.
        if (passed == 0 && !handedTrackPlayed && !handedTrackPath.isEmpty()
            && playbackQueue->getCurrentTrackNumber() == handedTrackNumber
            && playbackQueue->getCurrentTrackPath(renderer) == handedTrackPath) {
            giveUpOnTheQueue();
            return;
        }
        trackUrl = getTrackFullURI();
        if (trackUrl.isEmpty())
            Logger::warning(QStringLiteral(
                "ZelPlayControlWidget::setNextSongToRenderer(): No address for the next track."));
    }
    if (!activeController->getActiveRendererState().isValid())
        Logger::message(
            QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): Player State is undefined."));
    const ZelFullTrackInfo track = adjustTrackForPlayback(playbackQueue->getCurrentTrackInfo(renderer), true);
    handOver(trackUrl);
    showTranscoderUse(track);
    activeController->setTrackAndPlay(getServerBaseUrl(), trackUrl, track);
}

void ZelPlayControlWidget::setTranscodingState(bool transcoding)
{
    this->transcoding = transcoding;
    updateTranscoderLabel();
}

void ZelPlayControlWidget::transcoderGone()
{
    transcoding = false;
    handedThroughTranscoder.reset();
    updateTranscoderLabel();
}

void ZelPlayControlWidget::showTranscoderUse(const ZelFullTrackInfo &track)
{
    const QString fileName = track.track.FileName.toLower();
    handedThroughTranscoder = fileName != QLatin1String(".radio")
        && (transcoding || track.album.Gapless != 0
            || (activeController == localController && fileName == QLatin1String(".aiff")));
    updateTranscoderLabel();
}

void ZelPlayControlWidget::updateTranscoderLabel()
{
    // The stream that plays was set up as it was handed over; a change of
    // the server's setting meanwhile applies from the next one.
    const bool on = handedThroughTranscoder.value_or(transcoding);
    form->transcodeOnOffLabel->setText(on ? tr("on") : tr("off"));
}

void ZelPlayControlWidget::setRepeatModeOnMenuActionSlot(QAction *menuAction)
{
    if (!menuAction || !hasQueue("setRepeatModeOnMenuActionSlot"))
        return;
    playbackQueue->setPlaybackMode(ZelPlaybackAbstractQueue::RepeatMode(menuAction->data().toInt()));
}

void ZelPlayControlWidget::setShuffleModeOnMenuActionSlot(QAction *menuAction)
{
    if (!menuAction || !hasQueue("setShuffleModeOnMenuActionSlot"))
        return;
    playbackQueue->setPlaybackMode(ZelPlaybackAbstractQueue::ShuffleMode(menuAction->data().toInt()));
}

// What the outputs report

void ZelPlayControlWidget::onActiveRendererStateChangedSlot()
{
    const ZelRendererState state = activeController->getActiveRendererState();
    const ZelRendererDescription renderer = activeController->getActiveRenderer();
    if (playbackQueue)
        playbackQueue->markPlayingTrack(renderer);

    QString stateText;
    if (!state.isValid() || state.isStopped()) {
        form->trackPlayPauseButton->setIcon(QIcon(QLatin1String(playPicture)));
        form->currentTrackTime->setText(QStringLiteral("0:00"));
        form->trackDuration->setText(QStringLiteral("0:00"));
        updateTrackInfo();
        // A stop reported while waiting for playback does not end the wait.
        stateText = state.isValid() ? QStringLiteral("stopped") : QStringLiteral("not valid");
    } else if (state.isPlaying() || state.isPaused()) {
        if (state.isPlaying()) {
            stateText = QStringLiteral("playing");
            form->trackPlayPauseButton->setIcon(QIcon(QLatin1String(pausePicture)));
        } else {
            stateText = QStringLiteral("paused");
            form->trackPlayPauseButton->setIcon(QIcon(QLatin1String(playPicture)));
        }
        if (waitingForPlayback) {
            ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
            playbackStartTimer.stop();
            waitingForPlayback = false;
        }
        ZelFullTrackInfo track = activeController->getMediaInfo().track;
        std::optional<qint64> queueTrack;
        if (playbackQueue && playbackQueue->setPlayingTrack(renderer, track)) {
            const ZelFullTrackInfo queued = playbackQueue->getCurrentTrackInfo(renderer);
            const qint64 current = playbackQueue->getCurrentTrackEntery(renderer).currentTrackId();
            if (tracksMatch(queued, track)) {
                track = queued;
                queueTrack = current;
                Logger::debug(
                    QStringLiteral("ZelPlayControlWidget::onActiveRendererStateChangedSlot(): Track "
                                   "found in queue. Displaying database info."));
            } else {
                // The record the output gives is shown; its number is the
                // queue's only when it names the queue's track.
                if ((track.track.id > 0 && track.track.id == current)
                    || (!track.track.Title.isEmpty() && track.track.Title == queued.track.Title))
                    queueTrack = current;
                Logger::warning(QStringLiteral("ZelPlayControlWidget::onActiveRendererStateChangedSlot(): "
                                               "TrackDoesn't found in a queue."));
            }
        }
        shownQueueTrack = queueTrack;
        updateTrackInfo(track);
    }
    Logger::debug(
        QStringLiteral("ZelPlayControlWidget::onActiveRendererStateChangedSlot(): State is ") + stateText);

    if (state.isAboutToFinish()) {
        Logger::debug(QStringLiteral(
            "ZelPlayControlWidget::onActiveRendererStateChangedSlot(): calling setNextSongToRenderer();"));
        setNextSongToRenderer();
    }
}

void ZelPlayControlWidget::onRendererTrackPositionInfoSlot()
{
    const ZelTrackPositionInfo position = activeController->getTrackPositionInfo();
    QSlider *slider = form->seekSlider;
    if (!slider->isSliderDown()) {
        const SignalBlocker blocker(slider);
        int value = slider->minimum();
        // A renderer's numbers are its own: the share is kept within the
        // track before it is scaled, so any position gives a slider value.
        if (position.duration > 0) {
            const double share = std::clamp(double(position.position) / double(position.duration), 0.0, 1.0);
            value += int(double(slider->maximum() - slider->minimum()) * share);
        }
        slider->setValue(value);
    }
    form->currentTrackTime->setText(position.positionText());
    if (!handedTrackPlayed && (position.position > 0 || activeController->currentTrackAdvanced())) {
        handedTrackPlayed = true;
        tracksFailedInARow = 0;
        playbackProblem.clear();
    }
    if (position.duration - position.position < 0) {
        form->trackDuration->setText(QStringLiteral("    "));
        slider->setEnabled(false);
    } else {
        if (!slider->isEnabled())
            slider->setEnabled(true);
        form->trackDuration->setText(position.remainingText());
    }
}

void ZelPlayControlWidget::onRendererVolumeSlot(quint32 volume)
{
    // Reports arrive queued: one the output let go of sent before the
    // switch is not the volume of the renderer chosen now.
    if (sender() && sender() != activeController) {
        Logger::debug(QStringLiteral("ZelPlayControlWidget::onRendererVolumeSlot(): volume %1 of an output "
                                     "no longer in use; not shown.")
                          .arg(volume));
        return;
    }
    QSlider *slider = form->volumeSlider;
    if (slider->isSliderDown())
        return;
    const quint32 shown = qMin<quint32>(volume, 100);
    const SignalBlocker blocker(slider);
    slider->setValue(slider->minimum() + int(shown * quint32(slider->maximum() - slider->minimum()) / 100));
}

void ZelPlayControlWidget::onRendererMuteSlot(bool mute)
{
    form->muteButton->setIcon(QIcon(QLatin1String(mute ? soundOffPicture : soundOnPicture)));
    form->muteButton->setChecked(mute);
}

// What the user does with the sliders and the mute button

void ZelPlayControlWidget::onVolumeChangeSlot(int newVolume)
{
    QSlider *slider = form->volumeSlider;
    const QString text = tr("Volume %1").arg(newVolume);
    // Shown where the user moves the slider; the stored volume set while the
    // bar is made, before any window is shown ("-kill" shows none), opens no
    // tip window.
    if (slider->isVisible())
        QToolTip::showText(QCursor::pos(), text);
    slider->setToolTip(text);
    ZelSettings::setVolumeValue(newVolume);
    // A network renderer gets one change, on release, rather than one per
    // step of a drag.
    if (slider->isSliderDown() && activeController == upnpController)
        return;
    const int range = slider->maximum() - slider->minimum();
    if (range > 0)
        activeController->setVolume(quint32((newVolume - slider->minimum()) * 100 / range));
}

void ZelPlayControlWidget::onVolumeSliderReleasedSlot()
{
    onVolumeChangeSlot(form->volumeSlider->value());
}

void ZelPlayControlWidget::onMuteSlot(bool isMuted)
{
    if (activeController->getActiveRenderer().valid)
        activeController->setMute(isMuted);
}

void ZelPlayControlWidget::onTrackPositionChangeSlot(int position)
{
    QSlider *slider = form->seekSlider;
    if (slider->isSliderDown())
        return;
    const int range = slider->maximum() - slider->minimum();
    if (range <= 0)
        return;
    const ZelTrackPositionInfo info = activeController->getTrackPositionInfo();
    activeController->seekToTime(
        qint64(double(position - slider->minimum()) / double(range) * double(info.duration)));
}

void ZelPlayControlWidget::onTrackSeekSliderReleasedSlot()
{
    onTrackPositionChangeSlot(form->seekSlider->value());
}

// Renderers

void ZelPlayControlWidget::updateRendererWidgetList()
{
    // getRenderers may announce a changed list at once, on this thread: the
    // rebuild then runs once more when this one is done.
    if (rebuildingRendererList) {
        rendererListChangedDuringRebuild = true;
        return;
    }
    rebuildingRendererList = true;
    do {
        rendererListChangedDuringRebuild = false;
        rebuildRendererWidgetList();
    } while (rendererListChangedDuringRebuild);
    rebuildingRendererList = false;
}

void ZelPlayControlWidget::rebuildRendererWidgetList()
{
    form->rendererList->clear();
    const QList<ZelRendererDescription> listedBefore = renderers;
    const QList<ZelRendererDescription> local = localController->getRenderers();
    const QList<ZelRendererDescription> network = upnpController->getRenderers();
    renderers = local + network;
    Logger::debug(QStringLiteral("ZelPlayControlWidget::updateRendererWidgetList():"));
    for (const ZelRendererDescription &renderer : std::as_const(renderers))
        form->rendererList->addItem(renderer.name);

    const ZelRendererDescription remembered = loadCurrentRenderer();
    // Only a remembered renderer that has just come is selected again: one
    // listed before is there while the user plays on another, chosen in the
    // combo box, and any list change (another renderer found, a device
    // plugged in) would stop that one and move the queue away from it.
    const bool rememberedArrived
        = (local.contains(remembered) || network.contains(remembered)) && !listedBefore.contains(remembered);

    const ZelRendererDescription active = activeController->getActiveRenderer();
    if (active.valid) {
        form->rendererList->setCurrentIndex(int(renderers.indexOf(active)));
        // The network renderer came back at another place: its queue
        // follows it there.
        if (playbackQueue && activeController == upnpController
            && playbackQueue->getActiveRenderer() != active)
            playbackQueue->setActiveRenderer(active);
    } else {
        const ZelRendererDescription localActive = localController->getActiveRenderer();
        const ZelRendererDescription networkActive = upnpController->getActiveRenderer();
        if (localActive.valid)
            setActiveRendererSlot(int(renderers.indexOf(localActive)));
        else if (networkActive.valid)
            setActiveRendererSlot(int(renderers.indexOf(networkActive)));
        else if (renderers.isEmpty())
            form->rendererList->addItem(tr("No aviable renderer"));
        else
            setActiveRendererSlot(0);
    }

    // The old actions may be on the call stack (a menu choice that made an
    // output announce a new list): they are deleted once control returns.
    for (QAction *action : rendererActionGroup->actions())
        rendererActionGroup->removeAction(action);
    for (QAction *action : playWithMenu->actions()) {
        playWithMenu->removeAction(action);
        if (action->parent() == playWithMenu)
            action->deleteLater();
    }
    auto addAction = [this](const ZelRendererDescription &renderer, QString text) {
        // Names from the network and the sound system are shown as they
        // are: a menu takes a single "&" as the mark of its shortcut key.
        auto *action = new QAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")), playWithMenu);
        action->setToolTip(renderer.id);
        action->setData(rendererHash(renderer));
        rendererActionGroup->addAction(action);
        action->setCheckable(false);
        playWithMenu->addAction(action);
    };
    for (const ZelRendererDescription &renderer : local) {
        addAction(renderer,
            renderer.location.isEmpty() ? renderer.name
                                        : renderer.name + QStringLiteral(" on ") + renderer.location);
    }
    playWithMenu->addSeparator();
    for (const ZelRendererDescription &renderer : network)
        addAction(renderer, renderer.name);

    if (rememberedArrived) {
        for (QAction *action : rendererActionGroup->actions()) {
            if (rendererFromHash(action->data().toHash()) == remembered) {
                action->trigger();
                break;
            }
        }
    }
}

int ZelPlayControlWidget::setActiveRendererSlot(int index)
{
    if (index < 0 || index >= renderers.size()) {
        Logger::error(QStringLiteral("ZelPlayControlWidget::setActiveRendererSlot: Index assert failure: ")
            + QString::number(index));
        return -1;
    }
    const ZelRendererDescription renderer = renderers.at(index);
    ZelPlaybackControllerInterface *chosen
        = index < localController->getRenderersCount() ? localController : upnpController;
    if (chosen == activeController) {
        // The renderer that plays already: nothing to change, and nothing to
        // follow anew.
        const ZelRendererDescription current = activeController->getActiveRenderer();
        if (current.valid && current == renderer) {
            form->rendererList->setCurrentIndex(index);
            return 0;
        }
    }
    if (activeController == localController && chosen != localController) {
        // This computer's output would go on sounding out of the bar's reach.
        localController->stop();
        waitingForPlayback = false;
        playbackStartTimer.stop();
        ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
    }
    activeController->setActive(false);
    form->rendererList->setCurrentIndex(index);
    activeController = chosen;
    activeController->setActive(true);
    int result = 0;
    if (activeController->setActiveRenderer(renderer) == -1) {
        Logger::error(QStringLiteral("ZelPlayControlWidget::setActiveRendererSlot: Unable to set Renderer"));
        result = -1;
    }
    if (playbackQueue)
        playbackQueue->setActiveRenderer(renderer);
    onActiveRendererStateChangedSlot();
    // The place in the track the chosen renderer plays, not the one the bar
    // showed for the renderer before.
    const ZelRendererState state = activeController->getActiveRendererState();
    if (state.isPlaying() || state.isPaused())
        onRendererTrackPositionInfoSlot();
    return result;
}

int ZelPlayControlWidget::setActiveRendererOnMenuActionSlot(QAction *menuAction)
{
    if (!menuAction)
        return -1;
    const ZelRendererDescription renderer = rendererFromHash(menuAction->data().toHash());
    saveCurrentRenderer(renderer);
    return selectRenderer(renderer);
}

int ZelPlayControlWidget::indexOfRenderer(const ZelRendererDescription &renderer) const
{
    return int(renderers.indexOf(renderer));
}

int ZelPlayControlWidget::selectRenderer(const ZelRendererDescription &renderer)
{
    const int index = indexOfRenderer(renderer);
    return setActiveRendererSlot(index < 0 ? int(renderers.size()) : index);
}

void ZelPlayControlWidget::saveCurrentRenderer(const ZelRendererDescription &renderer)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << rendererHash(renderer);
    ZelSettings::setCurrentRenderer(blob);
}

ZelRendererDescription ZelPlayControlWidget::loadCurrentRenderer()
{
    const QByteArray blob = ZelSettings::currentRenderer();
    if (blob.isEmpty())
        return ZelRendererDescription();
    // Read as the hash (or map: the same form) of QString to QVariant it was
    // written as, with the bounded readers: the file may be damaged.
    QDataStream in(blob);
    in.setVersion(ZEL_STREAM_VERSION);
    quint32 count = 0;
    in >> count;
    QHash<QString, QVariant> hash;
    if (count <= maxStoredRendererKeys) {
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QPair<QString, QVariant> pair;
            zelReadVariantPair(in, pair);
            if (in.status() == QDataStream::Ok)
                hash.insert(pair.first, pair.second);
        }
    }
    if (count > maxStoredRendererKeys || in.status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral(
            "ZelPlayControlWidget::loadCurrentRenderer(): the stored renderer is unreadable."));
        return ZelRendererDescription();
    }
    return rendererFromHash(hash);
}

// Addresses and records

QString ZelPlayControlWidget::getServerBaseUrl()
{
    QString host = ZelSettings::mediaServerAddress();
    if (host == QLatin1String("localhost"))
        host = activeController->resolveLocalAddress();
    // An IPv6 literal stands in brackets in an address, or its colons read
    // as the port's.
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(mediaServerPort)
        + QLatin1Char('/');
}

QString ZelPlayControlWidget::getTrackFullURI()
{
    if (!playbackQueue)
        return QString();
    QString path = playbackQueue->getCurrentTrackPath(activeController->getActiveRenderer());
    // A station's stream address, plain or secure, is used as it is, its
    // scheme written in any case ("HTTP://"): taken for a path on the
    // server, it played nothing and was logged whole, password and all.
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return path;
    if (path.isEmpty())
        return QString();
    for (const char *failure : queueFailureTexts) {
        if (path == QLatin1String(failure))
            return QString();
    }
    const QString url = getServerBaseUrl() + path.replace(QLatin1Char(' '), QStringLiteral("%20"));
    Logger::debug(QStringLiteral("ZelPlayControlWidget::getTrackFullURI(): ")
        + ZelPlaybackControllerInterface::withoutSecrets(url));
    return url;
}

ZelFullTrackInfo ZelPlayControlWidget::adjustTrackForPlayback(ZelFullTrackInfo track, bool forOutput) const
{
    QString &fileName = track.track.FileName;
    if (fileName == QLatin1String(".radio"))
        return track;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    fileName = dot < 0 ? QString() : fileName.mid(dot);
    if (track.track.BitsPerSample == 0)
        track.track.BitsPerSample = 16;
    if (forOutput && (transcoding || track.album.Gapless != 0))
        fileName = QStringLiteral(".wav");
    return track;
}

bool ZelPlayControlWidget::tracksMatch(const ZelFullTrackInfo &queued, const ZelFullTrackInfo &reported)
{
    if (queued.track.Title != reported.track.Title)
        return false;
    if (queued.track.id == reported.track.id)
        return true;
    // Within a gapless run an output names the track the stream has reached
    // by the title and numbers the run's document gives, and by the id of
    // the run's first track: the document has no ids. The queue has followed
    // the run to that track; on ids alone every later track of the run was
    // found nowhere in the queue, and the bar showed the stream's record (its
    // format, not the track's).
    return reported.track.TrackNumber != 0 && queued.track.TrackNumber == reported.track.TrackNumber
        && queued.track.DiscNumber == reported.track.DiscNumber;
}

// Display

void ZelPlayControlWidget::updateTrackInfo(const std::optional<ZelFullTrackInfo> &record)
{
    if (!record) {
        shownQueueTrack.reset();
        // A problem to tell is shown without the logo behind it.
        form->songInfoWidget->setStyleSheet(playbackProblem.isEmpty() ? idleStyleSheet : trackStyleSheet);
        form->trackInfo->setText(playbackProblem);
        alignTrackInfo();
        form->trackInfo->setToolTip(
            playbackProblem.isEmpty() ? tr("Select track to play") : plainToolTip(playbackProblemDetail));
        form->trackFormat->clear();
        form->trackCount->clear();
        const SignalBlocker blocker(form->seekSlider);
        form->seekSlider->setValue(form->seekSlider->minimum());
        return;
    }

    const ZelFullTrackInfo track = adjustTrackForPlayback(*record, false);
    form->songInfoWidget->setStyleSheet(trackStyleSheet);
    QString artist = track.albumArtist.Name;
    for (int i = 0; artist.isEmpty() && i < track.artists.size(); ++i)
        artist = track.artists.at(i).Name;
    QString text = track.track.Title.isEmpty() ? tr("No title") : track.track.Title;
    if (!artist.isEmpty())
        text += QStringLiteral(" - ") + artist;
    form->trackInfo->setText(text);
    alignTrackInfo();

    // A station's record may carry its stream's bit rate where a track keeps
    // its bits per sample; a station shows no bits.
    const bool radio = track.track.FileName == QLatin1String(".radio");
    QString format;
    if (track.track.BitsPerSample > 0 && !radio)
        format = QString::number(track.track.BitsPerSample) + QStringLiteral(" bit ");
    else if (track.track.SampleRate > 0)
        format = QString::number(track.track.SampleRate) + QStringLiteral(" Hz ");
    format += track.track.FileName.mid(1).toUpper();
    form->trackFormat->setText(format);

    onPlaylistForActiveRendererChangedSlot();
}

void ZelPlayControlWidget::alignTrackInfo()
{
    // A resize may come while the form is still being set up.
    if (!form || !form->trackInfo)
        return;
    QLabel *label = form->trackInfo;
    // The idle bar keeps its hint as the tool tip.
    if (!label->text().isEmpty())
        label->setToolTip(plainToolTip(label->text()));
    if (label->fontMetrics().horizontalAdvance(label->text()) > label->width())
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    else
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

void ZelPlayControlWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    alignTrackInfo();
}

void ZelPlayControlWidget::onPlaylistForActiveRendererChangedSlot()
{
    if (!playbackQueue)
        return;
    const ZelRendererState state = activeController->getActiveRendererState();
    if (!state.isPlaying() && !state.isPaused())
        return;
    int current = playbackQueue->getCurrentTrackNumber() + 1;
    const int count = playbackQueue->getTracksCount();
    if (count > 0) {
        // The number is the one of the track whose title is shown. The queue
        // moves at Next before the renderer names the new track, and an
        // output may name a track the queue does not stand on: the bar
        // showed the title of one track with the number of another.
        if (!shownQueueTrack) {
            form->trackCount->clear();
            return;
        }
        const ZelRendererDescription renderer = activeController->getActiveRenderer();
        if (*shownQueueTrack != playbackQueue->getCurrentTrackEntery(renderer).currentTrackId())
            return;
        if (current > count)
            current = 0;
        form->trackCount->setText(QStringLiteral(" %1 of %2").arg(current).arg(count));
    } else {
        form->trackCount->setText(QStringLiteral(" 1 of 1"));
    }
}
