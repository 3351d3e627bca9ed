// The transport bar with its real outputs: libVLC plays short WAV files from
// a small web server on loopback on a PulseAudio null sink the test starts
// (ALSA's default device, should libVLC fall back to it, is the null device
// too), and the UPnP control point looks for renderers on the test's private
// network.

#include "zelplaycontrolwidget.h"

#include "fakeoutput.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "testqueue.h"
#include "wavfixture.h"
#include "zelgaplessxmlparser.h"
#include "zellocalvlcplayer.h"
#include "zelsettings.h"
#include "zelwaitcursor.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSlider>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

#include <vlc/vlc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace {
constexpr int longWait = 30000;

// Silence in 8 kHz mono, of a known length.
QByteArray silentWavOfMilliseconds(int milliseconds)
{
    const int rate = 8000;
    const QByteArray data(milliseconds * rate / 1000 * 2, '\0');
    return wavHeader(quint32(data.size()), 1, rate, 16) + data;
}

QByteArray silentWav(int seconds)
{
    return silentWavOfMilliseconds(seconds * 1000);
}

// A PulseAudio server of the test's own with one null sink, reached through
// a socket in the test's HOME; it ends with the object.
class PulseNullSink
{
public:
    PulseNullSink()
    {
        const QString script = QDir::home().filePath(QStringLiteral("null.pa"));
        m_socket = QDir::home().filePath(QStringLiteral("pulse-native"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("load-module module-null-sink sink_name=nullsink\n"
                   "load-module module-native-protocol-unix auth-anonymous=1 socket="
            + m_socket.toUtf8() + "\n");
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no") });
    }
    ~PulseNullSink()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // The server listens once its socket exists; nothing announces it.
    bool waitUntilListening()
    {
        return m_process.waitForStarted(10000)
            && QTest::qWaitFor([this] { return QFile::exists(m_socket); }, 20000);
    }
    QByteArray address() const { return "unix:" + m_socket.toUtf8(); }

private:
    QString m_socket;
    QProcess m_process;
};

// Where the media server serves a track of the All Tracks list.
QByteArray trackPath(qint64 id)
{
    return QByteArrayLiteral("/%20!!All%20Tracks/") + QByteArray::number(id) + ".0.track.wav";
}

// A queue of the tracks, named after the pattern, each of which the web
// server answers with the status and the body.
void serveQueue(LoopbackHttp &http, TestQueue &queue, const QList<qint64> &ids, int status,
    const QByteArray &type, const QByteArray &body, const QString &names)
{
    for (qint64 id : ids) {
        http.setHttp(trackPath(id), status, type, body);
        queue.addTrack(TestQueue::trackRecord(id, names.arg(id)));
    }
    queue.page = ids;
}

// The HEAD requests the server was sent.
QList<QByteArray> headRequests(const LoopbackHttp &http)
{
    QList<QByteArray> heads;
    for (const QByteArray &line : http.requestLines())
        if (line.startsWith("HEAD "))
            heads.append(line);
    return heads;
}

// A queue that counts its moves to a next track, for libVLC's threads to
// read.
class MoveCountingQueue : public TestQueue
{
public:
    std::atomic<int> moves { 0 };
    std::function<void()> moved;
    bool moveToNextTrack(ZelRendererDescription renderer) override
    {
        ++moves;
        if (moved)
            moved();
        return TestQueue::moveToNextTrack(renderer);
    }
};

bool waitCursorShown()
{
    return ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::WaitingForPlaybackStarts);
}
} // namespace

class TestTransportBarPlayback : public QObject
{
    Q_OBJECT

    std::unique_ptr<PulseNullSink> m_pulse;

private slots:
    void initTestCase()
    {
        QFile asoundrc(QDir::home().filePath(QStringLiteral(".asoundrc")));
        QVERIFY(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write("pcm.!default {\n    type null\n}\n");
        asoundrc.close();
        m_pulse = std::make_unique<PulseNullSink>();
        QVERIFY2(m_pulse->waitUntilListening(), "the PulseAudio null sink did not start");
        qputenv("PULSE_SERVER", m_pulse->address());
    }

    void cleanupTestCase() { m_pulse.reset(); }

    void playsTheQueueOnTheFirstLocalRenderer()
    {
        LoopbackHttp http;
        TestQueue queue;
        serveQueue(http, queue, { 3, 4 }, 200, "audio/wav", silentWav(2), QStringLiteral("Silence %1.wav"));

        LogCapture log;
        ZelPlayControlWidget bar;
        bar.setMediaServerPort(http.port());
        bar.setPlaybackQueue(&queue);
        auto *local = bar.findChild<ZelLocalVlcPlayer *>();
        QVERIFY(local);
        const QList<ZelRendererDescription> renderers = local->getRenderers();
        QVERIFY(!renderers.isEmpty());
        QCOMPARE(local->getActiveRenderer(), renderers.first());
        QCOMPARE(bar.findChild<QComboBox *>(QStringLiteral("rendererList"))->currentText(),
            renderers.first().name);

        QTest::mouseClick(
            bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton")), Qt::LeftButton);
        QVERIFY(waitCursorShown());
        // The playing report ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!waitCursorShown(), longWait);
        QVERIFY(
            local->getActiveRendererState().isPlaying() || local->getActiveRendererState().isAboutToFinish());
        QCOMPARE(http.requests("/%20!!All%20Tracks/3.0.track.wav") > 0, true);
        auto *trackInfo = bar.findChild<QLabel *>(QStringLiteral("trackInfo"));
        QTRY_COMPARE_WITH_TIMEOUT(trackInfo->text(), QStringLiteral("Track 3"), longWait);

        // The end of the track advances to the queue's next one.
        QTRY_COMPARE_WITH_TIMEOUT(queue.getCurrentTrackNumber(), 1, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(http.requests("/%20!!All%20Tracks/4.0.track.wav") > 0, longWait);
        // The output reported playing it (the display may have moved on by now).
        QTRY_VERIFY_WITH_TIMEOUT(queue.reportedPlaying(4), longWait);
        QVERIFY(!waitCursorShown());
        // After the last one there is nothing next: the output stops.
        QTRY_VERIFY_WITH_TIMEOUT(local->getActiveRendererState().isStopped(), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(trackInfo->text(), QString(), longWait);
        QVERIFY(
            log.contains(QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): No Next Track.")));
        QVERIFY(!waitCursorShown());
    }

    // libVLC reports a finished track twice: its end, then the stop of the
    // engine thread that played it, with the engine still saying "ended".
    // Under load the stop came while the bar handed the next track over. It
    // is no second end: the queue plays its next track, rather than running
    // past it and stopping the output while it connects for that track.
    void anEndReportedDuringTheHandOverIsNoSecondEnd()
    {
        LoopbackHttp http;
        MoveCountingQueue queue;
        serveQueue(http, queue, { 3, 4 }, 200, "audio/wav", silentWav(2), QStringLiteral("Silence %1.wav"));
        // The first track is of a gapless album whose track list never
        // comes: the output drops that request when the next track is handed
        // over, which lets the test hold the hand-over there.
        queue.tracks[3].album.Gapless = 1;
        queue.tracks[3].track.GaplessCount = 0;
        const QByteArray trackList = "/%20!!All%20Tracks/3.0.gapless.xml";
        http.setBehaviour(trackList, LoopbackHttp::StaySilent);

        // What has happened, shared with libVLC's threads.
        struct Steps
        {
            std::mutex mutex;
            std::condition_variable changed;
            bool endHeld = false;
            bool handOverEntered = false;
            bool engineThreadGone = false;
            bool openingHeld = false;
            bool reportsBeforeDelivered = false;
            libvlc_media_player_t *player = nullptr;
            MoveCountingQueue *queue = nullptr;
            bool waitFor(const std::function<bool()> &done)
            {
                std::unique_lock<std::mutex> lock(mutex);
                return changed.wait_for(lock, std::chrono::milliseconds(longWait), done);
            }
            void set(bool Steps::*step)
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    this->*step = true;
                }
                changed.notify_all();
            }
            // True the first time, once the step before has happened.
            bool takeOnce(bool Steps::*step, bool Steps::*before = nullptr)
            {
                std::lock_guard<std::mutex> lock(mutex);
                return (!before || this->*before) && !std::exchange(this->*step, true);
            }
        } steps;

        LogCapture log;
        ZelPlayControlWidget bar;
        bar.setMediaServerPort(http.port());
        bar.setPlaybackQueue(&queue);
        auto *local = bar.findChild<ZelLocalVlcPlayer *>();
        QVERIFY(local);
        steps.player = local->mediaPlayer();
        steps.queue = &queue;
        queue.moved = [&steps] {
            {
                const std::lock_guard<std::mutex> lock(steps.mutex);
            }
            steps.changed.notify_all();
        };
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(steps.player);
        // 1. The engine thread of the first track waits, after reporting its
        // end, until the hand-over has begun.
        const libvlc_callback_t holdTheEnd = [](const libvlc_event_t *, void *data) {
            auto *steps = static_cast<Steps *>(data);
            if (steps->takeOnce(&Steps::endHeld))
                steps->waitFor([steps] { return steps->handOverEntered; });
        };
        // 2. The hand-over waits until that thread reported its stop.
        const libvlc_callback_t seeTheThreadGo = [](const libvlc_event_t *, void *data) {
            auto *steps = static_cast<Steps *>(data);
            if (libvlc_media_player_get_state(steps->player) == libvlc_Ended)
                steps->set(&Steps::engineThreadGone);
        };
        // 3. The second track's engine thread reports its opening only once
        // the reports from before are delivered, or once the bar moves on
        // from the track it has just handed over.
        const libvlc_callback_t holdTheOpening = [](const libvlc_event_t *, void *data) {
            auto *steps = static_cast<Steps *>(data);
            if (steps->takeOnce(&Steps::openingHeld, &Steps::engineThreadGone))
                steps->waitFor([steps] { return steps->reportsBeforeDelivered || steps->queue->moves > 1; });
        };
        // The output attaches again, after the test's hold of the opening:
        // the opening is held before the output records it. The other two
        // come after the output's.
        QCOMPARE(libvlc_event_attach(events, libvlc_MediaPlayerOpening, holdTheOpening, &steps), 0);
        local->setActive(false);
        local->setActive(true);
        QCOMPARE(libvlc_event_attach(events, libvlc_MediaPlayerEndReached, holdTheEnd, &steps), 0);
        QCOMPARE(libvlc_event_attach(events, libvlc_MediaPlayerStopped, seeTheThreadGo, &steps), 0);
        auto *parser = bar.findChild<ZelGaplessXmlParser *>();
        QVERIFY(parser);
        auto *network = parser->findChild<QNetworkAccessManager *>();
        QVERIFY(network);
        connect(
            network, &QNetworkAccessManager::finished, this,
            [this, &steps] {
                steps.set(&Steps::handOverEntered);
                steps.waitFor([&steps] { return steps.engineThreadGone; });
                // Queued after whatever the stop announced.
                QMetaObject::invokeMethod(
                    this, [&steps] { steps.set(&Steps::reportsBeforeDelivered); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);

        QTest::mouseClick(
            bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(http.requests(trackList) > 0, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(steps.reportsBeforeDelivered, longWait);
        QVERIFY(steps.engineThreadGone);
        // The bar handed the second track over once and stays with it.
        QCOMPARE(queue.moves.load(), 1);
        QCOMPARE(queue.getCurrentTrackNumber(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(http.requests(trackPath(4)) > 0, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(queue.reportedPlaying(4), longWait);
        QCOMPARE(queue.moves.load(), 1);
        // The second track plays to its end, where the queue ends.
        QTRY_VERIFY_WITH_TIMEOUT(local->getActiveRendererState().isStopped(), longWait);
        QCOMPARE(queue.moves.load(), 2);
        QVERIFY(
            log.contains(QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): No Next Track.")));
        libvlc_event_detach(events, libvlc_MediaPlayerEndReached, holdTheEnd, &steps);
        libvlc_event_detach(events, libvlc_MediaPlayerStopped, seeTheThreadGo, &steps);
        libvlc_event_detach(events, libvlc_MediaPlayerOpening, holdTheOpening, &steps);
    }

    // Tracks shorter than a second never show a position past 0:00, yet
    // they play: the queue plays through them and ends without a word of
    // failure (before, every one counted as unplayable and the bar said
    // "Could not play the tracks" after playing them). The engine may end
    // one before it tells any time past 0: always for one shorter than its
    // quarter-second reports, and on a loaded machine, whose sound server
    // holds more ahead, for longer ones too.
    void tracksShorterThanASecondPlay_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("600 ms") << 600;
        QTest::newRow("150 ms") << 150;
    }

    void tracksShorterThanASecondPlay()
    {
        QFETCH(int, milliseconds);
        LoopbackHttp http;
        TestQueue queue;
        serveQueue(http, queue, { 8, 9 }, 200, "audio/wav", silentWavOfMilliseconds(milliseconds),
            QStringLiteral("Short %1.wav"));

        LogCapture log;
        ZelPlayControlWidget bar;
        bar.setMediaServerPort(http.port());
        bar.setPlaybackQueue(&queue);
        auto *local = bar.findChild<ZelLocalVlcPlayer *>();
        QVERIFY(local);
        QTest::mouseClick(
            bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton")), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): No Next Track.")),
            longWait);
        QCOMPARE(http.requests(trackPath(9)) > 0, true);
        auto *trackInfo = bar.findChild<QLabel *>(QStringLiteral("trackInfo"));
        QVERIFY2(
            !trackInfo->text().startsWith(QStringLiteral("Could not play")), qPrintable(trackInfo->text()));
        QVERIFY(log.texts().filter(QStringLiteral("ended without playing")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(local->getActiveRendererState().isStopped(), longWait);
    }

    // The music folder moved away: the media server refuses every track.
    // With repeat "All" the queue would go round for ever, and with repeat
    // "One" stay on its track for ever; it stops after one pass and says
    // so, from what it knows: no request goes out to ask why.
    //
    // A file whose header gives a length of a second but whose sound no
    // decoder reads ends at once, never having played: its length alone
    // counted it as played, and a queue of such files went round for ever.
    void aQueueThatCannotBePlayedStops_data()
    {
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("undecodable");
        QTest::addColumn<QList<int>>("handedOver");
        QTest::newRow("repeat all") << int(ZelPlaybackAbstractQueue::rmAll) << false
                                    << QList<int> { 1, 1, 1 };
        QTest::newRow("repeat one") << int(ZelPlaybackAbstractQueue::rmOne) << false
                                    << QList<int> { 1, 0, 0 };
        QTest::newRow("repeat All of two undecodable 1 s files")
            << int(ZelPlaybackAbstractQueue::rmAll) << true << QList<int> { 1, 1 };
    }

    void aQueueThatCannotBePlayedStops()
    {
        QFETCH(int, repeat);
        QFETCH(bool, undecodable);
        QFETCH(QList<int>, handedOver);
        LoopbackHttp http;
        const QList<qint64> ids = QList<qint64> { 5, 6, 7 }.mid(0, handedOver.size());
        TestQueue queue;
        if (undecodable) {
            // A codec tag no decoder knows, in place of PCM's.
            QByteArray wav = silentWav(1);
            wav[20] = char(0x34);
            wav[21] = char(0x12);
            serveQueue(http, queue, ids, 200, "audio/wav", wav, QStringLiteral("Unreadable %1.wav"));
        } else {
            serveQueue(http, queue, ids, 404, "text/plain", "Not found", QStringLiteral("Gone %1.wav"));
        }

        LogCapture log;
        ZelPlayControlWidget bar;
        bar.setMediaServerPort(http.port());
        bar.setPlaybackQueue(&queue);
        queue.setPlaybackMode(ZelPlaybackAbstractQueue::RepeatMode(repeat));
        auto *local = bar.findChild<ZelLocalVlcPlayer *>();
        QTest::mouseClick(
            bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton")), Qt::LeftButton);

        auto *trackInfo = bar.findChild<QLabel *>(QStringLiteral("trackInfo"));
        QTRY_COMPARE_WITH_TIMEOUT(trackInfo->text(), QStringLiteral("Could not play the tracks"), longWait);
        QCOMPARE(trackInfo->toolTip(), QStringLiteral("The tracks of the queue could not be played."));
        QVERIFY(!waitCursorShown());
        QVERIFY(!local->getActiveRendererState().isPlaying());
        // One pass: each track of it was handed over once.
        for (qsizetype i = 0; i < ids.size(); ++i)
            QCOMPARE(log.count(QStringLiteral("ZelPlayControlWidget::getTrackFullURI(): http://127.0.0.1:%1")
                                   .arg(http.port())
                         + QString::fromLatin1(trackPath(ids.at(i)))),
                handedOver.at(i));
        QCOMPARE(headRequests(http), QList<QByteArray>());
    }

    // A station that cannot be played is no fault of the media server: the
    // bar names the station's address (before, a station that refused the
    // connection read "no media server"). Nothing more is asked of the
    // station's own server: a request that went out to a server on the
    // internet to learn why.
    // The station's address is named without the user name and password
    // it may carry, and without its query, where a key may stand: the tool
    // tip showed them, and the log kept them.
    void aStationThatCannotBePlayedIsNamed_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QString>("query");
        QTest::newRow("connection refused") << false << QString() << QString();
        QTest::newRow("answers 404") << true << QString() << QString();
        QTest::newRow("answers 404, with a user and password")
            << true << QStringLiteral("listener:s3cret") << QString();
        QTest::newRow("answers 404, with a key in the query")
            << true << QString() << QStringLiteral("?token=s3cret&listener=7#s3cret");
        QTest::newRow("connection refused, with a user, a password and a key")
            << false << QStringLiteral("listener:s3cret") << QStringLiteral("?token=s3cret");
    }

    void aStationThatCannotBePlayedIsNamed()
    {
        QFETCH(bool, answers);
        QFETCH(QString, userInfo);
        QFETCH(QString, query);
        LogCapture log;
        // The media server is up; the station is elsewhere.
        LoopbackHttp mediaServer;
        LoopbackHttp station;
        station.setHttp("/live.mp3", 404, "text/plain", "Not found");
        QString address = station.base() + QStringLiteral("/live.mp3");
        if (!answers) {
            // A port that was free a moment ago and is closed again.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            address = QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(gone.serverPort());
        }
        QString queued = address + query;
        if (!userInfo.isEmpty())
            queued.insert(int(strlen("http://")), userInfo + QLatin1Char('@'));
        TestQueue queue;
        queue.addTrack(
            TestQueue::trackRecord(1, QStringLiteral("live.mp3"), QStringLiteral("Station")), queued);
        queue.page = { 1 };

        ZelPlayControlWidget bar;
        bar.setMediaServerPort(mediaServer.port());
        bar.setPlaybackQueue(&queue);
        QTest::mouseClick(
            bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton")), Qt::LeftButton);

        auto *trackInfo = bar.findChild<QLabel *>(QStringLiteral("trackInfo"));
        QTRY_COMPARE_WITH_TIMEOUT(trackInfo->text(), QStringLiteral("Could not play the station"), longWait);
        QCOMPARE(trackInfo->toolTip(), QStringLiteral("The station at %1 could not be played.").arg(address));
        QVERIFY(!log.anyContains(QStringLiteral("s3cret")));
        // The engine's own attempt is all the station heard.
        QVERIFY(answers == (station.requests("/live.mp3" + query.toUtf8().split('#').first()) > 0));
        QCOMPARE(headRequests(station), QList<QByteArray>());
    }

    // Each track, and each start after a stop, gets a new sound stream from
    // the engine, which a sound server starts at its own volume, unmuted.
    // The volume and mute the bar shows are what is heard: the next track
    // after a change while playing, and the next play after a change while
    // stopped (the engine has no output then and refuses the change).
    void theChosenVolumeAndMuteHold_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("whileStopped");
        QTest::newRow("lowered while playing, next track") << int(Qt::Key_PageDown) << false;
        QTest::newRow("to nothing while stopped, next play") << int(Qt::Key_Home) << true;
    }

    void theChosenVolumeAndMuteHold()
    {
        QFETCH(int, key);
        QFETCH(bool, whileStopped);
        LoopbackHttp http;
        TestQueue queue;
        serveQueue(http, queue, { 3, 4 }, 200, "audio/wav", silentWav(2), QStringLiteral("Silence %1.wav"));
        http.setHttp(trackPath(4), 200, "audio/wav", silentWav(30));

        ZelPlayControlWidget bar;
        bar.setMediaServerPort(http.port());
        bar.setPlaybackQueue(&queue);
        auto *local = bar.findChild<ZelLocalVlcPlayer *>();
        QVERIFY(local);
        auto *playPause = bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton"));
        auto *volume = bar.findChild<QSlider *>(QStringLiteral("volumeSlider"));
        auto *mute = bar.findChild<QToolButton *>(QStringLiteral("muteButton"));
        const auto playingFor = [local](qint64 milliseconds) {
            return libvlc_media_player_get_state(local->mediaPlayer()) == libvlc_Playing
                && libvlc_media_player_get_time(local->mediaPlayer()) >= milliseconds;
        };

        QTest::mouseClick(playPause, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(playingFor(300), longWait);
        if (whileStopped) {
            QTest::mouseClick(
                bar.findChild<QToolButton *>(QStringLiteral("trackStopButton")), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(local->getActiveRendererState().isStopped(), longWait);
        }
        const int before = volume->value();
        QTest::keyClick(volume, Qt::Key(key));
        const int chosen = volume->value();
        QVERIFY(chosen < before);
        QTest::mouseClick(mute, Qt::LeftButton);
        QVERIFY(mute->isChecked());

        if (whileStopped) {
            QTest::mouseClick(playPause, Qt::LeftButton);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(queue.getCurrentTrackNumber(), 1, longWait);
            QTRY_VERIFY_WITH_TIMEOUT(http.requests(trackPath(4)) > 0, longWait);
        }
        QTRY_VERIFY_WITH_TIMEOUT(playingFor(300), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(libvlc_audio_get_volume(local->mediaPlayer()), chosen, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(libvlc_audio_get_mute(local->mediaPlayer()), 1, longWait);
        QCOMPARE(volume->value(), chosen);
        QVERIFY(mute->isChecked());
    }

    // Playing here, the user chooses a network renderer: this computer goes
    // quiet.
    void choosingANetworkRendererStopsThisComputer()
    {
        LoopbackHttp http;
        http.setHttp("/%20!!All%20Tracks/3.0.track.wav", 200, "audio/wav", silentWav(30));
        TestQueue queue;
        queue.addTrack(TestQueue::trackRecord(3, QStringLiteral("Silence 3.wav")));
        queue.page = { 3 };
        auto *network = new FakeOutput(QString());
        const ZelRendererDescription livingRoom = network->renderer(QStringLiteral("uuid:5a1b"),
            QStringLiteral("Living Room"), QStringLiteral("http://127.0.0.1:49152/"));
        network->renderers = { livingRoom };
        auto *local = new ZelLocalVlcPlayer;
        ZelPlayControlWidget bar(network, local);
        bar.setMediaServerPort(http.port());
        bar.setPlaybackQueue(&queue);
        QTest::mouseClick(
            bar.findChild<QToolButton *>(QStringLiteral("trackPlayPauseButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            libvlc_media_player_get_state(local->mediaPlayer()) == libvlc_Playing, longWait);

        int chosen = -1;
        QVERIFY(QMetaObject::invokeMethod(&bar, "setActiveRendererSlot", Q_RETURN_ARG(int, chosen),
            Q_ARG(int, local->getRenderersCount())));
        QCOMPARE(chosen, 0);
        QCOMPARE(network->getActiveRenderer(), livingRoom);
        QCOMPARE(libvlc_media_player_get_state(local->mediaPlayer()), libvlc_Stopped);
    }
};

QTEST_MAIN(TestTransportBarPlayback)
#include "tst_transportbarplayback.moc"
