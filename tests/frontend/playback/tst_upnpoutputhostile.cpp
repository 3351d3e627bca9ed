// The network output while another machine on the network misbehaves: the
// renderer the user plays on is a test renderer on 127.0.0.1, the other
// machine answers by hand on 127.0.0.2 (or speaks from there). Whatever it
// does, the renderer is found and stays, the program does not grow, and
// the output stops at once.

#include "logcapture.h"
#include "loopbackhttp.h"
#include "outputsignals.h"
#include "processmemory.h"
#include "testrenderer.h"
#include "zelupnpcontroller.h"
#include "zelupnphost.h"
#include "zelupnpresult.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
const QString rendererUuid = QStringLiteral("5a1f0c2e-0000-4000-8000-00000000e601");
const QString rendererName = QStringLiteral("Kitchen Renderer");
const QString otherAddress = QStringLiteral("127.0.0.2");
constexpr qint64 mebibyte = 1024 * 1024;

enum class Peer {
    OverflowingChunk,
    HugeEvents,
    SlowDescriptions,
    ForeignByebye,
    UuidImpostor,
};

QByteArray aliveFrom(const QString &uuid, const QString &location)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: "
        + location.toUtf8()
        + "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nSERVER: Linux UPnP/1.0 Test/1\r\nUSN: uuid:"
        + uuid.toUtf8() + "::upnp:rootdevice\r\n\r\n";
}

QByteArray byebyeFor(const QString &uuid)
{
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: "
           "ssdp:byebye\r\nUSN: uuid:"
        + uuid.toUtf8() + "::upnp:rootdevice\r\n\r\n";
}

// Datagrams to the SSDP group, in order, from one socket on the address.
bool sendFrom(const QString &address, const QList<QByteArray> &datagrams)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(address), 0))
        return false;
    for (const QByteArray &datagram : datagrams)
        if (socket.writeDatagram(datagram, QHostAddress(QStringLiteral("239.255.255.250")), 1900)
            != datagram.size())
            return false;
    return true;
}

QString farmUuid(int number)
{
    return QStringLiteral("5a1f0c2e-0000-4000-8000-0000000e%1").arg(number, 4, 10, QLatin1Char('0'));
}

// An AVTransport event of about 850 KB: 250 copies of a track's metadata,
// as many variables as an event may hold.
QByteArray hugeEvent()
{
    const QString didl = QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\" "
                                        "parentID=\"0\" restricted=\"1\"><dc:title>%1</dc:title></item>"
                                        "</DIDL-Lite>")
                             .arg(QString(3050, QLatin1Char('t')));
    const QString copy
        = QStringLiteral("<CurrentTrackMetaData val=\"") + didl.toHtmlEscaped() + QStringLiteral("\"/>");
    const QByteArray escapedCopy = copy.toHtmlEscaped().toUtf8();
    const QByteArray copies = escapedCopy.repeated(250);
    return "<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property>"
           "<LastChange>"
        + QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">")
              .toHtmlEscaped()
              .toUtf8()
        + copies + QStringLiteral("</InstanceID></Event>").toHtmlEscaped().toUtf8()
        + "</LastChange></e:property></e:propertyset>";
}

// Sends NOTIFYs with the body to the callback, one after another on fresh
// connections, and gives the status of each answer (0 when the connection
// ended without one).
QList<int> notifyRepeatedly(const QUrl &callback, const QByteArray &sid, const QByteArray &body, int times)
{
    QList<int> statuses;
    for (int i = 0; i < times; ++i) {
        QTcpSocket socket;
        socket.connectToHost(callback.host(), quint16(callback.port()));
        if (!socket.waitForConnected(10000)) {
            statuses.append(0);
            continue;
        }
        socket.write("NOTIFY " + callback.path().toUtf8() + " HTTP/1.1\r\nHOST: " + callback.host().toUtf8()
            + "\r\nCONTENT-TYPE: text/xml\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: " + sid
            + "\r\nSEQ: " + QByteArray::number(i + 1)
            + "\r\nCONTENT-LENGTH: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        const QDeadlineTimer deadline(20000);
        while (!answer.contains("\r\n") && socket.state() == QAbstractSocket::ConnectedState
            && !deadline.hasExpired()) {
            socket.waitForBytesWritten(100);
            if (socket.waitForReadyRead(100))
                answer += socket.readAll();
        }
        answer += socket.readAll();
        const QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
        statuses.append(words.size() >= 2 ? words[1].toInt() : 0);
    }
    return statuses;
}

// Ends the test program when the output has not stopped in time, rather
// than letting the run hang.
class StopWatchdog
{
public:
    explicit StopWatchdog(int timeoutMs)
        : m_thread(QThread::create([this, timeoutMs] {
            QMutexLocker locker(&m_mutex);
            const QDeadlineTimer deadline(timeoutMs);
            while (!m_done)
                if (!m_changed.wait(&m_mutex, deadline))
                    qFatal("The network output did not stop within %d ms", timeoutMs);
        }))
    {
        m_thread->start();
    }
    ~StopWatchdog()
    {
        {
            QMutexLocker locker(&m_mutex);
            m_done = true;
            m_changed.wakeAll();
        }
        m_thread->wait();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_done = false;
    std::unique_ptr<QThread> m_thread;
};
} // namespace

Q_DECLARE_METATYPE(Peer)

class TestUpnpOutputHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void misbehavingPeer_data();
    void misbehavingPeer();
};

void TestUpnpOutputHostile::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
}

void TestUpnpOutputHostile::misbehavingPeer_data()
{
    QTest::addColumn<Peer>("peer");
    // What the program may grow by meanwhile.
    QTest::addColumn<qint64>("growth");
    // A chunk of one byte, then a size whose sum with it overflows.
    QTest::newRow("chunk size overflowing a description") << Peer::OverflowingChunk << 8 * mebibyte;
    QTest::newRow("events of 850 KB on eight connections") << Peer::HugeEvents << 64 * mebibyte;
    QTest::newRow("sixteen descriptions that never come") << Peer::SlowDescriptions << 64 * mebibyte;
    QTest::newRow("byebye for the renderer from another address") << Peer::ForeignByebye << 64 * mebibyte;
    QTest::newRow("the renderer's UUID under another UDN") << Peer::UuidImpostor << 64 * mebibyte;
}

void TestUpnpOutputHostile::misbehavingPeer()
{
    QFETCH(Peer, peer);
    QFETCH(qint64, growth);

    LogCapture log;
    LoopbackHttp other { QHostAddress(otherAddress) };
    auto renderer = std::make_shared<TestRenderer>(rendererUuid, 0, rendererName);
    ZelUpnpHost host;
    QCOMPARE(host.addDevice(renderer), ZelUpnpResult::Success);
    OutputSignals heard;
    auto output = std::make_unique<ZelUPnPController>();
    heard.attach(output.get());
    // Also when the test ends early: a stop that hangs fails the run.
    const auto stopOnExit = qScopeGuard([&] {
        StopWatchdog watchdog(30000);
        output.reset();
    });
    // What the peer's doings cost, measured around them.
    qint64 before = 0;
    const auto startMeasuring = [&] {
        resetPeakMemory();
        before = statusBytes("VmRSS");
        QVERIFY(before > 0);
    };
    const auto checkGrowth = [&] {
        const qint64 grown = statusBytes("VmHWM") - before;
        QVERIFY2(grown < growth, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
    };

    // Before the renderer comes up.
    startMeasuring();
    if (peer == Peer::OverflowingChunk) {
        other.setRaw("/d.xml",
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n<\r\n"
            "7fffffffffffffff\r\n"
                + QByteArray(64 * 1024, 'x'));
        QVERIFY(sendFrom(otherAddress, { aliveFrom(farmUuid(0), other.base() + QStringLiteral("/d.xml")) }));
        QVERIFY2(heard.waitUntil([&] {
            return log.anyContains(
                QStringLiteral("[upnp] Description %1/d.xml not read: answer body too large")
                    .arg(other.base()));
        }),
            qPrintable(log.texts().join(QLatin1Char('\n')).right(4000)));
    } else if (peer == Peer::SlowDescriptions) {
        QList<QByteArray> burst;
        for (int i = 0; i < 16; ++i) {
            const QByteArray path = "/slow/" + QByteArray::number(i) + ".xml";
            other.setHeld(
                path, LoopbackHttp::answer("text/xml", TestRenderer(farmUuid(i), 0).descriptionXml()));
            burst.append(aliveFrom(farmUuid(i), other.base() + QString::fromLatin1(path)));
        }
        QVERIFY(sendFrom(otherAddress, burst));
        QVERIFY(heard.waitUntil([&] { return other.heldNow() >= 2; }));
    }
    checkGrowth();

    // The renderer comes up and is found at once: well within the time a
    // description may take.
    QCOMPARE(host.start(), ZelUpnpResult::Success);
    ZelRendererDescription chosen;
    QVERIFY(heard.waitUntil(
        [&] {
            for (const ZelRendererDescription &description : output->getRenderers())
                if (description.id == rendererUuid)
                    chosen = description;
            return chosen.valid;
        },
        8000));
    output->setActive(true);
    QCOMPARE(output->setActiveRenderer(chosen), 0);
    QVERIFY(heard.waitUntil(
        [&] { return renderer->events().subscriptionCount() == 2 && renderer->callbacks().size() == 2; }));
    renderer->publishLastChange(renderer->avTransport(),
        QStringLiteral("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
                       "<TransportState val=\"PLAYING\"/></InstanceID></Event>"));
    QVERIFY(heard.waitUntil([&] { return output->getActiveRendererState().isPlaying(); }));

    // While it plays.
    startMeasuring();
    if (peer == Peer::HugeEvents) {
        // Eight connections at once, each sending one event after another
        // under a granted SID from the renderer's own address.
        const QUrl callback = renderer->callbacks().first();
        const QByteArray sid = renderer->grantedSids().first();
        const QByteArray body = hugeEvent();
        QVERIFY(body.size() > 800 * 1024 && body.size() < 1024 * 1024);
        std::vector<QList<int>> statuses(8);
        QList<std::shared_ptr<QThread>> senders;
        for (int i = 0; i < 8; ++i) {
            senders.append(std::shared_ptr<QThread>(QThread::create([&statuses, i, callback, sid, body] {
                statuses[i] = notifyRepeatedly(callback, sid, body, 10);
            })));
            senders.last()->start();
        }
        for (const std::shared_ptr<QThread> &sender : std::as_const(senders))
            QVERIFY(sender->wait(120000));
        for (const QList<int> &answers : std::as_const(statuses))
            for (const int status : answers)
                QVERIFY2(status == 413 || status == 0, qPrintable(QString::number(status)));
    } else if (peer == Peer::ForeignByebye) {
        // The byebye, then a device of that address that is found: once it
        // is, the byebye has been heard.
        other.setRaw(
            "/d.xml", LoopbackHttp::answer("text/xml", TestRenderer(farmUuid(1), 0).descriptionXml()));
        QVERIFY(sendFrom(otherAddress,
            { byebyeFor(rendererUuid), aliveFrom(farmUuid(1), other.base() + QStringLiteral("/d.xml")) }));
        QVERIFY(heard.waitUntil([&] { return output->getRenderersCount() == 2; }));
        QVERIFY(log.anyContains(
            QStringLiteral("Byebye for uuid:%1 from %2 ignored").arg(rendererUuid, otherAddress)));
    } else if (peer == Peer::UuidImpostor) {
        // The renderer's UUID without "uuid:" in front: a UDN of its own by
        // the letter, the same renderer by its UUID.
        QByteArray description = TestRenderer(rendererUuid, 0, rendererName).descriptionXml();
        description.replace("uuid:" + rendererUuid.toUtf8(), rendererUuid.toUtf8());
        other.setRaw("/d.xml", LoopbackHttp::answer("text/xml", description));
        QVERIFY(sendFrom(otherAddress,
            { aliveFrom(rendererUuid, other.base() + QStringLiteral("/d.xml"))
                    .replace("USN: uuid:", "USN: ") }));
        QVERIFY(heard.waitUntil([&] {
            return log.anyContains(
                       QStringLiteral("not listed: its UUID is the one of uuid:%1").arg(rendererUuid))
                || log.anyContains(QStringLiteral("the active renderer %1 is back at").arg(rendererName));
        }));
        QCOMPARE(output->getRenderersCount(), 1);
    }
    checkGrowth();

    // The renderer is still the active one, playing, and reached.
    QCOMPARE(output->getActiveRenderer().id, rendererUuid);
    QCOMPARE(output->getActiveRenderer().location, chosen.location);
    QVERIFY(output->getActiveRendererState().isPlaying());
    output->setVolume(33);
    QVERIFY(heard.waitUntil([&] {
        for (const TestRenderer::Call &call : renderer->calls())
            if (call.action == "SetVolume")
                return true;
        return false;
    }));

    // It stops at once: nothing of the peer's is left running in it.
    QElapsedTimer stopping;
    stopping.start();
    {
        StopWatchdog watchdog(30000);
        output.reset();
    }
    QVERIFY2(stopping.elapsed() < 10000, qPrintable(QString::number(stopping.elapsed())));
}

QTEST_GUILESS_MAIN(TestUpnpOutputHostile)
#include "tst_upnpoutputhostile.moc"
