// Times the track tree of a library page over a synthetic library of 100 000
// tracks on 8 000 albums (tests/testlib/trackscachefeed.h), as ratios to a
// floor measured in the same run:
// - All Tracks filled on the filler thread (request to finished): at most
//   0.5 s; floor: one look-up of each track's record (getTrack);
// - that tree sorted by Artist on this thread: at most 0.3 s; floor: the
//   100 000 artist names, already read, stable-sorted letter case aside;
// - filtered by a text that a tenth of the tracks match (a top genre): at
//   most 100 ms; floor: one look-up of each track's record;
// - 1000 track ids removed in one walk: at most 20 ms; floor: a walk over
//   the node's 100 000 ids asking the set for each.
// Figures are medians of the runs: the machines are noisy.
//
// Usage: bench_tracktree [runs]   (BENCH_TRACKS=<n> for a smaller library)
// Opens no socket: requests stay queued with the task manager.

#include "appstoredir.h"
#include "benchreport.h"
#include "trackscachefeed.h"
#include "tracktreeitemcontainer.h"
#include "zelallcoverartscontainer.h"
#include "zelcategorytree.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zeltracktreemodelfiller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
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

    BenchReport::reportLibrary(runs);
    const TracksFeed::Library library = TracksFeed::syntheticLibrary(trackCount, albumCount);
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    ZelAllTracksContainer cache(&playlists, &radios, &covers);
    TracksFeed::feedFullList(cache, library);

    ZelCategoryTree tree(&cache, nullptr, -1);
    const double buildMs = timedMs([&] {
        tree.lock();
        tree.build();
        tree.unlock();
    });
    out() << "Category tree built in " << QString::number(buildMs, 'f', 0) << " ms" << Qt::endl;
    const QStringList allTracks = tree.categoryNodeRef(ctAllTracks).path();
    const QList<qint64> ids = tree.nodeRefByPath(allTracks).itemIds();

    ZelTrackTreeModelFiller filler(&cache, &covers, &playlists, &radios);
    QSemaphore done;
    QElapsedTimer fillTimer;
    double fillMs = 0;
    std::unique_ptr<TrackTreeItemContainer> root;
    QObject::connect(
        &filler, &ZelTrackTreeModelFiller::finished, &filler,
        [&](TrackTreeItemContainer *filled) {
            fillMs = double(fillTimer.nsecsElapsed()) / 1e6;
            root.reset(filled);
            done.release();
        },
        Qt::DirectConnection);
    filler.start(QThread::LowestPriority);
    const auto fill = [&] {
        fillTimer.start();
        filler.requestFill(&tree, QString(), allTracks);
        done.acquire();
        return fillMs;
    };

    qint64 seen = 0;
    const double lookupFloor = medianMs(
        runs, [] {},
        [&] {
            return timedMs([&] {
                for (const qint64 id : ids)
                    seen += cache.getTrack(id).Duration;
            });
        });

    report(QStringLiteral("All Tracks filled"),
        medianMs(
            runs, [] {}, fill),
        lookupFloor, 500);
    if (root->childCount(true) != ids.size())
        out() << "WRONG: " << root->childCount(true) << " rows filled" << Qt::endl;

    QStringList names;
    names.reserve(ids.size());
    for (const qint64 id : ids) {
        const QList<qint64> artists = cache.getTrackArtistIds(id);
        names.append(artists.isEmpty() ? QString() : cache.getArtist(artists.first()).Name);
    }
    const double sortFloor = medianMs(
        runs, [] {},
        [&] {
            QStringList copy = names;
            return timedMs([&] {
                std::stable_sort(copy.begin(), copy.end(), [](const QString &a, const QString &b) {
                    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                });
            });
        });
    const double sortMs = medianMs(
        runs, [&] { root->filter(QString()); },
        [&] { return timedMs([&] { root->sort(47, Qt::AscendingOrder); }); });
    report(QStringLiteral("Sorted by Artist"), sortMs, sortFloor, 300);

    const QString text = QStringLiteral("Genre 3");
    const double filterMs = medianMs(
        runs, [] {}, [&] { return timedMs([&] { root->filter(text); }); });
    report(QStringLiteral("Filtered by \"%1\"").arg(text), filterMs, lookupFloor, 100);
    QList<qint64> shown;
    root->collectTracks(QSet<qint64>(), shown);
    out() << "(" << shown.size() << " of " << ids.size() << " tracks match)" << Qt::endl;

    QSet<qint64> removed;
    for (int i = 0; i < 1000 && i < ids.size(); ++i)
        removed.insert(ids.at((qsizetype(i) * 97) % ids.size()));
    const double removeFloor = medianMs(
        runs, [] {},
        [&] {
            return timedMs([&] {
                for (const qint64 id : ids)
                    seen += removed.contains(id) ? 1 : 0;
            });
        });
    const double removeMs = medianMs(
        runs,
        [&] {
            fill();
            root->filter(QString());
        },
        [&] { return timedMs([&] { root->removeTracks(removed); }); });
    report(QStringLiteral("%1 ids removed in one walk").arg(removed.size()), removeMs, removeFloor, 20);
    if (root->childCount(false) != ids.size() - removed.size())
        out() << "WRONG: " << root->childCount(false) << " rows left" << Qt::endl;

    out() << "(" << seen << " seen)" << Qt::endl;
    filler.stop();
    filler.wait();
    root.reset();
    covers.abandonRequests();
    cache.abandonRequests();
    return 0;
}
