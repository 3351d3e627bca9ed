// Times the track table model of a library page over a synthetic library of
// 100 000 tracks on 8 000 albums (tests/testlib/trackscachefeed.h), as
// ratios to a floor measured in the same run: one look-up of each track's
// record (getTrack).
// - resetModel to the installed All Tracks tree: at most 0.5 s;
// - updateTracks of 1 and of every changed track in that view sorted by
//   Artist: at most 0.5 s and 2 s;
// - select all and delete: the drag data of every row, role 33 for every id
//   and submit: at most 2 s.
// Figures are medians of the runs: the machines are noisy.
//
// Usage: bench_tracktreemodel [runs]   (BENCH_TRACKS=<n> for a smaller library,
// BENCH_NO_LOG=1 without the debug log, which the program writes by default)
// Opens no socket: requests stay queued with the task manager.

#include "appstoredir.h"
#include "benchreport.h"
#include "logger.h"
#include "trackscachefeed.h"
#include "zelallcoverartscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zeltaskmanager.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>

using BenchReport::medianMs;
using BenchReport::out;
using BenchReport::report;
using BenchReport::timedMs;

namespace {

const int trackCount = BenchReport::trackCount();
const int albumCount = BenchReport::albumCount();

} // namespace

int main(int argc, char **argv)
{
    BenchReport::useOffscreenPlatform();
    QApplication app(argc, argv);
    const int runs = BenchReport::runCount(argc, argv);
    QTemporaryDir home;
    BenchReport::useStoreIn(home);
    ZelTaskManager::instance();
    // The program writes its debug lines by default (one per dragged row and
    // per removed id here); BENCH_NO_LOG=1 times the same work without them.
    if (qEnvironmentVariableIsSet("BENCH_NO_LOG"))
        Logger::setEnabled(false);
    else
        Logger::setFileName(home.filePath(QStringLiteral("bench.log")));

    BenchReport::reportLibrary(runs);
    const TracksFeed::Library library = TracksFeed::syntheticLibrary(trackCount, albumCount);
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    auto cache = std::make_unique<ZelAllTracksContainer>(&playlists, &radios, &covers);
    TracksFeed::feedFullList(*cache, library);

    ZelCategoryTree tree(cache.get(), nullptr, -1);
    tree.lock();
    tree.build();
    tree.unlock();
    const QStringList allTracks = tree.categoryNodeRef(ctAllTracks).path();
    const QList<qint64> ids = tree.nodeRefByPath(allTracks).itemIds();

    auto model = std::make_unique<ZelTrackTreeModel>(
        library.libraries.first(), cache.get(), &covers, &playlists, &radios, &tree);
    const auto waitForFill = [&] {
        QEventLoop loop;
        QObject::connect(model.get(), &ZelTrackTreeModel::dataFillFinished, &loop, &QEventLoop::quit);
        loop.exec();
    };
    model->setTrackCategoryType(ctAllTracks, allTracks);
    waitForFill();

    qint64 seen = 0;
    const double lookupFloor = medianMs(
        runs, [] {},
        [&] {
            return timedMs([&] {
                for (const qint64 id : ids)
                    seen += cache->getTrack(id).Duration;
            });
        });

    const auto refill = [&] {
        model->resetModel();
        waitForFill();
    };
    report(QStringLiteral("resetModel to the installed All Tracks tree"),
        medianMs(
            runs, [] {}, [&] { return timedMs(refill); }),
        lookupFloor, 500);
    if (model->rowCount() != ids.size())
        out() << "WRONG: " << model->rowCount() << " rows shown" << Qt::endl;

    // Sorted by Artist, as the page leaves it.
    model->sort(1, Qt::AscendingOrder);
    QList<ZelTrack> every;
    every.reserve(ids.size());
    for (const qint64 id : ids)
        every.append(cache->getTrack(id));
    const QList<ZelTrack> one { every.at(every.size() / 2) };
    const ZelLibrary lib = library.libraries.first();
    report(QStringLiteral("updateTracks of 1 track, sorted by Artist"),
        medianMs(
            runs, [] {}, [&] { return timedMs([&] { model->updateTracks(lib, one); }); }),
        lookupFloor, 500);
    report(QStringLiteral("updateTracks of %1 tracks, sorted by Artist").arg(every.size()),
        medianMs(
            runs, [] {}, [&] { return timedMs([&] { model->updateTracks(lib, every); }); }),
        lookupFloor, 2000);
    if (model->rowCount() != ids.size())
        out() << "WRONG: " << model->rowCount() << " rows after the updates" << Qt::endl;

    const double deleteMs = medianMs(
        runs, [] {},
        [&] {
            return timedMs([&] {
                QModelIndexList selection;
                const int rows = model->rowCount();
                selection.reserve(rows);
                for (int row = 0; row < rows; ++row)
                    selection.append(model->index(row, 0));
                QElapsedTimer step;
                step.start();
                std::unique_ptr<QMimeData> data(model->mimeData(selection));
                out() << "  drag data " << step.restart() << " ms";
                const QList<qint64> dragged
                    = ZelPlaylistsContainer::idsFromString(QString::fromUtf8(data->data("__internal/rows")));
                for (const qint64 id : dragged)
                    model->setData(QModelIndex(), id, 33);
                out() << ", role 33 for every id " << step.restart() << " ms";
                model->submit();
                out() << ", submit " << step.restart() << " ms" << Qt::endl;
                seen += dragged.size();
            });
        });
    report(QStringLiteral("select all and delete"), deleteMs, lookupFloor, 2000);

    out() << "(" << seen << " seen)" << Qt::endl;
    model.reset();
    cache.reset();
    covers.abandonRequests();
    return 0;
}
