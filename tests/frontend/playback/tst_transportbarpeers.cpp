// The transport bar playing a queue on real renderers from Debian's
// packages, each in a process namespace of its own inside the private
// network namespace, as a user plays through the bar: the tones are served
// over loopback under the media server's kind of addresses.

#include "zelplaycontrolwidget.h"

#include "controlpointfixture.h"
#include "fakeoutput.h"
#include "framerecorder.h"
#include "logcapture.h"
#include "rendererbench.h"
#include "sliderhandle.h"
#include "testqueue.h"
#include "wavfixture.h"
#include "zelwaitcursor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {
using RendererBench::gaplessDocument;
using RendererBench::longWait;
using RendererBench::trackPath;

// Two tracks of one tone served over HTTP, a renderer running, and the bar
// with the two in its queue; what the program logged is shown when the test
// fails. Made ready by TestTransportBarPeers::startTones.
struct ToneBench
{
    ~ToneBench()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << log.texts().join(QLatin1Char('\n')).right(6000);
    }

    std::shared_ptr<MediaFiles> files = std::make_shared<MediaFiles>();
    ZelHttpServer http;
    RunningPeer peer;
    LogCapture log;
    TestQueue queue;
    ZelUPnPController *network = nullptr;
    std::unique_ptr<ZelPlayControlWidget> bar;
};

} // namespace

class TestTransportBarPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void queueOfTwoTones_data();
    void queueOfTwoTones();
    void nextTwiceQuickly_data();
    void nextTwiceQuickly();
    void seekingCloseToTheEndGoesOn();
    void gaplessAlbum();
    void aJoinedStreamCrossingATrackBoundary_data();
    void aJoinedStreamCrossingATrackBoundary();
    void aQueueThatCannotBePlayedStops();

private:
    // The two tracks, a tone of the given length each, played on the renderer
    // of the row, chosen on the bar.
    void startTones(ToneBench &bench, const QString &renderer, int seconds, const QList<qint64> &ids);
    // Serves the bench's files, starts the renderer and the bar that plays
    // the bench's queue on it.
    void attachBar(ToneBench &bench, const QString &renderer);

    QTemporaryDir m_dir;
};

void TestTransportBarPeers::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
    if (!processNamespacesAvailable())
        QSKIP("Cannot make a process namespace here");
    QVERIFY(m_dir.isValid());
    RendererBench::useLocalMediaServer();
}

void TestTransportBarPeers::cleanup()
{
    while (ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::WaitingForPlaybackStarts))
        ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
}

void TestTransportBarPeers::startTones(
    ToneBench &bench, const QString &renderer, int seconds, const QList<qint64> &ids)
{
    const QString tone = m_dir.filePath(QStringLiteral("tone%1.wav").arg(seconds));
    QVERIFY(writeWavFile(tone, seconds * 44100));
    for (qint64 id : ids)
        bench.files->setFile(trackPath(id, 0, "track.wav"), tone);
    for (qint64 id : ids) {
        ZelFullTrackInfo record = TestQueue::trackRecord(id, QStringLiteral("Tone %1.wav").arg(id));
        record.track.Duration = seconds;
        bench.queue.addTrack(record);
    }
    attachBar(bench, renderer);
}

void TestTransportBarPeers::attachBar(ToneBench &bench, const QString &renderer)
{
    bench.http.setHandler(bench.files);
    QVERIFY(bench.http.listen(QHostAddress::LocalHost, 0));
    const QString name = RendererBench::startRenderer(bench.peer, renderer, QDir(m_dir.path()));
    QVERIFY(!name.isEmpty());
    auto *local = new FakeOutput(QStringLiteral("LocalRenderer"));
    local->renderers = { local->renderer(QStringLiteral("pulse"), QStringLiteral("PulseAudio output")) };
    bench.network = new ZelUPnPController;
    bench.bar = std::make_unique<ZelPlayControlWidget>(bench.network, local);
    bench.bar->setMediaServerPort(bench.http.port());
    bench.bar->setPlaybackQueue(&bench.queue);
    QVERIFY(RendererBench::chooseRenderer(*bench.bar, bench.network, name));
}

void TestTransportBarPeers::queueOfTwoTones_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::newRow("gmediarender") << QStringLiteral("gmediarender");
    QTest::newRow("Rygel's renderer") << QStringLiteral("rygel");
}

void TestTransportBarPeers::queueOfTwoTones()
{
    QFETCH(QString, renderer);
    ToneBench bench;
    startTones(bench, renderer, 15, { 81, 82 });
    if (QTest::currentTestFailed())
        return;

    bench.queue.fill({ 81, 82 });
    bench.bar->playSelectedSong();
    QTRY_VERIFY_WITH_TIMEOUT(bench.files->requests(trackPath(81, 0)) > 0, longWait);
    QTRY_VERIFY_WITH_TIMEOUT(bench.network->getActiveRendererState().isPlaying(), longWait);
    // The first ends on its own; the bar hands over the second.
    QTRY_VERIFY_WITH_TIMEOUT(bench.files->requests(trackPath(82, 0)) > 0, 90000);
    QCOMPARE(bench.queue.getCurrentTrackNumber(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(bench.network->getActiveRendererState().isPlaying(), longWait);
    bench.bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
}

void TestTransportBarPeers::nextTwiceQuickly_data()
{
    queueOfTwoTones_data();
}

// The user presses Next twice in a row while the first track plays, five
// times: every frame of the bar names one track, its title with its own
// number in the queue, and the renderer plays the last track each time. The
// queue moved at each press before the renderer named the track, and a frame
// showed the title of one track with the number of another. The second
// address went out as soon as the renderer had answered the first, while
// Rygel's was still finding out what that stream held: its pipeline locked
// up for good (its main thread deactivating the type finder's pad, its
// streaming thread waiting in the decoder's type-found call), it answered
// nothing more, and the bar stopped after 30 s.
void TestTransportBarPeers::nextTwiceQuickly()
{
    QFETCH(QString, renderer);
    const QList<qint64> ids { 85, 86, 87 };
    ToneBench bench;
    startTones(bench, renderer, 30, ids);
    if (QTest::currentTestFailed())
        return;
    bench.bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.bar.get()));
    auto *title = bench.bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    auto *counter = bench.bar->findChild<QLabel *>(QStringLiteral("trackCount"));
    FrameRecorder recorder(title, counter);
    const auto shows = [&](int position) {
        return title->text().startsWith(bench.queue.tracks.value(ids.at(position)).track.Title)
            && counter->text() == QStringLiteral(" %1 of 3").arg(position + 1)
            && bench.network->getActiveRendererState().isPlaying();
    };
    // A frame with a number names the track at that number, or none.
    const auto oneTrack = [&](const FrameRecorder::Frame &frame) {
        static const QRegularExpression number(QStringLiteral("^ (\\d) of 3$"));
        const QRegularExpressionMatch match = number.match(frame.counter);
        if (!match.hasMatch() || frame.title.isEmpty())
            return true;
        const int position = match.captured(1).toInt() - 1;
        return position >= 0 && position < ids.size()
            && frame.title.startsWith(bench.queue.tracks.value(ids.at(position)).track.Title);
    };

    for (int attempt = 1; attempt <= 5; ++attempt) {
        bench.queue.fill(ids);
        bench.bar->playSelectedSong();
        QTRY_VERIFY2_WITH_TIMEOUT(shows(0),
            qPrintable(QStringLiteral("%1: %2|%3").arg(attempt).arg(title->text(), counter->text())),
            longWait);
        recorder.restart();
        auto *next = bench.bar->findChild<QToolButton *>(QStringLiteral("trackNextButton"));
        next->click();
        next->click();
        QTRY_VERIFY2_WITH_TIMEOUT(shows(2),
            qPrintable(QStringLiteral("%1: %2|%3").arg(attempt).arg(title->text(), counter->text())),
            longWait);
        for (const auto &frame : std::as_const(recorder.frames))
            QVERIFY2(oneTrack(frame),
                qPrintable(QStringLiteral("%1: %2|%3").arg(attempt).arg(frame.title, frame.counter)));
    }
    bench.bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
}

// The user moves the seek slider close to the end of a 30 s tone: the
// renderer plays out the last second and stops, before the next position
// answer, and the queue goes on with the next tone long before the first
// would have ended.
void TestTransportBarPeers::seekingCloseToTheEndGoesOn()
{
    ToneBench bench;
    startTones(bench, QStringLiteral("gmediarender"), 30, { 83, 84 });
    if (QTest::currentTestFailed())
        return;

    bench.queue.fill({ 83, 84 });
    bench.bar->playSelectedSong();
    QTRY_VERIFY_WITH_TIMEOUT(bench.network->getActiveRendererState().isPlaying(), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(bench.network->getTrackPositionInfo().position > 0, longWait);
    QVERIFY(bench.network->getTrackPositionInfo().position < 10);
    // The handle dragged to 98 % of the track, never to its very end (which
    // some renderers take for the end of the stream and then answer nothing
    // more): one seek, at the release. A seek for every key press flooded
    // gmediarender, which under load fell over.
    auto *slider = bench.bar->findChild<QSlider *>(QStringLiteral("seekSlider"));
    const QPoint handle = SliderHandle::centre(slider);
    const QPoint target = SliderHandle::pointFor(slider, 98);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
    QVERIFY(slider->isSliderDown());
    QTest::mouseMove(slider, (handle + target) / 2);
    QTest::mouseMove(slider, target);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, target);
    QVERIFY2(slider->value() >= 96 && slider->value() <= 99, qPrintable(QString::number(slider->value())));
    QTRY_VERIFY_WITH_TIMEOUT(bench.files->requests(trackPath(84, 0)) > 0, 15000);
    QCOMPARE(bench.queue.getCurrentTrackNumber(), 1);
    bench.bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
}

void TestTransportBarPeers::gaplessAlbum()
{
    // An album of three 6 s tones played as one stream from its first track.
    constexpr int seconds = 6;
    const QStringList titles { QStringLiteral("First Tone"), QStringLiteral("Second Tone"),
        QStringLiteral("Third Tone") };
    const QList<qint64> ids { 71, 72, 73 };
    auto files = std::make_shared<MediaFiles>();
    for (int i = 0; i < ids.size(); ++i) {
        const int runLength = int(ids.size()) - i;
        const QString stream = m_dir.filePath(QStringLiteral("run%1.wav").arg(i));
        QVERIFY(writeWavFile(stream, runLength * seconds * 44100));
        files->setFile(trackPath(ids.at(i), runLength), stream);
        files->setDocument(
            trackPath(ids.at(i), runLength, "gapless.xml"), gaplessDocument(titles, i, seconds));
    }
    ZelHttpServer http;
    http.setHandler(files);
    QVERIFY(http.listen(QHostAddress::LocalHost, 0));

    RunningPeer peer;
    const QString name
        = RendererBench::startRenderer(peer, QStringLiteral("gmediarender"), QDir(m_dir.path()));
    QVERIFY(!name.isEmpty());
    LogCapture log;
    const auto onFailure = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << log.texts().join(QLatin1Char('\n')).right(6000);
    });

    TestQueue queue;
    for (int i = 0; i < ids.size(); ++i) {
        ZelFullTrackInfo record
            = TestQueue::trackRecord(ids.at(i), QStringLiteral("Tone.flac"), titles.at(i));
        record.track.Duration = seconds;
        record.track.TrackNumber = i + 1;
        record.album.id = 7;
        record.album.Gapless = 1;
        record.track.GaplessCount = int(ids.size()) - i;
        queue.addTrack(
            record, QStringLiteral(" !!All Tracks/%1.%2.track.wav").arg(ids.at(i)).arg(ids.size() - i));
    }
    auto *local = new FakeOutput(QStringLiteral("LocalRenderer"));
    local->renderers = { local->renderer(QStringLiteral("pulse"), QStringLiteral("PulseAudio output")) };
    auto *network = new ZelUPnPController;
    ZelPlayControlWidget bar(network, local);
    bar.setMediaServerPort(http.port());
    bar.setPlaybackQueue(&queue);
    QVERIFY(RendererBench::chooseRenderer(bar, network, name));

    // The queue holds the run as one entry, as the library area builds it.
    queue.clearPlaybackList();
    ZelPlaybackAbstractQueue::PlaybackQueueEntery run;
    run.initAsGaplessTracks(ids, 1, 7);
    queue.addEnteriesToPlaybackList({ run }, ZelPlaybackAbstractQueue::smOff);
    bar.playSelectedSong();
    QTRY_VERIFY_WITH_TIMEOUT(files->requests(trackPath(71, 3)) > 0, longWait);
    QTRY_VERIFY_WITH_TIMEOUT(files->requests(trackPath(71, 3, "gapless.xml")) > 0, longWait);

    // Past the first boundary the bar shows the second track with its own
    // time, and the queue stands on it.
    auto *trackInfo = bar.findChild<QLabel *>(QStringLiteral("trackInfo"));
    QTRY_VERIFY_WITH_TIMEOUT(trackInfo->text().startsWith(titles.at(1)), longWait);
    QCOMPARE(queue.getCurrentTrackEntery(network->getActiveRenderer()).currentTrackId(), ids.at(1));
    const ZelTrackPositionInfo position = network->getTrackPositionInfo();
    QCOMPARE(position.duration, qint64(seconds));
    QVERIFY2(position.position < seconds, qPrintable(QString::number(position.position)));
    QTRY_VERIFY_WITH_TIMEOUT(
        bar.findChild<QLabel *>(QStringLiteral("trackDuration"))->text() != QStringLiteral("0:00")
            && bar.findChild<QLabel *>(QStringLiteral("trackDuration"))
                   ->text()
                   .startsWith(QStringLiteral("0:0")),
        longWait);

    // Next goes on from the track that plays.
    bar.findChild<QToolButton *>(QStringLiteral("trackNextButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(files->requests(trackPath(73, 1)) > 0, longWait);
    QCOMPARE(files->requests(trackPath(72, 2)), 0);
    bar.findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
}

void TestTransportBarPeers::aJoinedStreamCrossingATrackBoundary_data()
{
    queueOfTwoTones_data();
}

// An album of three 6 s tones played as one stream from its first track: no
// painted frame of the bar names a track other than the one the stream plays
// (by title, by number, or by the queue's current track, which the library's
// row mark follows) for more than half a second, at either track boundary.
// A control point of the test's own asks the renderer for its place every
// 100 ms, which tells when the stream crossed. The bar moved only with the
// output's position answers, every 2 s: it named the track before for up to
// 2 s after the crossing. Later an answer that came just before the place
// turned a second, as the output times its questions, dropped the clock's
// tick at that turn: the track before stayed named for a second more (one
// run in a few on Rygel's renderer).
void TestTransportBarPeers::aJoinedStreamCrossingATrackBoundary()
{
    QFETCH(QString, renderer);
    constexpr int seconds = 6;
    const QStringList titles { QStringLiteral("First Tone"), QStringLiteral("Second Tone"),
        QStringLiteral("Third Tone") };
    const QList<qint64> ids { 71, 72, 73 };
    ToneBench bench;
    for (int i = 0; i < ids.size(); ++i) {
        const int runLength = int(ids.size()) - i;
        const QString stream = m_dir.filePath(QStringLiteral("joined%1.wav").arg(i));
        QVERIFY(writeWavFile(stream, runLength * seconds * 44100));
        bench.files->setFile(trackPath(ids.at(i), runLength), stream);
        bench.files->setDocument(
            trackPath(ids.at(i), runLength, "gapless.xml"), gaplessDocument(titles, i, seconds));
        ZelFullTrackInfo record
            = TestQueue::trackRecord(ids.at(i), QStringLiteral("Tone.flac"), titles.at(i));
        record.track.Duration = seconds;
        record.track.TrackNumber = i + 1;
        record.album.id = 7;
        record.album.Gapless = 1;
        record.track.GaplessCount = runLength;
        bench.queue.addTrack(
            record, QStringLiteral(" !!All Tracks/%1.%2.track.wav").arg(ids.at(i)).arg(runLength));
    }
    attachBar(bench, renderer);
    if (QTest::currentTestFailed())
        return;
    bench.bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bench.bar.get()));

    // The test's own look at the renderer's place.
    ZelControlPoint::Options options;
    options.searchMx = 1;
    options.searchIntervalMs = 2000;
    ControlPointFixture lookout(options);
    QCOMPARE(lookout.start(), int(ZelUpnpResult::Success));
    const ZelDeviceDataReference device
        = lookout.waitForRenderer(bench.network->getActiveRenderer().id, longWait);
    QVERIFY(device);
    struct Place
    {
        qint64 asked = 0;
        qint64 answered = 0;
        qint64 seconds = 0;
        QString uri;
    };
    QMutex placesLock;
    QList<Place> places;
    std::atomic<bool> looking { true };
    std::thread looker([&] {
        while (looking) {
            const qsizetype before
                = lookout.delegate.read<qsizetype>([&] { return lookout.delegate.results.size(); });
            const qint64 asked = monotonicMs();
            if (lookout.controller->GetPositionInfo(device, 0) != ZelUpnpResult::Success
                || !lookout.delegate.waitFor([&] { return lookout.delegate.results.size() > before; }, 10000))
                continue;
            const qint64 answered = monotonicMs();
            lookout.delegate.read<bool>([&] {
                if (lookout.delegate.results.last().result == ZelUpnpResult::Success
                    && !lookout.delegate.positions.isEmpty()) {
                    const ZelPositionInfo &told = lookout.delegate.positions.last();
                    QMutexLocker locker(&placesLock);
                    places.append({ asked, answered,
                        std::chrono::duration_cast<std::chrono::seconds>(told.relTime).count(),
                        told.trackUri });
                }
                return true;
            });
            // No event tells the renderer's place: it is asked for again.
            QThread::msleep(100);
        }
    });
    const auto stopLooking = qScopeGuard([&] {
        looking = false;
        looker.join();
    });

    // What the output told the bar, from a position answer (on the kit's
    // thread) or from the clock's tick (on the bar's): the moment, the place
    // in the track and the track named then.
    struct Told
    {
        qint64 at = 0;
        bool answer = false;
        qint64 seconds = 0;
        QString title;
    };
    QMutex toldLock;
    QList<Told> toldBar;
    QObject::connect(
        bench.network, &ZelPlaybackControllerInterface::onTrackPositionInfoSignal, bench.network,
        [&] {
            const Told told { monotonicMs(),
                QThread::currentThread() != QCoreApplication::instance()->thread(),
                bench.network->getTrackPositionInfo().position,
                bench.network->getMediaInfo().track.track.Title };
            QMutexLocker locker(&toldLock);
            toldBar.append(told);
        },
        Qt::DirectConnection);

    auto *title = bench.bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    auto *counter = bench.bar->findChild<QLabel *>(QStringLiteral("trackCount"));
    FrameRecorder recorder(title, counter, nullptr, [&] { return bench.queue.getCurrentTrackNumber(); });
    ZelPlaybackAbstractQueue::PlaybackQueueEntery run;
    run.initAsGaplessTracks(ids, 1, 7);
    bench.queue.clearPlaybackList();
    bench.queue.addEnteriesToPlaybackList({ run }, ZelPlaybackAbstractQueue::smOff);
    bench.bar->playSelectedSong();
    recorder.restart();
    const QString stream = QString::fromLatin1(trackPath(ids.first(), int(ids.size())));
    // Watched until the stream is 3 s into its last track.
    const auto reached = [&](qint64 seconds) {
        QMutexLocker locker(&placesLock);
        return std::any_of(places.cbegin(), places.cend(),
            [&](const Place &place) { return place.uri.endsWith(stream) && place.seconds >= seconds; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(reached(2 * seconds + 3), 90000);
    const qint64 end = monotonicMs();
    QList<Place> told;
    {
        QMutexLocker locker(&placesLock);
        for (const Place &place : std::as_const(places))
            if (place.uri.endsWith(stream))
                told.append(place);
    }
    QVERIFY(!told.isEmpty());

    QList<FrameRecorder::Frame> frames = recorder.frames;
    while (!frames.isEmpty() && !frames.first().title.startsWith(titles.first()))
        frames.removeFirst();
    QVERIFY(!frames.isEmpty());
    // On failure: what happened within 2 s of each crossing, in the order it
    // happened: the frames, the places the renderer told the test's control
    // point (the first and the last answer at each second), and what the
    // output told the bar.
    QList<qint64> crossings;
    for (int i = 1; i < told.size(); ++i)
        if (told.at(i).seconds / seconds > told.at(i - 1).seconds / seconds)
            crossings.append(told.at(i).answered);
    const auto nearCrossing = [&](qint64 at) {
        return std::any_of(crossings.cbegin(), crossings.cend(),
            [&](qint64 crossing) { return std::abs(at - crossing) <= 2000; });
    };
    QMap<qint64, QStringList> timeline;
    for (int i = 0; i < frames.size(); ++i)
        if (nearCrossing(frames.at(i).at) || (i + 1 < frames.size() && nearCrossing(frames.at(i + 1).at)))
            timeline[frames.at(i).at].append(QStringLiteral("frame %1: %2|%3| queue at %4")
                                                 .arg(i)
                                                 .arg(frames.at(i).title, frames.at(i).counter)
                                                 .arg(frames.at(i).queued + 1));
    for (int i = 0; i < told.size(); ++i) {
        const Place &place = told.at(i);
        const bool turn = i == 0 || i + 1 == told.size() || told.at(i - 1).seconds != place.seconds
            || told.at(i + 1).seconds != place.seconds;
        if (turn && nearCrossing(place.answered))
            timeline[place.answered].append(QStringLiteral("renderer asked at %1: %2 s, %3")
                                                .arg(place.asked % 100000)
                                                .arg(place.seconds)
                                                .arg(titles.value(int(place.seconds / seconds))));
    }
    {
        QMutexLocker locker(&toldLock);
        for (const Told &bar : std::as_const(toldBar))
            if (nearCrossing(bar.at))
                timeline[bar.at].append(
                    QStringLiteral("bar told by %1: %2 s into %3")
                        .arg(bar.answer ? QStringLiteral("answer") : QStringLiteral("clock"))
                        .arg(bar.seconds)
                        .arg(bar.title));
    }
    QString shown;
    for (auto moment = timeline.cbegin(); moment != timeline.cend(); ++moment)
        for (const QString &line : moment.value())
            shown += QStringLiteral("\n%1 %2").arg(moment.key() % 100000, 5, 10, QLatin1Char('0')).arg(line);
    // Printed whole: a failure's message is cut short.
    const auto showOnFailure = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "Around the crossings (ms):" << shown;
    });
    for (int i = 0; i < frames.size(); ++i) {
        const FrameRecorder::Frame &frame = frames.at(i);
        int named = -1;
        for (int t = 0; t < titles.size(); ++t)
            if (frame.title.startsWith(titles.at(t)))
                named = t;
        QVERIFY2(named >= 0 && frame.queued == named
                && (frame.counter.isEmpty() || frame.counter == QStringLiteral(" %1 of 3").arg(named + 1)),
            qPrintable(QStringLiteral("frame %1 names no one track").arg(i)));
        // On view from its paint to the next; the renderer was in another
        // track for longer than half a second of that: before a place told
        // of an earlier track was asked for, or after one told of a later
        // track came.
        const qint64 from = frame.at;
        const qint64 until = i + 1 < frames.size() ? frames.at(i + 1).at : end;
        for (const Place &place : std::as_const(told)) {
            const int playing = int(place.seconds / seconds);
            const qint64 wrong = playing < named ? std::min(place.asked, until) - from
                : playing > named                ? until - std::max(place.answered, from)
                                                 : 0;
            QVERIFY2(wrong <= 500, qPrintable(QStringLiteral("frame %1 wrong for %2 ms").arg(i).arg(wrong)));
        }
    }
    bench.bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
}

void TestTransportBarPeers::aQueueThatCannotBePlayedStops()
{
    // The music folder moved away: the media server refuses every track, and
    // Rygel's renderer refuses each address it cannot fetch. (gmediarender
    // takes it and reports playing at 0:00 for ever: there is nothing to
    // tell that from a stream that has not begun.) With repeat "All" the
    // queue would go round for ever; it stops after one pass and says so.
    const QString renderer = QStringLiteral("rygel");
    auto files = std::make_shared<MediaFiles>();
    ZelHttpServer http;
    http.setHandler(files);
    QVERIFY(http.listen(QHostAddress::LocalHost, 0));

    RunningPeer peer;
    const QString name = RendererBench::startRenderer(peer, renderer, QDir(m_dir.path()));
    QVERIFY(!name.isEmpty());
    LogCapture log;
    const auto onFailure = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << log.texts().join(QLatin1Char('\n')).right(12000);
    });

    const QList<qint64> ids { 91, 92, 93 };
    TestQueue queue;
    for (qint64 id : ids)
        queue.addTrack(TestQueue::trackRecord(id, QStringLiteral("Gone %1.wav").arg(id)));
    auto *local = new FakeOutput(QStringLiteral("LocalRenderer"));
    local->renderers = { local->renderer(QStringLiteral("pulse"), QStringLiteral("PulseAudio output")) };
    auto *network = new ZelUPnPController;
    ZelPlayControlWidget bar(network, local);
    bar.setMediaServerPort(http.port());
    bar.setPlaybackQueue(&queue);
    QVERIFY(RendererBench::chooseRenderer(bar, network, name));
    queue.setPlaybackMode(ZelPlaybackAbstractQueue::rmAll);
    queue.fill(ids);
    bar.playSelectedSong();

    auto *trackInfo = bar.findChild<QLabel *>(QStringLiteral("trackInfo"));
    QTRY_COMPARE_WITH_TIMEOUT(trackInfo->text(), QStringLiteral("Could not play the tracks"), longWait);
    QCOMPARE(trackInfo->toolTip(), QStringLiteral("The tracks of the queue could not be played."));
    for (qint64 id : ids)
        QCOMPARE(log.count(QStringLiteral("ZelPlayControlWidget::getTrackFullURI(): http://127.0.0.1:%1")
                               .arg(http.port())
                     + QString::fromLatin1(trackPath(id, 0))),
            1);
}

QTEST_MAIN(TestTransportBarPeers)
#include "tst_transportbarpeers.moc"
