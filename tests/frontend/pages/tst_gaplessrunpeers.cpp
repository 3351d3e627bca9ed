// Albums played on real renderers (gmediarender and Rygel's, from Debian's
// packages, each in a process namespace of its own inside the private
// network namespace) through the library area's queue and the transport
// bar, as a user plays them: the albums' streams and documents are served
// over loopback under the media server's addresses, and the area matches
// what the renderer reports against its queue.

#include "librarywidgetfixture.h"
#include "logcapture.h"
#include "outputsignals.h"
#include "rendererbench.h"
#include "tracktreeitem.h"
#include "wavfixture.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace LibraryWidgetFixture;
using RendererBench::longWait;
using RendererBench::trackPath;

namespace {
constexpr int albumTracks = 8;

// What the program logged, shown when the test fails.
struct FailureLog
{
    ~FailureLog()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << log.texts().join(QLatin1Char('\n')).right(12000);
    }
    LogCapture log;
};
// Long enough for the checks after a hand-over to be made while the track
// handed over still plays.
constexpr int trackSeconds = 10;
} // namespace

class TestGaplessRunPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void trackChosenInTheRunPlays_data();
    void trackChosenInTheRunPlays();
    void albumOnRygelsRenderer();
    void theBarShowsWhatTheChosenRendererPlays();

private:
    // The album queued as a double-click on its track numbered number
    // queues it, and that track handed to the renderer.
    void playAlbumFrom(int number);
    // The same for the second album, which is not gapless.
    void playSecondAlbumFrom(int number);
    // The address path of the album's stream from the track numbered number.
    QByteArray streamFrom(int number) const;
    // Rygel's renderer started (once) and chosen on the bar; false when it
    // did not come up.
    bool chooseRygel();
    bool chooseGmediarender();
    // Whether the row of the track is marked as playing in the page shown.
    bool rowMarked(qint64 id);

    QTemporaryDir m_dir;
    std::shared_ptr<MediaFiles> m_files = std::make_shared<MediaFiles>();
    std::unique_ptr<ZelHttpServer> m_http;
    std::unique_ptr<RunningPeer> m_peer;
    std::unique_ptr<RunningPeer> m_rygel;
    QString m_gmediarenderName;
    std::unique_ptr<LibraryArea> m_area;
    OutputSignals m_heard;
    std::unique_ptr<ZelPlayControlWidget> m_bar;
    ZelUPnPController *m_network = nullptr;
    QList<qint64> m_album;
    QStringList m_titles;
    QList<qint64> m_secondAlbum;
    QStringList m_secondTitles;
};

void TestGaplessRunPeers::initTestCase()
{
    QVERIFY2(qgetenv("CORVANE_ISOLATED") == "1", "run inside scripts/isolated.sh");
    if (!processNamespacesAvailable())
        QSKIP("Cannot make a process namespace here");
    QVERIFY(m_dir.isValid());
    RendererBench::useLocalMediaServer();

    // Two albums of eight, their tracks trackSeconds long; the first is
    // gapless. The media server streams a run from any of its tracks to its
    // end, with the run's document beside it, and the second album's
    // tracks one by one.
    TracksFeed::Library library = TracksFeed::syntheticLibrary(2 * albumTracks, 2, 1);
    library.albums[0].Gapless = 1;
    for (int number = 1; number <= albumTracks; ++number) {
        const qint64 id = 1 + (number - 1) * 2;
        library.tracks[id - 1].Duration = trackSeconds;
        m_album.append(id);
        m_titles.append(library.tracks.at(id - 1).Title);
    }
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(writeWavFile(tone, trackSeconds * 44100));
    for (int number = 1; number <= albumTracks; ++number) {
        const qint64 id = number * 2;
        ZelTrack &track = library.tracks[id - 1];
        track.Duration = trackSeconds;
        track.FileName = QStringLiteral("%1 Tone.wav").arg(number);
        m_secondAlbum.append(id);
        m_secondTitles.append(track.Title);
        m_files->setFile(trackPath(id, 0), tone);
    }
    for (int number = 1; number <= albumTracks; ++number) {
        const int runLength = albumTracks - number + 1;
        const QString stream = m_dir.filePath(QStringLiteral("run%1.wav").arg(number));
        QVERIFY(writeWavFile(stream, runLength * trackSeconds * 44100));
        m_files->setFile(streamFrom(number), stream);
        m_files->setDocument(trackPath(m_album.at(number - 1), runLength, "gapless.xml"),
            RendererBench::gaplessDocument(m_titles, number - 1, trackSeconds));
    }
    m_http = std::make_unique<ZelHttpServer>();
    m_http->setHandler(m_files);
    QVERIFY(m_http->listen(QHostAddress::LocalHost, 0));

    m_peer = std::make_unique<RunningPeer>();
    m_gmediarenderName
        = RendererBench::startRenderer(*m_peer, QStringLiteral("gmediarender"), QDir(m_dir.path()));
    QVERIFY(!m_gmediarenderName.isEmpty());

    // The pages show all tracks, each a row of its own.
    openPagesOn({ -1, library.libraries.first().id }, ctAllTracks, QStringLiteral(" !!All Tracks"));
    m_area = std::make_unique<LibraryArea>(QList<ZelLibrary> { library.libraries.first() });
    m_area->feedTracks(library);
    m_bar = std::make_unique<ZelPlayControlWidget>();
    m_network = m_bar->findChild<ZelUPnPController *>();
    QVERIFY(m_network);
    m_heard.attach(m_network);
    m_bar->setMediaServerPort(m_http->port());
    m_bar->setPlaybackQueue(&m_area->area);
    QVERIFY(chooseGmediarender());
}

void TestGaplessRunPeers::cleanupTestCase()
{
    if (m_bar)
        m_bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
    m_bar.reset();
    m_area.reset();
    m_peer.reset();
    m_rygel.reset();
    QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
    while (ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::WaitingForPlaybackStarts))
        ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
}

QByteArray TestGaplessRunPeers::streamFrom(int number) const
{
    return trackPath(m_album.at(number - 1), albumTracks - number + 1);
}

void TestGaplessRunPeers::playAlbumFrom(int number)
{
    ZelLibraryWidget &area = m_area->area;
    area.clearPlaybackList();
    area.addEnteriesToPlaybackList(
        area.convertTrackIdsToEnteriesConsideringGapless(tracksOf(m_album)), ZelPlaybackAbstractQueue::smOff);
    area.setCurrentTrackNumber(number - 1);
    m_bar->playSelectedSong();
}

void TestGaplessRunPeers::playSecondAlbumFrom(int number)
{
    ZelLibraryWidget &area = m_area->area;
    area.clearPlaybackList();
    area.addEnteriesToPlaybackList(area.convertTrackIdsToEnteriesConsideringGapless(tracksOf(m_secondAlbum)),
        ZelPlaybackAbstractQueue::smOff);
    area.setCurrentTrackNumber(number - 1);
    m_bar->playSelectedSong();
}

bool TestGaplessRunPeers::chooseGmediarender()
{
    return RendererBench::chooseRenderer(*m_bar, m_network, m_gmediarenderName);
}

bool TestGaplessRunPeers::chooseRygel()
{
    if (!m_rygel) {
        m_rygel = std::make_unique<RunningPeer>();
        if (RendererBench::startRenderer(*m_rygel, QStringLiteral("rygel"), QDir(m_dir.path())).isEmpty())
            return false;
    }
    // Rygel's renderer names itself after the machine.
    return RendererBench::chooseRenderer(
        *m_bar, m_network, [this](const QString &name) { return name != m_gmediarenderName; });
}

bool TestGaplessRunPeers::rowMarked(qint64 id)
{
    const ZelLibraryPageWidget *page = m_area->area.currentPage();
    const QAbstractItemModel *model = page ? page->trackModel() : nullptr;
    if (!model)
        return false;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(TrackTreeItem::RoleId).toLongLong() == id)
            return index.data(70).toBool();
    }
    return false;
}

void TestGaplessRunPeers::trackChosenInTheRunPlays_data()
{
    // The album is played from one track, and once the stream has reached
    // another the user presses a button: "Stop", after which the album is
    // played from its first track again, "Next" or "Previous". Each hands
    // over a stream of the album from the expected track on.
    QTest::addColumn<int>("startedAt");
    QTest::addColumn<int>("pressedAt");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");

    QTest::newRow("album played, Stop, the same album again") << 1 << 2 << "trackStopButton" << 1;
    QTest::newRow("Next from track 5 of a gapless album") << 4 << 5 << "trackNextButton" << 6;
    QTest::newRow("Previous from track 3") << 1 << 3 << "trackPreviousButton" << 2;
}

// The renderer reports positions in the stream it plays, and the run's
// document turns them into the track that sounds. A report of the stream
// handed over before, taken for the new one, moved the new queue to where
// the old stream was: the album played again started tracks in, and Next
// showed and queued a later track than the one handed over, after which
// every report of the true track forced the next song. The fault depended
// on where the old stream stood, so each row goes three times.
void TestGaplessRunPeers::trackChosenInTheRunPlays()
{
    QFETCH(int, startedAt);
    QFETCH(int, pressedAt);
    QFETCH(QString, button);
    QFETCH(int, expected);
    const FailureLog failure;
    const LogCapture &log = failure.log;
    auto *trackInfo = m_bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    auto *trackCount = m_bar->findChild<QLabel *>(QStringLiteral("trackCount"));
    const ZelRendererDescription renderer = m_network->getActiveRenderer();

    for (int round = 1; round <= 3; ++round) {
        const QByteArray wanted = streamFrom(expected);
        playAlbumFrom(startedAt);
        QTRY_VERIFY_WITH_TIMEOUT(m_files->requests(streamFrom(startedAt)) > 0, longWait);
        // The stream crosses into the later track, and the queue follows.
        QTRY_COMPARE_WITH_TIMEOUT(m_area->area.getCurrentTrackNumber(), pressedAt - 1, longWait);

        const QHash<QByteArray, int> before = m_files->allRequests();
        m_heard.clear();
        m_bar->findChild<QToolButton *>(button)->click();
        if (button == QLatin1String("trackStopButton")) {
            QTRY_VERIFY_WITH_TIMEOUT(m_network->getActiveRendererState().isStopped(), longWait);
            playAlbumFrom(1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_files->requests(wanted) > before.value(wanted), longWait);
        // The renderer plays the stream, and several of its position answers
        // have been taken in since, with all they made the bar and the area
        // do.
        QVERIFY(m_heard.waitUntil(
            [&] {
                return m_network->getActiveRendererState().isPlaying()
                    && m_heard.count(OutputSignals::Position) >= 3;
            },
            longWait));
        QCoreApplication::processEvents();

        const QString where = QStringLiteral("round %1").arg(round);
        QCOMPARE(m_area->area.getCurrentTrackNumber(), expected - 1);
        QCOMPARE(m_area->area.getCurrentTrackEntery(renderer).currentTrackId(), m_album.at(expected - 1));
        QCOMPARE(trackCount->text(), QStringLiteral(" %1 of %2").arg(expected).arg(albumTracks));
        QVERIFY2(trackInfo->text().startsWith(m_titles.at(expected - 1)), qPrintable(trackInfo->text()));
        // One stream handed over: no other stream of the album was asked for.
        for (int number = 1; number <= albumTracks; ++number) {
            const QByteArray other = streamFrom(number);
            if (other != wanted)
                QVERIFY2(m_files->requests(other) == before.value(other),
                    qPrintable(where + QLatin1Char(' ') + QString::fromLatin1(other)));
        }
        QVERIFY2(log.texts().filter(QStringLiteral("Force Next Song!")).isEmpty(), qPrintable(where));
    }
}

// Rygel's renderer plays the gapless album from its sixth track on, one
// stream to the album's end: at each track the stream reaches, the bar
// shows the library's record of it and its row is marked in the table.
// The output names a run's later tracks by the id of the run's first (the
// run's document has no ids), so the bar found them nowhere in the queue
// ("TrackDoesn't found in a queue.") and showed the renderer's record: the
// format of the stream, not of the track.
void TestGaplessRunPeers::albumOnRygelsRenderer()
{
    const FailureLog failure;
    const LogCapture &log = failure.log;
    const auto backToGmediarender = qScopeGuard([this] { chooseGmediarender(); });
    QVERIFY(chooseRygel());
    auto *trackInfo = m_bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    auto *trackCount = m_bar->findChild<QLabel *>(QStringLiteral("trackCount"));
    auto *trackFormat = m_bar->findChild<QLabel *>(QStringLiteral("trackFormat"));
    playAlbumFrom(6);
    QTRY_VERIFY_WITH_TIMEOUT(m_files->requests(streamFrom(6)) > 0, longWait);
    for (int number = 6; number <= albumTracks; ++number) {
        QTRY_VERIFY_WITH_TIMEOUT(trackInfo->text().startsWith(m_titles.at(number - 1))
                && trackCount->text() == QStringLiteral(" %1 of %2").arg(number).arg(albumTracks)
                && m_network->getActiveRendererState().isPlaying(),
            longWait);
        QTRY_VERIFY_WITH_TIMEOUT(rowMarked(m_album.at(number - 1)), longWait);
        QCOMPARE(trackFormat->text(), QStringLiteral("16 bit FLAC"));
    }
    m_bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_network->getActiveRendererState().isStopped(), longWait);
    QVERIFY2(log.warnings().filter(QStringLiteral("TrackDoesn't found in a queue.")).isEmpty(),
        qPrintable(log.warnings().join(QLatin1Char('\n'))));
}

// gmediarender plays the gapless album from its second track; the user
// chooses Rygel's renderer and plays the last track of the second album
// there, then chooses gmediarender again, which played on all the while.
// The bar shows gmediarender's track, its number in gmediarender's queue and
// its place in it: it showed the track last handed to Rygel's renderer,
// with its number, and the seek bar at that track's end.
void TestGaplessRunPeers::theBarShowsWhatTheChosenRendererPlays()
{
    const FailureLog failure;
    auto *trackInfo = m_bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    auto *trackCount = m_bar->findChild<QLabel *>(QStringLiteral("trackCount"));
    auto *seekSlider = m_bar->findChild<QSlider *>(QStringLiteral("seekSlider"));
    const ZelRendererDescription gmediarender = m_network->getActiveRenderer();
    playAlbumFrom(2);
    QTRY_VERIFY_WITH_TIMEOUT(m_network->getActiveRendererState().isPlaying()
            && trackCount->text() == QStringLiteral(" 2 of %1").arg(albumTracks),
        longWait);

    QVERIFY(chooseRygel());
    const qint64 last = m_secondAlbum.last();
    playSecondAlbumFrom(albumTracks);
    QTRY_VERIFY_WITH_TIMEOUT(m_files->requests(trackPath(last, 0)) > 0, longWait);
    QTRY_VERIFY_WITH_TIMEOUT(trackInfo->text().startsWith(m_secondTitles.last())
            && trackCount->text() == QStringLiteral(" %1 of %1").arg(albumTracks)
            && m_network->getTrackPositionInfo().position > 0,
        longWait);

    QVERIFY(chooseGmediarender());
    QCOMPARE(m_network->getActiveRenderer(), gmediarender);
    // Its own track, still within the run's first tracks, and a place
    // within that track; the queue it plays from is its own.
    QTRY_VERIFY_WITH_TIMEOUT(m_network->getActiveRendererState().isPlaying(), longWait);
    const int current = m_area->area.getCurrentTrackNumber();
    QVERIFY2(current >= 1 && current <= 4, qPrintable(QString::number(current)));
    QVERIFY2(trackInfo->text().startsWith(m_titles.at(current)), qPrintable(trackInfo->text()));
    QCOMPARE(trackCount->text(), QStringLiteral(" %1 of %2").arg(current + 1).arg(albumTracks));
    QVERIFY2(!trackInfo->text().startsWith(m_secondTitles.last()), qPrintable(trackInfo->text()));
    QVERIFY(m_network->getTrackPositionInfo().position <= trackSeconds);
    QVERIFY(seekSlider->value() < seekSlider->maximum());
    m_bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
}

QTEST_MAIN(TestGaplessRunPeers)
#include "tst_gaplessrunpeers.moc"
