// Times a start of the Corvane program with nothing running, on a store of
// BENCH_TRACKS tracks (20 000 by default) on one album for every
// BENCH_PER_ALBUM (10 by default), each album with a cover (tests/seedstore
// "--synthetic"), offscreen, as ratios to floors measured in the same run:
// - from the program's start to its track table drawn with the library's
//   rows (the log line "ZelTracksTreeView: N rows drawn"): at most 2.1 s at
//   20 000 tracks ten to an album;
// - from the program's start to every cover in (reported);
// - a playlist change asked by another client of the server just after the
//   server began on the start's covers (its log line "Get scaled cover
//   arts."), until its reply: at most 100 ms at 20 000 albums (run it with
//   BENCH_PER_ALBUM=1).
// The program starts the server program beside it, as a user's start does
// when none runs. The floors: the server program started alone until it
// accepts, then the full track list asked and read whole over a bare socket
// (tests/testlib/linkclient.h), what any client of the server waits for;
// and the same playlist change asked of that server with nothing else to do.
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
#include <QFileInfo>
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
// The drawing limit holds at this many tracks.
constexpr int LIMIT_TRACKS = 20000;
constexpr double REQUEST_LIMIT_MS = 100;
// The longest waits for a reply, and for a start's covers.
constexpr int REPLY_WAIT_MS = 600000;
constexpr int COVERS_WAIT_MS = 900000;
// The playlist the other client changes: made by the first floor run, then
// stored again unchanged.
const QString benchPlaylist = QStringLiteral("Bench mix");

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
            // A request behind a long load waits for all of it.
            if (!m_socket.waitForReadyRead(REPLY_WAIT_MS))
                return false;
            m_buffer += m_socket.readAll();
        }
    }

    QString errorText() const { return m_socket.errorString(); }

    // Whether the connection still stands: the socket notes a peer's close
    // only when it looks.
    bool stillConnected()
    {
        m_socket.waitForReadyRead(0);
        m_buffer += m_socket.readAll();
        return m_socket.state() == QAbstractSocket::ConnectedState;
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

// A playlist change as a frontend asks it: the playlist stored with its id
// (-1 makes it), answered with every playlist; the reply's id of the bench's
// playlist goes into *id. The time until the reply, in ms; -1 without one.
double changePlaylist(BareClient &client, qint64 *id)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        out << ZelPlaylist(*id, benchPlaylist);
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    if (!client.request(ttUpdatePlaylist, payload, &reply))
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QDataStream in(reply);
    in.setVersion(ZEL_STREAM_VERSION);
    QList<ZelPlaylist> playlists;
    in >> playlists;
    for (const ZelPlaylist &playlist : std::as_const(playlists)) {
        if (playlist.Name == benchPlaylist)
            *id = playlist.id;
    }
    return ms;
}

// The server program alone: started until it accepts, then the full list
// read whole. Afterwards the covers are asked for once, untimed, so the
// server's preview cache is made before the timed starts.
double floorRun(ServerProgram &server, qsizetype *listBytes, qint64 *playlist, QList<double> *changes)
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
    // The playlist change with nothing else to do: the first stores the
    // playlist, the later ones store it again.
    for (int change = 0; change < 6; ++change) {
        const double changeMs = changePlaylist(client, playlist);
        if (changeMs < 0)
            return -1;
        if (change > 0)
            changes->append(changeMs);
    }
    return ms;
}

// The server's log read as it grows, from where it stood when made. The file
// is opened afresh each time: the server turns a long log over at its start,
// and the new one is read from its beginning.
class LogTail
{
public:
    explicit LogTail(const QString &path)
        : m_path(path)
        , m_offset(QFileInfo(path).size())
    { }

    // True once a line holding the text came after the start.
    bool seen(const QByteArray &text)
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        if (file.size() < m_offset)
            m_offset = 0;
        file.seek(m_offset);
        const QByteArray more = file.readAll();
        m_offset += more.size();
        m_text += more;
        return m_text.contains(text);
    }

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_text;
};

// The playlist change asked by a client of its own once the server began on
// the start's covers; the time until its reply in ms, -1 without one.
double changeDuringCovers(const QString &serverLog, qint64 *playlist)
{
    LogTail log(serverLog);
    BareClient client;
    bool connected = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        if (!connected)
            connected = client.connectNow();
        // A connection made while the server program was starting may have
        // been closed meanwhile.
        if (connected && !client.stillConnected())
            connected = false;
        if (connected && log.seen("Get scaled cover arts.")) {
            const double ms = changePlaylist(client, playlist);
            if (ms < 0)
                out() << "the playlist change failed: " << client.errorText() << Qt::endl;
            return ms;
        }
        QThread::usleep(500);
    }
    return -1;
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
    const int perAlbum = qEnvironmentVariableIsSet("BENCH_PER_ALBUM")
        ? qMax(1, qEnvironmentVariableIntValue("BENCH_PER_ALBUM"))
        : SeededStore::syntheticTracksPerAlbum;
    ServerProgram::buildDir() = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    ServerProgram server;
    if (!ServerProgram::canIsolate()
        || !server.seed({ SeededStore::syntheticOption, QString::number(tracks), SeededStore::perAlbumOption,
            QString::number(perAlbum) })) {
        out() << "cannot seed the store with " << ServerProgram::seedProgramPath() << Qt::endl;
        return 1;
    }
    const int albums = (tracks + perAlbum - 1) / perAlbum;
    out() << "Start of the Corvane program with nothing running: " << tracks << " tracks on " << albums
          << " albums with covers, " << runs << " runs" << Qt::endl;

    // The floor, twice: the first start of the server on a new store does
    // more than a later one.
    QList<double> floors;
    qsizetype listBytes = 0;
    qint64 playlist = -1;
    QList<double> changeFloors;
    for (int run = 0; run < 2; ++run) {
        changeFloors.clear();
        const double ms = floorRun(server, &listBytes, &playlist, &changeFloors);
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
    const double changeFloorMs = median(changeFloors);
    out() << "floor (the playlist change asked of the server alone, nothing else to do): median "
          << QString::number(changeFloorMs, 'f', 1) << " ms" << Qt::endl;

    QList<Start> starts;
    QList<double> changes;
    for (int run = 1; run <= runs; ++run) {
        const QString load = loadAverage();
        FrontendProgram frontend(server.home());
        frontend.setOwnProcessNamespace(false);
        if (!frontend.start()) {
            out() << "the Corvane program did not start" << Qt::endl;
            return 1;
        }
        const double changeMs = changeDuringCovers(server.store() + QStringLiteral("backend.log"), &playlist);
        if (changeMs < 0) {
            out() << "run " << run << ": the playlist change during the covers was not answered" << Qt::endl;
            const QString keep = qEnvironmentVariable("BENCH_LOGS");
            if (!keep.isEmpty())
                QFile::copy(
                    server.store() + QStringLiteral("backend.log"), keep + QStringLiteral("/backend.log"));
            return 1;
        }
        changes.append(changeMs);
        Start steps;
        const bool done = QTest::qWaitFor(
            [&] {
                steps = readStart(frontend.log(), frontend.startedAt());
                return steps.drawn >= 0 && frontend.log().contains(QStringLiteral("Total: %1").arg(albums));
            },
            COVERS_WAIT_MS);
        if (!done) {
            out() << "run " << run << ": the list or the covers never came (drawn at " << steps.drawn
                  << " ms)" << Qt::endl;
            return 1;
        }
        steps = readStart(frontend.log(), frontend.startedAt());
        starts.append(steps);
        out() << "run " << run << " (load average " << load << "): list drawn at " << steps.drawn
              << " ms, covers at " << steps.covers << " ms, playlist change during the covers answered in "
              << QString::number(changeMs, 'f', 1) << " ms" << Qt::endl;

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
            QFile::copy(server.store() + QStringLiteral("backend.log"),
                keep + QStringLiteral("/backend-%1.log").arg(run));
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
    // The drawing limit is for the library it was set on: 20 000 tracks, ten
    // on each album.
    const bool drawnApplies = tracks == LIMIT_TRACKS && perAlbum == SeededStore::syntheticTracksPerAlbum;
    if (drawnApplies)
        BenchReport::report(QStringLiteral("start to the list drawn"), drawnMs, floorMs, LIMIT_MS);
    else
        out() << "start to the list drawn: median " << QString::number(drawnMs, 'f', 1) << " ms; "
              << QString::number(drawnMs / floorMs, 'f', 2) << "x the floor" << Qt::endl;
    const double coversMs = medianOf(&Start::covers);
    out() << "start to every cover in: median " << QString::number(coversMs, 'f', 1) << " ms; "
          << QString::number(coversMs / floorMs, 'f', 2) << "x the floor" << Qt::endl;
    const double changeMs = median(changes);
    BenchReport::report(QStringLiteral("playlist change during the covers of ") + QString::number(albums)
            + QStringLiteral(" albums"),
        changeMs, changeFloorMs, REQUEST_LIMIT_MS);
    const bool drawnMet = !drawnApplies || drawnMs <= LIMIT_MS;
    return drawnMet && changeMs <= REQUEST_LIMIT_MS ? 0 : 2;
}
