// Times the frontend's tracks cache on a synthetic library of 100 000 tracks
// on 8 000 albums (tests/testlib/trackscachefeed.h, the size of
// bench_tasks.cpp's library), on the GUI thread, against the floor of a plain
// read of the same lists from the same bytes:
// - the full list reply (ttGetFullTrackInfos) read and indexed, into an
//   empty cache and over the same list cached: at most 0.5 s each; floor:
//   the twelve lists read into plain lists;
// - a ttGetTracks reply of a library of 100 000 tracks that the cache holds
//   already: at most 1 s; floor: the list of full records read plainly;
// - 100 000 full records assembled (getFullTrackInfo): at most 0.5 s; floor:
//   the same plain read of 100 000 full records.
// Figures are medians of the runs, and ratios to the floor: the machines are
// noisy.
//
// Usage: bench_caches [runs]   (BENCH_TRACKS=<n> for a smaller library)
// Opens no socket: requests stay queued with the task manager.

#include "appstoredir.h"
#include "trackscachefeed.h"
#include "zelallcoverartscontainer.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

const int trackCount
    = qEnvironmentVariableIsSet("BENCH_TRACKS") ? qEnvironmentVariableIntValue("BENCH_TRACKS") : 100000;
const int albumCount = std::max(1, trackCount * 2 / 25);

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

void report(const QString &name, double ms, double floorMs, double limitMs)
{
    out() << name << ": median " << QString::number(ms, 'f', 1) << " ms; floor "
          << QString::number(floorMs, 'f', 1) << " ms; " << QString::number(ms / floorMs, 'f', 2)
          << "x the floor; limit " << limitMs << " ms (" << QString::number(limitMs / floorMs, 'f', 2)
          << "x the floor): " << (ms <= limitMs ? "met" : "MISSED") << Qt::endl;
}

template <typename T> void readPlain(QDataStream &in, QList<T> &list)
{
    zelReadList(in, list);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir home;
    setAppStoreDir(home.path() + QStringLiteral("/Corvane/"));
    QDir().mkpath(appStoreDir());
    registerZelMetaTypes();

    out() << "Library of " << trackCount << " tracks on " << albumCount << " albums, " << runs << " runs"
          << Qt::endl;
    const TracksFeed::Library library = TracksFeed::syntheticLibrary(trackCount, albumCount, 1);
    const QByteArray fullList = library.fullListPayload();
    QList<ZelFullTrackInfo> records;
    records.reserve(library.tracks.size());
    for (qsizetype i = 0; i < library.tracks.size(); ++i)
        records.append(library.fullTrack(i));
    const QByteArray libraryReply
        = CacheFeed::payloadOf(records, ZelTracksQuery(0, { -1 }, library.libraries.first()));
    records.clear();
    out() << "Full list " << fullList.size() << " bytes; library reply " << libraryReply.size() << " bytes"
          << Qt::endl;

    // Floors: the same bytes read into plain lists.
    const double fullFloor = medianMs(
        runs, [] {},
        [&] {
            QDataStream in(fullList);
            in.setVersion(ZEL_STREAM_VERSION);
            TracksFeed::Library plain;
            readPlain(in, plain.tracks);
            readPlain(in, plain.links);
            readPlain(in, plain.albums);
            readPlain(in, plain.libraries);
            readPlain(in, plain.artists);
            readPlain(in, plain.coverArts);
            readPlain(in, plain.composers);
            readPlain(in, plain.genres);
            readPlain(in, plain.groupings);
            readPlain(in, plain.instruments);
            readPlain(in, plain.conductors);
            readPlain(in, plain.orchestras);
        });
    const double recordsFloor = medianMs(
        runs, [] {},
        [&] {
            QDataStream in(libraryReply);
            in.setVersion(ZEL_STREAM_VERSION);
            QList<ZelFullTrackInfo> plain;
            zelReadList(in, plain);
        });

    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    ZelAllTracksContainer cache(&playlists, &radios, &covers);

    // The payload is made once: only its reading is timed.
    const double fullMs = medianMs(
        runs, [&] { cache.clearData(-1); },
        [&] { CacheFeed::deliver(cache, ttGetFullTrackInfos, fullList); });
    report(QStringLiteral("Full list read and indexed"), fullMs, fullFloor, 500);
    // The list sent again (a refresh) replaces the one cached.
    const double againMs = medianMs(
        runs, [&] { CacheFeed::deliver(cache, ttGetFullTrackInfos, fullList); },
        [&] { CacheFeed::deliver(cache, ttGetFullTrackInfos, fullList); });
    report(QStringLiteral("Full list read over the cached one"), againMs, fullFloor, 500);

    const double libraryMs = medianMs(
        runs, [&] { TracksFeed::feedFullList(cache, library); },
        [&] { CacheFeed::deliver(cache, ttGetTracks, libraryReply); });
    if (cache.getTrackIds(-1).size() != trackCount)
        out() << "WRONG: " << cache.getTrackIds(-1).size() << " tracks cached after the library reply"
              << Qt::endl;
    report(QStringLiteral("Library reply over cached tracks"), libraryMs, recordsFloor, 1000);

    const QList<qint64> ids = cache.getTrackIds(-1);
    qint64 seen = 0;
    const double fullInfoMs = medianMs(
        runs, [] {},
        [&] {
            for (const qint64 id : ids)
                seen += cache.getFullTrackInfo(id).artists.size();
        });
    report(QStringLiteral("%1 full records assembled").arg(ids.size()), fullInfoMs, recordsFloor, 500);
    out() << "(" << seen << " artists seen)" << Qt::endl;
    covers.abandonRequests();
    cache.abandonRequests();
    return 0;
}
