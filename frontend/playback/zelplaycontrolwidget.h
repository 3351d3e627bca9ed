#ifndef ZELPLAYCONTROLWIDGET_H
#define ZELPLAYCONTROLWIDGET_H

#include "zelfulltrackinfo.h"
#include "zelrendererdescription.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QResizeEvent;
class ZelMediaplayer;
class ZelPlaybackAbstractQueue;
class ZelPlaybackControllerInterface;

// The transport bar of the main window: play/pause, stop, next and previous,
// the seek and volume sliders with mute, the now-playing text with the
// track's format and its place in the queue, the active renderer and the
// transcoding indicator; it also builds the "Controls" menu with its
// "Play with" renderer chooser.
//
// It owns both playback outputs (the network one and the local one), keeps
// exactly one active and reaches them only through their interface. Both stay
// connected for the bar's life; the outputs may signal from threads of their
// own, so every slot runs queued on the GUI thread and reads the active
// output again. The play queue (the library area) decides which track plays
// next; the bar builds the media server's address of that track and hands it
// to the active output.
class ZelPlayControlWidget : public QWidget
{
    Q_OBJECT

public:
    // Blocks an object's signals for its own life and then restores the
    // blocking it found, so a slider moved to show the output's position or
    // volume never sends a seek or a volume change back.
    class SignalBlocker : public QObject
    {
    public:
        explicit SignalBlocker(QObject *object);
        ~SignalBlocker() override;

    private:
        QObject *m_object;
        bool m_wasBlocked;
    };

    // The media server's port until setMediaServerPort gives another.
    static constexpr int defaultMediaServerPort = 56565;

    // Makes the network output and the local output.
    explicit ZelPlayControlWidget(QWidget *parent = nullptr);
    // Takes the two outputs given (network, local) in their place; the bar
    // becomes their parent.
    ZelPlayControlWidget(ZelPlaybackControllerInterface *networkOutput,
        ZelPlaybackControllerInterface *localOutput, QWidget *parent = nullptr);
    ~ZelPlayControlWidget() override;

    // Attaches the play queue, once, before the bar is used.
    void setPlaybackQueue(ZelPlaybackAbstractQueue *queue);
    // The "Controls" menu for the main window's menu bar.
    QMenu *getControlsMenu();
    // The port of the media server's track addresses; a value outside 1 to
    // 65535 gives the default.
    void setMediaServerPort(int port);
    int trackAddressPort() const;

public slots:
    void playSelectedSong();
    void onPlayPauseSlot();
    void onStopSlot();
    void onNextTrackSlot();
    void onPreviousTrackSlot();
    void setTranscodingState(bool transcoding);
    // No server, so no transcoder: the label says "off" until a server's
    // setting or a stream handed over says otherwise. The stream handed over
    // last came through the server, and went with it.
    void transcoderGone();

private slots:
    void onVolumeChangeSlot(int newVolume);
    void onVolumeSliderReleasedSlot();
    void onMuteSlot(bool isMuted);
    void onTrackPositionChangeSlot(int position);
    void onTrackSeekSliderReleasedSlot();
    void onRendererVolumeSlot(quint32 volume);
    void onRendererMuteSlot(bool mute);
    void onRendererTrackPositionInfoSlot();
    void onActiveRendererStateChangedSlot();
    void updateRendererWidgetList();
    int setActiveRendererSlot(int index);
    int setActiveRendererOnMenuActionSlot(QAction *menuAction);
    void setRepeatModeOnMenuActionSlot(QAction *menuAction);
    void setShuffleModeOnMenuActionSlot(QAction *menuAction);
    void onPlaylistForActiveRendererChangedSlot();
    void playOnActiveController();
    void stopActiveController();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void construct();
    void connectOutput(ZelPlaybackControllerInterface *output);
    void rebuildRendererWidgetList();
    // Logs that a transport slot ran before the queue was attached.
    bool hasQueue(const char *slot) const;
    void setNextSongToRenderer();
    // Next or previous, to the nearest entry of the queue that has an
    // address; false (the queue as it was) when there is none.
    bool stepToPlayableTrack(const ZelRendererDescription &renderer, bool forward);
    // Next or Previous with nothing to go to: the track plays on, and its
    // row is marked again, as the output's report of it marks it.
    void markTrackPlayingOn(const ZelRendererDescription &renderer);
    // A track is handed to the output: it has not played yet.
    void handOver(const QString &trackUrl);
    // The transcoder label says whether the transcoder serves the stream
    // handed over (track as handed): a gapless album's run, any track while
    // the server transcodes, an AIFF file played here; a station or a file
    // served as it is shows "off". Before a hand-over, the server's setting.
    void showTranscoderUse(const ZelFullTrackInfo &track);
    void updateTranscoderLabel();
    // Every track of the queue ended in a row without playing: stops, and
    // says so, naming a station that could not be played.
    void giveUpOnTheQueue();
    QString getServerBaseUrl();
    QString getTrackFullURI();
    void updateTrackInfo(const std::optional<ZelFullTrackInfo> &track = std::nullopt);
    void alignTrackInfo();
    ZelFullTrackInfo adjustTrackForPlayback(ZelFullTrackInfo track, bool forOutput) const;
    // Whether the track an output reports is the queue's current one.
    static bool tracksMatch(const ZelFullTrackInfo &queued, const ZelFullTrackInfo &reported);
    int indexOfRenderer(const ZelRendererDescription &renderer) const;
    int selectRenderer(const ZelRendererDescription &renderer);
    void saveCurrentRenderer(const ZelRendererDescription &renderer);
    ZelRendererDescription loadCurrentRenderer();

    ZelMediaplayer *form = nullptr;
    QMenu *controlsMenu = nullptr;
    QMenu *playWithMenu = nullptr;
    QActionGroup *rendererActionGroup = nullptr;
    ZelPlaybackControllerInterface *activeController = nullptr;
    bool transcoding = false;
    // Whether the transcoder serves the stream handed over last; none yet.
    std::optional<bool> handedThroughTranscoder;
    ZelPlaybackControllerInterface *upnpController = nullptr;
    ZelPlaybackControllerInterface *localController = nullptr;
    bool waitingForPlayback = false;
    ZelPlaybackAbstractQueue *playbackQueue = nullptr;
    QList<ZelRendererDescription> renderers;
    QString idleStyleSheet;
    QString trackStyleSheet;
    QTimer playbackStartTimer;
    int mediaServerPort = defaultMediaServerPort;
    // A rebuild of the renderer list is running; a change announced meanwhile
    // (an output may announce one from inside getRenderers) runs one more
    // rebuild after it instead of entering it.
    bool rebuildingRendererList = false;
    bool rendererListChangedDuringRebuild = false;
    // Whether the track handed over last has played (a position past its
    // start was reported), and how many handed over since one last played
    // ended without playing: a queue whose files are all gone stops after
    // one pass instead of racing through it for ever.
    bool handedTrackPlayed = false;
    int tracksFailedInARow = 0;
    QString lastTrackUrl;
    // Where the track handed over stands in the queue, to tell whether the
    // queue moved on from it.
    int handedTrackNumber = 0;
    QString handedTrackPath;
    // The queue's track whose title the bar shows (its id), none when the
    // title is of no track of the queue or no title is shown: the counter
    // tells that track's place only.
    std::optional<qint64> shownQueueTrack;
    // Shown on the idle bar after the queue was given up, in short and
    // (as the tool tip) in full.
    QString playbackProblem;
    QString playbackProblemDetail;
};

#endif // ZELPLAYCONTROLWIDGET_H
