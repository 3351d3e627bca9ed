// Times the UPnP kit's HTTP file serving over loopback against a plain copy
// of the same file (read and write in 1 MiB blocks, page cache warm), with
// and without a range, and runs 50 parallel clients that must all receive
// their file byte for byte while the process's resident memory is watched.
//
// Usage: bench_upnp_http [file size in MiB, default 1024]
// Run it inside scripts/isolated.sh: it listens on loopback.

#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttprequesthandler.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelupnpresult.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// One buffered stream serves the whole run. Only the main thread writes to it, as the client
// threads and the memory watcher report through atomics.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Serves files from one folder. The folder is stored without a trailing slash because the request
// path brings its own: "/big.bin" is simply appended.
class FileHandler : public ZelHttpRequestHandler
{
public:
    explicit FileHandler(QString folder)
        : m_folder(std::move(folder))
    { }
    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        if (ZelHttpServer::serveFile(request, context, response, m_folder + QString::fromUtf8(request.path))
            != ZelUpnpResult::Success)
            response.setStatus(404);
    }

private:
    QString m_folder;
};

// Fills the file with a repeating pattern of period 251, which does not divide the block size, and
// stamps each block so that blocks differ from their neighbours.
void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) % 251);
    for (qint64 written = 0; written < size; written += block.size()) {
        // This is the low byte of the block's number: at offset 2097152 it is 2. The 16 blocks of
        // the small file get 0 to 15, so a block that is swapped or sent twice changes the SHA-1.
        block[0] = char(written >> 20);
        // The loop counts in full blocks, so the last write is cut here to end exactly at size.
        file.write(block.constData(), qMin<qint64>(block.size(), size - written));
    }
}

// Returns bytes per second. Opening the files and allocating the buffer happen before the clock
// starts, as the client's connecting does in download().
double plainCopy(const QString &from, const QString &to)
{
    QFile in(from), outFile(to);
    in.open(QIODevice::ReadOnly);
    outFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        // Both the end of the file (0) and a read error (-1) end the copy.
        if (got <= 0)
            break;
        outFile.write(buffer.constData(), got);
        total += got;
    }
    // Hands what Qt still buffers to the system while the clock runs. It does not wait for the
    // disk.
    outFile.flush();
    return double(total) / (double(timer.nsecsElapsed()) / 1e9);
}

// Downloads path and returns the body's size, the SHA-1 of the body when
// asked, and the throughput in bytes per second.
struct Download
{
    qint64 bytes = 0;
    // When no hash was asked for, this holds the SHA-1 of no data rather than an empty array.
    QByteArray sha1;
    double rate = 0;
    // Stays 0 until the whole response head has arrived, which is also how the receive loop knows
    // that it is still reading the head.
    int status = 0;
};

// The range is a complete header line with its line end, or empty. The request asks the server to
// close the connection, so the body ends where recv() returns 0 and no length has to be parsed.
Download download(quint16 port, const QByteArray &path, const QByteArray &range, bool hash, int bufferSize)
{
    // A plain blocking socket, so that the client adds no copy of its own
    // to what is measured.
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
    // Started after connecting, so the rate covers the request, the server's answer and the body,
    // but not the connection's set-up.
    QElapsedTimer timer;
    timer.start();
    const QByteArray request
        = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + range + "Connection: close\r\n\r\n";
    (void)::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    QCryptographicHash sha(QCryptographicHash::Sha1);
    QByteArray buffer(bufferSize, Qt::Uninitialized);
    QByteArray head;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
        if (got <= 0)
            break;
        if (result.status == 0) {
            // The head may come in several pieces, so they are collected until the blank line
            // shows up.
            head += QByteArray(buffer.constData(), got);
            const int end = head.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            // In "HTTP/1.1 200 OK" the three digits start at offset 9.
            result.status = head.mid(9, 3).toInt();
            // The read that completes the head often carries the first body bytes too. With the
            // blank line at 196 in a read of 65536 bytes, the body starts at 200 and 65336 bytes
            // count.
            const QByteArray first = head.mid(end + 4);
            if (hash)
                sha.addData(first);
            result.bytes += first.size();
            continue;
        }
        if (hash)
            sha.addData(QByteArrayView(buffer.constData(), got));
        result.bytes += got;
    }
    ::close(fd);
    result.rate = double(result.bytes) / (double(timer.nsecsElapsed()) / 1e9);
    result.sha1 = sha.result();
    return result;
}

// Takes the number out of a line such as "VmRSS:   5120 kB". It covers the whole process, so the
// server and the clients are measured together.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

QString gbps(double rate)
{
    return QString::number(rate / 1e9, 'f', 2) + QStringLiteral(" GB/s");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    writeFile(big, size);
    const QString small = dir.filePath(QStringLiteral("small.bin"));
    writeFile(small, 16 << 20);

    ZelHttpServer server;
    server.setHandler(std::make_shared<FileHandler>(dir.path()));
    // Nothing here runs an event loop and download() blocks its caller, so the server has to
    // answer from threads of its own.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        out() << "cannot listen\n";
        return 1;
    }

    // Warm the page cache and take the best of five runs of each.
    plainCopy(big, dir.filePath(QStringLiteral("copy.bin")));
    double copy = 0, whole = 0, ranged = 0;
    for (int run = 0; run < 5; ++run) {
        copy = qMax(copy, plainCopy(big, dir.filePath(QStringLiteral("copy.bin"))));
        whole = qMax(whole, download(server.port(), "/big.bin", {}, false, 1 << 20).rate);
        // The range runs from a quarter of the file to its end: 268435456 onwards for 1024 MiB.
        // Rates are per byte received, so the shorter body still compares with the whole file.
        ranged = qMax(ranged,
            download(server.port(), "/big.bin", "Range: bytes=" + QByteArray::number(size / 4) + "-\r\n",
                false, 1 << 20)
                .rate);
    }
    QFile::remove(dir.filePath(QStringLiteral("copy.bin")));
    out() << "file of " << (size >> 20) << " MiB\n";
    out() << "plain copy:        " << gbps(copy) << "\n";
    out() << "HTTP whole file:   " << gbps(whole) << "  (" << QString::number(whole / copy, 'f', 2)
          << "x copy)\n";
    out() << "HTTP range 1/4-:   " << gbps(ranged) << "  (" << QString::number(ranged / copy, 'f', 2)
          << "x copy)\n";
    out().flush();

    QFile smallFile(small);
    smallFile.open(QIODevice::ReadOnly);
    const QByteArray expected = QCryptographicHash::hash(smallFile.readAll(), QCryptographicHash::Sha1);
    smallFile.close();
    constexpr int clients = 50;
    std::atomic<int> exact { 0 };
    std::atomic<bool> running { true };
    std::atomic<qint64> peak { 0 };
    // Taken before the watcher and the clients exist, so that the growth includes their threads
    // and the 64 KiB receive buffer each client holds.
    const qint64 before = residentKiB();
    QThread *watcher = QThread::create([&] {
        while (running) {
            // Only this thread writes the peak, so a separate load and store lose no update.
            peak = qMax(peak.load(), residentKiB());
            QThread::msleep(5);
        }
    });
    watcher->start();
    QElapsedTimer timer;
    timer.start();
    QList<QThread *> threads;
    for (int i = 0; i < clients; ++i) {
        // The lambda refers to locals of main, which is sound because each thread is waited for
        // below, before they go out of scope.
        threads.append(QThread::create([&] {
            const Download got = download(server.port(), "/small.bin", {}, true, 64 * 1024);
            if (got.status == 200 && got.sha1 == expected)
                ++exact;
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        // A QThread must have finished before it is deleted.
        thread->wait();
        delete thread;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Cleared only after the last client is done, so the watcher samples the whole parallel phase.
    // It then ends after its current sleep.
    running = false;
    watcher->wait();
    delete watcher;
    out() << clients << " parallel clients of 16 MiB: " << exact.load() << " byte-exact in "
          << QString::number(seconds, 'f', 2) << " s; resident memory grew by "
          << QString::number(double(peak.load() - before) / 1024.0, 'f', 1) << " MB\n";
    // Only the parallel check decides the exit code; the throughputs are just printed.
    return exact.load() == clients ? 0 : 1;
}
