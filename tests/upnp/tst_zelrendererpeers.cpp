// The control point against real renderers from Debian's packages, each
// run in a process namespace of its own inside the private network
// namespace: discovery, description, one action and one subscription.

#include "controlpointfixture.h"
#include "peerprocess.h"
#include "zelupnpresult.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
const QByteArray avTransportType = "urn:schemas-upnp-org:service:AVTransport:*";
const QByteArray renderingControlType = "urn:schemas-upnp-org:service:RenderingControl:*";

ZelControlPoint::Options peerOptions()
{
    ZelControlPoint::Options options;
    options.searchMx = 1;
    // Searches are repeated often: a renderer may come up after the first.
    options.searchIntervalMs = 2000;
    options.actionTimeoutMs = 20000;
    return options;
}

QString valueOf(const ZelEventVariableList &variables, const QString &name)
{
    for (const ZelEventVariable &variable : variables)
        if (variable.name == name)
            return variable.value;
    return {};
}
} // namespace

class TestZelRendererPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gmediarender();
    void rygelPlaybin();

private:
    // Runs the proof on the renderer found under the name (any renderer
    // when the name is empty: the namespace holds no other).
    void proveRenderer(ControlPointFixture &kit, const QString &friendlyName, RunningPeer &peer);
};

void TestZelRendererPeers::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
    if (!processNamespacesAvailable())
        QSKIP("Cannot make a process namespace here");
}

void TestZelRendererPeers::proveRenderer(
    ControlPointFixture &kit, const QString &friendlyName, RunningPeer &peer)
{
    ZelDeviceDataReference device;
    const bool found = kit.delegate.waitFor(
        [&] {
            for (const ZelDeviceDataReference &renderer : kit.controller->renderers())
                if (friendlyName.isEmpty() || renderer->friendlyName == friendlyName)
                    device = renderer;
            return device != nullptr;
        },
        60000);
    QVERIFY2(found, qPrintable(peer.output()));

    // Its description, read as the renderer wrote it.
    QVERIFY(device->findServiceByType(avTransportType));
    QVERIFY(device->findServiceByType(renderingControlType));
    QCOMPARE(device->baseUrl.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(device->localInterfaceAddress, QHostAddress(QHostAddress::LocalHost));
    ZelDeviceDataReference byUuid;
    QCOMPARE(kit.controller->FindRenderer(device->uuid(), byUuid), ZelUpnpResult::Success);
    QCOMPARE(byUuid, device);

    // One action with outputs.
    QCOMPARE(kit.controller->GetPositionInfo(device, 0), ZelUpnpResult::Success);
    QVERIFY(kit.delegate.waitFor([&] { return !kit.delegate.results.isEmpty(); }, 30000));
    const RecordingDelegate::Result result
        = kit.delegate.read<RecordingDelegate::Result>([&] { return kit.delegate.results.first(); });
    QCOMPARE(result.action, QByteArray("GetPositionInfo"));
    QVERIFY2(result.result == ZelUpnpResult::Success, qPrintable(QString::number(result.result)));
    QCOMPARE(kit.delegate.read<int>([&] { return int(kit.delegate.positions.size()); }), 1);

    // One subscription: the initial event carries the transport state.
    kit.controlPoint->subscribe(device->findServiceByType(avTransportType), false);
    QString state;
    const bool evented = kit.delegate.waitFor(
        [&] {
            for (const RecordingDelegate::Event &event : kit.delegate.events)
                if (event.serviceId.endsWith("AVTransport")
                    && !valueOf(event.variables, "TransportState").isEmpty())
                    state = valueOf(event.variables, "TransportState");
            return !state.isEmpty();
        },
        30000);
    QVERIFY2(evented, qPrintable(peer.output()));
    QVERIFY2(
        state == QLatin1String("STOPPED") || state == QLatin1String("NO_MEDIA_PRESENT"), qPrintable(state));
}

void TestZelRendererPeers::gmediarender()
{
    const QString log = QDir::temp().filePath(QStringLiteral("gmediarender.log"));
    const QString name = QStringLiteral("Corvane Test gmediarender");

    ControlPointFixture kit(peerOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    RunningPeer peer;
    const QString started
        = startGmediarender(peer, name, QStringLiteral("5a1f0c2e-0000-4000-8000-00000000c001"), log);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    proveRenderer(kit, name, peer);
    if (QTest::currentTestFailed()) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            qWarning().noquote() << file.readAll().right(4000);
    }
}

void TestZelRendererPeers::rygelPlaybin()
{
    ControlPointFixture kit(peerOptions());
    QCOMPARE(kit.start(), ZelUpnpResult::Success);
    RunningPeer peer;
    const QString started = startRygelPlaybin(peer, QDir::home());
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // The playbin renderer names itself after the machine.
    proveRenderer(kit, QString(), peer);
}

QTEST_GUILESS_MAIN(TestZelRendererPeers)
#include "tst_zelrendererpeers.moc"
