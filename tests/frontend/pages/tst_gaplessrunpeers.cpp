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
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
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
        if (QTest::currentTestFailed()) {
            // Without the queue's line for each look the test takes at it.
            QStringList lines = log.texts();
            lines.removeIf([](const QString &line) {
                return line.startsWith(QLatin1String("ZelPlaybackAbstractQueue::getCurrentTrackEntery()"));
            });
            qWarning().noquote() << lines.join(QLatin1Char('\n')).right(20000);
        }
    }
    LogCapture log;
};
// Long enough for the checks after a hand-over to be made while the track
// handed over still plays.
constexpr int trackSeconds = 10;
// The renderers play for the whole test.
constexpr int peerLimitSeconds = 1500;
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
    // The ids of the rows marked as playing in the page shown.
    QList<qint64> markedRows();
    // Double-clicks the track's row in the page shown; false when it has
    // none.
    bool doubleClickTrack(qint64 id);
    // Watches the bar and the table from the press on: within 2 s the bar
    // names the track numbered expected, with its place in the queue, and
    // the table marks its row; from then on, until two position answers
    // have been taken in, neither shows anything else. Until the track
    // handed over shows, the bar may show the track before (shownBefore) or
    // none. Empty when so, else what went wrong and what was shown.
    // The stream held by the media server is let go once the renderer has
    // answered the Play and then a position question, or has left playing:
    // what the log holds from line linesBefore on tells.
    QString watchHandOver(const QElapsedTimer &pressed, int expected, const QString &shownBefore,
        const LogCapture &log, int linesBefore);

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
    // A double-click queues the page from the track chosen on, an album's
    // tracks as one run.
    ZelSettings::setPlaySelectedSongOnly(false);

    // Two albums of eight, their tracks trackSeconds long; the first is
    // gapless. The media server streams a run from any of its tracks to its
    // end, with the run's document beside it, and the second album's
    // tracks one by one.
    TracksFeed::Library library = TracksFeed::syntheticLibrary(2 * albumTracks, 2, 1);
    library.albums[0].Gapless = 1;
    // Each album's tracks follow each other by id and by title, so the
    // table of all tracks, sorted by title, lists the first album's as one
    // run (a double-click there queues them as one).
    for (int i = 0; i < 2 * albumTracks; ++i) {
        const int album = i / albumTracks;
        ZelTrack &track = library.tracks[i];
        ZelTrackLinks &link = library.links[i];
        track.idAlbum = link.idAlbum = library.albums.at(album).id;
        track.TrackNumber = quint32(i % albumTracks + 1);
        track.Title
            = (album == 0 ? QStringLiteral("Shore %1") : QStringLiteral("Inland %1")).arg(track.TrackNumber);
        link.albumArtistId = album + 1;
        link.artistIds = { link.albumArtistId };
        link.coverArtIds = { library.coverArts.at(album).id };
    }
    for (int number = 1; number <= albumTracks; ++number) {
        const qint64 id = number;
        library.tracks[id - 1].Duration = trackSeconds;
        m_album.append(id);
        m_titles.append(library.tracks.at(id - 1).Title);
    }
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(writeWavFile(tone, trackSeconds * 44100));
    for (int number = 1; number <= albumTracks; ++number) {
        const qint64 id = albumTracks + number;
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
    m_gmediarenderName = RendererBench::startRenderer(
        *m_peer, QStringLiteral("gmediarender"), QDir(m_dir.path()), peerLimitSeconds);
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
    // A double-click in the table plays through the bar, as in the main
    // window.
    connect(&m_area->area, &ZelLibraryWidget::startPlayingSong, m_bar.get(),
        &ZelPlayControlWidget::playSelectedSong);
    m_area->area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_area->area));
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
        if (RendererBench::startRenderer(
                *m_rygel, QStringLiteral("rygel"), QDir(m_dir.path()), peerLimitSeconds)
                .isEmpty())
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
    // On each renderer the user, once the stream handed over last has
    // passed into its second track, presses "Next" (which hands over the
    // run from the track after that one), "Previous" (back to the track
    // the stream began with), double-clicks the track the stream began
    // with in the table, or presses "Stop" and plays the album from that
    // track again.
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("tries");
    for (const QString &renderer : { QStringLiteral("gmediarender"), QStringLiteral("rygel") }) {
        const QString name
            = renderer == QLatin1String("rygel") ? QStringLiteral("Rygel's renderer") : renderer;
        for (const QString &action : { QStringLiteral("Next"), QStringLiteral("Previous"),
                 QStringLiteral("double-click"), QStringLiteral("Stop, the album again") }) {
            const int tries = action.startsWith(QLatin1String("Stop")) ? 3 : 5;
            QTest::newRow(qPrintable(name + QStringLiteral(": ") + action)) << renderer << action << tries;
        }
    }
}

// The renderer reports positions in the stream it plays, and the run's
// document turns them into the track that sounds. gmediarender answers the
// first position question after a hand-over with the place the stream before
// had reached: taken for the new stream's, it named a later track of the new
// run, which the bar showed, and to which the queue moved, for seconds while
// the renderer played the track handed over. The first report was taken
// in at the next poll after the renderer's answers, so the fault showed on
// some tries only: each row tries five times (three for Stop).
void TestGaplessRunPeers::trackChosenInTheRunPlays()
{
    QFETCH(QString, renderer);
    QFETCH(QString, action);
    QFETCH(int, tries);
    const FailureLog failure;
    const LogCapture &log = failure.log;
    // The renderer is left stopped, and known to be: one let go of while a
    // command was under way is shown, once chosen again, as it was left
    // until it tells otherwise.
    const auto backToGmediarender = qScopeGuard([this] {
        m_bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
        QTest::qWaitFor([this] { return m_network->getActiveRendererState().isStopped(); }, longWait);
        chooseGmediarender();
    });
    QVERIFY(renderer == QLatin1String("rygel") ? chooseRygel() : chooseGmediarender());
    auto *trackInfo = m_bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    const ZelRendererDescription chosen = m_network->getActiveRenderer();
    const auto playingId = [&] { return m_area->area.getCurrentTrackEntery(chosen).currentTrackId(); };

    // The number of the album's track the stream handed over last began
    // with; 0 before the first.
    int from = 0;
    for (int round = 1; round <= tries; ++round) {
        if (from == 0 || (action == QLatin1String("Next") && from + 2 > albumTracks)) {
            from = action == QLatin1String("Next") ? 1 : 3;
            playAlbumFrom(from);
        }
        // The stream has passed into its second track: the place it reached
        // lies past the first track of any run handed over next.
        QTRY_COMPARE_WITH_TIMEOUT(playingId(), m_album.at(from), longWait);
        const int expected = action == QLatin1String("Next") ? from + 2 : from;
        const QByteArray wanted = streamFrom(expected);
        const QHash<QByteArray, int> before = m_files->allRequests();
        const QString shownBefore = trackInfo->text();
        // The media server is slow to begin the stream, as when its
        // transcoder starts: the renderer is asked where it is before the
        // new stream plays.
        m_files->holdRequests(wanted);
        const int linesBefore = int(log.texts().size());
        QElapsedTimer pressed;
        pressed.start();
        if (action == QLatin1String("Next")) {
            m_bar->findChild<QToolButton *>(QStringLiteral("trackNextButton"))->click();
        } else if (action == QLatin1String("Previous")) {
            m_bar->findChild<QToolButton *>(QStringLiteral("trackPreviousButton"))->click();
        } else if (action == QLatin1String("double-click")) {
            QVERIFY(doubleClickTrack(m_album.at(expected - 1)));
        } else {
            m_bar->findChild<QToolButton *>(QStringLiteral("trackStopButton"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(m_network->getActiveRendererState().isStopped(), longWait);
            pressed.restart();
            playAlbumFrom(expected);
        }
        const QString where = QStringLiteral("round %1").arg(round);
        QCOMPARE(playingId(), m_album.at(expected - 1));
        const QString problem = watchHandOver(pressed, expected, shownBefore, log, linesBefore);
        QVERIFY2(problem.isEmpty(), qPrintable(where + QStringLiteral(": ") + problem));
        QVERIFY2(m_files->requests(wanted) > before.value(wanted), qPrintable(where));
        // One stream handed over: no other stream of the album was asked for.
        for (int number = 1; number <= albumTracks; ++number) {
            const QByteArray other = streamFrom(number);
            if (other != wanted)
                QVERIFY2(m_files->requests(other) == before.value(other),
                    qPrintable(where + QLatin1Char(' ') + QString::fromLatin1(other)));
        }
        QVERIFY2(log.texts().filter(QStringLiteral("Force Next Song!")).isEmpty(), qPrintable(where));
        from = expected;
    }
}

QString TestGaplessRunPeers::watchHandOver(const QElapsedTimer &pressed, int expected,
    const QString &shownBefore, const LogCapture &log, int linesBefore)
{
    auto *trackInfo = m_bar->findChild<QLabel *>(QStringLiteral("trackInfo"));
    auto *trackCount = m_bar->findChild<QLabel *>(QStringLiteral("trackCount"));
    const QString title = m_titles.at(expected - 1);
    const QList<qint64> marked { m_album.at(expected - 1) };
    const QString count = QStringLiteral(" %1 of %2")
                              .arg(m_area->area.getCurrentTrackNumber() + 1)
                              .arg(m_area->area.getTracksCount());
    const auto names = [&title](const QString &text) {
        return text == title || text.startsWith(title + QStringLiteral(" - "));
    };
    QStringList shown;
    QString problem;
    qint64 rightAt = -1;
    int positionsThen = 0;
    bool released = false;
    const auto releaseWhenAsked = [&] {
        const QStringList lines = log.texts();
        bool played = false;
        for (qsizetype i = linesBefore; i < lines.size() && !released; ++i) {
            if (lines.at(i).startsWith(QLatin1String("ZelUPnPController::OnPlayResult(")))
                played = true;
            else if (played
                && lines.at(i).startsWith(QLatin1String("ZelUPnPController::OnGetPositionInfoResult()")))
                released = true;
        }
        if (played && !m_network->getActiveRendererState().isPlaying())
            released = true;
        if (released)
            m_files->releaseHeld();
    };
    const bool ended = m_heard.waitUntil(
        [&] {
            if (!released)
                releaseWhenAsked();
            const QString info = trackInfo->text();
            const QList<qint64> marks = markedRows();
            QStringList markTexts;
            for (const qint64 id : marks)
                markTexts.append(QString::number(id));
            const QString display = QStringLiteral("\"%1\" \"%2\", rows marked: %3")
                                        .arg(info, trackCount->text(), markTexts.join(QLatin1Char(',')));
            if (shown.isEmpty() || !shown.last().endsWith(display))
                shown.append(QStringLiteral("%1 ms: ").arg(pressed.elapsed()) + display);
            const bool right = names(info) && trackCount->text() == count && marks == marked;
            if (rightAt < 0) {
                if (right) {
                    rightAt = pressed.elapsed();
                    positionsThen = m_heard.count(OutputSignals::Position);
                    return false;
                }
                if (pressed.elapsed() > 2000)
                    problem = QStringLiteral("the track handed over was not shown within 2 s");
                else if (!info.isEmpty() && info != shownBefore && !names(info))
                    problem = QStringLiteral("another track was shown");
                return !problem.isEmpty();
            }
            if (!right) {
                problem = QStringLiteral("the track handed over was shown, then another");
                return true;
            }
            // Two position answers taken in since: the first the renderer
            // gave about the new stream among them.
            return m_heard.count(OutputSignals::Position) >= positionsThen + 2;
        },
        longWait);
    if (problem.isEmpty() && !ended)
        problem = QStringLiteral("no position answers came");
    if (problem.isEmpty())
        return {};
    return problem
        + QStringLiteral(" (expected \"%1\", \"%2\", row %3); shown:\n").arg(title, count).arg(marked.first())
        + shown.join(QLatin1Char('\n'));
}

QList<qint64> TestGaplessRunPeers::markedRows()
{
    QList<qint64> marked;
    const ZelLibraryPageWidget *page = m_area->area.currentPage();
    const QAbstractItemModel *model = page ? page->trackModel() : nullptr;
    if (!model)
        return marked;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(70).toBool())
            marked.append(index.data(TrackTreeItem::RoleId).toLongLong());
    }
    return marked;
}

bool TestGaplessRunPeers::doubleClickTrack(qint64 id)
{
    ZelLibraryPageWidget *page = m_area->area.currentPage();
    QTreeView *view = page ? page->trackView() : nullptr;
    if (!view)
        return false;
    // Sorted by title, A to Z.
    view->sortByColumn(view->header()->sortIndicatorSection(), Qt::AscendingOrder);
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(TrackTreeItem::RoleId).toLongLong() != id)
            continue;
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return true;
    }
    return false;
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
