#ifndef BENCHREPORT_H
#define BENCHREPORT_H

// Timing and reporting shared by the frontend's library benchmarks: the size
// of the synthetic library (BENCH_TRACKS, 100 000 tracks by default, on one
// album for every 12.5 tracks), medians of runs, and the line each figure is
// reported on as a ratio to its floor.

#include "appstoredir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace BenchReport {

inline int trackCount()
{
    return qEnvironmentVariableIsSet("BENCH_TRACKS") ? qEnvironmentVariableIntValue("BENCH_TRACKS") : 100000;
}

inline int albumCount()
{
    return std::max(1, trackCount() * 2 / 25);
}

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Offscreen unless the caller chose a platform.
inline void useOffscreenPlatform()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The number of runs a median is taken over: the first argument, 5 without it.
inline int runCount(int argc, char **argv)
{
    return argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
}

// The store folder inside home, made.
inline void useStoreIn(const QTemporaryDir &home)
{
    setAppStoreDir(home.path() + QStringLiteral("/Corvane/"));
    QDir().mkpath(appStoreDir());
}

// The first line of a library benchmark's report.
inline void reportLibrary(int runs)
{
    out() << "Library of " << trackCount() << " tracks on " << albumCount() << " albums, " << runs << " runs"
          << Qt::endl;
}

inline double medianMs(int runs, const std::function<void()> &prepare, const std::function<double()> &work)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        times.append(work());
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

inline double timedMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

inline void report(const QString &name, double ms, double floorMs, double limitMs)
{
    out() << name << ": median " << QString::number(ms, 'f', 1) << " ms; floor "
          << QString::number(floorMs, 'f', 1) << " ms; " << QString::number(ms / floorMs, 'f', 2)
          << "x the floor; limit " << limitMs << " ms (" << QString::number(limitMs / floorMs, 'f', 2)
          << "x the floor): " << (ms <= limitMs ? "met" : "MISSED") << Qt::endl;
}

} // namespace BenchReport

#endif // BENCHREPORT_H
