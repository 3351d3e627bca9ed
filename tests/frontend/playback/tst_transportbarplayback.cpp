// The transport bar with its real outputs: libVLC plays short WAV files from
// a small web server on loopback on a PulseAudio null sink the test starts
// (ALSA's default device, should libVLC fall back to it, is the null device
// too), and the UPnP control point looks for renderers on the test's private
// network.

#include "zelplaycontrolwidget.h"

#include "logcapture.h"
#include "loopbackhttp.h"
#include "testqueue.h"
#include "wavfixture.h"
#include "zellocalvlcplayer.h"
#include "zelsettings.h"
#include "zelwaitcursor.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
constexpr int longWait = 30000;

// Silence in 8 kHz mono, of a known length.
QByteArray silentWav(int seconds)
{
    const int rate = 8000;
    const QByteArray data(seconds * rate * 2, '\0');
    return wavHeader(quint32(data.size()), 1, rate, 16) + data;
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
        for (qint64 id : { 3, 4 }) {
            http.setHttp(QByteArrayLiteral("/%20!!All%20Tracks/") + QByteArray::number(id) + ".0.track.wav",
                200, "audio/wav", silentWav(2));
        }
        TestQueue queue;
        for (qint64 id : { 3, 4 })
            queue.addTrack(TestQueue::trackRecord(id, QStringLiteral("Silence %1.wav").arg(id)));
        queue.page = { 3, 4 };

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
        const auto reportedPlaying = [&queue](qint64 id) {
            for (const ZelFullTrackInfo &track : queue.reported)
                if (track.track.id == id)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reportedPlaying(4), longWait);
        QVERIFY(!waitCursorShown());
        // After the last one there is nothing next: the output stops.
        QTRY_VERIFY_WITH_TIMEOUT(local->getActiveRendererState().isStopped(), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(trackInfo->text(), QString(), longWait);
        QVERIFY(
            log.contains(QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): No Next Track.")));
        QVERIFY(!waitCursorShown());
    }
};

QTEST_MAIN(TestTransportBarPlayback)
#include "tst_transportbarplayback.moc"
