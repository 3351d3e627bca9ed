// Times the link over loopback against a synthetic library of 100 000
// tracks, 8 000 albums and 2 000 artists with genres, composers and covers:
// - the floor: a raw TCP echo of 32 bytes between two threads of this
//   program, waited for the same way as every request below;
// - ttPing, ttGetServerVersion, ttGetTracks for one artist and the full dump
//   that fills a frontend's cache (ttGetFullTrackInfos);
// - 1 000 pings one after the other on one connection, and 1 000 pings
//   spread over 8 connections at once;
// - the CPU an idle server with 8 idle connections uses over 10 s;
// - the start of the server program on that store, to accepting and to the
//   first answer (in a process namespace of its own, as the tests start it).
// Figures are given as ratios to the floor too: the machines are noisy.
//
// Usage: [BENCH_LOG=file] bench_tasks [runs]
// Run it inside scripts/isolated.sh: it listens on the link port 1205.
// The store folder and the settings live in a temporary folder.

#include "appstoredir.h"
#include "linkclient.h"
#include "serversettings.h"
#include "taskrequests.h"
#include "zelcommunicationservercontroller.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zelserverstartup.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltracklinks.h"
#include "zeltracksquery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <sys/resource.h>

namespace {

// BENCH_TRACKS=<n> makes a smaller library for a quick look; the figures
// the targets speak of are for the default.
const int trackCount
    = qEnvironmentVariableIsSet("BENCH_TRACKS") ? qEnvironmentVariableIntValue("BENCH_TRACKS") : 100000;
const int albumCount = std::max(1, trackCount * 2 / 25);
constexpr int artistCount = 2000;
constexpr int composerCount = 500;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Library
{
    QList<qint64> artists;
};

Library fill(ZelMediaDb &db)
{
    Library made;
    db.beginTransaction();
    QList<qint64> libraries;
    for (int i = 0; i < 2; ++i) {
        ZelLibrary library(-1, QStringLiteral("Library %1").arg(i), QStringLiteral("/music/%1").arg(i));
        db.insertLibrary(library);
        libraries.append(library.id);
    }
    for (int i = 0; i < artistCount; ++i) {
        ZelArtist artist(-1, QStringLiteral("Artist %1").arg(i));
        db.insertArtist(artist);
        made.artists.append(artist.id);
    }
    QList<qint64> composers;
    for (int i = 0; i < composerCount; ++i) {
        ZelComposer composer(-1, QStringLiteral("Composer %1").arg(i));
        db.insertComposer(composer);
        composers.append(composer.id);
    }
    // The default genre tree of a new file.
    QList<qint64> genres;
    for (const ZelGenre &genre : db.getGenres(-1, true).toList())
        genres.append(genre.id);

    QList<ZelAlbum> albums;
    for (int i = 0; i < albumCount; ++i) {
        const int artist = i % artistCount;
        ZelAlbum album(-1, libraries.at(i % 2), QStringLiteral("Album %1").arg(i),
            QStringLiteral("/music/%1/Artist %2/Album %3").arg(i % 2).arg(artist).arg(i));
        album.Year = 1960 + i % 60;
        db.insertAlbum(album);
        db.setAlbumArtist(album.id, made.artists.at(artist));
        ZelCoverArt cover(-1, album.Path + QStringLiteral("/cover.jpg"),
            album.Path + QStringLiteral("/cover_scaled.jpg"), QString(), album.id);
        cover.maxAxisResolution = 600;
        db.insertCoverArt(cover);
        albums.append(album);
    }
    for (int i = 0; i < trackCount; ++i) {
        const int albumIndex = i % albumCount;
        const ZelAlbum &album = albums.at(albumIndex);
        ZelTrack track;
        track.idLibrary = album.idLibrary;
        track.idAlbum = album.id;
        track.FilePath = album.Path;
        track.FileName
            = QStringLiteral("%1 Track %2.flac").arg(i / albumCount + 1, 2, 10, QLatin1Char('0')).arg(i);
        track.Title = QStringLiteral("Track %1").arg(i);
        track.Duration = 180 + i % 240;
        track.TrackNumber = i / albumCount + 1;
        track.DiscNumber = 1;
        track.SampleRate = 44100;
        track.BitsPerSample = 16;
        db.insertTrack(track);
        QList<qint64> artists { made.artists.at(albumIndex % artistCount) };
        if (i % 10 == 0)
            artists.append(made.artists.at((albumIndex + 7) % artistCount));
        db.setTrackArtists(track.id, artists);
        db.setTrackGenre(track.id, genres.at(albumIndex % genres.size()));
        if (i % 3 == 0)
            db.setTrackComposer(track.id, composers.at(i % composerCount));
        if (i % 20000 == 0 && i > 0) {
            out() << "  " << i << " tracks" << Qt::endl;
        }
    }
    db.commitTransaction();
    return made;
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

struct Timing
{
    QList<double> ms;
    QList<double> headerMs;
    qsizetype bytes = 0;

    double median() const { return medianOf(ms); }
};

// One connection of a frontend, used from one thread with the socket's own
// blocking waits, so the time measured is the link's and not a poll's.
class BlockingLink
{
public:
    // Connects and waits for the first answer; the in-process server accepts
    // on this program's main thread, so its events are processed meanwhile.
    bool connectTo(bool processEvents)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, 1205);
        if (!m_socket.waitForConnected(5000))
            return false;
        const quint32 seqNumber = send(ttPing, QByteArray());
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            if (processEvents)
                QCoreApplication::processEvents();
            LinkTest::Reply reply;
            if (tryTake(&reply, 5))
                return reply.seqNumber() == seqNumber;
        }
        return false;
    }

    quint32 send(int type, const QByteArray &payload)
    {
        const quint32 seqNumber = ++m_seqNumber;
        m_sent.start();
        m_socket.write(LinkTest::packet(type, seqNumber, payload));
        m_socket.flush();
        return seqNumber;
    }

    bool request(int type, const QByteArray &payload, LinkTest::Reply *reply, int timeoutMs)
    {
        const quint32 seqNumber = send(type, payload);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (tryTake(reply, int(timeoutMs - timer.elapsed())) && reply->seqNumber() == seqNumber)
                return true;
        }
        return false;
    }

    QTcpSocket &socket() { return m_socket; }
    // From the last request written to its reply's header read: the
    // server's part of the time, without the payload's transfer.
    double headerMs() const { return m_headerMs; }

private:
    // One whole reply, waiting up to waitMs for more bytes.
    bool tryTake(LinkTest::Reply *reply, int waitMs)
    {
        for (;;) {
            if (m_pendingSize < 0 && m_socket.bytesAvailable() >= LinkTest::HeaderSize) {
                m_header = LinkTest::Header::fromBytes(m_socket.read(LinkTest::HeaderSize));
                m_pendingSize = qint64(m_header.dataSize);
                m_headerMs = m_sent.nsecsElapsed() / 1e6;
                // Into the buffer this link keeps, as a frontend keeps its
                // receive buffer: fresh memory for every dump would time
                // this machine's page faults (see the fresh-memory line).
                m_payload.resize(m_pendingSize);
                m_received = 0;
            }
            if (m_pendingSize >= 0) {
                // Taken as it arrives, as a frontend reading the stream
                // does: a reply left to pile up in the socket's own buffer
                // would land in fresh memory there first.
                if (m_received < m_pendingSize)
                    m_received += std::max<qint64>(
                        0, m_socket.read(m_payload.data() + m_received, m_pendingSize - m_received));
                if (m_received == m_pendingSize) {
                    reply->header = m_header;
                    reply->payload = m_payload;
                    m_pendingSize = -1;
                    return true;
                }
            }
            if (!m_socket.waitForReadyRead(std::max(0, waitMs)))
                return false;
        }
    }

    QTcpSocket m_socket;
    QByteArray m_payload;
    LinkTest::Header m_header;
    qint64 m_pendingSize = -1;
    qint64 m_received = 0;
    QElapsedTimer m_sent;
    double m_headerMs = 0;
    quint32 m_seqNumber = 0;
};

// Sends the request runs times, one after the other, and times each from the
// moment it is written to the moment the whole reply has arrived.
Timing measure(BlockingLink &link, int type, const QByteArray &payload, int runs)
{
    Timing timing;
    for (int run = 0; run < runs; ++run) {
        LinkTest::Reply reply;
        QElapsedTimer timer;
        timer.start();
        if (!link.request(type, payload, &reply, 600000)) {
            out() << "  no reply to task type " << type << Qt::endl;
            break;
        }
        timing.ms.append(timer.nsecsElapsed() / 1e6);
        timing.headerMs.append(link.headerMs());
        timing.bytes = reply.payload.size();
    }
    return timing;
}

QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 3 : 1);
}

void report(const QString &name, const Timing &timing, double floorMs)
{
    if (timing.ms.isEmpty())
        return;
    QList<double> sorted = timing.ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = timing.median();
    out() << name << ": reply " << timing.bytes << " bytes; first " << ms(timing.ms.first()) << " ms; min "
          << ms(sorted.first()) << " ms; median " << ms(median) << " ms; max " << ms(sorted.last()) << " ms ("
          << timing.ms.size() << " runs); median " << QString::number(median / floorMs, 'f', 1)
          << "x the floor" << Qt::endl;
}

// The floor: a 32-byte message echoed by another thread of this program,
// both ends waiting on their sockets as the link client does.
Timing echoFloor(int runs)
{
    QSemaphore listening;
    std::atomic<quint16> port { 0 };
    QThread *echo = QThread::create([&] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        port = listener.serverPort();
        listening.release();
        if (!listener.waitForNewConnection(5000))
            return;
        QTcpSocket *socket = listener.nextPendingConnection();
        while (socket->waitForReadyRead(10000)) {
            socket->write(socket->readAll());
            socket->flush();
        }
    });
    echo->start();
    listening.acquire();

    Timing timing;
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        if (client.waitForConnected(5000)) {
            const QByteArray message(32, 'x');
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                client.write(message);
                client.flush();
                QByteArray answer;
                while (answer.size() < message.size() && client.waitForReadyRead(5000))
                    answer += client.readAll();
                if (answer.size() != message.size())
                    break;
                timing.ms.append(timer.nsecsElapsed() / 1e6);
                timing.bytes = answer.size();
            }
        }
        client.abort();
    }
    echo->wait();
    delete echo;
    return timing;
}

} // namespace

namespace {

struct Startup
{
    double listeningMs = -1;
    double answeredMs = -1;
};

// Starts the server program on the filled store and times it to accepting on
// the link port and to its first answer, then stops it by its stop file.
Startup measureStartup(const QString &home, const QString &store)
{
    Startup startup;
    const QString program = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../server/core/CorvaneServer"));
    if (!QFileInfo(program).isExecutable()) {
        out() << "  no server program at " << program << Qt::endl;
        return startup;
    }
    if (QProcess::execute(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" }) != 0) {
        out() << "  cannot make a process namespace here" << Qt::endl;
        return startup;
    }
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    server.setProcessEnvironment(env);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer timer;
    timer.start();
    server.start(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "--kill-child", program });
    if (!server.waitForStarted(5000))
        return startup;
    // Nothing tells this program when the port opens: try every 2 ms.
    while (timer.elapsed() < 60000 && server.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, 1205);
        if (socket.waitForConnected(1000)) {
            startup.listeningMs = timer.nsecsElapsed() / 1e6;
            socket.write(LinkTest::packet(ttPing, 1));
            socket.flush();
            while (socket.bytesAvailable() < LinkTest::HeaderSize && socket.waitForReadyRead(30000)) { }
            if (socket.bytesAvailable() >= LinkTest::HeaderSize)
                startup.answeredMs = timer.nsecsElapsed() / 1e6;
            break;
        }
        QThread::usleep(2000);
    }
    QFile::remove(store + QStringLiteral("doNotStopServerFile"));
    if (!server.waitForFinished(20000)) {
        out() << "  the server did not stop by its stop file; killed" << Qt::endl;
        server.kill();
        server.waitForFinished(5000);
    }
    return startup;
}

// 1 000 pings over 8 connections, each on a thread of its own, all at once;
// the time from the start signal until the last thread has its last answer.
double spreadPings(int connections, int pingsEach)
{
    QSemaphore go;
    QAtomicInt ready = 0;
    QAtomicInt failed = 0;
    QElapsedTimer clock;
    std::atomic<qint64> lastEndNs { 0 };
    QList<QThread *> threads;
    for (int i = 0; i < connections; ++i) {
        threads.append(QThread::create([&] {
            BlockingLink link;
            if (!link.connectTo(false))
                failed.ref();
            ready.ref();
            go.acquire();
            for (int n = 0; n < pingsEach; ++n) {
                LinkTest::Reply reply;
                if (!link.request(ttPing, QByteArray(), &reply, 10000)) {
                    failed.ref();
                    break;
                }
            }
            const qint64 end = clock.nsecsElapsed();
            qint64 seen = lastEndNs.load();
            while (end > seen && !lastEndNs.compare_exchange_weak(seen, end)) { }
        }));
        threads.last()->start();
    }
    // The server accepts on this thread: let it, until every link answered.
    if (!QTest::qWaitFor([&] { return ready.loadRelaxed() == connections; }, 20000))
        out() << "  not every connection answered" << Qt::endl;
    clock.start();
    go.release(connections);
    for (QThread *thread : threads) {
        while (!thread->wait(QDeadlineTimer(20)))
            QCoreApplication::processEvents();
        delete thread;
    }
    if (failed.loadRelaxed())
        out() << "  " << failed.loadRelaxed() << " connections failed" << Qt::endl;
    return lastEndNs.load() / 1e6;
}

double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The floor of an idle server's CPU: as many bare threads as it has waiting
// ones (the task manager and one per connection), each doing nothing but
// wake up every 50 ms, the longest wait its loop may make.
double idleWakeFloor(int threads, int seconds)
{
    std::atomic<double> used { 0 };
    QList<QThread *> sleepers;
    for (int i = 0; i < threads; ++i) {
        sleepers.append(QThread::create([&used, seconds] {
            const double before = cpuSeconds(RUSAGE_THREAD);
            for (int round = 0; round < seconds * 1000 / 50; ++round)
                ::poll(nullptr, 0, 50);
            const double spent = cpuSeconds(RUSAGE_THREAD) - before;
            double seen = used.load();
            while (!used.compare_exchange_weak(seen, seen + spent)) { }
        }));
        sleepers.last()->start();
    }
    for (QThread *thread : sleepers) {
        thread->wait();
        delete thread;
    }
    return used.load();
}

} // namespace

int main(int argc, char **argv)
{
    // As the server program does: the dump reads two local date-times per track.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    // The layout a server program finds under its home folder, so the same
    // store serves the start-up measurement.
    // BENCH_HOME=<folder> keeps the store there (it must not hold one yet),
    // to look at the filled database afterwards.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const QString home
        = qEnvironmentVariableIsSet("BENCH_HOME") ? qEnvironmentVariable("BENCH_HOME") : scratch.path();
    const QString store = home + QStringLiteral("/Corvane/");
    QDir().mkpath(store);
    QDir().mkpath(home + QStringLiteral("/.config/DrovanAudio"));
    setAppStoreDir(store);
    ServerSettings::setStoreFile(home + QStringLiteral("/.config/DrovanAudio/Corvane.conf"));
    // BENCH_LOG=<file> keeps the server's log, whose time stamps show where
    // a reply's time goes; without it logging is off, as it costs time.
    const bool keepLog = qEnvironmentVariableIsSet("BENCH_LOG");
    Logger::setFileName(
        keepLog ? qEnvironmentVariable("BENCH_LOG") : scratch.filePath(QStringLiteral("bench.log")));
    Logger::setEnabled(keepLog);

    out() << "Filling " << trackCount << " tracks, " << albumCount << " albums, " << artistCount
          << " artists..." << Qt::endl;
    QElapsedTimer fillTimer;
    fillTimer.start();
    Library library;
    {
        ZelMediaDb db;
        library = fill(db);
    }
    out() << "  filled in " << fillTimer.elapsed() / 1000.0 << " s" << Qt::endl;

    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    const Startup startup = measureStartup(home, store);
    out() << "Server start with " << trackCount << " tracks: accepting after " << ms(startup.listeningMs)
          << " ms, first answer after " << ms(startup.answeredMs) << " ms; CPU of the whole server run "
          << "(start, one answer, stop): " << ms((cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) * 1000)
          << " ms" << Qt::endl;

    {
        ZelMediaDb db;
        // As after a start: the cache holds what the start-up load puts in.
        ZelMediaDbCache::instance().clear();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
        db.prepareCaches();
        out() << "prepareCaches in this process: " << ms(timer.nsecsElapsed() / 1e6) << " ms, CPU "
              << ms((cpuSeconds(RUSAGE_THREAD) - cpuBefore) * 1000) << " ms" << Qt::endl;
    }

    const Timing floor = echoFloor(std::max(runs * 40, 200));
    if (floor.ms.isEmpty()) {
        out() << "no echo floor" << Qt::endl;
        return 1;
    }
    const double floorMs = floor.median();
    report(QStringLiteral("raw TCP echo of 32 bytes (the floor)"), floor, floorMs);

    ZelTaskManager::instance();
    if (ZelCommunicationServerController::instance()->slotStart() != 1) {
        out() << "cannot listen on the link port" << Qt::endl;
        return 1;
    }
    auto *link = new BlockingLink;
    if (!link->connectTo(true)) {
        out() << "cannot connect" << Qt::endl;
        return 1;
    }

    report(QStringLiteral("ttPing"), measure(*link, ttPing, QByteArray(), std::max(runs * 40, 200)), floorMs);
    report(QStringLiteral("ttGetServerVersion"),
        measure(*link, ttGetServerVersion, QByteArray(), std::max(runs * 20, 100)), floorMs);
    // An artist with a tenth of its tracks shared with another artist's albums.
    const ZelTracksQuery query(ZelTracksQuery::qfArtist, { library.artists.at(42) }, ZelLibrary());
    report(QStringLiteral("ttGetTracks (one artist)"),
        measure(*link, ttGetTracks, LinkTest::payloadOf(query), std::max(runs * 4, 20)), floorMs);
    {
        // What fresh memory of a dump's size costs here, one 4 KiB page
        // fault at a time: the handler, the socket buffers and a client that
        // does not keep its buffer each pay it.
        const qsizetype size = 36 * 1024 * 1024;
        QElapsedTimer timer;
        timer.start();
        char *fresh = static_cast<char *>(std::malloc(size));
        for (qsizetype i = 0; i < size; i += 4096)
            fresh[i] = char(i);
        const double touched = timer.nsecsElapsed() / 1e6;
        std::free(fresh);
        out() << "Fresh memory of 36 MB touched page by page: " << ms(touched) << " ms ("
              << QString::number(touched / floorMs, 'f', 1) << "x the floor)" << Qt::endl;
    }
    {
        // The CPU of this whole process: the server's handler and connection
        // thread, and this client taking the reply in.
        const double cpuBefore = cpuSeconds();
        const Timing dump = measure(*link, ttGetFullTrackInfos, QByteArray(), runs);
        const double cpuEach = dump.ms.isEmpty() ? 0.0 : (cpuSeconds() - cpuBefore) * 1000 / dump.ms.size();
        report(QStringLiteral("ttGetFullTrackInfos"), dump, floorMs);
        out() << "  reply header read after (median) " << ms(medianOf(dump.headerMs)) << " ms" << Qt::endl;
        out() << "  CPU per dump, server and client together: " << ms(cpuEach) << " ms" << Qt::endl;
    }

    {
        // The dump's bytes built the plain way in this thread, one record at
        // a time through the look-ups, as the handler once did: the ratio
        // shows what streaming and the batched links save, whatever the
        // machine's load.
        ZelMediaDb db;
        QElapsedTimer timer;
        timer.start();
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(ZEL_STREAM_VERSION);
        const QList<ZelTrack> tracks = db.getTracks(-1).toList();
        zelWriteList(stream, tracks);
        QList<ZelTrackLinks> links;
        for (const ZelTrack &track : tracks)
            links.append(db.getTrackLinks(track));
        zelWriteList(stream, links);
        const double tracksAndLinks = timer.nsecsElapsed() / 1e6;
        out() << "Tracks and links of the dump one record at a time, in process: " << ms(tracksAndLinks)
              << " ms (" << bytes.size() << " bytes)" << Qt::endl;

        // The same two lists the way the handler writes them now.
        timer.start();
        const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
        QByteArray streamed;
        streamed.reserve(bytes.size());
        QDataStream direct(&streamed, QIODevice::WriteOnly);
        direct.setVersion(ZEL_STREAM_VERSION);
        direct << quint32(0);
        QList<ZelTrackLinks> own;
        db.forEachTrack(-1, [&](const ZelTrack &track) {
            direct << track;
            ZelTrackLinks &ids = own.emplaceBack();
            ids.idTrack = track.id;
            ids.idAlbum = track.idAlbum;
            ids.idLibrary = track.idLibrary;
        });
        direct.device()->seek(0);
        direct << quint32(own.size());
        direct.device()->seek(streamed.size());
        direct << quint32(own.size());
        for (qsizetype begin = 0; begin < own.size(); begin += 4096) {
            QList<ZelTrackLinks> batch = own.mid(begin, 4096);
            db.fillTrackLinks(batch);
            for (const ZelTrackLinks &links : qAsConst(batch))
                direct << links;
        }
        const double now = timer.nsecsElapsed() / 1e6;
        out() << "  streamed with the links in batches: " << ms(now) << " ms (CPU "
              << ms((cpuSeconds(RUSAGE_THREAD) - cpuBefore) * 1000) << " ms), "
              << QString::number(now / tracksAndLinks, 'f', 2)
              << "x; same bytes: " << (streamed == bytes ? "yes" : "NO") << Qt::endl;
    }
    {
        const int pings = 1000;
        QElapsedTimer timer;
        timer.start();
        const Timing timing = measure(*link, ttPing, QByteArray(), pings);
        const double total = timer.nsecsElapsed() / 1e6;
        out() << pings << " sequential pings on one connection: " << ms(total) << " ms in all, "
              << ms(total / pings) << " ms each (" << timing.ms.size() << " answered); "
              << QString::number(total / pings / floorMs, 'f', 1) << "x the floor each" << Qt::endl;
    }
    {
        const int connections = 8;
        const int pingsEach = 125;
        const double total = spreadPings(connections, pingsEach);
        out() << connections * pingsEach << " pings over " << connections
              << " connections at once: " << ms(total) << " ms in all, "
              << ms(total / (connections * pingsEach)) << " ms per ping" << Qt::endl;
    }

    link->socket().abort();
    delete link;
    {
        QList<BlockingLink *> idle;
        for (int i = 0; i < 8; ++i) {
            idle.append(new BlockingLink);
            if (!idle.last()->connectTo(true))
                out() << "  idle connection " << i << " did not answer" << Qt::endl;
        }
        const int seconds = 10;
        const double before = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        QThread::sleep(seconds);
        const double used = cpuSeconds() - before;
        out() << "Idle server with " << idle.size() << " idle connections: " << ms(used * 1000)
              << " ms CPU in " << ms(timer.nsecsElapsed() / 1e6) << " ms, "
              << QString::number(100.0 * used / (timer.nsecsElapsed() / 1e9), 'f', 2) << "% of one core"
              << Qt::endl;
        for (BlockingLink *connection : idle) {
            connection->socket().abort();
            delete connection;
        }
        const int waiting = int(idle.size()) + 1;
        const double floorUsed = idleWakeFloor(waiting, seconds);
        out() << "  floor: " << waiting << " bare threads waking every 50 ms: " << ms(floorUsed * 1000)
              << " ms CPU, " << QString::number(100.0 * floorUsed / seconds, 'f', 2)
              << "% of one core; the server used " << QString::number(used / floorUsed, 'f', 2) << "x that"
              << Qt::endl;
    }

    ZelCommunicationServerController::instance()->stop();
    ZelTaskManager::instance()->stop();
    return 0;
}
