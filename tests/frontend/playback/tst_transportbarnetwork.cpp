// The transport bar driving the network output against the kit's test
// renderer over loopback, as a user's queue plays on it: what the renderer
// reports reaches the bar queued, after the GUI thread has done whatever
// held it.

#include "zelplaycontrolwidget.h"

#include "fakeoutput.h"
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
#include <QLabel>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
const QString rendererUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000d101");
const QString rendererName = QStringLiteral("Desk Renderer");
constexpr int longWait = 30000;

QString avtEvent(const QString &inner)
{
    return QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">")
        + inner + QStringLiteral("</InstanceID></Event>");
}

// The bar with this computer's output (a recording one) and the network
// output, which finds the test renderer; the renderer is chosen and the
// queue holds two tracks.
struct Rig
{
    Rig()
        : renderer(std::make_shared<TestRenderer>(rendererUuid, 49240, rendererName))
    {
        renderer->avTransport()->setStateVariableValue(
            "LastChange", avtEvent(QStringLiteral("<TransportState val=\"STOPPED\"/>")));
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
        bar.reset();
    }

    bool start()
    {
        if (host.addDevice(renderer) != ZelUpnpResult::Success || host.start() != ZelUpnpResult::Success)
            return false;
        if (!heard.waitUntil([&] { return network->getRenderersCount() == 1; }))
            return false;
        // The bar hears of the list on its own thread.
        if (!QTest::qWaitFor(
                [&] { return bar->findChild<QComboBox *>("rendererList")->count() == 2; }, longWait))
            return false;
        int chosen = -1;
        QMetaObject::invokeMethod(
            bar.get(), "setActiveRendererSlot", Q_RETURN_ARG(int, chosen), Q_ARG(int, 1));
        return chosen == 0
            && heard.waitUntil([&] { return renderer->events().subscriptionCount() == 2; }, longWait);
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
    ZelUpnpHost host;
    OutputSignals heard;
    FakeOutput *local = nullptr;
    ZelUPnPController *network = nullptr;
    TestQueue queue;
    std::unique_ptr<ZelPlayControlWidget> bar;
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

    // A station played on a network renderer: the renderer's events name
    // the address it plays, with the user name, password and key a
    // station's address may carry; none of them is written to the log.
    void aStationsSecretsStayOutOfTheLog()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.queue.addTrack(TestQueue::trackRecord(5, QStringLiteral("live.mp3"), QStringLiteral("Station")),
            QStringLiteral("http://listener:s3cret@127.0.0.1:9/live.mp3?token=s3cret#s3cret"));
        rig.queue.fill({ 5 });
        rig.bar->playSelectedSong();
        QTRY_COMPARE_WITH_TIMEOUT(rig.handedOver().size(), 1, longWait);
        const QString handed = rig.handedOver().first();
        QVERIFY(handed.contains(QStringLiteral("s3cret")));
        rig.publish(QStringLiteral("<AVTransportURI val=\"%1\"/><CurrentTrackURI val=\"%1\"/>"
                                   "<TransportState val=\"PLAYING\"/>")
                        .arg(handed.toHtmlEscaped()));
        QVERIFY(rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPlaying(); }));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.log.lines().filter(QStringLiteral("Name: CurrentTrackURI")).isEmpty(), longWait);
        QVERIFY(rig.log.lines().filter(QStringLiteral("127.0.0.1:9/live.mp3")).size() > 0);
        QCOMPARE(rig.log.lines().filter(QStringLiteral("s3cret")), QStringList());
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
        const auto bothTakenIn
            = [&] { return !rig.log.lines().filter(QStringLiteral("Name: TransportStatus")).isEmpty(); };
        const QDeadlineTimer deadline(longWait);
        while (!bothTakenIn() && !deadline.hasExpired())
            QThread::msleep(20);
        QVERIFY(bothTakenIn());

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
        // stream). Rows: the queue (a gapless album of six 10 s tracks, one
        // run, or two single tracks of 60 s), the place reached (seconds),
        // the button, whether the renderer announces the new address in an
        // event, and the queue position of the track handed over.
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<int>("reached");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("handed");

        QTest::newRow("Next within a gapless run") << true << 26 << "trackNextButton" << true << 3;
        QTest::newRow("Previous to the track the run's stream began with")
            << true << 16 << "trackPreviousButton" << false << 0;
        QTest::newRow("Next to a single track") << false << 40 << "trackNextButton" << true << 1;
    }

    // Taken for the new stream's, the place of the stream before moved the
    // bar and the queue: 26 s into the run from its fourth track is its
    // sixth, which the bar showed for seconds while the renderer played the
    // fourth; a single track showed the place the one before had reached.
    void aStalePlaceAfterAHandOverMovesNothing()
    {
        QFETCH(bool, gapless);
        QFETCH(int, reached);
        QFETCH(QString, button);
        QFETCH(bool, announced);
        QFETCH(int, handed);
        constexpr int trackSeconds = 10;
        const QStringList titles { QStringLiteral("Groyne"), QStringLiteral("Saltings"),
            QStringLiteral("Samphire"), QStringLiteral("Ferryman"), QStringLiteral("Shingle"),
            QStringLiteral("Sea Wall") };
        const QList<qint64> album { 71, 72, 73, 74, 75, 76 };
        const QList<qint64> singles { 81, 82 };
        const QStringList singleTitles { QStringLiteral("Lantern"), QStringLiteral("Harbour Light") };

        auto files = std::make_shared<MediaFiles>();
        ZelHttpServer http;
        http.setHandler(files);
        QVERIFY(http.listen(QHostAddress::LocalHost, 0));
        Rig rig;
        rig.bar->setMediaServerPort(http.port());
        for (int i = 0; i < album.size(); ++i) {
            const int runLength = int(album.size()) - i;
            ZelFullTrackInfo record
                = TestQueue::trackRecord(album.at(i), QStringLiteral("Tone.flac"), titles.at(i));
            record.track.Duration = trackSeconds;
            record.track.TrackNumber = quint32(i + 1);
            record.album.id = 7;
            record.album.Gapless = 1;
            record.track.GaplessCount = runLength;
            rig.queue.addTrack(
                record, QStringLiteral(" !!All Tracks/%1.%2.track.wav").arg(album.at(i)).arg(runLength));
            files->setDocument(RendererBench::trackPath(album.at(i), runLength, "gapless.xml"),
                RendererBench::gaplessDocument(titles, i, trackSeconds));
        }
        for (int i = 0; i < singles.size(); ++i) {
            ZelFullTrackInfo record
                = TestQueue::trackRecord(singles.at(i), QStringLiteral("Plain.flac"), singleTitles.at(i));
            record.track.Duration = 60;
            rig.queue.addTrack(record);
        }
        QVERIFY(rig.start());
        if (gapless) {
            rig.queue.clearPlaybackList();
            ZelPlaybackAbstractQueue::PlaybackQueueEntery run;
            run.initAsGaplessTracks(album, 1, 7);
            rig.queue.addEnteriesToPlaybackList({ run }, ZelPlaybackAbstractQueue::smOff);
        } else {
            rig.queue.fill(singles);
        }
        const QStringList &shownTitles = gapless ? titles : singleTitles;
        const int count = int(gapless ? album.size() : singles.size());
        auto *trackInfo = rig.bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
        auto *trackCount = rig.bar->findChild<QLabel *>(QStringLiteral("trackCount"));
        auto *currentTime = rig.bar->findChild<QLabel *>(QStringLiteral("currentTrackTime"));
        auto *seekSlider = rig.bar->findChild<QSlider *>(QStringLiteral("seekSlider"));
        const auto shows = [&](int position) {
            return trackInfo->text().startsWith(shownTitles.at(position))
                && trackCount->text() == QStringLiteral(" %1 of %2").arg(position + 1).arg(count)
                && rig.queue.getCurrentTrackNumber() == position;
        };
        const QString playAnswered
            = QStringLiteral("ZelUPnPController::OnPlayResult(): %1 : 0").arg(rendererName);

        // The first track plays, and the stream reaches the place.
        rig.bar->playSelectedSong();
        QTRY_COMPARE_WITH_TIMEOUT(rig.handedOver().size(), 1, longWait);
        if (gapless)
            QTRY_VERIFY_WITH_TIMEOUT(
                files->requests(RendererBench::trackPath(71, 6, "gapless.xml")) > 0, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(playAnswered), 1, longWait);
        rig.publish(
            QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackMetaData val=\"%2\"/>"
                           "<TransportState val=\"PLAYING\"/>")
                .arg(rig.handedOver().first(), rig.handedOver("CurrentURIMetaData").first().toHtmlEscaped()));
        QVERIFY(rig.heard.waitUntil([&] { return rig.network->getActiveRendererState().isPlaying(); }));
        rig.answerPosition(QStringLiteral("0:00:01"), QStringLiteral("0:01:00"));
        QVERIFY(rig.askPosition());
        const auto timeText = [](int seconds) {
            return QStringLiteral("0:%1:%2")
                .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        };
        const QString place = timeText(reached);
        rig.answerPosition(place, QStringLiteral("0:01:00"));
        QVERIFY(rig.askPosition());
        const int reachedPosition = gapless ? reached / trackSeconds : 0;
        QTRY_VERIFY_WITH_TIMEOUT(shows(reachedPosition), longWait);
        // (The output's own poll may answer in between.)
        QTRY_COMPARE_WITH_TIMEOUT(currentTime->text(),
            gapless ? QStringLiteral("0:0%1").arg(reached % trackSeconds)
                    : QStringLiteral("0:%1").arg(reached),
            longWait);

        // The user's button hands over the track; the renderer takes it and
        // its Play, and still tells the place the stream before had
        // reached.
        rig.renderer->holdAnswers("SetAVTransportURI");
        rig.bar->findChild<QToolButton *>(button)->click();
        QVERIFY(rig.renderer->waitForRequests("SetAVTransportURI", 2));
        rig.answerPosition(place, QStringLiteral("0:01:00"));
        if (announced)
            rig.publish(QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackMetaData val=\"%2\"/>")
                            .arg(rig.handedOver().last(),
                                rig.handedOver("CurrentURIMetaData").last().toHtmlEscaped()));
        rig.renderer->releaseHeld("SetAVTransportURI");
        QTRY_COMPARE_WITH_TIMEOUT(rig.log.count(playAnswered), 2, longWait);
        QVERIFY(rig.askPosition());
        // The event naming the new address may be taken up after the answer.
        QTRY_VERIFY2_WITH_TIMEOUT(
            shows(handed), qPrintable(trackInfo->text() + QLatin1Char('|') + trackCount->text()), longWait);
        QCOMPARE(currentTime->text(), QStringLiteral("0:00"));
        QCOMPARE(seekSlider->value(), seekSlider->minimum());

        // The new stream plays: the bar follows it from its beginning.
        const QString newLength = timeText(gapless ? (count - handed) * trackSeconds : 60);
        rig.answerPosition(QStringLiteral("0:00:01"), newLength);
        QVERIFY(rig.askPosition());
        QTRY_COMPARE_WITH_TIMEOUT(currentTime->text(), QStringLiteral("0:01"), longWait);
        QVERIFY2(shows(handed), qPrintable(trackInfo->text() + QLatin1Char('|') + trackCount->text()));
        if (gapless) {
            // Into the run's next track.
            rig.answerPosition(QStringLiteral("0:00:12"), newLength);
            QVERIFY(rig.askPosition());
            QTRY_VERIFY_WITH_TIMEOUT(shows(handed + 1), longWait);
        }
        QVERIFY(!rig.log.anyContains(QStringLiteral("Another controller found")));
    }
};

QTEST_MAIN(TestTransportBarNetwork)
#include "tst_transportbarnetwork.moc"
