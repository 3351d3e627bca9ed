// Times a start of the Corvane program with nothing running, on a store of
// BENCH_TRACKS tracks (20 000 by default) on one album for every ten, each
// album with a cover (tests/seedstore "--synthetic"), offscreen, as ratios
// to a floor measured in the same run:
// - from the program's start to its track table drawn with the library's
//   rows (the log line "ZelTracksTreeView: N rows drawn"): at most 2.1 s;
// - from the program's start to every cover in (reported).
// The program starts the server program beside it, as a user's start does
// when none runs. The floor: the server program started alone until it
// accepts, then the full track list asked and read whole over a bare socket
// (tests/testlib/linkclient.h), what any client of the server waits for.
// The log of each start is split into its steps (medians over the runs).
//
// Usage: bench_frontendstart [runs]   (3 by default; BENCH_LOGS=<folder>
// keeps each start's frontend.log there as frontend-<run>.log)
// Run the whole build first (it starts server/core/CorvaneServer,
// tests/seedstore and frontend/window/Corvane), inside the isolated network
// namespace: the server listens on the link port 1205.

#include "benchreport.h"
#include "frontendprogram.h"
#include "linkclient.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zelrecords.h"
#include "zelstream.h"
#include "zeltasktype.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <algorithm>

#include <unistd.h>

using BenchReport::out;

namespace {

constexpr double LIMIT_MS = 2100;

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0))
                                          : QStringLiteral("?");
}

// Whole replies read with blocking waits on one socket.
class BareClient
{
public:
    bool connectNow()
    {
        m_socket.abort();
        m_socket.connectToHost(QHostAddress::LocalHost, 1205);
        return m_socket.waitForConnected(1000);
    }

    bool request(int type, const QByteArray &payload, QByteArray *reply)
    {
        const quint32 seqNumber = ++m_lastSeqNumber;
        m_socket.write(LinkTest::packet(type, seqNumber, payload));
        m_socket.flush();
        for (;;) {
            if (m_buffer.size() >= LinkTest::HeaderSize) {
                const LinkTest::Header head
                    = LinkTest::Header::fromBytes(m_buffer.left(LinkTest::HeaderSize));
                const qsizetype size = LinkTest::HeaderSize + qsizetype(head.dataSize);
                if (m_buffer.size() >= size) {
                    const bool ours = head.seqNumber == seqNumber;
                    if (ours && reply)
                        *reply = m_buffer.mid(LinkTest::HeaderSize, qsizetype(head.dataSize));
                    m_buffer.remove(0, size);
                    if (ours)
                        return true;
                    continue;
                }
            }
            if (!m_socket.waitForReadyRead(60000))
                return false;
            m_buffer += m_socket.readAll();
        }
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    quint32 m_lastSeqNumber = 0;
};

// The album ids of a full track list.
QList<qint64> albumIdsOf(const QByteArray &fullList)
{
    QDataStream in(fullList);
    in.setVersion(ZEL_STREAM_VERSION);
    QList<ZelTrack> tracks;
    QList<ZelTrackLinks> links;
    QList<ZelAlbum> albums;
    zelReadList(in, tracks);
    zelReadList(in, links);
    zelReadList(in, albums);
    QList<qint64> ids;
    for (const ZelAlbum &album : std::as_const(albums))
        ids.append(album.id);
    return ids;
}

// The server program alone: started until it accepts, then the full list
// read whole. Afterwards the covers are asked for once, untimed, so the
// server's preview cache is made before the timed starts.
double floorRun(ServerProgram &server, qsizetype *listBytes)
{
    QElapsedTimer clock;
    clock.start();
    if (!server.start())
        return -1;
    BareClient client;
    while (!client.connectNow()) {
        if (clock.elapsed() > 60000)
            return -1;
        QThread::msleep(2);
    }
    QByteArray list;
    if (!client.request(ttGetFullTrackInfos, QByteArray(), &list))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *listBytes = list.size();

    const QList<qint64> albums = albumIdsOf(list);
    for (qsizetype first = 0; first < albums.size(); first += 500) {
        const QList<qint64> batch = albums.mid(first, 500);
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(ZEL_STREAM_VERSION);
        zelWriteList(stream, batch);
        client.request(ttGetScaledCoverArts, payload, nullptr);
    }
    return ms;
}

// The steps of one start, from its log, in ms after the program's start.
struct Start
{
    double refused = -1; // the first connection attempt failed
    double serverStarted = -1; // the server program was run
    double connected = -1;
    double listAsked = -1;
    double listArrived = -1;
    double drawn = -1;
    double covers = -1; // the last cover reply taken in
};

// The first line holding the text at or after from, its time after start.
double lineAfter(const QStringList &lines, const QString &text, qint64 start, double from = 0)
{
    for (const QString &line : lines) {
        if (!line.contains(text))
            continue;
        const qint64 time = logLineTime(line);
        if (time >= 0 && double(time - start) >= from)
            return double(time - start);
    }
    return -1;
}

double lastLine(const QStringList &lines, const QString &text, qint64 start)
{
    double last = -1;
    for (const QString &line : lines) {
        const qint64 time = logLineTime(line);
        if (time >= 0 && line.contains(text))
            last = double(time - start);
    }
    return last;
}

Start readStart(const QString &log, qint64 start)
{
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    Start steps;
    steps.refused = lineAfter(lines, QStringLiteral("ZelCommunicationSocketController::error"), start);
    steps.serverStarted = lineAfter(lines, QStringLiteral("Running media server..."), start);
    steps.connected = lineAfter(lines, QStringLiteral("Communication socket connected to "), start);
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("<<< Sending"))
            && line.contains(QStringLiteral("(ttGetFullTrackInfos)"))) {
            steps.listAsked = double(logLineTime(line) - start);
            break;
        }
    }
    steps.listArrived = lineAfter(lines, QStringLiteral("Tracks loaded: "), start);
    steps.drawn = lineAfter(lines, QStringLiteral(" rows drawn"), start, steps.listArrived);
    steps.covers = lastLine(lines, QStringLiteral("Scaled cover arts got: "), start);
    return steps;
}

// A server program the frontend started: after the frontend ended, a child
// of this program, the first process of the namespace, as orphans become.
bool startedServerRuns()
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(::getpid());
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            // "pid (name) state ...": an ended server stays a zombie here,
            // since nothing waits for an orphan.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child.trimmed())));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            if (line.contains("(CorvaneServer) ") && !line.contains(") Z "))
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The benchmark runs as the first process of a process namespace of its
    // own, so the server program that each start of the frontend runs stays
    // when the frontend ends, and is stopped in order by its stop file.
    if (::getpid() != 1) {
        QStringList arguments { "--pid", "--fork", "--mount-proc", "--kill-child",
            QString::fromLocal8Bit(argv[0]) };
        for (int i = 1; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        QCoreApplication app(argc, argv);
        QProcess self;
        self.setProcessChannelMode(QProcess::ForwardedChannels);
        self.start(QStringLiteral("unshare"), arguments);
        if (!self.waitForFinished(-1) || self.exitStatus() != QProcess::NormalExit)
            return 1;
        return self.exitCode();
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const int tracks
        = qEnvironmentVariableIsSet("BENCH_TRACKS") ? qEnvironmentVariableIntValue("BENCH_TRACKS") : 20000;
    ServerProgram::buildDir() = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    ServerProgram server;
    if (!ServerProgram::canIsolate()
        || !server.seed({ SeededStore::syntheticOption, QString::number(tracks) })) {
        out() << "cannot seed the store with " << ServerProgram::seedProgramPath() << Qt::endl;
        return 1;
    }
    const int albums
        = (tracks + SeededStore::syntheticTracksPerAlbum - 1) / SeededStore::syntheticTracksPerAlbum;
    out() << "Start of the Corvane program with nothing running: " << tracks << " tracks on " << albums
          << " albums with covers, " << runs << " runs" << Qt::endl;

    // The floor, twice: the first start of the server on a new store does
    // more than a later one.
    QList<double> floors;
    qsizetype listBytes = 0;
    for (int run = 0; run < 2; ++run) {
        const double ms = floorRun(server, &listBytes);
        if (ms < 0 || !server.stop(30000)) {
            out() << "the server program did not answer the track list" << Qt::endl;
            return 1;
        }
        floors.append(ms);
    }
    const double floorMs = floors.last();
    out() << "floor (server started alone, full list of " << listBytes / 1024
          << " KiB read whole): " << QString::number(floorMs, 'f', 1) << " ms; load average " << loadAverage()
          << Qt::endl;

    QList<Start> starts;
    for (int run = 1; run <= runs; ++run) {
        const QString load = loadAverage();
        FrontendProgram frontend(server.home());
        frontend.setOwnProcessNamespace(false);
        if (!frontend.start()) {
            out() << "the Corvane program did not start" << Qt::endl;
            return 1;
        }
        Start steps;
        const bool done = QTest::qWaitFor(
            [&] {
                steps = readStart(frontend.log(), frontend.startedAt());
                return steps.drawn >= 0 && frontend.log().contains(QStringLiteral("Total: %1").arg(albums));
            },
            120000);
        if (!done) {
            out() << "run " << run << ": the list or the covers never came (drawn at " << steps.drawn
                  << " ms)" << Qt::endl;
            return 1;
        }
        steps = readStart(frontend.log(), frontend.startedAt());
        starts.append(steps);
        out() << "run " << run << " (load average " << load << "): list drawn at " << steps.drawn
              << " ms, covers at " << steps.covers << " ms" << Qt::endl;

        // The frontend first (it would start the server again), then the
        // server, in order.
        frontend.stop();
        QFile::remove(server.stopFile());
        if (!QTest::qWaitFor([&] { return !startedServerRuns(); }, 30000))
            out() << "run " << run << ": the server program did not stop" << Qt::endl;
        const QString keep = qEnvironmentVariable("BENCH_LOGS");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            QFile::copy(frontend.store() + QStringLiteral("frontend.log"),
                keep + QStringLiteral("/frontend-%1.log").arg(run));
        }
        QFile::remove(frontend.store() + QStringLiteral("frontend.log"));
    }

    const auto medianOf = [&](double Start::*step) {
        QList<double> values;
        for (const Start &each : std::as_const(starts))
            values.append(each.*step);
        return median(values);
    };
    out() << "steps (median ms after the program's start): first attempt refused "
          << medianOf(&Start::refused) << ", server program run " << medianOf(&Start::serverStarted)
          << ", connected " << medianOf(&Start::connected) << ", track list asked "
          << medianOf(&Start::listAsked) << ", taken in " << medianOf(&Start::listArrived) << ", drawn "
          << medianOf(&Start::drawn) << ", last covers " << medianOf(&Start::covers) << Qt::endl;
    const double drawnMs = medianOf(&Start::drawn);
    BenchReport::report(QStringLiteral("start to the list drawn"), drawnMs, floorMs, LIMIT_MS);
    const double coversMs = medianOf(&Start::covers);
    out() << "start to every cover in: median " << QString::number(coversMs, 'f', 1) << " ms; "
          << QString::number(coversMs / floorMs, 'f', 2) << "x the floor" << Qt::endl;
    return drawnMs <= LIMIT_MS ? 0 : 2;
}
