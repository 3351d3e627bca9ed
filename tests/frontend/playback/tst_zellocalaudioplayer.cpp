// The spare local output on the real Qt Multimedia, listing the null sinks of
// a PulseAudio server of the test's own as its outputs and playing short WAV
// files from a small HTTP server on loopback.

#include "zellocalaudioplayer.h"

#include "logcapture.h"
#include "mediahttp.h"
#include "pulseaudioserver.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// In milliseconds. The QTRY macros and QSignalSpy::wait return as soon as their condition holds,
// so only a failing check costs the full thirty seconds.
constexpr int longWait = 30000;

// The id is what the tests later read back through getMediaInfo() to tell which track is current,
// so tracks used together in one test need different ids.
ZelFullTrackInfo trackRecord(qint64 id)
{
    ZelFullTrackInfo track;
    track.track.id = id;
    track.track.FileName = QStringLiteral(".wav");
    track.track.Title = QStringLiteral("Track %1").arg(id);
    return track;
}

QString trackPath(qint64 id)
{
    // arg() fills the lowest-numbered place marker, which is %1 here. Both %20 stay in the text as
    // encoded spaces, so id 1 gives "%20!!All%20Tracks/1.0.track.wav". A second arg() on this
    // string would overwrite them.
    return QStringLiteral("%20!!All%20Tracks/%1.0.track.wav").arg(id);
}

// Builds the description a listed output is expected to equal, so it can be looked up in
// getRenderers(), passed to setActiveRenderer() and compared with getActiveRenderer(). The fields
// not set here keep their defaults. The placeholder a new player starts with has a different id
// and is not valid.
ZelRendererDescription rendererNamed(const QString &name)
{
    ZelRendererDescription renderer;
    renderer.id = QStringLiteral("Local Corvanes Player");
    renderer.name = name;
    renderer.location = QStringLiteral("localhost/");
    renderer.valid = true;
    return renderer;
}

// Every state the output announced, with the track that was current then.
class StateLog : public QObject
{
public:
    struct Entry
    {
        ZelRendererState state;
        qint64 trackId;
    };

    // The player is captured by reference and must outlive the log. Declaring the log after the
    // player ensures that, since locals are destroyed in reverse order.
    explicit StateLog(ZelLocalAudioPlayer &player)
    {
        // Player and log live in the same thread, so the lambda runs inside the emit and reads the
        // state and track as they stand at that moment. A queued connection would read them later,
        // when the track may already have changed. Passing this as context ends the connection
        // with the log.
        connect(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal, this,
            [this, &player] {
                entries.append({ player.getActiveRendererState(), player.getMediaInfo().track.track.id });
            });
    }

    // The first entry from `from` on that passes the test; -1 when none does.
    template <typename Test> int find(Test test, int from = 0) const
    {
        // A start at or past the end finds nothing and gives -1. A negative start would index
        // outside the list, so callers verify one result before they search on from it.
        for (int i = from; i < entries.size(); ++i) {
            if (test(entries.at(i)))
                return i;
        }
        return -1;
    }

    // In the order of announcement, so comparing two indexes tells which event came first.
    QList<Entry> entries;
};
} // namespace

class TestZelLocalAudioPlayer : public QObject
{
    Q_OBJECT

private:
    // One server serves the whole run. A test that loads a sink has to unload it again, because
    // the other tests count on OutA and OutB alone.
    PulseAudioServer m_pulse;
    // Serves a three-second file, short enough for a test to wait for its end. It exists only
    // between initTestCase() and cleanupTestCase(), and trackUrl() dereferences it without a
    // check.
    std::unique_ptr<MediaHttp> m_http;
    // Serves a thirty-second file, which leaves room to pause and seek without running into the
    // end.
    std::unique_ptr<MediaHttp> m_longHttp;

    QString trackUrl(qint64 id) const { return m_http->base() + trackPath(id); }

private slots:
    void initTestCase()
    {
        // The order matters: the server's first sink becomes the default output, and the
        // expectations in choosingARenderer() name OutA as that default.
        QVERIFY2(
            m_pulse.start({ QStringLiteral("OutA"), QStringLiteral("OutB") }), qPrintable(m_pulse.log()));
        m_http = std::make_unique<MediaHttp>(silentWav(3));
        m_longHttp = std::make_unique<MediaHttp>(silentWav(30));
    }

    void cleanupTestCase()
    {
        m_http.reset();
        m_longHttp.reset();
        m_pulse.stop();
    }

    void listsTheSystemsOutputs()
    {
        ZelLocalAudioPlayer player;
        // Read before any renderer is chosen: the name is the bare prefix with no output behind
        // it, and valid is false.
        const ZelRendererDescription placeholder = player.getActiveRenderer();
        QCOMPARE(placeholder.id, QStringLiteral("Local Corvane Player"));
        QCOMPARE(placeholder.name, QStringLiteral("Local: "));
        QCOMPARE(placeholder.location, QStringLiteral("localhost/"));
        QVERIFY(!placeholder.valid);
        QCOMPARE(player.resolveLocalAddress(), QStringLiteral("localhost"));
        QVERIFY(player.getActiveRendererState().isStopped());

        QStringList names;
        for (const ZelRendererDescription &renderer : player.getRenderers()) {
            QCOMPARE(renderer.id, QStringLiteral("Local Corvanes Player"));
            QCOMPARE(renderer.location, QStringLiteral("localhost/"));
            QVERIFY(renderer.valid);
            QVERIFY(renderer.kind.isEmpty());
            names.append(renderer.name);
        }
        // Sorted because the order in which the outputs are listed is not part of what is checked.
        names.sort();
        QCOMPARE(names, QStringList({ "Local: OutA", "Local: OutB" }));
        QCOMPARE(player.getRenderersCount(), 2);

        // An output that comes and goes is listed while it is there.
        QSignalSpy changed(&player, &ZelPlaybackControllerInterface::onDeviceListChangeSignal);
        // Receives what pactl prints for load-module, the index of the new module, which is needed
        // to unload exactly that sink below.
        QString module;
        QVERIFY(m_pulse.pactl(
            { "load-module", "module-null-sink", "sink_name=c", "sink_properties=device.description=OutC" },
            &module));
        // The new sink is reported to the player through the event loop, so the list is polled,
        // not read once.
        QTRY_VERIFY_WITH_TIMEOUT(player.getRenderers().contains(rendererNamed("Local: OutC")), longWait);
        QVERIFY(changed.size() > 0);
        QCOMPARE(player.getRenderersCount(), 3);
        // OutC is made the active renderer before it is unloaded, so the removal below hits the
        // output in use and not just an idle one.
        QCOMPARE(player.setActiveRenderer(rendererNamed("Local: OutC")), 0);
        QCOMPARE(player.audioOutput()->device().description(), QStringLiteral("OutC"));

        QVERIFY(m_pulse.pactl({ "unload-module", module }));
        QTRY_COMPARE_WITH_TIMEOUT(player.getRenderers().size(), 2, longWait);
        QCOMPARE(player.getRenderersCount(), 2);
        // After losing its device the player still accepts another output, while the name that was
        // valid a moment ago is now refused with -1.
        QCOMPARE(player.setActiveRenderer(rendererNamed("Local: OutB")), 0);
        QCOMPARE(player.setActiveRenderer(rendererNamed("Local: OutC")), -1);
    }

    // The rows turn on the first seven characters of the name, the length of "Local: ". They are
    // dropped unread and the rest has to match an output's description exactly.
    void choosingARenderer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        // The output's device afterwards; the default one when nothing matched.
        QTest::addColumn<QString>("device");

        QTest::newRow("shorter than the prefix") << QStringLiteral("Local") << -1 << QStringLiteral("OutA");
        QTest::newRow("empty") << QString() << -1 << QStringLiteral("OutA");
        // Exactly seven characters, so nothing remains to match. "Local" is shorter still and also
        // leaves an empty rest.
        QTest::newRow("the prefix alone") << QStringLiteral("Local: ") << -1 << QStringLiteral("OutA");
        QTest::newRow("an output") << QStringLiteral("Local: OutB") << 0 << QStringLiteral("OutB");
        // "Remote:" has seven characters too, so the rest is "OutB" and the output is found. The
        // prefix is counted, not compared.
        QTest::newRow("any seven characters before it")
            << QStringLiteral("Remote:OutB") << 0 << QStringLiteral("OutB");
        QTest::newRow("letter case differs") << QStringLiteral("Local: outb") << -1 << QStringLiteral("OutA");
        QTest::newRow("no such output") << QStringLiteral("Local: OutZ") << -1 << QStringLiteral("OutA");
    }

    void choosingARenderer()
    {
        QFETCH(QString, name);
        QFETCH(int, result);
        QFETCH(QString, device);

        LogCapture log;
        ZelLocalAudioPlayer player;
        const ZelRendererDescription placeholder = player.getActiveRenderer();
        // The server's first sink is the default output.
        QCOMPARE(player.audioOutput()->device().description(), QStringLiteral("OutA"));
        // Set before the spies exist. Both setters announce their value themselves, and the counts
        // of one below must come from the choice of renderer alone.
        player.setVolume(40);
        player.setMute(true);
        QSignalSpy volumes(&player, &ZelPlaybackControllerInterface::onVolumeGetSignal);
        QSignalSpy mutes(&player, &ZelPlaybackControllerInterface::onMuteGetSignal);

        const ZelRendererDescription renderer = rendererNamed(name);
        QCOMPARE(player.setActiveRenderer(renderer), result);
        QCOMPARE(player.audioOutput()->device().description(), device);
        // A choice that fails leaves the previous renderer active, here the placeholder.
        QCOMPARE(player.getActiveRenderer(), result == 0 ? renderer : placeholder);
        // This line is logged on failure as well, before or after the error, so it does not prove
        // that the renderer changed. For names of seven characters or fewer, mid(7) is empty and
        // only the fixed part is looked for.
        QVERIFY(
            log.contains(QStringLiteral("ZelLocalAudioPlayer::setActiveRenderer(): Active renderer is now: ")
                + name.mid(7)));
        // Compares two booleans: the error has to be there when the choice fails and has to be
        // absent when it succeeds.
        QCOMPARE(log.errors().contains(
                     QStringLiteral("ZelLocalAudioPlayer::setActiveRenderer(): audio device not found.")),
            result != 0);
        // Whatever came of it, the output's volume and mute are announced.
        QCOMPARE(volumes.size(), 1);
        QCOMPARE(volumes.at(0).at(0).toUInt(), 40u);
        QCOMPARE(mutes.size(), 1);
        QCOMPARE(mutes.at(0).at(0).toBool(), true);
    }

    void volumeAndMute()
    {
        ZelLocalAudioPlayer player;
        QSignalSpy volumes(&player, &ZelPlaybackControllerInterface::onVolumeGetSignal);
        QSignalSpy mutes(&player, &ZelPlaybackControllerInterface::onMuteGetSignal);
        // The interface counts volume from 0 to 100 and QAudioOutput from 0 to 1, so 50 becomes
        // 0.5.
        player.setVolume(50);
        QCOMPARE(player.audioOutput()->volume(), 0.5f);
        QCOMPARE(volumes.size(), 1);
        QCOMPARE(volumes.at(0).at(0).toUInt(), 50u);
        player.setMute(true);
        QVERIFY(player.audioOutput()->isMuted());
        QCOMPARE(mutes.size(), 1);
        QCOMPARE(mutes.at(0).at(0).toBool(), true);
        player.setMute(false);
        QVERIFY(!player.audioOutput()->isMuted());
        // Index 1 is the second announcement, the one made by setMute(false). Index 0 still holds
        // the earlier true.
        QCOMPARE(mutes.at(1).at(0).toBool(), false);
    }

    // The output keeps its volume as a fraction, and reads it back when a
    // renderer is chosen, whether or not one was found: every volume of the
    // transport bar's scale reads back as set (29 came back as 28 when the
    // fraction times 100 was cut off). GStreamer's PulseAudio sink stalls
    // when its device changes a hundred times in a row, so the scale is
    // read back through a choice that finds nothing, and 29 through a
    // change of device.
    void everyVolumeReadsBackAsSet()
    {
        ZelLocalAudioPlayer player;
        QSignalSpy volumes(&player, &ZelPlaybackControllerInterface::onVolumeGetSignal);
        // Mismatches are collected, so one run reports every volume that reads back wrongly and
        // not just the first.
        QStringList wrong;
        for (quint32 volume = 0; volume <= 100; ++volume) {
            player.setVolume(volume);
            QCOMPARE(player.setActiveRenderer(rendererNamed(QStringLiteral("Local: OutZ"))), -1);
            // Each round announces twice: first setVolume() with the value it was given, then the
            // failed choice with the value read back from the output. The last entry is therefore
            // the one to check.
            const quint32 readBack = volumes.constLast().at(0).toUInt();
            if (readBack != volume)
                wrong.append(QStringLiteral("%1 read back as %2").arg(volume).arg(readBack));
        }
        QCOMPARE(wrong, QStringList());

        player.setVolume(29);
        QCOMPARE(player.setActiveRenderer(rendererNamed(QStringLiteral("Local: OutB"))), 0);
        QCOMPARE(volumes.constLast().at(0).toUInt(), 29u);
    }

    void stateMapping_data()
    {
        // The number handed to the slot, written as a plain int so that a value outside the known
        // states can be tried too.
        QTest::addColumn<int>("reported");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("valid");
        // The start of the error line logged; empty for none.
        QTest::addColumn<QString>("error");

        const QString noError;
        // Loading and buffering clear all four flags, just as an error does. What sets the error
        // apart in this table is the logged line.
        QTest::newRow("loading") << 0 << false << false << false << false << noError;
        QTest::newRow("stopped") << 1 << false << false << true << true << noError;
        QTest::newRow("playing") << 2 << true << false << false << true << noError;
        QTest::newRow("buffering") << 3 << false << false << false << false << noError;
        QTest::newRow("paused") << 4 << false << true << false << true << noError;
        QTest::newRow("error") << 5 << false << false << false << false
                               << QStringLiteral("ZelLocalAudioPlayer::onStateChangedSlot(): Error");
        QTest::newRow("beyond the known ones")
            << 6 << false << false << false << false
            << QStringLiteral("ZelLocalAudioPlayer::onStateChangedSlot(): no such state =)");
    }

    void stateMapping()
    {
        QFETCH(int, reported);
        QFETCH(bool, playing);
        QFETCH(bool, paused);
        QFETCH(bool, stopped);
        QFETCH(bool, valid);
        QFETCH(QString, error);

        LogCapture log;
        ZelLocalAudioPlayer player;
        QSignalSpy states(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal);
        // Has to be registered before the slot runs. It also acts as a check, because Qt Test
        // fails the test if the expected message never appears.
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(QStringLiteral("ZelLocalAudioPlayer: onStateChangedSlot: %1").arg(reported)));
        // Every report is announced once, even one that repeats the state
        // the output starts in.
        QVERIFY(QMetaObject::invokeMethod(&player, "onStateChangedSlot", Q_ARG(int, reported),
            Q_ARG(int, ZelLocalAudioPlayer::StoppedState)));
        QCOMPARE(states.size(), 1);
        const ZelRendererState state = player.getActiveRendererState();
        QCOMPARE(state.isPlaying(), playing);
        QCOMPARE(state.isPaused(), paused);
        QCOMPARE(state.isStopped(), stopped);
        QCOMPARE(state.isValid(), valid);
        const QStringList errors = log.errors();
        // An empty expectation demands that no error at all was logged, not merely that a
        // particular one is missing.
        if (error.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(error), qPrintable(errors.first()));
        }
    }

    // The rows fix which report wins when the three disagree: an error or unplayable media comes
    // first, then loading and stalled override PlayingState, and otherwise the playback state
    // decides.
    void playerReportsAmountToOneState_data()
    {
        QTest::addColumn<QMediaPlayer::PlaybackState>("playback");
        QTest::addColumn<QMediaPlayer::MediaStatus>("status");
        QTest::addColumn<QMediaPlayer::Error>("error");
        QTest::addColumn<int>("state");

        using P = QMediaPlayer;
        using S = ZelLocalAudioPlayer;
        QTest::newRow("nothing loaded")
            << P::StoppedState << P::NoMedia << P::NoError << int(S::StoppedState);
        QTest::newRow("loading") << P::StoppedState << P::LoadingMedia << P::NoError << int(S::LoadingState);
        // PlayingState only says that play was requested. While the media is still loading nothing
        // can be heard, so the result is loading.
        QTest::newRow("asked to play while loading")
            << P::PlayingState << P::LoadingMedia << P::NoError << int(S::LoadingState);
        QTest::newRow("loaded") << P::StoppedState << P::LoadedMedia << P::NoError << int(S::StoppedState);
        QTest::newRow("playing") << P::PlayingState << P::BufferedMedia << P::NoError << int(S::PlayingState);
        // Filling the buffer still counts as playing. Only StalledMedia, in the next row, gives
        // the buffering state.
        QTest::newRow("playing while it fills its buffer")
            << P::PlayingState << P::BufferingMedia << P::NoError << int(S::PlayingState);
        QTest::newRow("waiting for data")
            << P::PlayingState << P::StalledMedia << P::NoError << int(S::BufferingState);
        QTest::newRow("paused") << P::PausedState << P::BufferedMedia << P::NoError << int(S::PausedState);
        QTest::newRow("at the end") << P::StoppedState << P::EndOfMedia << P::NoError << int(S::StoppedState);
        // The media status alone is enough for the error state, even while the error code is still
        // NoError.
        QTest::newRow("media it cannot play")
            << P::StoppedState << P::InvalidMedia << P::NoError << int(S::ErrorState);
        QTest::newRow("an error while playing")
            << P::PlayingState << P::BufferedMedia << P::ResourceError << int(S::ErrorState);
    }

    void playerReportsAmountToOneState()
    {
        QFETCH(QMediaPlayer::PlaybackState, playback);
        QFETCH(QMediaPlayer::MediaStatus, status);
        QFETCH(QMediaPlayer::Error, error);
        QFETCH(int, state);
        // A static function of its three arguments, so every combination can be tested without
        // making a real player reach it.
        QCOMPARE(int(ZelLocalAudioPlayer::stateOfPlayer(playback, status, error)), state);
    }

    void playsToTheEndThenTheQueuedTrack()
    {
        ZelLocalAudioPlayer player;
        player.setActive(true);
        const ZelRendererDescription outB = rendererNamed(QStringLiteral("Local: OutB"));
        QCOMPARE(player.setActiveRenderer(outB), 0);
        // Attached after the renderer is chosen and before playback starts, so it holds the whole
        // run of both tracks.
        StateLog log(player);
        QSignalSpy positions(&player, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal);

        player.setTrackAndPlay(m_http->base(), trackUrl(1), trackRecord(1));
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isPlaying(), longWait);
        QCOMPARE(player.getMediaInfo().track.track.id, 1);
        QCOMPARE(player.getMediaInfo().currentUri, trackUrl(1));
        QCOMPARE(player.getMediaInfo().renderer, outB);
        // Whole seconds here, while mediaDuration in pauseSeekAndStop() is in milliseconds. It is
        // polled because the duration can become known after playback has started.
        QTRY_COMPARE_WITH_TIMEOUT(player.getTrackPositionInfo().duration, 3, longWait);
        const ZelTrackPositionInfo position = player.getTrackPositionInfo();
        QCOMPARE(position.trackNumber, 1);
        QCOMPARE(position.trackUri, trackUrl(1));
        QCOMPARE(position.renderer, outB);

        // Queued, it waits for the end of the one playing.
        player.enqueueTrack(trackUrl(2), trackRecord(2));
        QCOMPARE(player.getMediaInfo().track.track.id, 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            player.getMediaInfo().track.track.id == 2 && player.getActiveRendererState().isPlaying(),
            longWait);
        QVERIFY(!player.getActiveRendererState().isAboutToFinish());
        QCOMPARE(player.getMediaInfo().currentUri, trackUrl(2));

        // Playing, then about to finish, then the queued track, whose start
        // is not taken for an end.
        const auto playingOne = [](const StateLog::Entry &e) {
            return e.trackId == 1 && e.state.isPlaying() && !e.state.isAboutToFinish();
        };
        const auto endOfOne
            = [](const StateLog::Entry &e) { return e.trackId == 1 && e.state.isAboutToFinish(); };
        const auto playingTwo
            = [](const StateLog::Entry &e) { return e.trackId == 2 && e.state.isPlaying(); };
        const int playing = log.find(playingOne);
        QVERIFY(playing >= 0);
        // Each search begins where the last one matched, which turns three separate lookups into a
        // check of their order.
        const int end = log.find(endOfOne, playing);
        QVERIFY(end > playing);
        // About to finish is a flag beside the state and does not replace it: the entry still
        // reads as playing.
        QVERIFY(log.entries.at(end).state.isPlaying());
        const int next = log.find(playingTwo, end);
        QVERIFY(next > end);
        // Has to run before the wait below. When track 2 reaches its own end it rightly gets the
        // flag, and this loop would then reject it.
        for (int i = end + 1; i < log.entries.size(); ++i) {
            if (log.entries.at(i).trackId == 2)
                QVERIFY2(!log.entries.at(i).state.isAboutToFinish(), qPrintable(QString::number(i)));
        }

        // With nothing queued the last track ends stopped, about to finish.
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isStopped(), longWait);
        QVERIFY(player.getActiveRendererState().isAboutToFinish());
        QCOMPARE(player.getMediaInfo().track.track.id, 2);
        QCOMPARE(player.audioOutput()->device().description(), QStringLiteral("OutB"));
        QVERIFY(positions.size() > 0);
        // The server records paths with a leading slash and still percent-encoded, which is why
        // the encoded form is compared. Both requests being there shows that each track was really
        // fetched.
        QVERIFY(m_http->paths().contains("/" + trackPath(1).toUtf8()));
        QVERIFY(m_http->paths().contains("/" + trackPath(2).toUtf8()));
    }

    void pauseSeekAndStop()
    {
        ZelLocalAudioPlayer player;
        player.setActive(true);
        // Needs the long file: the seek to 20 seconds would lie beyond the end of the three-second
        // one.
        const QString url = m_longHttp->base() + trackPath(3);
        player.setTrack(m_longHttp->base(), url, trackRecord(3));
        QCOMPARE(player.getMediaInfo().track.track.id, 3);
        // setTrack() makes the track current but does not start it; play() does that.
        QVERIFY(!player.getActiveRendererState().isPlaying());
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isPlaying(), longWait);
        // Waits until the media's length is known, 30 seconds as 30000 ms, before pausing and
        // seeking in it.
        QTRY_COMPARE_WITH_TIMEOUT(player.getMediaInfo().mediaDuration, 30000, longWait);

        player.pause();
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isPaused(), longWait);
        // Takes seconds, as the position read back does.
        player.seekToTime(20);
        QTRY_COMPARE_WITH_TIMEOUT(player.getTrackPositionInfo().position, 20, longWait);
        // A seek by track or byte is no seek here. The position is read
        // again until it is back at 20: on a loaded machine the backend
        // answered 0 once, right after it had answered 20, while its seek
        // was still settling.
        player.seek(1, 5);
        QTRY_COMPARE_WITH_TIMEOUT(player.getTrackPositionInfo().position, 20, longWait);

        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isPlaying(), longWait);
        // Resuming goes on from the place sought while paused. The position may already have moved
        // past 20, so only the lower bound is checked.
        QVERIFY(player.getTrackPositionInfo().position >= 20);
        player.stop();
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isStopped(), longWait);
        // Being stopped on request does not count as reaching the end, whereas a track that runs
        // out is left stopped with this flag set.
        QVERIFY(!player.getActiveRendererState().isAboutToFinish());
    }

    void anAddressThatFailsIsAnError()
    {
        LogCapture log;
        ZelLocalAudioPlayer player;
        player.setActive(true);
        // Listens to the QMediaPlayer itself, to have its own messages for comparison with what
        // was logged.
        QSignalSpy errors(player.mediaPlayer(), &QMediaPlayer::errorOccurred);
        player.setTrackAndPlay(
            m_http->base(), m_http->base() + QStringLiteral("no-such-track.mp3"), trackRecord(7));
        // Loading is not valid either, so the invalid state alone would be met too early. The
        // logged error shows that the load has failed.
        QTRY_VERIFY_WITH_TIMEOUT(
            !player.getActiveRendererState().isValid() && !log.errors().isEmpty(), longWait);
        // What the player said of it is logged.
        const QString prefix = QStringLiteral("ZelLocalAudioPlayer::onStateChangedSlot(): Error ");
        const QString logged = log.errors().first();
        QVERIFY2(logged.startsWith(prefix), qPrintable(logged));
        QStringList said;
        // The second argument of errorOccurred is the error text; the first is the code.
        for (const QList<QVariant> &error : std::as_const(errors))
            said.append(error.at(1).toString());
        // The player may report more than one error, so the logged text has to equal one of them,
        // and it must not be empty.
        QVERIFY2(said.contains(logged.mid(prefix.size())) && !logged.mid(prefix.size()).isEmpty(),
            qPrintable(logged + QStringLiteral(" / ") + said.join(QStringLiteral(" | "))));

        // The next address plays.
        player.setTrackAndPlay(m_http->base(), trackUrl(1), trackRecord(1));
        QTRY_VERIFY_WITH_TIMEOUT(player.getActiveRendererState().isPlaying(), longWait);
        player.stop();
    }

    void reloadingTheSameAddressMakesTheNewRecordCurrent()
    {
        ZelLocalAudioPlayer player;
        player.setTrack(m_http->base(), trackUrl(1), trackRecord(1));
        ZelFullTrackInfo again = trackRecord(1);
        // Address and id are the same in both records. Only the title can show which one is
        // current.
        again.track.Title = QStringLiteral("Renamed");
        player.setTrack(m_http->base(), trackUrl(1), again);
        QCOMPARE(player.getMediaInfo().track.track.Title, QStringLiteral("Renamed"));
    }

    void followsSilentlyWhileInactive()
    {
        ZelLocalAudioPlayer player;
        QSignalSpy states(&player, &ZelPlaybackControllerInterface::onActiveRendererStateChangeSignal);
        QSignalSpy positions(&player, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal);

        // Created inactive, it already announces; made inactive again,
        // nothing changes.
        player.setActive(false);
        player.setTrack(m_http->base(), trackUrl(1), trackRecord(1));
        // Checked without running the event loop, so the announcement must come from within
        // setTrack().
        QVERIFY(states.size() > 0);

        // Made active twice, it is active: the position is announced.
        player.setActive(true);
        player.setActive(true);
        // Nothing is playing yet, so the position is announced without playback. wait() runs the
        // event loop until a further signal arrives.
        QVERIFY(positions.wait(longWait));

        // Inactive, it plays on to the queued track and records what it
        // sees, but announces nothing.
        player.setActive(false);
        // Cleared only after the player is inactive, so that anything counted at the end was
        // announced while it should have been silent.
        states.clear();
        positions.clear();
        player.play();
        player.enqueueTrack(trackUrl(2), trackRecord(2));
        // Looks at the QMediaPlayer's own status because no signal is announced now. EndOfMedia is
        // also met at the end of track 1, so the id has to match as well.
        QTRY_VERIFY_WITH_TIMEOUT(player.getMediaInfo().track.track.id == 2
                && player.mediaPlayer()->mediaStatus() == QMediaPlayer::EndOfMedia,
            longWait);
        // Delivers events still pending after the media ended, so that a late announcement would
        // be caught by the counts below.
        QCoreApplication::processEvents();
        QVERIFY(player.getActiveRendererState().isStopped());
        QVERIFY(player.getActiveRendererState().isAboutToFinish());
        QCOMPARE(states.size(), 0);
        QCOMPARE(positions.size(), 0);
    }
};

// Creates a QCoreApplication, whose event loop the waits run on, and needs no display.
QTEST_GUILESS_MAIN(TestZelLocalAudioPlayer)
#include "tst_zellocalaudioplayer.moc"
