// The network output against real renderers from Debian's packages, each in
// a process namespace of its own inside the private network namespace: a
// short WAV served over loopback is handed over, plays in real time to its
// end, and the output reports it as the track's natural end; a volume change
// comes back through the renderer's event.

#include "controlpointfixture.h"
#include "logcapture.h"
#include "outputsignals.h"
#include "peerprocess.h"
#include "wavfixture.h"
#include "zelhttprequest.h"
#include "zelhttprequesthandler.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelupnpcontroller.h"
#include "zelupnpresult.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {
constexpr int toneSeconds = 6;
const QByteArray trackPath = "/%20!!All%20Tracks/31.track.wav";

// Serves the one WAV file under the media server's kind of address and
// counts the renderer's requests for it.
class ToneServer : public ZelHttpRequestHandler
{
public:
    explicit ToneServer(const QString &file)
        : m_file(file)
    { }
    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        if (request.path != trackPath
            || ZelHttpServer::serveFile(request, context, response, m_file) != ZelUpnpResult::Success) {
            response.setStatus(404, "Not found");
            return;
        }
        ++requests;
    }

    std::atomic<int> requests { 0 };

private:
    QString m_file;
};

ZelControlPoint::Options lookoutOptions()
{
    ZelControlPoint::Options options;
    options.searchMx = 1;
    // A renderer may come up after the first search.
    options.searchIntervalMs = 2000;
    return options;
}

ZelFullTrackInfo toneTrack()
{
    ZelFullTrackInfo info;
    info.track.id = 31;
    info.track.Title = QStringLiteral("Peer Tone");
    info.track.FileName = QStringLiteral(".wav");
    info.track.Duration = toneSeconds;
    info.track.SampleRate = 44100;
    info.track.BitsPerSample = 16;
    info.album = ZelAlbum(4, 1, QStringLiteral("Peer Album"));
    return info;
}
} // namespace

class TestUpnpOutputPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gmediarender();
    void rygelPlaybin();

private:
    // Finds the renderer (any, when the name is empty: the namespace holds no
    // other) and plays the tone on it to its end.
    void playToTheEnd(const QString &friendlyName, RunningPeer &peer);

    QTemporaryDir m_dir;
    QString m_tone;
};

void TestUpnpOutputPeers::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
    if (!processNamespacesAvailable())
        QSKIP("Cannot make a process namespace here");
    QVERIFY(m_dir.isValid());
    m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(writeWavFile(m_tone, toneSeconds * 44100));
}

void TestUpnpOutputPeers::playToTheEnd(const QString &friendlyName, RunningPeer &peer)
{
    auto tone = std::make_shared<ToneServer>(m_tone);
    ZelHttpServer http;
    http.setHandler(tone);
    QVERIFY(http.listen(QHostAddress::LocalHost, 0));
    const QString serverBase = QStringLiteral("http://127.0.0.1:%1/").arg(http.port());
    const QString trackUrl = serverBase + QString::fromLatin1(trackPath.mid(1));

    // What the peer and our side said, shown when the test fails (without
    // the peer's repeated complaint that there is no IPv6 route).
    LogCapture log;
    const auto said = [&] {
        QStringList lines = peer.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeIf([](const QString &line) { return line.contains(QLatin1String("FF0E::C")); });
        return lines.join(QLatin1Char('\n')).right(6000) + QStringLiteral("\n--- our log:\n")
            + log.texts().join(QLatin1Char('\n')).right(6000);
    };
    const auto onFailure = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << said();
    });

    // A lookout that searches often waits for the renderer to come up; the
    // output's own search at its start then finds it at once.
    {
        ControlPointFixture lookout(lookoutOptions());
        QCOMPARE(lookout.start(), ZelUpnpResult::Success);
        const bool up = lookout.delegate.waitFor(
            [&] {
                for (const ZelDeviceDataReference &renderer : lookout.controller->renderers())
                    if (friendlyName.isEmpty() || renderer->friendlyName == friendlyName)
                        return true;
                return false;
            },
            60000);
        QVERIFY(up);
    }

    OutputSignals heard;
    ZelUPnPController output;
    heard.attach(&output);
    ZelRendererDescription renderer;
    const bool found = heard.waitUntil(
        [&] {
            for (const ZelRendererDescription &description : output.getRenderers())
                if (friendlyName.isEmpty() || description.name == friendlyName)
                    renderer = description;
            return renderer.valid;
        },
        60000);
    QVERIFY(found);
    output.setActive(true);
    QCOMPARE(output.setActiveRenderer(renderer), 0);
    QCOMPARE(output.resolveLocalAddress(), QStringLiteral("127.0.0.1"));

    // The volume comes back through the renderer's event. A renderer may
    // lose a change made before it has sent a new subscriber its first
    // event: the volume is set once that event is here.
    QVERIFY(heard.waitFor(OutputSignals::Volume, nullptr, 30000));
    output.setVolume(35);
    QVERIFY(heard.waitFor(
        OutputSignals::Volume, [](const OutputSignals::Entry &entry) { return entry.volume == 35; }, 30000));

    output.setTrackAndPlay(serverBase, trackUrl, toneTrack());
    QVERIFY2(heard.waitFor(
                 OutputSignals::State,
                 [](const OutputSignals::Entry &entry) { return entry.state.isPlaying(); }, 30000),
        qPrintable(log.texts().join(QLatin1Char('\n')).right(6000)));

    // Positions advance while it plays, on the output's own poll.
    const auto positions = [&] {
        QStringList texts;
        for (const OutputSignals::Entry &entry : heard.entries(OutputSignals::Position))
            texts.append(QStringLiteral("%1/%2 %3")
                             .arg(entry.position.position)
                             .arg(entry.position.duration)
                             .arg(entry.position.trackUri));
        return texts.join(QLatin1Char('\n'));
    };
    QVERIFY2(heard.waitUntil(
                 [&] {
                     qint64 first = -1;
                     for (const OutputSignals::Entry &entry : heard.entries(OutputSignals::Position)) {
                         if (entry.position.trackUri != trackUrl)
                             continue;
                         if (first < 0)
                             first = entry.position.position;
                         else if (entry.position.position > first)
                             return true;
                     }
                     return false;
                 },
                 30000),
        qPrintable(positions()));

    // The natural end: stopped, with the track's end marked.
    const bool ended = heard.waitFor(
        OutputSignals::State,
        [](const OutputSignals::Entry &entry) {
            return entry.state.isStopped() && entry.state.isAboutToFinish();
        },
        30000);
    QVERIFY2(ended, qPrintable(log.texts().join(QLatin1Char('\n')).right(8000)));
    QVERIFY(tone->requests > 0);
    QVERIFY(output.getActiveRendererState().isStopped());
    QVERIFY(output.getActiveRendererState().isAboutToFinish());
    QCOMPARE(output.getTrackPositionInfo().renderer.id, renderer.id);
}

void TestUpnpOutputPeers::gmediarender()
{
    const QString log = m_dir.filePath(QStringLiteral("gmediarender.log"));
    const QString name = QStringLiteral("Corvane Output gmediarender");
    RunningPeer peer;
    const QString started
        = startGmediarender(peer, name, QStringLiteral("5a1f0c2e-0000-4000-8000-00000000e001"), log);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    playToTheEnd(name, peer);
    if (QTest::currentTestFailed()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            qWarning().noquote() << file.readAll().right(4000);
    }
}

void TestUpnpOutputPeers::rygelPlaybin()
{
    RunningPeer peer;
    const QString started = startRygelPlaybin(peer, QDir::home());
    QVERIFY2(started.isEmpty(), qPrintable(started));
    playToTheEnd(QString(), peer);
}

QTEST_GUILESS_MAIN(TestUpnpOutputPeers)
#include "tst_upnpoutputpeers.moc"
