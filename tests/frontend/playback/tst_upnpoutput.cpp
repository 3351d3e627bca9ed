// The network output against the kit's test renderer over loopback: the
// delayed Play, seeks, renderer choice and departure, subscriptions, the
// position poll and the renderer's events as the transport bar sees them.

#include "hangwatchdog.h"
#include "logcapture.h"
#include "outputsignals.h"
#include "testrenderer.h"
#include "zelhttpserver.h"
#include "zelmediacontroller.h"
#include "zelnetworkinterface.h"
#include "zelsettings.h"
#include "zelupnpcontroller.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"

#include <QThread>
#include <QUdpSocket>
#include <QtTest>

namespace {
const QString rendererUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000d001");
const QString otherUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000d002");
const QString rendererName = QStringLiteral("Bench Renderer");
const QString serverBase = QStringLiteral("http://127.0.0.1:56565/");

QString trackUrl(qint64 id)
{
    return serverBase + QStringLiteral("%20!!All%20Tracks/%1.track.flac").arg(id);
}

ZelFullTrackInfo benchTrack(qint64 id, const QString &title)
{
    ZelFullTrackInfo info;
    info.track.id = id;
    info.track.Title = title;
    info.track.FileName = QStringLiteral(".flac");
    info.track.Duration = 60;
    info.album = ZelAlbum(3, 1, QStringLiteral("Bench Album"));
    return info;
}

QString avtEvent(const QString &inner)
{
    return QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">")
        + inner + QStringLiteral("</InstanceID></Event>");
}

QString rcsEvent(const QString &inner)
{
    return QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">")
        + inner + QStringLiteral("</InstanceID></Event>");
}

QString transportState(const QString &state)
{
    return avtEvent(QStringLiteral("<TransportState val=\"%1\"/>").arg(state));
}

TestRenderer::Answer positionAnswer(
    const QString &relTime, const QString &duration, const QString &uri, const QString &metadata = QString())
{
    TestRenderer::Answer answer;
    answer.outputs = { { "Track", QStringLiteral("1") }, { "TrackDuration", duration },
        { "TrackMetaData", metadata }, { "TrackURI", uri }, { "RelTime", relTime }, { "AbsTime", relTime },
        { "RelCount", QStringLiteral("0") }, { "AbsCount", QStringLiteral("0") } };
    return answer;
}

QByteArray byebye(const QString &uuid)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: "
           "ssdp:byebye\r\nUSN: uuid:"
        + uuid.toUtf8() + "::upnp:rootdevice\r\n\r\n";
}

// What a renderer announces on the network, from loopback.
void announceAlive(const QString &uuid, quint16 port, const QByteArray &bootId)
{
    const QByteArray datagram
        = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
          "LOCATION: http://127.0.0.1:"
        + QByteArray::number(port)
        + "/upnp/description.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nSERVER: Test/1.0 UPnP/1.1 "
          "Test/1.0\r\nUSN: uuid:"
        + uuid.toUtf8() + "::upnp:rootdevice\r\nBOOTID.UPNP.ORG: " + bootId + "\r\n\r\n";
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    socket.writeDatagram(datagram, QHostAddress(QStringLiteral("239.255.255.250")), 1900);
}

QList<QByteArray> actionsOf(const TestRenderer &renderer)
{
    QList<QByteArray> actions;
    for (const TestRenderer::Call &call : renderer.calls())
        if (call.action != "GetPositionInfo")
            actions.append(call.action);
    return actions;
}

QString argumentOf(const TestRenderer::Call &call, const QByteArray &name)
{
    for (const auto &argument : call.arguments)
        if (argument.first == name)
            return argument.second;
    return {};
}

// For each call of the action the renderer took, the values of the named
// arguments, joined by a space.
QStringList argumentsSent(
    const TestRenderer &renderer, const QByteArray &action, const QList<QByteArray> &names)
{
    QStringList sent;
    for (const TestRenderer::Call &call : renderer.calls()) {
        if (call.action != action)
            continue;
        QStringList values;
        for (const QByteArray &name : names)
            values.append(argumentOf(call, name));
        sent.append(values.join(QLatin1Char(' ')));
    }
    return sent;
}

// The first line of the output's log of an event of each service, and the
// kit's line for a subscription it was granted.
const QString avtEventLine
    = QStringLiteral("service:AVTransport:1 : AVTransport : urn:upnp-org:serviceId:AVTransport");
const QString rcsEventLine = QStringLiteral(
    "service:RenderingControl:1 : RenderingControl : urn:upnp-org:serviceId:RenderingControl");
const QString subscribedLine = QStringLiteral("[upnp] Subscribed to ");

int linesContaining(const LogCapture &log, const QString &part)
{
    int count = 0;
    for (const QString &text : log.texts())
        if (text.contains(part))
            ++count;
    return count;
}

// Calls back at each child the watched object is given, from inside the
// call that gives it.
class ChildWatch : public QObject
{
public:
    ChildWatch(QObject *watched, std::function<void()> added)
        : m_watched(watched)
        , m_added(std::move(added))
    {
        m_watched->installEventFilter(this);
    }
    ~ChildWatch() override { m_watched->removeEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            m_added();
        return false;
    }

private:
    QObject *m_watched;
    std::function<void()> m_added;
};

// One or two test renderers on a UPnP host and the output that finds them.
// The renderers start out stopped at volume 20, which their first events
// report.
class Bench
{
public:
    explicit Bench(bool twoRenderers = false)
        : renderer(std::make_shared<TestRenderer>(rendererUuid, 49200, rendererName))
    {
        if (twoRenderers)
            other = std::make_shared<TestRenderer>(otherUuid, 49201, QStringLiteral("Other Renderer"));
    }
    ~Bench()
    {
        renderer->release();
        if (other)
            other->release();
        output.reset();
    }

    bool start()
    {
        output = std::make_unique<ZelUPnPController>();
        heard.attach(output.get());
        QList<std::shared_ptr<TestRenderer>> renderers { renderer };
        if (other)
            renderers.append(other);
        for (const auto &device : renderers) {
            device->avTransport()->setStateVariableValue(
                "LastChange", transportState(QStringLiteral("STOPPED")));
            device->renderingControl()->setStateVariableValue(
                "LastChange", rcsEvent(QStringLiteral("<Volume channel=\"Master\" val=\"20\"/>")));
            if (host.addDevice(device) != ZelUpnpResult::Success)
                return false;
        }
        if (host.start() != ZelUpnpResult::Success)
            return false;
        return heard.waitUntil([&] { return output->getRenderersCount() == renderers.size(); });
    }

    ZelRendererDescription described(const QString &uuid) const
    {
        for (const ZelRendererDescription &description : output->getRenderers())
            if (description.id == uuid)
                return description;
        return {};
    }

    // Chooses the renderer and waits until its first events have been taken
    // in, so that later events follow them.
    bool choose(bool active, const QString &uuid = rendererUuid)
    {
        const std::shared_ptr<TestRenderer> device = uuid == rendererUuid ? renderer : other;
        if (active)
            output->setActive(true);
        const int avtBefore = linesContaining(log, avtEventLine);
        const int rcsBefore = linesContaining(log, rcsEventLine);
        const int grantedBefore = linesContaining(log, subscribedLine);
        const qsizetype volumesBefore = heard.entries(OutputSignals::Volume).size();
        if (output->setActiveRenderer(described(uuid)) != 0)
            return false;
        // An active output passes the initial event's volume on through the
        // GUI thread's queue, after the event is logged: it is waited for,
        // so that it is not taken for a later event's.
        return heard.waitUntil([&] {
            return device->events().subscriptionCount() == 2 && linesContaining(log, avtEventLine) > avtBefore
                && linesContaining(log, rcsEventLine) > rcsBefore
                && linesContaining(log, subscribedLine) >= grantedBefore + 2
                && (!active || heard.entries(OutputSignals::Volume).size() > volumesBefore);
        });
    }

    void publishTransport(const QString &inner)
    {
        renderer->publishLastChange(renderer->avTransport(), avtEvent(inner));
    }
    void publishRendering(const QString &inner)
    {
        renderer->publishLastChange(renderer->renderingControl(), rcsEvent(inner));
    }
    bool waitForState(const std::function<bool(const ZelRendererState &)> &test)
    {
        return heard.waitUntil([&] { return test(output->getActiveRendererState()); });
    }
    bool waitForActions(int count)
    {
        return heard.waitUntil([&] { return actionsOf(*renderer).size() >= count; });
    }
    // Asks for the position now and waits for the answer to arrive.
    bool poll(const TestRenderer::Answer &answer, qint64 position, qint64 duration)
    {
        renderer->setAnswer("GetPositionInfo", answer);
        output->updateActiveRendererState();
        return heard.waitFor(OutputSignals::Position, [&](const OutputSignals::Entry &entry) {
            return entry.position.position == position && entry.position.duration == duration
                && entry.position.trackUri == answer.outputs.at(3).second;
        });
    }

    // The renderer has begun the stream handed over: its first answer
    // about it tells a place near the beginning, as a renderer's does. (A
    // place further on so soon after the hand-over is the stream before's,
    // and is dropped.)
    bool begun(const QString &uri, const QString &duration = QStringLiteral("0:01:00"))
    {
        return poll(positionAnswer(QStringLiteral("0:00:01"), duration, uri), 1,
            qint64(ZelUPnPController::convertStringToTime(duration)));
    }

    LogCapture log;
    std::shared_ptr<TestRenderer> renderer;
    std::shared_ptr<TestRenderer> other;
    ZelUpnpHost host;
    OutputSignals heard;
    std::unique_ptr<ZelUPnPController> output;
};
} // namespace

class TestUpnpOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void timeTexts_data();
    void timeTexts();
    void searchAddresses_data();
    void searchAddresses();
    void directedSearchSent();

    void renderersDescribed();
    void delayedPlay_data();
    void delayedPlay();
    void aRefusedEarlierTrackLeavesThePlayToTheLatest();
    void aRefusedTrackThatWasToPlayEnds_data();
    void aRefusedTrackThatWasToPlayEnds();
    void aFullActionQueueDoesNotStopTheKit();
    void seekTargets_data();
    void seekTargets();
    void stopAndPauseResults_data();
    void stopAndPauseResults();
    void subscriptionsFollowTheOutput();
    void rendererLeaves_data();
    void rendererLeaves();

    void aRendererBackAtAnotherPlace_data();
    void aRendererBackAtAnotherPlace();
    void chosenAgainKeepsItsSubscriptions();
    void lateEventsOfAFormerRenderer_data();
    void lateEventsOfAFormerRenderer();
    void aLateAnswerOfAFormerRendererChangesNothing_data();
    void aLateAnswerOfAFormerRendererChangesNothing();
    void localAddresses_data();
    void localAddresses();
    void trackEnd_data();
    void trackEnd();
    void aboutToFinishHiddenWhilePlaying();
    void renderingEvents_data();
    void renderingEvents();
    void volumeReportsWhileAChangeIsUnderway_data();
    void volumeReportsWhileAChangeIsUnderway();
    void changesWhileOneIsUnderwayGoAsTheLatest();
    void seeksWhileOneIsUnderwayGoAsTheLatest();
    void aSwitchAwayFromASilentRendererFreesTheGates_data();
    void aSwitchAwayFromASilentRendererFreesTheGates();
    void metadataParsedOnlyWhenChanged();
    void eventMetadataReadOnce();
    void metadataThatIsNoDocument_data();
    void metadataThatIsNoDocument();
    void aRendererThatKeepsNoMetadata_data();
    void aRendererThatKeepsNoMetadata();
    void reportsAroundAHandOver_data();
    void reportsAroundAHandOver();
    void recordsFollowTheRendererChosen();
};

void TestUpnpOutput::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
}

void TestUpnpOutput::timeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("seconds");
    QTest::newRow("minutes and seconds") << "0:03:25" << quint64(205);
    QTest::newRow("fraction") << "1:02:05.500" << quint64(3725);
    QTest::newRow("ten hours") << "10:00:00" << quint64(36000);
    QTest::newRow("wide hours") << "100:00:01" << quint64(360001);
    QTest::newRow("not implemented") << "NOT_IMPLEMENTED" << quint64(0);
    QTest::newRow("one colon counts hours") << "03:25" << quint64(10825);
    QTest::newRow("empty") << "" << quint64(0);
    QTest::newRow("field not a number") << "0:xx:10" << quint64(10);
    QTest::newRow("fourth field ignored") << "1:00:00:59" << quint64(3600);
}

void TestUpnpOutput::timeTexts()
{
    QFETCH(QString, text);
    QFETCH(quint64, seconds);
    LogCapture log;
    QCOMPARE(ZelUPnPController::convertStringToTime(text), seconds);
    QVERIFY(log.contains(
        QStringLiteral("ZelUPnPController::convertStringToTime(%1): %2").arg(text).arg(seconds)));
}

void TestUpnpOutput::searchAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::newRow("host alone") << "192.168.1.20"
                                << "http://192.168.1.20:1900/";
    QTest::newRow("host and port") << "192.168.1.20:1901"
                                   << "http://192.168.1.20:1901/";
    QTest::newRow("host name") << "renderer.lan"
                               << "http://renderer.lan:1900/";
    QTest::newRow("spaces around") << " 10.0.0.7 "
                                   << "http://10.0.0.7:1900/";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("port not a number") << "10.0.0.7:x"
                                       << "";
    QTest::newRow("port too large") << "10.0.0.7:70000"
                                    << "";
    QTest::newRow("port zero") << "10.0.0.7:0"
                               << "";
    QTest::newRow("path") << "10.0.0.7/desc.xml"
                          << "";
    QTest::newRow("user") << "me@10.0.0.7"
                          << "";
}

void TestUpnpOutput::searchAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, url);
    QCOMPARE(ZelUPnPController::directedSearchUrl(address).toString(), url);
}

void TestUpnpOutput::directedSearchSent()
{
    // The machine asked directly listens here; the search arrives at once
    // and names media renderers.
    QUdpSocket asked;
    QVERIFY(asked.bind(QHostAddress::LocalHost, 19123));
    ZelSettings::setRendererSearchAddress(QStringLiteral("127.0.0.1:19123"));
    LogCapture log;
    ZelUPnPController output;
    QVERIFY(asked.waitForReadyRead(20000));
    QByteArray datagram(int(asked.pendingDatagramSize()), '\0');
    asked.readDatagram(datagram.data(), datagram.size());
    QVERIFY2(datagram.startsWith("M-SEARCH * HTTP/1.1\r\n"), datagram.constData());
    QVERIFY(datagram.contains("ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"));
    QVERIFY(datagram.contains("MX: 5\r\n"));

    // A malformed address is reported and asks nobody.
    ZelSettings::setRendererSearchAddress(QStringLiteral("10.0.0.7:x"));
    ZelUPnPController misled;
    QVERIFY(log.warnings().contains(QStringLiteral(
        "ZelUPnPController::startDirectedSearch(): General/RendererSearchAddress \"10.0.0.7:x\" "
        "is not \"host\" or \"host:port\"; no directed renderer search.")));
    ZelSettings::setRendererSearchAddress(QString());
}

void TestUpnpOutput::renderersDescribed()
{
    Bench bench(true);
    QVERIFY(bench.start());
    // Each renderer is announced from the kit's thread as it is added: the
    // second one's signal may still be on its way when both are counted.
    QVERIFY(bench.heard.waitUntil([&] { return bench.heard.count(OutputSignals::DeviceList) >= 2; }));
    const ZelRendererDescription description = bench.described(rendererUuid);
    QCOMPARE(description.name, rendererName);
    QCOMPARE(description.location, QStringLiteral("http://127.0.0.1:49200/upnp/description.xml"));
    QVERIFY(description.valid);
    QVERIFY(description.kind.isEmpty());
    QVERIFY(bench.log.contains(QStringLiteral("ZelUPnPController::OnMRAdded(): Added: Bench Renderer : ")
        + rendererUuid
        + QStringLiteral("; Base URL: 127.0.0.1 : 49200 - /upnp/description.xml; Scheme: http; Type: "
                         "urn:schemas-upnp-org:device:MediaRenderer:1")));
    // The kit is left to subscribe to nothing by itself.
    QCOMPARE(bench.renderer->subscribeRequests(), 0);

    // Before a choice: the placeholder, and no address to give.
    QVERIFY(!bench.output->getActiveRenderer().valid);
    QCOMPARE(bench.output->resolveLocalAddress(), QStringLiteral("0.0.0.0"));
    QVERIFY(bench.log.contains(
        QStringLiteral("ZelUPnPController::resolveLocalAddress(): Active renderer is NULL.")));

    QVERIFY(bench.choose(true));
    QCOMPARE(bench.output->getActiveRenderer(), description);
    QVERIFY(bench.output->getActiveRenderer().valid);
    QCOMPARE(bench.output->resolveLocalAddress(), QStringLiteral("127.0.0.1"));
    // The other renderer was not subscribed.
    QCOMPARE(bench.other->subscribeRequests(), 0);

    // Going away stops the kit, which says how that went.
    bench.output.reset();
    QVERIFY(bench.log.contains(QStringLiteral("~ZelUPnPController UPnP Stop: 0")));
    QVERIFY(bench.heard.waitUntil([&] { return bench.renderer->events().subscriptionCount() == 0; }));
}

void TestUpnpOutput::delayedPlay_data()
{
    // Held: the renderer answers SetAVTransportURI only at "release".
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("uriError");
    QTest::addColumn<QList<QByteArray>>("actions");
    QTest::addColumn<int>("delays");
    QTest::addColumn<int>("delayedStarts");

    const QByteArray uri = "SetAVTransportURI";
    QTest::newRow("set and play") << QStringList { "setTrackAndPlay" } << false << 0
                                  << QList<QByteArray> { uri, "Play" } << 1 << 1;
    QTest::newRow("play after the answer") << QStringList { "setTrack", "answered", "play" } << false << 0
                                           << QList<QByteArray> { uri, "Play" } << 0 << 0;
    QTest::newRow("two tracks, then play") << QStringList { "setTrack", "setTrack", "play", "release" }
                                           << true << 0 << QList<QByteArray> { uri, uri, "Play" } << 1 << 1;
    // A refused track does not start, and does not block the next play.
    QTest::newRow("refused") << QStringList { "setTrackAndPlay", "answered" } << false << 716
                             << QList<QByteArray> { uri } << 1 << 0;
    QTest::newRow("refused, then play") << QStringList { "setTrackAndPlay", "answered", "play" } << false
                                        << 716 << QList<QByteArray> { uri, "Play" } << 1 << 0;
    // Refused without a play waiting: nothing was to start, nothing ends.
    QTest::newRow("refused, no play")
        << QStringList { "setTrack", "answered" } << false << 716 << QList<QByteArray> { uri } << 0 << 0;
    // Stopped while the track waits for the renderer's answer: the Play
    // that waited with it does not start the track after the stop.
    QTest::newRow("set and play, stopped before the answer")
        << QStringList { "setTrackAndPlay", "stop", "release" } << true << 0
        << QList<QByteArray> { uri, "Stop" } << 1 << 0;
}

void TestUpnpOutput::aRefusedTrackThatWasToPlayEnds_data()
{
    // Events the renderer sends after its refusal, before the transport bar
    // reads the state.
    QTest::addColumn<QStringList>("events");
    QTest::newRow("none") << QStringList();
    QTest::newRow("no media, then stopped")
        << QStringList { "<TransportState val=\"NO_MEDIA_PRESENT\"/>", "<TransportState val=\"STOPPED\"/>" };
    QTest::newRow("a status only") << QStringList { "<TransportStatus val=\"OK\"/>" };
}

void TestUpnpOutput::aRefusedTrackThatWasToPlayEnds()
{
    // A refused track is at its end at once (as the local engine reports a
    // stream it cannot open), so the queue goes on to the next.
    QFETCH(QStringList, events);
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    TestRenderer::Answer refusal;
    refusal.errorCode = 716;
    bench.renderer->setAnswer("SetAVTransportURI", refusal);
    bench.heard.clear();
    bench.output->setTrackAndPlay(serverBase, trackUrl(51), benchTrack(51, "Gone"));
    QVERIFY(bench.heard.waitFor(OutputSignals::State, [](const OutputSignals::Entry &entry) {
        return entry.state.isStopped() && entry.state.isAboutToFinish();
    }));
    const int avtEvents = linesContaining(bench.log, avtEventLine);
    for (const QString &event : events)
        bench.publishTransport(event);
    QVERIFY(bench.heard.waitUntil(
        [&] { return linesContaining(bench.log, avtEventLine) == avtEvents + events.size(); }));
    QVERIFY(bench.output->getActiveRendererState().isAboutToFinish());
    // The next track handed over has not ended.
    bench.renderer->setAnswer("SetAVTransportURI", TestRenderer::Answer());
    bench.output->setTrackAndPlay(serverBase, trackUrl(52), benchTrack(52, "Here"));
    QVERIFY(!bench.output->getActiveRendererState().isAboutToFinish());
    bench.publishTransport(QStringLiteral("<TransportState val=\"TRANSITIONING\"/>"));
    QVERIFY(bench.heard.waitUntil(
        [&] { return linesContaining(bench.log, avtEventLine) == avtEvents + events.size() + 1; }));
    QVERIFY(!bench.output->getActiveRendererState().isAboutToFinish());
}

void TestUpnpOutput::delayedPlay()
{
    QFETCH(QStringList, script);
    QFETCH(bool, held);
    QFETCH(int, uriError);
    QFETCH(QList<QByteArray>, actions);
    QFETCH(int, delays);
    QFETCH(int, delayedStarts);

    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    TestRenderer::Answer refusal;
    refusal.errorCode = uriError;
    refusal.silent = held;
    bench.renderer->setAnswer("SetAVTransportURI", refusal);
    const QString resultLine
        = QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): %1").arg(uriError);
    int sent = 0;
    for (const QString &step : script) {
        if (step == QLatin1String("setTrackAndPlay")) {
            bench.output->setTrackAndPlay(serverBase, trackUrl(11 + sent), benchTrack(11 + sent, "Song"));
            ++sent;
        } else if (step == QLatin1String("setTrack")) {
            bench.output->setTrack(serverBase, trackUrl(11 + sent), benchTrack(11 + sent, "Song"));
            ++sent;
        } else if (step == QLatin1String("play")) {
            bench.output->play();
        } else if (step == QLatin1String("stop")) {
            bench.output->stop();
        } else if (step == QLatin1String("release")) {
            QVERIFY(bench.renderer->waitForCalls(1));
            bench.renderer->release(0);
        } else if (step == QLatin1String("answered")) {
            QVERIFY(bench.heard.waitUntil([&] { return bench.log.count(resultLine) == sent; }));
        }
    }
    // Once every track is answered, a delayed Play is on its way; Stop goes
    // out after it.
    const QString start
        = QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): starting delayed playback.");
    QVERIFY(bench.heard.waitUntil(
        [&] { return bench.log.count(resultLine) == sent && bench.log.count(start) == delayedStarts; }));
    bench.output->stop();
    QVERIFY(bench.waitForActions(actions.size() + 1));
    QVERIFY2(actionsOf(*bench.renderer) == actions + QList<QByteArray> { "Stop" },
        actionsOf(*bench.renderer).join(' ').constData());
    for (const TestRenderer::Call &call : bench.renderer->calls())
        if (call.action == "Play")
            QCOMPARE(argumentOf(call, "Speed"), QStringLiteral("1"));

    const QString delay
        = QStringLiteral("ZelUPnPController::play(): delay Play command until AVTransport will be approved.");
    QCOMPARE(bench.log.count(delay), delays);
    QCOMPARE(bench.log.count(start), delayedStarts);
    const QStringList texts = bench.log.texts();
    if (delayedStarts > 0) {
        // Released by the answer to the latest track, not by an earlier one.
        QVERIFY(texts.indexOf(delay) < texts.indexOf(resultLine));
        QVERIFY(texts.lastIndexOf(resultLine) < texts.indexOf(start));
    }
    if (uriError != 0)
        QVERIFY(
            linesContaining(bench.log, QStringLiteral("the renderer refused the track (%1)").arg(uriError))
            > 0);
}

void TestUpnpOutput::aRefusedEarlierTrackLeavesThePlayToTheLatest()
{
    // Track A's answer is held while B is handed over; then A is refused and
    // B accepted. Only B's answer decides about the play that waits.
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.renderer->holdAnswers("SetAVTransportURI");
    bench.output->setTrackAndPlay(serverBase, trackUrl(11), benchTrack(11, "A"));
    QVERIFY(bench.renderer->waitForCalls(1));
    bench.output->setTrackAndPlay(serverBase, trackUrl(12), benchTrack(12, "B"));
    bench.renderer->setAnswer("SetAVTransportURI", TestRenderer::Answer());
    bench.renderer->release(714);
    QVERIFY(bench.waitForActions(3));
    const QList<TestRenderer::Call> calls = bench.renderer->calls();
    QList<QByteArray> actions = actionsOf(*bench.renderer);
    QCOMPARE(actions, (QList<QByteArray> { "SetAVTransportURI", "SetAVTransportURI", "Play" }));
    QCOMPARE(argumentOf(calls.at(1), "CurrentURI"), trackUrl(12));
    QVERIFY(bench.log.contains(QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): 714")));
    QVERIFY(bench.log.contains(
        QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): starting delayed playback.")));
}

void TestUpnpOutput::aFullActionQueueDoesNotStopTheKit()
{
    // Covers the output's end as well: a kit that locked itself would hold
    // the destructor for ever.
    HangWatchdog watchdog(std::chrono::seconds(240), "a full action queue");
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));

    // The track's answer is held while mute changes fill the renderer's
    // queue of waiting actions (one more than it takes). Volume changes
    // would not: only the latest waits behind the one under way.
    bench.renderer->holdAnswers("SetAVTransportURI");
    bench.output->setTrackAndPlay(serverBase, trackUrl(41), benchTrack(41, "Held"));
    QVERIFY(bench.waitForActions(1));
    for (int change = 0; change <= 64; ++change)
        bench.output->setMute(change % 2 == 0);
    const QString dropped
        = QStringLiteral("[upnp] Action SetMute for %1 dropped: too many waiting").arg(rendererName);
    QVERIFY(bench.heard.waitUntil([&] { return bench.log.contains(dropped); }));

    // The answer sends the delayed Play from inside the result.
    bench.renderer->setAnswer("SetAVTransportURI", TestRenderer::Answer());
    bench.renderer->release(0);
    QVERIFY(bench.poll(positionAnswer("0:00:01", "0:01:00", trackUrl(41)), 1, 60));
    // The Play goes out behind the mute changes still waiting: the
    // position's answer can come first.
    QVERIFY(bench.heard.waitUntil([&] { return actionsOf(*bench.renderer).contains("Play"); }));
    bench.output.reset();
}

void TestUpnpOutput::seekTargets_data()
{
    // Mode -1 stands for seekToTime.
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");
    QTest::newRow("track number") << 0 << qint64(3) << "TRACK_NR"
                                  << "3";
    QTest::newRow("by time") << 1 << qint64(75) << "REL_TIME"
                             << "00:01:15";
    QTest::newRow("start of track") << 1 << qint64(0) << "REL_TIME"
                                    << "00:00:00";
    QTest::newRow("an hour on") << -1 << qint64(3725) << "REL_TIME"
                                << "01:02:05";
    QTest::newRow("ten hours") << -1 << qint64(36000) << "REL_TIME"
                               << "10:00:00";
    QTest::newRow("unknown mode") << 2 << qint64(75) << ""
                                  << "";
    QTest::newRow("negative track number") << 0 << qint64(-1) << ""
                                           << "";
    QTest::newRow("negative time") << -1 << qint64(-5) << ""
                                   << "";
    QTest::newRow("time beyond 32 bits") << -1 << qint64(1) + std::numeric_limits<int>::max() << ""
                                         << "";
}

void TestUpnpOutput::seekTargets()
{
    QFETCH(int, mode);
    QFETCH(qint64, target);
    QFETCH(QString, unit);
    QFETCH(QString, text);

    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    if (mode < 0)
        bench.output->seekToTime(target);
    else
        bench.output->seek(mode, target);
    bench.output->stop();
    const QList<QByteArray> expected
        = unit.isEmpty() ? QList<QByteArray> { "Stop" } : QList<QByteArray> { "Seek", "Stop" };
    QVERIFY(bench.waitForActions(expected.size()));
    QCOMPARE(actionsOf(*bench.renderer), expected);
    if (!unit.isEmpty()) {
        const TestRenderer::Call seek = bench.renderer->calls().first();
        QCOMPARE(argumentOf(seek, "InstanceID"), QStringLiteral("0"));
        QCOMPARE(argumentOf(seek, "Unit"), unit);
        QCOMPARE(argumentOf(seek, "Target"), text);
    } else if (mode != 2) {
        // What would have gone out is refused with a reason.
        QCOMPARE(bench.log.warnings().filter(QStringLiteral("nothing sent")).size(), 1);
    }
}

void TestUpnpOutput::stopAndPauseResults_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("paused");
    QTest::newRow("stop accepted") << QByteArray("Stop") << 0 << true << false;
    QTest::newRow("pause accepted") << QByteArray("Pause") << 0 << false << true;
    // A refusal leaves the state to the renderer, which still plays.
    QTest::newRow("stop refused") << QByteArray("Stop") << 501 << false << false;
    QTest::newRow("pause refused") << QByteArray("Pause") << 701 << false << false;
}

void TestUpnpOutput::stopAndPauseResults()
{
    QFETCH(QByteArray, action);
    QFETCH(int, error);
    QFETCH(bool, stopped);
    QFETCH(bool, paused);

    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    TestRenderer::Answer answer;
    answer.errorCode = error;
    bench.renderer->setAnswer(action, answer);
    if (action == "Stop")
        bench.output->stop();
    else
        bench.output->pause();
    const QString result = QStringLiteral("ZelUPnPController::On%1Result(): %2 : %3")
                               .arg(QString::fromLatin1(action), rendererName)
                               .arg(error);
    QVERIFY(bench.heard.waitUntil([&] { return bench.log.contains(result); }));
    const ZelRendererState state = bench.output->getActiveRendererState();
    QCOMPARE(state.isStopped(), stopped);
    QCOMPARE(state.isPaused(), paused);
    QCOMPARE(state.isPlaying(), !stopped && !paused);
}

void TestUpnpOutput::subscriptionsFollowTheOutput()
{
    Bench bench(true);
    QVERIFY(bench.start());
    // Chosen while idle: followed at once all the same.
    QVERIFY(bench.choose(false));
    QCOMPARE(bench.renderer->subscribeRequests(), 2);

    // Leaving cancels both subscriptions; coming back makes them again;
    // a second activation changes nothing.
    bench.output->setActive(true);
    bench.output->setActive(false);
    QVERIFY(bench.heard.waitUntil([&] { return bench.renderer->unsubscribeRequests() == 2; }));
    const int granted = linesContaining(bench.log, subscribedLine);
    bench.output->setActive(true);
    bench.output->setActive(true);
    QVERIFY(bench.heard.waitUntil([&] {
        return bench.renderer->events().subscriptionCount() == 2
            && linesContaining(bench.log, subscribedLine) == granted + 2;
    }));
    QCOMPARE(bench.renderer->subscribeRequests(), 4);

    // An unknown renderer: -1, and the one before stays active and followed.
    ZelRendererDescription unknown = bench.described(rendererUuid);
    unknown.id = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000dfff");
    const ZelRendererDescription before = bench.output->getActiveRenderer();
    QCOMPARE(bench.output->setActiveRenderer(unknown), -1);
    QCOMPARE(bench.output->getActiveRenderer(), before);
    QVERIFY(bench.heard.waitUntil([&] {
        return bench.renderer->unsubscribeRequests() == 4 && bench.renderer->subscribeRequests() == 6
            && bench.renderer->events().subscriptionCount() == 2;
    }));
    bench.publishRendering(QStringLiteral("<Volume channel=\"Master\" val=\"61\"/>"));
    QVERIFY(bench.heard.waitFor(
        OutputSignals::Volume, [](const OutputSignals::Entry &entry) { return entry.volume == 61; }));

    // Another renderer: the first is let go.
    QVERIFY(bench.choose(true, otherUuid));
    QVERIFY(bench.heard.waitUntil([&] { return bench.renderer->events().subscriptionCount() == 0; }));
    QCOMPARE(bench.output->getActiveRenderer().id, otherUuid);
}

void TestUpnpOutput::rendererLeaves_data()
{
    QTest::addColumn<bool>("activeLeaves");
    QTest::newRow("the active renderer") << true;
    QTest::newRow("another renderer") << false;
}

void TestUpnpOutput::rendererLeaves()
{
    QFETCH(bool, activeLeaves);

    Bench bench(true);
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    bench.heard.clear();

    // It says goodbye; its HTTP server stays, so anything sent would arrive.
    const QString leaving = activeLeaves ? rendererUuid : otherUuid;
    {
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        const QByteArray datagram = byebye(leaving);
        QCOMPARE(socket.writeDatagram(datagram, QHostAddress(QStringLiteral("239.255.255.250")), 1900),
            qint64(datagram.size()));
    }
    QVERIFY(bench.heard.waitFor(OutputSignals::DeviceList));
    QCOMPARE(bench.output->getRenderersCount(), 1);
    QCOMPARE(bench.output->getRenderers().first().id, activeLeaves ? otherUuid : rendererUuid);
    QList<OutputSignals::Entry> heard;
    for (const OutputSignals::Entry &entry : bench.heard.entries())
        if (entry.kind != OutputSignals::Position)
            heard.append(entry);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard.at(0).kind, OutputSignals::State);
    QCOMPARE(heard.at(1).kind, OutputSignals::DeviceList);
    QVERIFY(bench.log.contains(QStringLiteral("ZelUPnPController::OnMRRemoved(): ")
        + (activeLeaves ? rendererName : QStringLiteral("Other Renderer"))));

    if (activeLeaves) {
        QVERIFY(!heard.at(0).state.isValid());
        QVERIFY(!bench.output->getActiveRenderer().valid);
        QVERIFY(!bench.output->getActiveRendererState().isValid());
        QCOMPARE(bench.output->resolveLocalAddress(), QStringLiteral("0.0.0.0"));
        bench.output->play();
        // What is sent after it goes to the one renderer left, later.
        QCOMPARE(bench.output->setActiveRenderer(bench.described(otherUuid)), 0);
        bench.output->setVolume(40);
        QVERIFY(bench.heard.waitUntil([&] { return actionsOf(*bench.other).contains("SetVolume"); }));
        QCOMPARE(actionsOf(*bench.renderer), QList<QByteArray>());
    } else {
        QVERIFY(heard.at(0).state.isPlaying());
        QCOMPARE(bench.output->getActiveRenderer().id, rendererUuid);
        QVERIFY(bench.output->getActiveRendererState().isPlaying());
        bench.output->pause();
        QVERIFY(bench.waitForActions(1));
        QCOMPARE(actionsOf(*bench.renderer), QList<QByteArray> { "Pause" });
    }
}

void TestUpnpOutput::aRendererBackAtAnotherPlace_data()
{
    QTest::addColumn<bool>("samePort");
    QTest::addColumn<QByteArray>("secondBoot");
    QTest::newRow("another port") << false << QByteArray("1");
    QTest::newRow("the same port, a new boot") << true << QByteArray("2");
}

void TestUpnpOutput::aRendererBackAtAnotherPlace()
{
    // The renderer restarts without a byebye, and announces itself again.
    QFETCH(bool, samePort);
    QFETCH(QByteArray, secondBoot);
    const auto makeRenderer = [](quint16 port) {
        auto renderer = std::make_shared<TestRenderer>(rendererUuid, port, rendererName);
        renderer->avTransport()->setStateVariableValue(
            "LastChange", transportState(QStringLiteral("STOPPED")));
        renderer->renderingControl()->setStateVariableValue(
            "LastChange", rcsEvent(QStringLiteral("<Volume channel=\"Master\" val=\"20\"/>")));
        return renderer;
    };
    LogCapture log;
    OutputSignals heard;
    // Free ports of the system's choice: the renderer's port is known once
    // it listens.
    auto firstHttp = std::make_unique<ZelHttpServer>();
    QVERIFY(firstHttp->listen(QHostAddress::LocalHost, 0));
    const quint16 firstPort = firstHttp->port();
    const std::shared_ptr<TestRenderer> first = makeRenderer(firstPort);
    firstHttp->setHandler(first);
    ZelUPnPController output;
    heard.attach(&output);
    announceAlive(rendererUuid, firstPort, "1");
    QVERIFY(heard.waitUntil([&] { return output.getRenderersCount() == 1; }));
    output.setActive(true);
    QCOMPARE(output.setActiveRenderer(output.getRenderers().first()), 0);
    QVERIFY(heard.waitUntil([&] { return first->events().subscriptionCount() == 2; }));

    firstHttp->close();
    firstHttp->abortConnections();
    firstHttp.reset();
    ZelHttpServer secondHttp;
    QVERIFY(secondHttp.listen(QHostAddress::LocalHost, samePort ? firstPort : 0));
    const quint16 secondPort = secondHttp.port();
    QVERIFY(secondPort != 0);
    QCOMPARE(secondPort == firstPort, samePort);
    const std::shared_ptr<TestRenderer> second = makeRenderer(secondPort);
    secondHttp.setHandler(second);
    announceAlive(rendererUuid, secondPort, secondBoot);

    // Followed there, and driven there.
    QVERIFY(heard.waitUntil([&] { return second->events().subscriptionCount() == 2; }));
    QCOMPARE(output.getRenderersCount(), 1);
    QCOMPARE(output.getActiveRenderer().location,
        QStringLiteral("http://127.0.0.1:%1/upnp/description.xml").arg(secondPort));
    output.setTrackAndPlay(serverBase, trackUrl(61), benchTrack(61, "Back"));
    QVERIFY(heard.waitUntil([&] {
        return actionsOf(*second) == QList<QByteArray> { "SetAVTransportURI", "Play" };
    }));
    QCOMPARE(actionsOf(*first), QList<QByteArray>());
    second->release();
}

void TestUpnpOutput::chosenAgainKeepsItsSubscriptions()
{
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    const int granted = linesContaining(bench.log, subscribedLine);
    QCOMPARE(bench.output->setActiveRenderer(bench.described(rendererUuid)), 0);
    // Anything sent afterwards (a volume change, answered) comes after
    // whatever the choice would have sent.
    bench.output->setVolume(30);
    QVERIFY(bench.waitForActions(1));
    QCOMPARE(bench.renderer->subscribeRequests(), 2);
    QCOMPARE(bench.renderer->unsubscribeRequests(), 0);
    QCOMPARE(linesContaining(bench.log, subscribedLine), granted);
    QCOMPARE(bench.renderer->events().subscriptionCount(), 2);
}

void TestUpnpOutput::lateEventsOfAFormerRenderer_data()
{
    QTest::addColumn<QByteArray>("serviceType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("transport state") << QByteArray(ZelMediaController::avTransportType) << "TransportState"
                                     << "PLAYING";
    QTest::newRow("volume") << QByteArray(ZelMediaController::renderingControlType) << "Volume"
                            << "93";
    QTest::newRow("track metadata") << QByteArray(ZelMediaController::avTransportType)
                                    << "CurrentTrackMetaData"
                                    << ZelUPnPController::didlFromTrackInfo(
                                           benchTrack(31, "Former Song"), serverBase, trackUrl(31));
    QTest::newRow("track length") << QByteArray(ZelMediaController::avTransportType) << "CurrentTrackDuration"
                                  << "0:04:00";
}

void TestUpnpOutput::lateEventsOfAFormerRenderer()
{
    QFETCH(QByteArray, serviceType);
    QFETCH(QString, name);
    QFETCH(QString, value);

    Bench bench(true);
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    QVERIFY(bench.choose(true, otherUuid));
    QVERIFY(bench.output->getActiveRendererState().isStopped());
    bench.heard.clear();
    // An event of the first renderer that was under way while it was let
    // go, as the kit hands it over.
    QString error;
    const ZelDeviceDataReference former = ZelDeviceData::fromDescription(bench.renderer->descriptionXml(),
        QUrl(QStringLiteral("http://127.0.0.1:49200/upnp/description.xml")), QHostAddress::LocalHost, &error);
    QVERIFY2(former, qPrintable(error));
    const ZelServiceDataReference service = former->findServiceByType(serviceType);
    QVERIFY(service);
    bench.output->OnMRStateVariablesChanged(service, { { name, value } });
    QVERIFY(bench.output->getActiveRendererState().isStopped());
    QCOMPARE(bench.heard.entries().size(), 0);
    // Nothing of it is written into the records of the renderer chosen.
    QVERIFY(bench.output->getMediaInfo().track.track.Title.isEmpty());
    QCOMPARE(bench.output->getTrackPositionInfo().duration, qint64(0));
}

void TestUpnpOutput::aLateAnswerOfAFormerRendererChangesNothing_data()
{
    QTest::addColumn<int>("errorCode");
    QTest::newRow("the track taken") << 0;
    QTest::newRow("the track refused") << 716;
}

// A track handed to one renderer, which answers only once another has been
// chosen: its answer released the Play that waited for it, which went to
// the renderer chosen, or, refused, marked the end of that one's track, so
// the transport bar went on with its queue.
void TestUpnpOutput::aLateAnswerOfAFormerRendererChangesNothing()
{
    QFETCH(int, errorCode);
    Bench bench(true);
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.renderer->holdAnswers("SetAVTransportURI");
    bench.output->setTrackAndPlay(serverBase, trackUrl(31), benchTrack(31, "Former Song"));
    QVERIFY(bench.renderer->waitForRequests("SetAVTransportURI", 1));
    QVERIFY(bench.choose(true, otherUuid));
    const ZelRendererState before = bench.output->getActiveRendererState();
    QVERIFY(before.isStopped());
    bench.heard.clear();

    bench.renderer->releaseHeld("SetAVTransportURI", errorCode);
    QVERIFY(bench.heard.waitUntil([&] {
        return bench.log.anyContains(QStringLiteral("ZelUPnPController::OnSetAVTransportURIResult(): "));
    }));
    // Anything sent to the renderer chosen afterwards (a volume change)
    // comes after whatever the answer would have sent it.
    bench.output->setVolume(30);
    QVERIFY(bench.heard.waitUntil([&] { return actionsOf(*bench.other).contains("SetVolume"); }));
    QCOMPARE(actionsOf(*bench.other), QList<QByteArray> { "SetVolume" });
    const ZelRendererState after = bench.output->getActiveRendererState();
    QVERIFY(after.isStopped());
    QVERIFY(!after.isAboutToFinish());
    QCOMPARE(bench.heard.count(OutputSignals::State), 0);
    QVERIFY(bench.output->getMediaInfo().track.track.Title.isEmpty());
}

void TestUpnpOutput::localAddresses_data()
{
    QTest::addColumn<QString>("reached");
    QTest::addColumn<QString>("address");

    // eth0 with two addresses in two networks, then lo.
    QTest::newRow("the interface's first address") << "192.168.1.20"
                                                   << "192.168.1.20";
    QTest::newRow("the interface's last address") << "10.0.0.5"
                                                  << "10.0.0.5";
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1";
    QTest::newRow("translated, in the first network") << "192.168.1.99"
                                                      << "192.168.1.20";
    QTest::newRow("no network of ours") << "172.16.0.1"
                                        << "";
    QTest::newRow("no address") << ""
                                << "";
}

void TestUpnpOutput::localAddresses()
{
    QFETCH(QString, reached);
    const auto entry = [](const char *address, const char *netmask) {
        return qMakePair(QHostAddress(QLatin1String(address)), QHostAddress(QLatin1String(netmask)));
    };
    ZelNetworkInterface ethernet;
    ethernet.name = QStringLiteral("eth0");
    ethernet.addresses = { entry("192.168.1.20", "255.255.255.0"), entry("10.0.0.5", "255.0.0.0") };
    ZelNetworkInterface loopback;
    loopback.name = QStringLiteral("lo");
    loopback.addresses = { entry("127.0.0.1", "255.0.0.0") };
    QTEST(ZelUPnPController::localAddressFor(QHostAddress(reached), { ethernet, loopback }), "address");
}

void TestUpnpOutput::trackEnd_data()
{
    // Steps before the last event: "answer:<RelTime>/<TrackDuration>/<uri>"
    // with the uri "ours", "other" or "none" (and, fourth, the place shown
    // where it is not the one told); "stop"; "uriEvent" (the renderer
    // announces the other controller's track).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("aboutToFinish");
    QTest::addColumn<bool>("anotherController");

    const QString sixLeft = QStringLiteral("answer:0:00:54/0:01:00/ours");
    QTest::newRow("natural end") << QStringList { sixLeft } << true << "STOPPED" << true << true << false;
    QTest::newRow("natural end while idle")
        << QStringList { sixLeft } << false << "STOPPED" << true << true << false;
    QTest::newRow("ten seconds left")
        << QStringList { "answer:0:00:50/0:01:00/ours" } << true << "STOPPED" << true << false << false;
    QTest::newRow("stopped by the user")
        << QStringList { sixLeft, "stop" } << true << "STOPPED" << true << false << false;
    QTest::newRow("paused near the end")
        << QStringList { sixLeft } << true << "PAUSED_PLAYBACK" << true << false << false;
    QTest::newRow("transitioning") << QStringList { sixLeft } << true << "TRANSITIONING" << false << false
                                   << false;
    // Renderers that let go of a finished track before their STOPPED event.
    QTest::newRow("then an empty track address") << QStringList { sixLeft, "answer:0:00:56/0:01:00/none" }
                                                 << true << "STOPPED" << true << true << false;
    QTest::newRow("then a length of 0") << QStringList { sixLeft, "answer:0:00:00/0:00:00/ours" } << true
                                        << "STOPPED" << true << true << false;
    // Renderers that do not know the length: the track's own from the library.
    QTest::newRow("length not known") << QStringList { "answer:0:00:54/NOT_IMPLEMENTED/ours" } << true
                                      << "STOPPED" << true << true << false;
    QTest::newRow("length not known, stopped early") << QStringList { "answer:0:00:20/NOT_IMPLEMENTED/ours" }
                                                     << true << "STOPPED" << true << false << false;
    // The user moves the seek slider: where it goes decides, since a renderer
    // sent to the end stops there before the next position answer.
    QTest::newRow("sought to the end") << QStringList { "answer:0:00:20/0:01:00/ours", "seek:60" } << true
                                       << "STOPPED" << true << true << false;
    QTest::newRow("sought near the end, length not known")
        << QStringList { "answer:0:00:20/NOT_IMPLEMENTED/ours", "seek:55" } << true << "STOPPED" << true
        << true << false;
    // The position asked for just before the seek is answered after it:
    // the place shown is the one sought.
    QTest::newRow("sought to the end, an earlier position answered")
        << QStringList { "answer:0:00:20/0:01:00/ours", "seek:59", "answer:0:00:21/0:01:00/ours/59" } << true
        << "STOPPED" << true << true << false;
    QTest::newRow("sought back from near the end")
        << QStringList { sixLeft, "seek:10" } << true << "STOPPED" << true << false << false;
    QTest::newRow("another controller")
        << QStringList { "answer:0:00:54/0:01:00/other" } << true << "STOPPED" << true << false << true;
    // Announced in an event first: its address is not taken as ours.
    QTest::newRow("another controller announced")
        << QStringList { "uriEvent", "answer:0:00:54/0:01:00/other" } << true << "STOPPED" << true << false
        << true;
}

void TestUpnpOutput::trackEnd()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, active);
    QFETCH(QString, last);
    QFETCH(bool, valid);
    QFETCH(bool, aboutToFinish);
    QFETCH(bool, anotherController);

    const QString ours = trackUrl(21);
    const QString others = QStringLiteral("http://127.0.0.9:8080/elsewhere.mp3");
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(active));
    bench.output->setTrack(serverBase, ours, benchTrack(21, "Last Song"));
    QVERIFY(bench.waitForActions(1));
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    // The track has played on since its beginning (told with the row's
    // length).
    const QStringList answers = steps.filter(QRegularExpression(QStringLiteral("^answer:")));
    QVERIFY(bench.begun(ours,
        answers.isEmpty() ? QStringLiteral("0:01:00")
                          : answers.first().mid(7).section(QLatin1Char('/'), 1, 1)));

    for (const QString &step : steps) {
        if (step == QLatin1String("stop")) {
            bench.output->stop();
        } else if (step.startsWith(QLatin1String("seek:"))) {
            bench.output->seekToTime(step.mid(5).toLongLong());
        } else if (step == QLatin1String("uriEvent")) {
            bench.publishTransport(QStringLiteral("<CurrentTrackURI val=\"%1\"/>").arg(others));
            QVERIFY(bench.heard.waitUntil([&] { return bench.output->getMediaInfo().currentUri == others; }));
        } else {
            const QStringList parts = step.mid(7).split(QLatin1Char('/'));
            const QString uri = parts.at(2) == QLatin1String("ours") ? ours
                : parts.at(2) == QLatin1String("other")              ? others
                                                                     : QString();
            // The place told, or (a fourth part) the one shown instead.
            QVERIFY(bench.poll(positionAnswer(parts.at(0), parts.at(1), uri),
                parts.size() > 3 ? parts.at(3).toLongLong()
                                 : qint64(ZelUPnPController::convertStringToTime(parts.at(0))),
                qint64(ZelUPnPController::convertStringToTime(parts.at(1)))));
        }
    }
    const int stateSignals = bench.heard.count(OutputSignals::State);
    const int avtEvents = linesContaining(bench.log, avtEventLine);
    bench.publishTransport(QStringLiteral("<TransportState val=\"%1\"/>").arg(last));
    QVERIFY(bench.waitForState([&](const ZelRendererState &state) {
        return last == QLatin1String("STOPPED")        ? state.isStopped()
            : last == QLatin1String("PAUSED_PLAYBACK") ? state.isPaused()
                                                       : !state.isValid();
    }));
    const ZelRendererState state = bench.output->getActiveRendererState();
    QCOMPARE(state.isValid(), valid);
    QCOMPARE(state.isAboutToFinish(), aboutToFinish);
    const QString another = QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): Another controller "
                                           "found. Disable to play next after stop.");
    QCOMPARE(bench.log.contains(another), anotherController);

    if (active) {
        // The transport bar hears of it, and reads the same state.
        QVERIFY(
            bench.heard.waitUntil([&] { return bench.heard.count(OutputSignals::State) > stateSignals; }));
        const ZelRendererState heard = bench.heard.entries(OutputSignals::State).last().state;
        QCOMPARE(heard.isValid(), valid);
        QCOMPARE(heard.isAboutToFinish(), aboutToFinish);
    } else {
        // An idle output records but tells nobody (once the event is
        // logged, all that is left is the test of activity); its positions
        // still go out.
        QVERIFY(bench.heard.waitUntil([&] { return linesContaining(bench.log, avtEventLine) > avtEvents; }));
        QCOMPARE(bench.heard.count(OutputSignals::State), 0);
        QVERIFY(bench.heard.count(OutputSignals::Position) > 0);
    }
}

void TestUpnpOutput::aboutToFinishHiddenWhilePlaying()
{
    const QString ours = trackUrl(22);
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.output->setTrack(serverBase, ours, benchTrack(22, "Song"));
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    QVERIFY(bench.begun(ours));
    QVERIFY(bench.poll(positionAnswer("0:00:55", "0:01:00", ours), 55, 60));
    const ZelRendererState state = bench.output->getActiveRendererState();
    QVERIFY(state.isPlaying());
    QVERIFY(!state.isAboutToFinish());
    QVERIFY(bench.log.contains(
        QStringLiteral("ZelUPnPController::getActiveRendererState(): AboutToFinish during playing state.")));
    const ZelTrackPositionInfo position = bench.output->getTrackPositionInfo();
    QCOMPARE(position.renderer.id, rendererUuid);
    QCOMPARE(position.renderer.name, rendererName);
    QCOMPARE(position.trackNumber, 1);
    QCOMPARE(position.trackUri, ours);
    QCOMPARE(position.remainingText(), QStringLiteral("0:05"));
    QVERIFY(bench.log.contains(
        QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): time: 55, duration: 60")));
    // The recorded flag is still there for the stop that follows.
    bench.publishTransport(QStringLiteral("<TransportState val=\"STOPPED\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isStopped(); }));
    QVERIFY(bench.output->getActiveRendererState().isAboutToFinish());
}

void TestUpnpOutput::renderingEvents_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QList<int>>("volumes");
    QTest::addColumn<QList<int>>("mutes");
    QTest::newRow("volume") << "<Volume channel=\"Master\" val=\"35\"/>" << true << QList<int> { 35 }
                            << QList<int>();
    QTest::newRow("volume while idle")
        << "<Volume channel=\"Master\" val=\"35\"/>" << false << QList<int>() << QList<int>();
    QTest::newRow("volume not a number")
        << "<Volume channel=\"Master\" val=\"loud\"/>" << true << QList<int> { 0 } << QList<int>();
    QTest::newRow("mute set and cleared")
        << "<Mute channel=\"Master\" val=\"1\"/><Mute channel=\"Master\" val=\"0\"/>" << true << QList<int>()
        << QList<int> { 0 };
    QTest::newRow("mute as a word") << "<Mute channel=\"Master\" val=\"true\"/>" << true << QList<int>()
                                    << QList<int> { 1 };
    QTest::newRow("volume and mute")
        << "<Volume channel=\"Master\" val=\"12\"/><Mute channel=\"Master\" val=\"1\"/>" << true
        << QList<int> { 12 } << QList<int> { 1 };
}

void TestUpnpOutput::renderingEvents()
{
    QFETCH(QString, event);
    QFETCH(bool, active);
    QFETCH(QList<int>, volumes);
    QFETCH(QList<int>, mutes);

    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(active));
    bench.heard.clear();
    const int rcsEvents = linesContaining(bench.log, rcsEventLine);
    bench.publishRendering(event);
    // Events arrive in order: once the next one is taken, this one was too.
    bench.publishRendering(QStringLiteral("<Volume channel=\"Master\" val=\"77\"/>"));
    if (active) {
        volumes.append(77);
        QVERIFY(bench.heard.waitFor(
            OutputSignals::Volume, [](const OutputSignals::Entry &entry) { return entry.volume == 77; }));
    } else {
        QVERIFY(
            bench.heard.waitUntil([&] { return linesContaining(bench.log, rcsEventLine) == rcsEvents + 2; }));
    }
    QList<int> heardVolumes;
    for (const OutputSignals::Entry &entry : bench.heard.entries(OutputSignals::Volume))
        heardVolumes.append(int(entry.volume));
    QList<int> heardMutes;
    for (const OutputSignals::Entry &entry : bench.heard.entries(OutputSignals::Mute))
        heardMutes.append(entry.mute ? 1 : 0);
    QCOMPARE(heardVolumes, volumes);
    QCOMPARE(heardMutes, mutes);
}

void TestUpnpOutput::volumeReportsWhileAChangeIsUnderway_data()
{
    QTest::addColumn<int>("answer");
    // Volumes passed on after the answer, the last the renderer's next
    // report: a change the renderer took is its volume.
    QTest::addColumn<QList<int>>("volumes");
    QTest::newRow("the renderer takes the change") << 0 << QList<int> { 40, 35 };
    QTest::newRow("the renderer refuses it") << 501 << QList<int> { 35 };
}

// A renderer slow to take a volume change reports meanwhile the volume it
// still has: passed on, that report moved the bar's slider back under the
// user's keys, and the next step went from there.
void TestUpnpOutput::volumeReportsWhileAChangeIsUnderway()
{
    QFETCH(int, answer);
    QFETCH(QList<int>, volumes);
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.renderer->holdAnswers("SetVolume");
    bench.heard.clear();
    bench.output->setVolume(40);
    QVERIFY(bench.heard.waitUntil([&] { return actionsOf(*bench.renderer).contains("SetVolume"); }));

    bench.publishRendering(QStringLiteral("<Volume channel=\"Master\" val=\"20\"/>"));
    // Events arrive in order: once the next one is taken, this one was too.
    bench.publishRendering(QStringLiteral("<Mute channel=\"Master\" val=\"1\"/>"));
    QVERIFY(bench.heard.waitFor(OutputSignals::Mute));
    QCOMPARE(bench.heard.entries(OutputSignals::Volume).size(), 0);

    // Answered, taken or not, the change is over: reports count again.
    bench.renderer->release(answer);
    QVERIFY(bench.heard.waitUntil(
        [&] { return bench.log.anyContains(QStringLiteral("ZelUPnPController::OnSetVolumeResult()")); }));
    bench.publishRendering(QStringLiteral("<Volume channel=\"Master\" val=\"35\"/>"));
    QVERIFY(bench.heard.waitFor(
        OutputSignals::Volume, [](const OutputSignals::Entry &entry) { return entry.volume == 35; }));
    QList<int> heardVolumes;
    for (const OutputSignals::Entry &entry : bench.heard.entries(OutputSignals::Volume))
        heardVolumes.append(int(entry.volume));
    QCOMPARE(heardVolumes, volumes);
}

// A key held on the volume slider asks a change for each step. A renderer
// slow to answer got every one of them, each after the one before: the
// kit's queue filled, and a Pause or Stop pressed meanwhile waited behind
// them or was dropped with the latest step. One change is under way at a
// time, and the latest asked meanwhile follows it.
void TestUpnpOutput::changesWhileOneIsUnderwayGoAsTheLatest()
{
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.renderer->holdAnswers("SetVolume");
    const auto volumesSent = [&] { return argumentsSent(*bench.renderer, "SetVolume", { "DesiredVolume" }); };
    bench.output->setVolume(30);
    QVERIFY(bench.heard.waitUntil([&] { return volumesSent().size() == 1; }));
    for (quint32 volume : { 35, 40, 45 })
        bench.output->setVolume(volume);
    bench.output->pause();
    bench.renderer->release(0);
    QVERIFY(bench.heard.waitUntil([&] { return volumesSent().contains(QStringLiteral("45")); }));
    QVERIFY(bench.waitForActions(3));
    QCOMPARE(volumesSent(), (QStringList { QStringLiteral("30"), QStringLiteral("45") }));
    QCOMPARE(actionsOf(*bench.renderer), (QList<QByteArray> { "SetVolume", "Pause", "SetVolume" }));
}

// A key held on the seek slider asks a seek for each step; a renderer slow
// to answer got every one, and played a moment of each place in turn long
// after the key was let go.
void TestUpnpOutput::seeksWhileOneIsUnderwayGoAsTheLatest()
{
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.renderer->holdAnswers("Seek");
    const auto targetsSent = [&] { return argumentsSent(*bench.renderer, "Seek", { "Unit", "Target" }); };
    bench.output->seekToTime(10);
    QVERIFY(bench.heard.waitUntil([&] { return targetsSent().size() == 1; }));
    bench.output->seekToTime(20);
    bench.output->seek(0, 2);
    bench.output->seekToTime(40);
    bench.output->pause();
    bench.renderer->release(0);
    QVERIFY(
        bench.heard.waitUntil([&] { return targetsSent().contains(QStringLiteral("REL_TIME 00:00:40")); }));
    QVERIFY(bench.waitForActions(3));
    QCOMPARE(targetsSent(),
        (QStringList { QStringLiteral("REL_TIME 00:00:10"), QStringLiteral("REL_TIME 00:00:40") }));
    QCOMPARE(actionsOf(*bench.renderer), (QList<QByteArray> { "Seek", "Pause", "Seek" }));
}

void TestUpnpOutput::aSwitchAwayFromASilentRendererFreesTheGates_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("argument");
    QTest::newRow("seek") << QByteArray("Seek") << QByteArray("Target");
    QTest::newRow("volume") << QByteArray("SetVolume") << QByteArray("DesiredVolume");
}

// A renderer that answers nothing holds its seek or volume change until the
// kit gives up on it (half a minute). The user chooses another renderer:
// what is asked of that one goes to it at once, and its volume reports are
// passed on.
void TestUpnpOutput::aSwitchAwayFromASilentRendererFreesTheGates()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, argument);
    Bench bench(true);
    const auto ask = [&](int value) {
        if (action == "Seek")
            bench.output->seekToTime(value);
        else
            bench.output->setVolume(quint32(value));
    };
    const auto sentTo
        = [&](const TestRenderer &renderer) { return argumentsSent(renderer, action, { argument }); };
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.renderer->holdAnswers(action);
    ask(10);
    QVERIFY(bench.heard.waitUntil([&] { return sentTo(*bench.renderer).size() == 1; }));

    QVERIFY(bench.choose(true, otherUuid));
    bench.heard.clear();
    ask(20);
    QVERIFY(bench.heard.waitUntil([&] { return sentTo(*bench.other).size() == 1; }, 10000));
    QVERIFY(sentTo(*bench.other).first().endsWith(QStringLiteral("20")));
    bench.other->publishLastChange(
        bench.other->renderingControl(), rcsEvent(QStringLiteral("<Volume channel=\"Master\" val=\"25\"/>")));
    QVERIFY(bench.heard.waitFor(
        OutputSignals::Volume, [](const OutputSignals::Entry &entry) { return entry.volume == 25; }));

    // The first one's late answer changes nothing for the second.
    bench.renderer->release(0);
    ask(30);
    QVERIFY(bench.heard.waitUntil([&] { return sentTo(*bench.other).size() == 2; }, 10000));
    QVERIFY(sentTo(*bench.other).last().endsWith(QStringLiteral("30")));
    QCOMPARE(sentTo(*bench.renderer).size(), 1);
}

void TestUpnpOutput::metadataParsedOnlyWhenChanged()
{
    const QString ours = trackUrl(57);
    const ZelFullTrackInfo track = benchTrack(57, "First Light");
    const QString metadata = ZelUPnPController::didlFromTrackInfo(track, serverBase, ours);
    const QString parsed = QStringLiteral("ZelUPnPController::trackInfoFromDidl(): ");
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.heard.clear();
    bench.output->setTrack(serverBase, ours, track);
    // Until the renderer names what it plays, the track it took is shown;
    // its place goes to the beginning.
    QVERIFY(bench.heard.waitFor(OutputSignals::Position));
    QCOMPARE(bench.output->getMediaInfo().track.track.Title, QStringLiteral("First Light"));
    QCOMPARE(linesContaining(bench.log, parsed), 0);
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    QVERIFY(bench.begun(ours));
    bench.heard.clear();

    QVERIFY(bench.poll(positionAnswer("0:00:05", "0:01:00", ours, metadata), 5, 60));
    QCOMPARE(linesContaining(bench.log, parsed), 1);
    QCOMPARE(bench.output->getMediaInfo().track.track.Title, QStringLiteral("First Light"));
    QCOMPARE(bench.output->getMediaInfo().track.track.id, qint64(57));
    // The track's change is told before its position.
    QCOMPARE(bench.heard.entries().first().kind, OutputSignals::State);

    // The same text again costs one comparison.
    QVERIFY(bench.poll(positionAnswer("0:00:07", "0:01:00", ours, metadata), 7, 60));
    QCOMPARE(linesContaining(bench.log, parsed), 1);
    QCOMPARE(bench.heard.count(OutputSignals::State), 1);

    // A new track forgets it: the same text is read once more.
    bench.heard.clear();
    bench.output->setTrack(serverBase, ours, track);
    QVERIFY(bench.heard.waitFor(OutputSignals::Position));
    QVERIFY(bench.poll(positionAnswer("0:00:01", "0:01:00", ours, metadata), 1, 60));
    QCOMPARE(linesContaining(bench.log, parsed), 2);
    QCOMPARE(bench.output->getMediaInfo().track.track.Title, QStringLiteral("First Light"));
}

// An event may carry many metadata documents; only its last one counts,
// and the log shows their sizes, not their text.
void TestUpnpOutput::eventMetadataReadOnce()
{
    const QString parsed = QStringLiteral("ZelUPnPController::trackInfoFromDidl(): ");
    QStringList documents;
    for (int id = 61; id <= 63; ++id)
        documents.append(ZelUPnPController::didlFromTrackInfo(
            benchTrack(id, QStringLiteral("Light %1").arg(id)), serverBase, trackUrl(id)));
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    const int parsedBefore = linesContaining(bench.log, parsed);
    QString event;
    for (const QString &document : std::as_const(documents))
        event += QStringLiteral("<CurrentTrackMetaData val=\"%1\"/>").arg(document.toHtmlEscaped());
    bench.publishTransport(event + QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    QCOMPARE(bench.output->getMediaInfo().track.track.id, qint64(63));
    QCOMPARE(bench.output->getMediaInfo().track.track.Title, QStringLiteral("Light 63"));
    QCOMPARE(linesContaining(bench.log, parsed), parsedBefore + 1);
    const QStringList lines = bench.log.texts();
    int logged = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i) != QLatin1String("Name: CurrentTrackMetaData"))
            continue;
        QVERIFY2(
            lines.at(i + 1).startsWith(QLatin1String("Value: (")), qPrintable(lines.at(i + 1).left(200)));
        QVERIFY(lines.at(i + 1).endsWith(QLatin1String(" characters)")));
        ++logged;
    }
    QCOMPARE(logged, 3);
    QVERIFY(!bench.log.anyContains(QStringLiteral("Light 61")));
}

void TestUpnpOutput::metadataThatIsNoDocument_data()
{
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<bool>("inEvent");

    // "NOT_IMPLEMENTED" is the standard's answer of a renderer that keeps
    // no metadata; others escape the document once too often.
    const QString escapedTwice
        = ZelUPnPController::didlFromTrackInfo(benchTrack(57, "First Light"), serverBase, trackUrl(57))
              .toHtmlEscaped();
    QTest::newRow("not implemented, in a position answer") << "NOT_IMPLEMENTED" << false;
    QTest::newRow("not implemented, in an event") << "NOT_IMPLEMENTED" << true;
    QTest::newRow("escaped twice, in a position answer") << escapedTwice << false;
}

// Metadata that is no document tells nothing about the track: what the
// renderer reported before stays.
void TestUpnpOutput::metadataThatIsNoDocument()
{
    QFETCH(QString, metadata);
    QFETCH(bool, inEvent);
    const QString ours = trackUrl(57);
    const ZelFullTrackInfo track = benchTrack(57, "First Light");
    const QString document = ZelUPnPController::didlFromTrackInfo(track, serverBase, ours);
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.output->setTrack(serverBase, ours, track);
    bench.publishTransport(
        QStringLiteral("<CurrentTrackMetaData val=\"%1\"/><TransportState val=\"PLAYING\"/>")
            .arg(document.toHtmlEscaped()));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    QVERIFY(bench.heard.waitUntil(
        [&] { return bench.output->getMediaInfo().track.track.Title == QLatin1String("First Light"); }));
    QVERIFY(bench.begun(ours));

    if (inEvent) {
        bench.publishTransport(
            QStringLiteral("<CurrentTrackMetaData val=\"%1\"/>").arg(metadata.toHtmlEscaped()));
        // Events arrive in order: once the next one is taken, this one was too.
        bench.publishRendering(QStringLiteral("<Volume channel=\"Master\" val=\"77\"/>"));
        QVERIFY(bench.heard.waitFor(
            OutputSignals::Volume, [](const OutputSignals::Entry &entry) { return entry.volume == 77; }));
    } else {
        QVERIFY(bench.poll(positionAnswer("0:00:05", "0:01:00", ours, metadata), 5, 60));
    }
    const ZelMediaInfo media = bench.output->getMediaInfo();
    QCOMPARE(media.track.track.Title, QStringLiteral("First Light"));
    QCOMPARE(media.track.track.id, qint64(57));
}

void TestUpnpOutput::aRendererThatKeepsNoMetadata_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("ours");

    QTest::newRow("plays, nothing more") << "<TransportState val=\"PLAYING\"/>" << true;
    QTest::newRow("paused, nothing more") << "<TransportState val=\"PAUSED_PLAYBACK\"/>" << true;
    QTest::newRow("plays, metadata not implemented")
        << "<CurrentTrackMetaData val=\"NOT_IMPLEMENTED\"/><TransportState val=\"PLAYING\"/>" << true;
    QTest::newRow("plays our address")
        << QStringLiteral("<CurrentTrackURI val=\"%1\"/><TransportState val=\"PLAYING\"/>").arg(trackUrl(57))
        << true;
    QTest::newRow("plays another controller's address")
        << "<CurrentTrackURI val=\"http://10.0.0.7:8200/other.mp3\"/><TransportState val=\"PLAYING\"/>"
        << false;
}

// A renderer that keeps no metadata never names the track it plays: while
// it plays what it was handed, that track is the one playing, not a record
// without a title.
void TestUpnpOutput::aRendererThatKeepsNoMetadata()
{
    QFETCH(QString, event);
    QFETCH(bool, ours);
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(true));
    bench.output->setTrack(serverBase, trackUrl(57), benchTrack(57, QStringLiteral("First Light")));
    bench.heard.clear();
    bench.publishTransport(event);
    QVERIFY(bench.heard.waitFor(OutputSignals::State,
        [](const OutputSignals::Entry &entry) { return entry.state.isPlaying() || entry.state.isPaused(); }));
    const ZelMediaInfo media = bench.output->getMediaInfo();
    QCOMPARE(media.track.track.Title, ours ? QStringLiteral("First Light") : QString());
    QCOMPARE(media.track.track.id, ours ? qint64(57) : qint64(0));
    QCOMPARE(bench.log.anyContains(QStringLiteral("we didn't get any song information")), !ours);
}

void TestUpnpOutput::reportsAroundAHandOver_data()
{
    // What happens between handing track B over and the renderer's answers,
    // while the renderer still plays track A at 0:00:40 of 0:05:00. Steps:
    // "hold:<action>" holds the renderer's answers to it, "release:<action>"
    // lets those held go; "staleAsked" asks for the position and the
    // renderer holds its answer about A; "handOver" hands B over;
    // "handOverAnsweringStale" hands B over and releases that answer from
    // inside the hand-over, once the address is set, before the track is
    // sent; "staleEvent" is an event of A's (address, length, playing);
    // "eventOfB" one that names B's address with its length and metadata.
    QTest::addColumn<QStringList>("steps");
    // The length known once the renderer has answered the Play: the
    // library's, or the one an event of B's tells.
    QTest::addColumn<qint64>("duration");

    QTest::newRow("a stale answer is dropped")
        << QStringList { "staleAsked", "handOver", "release:GetPositionInfo" } << qint64(60);
    QTest::newRow("an event naming the handed address opens the gate")
        << QStringList { "hold:Play", "handOver", "eventOfB", "release:Play" } << qint64(75);
    QTest::newRow("the gate opens after the Play answer")
        << QStringList { "hold:Play", "handOver", "release:Play" } << qint64(60);
    QTest::newRow("a stale answer released inside the hand-over window")
        << QStringList { "staleAsked", "handOverAnsweringStale" } << qint64(60);
    QTest::newRow("a stale event changes nothing") << QStringList { "handOver", "staleEvent" } << qint64(60);
}

// A report of the stream the renderer played before a hand-over, taken for
// the new track's, moved the new queue to where the old stream stood, or
// made the controller believe another controller had taken the renderer, so
// the queue did not go on at the new track's end. The renderer holds and
// releases its answers as each row says: no step depends on timing.
void TestUpnpOutput::reportsAroundAHandOver()
{
    QFETCH(QStringList, steps);
    QFETCH(qint64, duration);
    const QString trackA = trackUrl(21);
    const QString trackB = trackUrl(22);
    ZelFullTrackInfo recordB = benchTrack(22, "Second Light");
    const QString anotherController
        = QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): Another controller found.");
    const QString dropped = QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): asked for before "
                                           "the track handed over");
    const QString taken = QStringLiteral("ZelUPnPController::OnGetPositionInfoResult(): time: ");
    const QString playAnswered
        = QStringLiteral("ZelUPnPController::OnPlayResult(): %1 : 0").arg(rendererName);

    // Track A plays; the output is idle, so nothing polls but the test.
    Bench bench;
    QVERIFY(bench.start());
    QVERIFY(bench.choose(false));
    bench.output->setTrackAndPlay(serverBase, trackA, benchTrack(21, "First Light"));
    QVERIFY(bench.heard.waitUntil([&] { return bench.log.count(playAnswered) == 1; }));
    bench.publishTransport(
        QStringLiteral("<CurrentTrackURI val=\"%1\"/><TransportState val=\"PLAYING\"/>").arg(trackA));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isPlaying(); }));
    QVERIFY(bench.begun(trackA, QStringLiteral("0:05:00")));
    QVERIFY(bench.poll(positionAnswer("0:00:40", "0:05:00", trackA), 40, 300));

    TestRenderer::Answer stale = positionAnswer("0:00:42", "0:05:00", trackA);
    stale.silent = true;
    const int avtEvents = linesContaining(bench.log, avtEventLine);
    int eventsSent = 0;
    // The stale question is the one after those about track A so far; the
    // Play and SetAVTransportURI held are the second, the first were A's.
    const QHash<QByteArray, int> heldRequest {
        { "GetPositionInfo", int(argumentsSent(*bench.renderer, "GetPositionInfo", {}).size()) + 1 },
        { "Play", 2 }, { "SetAVTransportURI", 2 }
    };
    const auto handOver = [&] { bench.output->setTrackAndPlay(serverBase, trackB, recordB); };
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("hold:"))) {
            TestRenderer::Answer held;
            held.silent = true;
            bench.renderer->setAnswer(step.mid(5).toLatin1(), held);
        } else if (step.startsWith(QLatin1String("release:"))) {
            const QByteArray action = step.mid(8).toLatin1();
            QVERIFY(bench.renderer->waitForRequests(action, heldRequest.value(action)));
            bench.renderer->releaseHeld(action);
        } else if (step == QLatin1String("staleAsked")) {
            bench.renderer->setAnswer("GetPositionInfo", stale);
            bench.output->updateActiveRendererState();
            QVERIFY(bench.renderer->waitForRequests("GetPositionInfo", heldRequest.value("GetPositionInfo")));
        } else if (step == QLatin1String("handOver")) {
            handOver();
        } else if (step == QLatin1String("handOverAnsweringStale")) {
            // The hand-over asks the media server for the run's document
            // (track B is a gapless album's) between recording the new
            // address and sending the track: the stale answer is let go
            // there, and the hand-over goes on once it has been read.
            recordB.album.Gapless = 1;
            recordB.track.GaplessCount = 1;
            bool answered = false;
            ChildWatch watch(bench.output.get(), [&] {
                if (answered)
                    return;
                answered = true;
                bench.renderer->releaseHeld("GetPositionInfo");
                const QDeadlineTimer deadline(20000);
                while (!bench.log.anyContains(dropped) && !bench.log.anyContains(taken + QStringLiteral("42"))
                    && !deadline.hasExpired())
                    QThread::msleep(5);
            });
            handOver();
            QVERIFY2(answered, "the hand-over asked for no document");
        } else if (step == QLatin1String("staleEvent")) {
            bench.publishTransport(QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackDuration "
                                                  "val=\"0:05:00\"/><TransportState val=\"PLAYING\"/>")
                                       .arg(trackA));
            ++eventsSent;
        } else if (step == QLatin1String("eventOfB")) {
            const QString metadata = ZelUPnPController::didlFromTrackInfo(recordB, serverBase, trackB);
            bench.publishTransport(QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackDuration "
                                                  "val=\"0:01:15\"/><CurrentTrackMetaData val=\"%2\"/>"
                                                  "<TransportState val=\"PLAYING\"/>")
                                       .arg(trackB, metadata.toHtmlEscaped()));
            ++eventsSent;
            QVERIFY(bench.heard.waitUntil(
                [&] { return linesContaining(bench.log, avtEventLine) == avtEvents + eventsSent; }));
            // Taken while the Play is still unanswered: the event tells the
            // renderer plays B.
            QCOMPARE(bench.output->getMediaInfo().track.track.Title, QStringLiteral("Second Light"));
            QCOMPARE(bench.output->getTrackPositionInfo().duration, qint64(75));
        }
    }
    QVERIFY(bench.heard.waitUntil([&] { return bench.log.count(playAnswered) == 2; }));
    QVERIFY(bench.heard.waitUntil(
        [&] { return linesContaining(bench.log, avtEventLine) == avtEvents + eventsSent; }));
    // Nothing of A's stream was taken for B.
    const ZelTrackPositionInfo afterHandOver = bench.output->getTrackPositionInfo();
    QCOMPARE(afterHandOver.position, qint64(0));
    QCOMPARE(afterHandOver.duration, recordB.album.Gapless != 0 ? qint64(0) : duration);
    QVERIFY(!bench.log.anyContains(taken + QStringLiteral("42")));

    // B plays on to its end: each answer is B's, and the stop is its end,
    // so the queue goes on.
    bench.renderer->setAnswer("GetPositionInfo", positionAnswer("0:00:02", "0:01:00", trackB));
    bench.publishTransport(QStringLiteral("<TransportState val=\"PLAYING\"/>"));
    QVERIFY(bench.heard.waitUntil(
        [&] { return linesContaining(bench.log, avtEventLine) == avtEvents + eventsSent + 1; }));
    QVERIFY(bench.poll(positionAnswer("0:00:02", "0:01:00", trackB), 2, 60));
    QVERIFY(bench.poll(positionAnswer("0:00:56", "0:01:00", trackB), 56, 60));
    QVERIFY(!bench.log.anyContains(anotherController));
    bench.publishTransport(QStringLiteral("<TransportState val=\"STOPPED\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isStopped(); }));
    QVERIFY(bench.output->getActiveRendererState().isAboutToFinish());
}

// Each renderer plays its own track: one chosen again is shown with what it
// plays, not with what the renderer chosen meanwhile was handed, and its
// reports about its own track count as ours. With one set of records the
// renderer chosen again was shown with the other's track and place, and its
// answers, naming the address it had been handed, looked like another
// controller's.
void TestUpnpOutput::recordsFollowTheRendererChosen()
{
    Bench bench(true);
    QVERIFY(bench.start());
    const auto answered = [&](const QString &name) {
        return bench.heard.waitUntil([&] {
            return bench.log.count(QStringLiteral("ZelUPnPController::OnPlayResult(): %1 : 0").arg(name))
                == 1;
        });
    };
    const auto playing = [&](TestRenderer &renderer, qint64 id, const QString &title) {
        const ZelFullTrackInfo record = benchTrack(id, title);
        const QString metadata = ZelUPnPController::didlFromTrackInfo(record, serverBase, trackUrl(id));
        renderer.publishLastChange(renderer.avTransport(),
            avtEvent(QStringLiteral("<CurrentTrackURI val=\"%1\"/><CurrentTrackMetaData val=\"%2\"/>"
                                    "<TransportState val=\"PLAYING\"/>")
                         .arg(trackUrl(id), metadata.toHtmlEscaped())));
        return bench.heard.waitUntil([&] {
            return bench.output->getActiveRendererState().isPlaying()
                && bench.output->getMediaInfo().track.track.Title == title;
        });
    };
    const auto polled = [&](TestRenderer &renderer, qint64 id, const QString &relTime, qint64 position) {
        renderer.setAnswer("GetPositionInfo", positionAnswer(relTime, "0:01:00", trackUrl(id)));
        bench.output->updateActiveRendererState();
        return bench.heard.waitFor(OutputSignals::Position,
            [&](const OutputSignals::Entry &entry) { return entry.position.position == position; });
    };

    QVERIFY(bench.choose(false));
    bench.output->setTrackAndPlay(serverBase, trackUrl(21), benchTrack(21, "First Light"));
    QVERIFY(answered(rendererName));
    QVERIFY(playing(*bench.renderer, 21, QStringLiteral("First Light")));
    QVERIFY(polled(*bench.renderer, 21, QStringLiteral("0:00:01"), 1));
    QVERIFY(polled(*bench.renderer, 21, QStringLiteral("0:00:30"), 30));

    QVERIFY(bench.choose(false, otherUuid));
    QVERIFY(bench.output->getMediaInfo().track.track.Title.isEmpty());
    QCOMPARE(bench.output->getTrackPositionInfo().position, qint64(0));
    bench.output->setTrackAndPlay(serverBase, trackUrl(22), benchTrack(22, "Second Light"));
    QVERIFY(answered(QStringLiteral("Other Renderer")));
    QVERIFY(playing(*bench.other, 22, QStringLiteral("Second Light")));
    QVERIFY(polled(*bench.other, 22, QStringLiteral("0:00:02"), 2));
    QVERIFY(polled(*bench.other, 22, QStringLiteral("0:00:50"), 50));

    // Back to the first, which played on: its track and its place at once.
    QVERIFY(bench.choose(false));
    QCOMPARE(bench.output->getMediaInfo().track.track.Title, QStringLiteral("First Light"));
    QCOMPARE(bench.output->getMediaInfo().track.track.id, qint64(21));
    QCOMPARE(bench.output->getTrackPositionInfo().position, qint64(30));
    QVERIFY(bench.output->getActiveRendererState().isPlaying());
    // Its answers are about the track handed to it: at its end the queue
    // goes on.
    QVERIFY(polled(*bench.renderer, 21, QStringLiteral("0:00:56"), 56));
    QVERIFY(!bench.log.anyContains(QStringLiteral("Another controller found")));
    bench.publishTransport(QStringLiteral("<TransportState val=\"STOPPED\"/>"));
    QVERIFY(bench.waitForState([](const ZelRendererState &state) { return state.isStopped(); }));
    QVERIFY(bench.output->getActiveRendererState().isAboutToFinish());
}

QTEST_GUILESS_MAIN(TestUpnpOutput)
#include "tst_upnpoutput.moc"
