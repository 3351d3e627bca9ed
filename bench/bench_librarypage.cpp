// Times a library page over a synthetic library of 100 000 tracks on 8 000
// albums (tests/testlib/trackscachefeed.h), as ratios to a floor measured in
// the same run: one look-up of each track's record (getTrack).
// - constructing the master list page on its Albums table: the category tree
//   built on the GUI thread and the first table filled (no limit: reported);
// - after the full track list has arrived, the tracks cache taking it in,
//   the page rebuilding its tree (updateList with caller 1) and its table
//   filled again: at most 1 s in all;
// - in the library area with two pages (the master list shown, one
//   library's page behind its tab), both on their Albums tables and then
//   both on their All Tracks tables, five keys
//   typed into the search box faster than a filter pass (all queued before
//   the first is handled, as a quick typist's keys reach the program), to
//   the first paint of the shown table with a filtered result: at most 80 ms
//   for 20 000 tracks (BENCH_TRACKS=20000); and the box cleared the same
//   way, to the table drawn with every row again (reported).
// Figures are medians of the runs: the machines are noisy.
//
// Usage: bench_librarypage [runs]   (BENCH_TRACKS=<n> for a smaller library,
// BENCH_NO_LOG=1 without the debug log, which the program writes by default)
// Opens no socket: requests stay queued with the task manager.

#include "appstoredir.h"
#include "benchreport.h"
#include "lineeditclearable.h"
#include "logger.h"
#include "queuedkeys.h"
#include "trackscachefeed.h"
#include "zelallcoverartscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zeledittagswidget.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zelplayingqueryinterface.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelsourcesmodel.h"
#include "zeltaskmanager.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using BenchReport::medianMs;
using BenchReport::out;
using BenchReport::report;
using BenchReport::timedMs;

namespace {

class NoQueue : public ZelPlayingQueryInterface
{
public:
    QList<QPair<qlonglong, int>> playingItems() override { return {}; }
    QList<QPair<qlonglong, int>> queueItems() override { return {}; }
};

void waitForFill(ZelLibraryPageWidget &page)
{
    QEventLoop loop;
    QObject::connect(page.trackModel(), &ZelTrackTreeModel::dataFillFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

// Calls back at each paint of the watched widget.
class PaintWatch : public QObject
{
public:
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint();
        return QObject::eventFilter(watched, event);
    }
};

// The time from keys queued on the box to the first paint of the shown
// table whose model holds a filter of the wanted kind (filtered: a text;
// otherwise none).
double typedToDrawn(QLineEdit &box, ZelLibraryWidget &area, const QString &text)
{
    ZelLibraryPageWidget *page = area.currentPage();
    PaintWatch watch;
    QElapsedTimer timer;
    double drawnMs = -1;
    watch.onPaint = [&] {
        if (drawnMs < 0 && page->trackModel()->filterText().isEmpty() == text.isEmpty())
            drawnMs = timer.nsecsElapsed() / 1e6;
    };
    page->trackView()->viewport()->installEventFilter(&watch);
    timer.start();
    queueKeys(&box, text);
    const bool drawn = QTest::qWaitFor([&] { return drawnMs >= 0 && box.text() == text; }, 60000);
    page->trackView()->viewport()->removeEventFilter(&watch);
    return drawn ? drawnMs : -1;
}

// The library area with the master list shown and one library's page
// behind its tab, both on the category, the search box connected as the
// main window connects it: five keys typed and the box cleared.
void timeTypedFilter(
    const TracksFeed::Library &library, int category, const QString &name, int runs, double floorMs)
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    for (const qint64 id : { qint64(-1), library.libraries.first().id }) {
        settings.setValue(QStringLiteral("Library/category/Type_%1").arg(id), category);
        settings.setValue(
            QStringLiteral("Library/category/Path_%1").arg(id), QStringList { QStringLiteral(" !!") + name });
    }
    settings.sync();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new LineEditClearable(&window);
    auto *area = new ZelLibraryWidget(&window);
    layout->addWidget(box);
    layout->addWidget(area);
    ZelSourcesModel libraries;
    area->setSourcesModel(&libraries);
    QObject::connect(box, &QLineEdit::textChanged, area, &ZelLibraryWidget::filterChanged);
    window.resize(1200, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        out() << "the library area was not shown" << Qt::endl;
    CacheFeed::deliver(libraries, ttGetLibraries, CacheFeed::payloadOf(library.libraries));
    TracksFeed::feedFullList(*area->tracksCache(), library);
    for (ZelLibraryPageWidget *each : area->pages()) {
        if (each->trackModel()->rowCount() == 0)
            waitForFill(*each);
    }
    QTest::qWait(200);
    const QString typed = QStringLiteral("ck 12");
    QList<double> typedTimes;
    QList<double> clearedTimes;
    for (int run = 0; run < runs; ++run) {
        typedTimes.append(typedToDrawn(*box, *area, typed));
        QTest::qWait(100);
        clearedTimes.append(typedToDrawn(*box, *area, QString()));
        QTest::qWait(100);
    }
    std::sort(typedTimes.begin(), typedTimes.end());
    std::sort(clearedTimes.begin(), clearedTimes.end());
    const double typedMs = typedTimes.at(typedTimes.size() / 2);
    const double clearedMs = clearedTimes.at(clearedTimes.size() / 2);
    report(QStringLiteral("%1, five keys typed to the filtered table drawn (2 pages)").arg(name), typedMs,
        floorMs, 80);
    report(QStringLiteral("%1, search box cleared to the whole table drawn (2 pages)").arg(name), clearedMs,
        floorMs, clearedMs);
    delete area;
    area = nullptr;
    // What the area's caches asked for stays unanswered.
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    BenchReport::useOffscreenPlatform();
    QApplication app(argc, argv);
    const int runs = BenchReport::runCount(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    BenchReport::useStoreIn(home);
    ZelTaskManager::instance();
    if (qEnvironmentVariableIsSet("BENCH_NO_LOG"))
        Logger::setEnabled(false);
    else
        Logger::setFileName(home.filePath(QStringLiteral("bench.log")));

    const int trackCount = BenchReport::trackCount();
    const int albumCount = BenchReport::albumCount();
    BenchReport::reportLibrary(runs);
    const TracksFeed::Library library = TracksFeed::syntheticLibrary(trackCount, albumCount);
    const QByteArray fullList = library.fullListPayload();
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    auto cache = std::make_unique<ZelAllTracksContainer>(&playlists, &radios, &covers);
    TracksFeed::feedFullList(*cache, library);
    ZelEditTagsWidget editor(cache.get(), &covers);
    NoQueue queue;

    qint64 seen = 0;
    const QList<qint64> ids = cache->getTrackIds(-1);
    const double lookupFloor = medianMs(
        runs, [] {},
        [&] {
            return timedMs([&] {
                for (const qint64 id : ids)
                    seen += cache->getTrack(id).Duration;
            });
        });

    // The share of the category tree's build, on a tree of its own.
    const double buildMs = medianMs(
        runs, [] {},
        [&] {
            ZelCategoryTree tree(cache.get(), &queue, -1);
            return timedMs([&] {
                tree.lock();
                tree.build();
                tree.unlock();
            });
        });
    out() << "category tree build alone: median " << QString::number(buildMs, 'f', 1) << " ms" << Qt::endl;

    std::unique_ptr<ZelLibraryPageWidget> page;
    const double constructMs = medianMs(
        runs, [&] { page.reset(); },
        [&] {
            return timedMs([&] {
                page = std::make_unique<ZelLibraryPageWidget>(
                    ZelLibrary(), cache.get(), &covers, &playlists, &radios, &editor, &queue);
                waitForFill(*page);
            });
        });
    report(QStringLiteral("page construction: tree build and first fill"), constructMs, lookupFloor,
        constructMs);
    if (page->trackModel()->rowCount() != albumCount)
        out() << "WRONG: " << page->trackModel()->rowCount() << " album rows shown" << Qt::endl;

    // The full list arrives (the tracks cache takes it in), then the page
    // rebuilds its tree and shows its rows.
    double cacheMs = 0;
    double pageMs = 0;
    double rebuildMs = 0;
    // The page's share split: from updateList's return to the filled tree's
    // reset (the fill), and from there to dataFillFinished's end (restore).
    QElapsedTimer sinceRebuild;
    double fillMs = 0;
    double restoreMs = 0;
    bool fillSeen = true;
    QObject::connect(page->trackModel(), &QAbstractItemModel::modelReset, [&] {
        if (!fillSeen) {
            fillMs += sinceRebuild.nsecsElapsed() / 1e6;
            fillSeen = true;
            sinceRebuild.restart();
        }
    });
    const double allMs = medianMs(
        runs, [] {},
        [&] {
            return timedMs([&] {
                cacheMs += timedMs([&] { CacheFeed::deliver(*cache, ttGetFullTrackInfos, fullList); });
                pageMs += timedMs([&] {
                    rebuildMs += timedMs([&] { page->updateList(1, ZelLibrary()); });
                    fillSeen = false;
                    sinceRebuild.start();
                    waitForFill(*page);
                    restoreMs += sinceRebuild.nsecsElapsed() / 1e6;
                });
            });
        });
    out() << "  of which the tracks cache " << QString::number(cacheMs / runs, 'f', 1)
          << " ms (mean), the page's rebuild and fill " << QString::number(pageMs / runs, 'f', 1)
          << " ms (mean), the tree's rebuild on the GUI thread in it "
          << QString::number(rebuildMs / runs, 'f', 1) << " ms (mean)" << Qt::endl;
    out() << "  after updateList: the fill " << QString::number(fillMs / runs, 'f', 1)
          << " ms (mean), the filled table's view state " << QString::number(restoreMs / runs, 'f', 1)
          << " ms (mean)" << Qt::endl;
    report(QStringLiteral("full list arrived to rows shown"), allMs, lookupFloor, 1000);
    if (page->trackModel()->rowCount() != albumCount)
        out() << "WRONG: " << page->trackModel()->rowCount() << " album rows shown" << Qt::endl;
    page.reset();

    const TracksFeed::Library oneLibrary = TracksFeed::syntheticLibrary(trackCount, albumCount, 1);
    for (const auto &[category, name] : { std::pair { int(ctAlbums), QStringLiteral("Albums") },
             std::pair { int(ctAllTracks), QStringLiteral("All Tracks") } })
        timeTypedFilter(oneLibrary, category, name, runs, lookupFloor);
    cache.reset();
    covers.abandonRequests();
    return seen > 0 ? 0 : 1;
}
