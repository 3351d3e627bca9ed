/*
 * Lets foreign control points, run as separate processes, find and use devices served by a
 * ZelUpnpHost in this process. One host with a PeerDevice is started for the whole run, and each
 * test starts a peer program and compares what it printed with what the device was given. The last
 * test adds a ZelMediaServer to the running host for its own duration, with a OneTrackDelegate
 * that supplies the browse result. Peers that cannot run in a process namespace cause the run to
 * be skipped.
 */
#include "peerprocess.h"
#include "rawhttpclient.h"
#include "zeldidl.h"
#include "zelmediaobject.h"
#include "zelmediaserver.h"
#include "zelupnpaction.h"
#include "zelupnpdevice.h"
#include "zelupnphost.h"
#include "zelupnpmediaserverdelegate.h"
#include "zelupnpresult.h"
#include "zelupnpservice.h"

#include <QFileInfo>
#include <QTest>

namespace {
const QByteArray testUdn = "uuid:Corvane_fedcba9876543210fedcba9876543210";
const QByteArray mediaServerType = "urn:schemas-upnp-org:device:MediaServer:1";
constexpr quint16 peerPort = 56565;

// A device with just what the peers print: names, one service and one icon. The accented friendly
// name shows whether the text survives the way through XML into another program.
class PeerDevice : public ZelUpnpDevice
{
public:
    PeerDevice()
        : ZelUpnpDevice(mediaServerType, QStringLiteral("Corvane \u00e9t\u00e9"), testUdn, peerPort)
    {
        setManufacturer(QStringLiteral("Drovan Audio"));
        setModelName(QStringLiteral("Corvane Media Server"));
        addService(std::make_shared<ZelUpnpService>("urn:schemas-upnp-org:service:ConnectionManager:1",
            "urn:upnp-org:serviceId:ConnectionManager", "ConnectionManager", "<scpd/>"));
    }
    int setupIcons() override
    {
        addIcon({ "image/png", 48, 48, 24, "/images/icon-48.png", QByteArray(64, 'p') });
        return ZelUpnpResult::Success;
    }
};

// Held without the "uuid:" prefix, which is added where the browse script gets the device to look
// for.
const QString serverUuid = QStringLiteral("Corvane_00112233445566778899aabbccddeeff");

// Answers every Browse with one track whose title needs escaping.
class OneTrackDelegate : public ZelUpnpMediaServerDelegate
{
public:
    int onBrowseMetadata(ZelUpnpAction &action, const QString &, const QString &, quint32, quint32,
        const QString &, const ZelHttpRequestContext &) override
    {
        return answer(action);
    }
    int onBrowseDirectChildren(ZelUpnpAction &action, const QString &, const QString &filter, quint32,
        quint32, const QString &, const ZelHttpRequestContext &) override
    {
        ZelMediaObject track;
        track.id = QStringLiteral("All%20Tracks/7.track.mp3");
        track.parentId = QStringLiteral("All%20Tracks");
        // Given unescaped: "&" and "<" have to be escaped for the DIDL text, which is then escaped
        // again as an argument of the reply. The peer must end up with exactly this title.
        track.title = QStringLiteral("Rock & Roll <\u00e9t\u00e9>");
        track.objectClass = QStringLiteral("object.item.audioItem.musicTrack");
        ZelMediaResource resource;
        // Already percent-encoded, unlike the title, and expected back unchanged; encoding it once
        // more would turn "%20" into "%2520".
        resource.uri = QStringLiteral("http://127.0.0.1:56566/All%20Tracks/7.track.mp3");
        resource.protocolInfo = QStringLiteral("http-get:*:audio/mpeg:*");
        track.resources = { resource };
        // Kept in the member because answer() also serves metadata and search requests, which
        // repeat the latest child listing.
        m_result = QString::fromUtf8(ZelDidl::header() + track.toDidl(filter) + ZelDidl::footer());
        return answer(action);
    }
    int onSearchContainer(ZelUpnpAction &action, const QString &, const QString &, const QString &, quint32,
        quint32, const QString &, const ZelHttpRequestContext &) override
    {
        return answer(action);
    }
    int processFileRequest(const ZelHttpRequest &, const ZelHttpRequestContext &, ZelHttpResponse &) override
    {
        return ZelUpnpResult::InternalError;
    }

private:
    // Fills the output arguments that all three requests share. Both counts are 1, to match the
    // single track in the result.
    int answer(ZelUpnpAction &action)
    {
        action.setArgumentValue("Result", m_result);
        action.setArgumentValue("NumberReturned", QStringLiteral("1"));
        action.setArgumentValue("TotalMatches", QStringLiteral("1"));
        action.setArgumentValue("UpdateID", QStringLiteral("1"));
        return 0;
    }
    QString m_result;
};
} // namespace

// Discovery and description fetching against control points that are not
// ours: GSSDP's discovery tool and GUPnP's control point. The peers stop as
// soon as they have their answer; their time limits are generous because a
// loaded machine takes seconds just to start Python with its bindings.
class TestZelUpnpPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void gssdpDiscoversDevice();
    void gupnpReadsDescription();
    void gupnpBrowsesAndSubscribes();

private:
    // Shared by the tests: made in initTestCase() and kept running between them, so a test that
    // adds a device has to take it out again.
    std::unique_ptr<ZelUpnpHost> m_host;
};

void TestZelUpnpPeers::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
    // Asked before the tool is looked for, so a machine without process namespaces skips the run
    // instead of failing it.
    if (!processNamespacesAvailable())
        QSKIP("Cannot make a process namespace here");
    QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/bin/gssdp-discover")), "gupnp-tools is not installed");
    m_host = std::make_unique<ZelUpnpHost>();
    // A peer slowed by load may look for devices before it listens for the
    // answers; a frequent ssdp:alive finds it as soon as it listens, instead
    // of at the next announcement minutes later.
    m_host->setAnnounceInterval(1000);
    m_host->addDevice(std::make_shared<PeerDevice>());
    QCOMPARE(m_host->start(), ZelUpnpResult::Success);
}

void TestZelUpnpPeers::cleanupTestCase()
{
    // Does nothing if initTestCase() ended before it made the host.
    m_host.reset();
}

void TestZelUpnpPeers::gssdpDiscoversDevice()
{
    // The tool listens for a time of its own and then exits; a loaded
    // machine may spend a short one before the answer or an announcement
    // reaches it. It listens long, and is ended once it printed the device.
    RunningPeer peer;
    // The tool may listen for 120 seconds, longer than the 90 seconds the wait below allows, so it
    // does not run out by itself while the test is still waiting.
    QVERIFY(peer.start(QStringLiteral("gssdp-discover"),
        { "-i", "lo", "-t", QString::fromUtf8(mediaServerType), "-n", "120" }, 150));
    const QString location = QStringLiteral("http://127.0.0.1:56565/upnp/description.xml");
    // Also ends when the tool has exited, so an early failure is reported at once and not after
    // the full 90 seconds. That is why the output is checked again below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (peer.output().contains(QString::fromUtf8(testUdn)) && peer.output().contains(location))
            || !peer.isRunning(),
        90000);
    peer.stop();
    QVERIFY2(peer.output().contains(QString::fromUtf8(testUdn)), qPrintable(peer.output()));
    QVERIFY2(peer.output().contains(location), qPrintable(peer.output()));
}

void TestZelUpnpPeers::gupnpReadsDescription()
{
    const QString script = QFINDTESTDATA("peers/gupnp_find_device.py");
    QVERIFY(!script.isEmpty());
    const PeerResult peer = runPeer(debianPython(),
        { script, QString::fromUtf8(mediaServerType), QString::fromUtf8(testUdn), "40" }, 60000);
    QVERIFY2(peer.finished && peer.exitCode == 0, qPrintable(peer.output));
    // Whole lines are compared, so a value that is cut short or has something added does not pass.
    const QStringList lines = peer.output.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("friendly=Corvane \u00e9t\u00e9")), qPrintable(peer.output));
    QVERIFY(lines.contains(QStringLiteral("manufacturer=Drovan Audio")));
    QVERIFY(lines.contains(QStringLiteral("model=Corvane Media Server")));
    QVERIFY(lines.contains(QStringLiteral("service=urn:schemas-upnp-org:service:ConnectionManager:1")));
    // The device gave only the path of the icon; the peer prints the full address, so the path has
    // to resolve against the place the description was fetched from.
    QVERIFY2(lines.contains(QStringLiteral("icon=http://127.0.0.1:56565/images/icon-48.png")),
        qPrintable(peer.output));
}

void TestZelUpnpPeers::gupnpBrowsesAndSubscribes()
{
    // Declared before the server, which is handed a plain pointer to it: locals go in reverse
    // order, so the delegate is still there when the server's local reference is dropped.
    OneTrackDelegate delegate;
    // Needs a port of its own, as the PeerDevice on the same host holds 56565.
    auto server = std::make_shared<ZelMediaServer>(QStringLiteral("Corvane Browse"), serverUuid, 56566);
    server->setDelegate(&delegate);
    // Added while the host runs, with no restart: the peer has to find a device that joined later.
    QCOMPARE(m_host->addDevice(server), ZelUpnpResult::Success);
    const QString script = QFINDTESTDATA("peers/gupnp_browse.py");
    QVERIFY(!script.isEmpty());
    const PeerResult peer = runPeer(debianPython(), { script, "uuid:" + serverUuid, "40" }, 60000);
    // Comes before the checks, because a failing check leaves the function at once. The shared
    // host would then keep a server whose delegate is gone.
    m_host->removeDevice(server);
    QVERIFY2(peer.finished && peer.exitCode == 0, qPrintable(peer.output));
    const QStringList lines = peer.output.split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("title=Rock & Roll <\u00e9t\u00e9>")), qPrintable(peer.output));
    QVERIFY(lines.contains(QStringLiteral("class=object.item.audioItem.musicTrack")));
    QVERIFY(lines.contains(QStringLiteral("res=http://127.0.0.1:56566/All%20Tracks/7.track.mp3")));
    QVERIFY(lines.contains(QStringLiteral("returned=1")));
    // The subscription is proved by the event the peer received, not just by its being accepted.
    QVERIFY2(lines.contains(QStringLiteral("event=SystemUpdateID=1")), qPrintable(peer.output));
}

QTEST_GUILESS_MAIN(TestZelUpnpPeers)
#include "tst_zelupnppeers.moc"
