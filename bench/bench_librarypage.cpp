// Times a library page over a synthetic library of 100 000 tracks on 8 000
// albums (tests/testlib/trackscachefeed.h), as ratios to a floor measured in
// the same run: one look-up of each track's record (getTrack).
// - constructing the master list page on its Albums table: the category tree
//   built on the GUI thread and the first table filled (no limit: reported);
// - after the full track list has arrived, the tracks cache taking it in,
//   the page rebuilding its tree (updateList with caller 1) and its table
//   filled again: at most 1 s in all.
// Figures are medians of the runs: the machines are noisy.
//
// Usage: bench_librarypage [runs]   (BENCH_TRACKS=<n> for a smaller library,
// BENCH_NO_LOG=1 without the debug log, which the program writes by default)
// Opens no socket: requests stay queued with the task manager.

#include "appstoredir.h"
#include "benchreport.h"
#include "logger.h"
#include "trackscachefeed.h"
#include "zelallcoverartscontainer.h"
#include "zelcategorytree.h"
#include "zeledittagswidget.h"
#include "zellibrarypagewidget.h"
#include "zelplayingqueryinterface.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zeltaskmanager.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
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

} // namespace

int main(int argc, char **argv)
{
    BenchReport::useOffscreenPlatform();
    QApplication app(argc, argv);
    const int runs = BenchReport::runCount(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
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
    cache.reset();
    covers.abandonRequests();
    return seen > 0 ? 0 : 1;
}
