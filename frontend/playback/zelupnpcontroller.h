#ifndef ZELUPNPCONTROLLER_H
#define ZELUPNPCONTROLLER_H

#include "zelcontrolpoint.h"
#include "zelmediacontrollerdelegate.h"
#include "zelnetworkinterface.h"
#include "zelplaybackcontrollerinterface.h"
#include "zelstreamclock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <optional>

class QTimer;
class ZelGaplessXmlParser;
class ZelMediaController;
class ZelUpnpEngine;

// The output that plays the media server's tracks on UPnP AV media renderers
// of the local network: a control point of the UPnP kit that finds the
// renderers, offers them as this output's renderers and drives the active one
// through AVTransport and RenderingControl (instance 0, channel "Master").
// What the renderer does comes back through its events and, while it plays,
// a GetPositionInfo poll every 2000 ms; between the answers the clock carries
// its place on, and within a gapless run names the track the stream has
// reached as it crosses into it. A track is handed over only once the
// renderer has taken the one handed over before; Next pressed meanwhile
// hands over only the last.
//
// Two kinds of threads enter it: the GUI thread (every operation and the
// poll) and the kit's thread (the delegate callbacks). Actions never wait for
// the network. The callbacks only update the members below under their locks
// and emit; every signal leaves after the locks are released, so a receiver
// may read the output at once. The locks are plain mutexes, taken only in
// the order renderer list, active renderer, position record, media record.
class ZelUPnPController : public ZelPlaybackControllerInterface, public ZelMediaControllerDelegate
{
    Q_OBJECT

public:
    explicit ZelUPnPController(QObject *parent = nullptr);
    ~ZelUPnPController() override;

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

    bool OnMRAdded(const ZelDeviceDataReference &device) override;
    void OnMRRemoved(const ZelDeviceDataReference &device) override;
    void OnMRStateVariablesChanged(
        const ZelServiceDataReference &service, const ZelEventVariableList &variables) override;
    void OnGetPositionInfoResult(
        int result, const ZelDeviceDataReference &device, const ZelPositionInfo *info) override;
    void OnPauseResult(int result, const ZelDeviceDataReference &device) override;
    void OnPlayResult(int result, const ZelDeviceDataReference &device) override;
    void OnSeekResult(int result, const ZelDeviceDataReference &device) override;
    void OnSetAVTransportURIResult(
        int result, const ZelDeviceDataReference &device, quint64 request) override;
    void OnStopResult(int result, const ZelDeviceDataReference &device) override;
    void OnSetVolumeResult(int result, const ZelDeviceDataReference &device) override;

    // The DIDL-Lite document handed to a renderer with a track's address
    // (UTF-8 text, no XML declaration, no white space between elements). The
    // document comes back from the renderer, so standard fields carry the
    // system's own values: upnp:originalTrackNumber the low 32 bits of the
    // track id, upnp:longDescription the file-name extension, res@bitrate the
    // BPM value and dc:creator the address of the album's gapless document.
    static QString didlFromTrackInfo(
        const ZelFullTrackInfo &track, const QString &serverBaseUrl, const QString &trackUrl);
    // A renderer's track metadata read back: the title, the album artist, the
    // track id, the extension, the BPM value, the sample rate, the bits per
    // sample and the first cover address of the document's first object. A
    // document that cannot be read, or holds no object, gives the default
    // record, and read (when given) tells which of the two it was.
    static ZelFullTrackInfo trackInfoFromDidl(const QString &didl, bool *read = nullptr);
    // The track id a media-server address names in its last segment
    // ("…/123.track.flac", "…/123.5.gapless.wav"), -1 when it names none.
    static qint64 trackIdFromUri(const QString &uri);
    // A renderer's H:MM:SS time text (hours of any width, an optional
    // fraction after ".") in whole seconds. A field that is no number counts
    // as 0; a text with one colon counts its first field as hours.
    static quint64 convertStringToTime(const QString &text);
    // This machine's address that a renderer reached through `reached`
    // (the local address of the connection that fetched its description)
    // can reach back: that address itself when an interface has it, else an
    // address of ours in its network; empty when there is none.
    static QString localAddressFor(const QHostAddress &reached, const QList<ZelNetworkInterface> &interfaces);
    // The address of the directed renderer search, "http://host:port/", from
    // the setting's "host" or "host:port" (port 1900 when absent); an empty
    // URL for an empty or malformed text.
    static QUrl directedSearchUrl(const QString &address);

public slots:
    // The poll: asks the active renderer for its position while it plays.
    void updateActiveRendererState();

private:
    // Each of these takes m_activeRendererLock itself unless it says so.
    // Hands the track to the active renderer (setTrack, and setTrackAndPlay
    // with play): the records start over for it and the SetAVTransportURI
    // goes out, the play waiting for its answer.
    void handOver(
        const QString &serverBaseUrl, const QString &trackUrl, const ZelFullTrackInfo &track, bool play);
    // Fetches the gapless document of the track's run for the renderer
    // (UUID) it was handed to, as hand-over number load. GUI thread.
    void loadGaplessDocument(
        const QString &serverBaseUrl, const ZelFullTrackInfo &track, const QString &renderer, quint64 load);
    // How the answers about a stream just handed over are told from those
    // about the stream before it (see m_staleCheck).
    struct StaleCheck
    {
        // Whether answers are followed as they come: true outside a check.
        bool followed = true;
        // The place the stream before had reached at the hand-over: from its
        // last answer to where it would be by then; none (To below From)
        // when the renderer had played nothing. Whether that stream was
        // playing, and since when the place is reckoned: a hand-over that
        // follows before any answer keeps it, moved on by the time since.
        qint64 placeBeforeFrom = 0;
        qint64 placeBeforeTo = -1;
        bool placeBeforeMoves = false;
        QElapsedTimer handedClock;
        // The last answer seen in the check (-1: none yet) and when it came.
        qint64 lastPlace = -1;
        QElapsedTimer lastClock;
        // Whether an event has named the address handed over since.
        bool handedAddressNamed = false;
    };
    // What the output knows of the renderer it drives, per renderer: what it
    // handed over and what the renderer reported of it. Each renderer plays
    // its own track; the one driven before keeps playing its own.
    struct RendererRecords
    {
        ZelRendererState state;
        bool playNextAfterStop = false;
        QString currentTrackUri;
        qint64 handedTrackSeconds = 0;
        ZelTrackPositionInfo positionInfo;
        qint64 streamPosition = 0;
        QString lastTrackMetaData;
        ZelMediaInfo mediaInfo;
        ZelFullTrackInfo handedTrack;
        QString handedTrackUri;
        bool showsHandedTrack = false;
        StaleCheck staleCheck;
        QElapsedTimer lastAnswerClock;
        QString gaplessDocument;
        quint64 gaplessLoad = 0;
    };
    // With m_activeRendererLock held: keeps the records of the renderer
    // they belong to and takes up those of the renderer (UUID) driven now,
    // empty for one never driven.
    void switchRecordsTo(const QString &renderer);
    void requestPositionInfo();
    // The poll's timer: the question goes out now, or, while the place is
    // known only to the second, at the moment within the next second when
    // its answer tells the most (ZelStreamClock::questionDelayMs); the poll
    // then goes on every 2 s from there.
    void onPollTimer();
    // GUI thread: sets the clock's timer to the moment the place next turns
    // a whole second, and at that tick passes the place on and, within a
    // gapless run, a track the stream has crossed into.
    void scheduleClockTick();
    void onClockTick();
    // With m_positionLock held: how long from nowMs until just past the
    // place's next turn of a whole second; -1 while it does not move.
    qint64 clockTickDelayMs(qint64 nowMs) const;
    // Queues a tick on the GUI thread after an answer. Only setting the
    // timer anew from there dropped the tick it replaced when the place
    // turned a second while the call waited in the queue: the questions go
    // out as the place turns a second, so their answers come just before
    // one, and a track boundary passed that way was named a second late.
    void clockMayHaveStarted();
    // With m_positionLock held; takes m_gaplessLock: the place in the
    // renderer's stream now (at nowMs on m_epoch), in whole seconds, as the
    // clock carries it on from the last answer (see heldInAnnouncedEntry).
    qint64 streamPlaceNow();
    qint64 streamPlaceAt(qint64 nowMs);
    // With m_gaplessLock held: the place (ms), or the start of the gapless
    // run's track announced last when the place lies just before it.
    qint64 heldInAnnouncedEntry(qint64 placeMs) const;
    // With m_positionLock held; takes m_gaplessLock: the entry of the
    // gapless run the stream plays at that place becomes the one announced;
    // whether it was another.
    bool announceEntryAt(qint64 streamSeconds);
    // With m_activeRendererLock held; takes m_positionLock: the clock runs
    // while the recorded state is playing, and stands still otherwise.
    // Whether it started to run.
    bool clockFollowsState();
    // A track to hand over (see handOver); its SetAVTransportURI is request.
    struct HandOverRequest
    {
        QString trackUrl;
        QString metadata;
        quint64 request = 0;
    };
    // With m_activeRendererLock held: the hand-over under way has had its
    // answers (its SetAVTransportURI, and the Play that followed it): the
    // renderer is now to show that it has taken the stream.
    void handOverAnswered();
    // With m_activeRendererLock held: the renderer has taken the stream
    // handed over (or refused it, or kept silent too long): the hand-over
    // gathered meanwhile, if any, is taken out to be sent.
    std::optional<HandOverRequest> handOverSettled();
    // Sends the SetAVTransportURI of a hand-over (from any thread, no lock
    // held); a renderer that cannot be reached settles it at once.
    void sendHandOver(const ZelDeviceDataReference &device, const HandOverRequest &handOver);
    // GUI thread: a renderer that showed nothing of the stream handed over
    // within the time allowed is taken to have settled.
    void onSettleTimeout();
    struct SeekRequest
    {
        ZelDeviceDataReference device;
        QString unit;
        QString target;
    };
    // One seek at a time goes to the renderer: one asked while another is
    // under way waits, in place of any that waited before it, until that
    // one is answered. A seek that cannot be sent is no longer under way.
    void requestSeek(const ZelDeviceDataReference &device, const QString &unit, const QString &target);
    void sendSeek(const SeekRequest &request);
    // Passes on a volume the renderer (device) reported or took, from the
    // GUI thread, when that renderer is still the one driven then.
    void announceVolume(const ZelDeviceDataReference &device, quint32 volume);
    // Sends a volume change; one that cannot be sent is no longer under way.
    void sendVolume(const ZelDeviceDataReference &device, int volume);
    // With m_activeRendererLock held: what was under way with the renderer
    // driven before is forgotten.
    void forgetActionsUnderway();
    // With m_activeRendererLock held.
    void subscribeRendererEvents();
    void unsubscribeRendererEvents();
    // Takes m_mediaInfoLock.
    void setCurrentTrackInfo(const ZelFullTrackInfo &track);
    // With m_mediaInfoLock held: the media record takes the track handed
    // over when the renderer has named no track since and plays the address
    // it was handed (or names none); whether it did.
    bool showHandedTrackIfUnnamed();
    // With m_mediaInfoLock held: the renderer names another address than
    // the one handed over; the handed track is no longer shown as what it
    // plays. Whether it was.
    bool forgetHandedTrackShown();
    void startDirectedSearch();
    // The active renderer, or null.
    ZelDeviceDataReference activeDevice();

    // Written by the GUI thread, read by the callbacks.
    std::atomic<bool> m_isActive { false };
    // Under m_activeRendererLock. Each SetAVTransportURI is numbered; a play
    // waits for the answer to the latest one (m_awaitedUri, 0 once it has
    // come), and only that answer releases or drops it.
    quint64 m_uriRequests = 0;
    quint64 m_awaitedUri = 0;
    bool m_playPending = false;
    ZelControlPointReference m_controlPointRef;
    ZelUpnpEngine *m_upnp = nullptr;
    ZelMediaController *m_mediaController = nullptr;
    // The active renderer's services while subscribed; under
    // m_activeRendererLock.
    ZelServiceDataReference m_avTransportService;
    ZelServiceDataReference m_renderingControlService;
    QMutex m_renderersLock;
    QList<ZelDeviceDataReference> m_renderers;
    QMutex m_activeRendererLock;
    ZelDeviceDataReference m_activeRenderer;
    // The UUID of the renderer the records below belong to (empty before
    // the first is driven), and the records of the others driven before;
    // under m_activeRendererLock.
    QString m_recordsOf;
    QHash<QString, RendererRecords> m_otherRecords;
    ZelRendererState m_rendererState;
    // Whether a stop of the renderer is the end of a track this output gave
    // it: set by setTrack and play, cleared by stop and when the renderer
    // turns out to play another controller's track.
    std::atomic<bool> m_playNextAfterStop { false };
    QString m_currentTrackUri;
    // The renderer a seek was sent to and has not answered yet (null: none),
    // and the one asked for meanwhile; under m_activeRendererLock. Only that
    // renderer's answer lets the next one go, and a switch of renderer
    // forgets both: the new renderer is served at once.
    ZelDeviceDataReference m_seekUnderway;
    SeekRequest m_waitingSeek;
    // The renderer a volume change was sent to and has not answered yet
    // (null: none), and the latest volume asked for meanwhile (-1: none),
    // sent once it is answered: one change at a time reaches the renderer.
    // Until the answer the renderer's reports tell a volume from before the
    // change, and are not passed on. A switch of renderer forgets them.
    // Under m_activeRendererLock.
    ZelDeviceDataReference m_volumeChangeUnderway;
    int m_sentVolume = -1;
    int m_waitingVolume = -1;
    ZelDeviceDataReference m_waitingVolumeRenderer;
    // Plays sent to the active renderer and not answered yet; under
    // m_activeRendererLock.
    int m_playsUnderway = 0;
    // Whether the renderer's reports are known to be of the track handed
    // over last: false from the hand-over until an event of the renderer
    // names the track's address, or a position answer comes that was asked
    // for once the renderer had answered the hand-over and its Play. A
    // report from before is of the stream it played before: its place in
    // that stream, read against the new track's gapless run, named a track
    // the new one is not. It closes in the same step that records the new
    // address and numbers the SetAVTransportURI whose answer it waits for,
    // so no report finds it closed with nothing to wait for. Under
    // m_activeRendererLock.
    bool m_reportsOfHandedTrack = true;
    // The length in seconds of the track handed over, as the library knows
    // it; 0 for a gapless run, whose stream is longer. Under
    // m_activeRendererLock.
    qint64 m_handedTrackSeconds = 0;
    // A seek decided where the track's end stands; the position answer that
    // comes next may have been asked for before it, and does not undo that.
    // Under m_activeRendererLock.
    bool m_answerMayPrecedeSeek = false;
    // Until the renderer is known to play the stream handed over last, an
    // answer about its address is dropped when it tells the place the
    // stream before had reached, or a place that stands still while the
    // clock moves: gmediarender answers with the place of the stream before
    // until the new one plays, and read against the new run's track list
    // that place named one of its later tracks, which the bar showed and the
    // queue moved to. Any other answer is taken, and two answers in a row
    // that move on with the clock, or an event naming the address handed
    // over as playing, end the check. A bound on how far the new stream can
    // have got instead locked out a renderer that plays on (handed the
    // address it plays already), one sought on its own just after the
    // hand-over and one that reports a little ahead: the bar stayed at 0:00
    // and the run's end read as the user's stop. Under m_activeRendererLock.
    StaleCheck m_staleCheck;
    // When the last answer taken came; under m_activeRendererLock.
    QElapsedTimer m_lastAnswerClock;
    QMutex m_positionLock;
    ZelTrackPositionInfo m_positionInfo;
    QMutex m_mediaInfoLock;
    ZelMediaInfo m_mediaInfo;
    // The track last handed over and its address, under m_mediaInfoLock
    // (written with m_activeRendererLock held as well): what a renderer that
    // keeps no metadata plays while it plays that address, and the address
    // an event must name for its values about the track to be taken.
    ZelFullTrackInfo m_handedTrack;
    QString m_handedTrackUri;
    // The last few addresses handed over before m_handedTrackUri: until the
    // renderer reports the one handed over last, a report naming one of
    // them is of its stream before, not another controller's. Under
    // m_mediaInfoLock.
    QStringList m_earlierHandedUris;
    // Whether the media record holds m_handedTrack because the renderer has
    // not named what it plays; under m_mediaInfoLock.
    bool m_showsHandedTrack = false;
    // The clock's time base, started at construction and only read since.
    QElapsedTimer m_epoch;
    // The renderer's place in its stream as the clock carries it on between
    // answers, when the last position question went out (on m_epoch), and
    // whether it is still out; under m_positionLock.
    ZelStreamClock m_clock;
    qint64 m_positionAskedMs = 0;
    bool m_positionQuestionOut = false;
    // The entry of the gapless run last announced as the one that plays
    // (NoEntry outside a run); under m_gaplessLock.
    int m_announcedEntry = -1;
    // The clock's tick, the poll's question put off to its moment, and the
    // settling time-out; GUI thread.
    QTimer *m_clockTimer = nullptr;
    QTimer *m_questionTimer = nullptr;
    QTimer *m_settleTimer = nullptr;
    // A renderer handed a new address while it still sets up the stream
    // before may lock up for good (Rygel's, while it finds out what the
    // stream holds): a hand-over goes out only once the one before has been
    // answered, its Play too, and the renderer has shown that it took the
    // stream (a transport state, or a place past the start of it), or has
    // been silent for settleTimeoutMs. One asked for meanwhile is gathered,
    // each in place of the one before, and only the last goes out. Under
    // m_activeRendererLock.
    enum class HandOverPhase { Settled, Answering, Settling };
    HandOverPhase m_handOverPhase = HandOverPhase::Settled;
    // The SetAVTransportURI sent last and not answered (0: none), and its
    // address.
    quint64 m_sentUri = 0;
    QString m_sentUriText;
    QElapsedTimer m_settlingClock;
    std::optional<HandOverRequest> m_gatheredHandOver;
    // Belongs to the output's parent (to the output when it has none).
    QPointer<QTimer> m_timer;
    // The last track metadata text the renderer reported, and the position
    // in the renderer's stream as it reported it; under m_positionLock.
    QString m_lastTrackMetaData;
    qint64 m_streamPosition = 0;
    // The track list of the gapless run the renderer plays, empty outside
    // one, and the document it was read from; under m_gaplessLock, taken
    // after every other lock.
    QMutex m_gaplessLock;
    ZelGaplessXmlParser *m_gapless = nullptr;
    QString m_gaplessDocument;
    // Numbers the hand-overs, and the one whose document the records await,
    // so a late answer for a track handed over before is dropped; under
    // m_activeRendererLock.
    quint64 m_gaplessLoads = 0;
    quint64 m_gaplessLoad = 0;
};

#endif // ZELUPNPCONTROLLER_H
