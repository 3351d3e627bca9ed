// The transport bar driving the network output against the kit's test
// renderer over loopback, as a user's queue plays on it: what the renderer
// reports reaches the bar queued, after the GUI thread has done whatever
// held it.

#include "zelplaycontrolwidget.h"

#include "fakeoutput.h"
#include "logcapture.h"
#include "outputsignals.h"
#include "testqueue.h"
#include "testrenderer.h"
#include "zelsettings.h"
#include "zelupnpcontroller.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"
#include "zelwaitcursor.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QThread>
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

    QStringList handedOver() const
    {
        QStringList uris;
        for (const TestRenderer::Call &call : renderer->calls())
            if (call.action == "SetAVTransportURI")
                for (const auto &argument : call.arguments)
                    if (argument.first == "CurrentURI")
                        uris.append(argument.second);
        return uris;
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

        // Six seconds left at the last poll.
        TestRenderer::Answer answer;
        answer.outputs = { { "Track", QStringLiteral("1") }, { "TrackDuration", QStringLiteral("0:01:00") },
            { "TrackMetaData", QString() }, { "TrackURI", first }, { "RelTime", QStringLiteral("0:00:54") },
            { "AbsTime", QStringLiteral("0:00:54") }, { "RelCount", QStringLiteral("0") },
            { "AbsCount", QStringLiteral("0") } };
        rig.renderer->setAnswer("GetPositionInfo", answer);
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
};

QTEST_MAIN(TestTransportBarNetwork)
#include "tst_transportbarnetwork.moc"
