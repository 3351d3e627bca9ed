// The local output on the real libVLC, playing short WAV files from a small
// HTTP server on loopback through ALSA's null device (the test's HOME routes
// the default device there), with no sound server.

#include "zellocalvlcplayer.h"

#include "hangwatchdog.h"
#include "logcapture.h"
#include "mediahttp.h"
#include "zelgaplessxmlparser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <vlc/vlc.h>

#include <chrono>
#include <memory>

namespace {
// Milliseconds. The QTRY macros return as soon as their condition holds, so this upper bound is
// spent in full only when a test is about to fail.
constexpr int longWait = 30000;

// FileName carries just the extension, with its dot, while trackPath() takes the extension without
// one. The album fields stay at their defaults, which the output treats as not gapless; the
// gapless test sets them itself.
ZelFullTrackInfo trackRecord(qint64 id, const QString &extension = QStringLiteral(".wav"))
{
    ZelFullTrackInfo track;
    track.track.id = id;
    track.track.FileName = extension;
    track.track.Title = QStringLiteral("Track %1").arg(id);
    return track;
}

// Relative to the server's base address, which ends in a slash. The "%20" escapes survive arg()
// because it fills the lowest marker first: %1 takes the id, %2 the extension, and "%20" reads as
// marker 20, which no argument reaches. trackPath(3) gives "%20!!All%20Tracks/3.0.track.wav".
QString trackPath(qint64 id, const QString &extension = QStringLiteral("wav"))
{
    return QStringLiteral("%20!!All%20Tracks/%1.0.track.%2").arg(id).arg(extension);
}

// Asks the engine itself rather than the output, so a test can tell the device in use from the
// device that was merely recorded. The result is libVLC's device identifier, such as "null", not
// the description that ZelRendererDescription::location holds.
QString engineDevice(ZelLocalVlcPlayer &player)
{
    // The string belongs to the caller and may be null when there is no device to name. It is
    // copied into the QString before it is released, and null becomes an empty string.
    char *device = libvlc_audio_output_device_get(player.mediaPlayer());
    const QString result = QString::fromUtf8(device ? device : "");
    libvlc_free(device);
    return result;
}

// Counts one engine event on the player, through a listener of the test's
// own. libVLC calls listeners in the order they were attached, so once this
// one has counted an event the output has handled it too.
class EngineEventCount
{
public:
    // The promise about order covers listeners attached earlier, so the counter has to be built
    // after setActive(true), as playsATrackToItsEnd() does.
    EngineEventCount(libvlc_media_player_t *player, libvlc_event_e type)
        : m_manager(libvlc_media_player_event_manager(player))
        , m_type(type)
    {
        // Registers the object's own address as user data, so the object must stay where it is
        // until the destructor has detached it.
        libvlc_event_attach(m_manager, m_type, &EngineEventCount::onEvent, this);
    }
    // libVLC finds the listener by the same event type, callback and data that attached it. The
    // counter must go before its player, whose event manager it uses; declaring it after the
    // player in a test gives that order.
    ~EngineEventCount() { libvlc_event_detach(m_manager, m_type, &EngineEventCount::onEvent, this); }

    // Pairs with the release in onEvent(): a test that sees the new count also sees what the
    // engine's thread wrote before it.
    int count() const { return m_count.loadAcquire(); }

private:
    // Runs on a thread of libVLC while the test polls count() on its own. It does no more than
    // raise the atomic, since calling libVLC from inside one of its events can deadlock.
    static void onEvent(const libvlc_event_t *, void *data)
    {
        static_cast<EngineEventCount *>(data)->m_count.fetchAndAddRelease(1);
    }

    // Borrowed from the media player, so it is not released here.
    libvlc_event_manager_t *m_manager;
    libvlc_event_e m_type;
    QAtomicInt m_count;
};

// Every state the output announced, read when the announcement arrives.
class StateLog : public QObject
{
public:
    // The log is the connection's context object, so the connection ends with the log. The state
    // is read back from the player because the signal is used here merely as a cue. No Q_OBJECT is
    // needed, as the class declares no signals or slots of its own.
    explicit StateLog(ZelLocalVlcPlayer &player)
    {
        connect(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal, this,
            [this, &player] { states.append(player.getActiveRendererState()); });
    }

    // The end mark has to match exactly, it is not ignored by default. After the states "playing"
    // and "playing, about to finish", count(isPlaying) is 1 and count(isPlaying, true) is 1 as
    // well, not 2.
    int count(bool (ZelRendererState::*test)() const, bool aboutToFinish = false) const
    {
        int n = 0;
        for (const ZelRendererState &state : states)
            n += (state.*test)() && state.isAboutToFinish() == aboutToFinish;
        return n;
    }

    // Kept in order of arrival. Its size also serves to show that a call announced nothing.
    QList<ZelRendererState> states;
};
} // namespace

// Each test builds its own player and drives it through the public interface, then compares three
// views: what the player reports, what it signals, and what libVLC says when asked directly
// through mediaPlayer() or engine(). The HTTP server and the two device descriptions are shared;
// initTestCase() must have filled them. Engine events arise on libVLC's threads, so tests wait
// with QTRY macros or call processEvents() to let queued announcements arrive before they count
// them.
class TestZelLocalVlcPlayer : public QObject
{
    Q_OBJECT

private:
    // Built in initTestCase() together with the body it serves by default, and taken down in
    // cleanupTestCase().
    std::unique_ptr<MediaHttp> m_http;
    // The ALSA device whose description starts with "Discard"; the engine knows it as "null".
    ZelRendererDescription m_nullDevice;
    // The ALSA device called "default", which the .asoundrc written by initTestCase() turns into a
    // second discarding device. Two devices are needed to switch between.
    ZelRendererDescription m_defaultDevice;

    // Fetches the state anew at each poll and applies the given member test to it. The event loop
    // runs between polls, which lets state changes queued by the engine's thread come through.
    void waitForState(ZelLocalVlcPlayer &player, bool (ZelRendererState::*test)() const)
    {
        QTRY_VERIFY_WITH_TIMEOUT((player.getActiveRendererState().*test)(), longWait);
    }

    // Starts the track on the device and waits until its time has passed
    // the given engine time.
    void playUntil(ZelLocalVlcPlayer &player, qint64 id, qint64 engineTime)
    {
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(id), trackRecord(id));
        waitForState(player, &ZelRendererState::isPlaying);
        // Taken from the engine, in milliseconds, because the output's own position is in whole
        // seconds and could not tell 300 from 900. Waiting for the time as well as the state shows
        // that audio is really moving.
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_time(player.mediaPlayer()) >= engineTime, longWait);
    }

private slots:
    // The ALSA file and the PulseAudio variable must be in place before the first player starts
    // libVLC, or the real sound setup of the machine would be used. A failure here makes Qt Test
    // skip the test functions.
    void initTestCase()
    {
        // The default ALSA device discards what it gets; no sound server
        // answers, so libVLC falls back from PulseAudio to ALSA.
        QFile asoundrc(QDir::home().filePath(QStringLiteral(".asoundrc")));
        // Opening for writing replaces whatever .asoundrc the home directory had, so HOME has to
        // be a directory made for the test.
        QVERIFY(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write("pcm.!default {\n    type null\n}\n");
        asoundrc.close();
        qputenv("PULSE_SERVER", "unix:" + QDir::home().filePath(QStringLiteral("no-sound-server")).toUtf8());

        // Thirty seconds of silence answer the requests that have no document of their own, which
        // leaves room for pausing, seeking and switching. Track 3 gets two seconds, so that a test
        // can wait for its end. The server is given the path as it is requested, with the leading
        // slash that trackPath() omits.
        m_http = std::make_unique<MediaHttp>(silentWav(30));
        m_http->setDocument("/%20!!All%20Tracks/3.0.track.wav", silentWav(2));

        ZelLocalVlcPlayer player;
        // The descriptions are copied from a real listing, so setActiveRenderer() later gets
        // exactly what a user of the list would pass.
        for (const ZelRendererDescription &renderer : player.getRenderers()) {
            if (renderer.id == QLatin1String("alsa") && renderer.location == QLatin1String("default"))
                m_defaultDevice = renderer;
            else if (renderer.id == QLatin1String("alsa")
                && renderer.location.startsWith(QLatin1String("Discard")))
                m_nullDevice = renderer;
        }
        // A member that found no match has not been marked valid, so this stops the run early
        // instead of letting the device tests fail one after another.
        QVERIFY2(m_nullDevice.valid && m_defaultDevice.valid, "ALSA lists no null and default device");
    }

    void cleanupTestCase() { m_http.reset(); }

    // Builds the expected list straight from libVLC and compares it with the output's, entries and
    // order alike.
    void listsOneRendererPerDevice()
    {
        // Must capture before the player exists: the constructor already fills the list, and lines
        // logged on the way are checked below.
        LogCapture log;
        ZelLocalVlcPlayer player;
        // Until a renderer is chosen the output reports a placeholder that is not valid, so it
        // cannot be mistaken for a listed device.
        const ZelRendererDescription placeholder = player.getActiveRenderer();
        QCOMPARE(placeholder.id, QStringLiteral("Local"));
        QCOMPARE(placeholder.name, QStringLiteral("Local VLC Player"));
        QCOMPARE(placeholder.location, QStringLiteral("localhost"));
        QVERIFY(!placeholder.valid);
        QCOMPARE(player.resolveLocalAddress(), QStringLiteral("127.0.0.1"));
        QVERIFY(log.anyContains(QStringLiteral("ZelLocalVlcPlayer::logSomeInformationAboutVlc():Version: ")
            + QString::fromUtf8(libvlc_get_version())));

        QSignalSpy changed(&player, &ZelPlaybackControllerInterface::onDeviceListChangeSignal);
        const QList<ZelRendererDescription> renderers = player.getRenderers();
        // Unchanged since the constructor filled it.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(player.getRenderersCount(), renderers.size());

        // What the engine offers, as the output should list it.
        QList<ZelRendererDescription> expected;
        // Both libVLC lists are linked lists the caller has to release. Names are copied into
        // QStrings before that happens.
        libvlc_audio_output_t *outputs = libvlc_audio_output_list_get(player.engine());
        for (libvlc_audio_output_t *output = outputs; output; output = output->p_next) {
            ZelRendererDescription renderer;
            renderer.id = QString::fromUtf8(output->psz_name);
            renderer.name = QString::fromUtf8(output->psz_description);
            libvlc_audio_output_device_t *devices
                = libvlc_audio_output_device_list_get(player.engine(), output->psz_name);
            // One entry per device, each with the module's id and name: a module with three
            // devices gives three entries that differ in location alone.
            for (libvlc_audio_output_device_t *device = devices; device; device = device->p_next) {
                renderer.location = QString::fromUtf8(device->psz_description);
                expected.append(renderer);
            }
            libvlc_audio_output_device_list_release(devices);
            // A module without a device list still gets one entry, with an empty location, unless
            // it is one of the dummy outputs named here.
            if (!devices
                && !QStringList { "adummy", "amem", "afile", "aout_file", "dummy" }.contains(renderer.id))
                expected.append(renderer);
        }
        libvlc_audio_output_list_release(outputs);
        QCOMPARE(renderers, expected);

        QStringList ids;
        for (const ZelRendererDescription &renderer : renderers) {
            // The expected entries above never set kind or valid, so these two fields need their
            // own check.
            QCOMPARE(renderer.kind, QStringLiteral("LocalRenderer"));
            QVERIFY(renderer.valid);
            ids.append(renderer.id);
        }
        QVERIFY(ids.contains(QStringLiteral("alsa")));
        for (const char *filtered : { "adummy", "amem", "afile" }) {
            QVERIFY2(!ids.contains(QLatin1String(filtered)), filtered);
            QVERIFY(log.anyContains(
                QStringLiteral("ZelLocalVlcPlayer::filterRenderer(): detect dummy output: ")));
        }
        QVERIFY(
            log.anyContains(QStringLiteral("ZelLocalVlcPlayer::checkForNewAudioOutputs(): device: null: ")));
    }

    // Follows the two-second track from start to end. The end does not turn the state into
    // "stopped": it stays playing and gains the about-to-finish mark, and that combination may be
    // announced once.
    void playsATrackToItsEnd()
    {
        LogCapture log;
        ZelLocalVlcPlayer player;
        QVERIFY(player.setActiveRenderer(m_nullDevice) == 0);
        player.setActive(true);
        StateLog states(player);
        QSignalSpy positions(&player, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal);

        // The end and the stop that follows are counted separately, because the number of
        // announcements is final only after the output has handled both.
        EngineEventCount ended(player.mediaPlayer(), libvlc_MediaPlayerEndReached);
        EngineEventCount stopped(player.mediaPlayer(), libvlc_MediaPlayerStopped);

        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(3), trackRecord(3));
        waitForState(player, &ZelRendererState::isPlaying);
        QVERIFY(!player.getActiveRendererState().isAboutToFinish());

        // A playing state that repeats is not announced again.
        const int announced = int(states.states.size());
        // Activating again makes the output look at the engine's state once more. It equals the
        // recorded one, so the result is a log line in place of a signal.
        player.setActive(true);
        QCOMPARE(states.states.size(), announced);
        QVERIFY(log.contains(QStringLiteral(
            "ZelLocalVlcPlayer::onRendererStateChanged(): vlc callback during the same state.")));

        // After the end libVLC reports a stop while the player still reads
        // "ended": the same state, announced once.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1 && stopped.count() == 1, longWait);
        // Delivers what the engine's thread has queued so far, so that a second announcement would
        // already show as a count of 2 below.
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(states.count(&ZelRendererState::isPlaying, true), 1, longWait);
        QVERIFY(player.getActiveRendererState().isPlaying());
        QVERIFY(player.getActiveRendererState().isAboutToFinish());
        QVERIFY(positions.size() > 0);
        // Two units for one length: the position info counts seconds, the media info milliseconds.
        QCOMPARE(player.getTrackPositionInfo().duration, 2);
        QCOMPARE(player.getMediaInfo().mediaDuration, 2000);
        QCOMPARE(player.getMediaInfo().track.track.id, 3);
        QCOMPARE(player.getMediaInfo().renderer, m_nullDevice);
        QCOMPARE(player.getTrackPositionInfo().renderer, m_nullDevice);

        // The next track clears the end mark before it starts.
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(1), trackRecord(1));
        // Read without running the event loop in between, so setTrackAndPlay() itself has to clear
        // the mark.
        QVERIFY(!player.getActiveRendererState().isAboutToFinish());
        waitForState(player, &ZelRendererState::isPlaying);
        player.stop();
        waitForState(player, &ZelRendererState::isStopped);
    }

    // Takes the thirty-second track through play, pause, resume and seek, checking the output's
    // whole seconds against the engine's milliseconds.
    void positionAdvancesAndPauseResumes()
    {
        ZelLocalVlcPlayer player;
        player.setActive(true);
        QSignalSpy positions(&player, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal);
        playUntil(player, 1, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(player.getTrackPositionInfo().position >= 1, longWait);
        QCOMPARE(player.getTrackPositionInfo().duration, 30);
        QVERIFY(positions.size() >= 2);

        player.pause();
        waitForState(player, &ZelRendererState::isPaused);
        // The engine's time stands still during a pause, so any later value above this one proves
        // that playing went on.
        const qint64 pausedAt = libvlc_media_player_get_time(player.mediaPlayer());
        player.play();
        waitForState(player, &ZelRendererState::isPlaying);
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_time(player.mediaPlayer()) > pausedAt, longWait);

        // A seek goes to the engine in milliseconds; the mode form only logs.
        LogCapture log;
        // Given in seconds. Twenty lies well inside the thirty-second track, so there is still
        // time left to read the position before the end.
        player.seekToTime(20);
        QTRY_VERIFY_WITH_TIMEOUT(player.getTrackPositionInfo().position >= 20, longWait);
        player.seek(0, 2);
        QVERIFY(log.contains(QStringLiteral("ZelLocalVlcPlayer::seek(): Not Implemented! FixMe!")));
        player.stop();
        waitForState(player, &ZelRendererState::isStopped);
    }

    // Works without any media. The spies keep growing through the test: entry 0 comes from the
    // setter, entry 1 from activation, and the size must then stay at 2.
    void volumeAndMute()
    {
        LogCapture log;
        ZelLocalVlcPlayer player;
        QSignalSpy volumes(&player, &ZelPlaybackControllerInterface::onVolumeGetSignal);
        QSignalSpy mutes(&player, &ZelPlaybackControllerInterface::onMuteGetSignal);
        player.setVolume(40);
        QCOMPARE(volumes.size(), 1);
        QCOMPARE(volumes.at(0).at(0).toUInt(), 40u);
        // The signal alone would not show that the value had reached the engine.
        QCOMPARE(libvlc_audio_get_volume(player.mediaPlayer()), 40);
        player.setMute(true);
        QCOMPARE(mutes.size(), 1);
        QCOMPARE(mutes.at(0).at(0).toBool(), true);

        // Activation announces both. Nothing is loaded: the engine's state is
        // no known one, as the recorded one, so there is none to announce.
        QSignalSpy states(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal);
        player.setActive(true);
        QCOMPARE(volumes.size(), 2);
        QCOMPARE(volumes.at(1).at(0).toUInt(), 40u);
        QCOMPARE(mutes.at(1).at(0).toBool(), true);
        QCOMPARE(states.size(), 0);
        QVERIFY(!player.getActiveRendererState().isValid());

        // Beyond libVLC's scale: refused, logged, nothing announced.
        player.setVolume(quint32(-5));
        QCOMPARE(volumes.size(), 2);
        QVERIFY(log.errors().contains(QStringLiteral("ZelLocalVlcPlayer::setVolume(): %1").arg(quint32(-5))));

        // A stop ends the engine's output until the next start: it has no
        // volume or mute state then, and none is announced.
        player.stop();
        // libVLC answers -1 when it has no audio output to ask. Switching the output off and on
        // then runs the activation path again, which would announce a volume if it took -1 for
        // one.
        QCOMPARE(libvlc_audio_get_volume(player.mediaPlayer()), -1);
        player.setActive(false);
        player.setActive(true);
        QCOMPARE(volumes.size(), 2);
        QCOMPARE(mutes.size(), 2);
    }

    // Activates twice but deactivates once. If the second activation attached another set of
    // listeners, one set would outlive the deactivation and the spies below would count its
    // events.
    void eventsAreFollowedOnlyWhileActive()
    {
        ZelLocalVlcPlayer player;
        player.setActive(true);
        player.setActive(true);
        player.setActive(false);
        QSignalSpy positions(&player, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal);
        QSignalSpy states(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal);
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(1), trackRecord(1));
        // The engine is asked directly, because an inactive output does not follow its events and
        // its recorded state cannot be waited on. Playing itself works all the same.
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_time(player.mediaPlayer()) >= 500, longWait);
        QCoreApplication::processEvents();
        QCOMPARE(positions.size(), 0);
        QCOMPARE(states.size(), 0);
        player.stop();
    }

    // A description that differs from the active one in kind alone still means the same renderer,
    // so choosing it must return 0 without touching the engine.
    void choosingTheActiveRendererChangesNothing()
    {
        ZelLocalVlcPlayer player;
        QCOMPARE(player.setActiveRenderer(m_nullDevice), 0);
        player.setActive(true);
        playUntil(player, 1, 300);
        ZelRendererDescription same = m_nullDevice;
        same.kind.clear();
        QCOMPARE(player.setActiveRenderer(same), 0);
        // No stop and restart: the engine still plays.
        QCOMPARE(libvlc_media_player_get_state(player.mediaPlayer()), libvlc_Playing);
        player.stop();
    }

    // Shows when a choice takes effect and what a failed one leaves behind. The return value is 0
    // for success and -1 for failure, but -1 does not say whether the active renderer changed,
    // hence the getActiveRenderer() checks.
    void choosingADevice()
    {
        ZelLocalVlcPlayer player;
        player.setActive(true);
        QCOMPARE(player.setActiveRenderer(m_nullDevice), 0);
        QCOMPARE(player.getActiveRenderer(), m_nullDevice);
        // The engine makes its output anew when the track starts: that one
        // plays on the chosen device.
        playUntil(player, 1, 300);
        // Polled, since the engine may not have opened its output yet when the first times come
        // in.
        QTRY_COMPARE_WITH_TIMEOUT(engineDevice(player), QStringLiteral("null"), longWait);
        player.stop();
        // Chosen while stopped. The following play() needs no new setTrack(): the loaded track
        // starts again, on the new device.
        QCOMPARE(player.setActiveRenderer(m_defaultDevice), 0);
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(engineDevice(player), QStringLiteral("default"), longWait);
        player.stop();

        // A device the module does not have: -1, with the module chosen.
        ZelRendererDescription gone = m_nullDevice;
        gone.location = QStringLiteral("A card unplugged");
        QCOMPARE(player.setActiveRenderer(gone), -1);
        // Its id is still "alsa", so the module could be selected and the description is kept as
        // the active one despite the -1.
        QCOMPARE(player.getActiveRenderer(), gone);

        // A module libVLC does not know: -1 and nothing changes.
        ZelRendererDescription unknown = m_nullDevice;
        unknown.id = QStringLiteral("no-such-output");
        QCOMPARE(player.setActiveRenderer(unknown), -1);
        QCOMPARE(player.getActiveRenderer(), gone);
    }

    // Switching stops the engine, yet the listener should notice nothing: the output keeps
    // reporting "paused", remembers the time, and uses it at the next play().
    void switchWhilePausedKeepsThePlace()
    {
        LogCapture log;
        ZelLocalVlcPlayer player;
        QCOMPARE(player.setActiveRenderer(m_defaultDevice), 0);
        player.setActive(true);
        // Far enough in that the first time read from a new track, a little above 0, is clearly
        // below the paused time at the end of the test.
        playUntil(player, 1, 1500);
        // The pause is announced through a queued call after it is recorded:
        // wait for the announcement, so none is still on its way below.
        StateLog announced(player);
        player.pause();
        QTRY_VERIFY_WITH_TIMEOUT(announced.count(&ZelRendererState::isPaused) > 0, longWait);
        const qint64 pausedAt = libvlc_media_player_get_time(player.mediaPlayer());
        QVERIFY(pausedAt > 0);

        QSignalSpy states(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal);
        QCOMPARE(player.setActiveRenderer(m_nullDevice), 0);
        // The engine is stopped while the output still says paused. That gap is intended; the
        // engine's stop must not be announced.
        QCOMPARE(libvlc_media_player_get_state(player.mediaPlayer()), libvlc_Stopped);
        QCoreApplication::processEvents();
        QCOMPARE(states.size(), 0);
        QVERIFY(player.getActiveRendererState().isPaused());

        player.play();
        waitForState(player, &ZelRendererState::isPlaying);
        // The time has to go beyond the paused one: after a pause at 1600 ms, say, the wait ends
        // above 1600.
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_time(player.mediaPlayer()) > pausedAt, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(engineDevice(player), QStringLiteral("null"), longWait);
        // The place was used once: the next track starts at its beginning.
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(2), trackRecord(2));
        // Playing alone is not enough, because the engine can report it before its time has moved.
        // A time above 0 makes the comparison below use a real reading of the new track.
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_state(player.mediaPlayer()) == libvlc_Playing
                && libvlc_media_player_get_time(player.mediaPlayer()) > 0,
            longWait);
        QVERIFY(libvlc_media_player_get_time(player.mediaPlayer()) < pausedAt);
        player.stop();
    }

    // The same paused switch, but with setTrack() and play() as separate calls. The kept place
    // must be dropped when the track is replaced, or track 2 would start where track 1 was paused.
    void aTrackHandedOverAfterAPausedSwitchStartsAtItsBeginning()
    {
        ZelLocalVlcPlayer player;
        QCOMPARE(player.setActiveRenderer(m_defaultDevice), 0);
        player.setActive(true);
        playUntil(player, 1, 2000);
        StateLog announced(player);
        player.pause();
        QTRY_VERIFY_WITH_TIMEOUT(announced.count(&ZelRendererState::isPaused) > 0, longWait);
        const qint64 pausedAt = libvlc_media_player_get_time(player.mediaPlayer());
        QVERIFY(pausedAt >= 2000);
        QCOMPARE(player.setActiveRenderer(m_nullDevice), 0);
        QVERIFY(player.getActiveRendererState().isPaused());

        // The place kept by the switch was the paused track's.
        player.setTrack(m_http->base(), m_http->base() + trackPath(2), trackRecord(2));
        // Handing over a track also ends the recorded pause. It is waited for, so that the
        // isPlaying wait below is not mixed up with the old state.
        QTRY_VERIFY_WITH_TIMEOUT(!player.getActiveRendererState().isPaused(), longWait);
        player.play();
        waitForState(player, &ZelRendererState::isPlaying);
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_state(player.mediaPlayer()) == libvlc_Playing
                && libvlc_media_player_get_time(player.mediaPlayer()) > 0,
            longWait);
        QVERIFY(libvlc_media_player_get_time(player.mediaPlayer()) < pausedAt);
        player.stop();
    }

    // Unlike the paused case, the output starts again by itself after the switch, so no play() is
    // called.
    void switchWhilePlayingContinuesThere()
    {
        ZelLocalVlcPlayer player;
        QCOMPARE(player.setActiveRenderer(m_defaultDevice), 0);
        player.setActive(true);
        playUntil(player, 1, 2500);
        const qint64 before = libvlc_media_player_get_time(player.mediaPlayer());

        QCOMPARE(player.setActiveRenderer(m_nullDevice), 0);
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_state(player.mediaPlayer()) == libvlc_Playing
                && libvlc_media_player_get_time(player.mediaPlayer()) > 0,
            longWait);
        // The time taken just before the switch is the lower limit. With 2500 ms there, a restart
        // at the beginning would be caught by its first small value.
        QVERIFY(libvlc_media_player_get_time(player.mediaPlayer()) >= before);
        QTRY_COMPARE_WITH_TIMEOUT(engineDevice(player), QStringLiteral("null"), longWait);

        // The next track starts at 0, not at the place of the switch.
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(2), trackRecord(2));
        QTRY_VERIFY_WITH_TIMEOUT(libvlc_media_player_get_state(player.mediaPlayer()) == libvlc_Playing
                && libvlc_media_player_get_time(player.mediaPlayer()) > 0,
            longWait);
        QVERIFY(libvlc_media_player_get_time(player.mediaPlayer()) < before);
        player.stop();
    }

    // An "AIFF" track is asked for under a ".wav" name, and the record the player keeps changes
    // with it. The server answers both requests of this test with its default WAV body, so it is
    // the requested path that shows what the output did.
    void aiffTracksAreFetchedAsWav()
    {
        LogCapture log;
        ZelLocalVlcPlayer player;
        player.setActive(true);
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(5, QStringLiteral("AIFF")),
            trackRecord(5, QStringLiteral(".AIFF")));
        // The server records paths with their leading slash. trackPath(5) uses the default
        // extension, so this is the WAV address, not the AIFF one handed in.
        QTRY_VERIFY_WITH_TIMEOUT(m_http->paths().contains("/" + trackPath(5).toUtf8()), longWait);
        QVERIFY(log.contains(
            QStringLiteral("ZelLocalVlcPlayer::setTrack(): enable auto transcode to aiff file")));
        QCOMPARE(player.getMediaInfo().track.track.FileName, QStringLiteral(".wav"));
        waitForState(player, &ZelRendererState::isPlaying);

        // ".aif" is fetched as it is.
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(6, QStringLiteral("aif")),
            trackRecord(6, QStringLiteral(".aif")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_http->paths().contains("/" + trackPath(6, QStringLiteral("aif")).toUtf8()), longWait);
        QCOMPARE(player.getMediaInfo().track.track.FileName, QStringLiteral(".aif"));
        player.stop();
    }

    // A track of a gapless album comes as one stream that runs on into the tracks after it. The
    // document tells the output where each track lies, so that it can translate stream time into
    // track and position.
    void gaplessAlbumTracksFetchTheirDocument()
    {
        const QByteArray documentPath = "/%20!!All%20Tracks/1234.3.gapless.xml";
        // The name is made of the track id and the GaplessCount set below, 1234 and 3. "Two" is
        // the current track and starts at 10 on the album, so stream time 0 is album time 10.
        // After two seconds the album time is 12, where "Three" begins, and the duration reported
        // changes from 2 to 100.
        m_http->setDocument(documentPath,
            "<?xml version=\"1.0\"?><!DOCTYPE DrovanAudioGaplessAlbumInfo>"
            "<DrovanAudioGaplessAlbumInfo version=\"1.0\"><CurrentTrack><title>Two</title>"
            "</CurrentTrack><TrackList>"
            "<track><title>One</title><artists>A</artists><duration>10</duration>"
            "<position>0</position></track>"
            "<track><title>Two</title><artists>B</artists><duration>2</duration>"
            "<position>10</position></track>"
            "<track><title>Three</title><artists>C</artists><duration>100</duration>"
            "<position>12</position></track>"
            "</TrackList></DrovanAudioGaplessAlbumInfo>");
        ZelLocalVlcPlayer player;
        // The parser is found as a child object of the player, which is how the test can look at
        // the list without an accessor for it.
        auto *parser = player.findChild<ZelGaplessXmlParser *>();
        QVERIFY(parser);
        player.setActive(true);

        // A track of an album that is not gapless asks for no document.
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(1233), trackRecord(1233));
        // Gives a wrongly sent request for this track time to reach the server before the list of
        // requests is checked.
        waitForState(player, &ZelRendererState::isPlaying);

        ZelFullTrackInfo gapless = trackRecord(1234);
        gapless.album.Gapless = 1;
        gapless.track.GaplessCount = 3;
        player.setTrackAndPlay(m_http->base(), m_http->base() + trackPath(1234), gapless);
        // The document is fetched while the track plays, so its three entries appear some time
        // after the call.
        QTRY_COMPARE_WITH_TIMEOUT(parser->tracks().size(), 3, longWait);
        QCOMPARE(parser->url(), m_http->base() + QString::fromLatin1(documentPath.mid(1)));
        QStringList documents;
        // Gathers the requests for gapless documents. Comparing the whole list catches a document
        // for track 1233 as well as a second fetch for 1234.
        for (const QByteArray &path : m_http->paths()) {
            if (path.endsWith(".gapless.xml"))
                documents.append(QString::fromLatin1(path));
        }
        QCOMPARE(documents, QStringList { QString::fromLatin1(documentPath) });

        // The stream's times read as times of the album's tracks: the stream
        // starts with "Two", and two seconds in "Three" plays.
        // Reading the position announces the change of track, once.
        bool reading = false;
        // Goes up by one when the signal arrives inside readPosition(), and by zero otherwise.
        // Announcements delivered by the event loop between two polls therefore do not count.
        int changesWhileReading = 0;
        connect(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal, this,
            [&] { changesWhileReading += reading; });
        // Sets the flag around the call alone, which ties an announcement to the reading that
        // caused it.
        const auto readPosition = [&] {
            reading = true;
            const ZelTrackPositionInfo info = player.getTrackPositionInfo();
            reading = false;
            return info;
        };
        QCOMPARE(readPosition().duration, 2);
        // Reads repeatedly across the change from "Two" to "Three". However many polls that takes,
        // the change may be announced in one of them only.
        QTRY_COMPARE_WITH_TIMEOUT(readPosition().duration, 100, longWait);
        QVERIFY(readPosition().position < 100);
        QCOMPARE(changesWhileReading, 1);
        QCOMPARE(player.getMediaInfo().track.track.Title, QStringLiteral("Three"));
        QCOMPARE(player.getMediaInfo().track.albumArtist.Name, QStringLiteral("C"));

        // The next track, from an album that is not gapless, drops the list.
        player.setTrack(m_http->base(), m_http->base() + trackPath(1), trackRecord(1));
        // Checked without a wait: setTrack() has to empty the list itself, or times of the new
        // stream would be read against the old album.
        QCOMPARE(parser->tracks().size(), 0);
        player.stop();
    }

    // Repeats the calls that meet the engine's threads at awkward moments: stopping, reloading,
    // attaching and detaching listeners, switching devices and reading positions.
    void stoppingAndSwitchingWhilePlayingNeverHangs()
    {
        ZelLocalVlcPlayer player;
        player.setActive(true);
        QSignalSpy positions(&player, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal);
        playUntil(player, 1, 200);

        // A deadlock would block this thread, and the time check inside the loop would never be
        // reached. The watchdog has twice that limit, so a loop that is merely slow fails by the
        // QVERIFY first.
        HangWatchdog watchdog(std::chrono::seconds(120), "stopping, switching and reloading while playing");
        QElapsedTimer running;
        running.start();
        int round = 0;
        // Runs for at least four seconds and until three positions have come in, so that the
        // rounds are known to have overlapped with real events.
        while (running.elapsed() < 4000 || positions.size() < 3) {
            ++round;
            player.stop();
            // The round serves as track id. Round 3 therefore gets the two-second track and the
            // others the thirty-second one.
            player.setTrack(m_http->base(), m_http->base() + trackPath(round), trackRecord(round));
            player.play();
            QCoreApplication::processEvents();
            player.setActive(false);
            player.setActive(true);
            // Odd rounds take the null device and even rounds the default one, so consecutive
            // rounds really switch.
            player.setActiveRenderer(round % 2 ? m_nullDevice : m_defaultDevice);
            player.getTrackPositionInfo();
            player.getMediaInfo();
            QCoreApplication::processEvents();
            QVERIFY(running.elapsed() < 60000);
        }
        player.stop();
        // With a single round there would have been no change between the two devices.
        QVERIFY(round > 1);
    }
};

// The HTTP server, the timers and the queued engine events need an application with an event loop,
// but no display.
QTEST_GUILESS_MAIN(TestZelLocalVlcPlayer)
#include "tst_zellocalvlcplayer.moc"
