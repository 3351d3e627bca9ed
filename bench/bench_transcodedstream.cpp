// Times the server's transcoded streams over loopback HTTP, as a player meets
// them: a ZelLibTranscodingStream made and opened for each request and handed
// to the UPnP kit's stream serving, against the real CorvaneTranscodeServer.
// - time to first body byte with the transcoder running, and with none
//   running (the stream starts it), against the first byte of the same FLAC
//   file served plain and against `flac -d` started on the file, to the
//   first byte of WAV it writes to a pipe; the same for a gapless stream
//   joining the file twice (ZelGaplessStream);
// - sustained throughput of a whole transcoded download against the ffmpeg
//   command decoding the same file to a WAV file, and against the plain file.
// Rounds take turns, so all meet the same load on a shared machine; medians
// for the first bytes, the best round for the throughputs.
//
// Usage: bench_transcodedstream [minutes of audio, default 5] [rounds, default 7]
// Run it inside scripts/isolated.sh: it listens on loopback. It runs itself
// in a process namespace of its own, so the streams' search for a running
// transcoder finds only the one they started; the store folder and the
// channel names are its own.

#include "appstoredir.h"
#include "audiofiles.h"
#include "logger.h"
#include "processutils.h"
#include "streamwatchdogthread.h"
#include "transcoderclient.h"
#include "zelffmpegstream.h"
#include "zelgaplessstream.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttprequesthandler.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zellibtranscodingstream.h"
#include "zelupnpresult.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// "/t/<name>" transcoded, "/f/<name>" the file itself, from one folder.
class StreamHandler : public ZelHttpRequestHandler
{
public:
    explicit StreamHandler(QString folder)
        : m_folder(std::move(folder))
    { }
    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        const QString path = QString::fromUtf8(request.path);
        const QString file = m_folder + path.mid(2);
        int result = ZelUpnpResult::InternalError;
        if (path.startsWith(QStringLiteral("/t/"))) {
            auto stream = std::make_shared<ZelLibTranscodingStream>(file, 0);
            if (stream->init() == 0)
                result = ZelHttpServer::serveStream(request, context, response, stream, "audio/x-wav");
        } else if (path.startsWith(QStringLiteral("/g/"))) {
            // The file twice, joined, as a gapless album of two tracks.
            auto stream = std::make_shared<ZelGaplessStream>();
            qint64 first = 0, second = 0;
            if (stream->init() == 0 && stream->appendFile(file, first) == 0
                && stream->appendFile(file, second) == 0)
                result = ZelHttpServer::serveStream(request, context, response, stream, "audio/x-wav");
        } else if (path.startsWith(QStringLiteral("/a/"))) {
            // An album of twelve tracks played again: the sizes the first
            // playing measured are known, as the server stores them.
            qint64 known = m_knownSize.loadAcquire();
            if (known == 0) {
                ZelGaplessStream probe;
                if (probe.init() == 0 && probe.appendFile(file, known) == 0)
                    m_knownSize.storeRelease(known);
            }
            auto stream = std::make_shared<ZelGaplessStream>();
            bool added = known > 0 && stream->init() == 0;
            for (int track = 0; added && track < albumTracks; ++track) {
                qint64 size = known;
                added = stream->appendFile(file, size) == 0;
            }
            if (added)
                result = ZelHttpServer::serveStream(request, context, response, stream, "audio/x-wav");
        } else if (path.startsWith(QStringLiteral("/f/"))) {
            result = ZelHttpServer::serveFile(request, context, response, file);
        }
        if (result != ZelUpnpResult::Success)
            response.setStatus(404);
    }

    static constexpr int albumTracks = 12;

private:
    QString m_folder;
    QAtomicInteger<qint64> m_knownSize = 0;
};

struct Download
{
    int status = 0;
    qint64 bytes = 0;
    qint64 firstByteNs = -1;
    qint64 totalNs = 0;
};

// A plain blocking socket, so that the client adds no copy of its own. Stops
// after the first body byte when firstByteOnly.
Download download(quint16 port, const QByteArray &path, bool firstByteOnly)
{
    Download result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    QByteArray head;
    while (true) {
        const ssize_t got = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
        if (got <= 0)
            break;
        qint64 body = got;
        if (result.status == 0) {
            head += QByteArray(buffer.constData(), int(got));
            const int end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            result.status = head.mid(9, 3).toInt();
            body = head.size() - (end + 4);
        }
        if (body > 0 && result.firstByteNs < 0) {
            result.firstByteNs = timer.nsecsElapsed();
            if (firstByteOnly) {
                result.bytes += body;
                break;
            }
        }
        result.bytes += body;
    }
    result.totalNs = timer.nsecsElapsed();
    ::close(fd);
    return result;
}

bool stopTranscoder()
{
    QFile::remove(transcoderStopFilePath());
    QDeadlineTimer deadline(10000);
    while (ZelFfmpegStream::isTranscoderRunning()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The time from starting `flac -d` on the file, writing to a pipe, to its
// first byte of WAV: the decoder's own start and first block, the least a
// transcoded stream's first byte can take.
qint64 flacFirstByteNs(const QString &flac)
{
    QProcess decoder;
    QElapsedTimer timer;
    timer.start();
    decoder.start(QStringLiteral("flac"), { "-d", "-c", "-s", flac });
    if (!decoder.waitForReadyRead(10000))
        return -1;
    const qint64 ns = timer.nsecsElapsed();
    decoder.kill();
    decoder.waitForFinished(5000);
    return ns;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
        : QString();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QString ms(double ns)
{
    return QString::number(ns / 1e6, 'f', 1) + QStringLiteral(" ms");
}

QString mbps(double rate)
{
    return QString::number(rate / 1e6, 'f', 1) + QStringLiteral(" MB/s");
}
} // namespace

int main(int argc, char *argv[])
{
    // The process search must not see another transcoder of the machine.
    if (::getpid() != 1 && !qEnvironmentVariableIsSet("BENCH_OWN_PROCESSES")) {
        qputenv("BENCH_OWN_PROCESSES", "1");
        QList<QByteArray> arguments = { "unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "--" };
        for (int i = 0; i < argc; ++i)
            arguments.append(argv[i]);
        std::vector<char *> pointers;
        for (QByteArray &argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        ::execvp("unshare", pointers.data());
        std::fprintf(stderr, "Cannot run unshare for a process namespace of its own\n");
        return 1;
    }

    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 7;
    TranscoderClient::useOwnChannelNames();
    setAppStoreDir(defaultAppStoreDir());
    QDir().mkpath(appStoreDir());
    Logger::setFileName(appStoreDir() + QStringLiteral("backend.log"));

    QTemporaryDir files;
    const QString flac = files.filePath(QStringLiteral("bench.flac"));
    if (runAudioTool(QStringLiteral("ffmpeg"),
            { "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=%1")
                    .arg(minutes * 60),
                "-ac", "2", "-sample_fmt", "s16", "-c:a", "flac", "-y", flac })
            .isNull()) {
        out() << "Cannot make the fixture\n";
        return 1;
    }
    ZelFfmpegStream::setTranscoderProgramPath(TranscoderClient::programPath());
    StreamWatchdogThread watchdog;

    ZelHttpServer server;
    server.setHandler(std::make_shared<StreamHandler>(files.path() + QLatin1Char('/')));
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        out() << "cannot listen\n";
        return 1;
    }

    const QString reference = files.filePath(QStringLiteral("reference.wav"));
    QList<double> coldFirst, warmFirst, gaplessFirst, albumFirst, plainFirst, flacFirst;
    double floorRate = 0, streamRate = 0, plainRate = 0;
    qint64 wavBytes = 0;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        clock.start();
        if (!convertAudioFile(flac, reference)) {
            out() << "ffmpeg failed\n";
            return 1;
        }
        const qint64 floorNs = clock.nsecsElapsed();
        floorRate = qMax(floorRate, double(QFileInfo(reference).size()) / (double(floorNs) / 1e9));

        if (!stopTranscoder()) {
            out() << "The transcoder did not stop\n";
            return 1;
        }
        const QString load = loadAverage();
        const qint64 flacNs = flacFirstByteNs(flac);
        if (flacNs < 0) {
            out() << "flac -d gave no output\n";
            return 1;
        }
        flacFirst.append(double(flacNs));
        const Download cold = download(server.port(), "/t/bench.flac", true);
        const Download warm = download(server.port(), "/t/bench.flac", true);
        const Download gapless = download(server.port(), "/g/bench.flac", true);
        // The first playing of the album measures its sizes; the second is timed.
        const Download albumFirstPlaying = download(server.port(), "/a/bench.flac", true);
        const Download album = download(server.port(), "/a/bench.flac", true);
        const Download plain = download(server.port(), "/f/bench.flac", true);
        const Download whole = download(server.port(), "/t/bench.flac", false);
        const Download file = download(server.port(), "/f/bench.flac", false);
        if (cold.status != 200 || warm.status != 200 || gapless.status != 200 || plain.status != 200
            || whole.status != 200 || file.status != 200 || albumFirstPlaying.status != 200
            || album.status != 200) {
            out() << "A request failed: " << cold.status << " " << warm.status << " " << gapless.status << " "
                  << albumFirstPlaying.status << " " << album.status << " " << plain.status << " "
                  << whole.status << " " << file.status << "\n";
            return 1;
        }
        coldFirst.append(double(cold.firstByteNs));
        warmFirst.append(double(warm.firstByteNs));
        gaplessFirst.append(double(gapless.firstByteNs));
        albumFirst.append(double(album.firstByteNs));
        plainFirst.append(double(plain.firstByteNs));
        wavBytes = whole.bytes;
        streamRate = qMax(streamRate, double(whole.bytes) / (double(whole.totalNs) / 1e9));
        plainRate = qMax(plainRate, double(file.bytes) / (double(file.totalNs) / 1e9));
        out() << "round " << round + 1 << " (load " << load << "): ffmpeg " << ms(double(floorNs))
              << ", flac -d first byte " << ms(double(flacNs)) << ", first byte cold "
              << ms(double(cold.firstByteNs)) << ", warm " << ms(double(warm.firstByteNs)) << ", gapless "
              << ms(double(gapless.firstByteNs)) << ", album played again " << ms(double(album.firstByteNs))
              << ", whole stream " << ms(double(whole.totalNs)) << "\n";
        out().flush();
    }
    const double plainMedian = median(plainFirst);
    out() << "FLAC of " << minutes << " min, " << QFileInfo(flac).size() << " bytes; WAV " << wavBytes
          << " bytes; " << rounds << " rounds\n";
    out() << "first byte, plain file (floor):         " << ms(plainMedian) << "\n";
    out() << "first byte, flac -d to a pipe (floor):  " << ms(median(flacFirst)) << "\n";
    out() << "first byte, transcoder running:         " << ms(median(warmFirst)) << "  ("
          << QString::number(median(warmFirst) / median(flacFirst), 'f', 2) << "x flac -d; "
          << QString::number(median(warmFirst) / plainMedian, 'f', 0) << "x the plain file; target 50 ms)\n";
    out() << "first byte, gapless, transcoder running: " << ms(median(gaplessFirst)) << "  ("
          << QString::number(median(gaplessFirst) / median(flacFirst), 'f', 2)
          << "x flac -d; target 50 ms)\n";
    out() << "first byte, album of " << StreamHandler::albumTracks
          << " played again:   " << ms(median(albumFirst)) << "  ("
          << QString::number(median(albumFirst) / median(flacFirst), 'f', 2) << "x flac -d; target 50 ms)\n";
    out() << "first byte, transcoder started:         " << ms(median(coldFirst)) << "  ("
          << QString::number(median(coldFirst) / plainMedian, 'f', 0) << "x floor; target 1000 ms)\n";
    out() << "ffmpeg command decoding to WAV (floor): " << mbps(floorRate) << "\n";
    out() << "transcoded stream over HTTP:            " << mbps(streamRate) << "  ("
          << QString::number(streamRate / floorRate, 'f', 2) << "x floor; target 0.9x)\n";
    out() << "plain FLAC file over HTTP:              " << mbps(plainRate) << "  ("
          << QString::number(plainRate / floorRate, 'f', 2) << "x floor)\n";
    stopTranscoder();
    TranscoderClient::removeChannelObjects();
    return 0;
}
