// The transport bar driving the network output against the kit's test
// renderer over loopback, as a user's queue plays on it: what the renderer
// reports reaches the bar queued, after the GUI thread has done whatever
// held it.

#include "zelplaycontrolwidget.h"

#include "fakeoutput.h"
#include "framerecorder.h"
#include "logcapture.h"
#include "outputsignals.h"
#include "rendererbench.h"
#include "testqueue.h"
#include "testrenderer.h"
#include "zelsettings.h"
#include "zelupnpcontroller.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"
#include "zelwaitcursor.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
const QString rendererUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000d101");
const QString rendererName = QStringLiteral("Desk Renderer");
const QString otherUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000d102");
constexpr int longWait = 30000;

QString avtEvent(const QString &inner)
{
    return QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">")
        + inner + QStringLiteral("</InstanceID></Event>");
}

// Keeps the GUI thread busy, running none of its events, until taken (what
// the output's own thread logs) holds or the long wait is over: what the
// output queues for the GUI thread meanwhile runs only after it.
bool busyUntil(const std::function<bool()> &taken)
{
    const QDeadlineTimer deadline(longWait);
    while (!taken() && !deadline.hasExpired())
        QThread::msleep(20);
    return taken();
}

QString rcsEvent(const QString &inner)
{
    return QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">")
        + inner + QStringLiteral("</InstanceID></Event>");
}

// The bar with this computer's output (a recording one) and the network
// output, which finds the test renderer; the renderer is chosen and the
// queue holds two tracks.
struct Rig
{
    // With another renderer as well, when withOther is set: "Shelf
    // Renderer", which reports no volume.
    explicit Rig(bool withOther = false)
        : renderer(std::make_shared<TestRenderer>(rendererUuid, 49240, rendererName))
    {
        renderer->avTransport()->setStateVariableValue(
            "LastChange", avtEvent(QStringLiteral("<TransportState val=\"STOPPED\"/>")));
        if (withOther) {
            other = std::make_shared<TestRenderer>(otherUuid, 0, QStringLiteral("Shelf Renderer"));
            other->avTransport()->setStateVariableValue(
                "LastChange", avtEvent(QStringLiteral("<TransportState val=\"STOPPED\"/>")));
        }
        local = new FakeOutput(QStringLiteral("LocalRenderer"));
        local->renderers = { local->renderer(QStringLiteral("pulse"), QStringLiteral("PulseAudio output")) };
        network = new ZelUPnPController;
        heard.attach(network);
        for (qint64 id : { 1, 2 })
            queue.addTrack(TestQueue::trackRecord(id, QStringLiteral("Song %1.flac").arg(id)));
        bar = std::make_unique<ZelPlayControlWidget>(network, local);
        bar->setPlaybackQueue(&queue);
    }
    ~Rig()
    {
        renderer->release();
        if (other)
            other->release();
        bar.reset();
    }

    bool start()
    {
        if (host.addDevice(renderer) != ZelUpnpResult::Success
            || (other && host.addDevice(other) != ZelUpnpResult::Success)
            || host.start() != ZelUpnpResult::Success)
            return false;
        const int count = other ? 2 : 1;
        if (!heard.waitUntil([&] { return network->getRenderersCount() == count; }))
            return false;
        // The bar hears of the list on its own thread.
        if (!QTest::qWaitFor(
                [&] { return bar->findChild<QComboBox *>("rendererList")->count() == count + 1; }, longWait))
            return false;
        return choose(rendererName)
            && heard.waitUntil([&] { return renderer->events().subscriptionCount() == 2; }, longWait);
    }

    // Chooses the network renderer of that name, as the combo box does.
    bool choose(const QString &name)
    {
        const int index = bar->findChild<QComboBox *>("rendererList")->findText(name);
        int chosen = -1;
        QMetaObject::invokeMethod(
            bar.get(), "setActiveRendererSlot", Q_RETURN_ARG(int, chosen), Q_ARG(int, index));
        return index > 0 && chosen == 0;
    }

    void publish(const QString &inner)
    {
        renderer->publishLastChange(renderer->avTransport(), avtEvent(inner));
    }

    QStringList handedOver(const QByteArray &argument = "CurrentURI") const
    {
        QStringList values;
        for (const TestRenderer::Call &call : renderer->calls())
            if (call.action == "SetAVTransportURI")
                for (const auto &given : call.arguments)
                    if (given.first == argument)
                        values.append(given.second);
        return values;
    }

    // The renderer's answers to GetPositionInfo from now on: at relTime in
    // the track of that length, which it names by the address and metadata
    // handed over last, as gmediarender does.
    void answerPosition(const QString &relTime, const QString &duration)
    {
        TestRenderer::Answer answer;
        answer.outputs = { { "Track", QStringLiteral("1") }, { "TrackDuration", duration },
            { "TrackMetaData", handedOver("CurrentURIMetaData").value(handedOver().size() - 1) },
            { "TrackURI", handedOver().value(handedOver().size() - 1) }, { "RelTime", relTime },
            { "AbsTime", relTime }, { "RelCount", QStringLiteral("0") },
            { "AbsCount", QStringLiteral("0") } };
        renderer->setAnswer("GetPositionInfo", answer);
    }
    // Asks for the position now, answered as scripted, and waits until the
    // output has taken the answer in or dropped it; the bar has then heard
    // whatever it was told of it.
    bool askPosition()
    {
        const auto handled = [this] {
            return heard.count(OutputSignals::Position)
                + log.texts()
                      .filter(QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): "))
                      .filter(QStringLiteral("dropped"))
                      .size();
        };
        const qsizetype before = handled();
        network->updateActiveRendererState();
        if (!heard.waitUntil([&] { return handled() > before; }, longWait))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    LogCapture log;
    std::shared_ptr<TestRenderer> renderer;
    std::shared_ptr<TestRenderer> other;
    ZelUpnpHost host;
    OutputSignals heard;
    FakeOutput *local = nullptr;
    ZelUPnPController *network = nullptr;
    TestQueue queue;
    std::unique_ptr<ZelPlayControlWidget> bar;
};

// "m:ss" as the bar shows a time, in seconds; -1 for another text.
int shownSeconds(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool minutes = false;
    bool seconds = false;
    const int value = parts.size() == 2 ? parts.at(0).toInt(&minutes) * 60 + parts.at(1).toInt(&seconds) : -1;
    return minutes && seconds ? value : -1;
}

// "0:mm:ss", a renderer's time text.
QString rendererTime(int seconds)
{
    return QStringLiteral("0:%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The rig with a library of a gapless album of six tracks (ids 71 to 76,
// one run, trackSeconds each) and three single tracks of 60 s (81 to 83),
// the run's documents served by the test, and the bar's labels.
struct AlbumRig
{
    explicit AlbumRig(int trackSeconds)
        : trackSeconds(trackSeconds)
        , files(std::make_shared<MediaFiles>())
    {
        http.setHandler(files);
        for (int i = 0; i < album.size(); ++i) {
            const int runLength = int(album.size()) - i;
            ZelFullTrackInfo record
                = TestQueue::trackRecord(album.at(i), QStringLiteral("Tone.flac"), albumTitles.at(i));
            record.track.Duration = quint32(trackSeconds);
            record.track.TrackNumber = quint32(i + 1);
            record.album.id = 7;
            record.album.Gapless = 1;
            record.track.GaplessCount = runLength;
            rig.queue.addTrack(
                record, QStringLiteral(" !!All Tracks/%1.%2.track.wav").arg(album.at(i)).arg(runLength));
            files->setDocument(RendererBench::trackPath(album.at(i), runLength, "gapless.xml"),
                RendererBench::gaplessDocument(albumTitles, i, trackSeconds));
        }
        for (int i = 0; i < singles.size(); ++i) {
            ZelFullTrackInfo record
                = TestQueue::trackRecord(singles.at(i), QStringLiteral("Plain.flac"), singleTitles.at(i));
            record.track.Duration = 60;
            rig.queue.addTrack(record);
        }
        trackInfo = rig.bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
        trackCount = rig.bar->findChild<QLabel *>(QStringLiteral("trackCount"));
        currentTime = rig.bar->findChild<QLabel *>(QStringLiteral("currentTrackTime"));
    }

    bool start()
    {
        if (!http.listen(QHostAddress::LocalHost, 0))
            return false;
        rig.bar->setMediaServerPort(http.port());
        return rig.start();
    }

    // The queue: the album as one run, followed by the first single track
    // when singleAfter is set; or the single tracks.
    void queue(bool gapless, bool singleAfter = false)
    {
        rig.queue.clearPlaybackList();
        queued.clear();
        QList<ZelPlaybackAbstractQueue::PlaybackQueueEntery> entries;
        if (gapless) {
            ZelPlaybackAbstractQueue::PlaybackQueueEntery run;
            run.initAsGaplessTracks(album, 1, 7);
            entries.append(run);
            queued = albumTitles;
        }
        if (!gapless || singleAfter) {
            const QList<qint64> ids = gapless ? singles.mid(0, 1) : singles;
            for (qint64 id : ids) {
                ZelPlaybackAbstractQueue::PlaybackQueueEntery entry;
                entry.initAsTrack(id, queued.size() + 1, 1000 + id);
                entries.append(entry);
                queued.append(singleTitles.at(int(singles.indexOf(id))));
            }
        }
        rig.queue.addEnteriesToPlaybackList(entries, ZelPlaybackAbstractQueue::smOff);
    }

    // The bar names the queue's track at position, with its number, and the
    // queue stands on it.
    bool shows(int position)
    {
        return trackInfo->text().startsWith(queued.at(position))
            && trackCount->text() == QStringLiteral(" %1 of %2").arg(position + 1).arg(queued.size())
            && rig.queue.getCurrentTrackNumber() == position;
    }
    QString shown() const { return trackInfo->text() + QLatin1Char('|') + trackCount->text(); }

    // The first track plays from its beginning and the stream reaches the
    // place (seconds into it); the bar shows where.
    bool playUntil(int reached, int length)
    {
        rig.bar->playSelectedSong();
        if (!QTest::qWaitFor([&] { return rig.handedOver().size() == 1; }, longWait))
            return false;
        if (!rig.heard.waitUntil([&] { return rig.log.count(playAnswered()) == 1; }, longWait))
            return false;
        rig.publish(
            QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackMetaData val=\"%2\"/>"
                           "<TransportState val=\"PLAYING\"/>")
                .arg(rig.handedOver().first(), rig.handedOver("CurrentURIMetaData").first().toHtmlEscaped()));
        if (!rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPlaying(); }))
            return false;
        rig.answerPosition(QStringLiteral("0:00:01"), rendererTime(length));
        if (!rig.askPosition())
            return false;
        rig.answerPosition(rendererTime(reached), rendererTime(length));
        return rig.askPosition();
    }

    QString playAnswered() const
    {
        return QStringLiteral("ZelUPnPController::OnPlayResult(): %1 : 0").arg(rendererName);
    }

    // From now on the renderer answers with a place that moves on with the
    // clock from the place given (seconds), in the stream handed over last.
    void answerLive(int from, int length) { answerLiveMs(qint64(from) * 1000, length); }
    void answerLiveMs(qint64 fromMs, int length)
    {
        const QString uri = rig.handedOver().value(rig.handedOver().size() - 1);
        const QString metadata
            = rig.handedOver("CurrentURIMetaData").value(rig.handedOver("CurrentURIMetaData").size() - 1);
        const qint64 start = monotonicMs();
        truth.append({ start, fromMs, true });
        TestRenderer::Answer answer;
        answer.liveOutputs = [=] {
            const QString place = rendererTime(int((fromMs + monotonicMs() - start) / 1000));
            return QList<QPair<QByteArray, QString>> { { "Track", QStringLiteral("1") },
                { "TrackDuration", rendererTime(length) }, { "TrackMetaData", metadata }, { "TrackURI", uri },
                { "RelTime", place }, { "AbsTime", place }, { "RelCount", QStringLiteral("0") },
                { "AbsCount", QStringLiteral("0") } };
        };
        rig.renderer->setAnswer("GetPositionInfo", answer);
    }
    // The renderer stands still where it is (waiting for data, or paused):
    // its answers tell that place.
    void standStill(int length)
    {
        const qint64 now = monotonicMs();
        const qint64 place = truthAt(now);
        truth.append({ now, place, false });
        rig.answerPosition(rendererTime(int(place / 1000)), rendererTime(length));
    }
    // Where the renderer's stream stands (ms into it) at a moment on the
    // monotonic clock, as the places it plays on from say.
    qint64 truthAt(qint64 moment) const
    {
        for (auto step = truth.crbegin(); step != truth.crend(); ++step)
            if (step->since <= moment)
                return step->placeMs + (step->moving ? moment - step->since : 0);
        return 0;
    }

    const int trackSeconds;
    const QStringList albumTitles { QStringLiteral("Groyne"), QStringLiteral("Saltings"),
        QStringLiteral("Samphire"), QStringLiteral("Ferryman"), QStringLiteral("Shingle"),
        QStringLiteral("Sea Wall") };
    const QList<qint64> album { 71, 72, 73, 74, 75, 76 };
    const QList<qint64> singles { 81, 82, 83 };
    const QStringList singleTitles { QStringLiteral("Lantern"), QStringLiteral("Harbour Light"),
        QStringLiteral("Breakwater") };
    std::shared_ptr<MediaFiles> files;
    ZelHttpServer http;
    Rig rig;
    QStringList queued;
    // The renderer's stream from a moment on: at a place, moving or not.
    struct TruthStep
    {
        qint64 since = 0;
        qint64 placeMs = 0;
        bool moving = true;
    };
    QList<TruthStep> truth;
    QLabel *trackInfo = nullptr;
    QLabel *trackCount = nullptr;
    QLabel *currentTime = nullptr;
};
} // namespace

class TestTransportBarNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
        ZelSettings::setMediaServerHostLocal(true);
        ZelSettings::setMediaServerAddress(QStringLiteral("localhost"));
    }

    void cleanup()
    {
        while (ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::WaitingForPlaybackStarts))
            ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
    }

    // A station played on a network renderer that echoes the address and
    // the metadata it was handed in its events and position answers: the
    // address holds a user name, a password (with a "/", so it reads as no
    // URL) and a key, and none of them is written to the log, which a
    // problem report packs as it is.
    void aStationsSecretsStayOutOfTheLog()
    {
        Rig rig;
        QVERIFY(rig.start());
        const QStringList secrets { QStringLiteral("listener"), QStringLiteral("s3/cret"),
            QStringLiteral("k3y"), QStringLiteral("fr4g") };
        rig.queue.addTrack(TestQueue::trackRecord(5, QStringLiteral("live.mp3"), QStringLiteral("Station")),
            QStringLiteral("http://listener:s3/cret@127.0.0.1:9/live.mp3?token=k3y#fr4g"));
        rig.queue.fill({ 5 });
        rig.bar->playSelectedSong();
        QTRY_COMPARE_WITH_TIMEOUT(rig.handedOver().size(), 1, longWait);
        const QString handed = rig.handedOver().first();
        const QString metadata = rig.handedOver("CurrentURIMetaData").first();
        for (const QString &secret : secrets)
            QVERIFY(handed.contains(secret) && metadata.contains(secret));
        rig.publish(QStringLiteral("<AVTransportURI val=\"%1\"/><CurrentTrackURI val=\"%1\"/>"
                                   "<AVTransportURIMetaData val=\"%2\"/><CurrentTrackMetaData val=\"%2\"/>"
                                   "<TransportState val=\"PLAYING\"/>")
                        .arg(handed.toHtmlEscaped(), metadata.toHtmlEscaped()));
        QVERIFY(rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPlaying(); }));
        QTRY_VERIFY_WITH_TIMEOUT(
            !rig.log.lines().filter(QStringLiteral("Name: CurrentTrackURI")).isEmpty(), longWait);
        rig.answerPosition(QStringLiteral("0:00:03"), QStringLiteral("0:00:00"));
        QVERIFY(rig.askPosition());
        rig.answerPosition(QStringLiteral("0:00:05"), QStringLiteral("0:00:00"));
        QVERIFY(rig.askPosition());
        // The metadata was read, from the event and from the answer.
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.log.texts().filter(QStringLiteral("ZelUPnPController::trackInfoFromDidl()")).size() >= 2,
            longWait);
        QVERIFY(rig.log.lines().filter(QStringLiteral("127.0.0.1:9/live.mp3")).size() > 0);
        const QString logged = loggedText();
        for (const QString &secret : secrets)
            QVERIFY2(!logged.contains(secret), qPrintable(secret));
    }

    // The renderer reports a volume, and the user chooses another renderer
    // before the report reaches the GUI thread: the check made where the
    // report came in found the first renderer still chosen, and the slider
    // moved to the volume of the renderer let go of.
    void aVolumeOfARendererLetGoOfMovesNoSlider()
    {
        Rig rig(true);
        QVERIFY(rig.start());
        auto *slider = rig.bar->findChild<QSlider *>(QStringLiteral("volumeSlider"));
        const int before = slider->value();
        QVERIFY(before != 77);
        // Busy: no event of the GUI thread runs until the output has taken
        // the report in, and the event after it (events are taken in
        // order, one at a time).
        rig.renderer->publishLastChange(rig.renderer->renderingControl(),
            rcsEvent(QStringLiteral("<Volume channel=\"Master\" val=\"77\"/>")));
        rig.renderer->publishLastChange(rig.renderer->renderingControl(),
            rcsEvent(QStringLiteral("<PresetNameList val=\"FactoryDefaults\"/>")));
        QVERIFY(busyUntil([&] { return rig.log.anyContains(QStringLiteral("Name: PresetNameList")); }));
        QVERIFY(rig.log.anyContains(QStringLiteral("Value: 77")));
        QVERIFY(rig.choose(QStringLiteral("Shelf Renderer")));
        QVERIFY(rig.heard.waitUntil([&] {
            return rig.log.anyContains(QStringLiteral("volume 77 of a renderer no longer driven"))
                || slider->value() == 77;
        }));
        QCOMPARE(slider->value(), before);
        // The same of this computer's output, which the bar left for the
        // network renderer.
        emit rig.local->onVolumeGetSignal(66);
        QCoreApplication::processEvents();
        QCOMPARE(slider->value(), before);
    }

    // The renderer stops at the track's end and at once sends another event
    // without a transport state, while the GUI thread is busy: the bar reads
    // the state only after both, and still takes the stop as the end.
    void theEndOutlivesTheEventsAfterIt()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.queue.fill({ 1, 2 });
        rig.bar->playSelectedSong();
        QTRY_COMPARE_WITH_TIMEOUT(rig.handedOver().size(), 1, longWait);
        const QString first = rig.handedOver().first();
        QVERIFY(first.endsWith(QStringLiteral("/%20!!All%20Tracks/1.0.track.flac")));
        rig.publish(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
        QVERIFY(rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPlaying(); }));

        // The track has played from its beginning; six seconds are left at
        // the last poll.
        rig.answerPosition(QStringLiteral("0:00:01"), QStringLiteral("0:01:00"));
        QVERIFY(rig.askPosition());
        rig.answerPosition(QStringLiteral("0:00:54"), QStringLiteral("0:01:00"));
        rig.network->updateActiveRendererState();
        QVERIFY(rig.heard.waitFor(OutputSignals::Position,
            [](const OutputSignals::Entry &entry) { return entry.position.position == 54; }));

        // Busy: no event of the GUI thread runs until the output has taken
        // both events in.
        rig.publish(QStringLiteral("<TransportState val=\"STOPPED\"/>"));
        rig.publish(QStringLiteral("<TransportStatus val=\"OK\"/>"));
        QVERIFY(busyUntil(
            [&] { return !rig.log.lines().filter(QStringLiteral("Name: TransportStatus")).isEmpty(); }));

        QTRY_COMPARE_WITH_TIMEOUT(rig.handedOver().size(), 2, longWait);
        QVERIFY(rig.handedOver().last().endsWith(QStringLiteral("/%20!!All%20Tracks/2.0.track.flac")));
        QCOMPARE(rig.queue.getCurrentTrackNumber(), 1);
    }

    void aStalePlaceAfterAHandOverMovesNothing_data()
    {
        // The renderer plays a stream and has reached a place in it when the
        // user hands it another; until the new stream plays, its answers
        // still tell the place the stream before had reached, about the new
        // address (gmediarender's, with a media server slow to begin the
        // stream). Rows: the queue (a gapless album, one run, or single
        // tracks of 60 s), the length of the album's tracks, the place
        // reached (seconds), the button, whether the renderer names the new
        // address in an event, and the queue position of the track handed
        // over.
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<int>("trackSeconds");
        QTest::addColumn<int>("reached");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("handed");

        QTest::newRow("Next within a gapless run") << true << 10 << 26 << "trackNextButton" << true << 3;
        QTest::newRow("Previous to the track the run's stream began with")
            << true << 10 << 16 << "trackPreviousButton" << false << 0;
        QTest::newRow("Next to a single track") << false << 10 << 40 << "trackNextButton" << true << 1;
        // Two seconds in, as far as the new stream might have got: the
        // stale place was taken, and named the run's next track.
        QTest::newRow("a stale answer within the slack in a run of 2-second tracks")
            << true << 2 << 2 << "trackNextButton" << true << 2;
    }

    // Taken for the new stream's, the place of the stream before moved the
    // bar and the queue: 26 s into the run from its fourth track is its
    // sixth, which the bar showed for seconds while the renderer played the
    // fourth; a single track showed the place the one before had reached.
    void aStalePlaceAfterAHandOverMovesNothing()
    {
        QFETCH(bool, gapless);
        QFETCH(int, trackSeconds);
        QFETCH(int, reached);
        QFETCH(QString, button);
        QFETCH(bool, announced);
        QFETCH(int, handed);

        AlbumRig bench(trackSeconds);
        Rig &rig = bench.rig;
        QVERIFY(bench.start());
        bench.queue(gapless);
        const int count = int(bench.queued.size());
        const int runLength = int(bench.album.size()) * trackSeconds;
        auto *seekSlider = rig.bar->findChild<QSlider *>(QStringLiteral("seekSlider"));

        // The first track plays, and the stream reaches the place.
        QVERIFY(bench.playUntil(reached, 60));
        if (gapless)
            QTRY_VERIFY_WITH_TIMEOUT(
                bench.files->requests(RendererBench::trackPath(71, 6, "gapless.xml")) > 0, longWait);
        const int reachedPosition = gapless ? reached / trackSeconds : 0;
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(reachedPosition), qPrintable(bench.shown()), longWait);
        // (The output's own poll may answer in between.)
        QTRY_COMPARE_WITH_TIMEOUT(
            shownSeconds(bench.currentTime->text()), gapless ? reached % trackSeconds : reached, longWait);

        // The user's button hands over the track; the renderer takes it and
        // its Play, and still tells the place the stream before had
        // reached.
        rig.renderer->holdAnswers("SetAVTransportURI");
        rig.bar->findChild<QToolButton *>(button)->click();
        QVERIFY(rig.renderer->waitForRequests("SetAVTransportURI", 2));
        const int placesBefore = int(rig.heard.count(OutputSignals::Position));
        rig.answerPosition(rendererTime(reached), QStringLiteral("0:01:00"));
        if (announced)
            rig.publish(QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackMetaData val=\"%2\"/>")
                            .arg(rig.handedOver().last(),
                                rig.handedOver("CurrentURIMetaData").last().toHtmlEscaped()));
        rig.renderer->releaseHeld("SetAVTransportURI");
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(bench.playAnswered()), 2, longWait);
        QVERIFY(rig.askPosition());
        // The event naming the new address may be taken up after the answer.
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(handed), qPrintable(bench.shown()), longWait);
        QCOMPARE(bench.currentTime->text(), QStringLiteral("0:00"));
        QCOMPARE(seekSlider->value(), seekSlider->minimum());
        // Never shown, not even for a moment: no place the output passed on
        // since the hand-over is the stale one.
        for (const OutputSignals::Entry &entry : rig.heard.entries(OutputSignals::Position).mid(placesBefore))
            QVERIFY2(entry.position.position == 0, qPrintable(QString::number(entry.position.position)));

        // The new stream plays, and the renderer says so: the bar follows it
        // from its beginning.
        const QString newLength = rendererTime(gapless ? runLength - handed * trackSeconds : 60);
        const int playingEvents = int(rig.log.texts().filter(QStringLiteral("Value: PLAYING")).size());
        rig.publish(QStringLiteral("<CurrentTrackURI val=\"%1\"/><TransportState val=\"PLAYING\"/>")
                        .arg(rig.handedOver().last()));
        QVERIFY(rig.heard.waitUntil(
            [&] { return rig.log.texts().filter(QStringLiteral("Value: PLAYING")).size() > playingEvents; }));
        rig.answerPosition(QStringLiteral("0:00:01"), newLength);
        QVERIFY(rig.askPosition());
        QTRY_COMPARE_WITH_TIMEOUT(bench.currentTime->text(), QStringLiteral("0:01"), longWait);
        QVERIFY2(bench.shows(handed), qPrintable(bench.shown()));
        if (gapless) {
            // Into the run's next track.
            rig.answerPosition(rendererTime(trackSeconds + 1), newLength);
            QVERIFY(rig.askPosition());
            QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(handed + 1), qPrintable(bench.shown()), longWait);
        }
        QCOMPARE(count, int(bench.queued.size()));
        QVERIFY(!rig.log.anyContains(QStringLiteral("Another controller found")));
    }

    void theBarFollowsARendererThatPlaysOn_data()
    {
        // The renderer has reached a place in the first stream when the user
        // hands it another track; until the renderer has answered, it tells
        // the place reached. From its Play answer on it plays from a place
        // of its own, moving on with the clock. Rows: the queue (the gapless
        // album of 10 s tracks then a single track, or single tracks of
        // 60 s), the place reached, the button, the place the renderer plays
        // on from, the queue position it is then at, and the queue position
        // after the end of that stream.
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<int>("reached");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("playsFrom");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("after");

        // Handed the address it plays already, the renderer plays on.
        QTest::newRow("a renderer that keeps playing the same address after Previous")
            << true << 12 << "trackPreviousButton" << 12 << 1 << 6;
        QTest::newRow("a seek made on the renderer right after a hand-over")
            << false << 30 << "trackNextButton" << 40 << 1 << 2;
        QTest::newRow("a renderer that reports a little ahead")
            << false << 30 << "trackNextButton" << 5 << 1 << 2;
    }

    // A bound on how far the new stream can have got since the hand-over
    // dropped every answer of these renderers: the bar stayed at 0:00 for
    // the whole stream, and its end was read as the user's stop, so the
    // queue halted.
    void theBarFollowsARendererThatPlaysOn()
    {
        QFETCH(bool, gapless);
        QFETCH(int, reached);
        QFETCH(QString, button);
        QFETCH(int, playsFrom);
        QFETCH(int, position);
        QFETCH(int, after);
        constexpr int trackSeconds = 10;
        const int length = gapless ? 6 * trackSeconds : 60;

        AlbumRig bench(trackSeconds);
        Rig &rig = bench.rig;
        QVERIFY(bench.start());
        bench.queue(gapless, true);
        QVERIFY(bench.playUntil(reached, length));
        if (gapless)
            QTRY_VERIFY_WITH_TIMEOUT(
                bench.files->requests(RendererBench::trackPath(71, 6, "gapless.xml")) > 0, longWait);
        QTRY_VERIFY2_WITH_TIMEOUT(
            bench.shows(gapless ? reached / trackSeconds : 0), qPrintable(bench.shown()), longWait);

        rig.renderer->holdAnswers("SetAVTransportURI");
        rig.bar->findChild<QToolButton *>(button)->click();
        QVERIFY(rig.renderer->waitForRequests("SetAVTransportURI", 2));
        rig.answerPosition(rendererTime(reached), rendererTime(length));
        rig.renderer->releaseHeld("SetAVTransportURI");
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(bench.playAnswered()), 2, longWait);

        // The renderer plays on from its place; the output's own poll asks
        // every 2 s.
        QElapsedTimer followed;
        followed.start();
        bench.answerLive(playsFrom, length);
        const int inTrack = gapless ? playsFrom % trackSeconds : playsFrom;
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(position) && shownSeconds(bench.currentTime->text()) >= inTrack,
            qPrintable(bench.shown() + QLatin1Char('|') + bench.currentTime->text()), longWait);
        // Within 3 s: at most two polls. (The rest is room for a loaded
        // machine: the old bound never let the bar follow.)
        QVERIFY2(followed.elapsed() <= 3000 + 2000, qPrintable(QString::number(followed.elapsed())));

        // Near the end of the stream, then the renderer stops: the end of
        // the track, and the queue goes on.
        const int handedBefore = int(rig.handedOver().size());
        bench.answerLive(length - 5, length);
        // The bar has taken up the run's last track before the stop.
        const int last = gapless ? 5 : position;
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(last), qPrintable(bench.shown()), longWait);
        const auto nearTheEnd = [&] {
            const QStringList taken = rig.log.texts().filter(
                QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): time: "));
            for (int left = 5; left > 0; --left)
                if (!taken.filter(QStringLiteral("time: %1,").arg(length - left)).isEmpty())
                    return true;
            return false;
        };
        QVERIFY(rig.heard.waitUntil(nearTheEnd, longWait));
        rig.publish(QStringLiteral("<TransportState val=\"STOPPED\"/>"));
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.handedOver().size()), handedBefore + 1, longWait);
        QCOMPARE(rig.queue.getCurrentTrackNumber(), after);
        QVERIFY(!rig.log.anyContains(QStringLiteral("Another controller found")));
    }

    void theBarMovesWithTheClock_data()
    {
        // The renderer plays on from a place, moving with the clock, and the
        // output's own poll asks it where it is every 2 s. Rows: the queue
        // (the gapless album of 3 s tracks, one run, or single tracks of
        // 60 s), the place it plays on from, and what happens 4 s into the
        // watch: nothing, a pause of 3 s before it plays on, or the renderer
        // standing still (its answers tell one place).
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("then");

        QTest::newRow("a track between answers") << false << 20 << QString();
        QTest::newRow("a gapless run crossing into its next tracks") << true << 1 << QString();
        QTest::newRow("paused, then playing on") << false << 20 << "pause";
        QTest::newRow("a renderer that stands still") << false << 20 << "stand still";
    }

    // Between two answers the bar stood still: its time moved in steps of
    // 2 s, and within a gapless run it named the track before for up to 2 s
    // after the stream had crossed into the next.
    void theBarMovesWithTheClock()
    {
        QFETCH(bool, gapless);
        QFETCH(int, from);
        QFETCH(QString, then);
        constexpr int trackSeconds = 3;
        const int length = gapless ? 6 * trackSeconds : 60;

        AlbumRig bench(trackSeconds);
        Rig &rig = bench.rig;
        QVERIFY(bench.start());
        bench.queue(gapless);
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        QVERIFY(bench.playUntil(from, length));
        bench.answerLive(from, length);
        // (The gapless document is in: the track's own length is shown.)
        if (gapless)
            QTRY_COMPARE_WITH_TIMEOUT(
                rig.network->getTrackPositionInfo().duration, qint64(trackSeconds), longWait);
        // Watched from the first answer of the poll on.
        const auto polled = [&] {
            return rig.log.texts().filter(QStringLiteral("OnGetPositionInfoResult(): time: ")).size();
        };
        const qsizetype answersBefore = polled();
        QTRY_VERIFY_WITH_TIMEOUT(polled() > answersBefore, longWait);
        FrameRecorder recorder(bench.trackInfo, bench.trackCount, bench.currentTime,
            [&] { return rig.queue.getCurrentTrackNumber(); });
        recorder.restart();

        QTest::qWait(4000);
        qint64 stoodAt = -1;
        qint64 stillFrom = -1;
        if (then == QLatin1String("pause")) {
            bench.standStill(length);
            rig.publish(QStringLiteral("<TransportState val=\"PAUSED_PLAYBACK\"/>"));
            QVERIFY(rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPaused(); }));
            stoodAt = monotonicMs();
            QTest::qWait(3000);
            // It plays on from where it stood.
            bench.answerLiveMs(bench.truthAt(monotonicMs()), length);
            rig.publish(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
            QVERIFY(rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPlaying(); }));
            QTest::qWait(4000);
        } else if (then == QLatin1String("stand still")) {
            bench.standStill(length);
            stoodAt = monotonicMs();
            // Two answers at the same place tell that the renderer stands
            // still; the first answer after now may have been made before.
            // The bar is watched from the third on, for two answers more.
            const qsizetype answersThen = polled();
            QTRY_VERIFY_WITH_TIMEOUT(polled() >= answersThen + 3, longWait);
            QTest::qWait(200);
            stillFrom = monotonicMs();
            QTRY_VERIFY_WITH_TIMEOUT(polled() >= answersThen + 5, longWait);
        } else {
            QTest::qWait(gapless ? 8000 : 4000);
        }
        const qint64 end = monotonicMs();
        const QList<FrameRecorder::Frame> frames = recorder.frames;
        QString shown;
        for (const FrameRecorder::Frame &frame : frames)
            shown += QStringLiteral("\n%1 %2|%3|%4|%5 (truth %6)")
                         .arg(frame.at % 100000)
                         .arg(frame.title, frame.counter, frame.elapsed)
                         .arg(frame.queued)
                         .arg(bench.truthAt(frame.at));

        if (gapless) {
            // Each frame names the track the stream plays, with its number,
            // and the queue stands on it, the one the row mark follows:
            // never the one before for more than half a second after the
            // stream crossed into the next, nor the next before.
            for (const FrameRecorder::Frame &frame : frames) {
                int named = -1;
                for (int i = 0; i < bench.albumTitles.size(); ++i)
                    if (frame.title.startsWith(bench.albumTitles.at(i)))
                        named = i;
                QVERIFY2(named >= 0 && frame.queued == named
                        && (frame.counter.isEmpty()
                            || frame.counter == QStringLiteral(" %1 of 6").arg(named + 1)),
                    qPrintable(shown));
            }
            const qint64 wrong
                = longestWrongMs(frames, end, [&](const FrameRecorder::Frame &frame, qint64 moment) {
                      return !frame.title.startsWith(
                          bench.albumTitles.value(int(bench.truthAt(moment) / 1000 / trackSeconds)));
                  });
            QVERIFY2(wrong <= 500, qPrintable(QStringLiteral("%1 ms wrong:").arg(wrong) + shown));
            QVERIFY2(frames.last().queued >= 2, qPrintable(shown));
        } else {
            // The time moves on second by second, never a second off for
            // long, and stands still while the renderer does.
            const qint64 wrong
                = longestWrongMs(frames, end, [&](const FrameRecorder::Frame &frame, qint64 moment) {
                      const qint64 seconds = shownSeconds(frame.elapsed);
                      const qint64 truth = bench.truthAt(moment);
                      return truth < seconds * 1000 || truth >= (seconds + 1) * 1000;
                  });
            // A renderer that stands still is seen as such at the second
            // answer that tells so: until then the clock runs on.
            const qint64 allowed = then == QLatin1String("stand still") ? 0 : 750;
            if (allowed > 0)
                QVERIFY2(wrong <= allowed, qPrintable(QStringLiteral("%1 ms wrong:").arg(wrong) + shown));
            const auto seenFrom = [&](qint64 moment) {
                QList<FrameRecorder::Frame> seen;
                for (int i = 0; i < frames.size(); ++i)
                    if (i + 1 == frames.size() || frames.at(i + 1).at > moment)
                        seen.append(frames.at(i));
                return seen;
            };
            if (then == QLatin1String("pause")) {
                // From a moment after the pause was heard to the end of it.
                QList<FrameRecorder::Frame> paused;
                for (const FrameRecorder::Frame &frame : seenFrom(stoodAt + 300))
                    if (frame.at < stoodAt + 3000)
                        paused.append(frame);
                QVERIFY2(paused.size() == 1, qPrintable(shown));
            } else if (then == QLatin1String("stand still")) {
                // Moving until then, and still once its answers told so.
                const qint64 movingWrong
                    = longestWrongMs(frames, stoodAt, [&](const FrameRecorder::Frame &frame, qint64 moment) {
                          const qint64 seconds = shownSeconds(frame.elapsed);
                          const qint64 truth = bench.truthAt(moment);
                          return truth < seconds * 1000 || truth >= (seconds + 1) * 1000;
                      });
                QVERIFY2(
                    movingWrong <= 750, qPrintable(QStringLiteral("%1 ms wrong:").arg(movingWrong) + shown));
                const int stood = int(bench.truthAt(end) / 1000);
                for (const FrameRecorder::Frame &frame : seenFrom(stillFrom))
                    QVERIFY2(shownSeconds(frame.elapsed) == stood, qPrintable(shown));
            }
        }
    }

    void nextPressedAgainBeforeTheRendererAnswered_data()
    {
        // The renderer plays the first stream and has reached a place in it
        // when the user presses Next again and again before the renderer
        // answered the first hand-over. Rows: the queue (the gapless album of
        // 10 s tracks, one run, or single tracks of 60 s), the place reached
        // (seconds), and the presses.
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<int>("reached");
        QTest::addColumn<int>("presses");

        QTest::newRow("twice within a gapless run") << true << 26 << 2;
        QTest::newRow("three times within a gapless run") << true << 26 << 3;
        QTest::newRow("twice over single tracks") << false << 40 << 2;
    }

    // Each press went out to the renderer as soon as the one before it was
    // answered, while the renderer still set up the stream it had taken
    // (Rygel's locked up for good). And a hand-over that followed another
    // before any answer forgot the place the stream before had reached: the
    // renderer's first stale answer was taken, 26 s into the run from its
    // fifth track named the sixth, which the bar showed and the queue moved
    // to, and a single track showed the time of the one before.
    void nextPressedAgainBeforeTheRendererAnswered()
    {
        QFETCH(bool, gapless);
        QFETCH(int, reached);
        QFETCH(int, presses);
        constexpr int trackSeconds = 10;

        AlbumRig bench(trackSeconds);
        Rig &rig = bench.rig;
        QVERIFY(bench.start());
        bench.queue(gapless);
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        QVERIFY(bench.playUntil(reached, 60));
        const int playing = gapless ? reached / trackSeconds : 0;
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(playing), qPrintable(bench.shown()), longWait);
        const int target = playing + presses;
        const int playsBefore = int(rig.log.count(bench.playAnswered()));
        FrameRecorder recorder(bench.trackInfo, bench.trackCount, bench.currentTime,
            [&] { return rig.queue.getCurrentTrackNumber(); });
        recorder.restart();

        rig.renderer->holdAnswers("SetAVTransportURI");
        for (int press = 0; press < presses; ++press)
            rig.bar->findChild<QToolButton *>(QStringLiteral("trackNextButton"))->click();
        QVERIFY(rig.renderer->waitForRequests("SetAVTransportURI", 2));
        // The bar names the last track at once, while the renderer has not
        // answered the first.
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(target), qPrintable(bench.shown()), longWait);

        // The renderer takes the first and tells the place the stream before
        // had reached, about its address. Only then the last goes out.
        rig.answerPosition(rendererTime(reached), QStringLiteral("0:01:00"));
        rig.renderer->releaseHeld("SetAVTransportURI");
        QVERIFY(rig.askPosition());
        QVERIFY(rig.renderer->waitForRequests("SetAVTransportURI", 3));
        QCOMPARE(rig.handedOver().size(), 3);
        const QString targetUri = rig.handedOver().last();
        QVERIFY2(targetUri.contains(QStringLiteral("/%20!!All%20Tracks/%1.")
                                        .arg(gapless ? bench.album.at(target) : bench.singles.at(target))),
            qPrintable(targetUri));

        // The renderer takes the last and its Play, and still tells the place
        // the stream before had reached, now about the last's address.
        rig.answerPosition(rendererTime(reached), QStringLiteral("0:01:00"));
        rig.renderer->releaseHeld("SetAVTransportURI");
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.log.count(bench.playAnswered())), playsBefore + 1, longWait);
        QVERIFY(rig.askPosition());
        QVERIFY2(bench.shows(target), qPrintable(bench.shown()));
        QCOMPARE(bench.currentTime->text(), QStringLiteral("0:00"));

        // It plays the last from its beginning.
        rig.publish(
            QStringLiteral("<CurrentTrackURI val=\"%1\"/><TransportState val=\"PLAYING\"/>").arg(targetUri));
        bench.answerLive(0, gapless ? (6 - target) * trackSeconds : 60);
        QTRY_VERIFY2_WITH_TIMEOUT(bench.shows(target) && shownSeconds(bench.currentTime->text()) >= 1,
            qPrintable(bench.shown()), longWait);

        // One Play went out, and every frame named the track that played or
        // the last one, with its number, the queue standing on it.
        QCOMPARE(int(rig.log.count(bench.playAnswered())), playsBefore + 1);
        for (const FrameRecorder::Frame &frame : std::as_const(recorder.frames)) {
            const int named = int(bench.queued.indexOf(frame.title.section(QStringLiteral(" - "), 0, 0)));
            QVERIFY2((named == playing || named == target) && frame.queued == named
                    && (frame.counter.isEmpty()
                        || frame.counter
                            == QStringLiteral(" %1 of %2").arg(named + 1).arg(bench.queued.size())),
                qPrintable(QStringLiteral("%1|%2|%3").arg(frame.title, frame.counter).arg(frame.queued)));
        }
        QVERIFY(!rig.log.anyContains(QStringLiteral("Another controller found")));
    }
};

QTEST_MAIN(TestTransportBarNetwork)
#include "tst_transportbarnetwork.moc"
