/*
 * Drives a ZelHttpServer over loopback connections: tests send raw request bytes and check the
 * status, headers, body and fate of the connection, and refusedFilePaths() calls serveFile()
 * directly instead. A new server with a file-serving handler is started before every test row, and
 * a test that needs other behaviour calls serve() again with its own lambda, which replaces that
 * server. Handlers run on the server's threads while the test thread talks to it through a client,
 * so what both sides touch at the same time is atomic or guarded by semaphores. Other results are
 * plain locals, read after the answer has arrived. Streams report to a log owned by the test,
 * which therefore waits for their release before it returns.
 */
#include "plainsocket.h"
#include "processmemory.h"
#include "rawhttpclient.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttprequesthandler.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelinputstream.h"
#include "zelupnpresult.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Handler = std::function<void(const ZelHttpRequest &, const ZelHttpRequestContext &, ZelHttpResponse &)>;

// Turns a callable into a request handler, so that a test can write the behaviour of its server in
// place. Test lambdas capture locals by reference, so those locals must live for as long as
// requests can still reach the handler.
class FunctionHandler : public ZelHttpRequestHandler
{
public:
    explicit FunctionHandler(Handler handler)
        : m_handler(std::move(handler))
    { }
    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override
    {
        m_handler(request, context, response);
    }

private:
    Handler m_handler;
};

// Counts what the server does with a stream: the furthest byte it asked
// for, reads past the end, seeks and the release.
struct StreamLog
{
    // Holds the position after the latest successful read, one past the last byte delivered.
    // Without a seek backwards that is also the highest position reached.
    std::atomic<qint64> furthest { 0 };
    std::atomic<int> readsPastEnd { 0 };
    std::atomic<int> seeks { 0 };
    // Set by the destructor of the stream, so it turns true when the last shared pointer to it
    // goes away.
    std::atomic<bool> released { false };
};

// A stream of size bytes whose byte i is (i * 7) % 251; reads deliver at most
// 1000 bytes at a time, as a transcoder's do.
class PatternStream : public ZelInputStream
{
public:
    // With sizeFails set only getSize() reports a failure; reading and seeking still work. The log
    // is borrowed and must outlive the stream.
    PatternStream(quint64 size, StreamLog *log, bool sizeFails = false)
        : m_size(size)
        , m_log(log)
        , m_sizeFails(sizeFails)
    { }
    ~PatternStream() override { m_log->released = true; }

    int read(char *buffer, qint64 maxBytes, qint64 *bytesRead) override
    {
        *bytesRead = 0;
        // The test is >= because seek() accepts any position; it also keeps the unsigned
        // subtraction below from wrapping. Reaching the end is reported as a failure, not as a
        // successful read of zero bytes, so a reader has to stop by counting.
        if (m_position >= m_size) {
            ++m_log->readsPastEnd;
            return ZelUpnpResult::ReadFailed;
        }
        // The smallest of the request, 1000 and what is left. In a stream of 131073 bytes the read
        // at 131000 gives 73 bytes, however many more were asked for.
        const qint64 count
            = qint64(qMin<quint64>(quint64(qMin<qint64>(maxBytes, 1000)), m_size - m_position));
        // The value depends on the absolute position, not on the place in the buffer, so data from
        // a wrong offset shows up. Byte 150000, for example, is 1050000 % 251 = 67.
        for (qint64 i = 0; i < count; ++i)
            buffer[i] = char(((m_position + quint64(i)) * 7) % 251);
        m_position += quint64(count);
        m_log->furthest = qint64(m_position);
        *bytesRead = count;
        return ZelUpnpResult::Success;
    }
    int seek(quint64 position) override
    {
        // Counts every call, even one to the current position, so a test can demand that no seek
        // happened at all.
        ++m_log->seeks;
        m_position = position;
        return ZelUpnpResult::Success;
    }
    int tell(quint64 &position) override
    {
        position = m_position;
        return ZelUpnpResult::Success;
    }
    int getSize(quint64 &size) override
    {
        // The size is filled in even when the call fails, so a caller must go by the result and
        // not by the value.
        size = m_size;
        return m_sizeFails ? ZelUpnpResult::ReadFailed : ZelUpnpResult::Success;
    }
    int getAvailable(quint64 &available) override
    {
        available = m_size - m_position;
        return ZelUpnpResult::Success;
    }

    // Computes the bytes a correct answer must hold from the same formula as read(), without a
    // stream. The pattern repeats every 251 bytes, so one lost or doubled read of 1000 bytes
    // shifts it by 247 and is noticed.
    static QByteArray expected(quint64 first, quint64 length)
    {
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        for (quint64 i = 0; i < length; ++i)
            bytes[qsizetype(i)] = char(((first + i) * 7) % 251);
        return bytes;
    }

private:
    quint64 m_size;
    quint64 m_position = 0;
    StreamLog *m_log;
    bool m_sizeFails;
};

} // namespace

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around each test
// function and each row of its data. A slot ending in _data supplies the rows for the one with the
// same name.
class TestZelHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void ranges_data();
    void ranges();
    void headHasNoBody();
    void notModified();
    void refusedFilePaths_data();
    void refusedFilePaths();
    void anyMethodReachesHandler();
    void requestContext();
    void streamRangeThroughSeek();
    void streamWholeNeverPastEnd();
    void streamSizeFailureRefused();
    void disconnectMidStreamReleases();
    void oversizeHeaderClosed();
    void badRequests_data();
    void badRequests();
    void keepAliveAndBody();
    void longBodyKeepsTheConnection();
    void parallelDownloads();
    void connectionLimit();
    void chunkSizeNearItsLimitRefused();
    void halfClosedPeersLeaveOthersAlone();
    void peersCannotTakeEveryConnection_data();
    void peersCannotTakeEveryConnection();

private:
    // Must be called before a client connects, because it replaces the server and with it the
    // port.
    void serve(Handler handler, const ZelHttpServerLimits &limits = ZelHttpServerLimits());
    QByteArray get(const QByteArray &path, const QByteArray &extra = {});

    // Removes the folder and the file in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_file;
    // The same bytes as the file on disk, kept for comparison; nothing changes them after
    // initTestCase(), so threads may read them together.
    QByteArray m_content;
    std::unique_ptr<ZelHttpServer> m_server;
};

// Writes the file once for all tests. Its bytes repeat every 253 positions, so a range cut at a
// slightly wrong offset does not compare equal.
void TestZelHttpServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("song.mp3"));
    m_content.resize(300000);
    for (int i = 0; i < m_content.size(); ++i)
        m_content[i] = char((i * 31) % 253);
    // The file is closed when this local goes out of scope, which flushes the bytes before a test
    // can fetch them.
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_content);
}

// Gives each test row a server of its own. The path /song stands for the test file and any other
// path is taken as a file name. serveFile() leaves a refused response untouched, so the handler
// has to set the 404 itself.
void TestZelHttpServer::init()
{
    serve([this](const ZelHttpRequest &request, const ZelHttpRequestContext &context,
              ZelHttpResponse &response) {
        const QString path = request.path == "/song" ? m_file : QString::fromUtf8(request.path);
        if (ZelHttpServer::serveFile(request, context, response, path) != ZelUpnpResult::Success)
            response.setStatus(404, "Not found");
    });
}

// Runs after a failed test as well, so no server or connection is carried over into the next row.
void TestZelHttpServer::cleanup()
{
    m_server.reset();
}

void TestZelHttpServer::serve(Handler handler, const ZelHttpServerLimits &limits)
{
    // The old server goes first, and its connections and handler with it, before the new one
    // starts to listen.
    m_server.reset();
    m_server = std::make_unique<ZelHttpServer>(limits);
    m_server->setHandler(std::make_shared<FunctionHandler>(std::move(handler)));
    // Port 0 lets the system choose a free port, so tests must ask the server for port() and
    // cannot assume a fixed number.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

// The columns first and last are the inclusive byte positions expected in the body. Rows that
// expect 416 carry -1 in both, which ranges() never uses.
void TestZelHttpServer::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    // The file has 300000 bytes, so its last position is 299999.
    const qint64 end = 299999;
    QTest::newRow("none") << QByteArray() << 200 << qint64(0) << end;
    QTest::newRow("first byte") << QByteArray("bytes=0-0") << 206 << qint64(0) << qint64(0);
    QTest::newRow("middle") << QByteArray("bytes=1000-70999") << 206 << qint64(1000) << qint64(70999);
    QTest::newRow("open end") << QByteArray("bytes=299000-") << 206 << qint64(299000) << end;
    // A suffix counts from the end: 300000 - 500 = 299500 is the first byte sent.
    QTest::newRow("suffix") << QByteArray("bytes=-500") << 206 << qint64(299500) << end;
    // A suffix longer than the file starts at byte 0 and is still answered as a range with 206,
    // not as a plain 200.
    QTest::newRow("suffix longer than file") << QByteArray("bytes=-900000") << 206 << qint64(0) << end;
    QTest::newRow("end past size clamped") << QByteArray("bytes=5-999999999") << 206 << qint64(5) << end;
    QTest::newRow("last byte") << QByteArray("bytes=299999-299999") << 206 << end << end;
    QTest::newRow("start past end") << QByteArray("bytes=300000-") << 416 << qint64(-1) << qint64(-1);
    // A suffix of no bytes selects nothing, so it is refused rather than answered with an empty
    // body.
    QTest::newRow("suffix zero") << QByteArray("bytes=-0") << 416 << qint64(-1) << qint64(-1);
    QTest::newRow("reversed") << QByteArray("bytes=500-400") << 416 << qint64(-1) << qint64(-1);
    QTest::newRow("start overflows 64 bits")
        << QByteArray("bytes=99999999999999999999-") << 416 << qint64(-1) << qint64(-1);
    // The end is 2 to the power of 64, one more than an unsigned 64-bit number holds. It is
    // refused, while an end that is merely past the file, as in the row with 999999999, is cut to
    // the last byte.
    QTest::newRow("end overflows 64 bits")
        << QByteArray("bytes=0-18446744073709551616") << 416 << qint64(-1) << qint64(-1);
    // A list of ranges is not an error: the header is passed over and the whole file comes with
    // 200.
    QTest::newRow("several ranges give everything")
        << QByteArray("bytes=0-9,20-29") << 200 << qint64(0) << end;
    QTest::newRow("unit in another case") << QByteArray("Bytes=0-99") << 206 << qint64(0) << qint64(99);
    QTest::newRow("unit in capitals")
        << QByteArray("BYTES=1000-70999") << 206 << qint64(1000) << qint64(70999);
    QTest::newRow("other unit gives everything") << QByteArray("items=0-9") << 200 << qint64(0) << end;
}

// Sends one request for each row. An empty range means no Range header at all, not a header with
// an empty value.
void TestZelHttpServer::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);

    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply = client.exchange(
        httpRequest("GET", "/song", range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n"));
    QVERIFY(reply.complete);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
    // A refused range names the full size, so that the client can ask again, and has no body. The
    // return keeps the -1 positions out of the arithmetic below.
    if (status == 416) {
        QCOMPARE(reply.header("Content-Range"), QByteArray("bytes */300000"));
        QVERIFY(reply.body.isEmpty());
        return;
    }
    // Both ends are inclusive, hence the + 1: bytes=1000-70999 gives 70000 bytes.
    QCOMPARE(reply.header("Content-Length").toLongLong(), last - first + 1);
    QVERIFY(reply.body == m_content.mid(first, last - first + 1));
    if (status == 206)
        QCOMPARE(reply.header("Content-Range"),
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + "/300000");
    else
        QVERIFY(!reply.hasHeader("Content-Range"));
    QCOMPARE(reply.header("Content-Type"), QByteArray("audio/mpeg"));
}

// A HEAD answer must name the length that GET would have, 300000, and send none of those bytes.
// Only a second request on the same connection can prove the latter, as stray bytes would be read
// as its answer.
void TestZelHttpServer::headHasNoBody()
{
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply head = client.exchange(httpRequest("HEAD", "/song"), false);
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("Content-Length"), QByteArray("300000"));
    // The next answer on the same connection starts right after the head:
    // nothing of a body came in between.
    const RawHttpReply next = client.exchange(httpRequest("GET", "/song", "Range: bytes=0-3\r\n"));
    QCOMPARE(next.status, 206);
    QCOMPARE(next.body, m_content.left(4));
}

// Sends the server's own Last-Modified value back to it, which must count as unchanged and give
// 304. This holds only if the date is written and read with the same precision.
void TestZelHttpServer::notModified()
{
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply first = client.exchange(httpRequest("GET", "/song"));
    const QByteArray modified = first.header("Last-Modified");
    QVERIFY(modified.endsWith(" GMT"));
    const RawHttpReply again
        = client.exchange(httpRequest("GET", "/song", "If-Modified-Since: " + modified + "\r\n"));
    QCOMPARE(again.status, 304);
    QVERIFY(again.body.isEmpty());
    // The file was written during this run, so it is newer than this date and must come in full.
    const RawHttpReply older = client.exchange(
        httpRequest("GET", "/song", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
    QCOMPARE(older.status, 200);
    QCOMPARE(older.body.size(), m_content.size());
}

void TestZelHttpServer::refusedFilePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("absent.mp3"));
    // This path leads to the real song.mp3, so a refusal can only be due to the parent element and
    // not to a missing file.
    QTest::newRow("parent element") << m_dir.filePath(QStringLiteral("sub/../song.mp3"));
    QTest::newRow("folder") << m_dir.path();
    QTest::newRow("empty") << QString();
}

// Calls serveFile() without a server or connection, to see the response exactly as a refusal
// leaves it.
void TestZelHttpServer::refusedFilePaths()
{
    QFETCH(QString, path);
    // Without this folder the row with the parent element would fail to resolve, and would be
    // refused for the wrong reason.
    QDir().mkpath(m_dir.filePath(QStringLiteral("sub")));
    ZelHttpRequest request;
    request.method = "GET";
    ZelHttpResponse response;
    // Set beforehand so that the checks below can tell an untouched response from one that was
    // cleared or added to.
    response.setHeader("Accept-Ranges", "bytes");
    QVERIFY(
        ZelHttpServer::serveFile(request, ZelHttpRequestContext(), response, path) != ZelUpnpResult::Success);
    // After a refusal the status is still the default 200, there is no entity and the one header
    // set above is alone. A caller relies on this to choose its own error answer.
    QCOMPARE(response.statusCode(), 200);
    QVERIFY(!response.hasEntity());
    QCOMPARE(response.headers().count(), 1);
}

// The handler sees the method exactly as sent, "get" in small letters included, and its status,
// reason and headers are passed on to the client even with an error status.
void TestZelHttpServer::anyMethodReachesHandler()
{
    QList<QByteArray> methods;
    serve([&](const ZelHttpRequest &request, const ZelHttpRequestContext &, ZelHttpResponse &response) {
        methods.append(request.method);
        response.setHeader("Accept-Ranges", "bytes");
        response.setStatus(500, "Internal Server Error");
    });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply put = client.exchange("PUT /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc");
    QCOMPARE(put.status, 500);
    QCOMPARE(put.reason, QByteArray("Internal Server Error"));
    QCOMPARE(put.header("Accept-Ranges"), QByteArray("bytes"));
    // Succeeds only if the three body bytes of the PUT were consumed; left in the connection,
    // "abc" would stand in front of this request line.
    const RawHttpReply lower = client.exchange(httpRequest("get", "/x"));
    QCOMPARE(lower.status, 500);
    QCOMPARE(methods, QList<QByteArray>({ "PUT", "get" }));
}

// Checks what the handler is told about a request. The values are copied out and compared on the
// test thread, after the reply shows that the handler has finished.
void TestZelHttpServer::requestContext()
{
    ZelHttpRequest seen;
    ZelHttpRequestContext seenContext;
    serve(
        [&](const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response) {
            seen = request;
            seenContext = context;
            response.setBody("ok", "text/plain");
        });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply = client.exchange(
        "GET /All%20Tracks/a%2Fb/../5.track.flac?x=1 HTTP/1.0\r\nHost: 127.0.0.1:9\r\nUser-Agent: vlc\r\n"
        "X-B: 2\r\nx-a: 1\r\n\r\n");
    QCOMPARE(reply.status, 200);
    // The path is neither decoded nor normalised: %20, %2F and the /../ element arrive as sent.
    // Only the query is split off at the question mark.
    QCOMPARE(seen.path, QByteArray("/All%20Tracks/a%2Fb/../5.track.flac"));
    QCOMPARE(seen.query, QByteArray("x=1"));
    QCOMPARE(seen.protocol, QByteArray("HTTP/1.0"));
    // The address is built from the Host header, which says port 9 here, and not from the port the
    // server really listens on.
    QCOMPARE(seen.url, QByteArray("http://127.0.0.1:9/All%20Tracks/a%2Fb/../5.track.flac?x=1"));
    // The four fields keep the order and the spelling in which they were sent, so X-B is at index
    // 2 and x-a at index 3. Lookup by name ignores case, as the user-agent check shows.
    QCOMPARE(seen.headers.fields().size(), 4);
    QCOMPARE(seen.headers.fields().at(2).first, QByteArray("X-B"));
    QCOMPARE(seen.headers.fields().at(3).first, QByteArray("x-a"));
    QCOMPARE(seenContext.localAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(seenContext.remoteAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(seenContext.headers.value("user-agent"), QByteArray("vlc"));
    // HTTP/1.0 without keep-alive closes after the answer.
    QVERIFY(client.closedByPeer());
}

// A range that starts late must be reached by a single seek, not by reading and dropping the
// 150000 bytes before it. What remains is 200000 - 150000 = 50000 bytes.
void TestZelHttpServer::streamRangeThroughSeek()
{
    StreamLog log;
    serve(
        [&](const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response) {
            ZelHttpServer::serveStream(
                request, context, response, std::make_shared<PatternStream>(200000, &log), "audio/x-wav");
        });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply = client.exchange(httpRequest("GET", "/t", "Range: bytes=150000-\r\n"));
    QCOMPARE(reply.status, 206);
    QCOMPARE(reply.header("Content-Range"), QByteArray("bytes 150000-199999/200000"));
    QCOMPARE(reply.header("Content-Type"), QByteArray("audio/x-wav"));
    QVERIFY(reply.body == PatternStream::expected(150000, 50000));
    QCOMPARE(log.seeks.load(), 1);
    // The client can have the whole body before the server lets go of the stream, so this waits.
    // Once it is released no more reads can follow and the count below is final; the stream's
    // destructor also writes to the local log.
    QTRY_VERIFY(log.released);
    QCOMPARE(log.readsPastEnd.load(), 0);
}

// A read at the end of PatternStream fails, so the server has to stop by the size and must not
// read until an error comes. The length of 128 KiB plus one byte divides evenly neither by 1000
// nor by a buffer of a power of two.
void TestZelHttpServer::streamWholeNeverPastEnd()
{
    StreamLog log;
    serve(
        [&](const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response) {
            ZelHttpServer::serveStream(
                request, context, response, std::make_shared<PatternStream>(131073, &log), "audio/x-wav");
        });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply = client.exchange(httpRequest("GET", "/t"));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body == PatternStream::expected(0, 131073));
    QTRY_VERIFY(log.released);
    QCOMPARE(log.furthest.load(), qint64(131073));
    QCOMPARE(log.readsPastEnd.load(), 0);
    // The whole stream starts where a new stream already stands, so no seek may happen.
    QCOMPARE(log.seeks.load(), 0);
}

// When the size cannot be read, serveStream() must return the stream's own error code and leave
// the answer to the handler.
void TestZelHttpServer::streamSizeFailureRefused()
{
    StreamLog log;
    int result = 0;
    serve(
        [&](const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response) {
            result = ZelHttpServer::serveStream(
                request, context, response, std::make_shared<PatternStream>(1000, &log, true), "audio/x-wav");
            if (result != ZelUpnpResult::Success)
                response.setStatus(404, "Not found");
        });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply = client.exchange(httpRequest("GET", "/t"));
    QCOMPARE(result, ZelUpnpResult::ReadFailed);
    QCOMPARE(reply.status, 404);
    QVERIFY(reply.body.isEmpty());
    // A plain check without waiting: the handler's temporary pointer ends with the serveStream()
    // call, so a refused stream that nobody kept is gone before the 404 goes out.
    QVERIFY(log.released);
}

// The stream of 2 to the power of 40 bytes cannot be sent to its end within the test, so a release
// can only come from the server noticing that the client has left.
void TestZelHttpServer::disconnectMidStreamReleases()
{
    StreamLog log;
    serve(
        [&](const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response) {
            ZelHttpServer::serveStream(request, context, response,
                std::make_shared<PatternStream>(Q_UINT64_C(1) << 40, &log), "audio/x-wav");
        });
    {
        RawHttpClient client;
        QVERIFY(client.connectTo(m_server->port()));
        QVERIFY(client.send(httpRequest("GET", "/t")));
        // Waits for the first bytes of the answer, so that the abort falls in the middle of the
        // transfer and not before it.
        QVERIFY(client.socket().waitForReadyRead(5000));
        client.socket().abort();
    }
    // The server notices the closed connection in its own time, so both the stream and the
    // connection count are polled.
    QTRY_VERIFY_WITH_TIMEOUT(log.released, 10000);
    QTRY_COMPARE(m_server->activeConnections(), 0);
}

// A single field of 40000 bytes goes over the limit for the request head. After the 431 the
// connection must close, as the rest of the request is not going to be read as a new one.
void TestZelHttpServer::oversizeHeaderClosed()
{
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply
        = client.exchange(httpRequest("GET", "/song", "X-Big: " + QByteArray(40000, 'a') + "\r\n"));
    QCOMPARE(reply.status, 431);
    QVERIFY(client.closedByPeer());
}

// Each row is a request that has to be refused before a handler matters, with the status expected
// for it.
void TestZelHttpServer::badRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("no protocol") << QByteArray("GET /song\r\n\r\n") << 400;
    QTest::newRow("unknown protocol") << QByteArray("GET /song HTTP/2.0\r\n\r\n") << 505;
    // An overlong request line has a status of its own, 414, distinct from the 431 for overlong
    // header fields.
    QTest::newRow("long request line") << "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n" << 414;
    QTest::newRow("header without colon") << QByteArray("GET /song HTTP/1.1\r\nbroken\r\n\r\n") << 400;
    QTest::newRow("folded header") << QByteArray("GET /song HTTP/1.1\r\nA: b\r\n c\r\n\r\n") << 400;
    // The 101 short fields come to 900 bytes in all, so it is their number that is refused and not
    // their size.
    QByteArray many = "GET /song HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("too many fields") << many + "\r\n" << 431;
    // Only the head is sent. The refusal must come from the declared length, without waiting for a
    // body that never arrives.
    QTest::newRow("body too large") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n")
                                    << 413;
    QTest::newRow("bad length") << QByteArray("POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
    // With two different lengths the end of the body, and so the start of the next request, is
    // ambiguous.
    QTest::newRow("two lengths") << QByteArray(
        "POST /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                 << 400;
    QTest::newRow("unknown coding") << QByteArray("POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n")
                                    << 501;
    // Refused on the size line alone, as no chunk data follows it.
    QTest::newRow("huge chunk") << QByteArray(
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFF\r\n")
                                << 413;
}

// After a malformed request the server cannot know where the next one starts, so every refusal
// must announce the close and then carry it out.
void TestZelHttpServer::badRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpReply reply = client.exchange(request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    QVERIFY(client.closedByPeer());
}

// Sends three bodies in different framings over one connection. Each later answer is right only if
// the request before it was consumed to its last byte.
void TestZelHttpServer::keepAliveAndBody()
{
    QList<QByteArray> bodies;
    serve([&](const ZelHttpRequest &request, const ZelHttpRequestContext &, ZelHttpResponse &response) {
        bodies.append(request.body);
        response.setBody(request.body.toUpper(), "text/plain");
    });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    QCOMPARE(client.exchange("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello").body, QByteArray("HELLO"));
    // The chunks of 3 and 2 bytes join to "abcde". The extension after the semicolon and the
    // trailer field must be consumed but stay out of the body.
    QCOMPARE(
        client
            .exchange("POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n"
                      "Trailer: 1\r\n\r\n")
            .body,
        QByteArray("ABCDE"));
    const RawHttpReply continued
        = client.exchange("POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok");
    // The interim 100 is read as a reply of its own, and the real answer needs a second read. The
    // handler is not called for the interim one, hence three bodies in total.
    QCOMPARE(continued.status, 100);
    QCOMPARE(client.read().body, QByteArray("OK"));
    QCOMPARE(bodies.size(), 3);
}

// A body of several hundred KiB goes out apart from its head; the framing of
// the answers after it on the same connection must not notice.
void TestZelHttpServer::longBodyKeepsTheConnection()
{
    QByteArray longBody;
    // Counting numbers make a text that does not repeat, so a block that is lost, doubled or out
    // of place is noticed.
    for (int i = 0; longBody.size() < 300 * 1024; ++i)
        longBody += QByteArray::number(i) + ' ';
    serve([&](const ZelHttpRequest &request, const ZelHttpRequestContext &, ZelHttpResponse &response) {
        response.setBody(request.path == "/long" ? longBody : QByteArray("short"), "text/plain");
    });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    // The second round puts a long body after a short one on the same connection, an order the
    // first round does not cover.
    for (int round = 0; round < 2; ++round) {
        const RawHttpReply reply = client.exchange(httpRequest("GET", "/long"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Length"), QByteArray::number(longBody.size()));
        QVERIFY(reply.body == longBody);
        const RawHttpReply head = client.exchange(httpRequest("HEAD", "/long"), false);
        QCOMPARE(head.header("Content-Length"), QByteArray::number(longBody.size()));
        QCOMPARE(client.exchange(httpRequest("GET", "/short")).body, QByteArray("short"));
    }
    // Any byte beyond the declared lengths would still be waiting here.
    QVERIFY(client.pending().isEmpty());
}

// Fifty threads fetch the same file at once, each on its own connection, and compare hashes. A
// client that cannot connect or gets wrong bytes just does not count, so the final comparison
// catches both.
void TestZelHttpServer::parallelDownloads()
{
    constexpr int clients = 50;
    const QByteArray expected = QCryptographicHash::hash(m_content, QCryptographicHash::Sha1);
    std::atomic<int> exact { 0 };
    QList<QThread *> threads;
    const quint16 port = m_server->port();
    for (int i = 0; i < clients; ++i) {
        // Apart from the port everything is captured by reference, so the threads must be joined
        // before this function returns.
        threads.append(QThread::create([&, port] {
            RawHttpClient client;
            if (!client.connectTo(port))
                return;
            const RawHttpReply reply = client.exchange(httpRequest("GET", "/song"));
            if (reply.status == 200
                && QCryptographicHash::hash(reply.body, QCryptographicHash::Sha1) == expected)
                ++exact;
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCOMPARE(exact.load(), clients);
}

// At the limit with every connection being answered, one more gets 503.
void TestZelHttpServer::connectionLimit()
{
    ZelHttpServerLimits limits;
    limits.maxConnections = 2;
    // Each handler releases answering once it has begun and then blocks on answer. The test
    // thereby knows when both connections are busy and decides when they finish.
    QSemaphore answering;
    QSemaphore answer;
    serve(
        [&](const ZelHttpRequest &, const ZelHttpRequestContext &, ZelHttpResponse &response) {
            answering.release();
            answer.acquire();
            response.setBody("x", "text/plain");
        },
        limits);
    // If a check below fails and returns early, this still frees the two blocked handlers, so that
    // the server can be torn down. It is declared after the semaphores and so runs before they are
    // destroyed.
    auto answerAll = qScopeGuard([&] { answer.release(2); });
    RawHttpClient first, second, third;
    QVERIFY(first.connectTo(m_server->port()));
    QVERIFY(second.connectTo(m_server->port()));
    QVERIFY(first.send(httpRequest("GET", "/")));
    QVERIFY(second.send(httpRequest("GET", "/")));
    // Both requests must be inside the handler before the third client comes; an idle connection
    // could be closed to make room for it instead.
    QVERIFY(answering.tryAcquire(2, 30000));
    QCOMPARE(m_server->activeConnections(), 2);
    QVERIFY(third.connectTo(m_server->port()));
    // The third client has sent nothing: the 503 comes in answer to the connection itself.
    QCOMPARE(third.read().status, 503);
    QVERIFY(third.closedByPeer());
    // The permits are given on the next line instead, so the guard must not give them a second
    // time.
    answerAll.dismiss();
    answer.release(2);
    QCOMPARE(first.read().status, 200);
    QCOMPARE(second.read().status, 200);
}

// A chunk of one byte and then a size near the top of its range: the sum
// of the two must never be formed. The server answers 413 at once and holds
// nothing for it; were it to keep reading, the size lines that follow must
// not pile up in memory either.
void TestZelHttpServer::chunkSizeNearItsLimitRefused()
{
    std::atomic<int> handled { 0 };
    serve([&](const ZelHttpRequest &, const ZelHttpRequestContext &, ZelHttpResponse &response) {
        ++handled;
        response.setBody("x", "text/plain");
    });
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    // The connection's thread is there before memory is measured.
    QCOMPARE(client.exchange(httpRequest("GET", "/")).status, 200);
    // The peak must start again from here, or memory used by earlier tests would count as growth.
    resetPeakMemory();
    const qint64 before = statusBytes("VmRSS");
    QVERIFY(before > 0);

    // This is 2 to the power of 63 minus 1, the largest signed 64-bit number; adding the one byte
    // already received would overflow it.
    const QByteArray sizeLine = "7fffffffffffffff\r\n";
    QVERIFY(client.send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "1\r\nX\r\n"
        + sizeLine));
    RawHttpReply reply = client.read(true, 5000);
    // Reached only if no complete answer came within the wait. It then sends up to 100 batches of
    // 1000 size lines, stopping once the connection is down.
    if (!reply.complete) {
        const QByteArray lines = sizeLine.repeated(1000);
        for (int round = 0; round < 100 && client.socket().state() == QAbstractSocket::ConnectedState;
             ++round)
            client.send(lines);
        reply = client.read(true, 5000);
    }
    QCOMPARE(reply.status, 413);
    QVERIFY(client.closedByPeer());
    // Only the GET before the measurement reached the handler; the refused POST must not.
    QCOMPARE(handled.load(), 1);
    // The peak is compared, not the present use, so memory that was taken and given back in
    // between counts too. The client shares the process and is included.
    const qint64 grown = statusBytes("VmHWM") - before;
    QVERIFY2(grown < 2 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
}

// Peers that send half a request head and end their stream make the server
// refuse them; the refusal must reach them and no one else, while other
// clients fetch documents and unrelated sockets of the process (a ping
// service here) come and go.
void TestZelHttpServer::halfClosedPeersLeaveOthersAlone()
{
    // A little over 3000 bytes of numbered items, so that bytes mixed in from another answer
    // cannot go unnoticed.
    QByteArray document;
    for (int i = 0; document.size() < 3000; ++i)
        document += "<item id=\"" + QByteArray::number(i) + "\"/>";
    serve([&](const ZelHttpRequest &, const ZelHttpRequestContext &, ZelHttpResponse &response) {
        response.setBody(document, "text/xml");
    });
    const quint16 port = m_server->port();
    // The refusal is compared byte for byte, so extra, missing or foreign bytes all count as
    // wrong.
    const QByteArray refusal = "HTTP/1.1 408 " + ZelHttpResponse::standardReason(408)
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    // The ping service: answers "pong" to each connection and closes it.
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listening >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QVERIFY(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0);
    QVERIFY(::listen(listening, 64) == 0);
    // The address was bound with port 0, so the port the system chose has to be read back.
    QVERIFY(::getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const quint16 pingPort = ntohs(address.sin_port);

    std::atomic<bool> stop { false };
    // A flag apart from stop, because the ping service has to go on answering until the last
    // client thread has ended.
    std::atomic<bool> stopService { false };
    std::atomic<int> refused { 0 }, fetched { 0 }, pinged { 0 }, wrong { 0 };
    QByteArray firstWrong;
    QMutex wrongMutex;
    // Counts every wrong answer but keeps only the text of the first. The atomic increment lets
    // exactly one thread see 0, and the text is read only after the threads are joined.
    auto fault = [&](const QByteArray &what) {
        if (wrong++ == 0) {
            QMutexLocker locker(&wrongMutex);
            firstWrong = what.left(300);
        }
    };
    // Serves until every client has finished.
    QThread *service = QThread::create([&] {
        // The poll ends after 100 ms at the latest, so the flag is seen even when nobody connects.
        while (!stopService) {
            pollfd fd { listening, POLLIN, 0 };
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            // The whole "ping\n" is read before the close, because closing a socket with unread
            // data can reset the connection and lose the answer.
            char ping[5];
            if (::recv(accepted, ping, sizeof(ping), MSG_WAITALL) == sizeof(ping))
                PlainSocket::sendWhole(accepted, "pong\n");
            ::close(accepted);
        }
    });
    service->start();
    QList<QThread *> threads;
    for (int i = 0; i < 4; ++i) {
        threads.append(QThread::create([&] {
            while (!stop) {
                const int descriptor = PlainSocket::connectFrom("127.0.0.1", port);
                if (descriptor < 0 || !PlainSocket::sendWhole(descriptor, "GET /desc HTTP/1.1\r\nHost: 12")) {
                    fault("half request not sent");
                } else {
                    ::shutdown(descriptor, SHUT_WR);
                    // Only the sending side was shut down, so the refusal can still be read until
                    // the server closes.
                    const QByteArray answer = PlainSocket::readToEnd(descriptor);
                    answer == refusal ? void(++refused) : fault("half request: " + answer);
                }
                ::close(descriptor);
            }
        }));
        threads.append(QThread::create([&] {
            while (!stop) {
                // A failed connection or send leaves the answer empty, which is counted as wrong
                // below.
                const int descriptor = PlainSocket::connectFrom("127.0.0.1", port);
                const QByteArray answer = descriptor >= 0
                        && PlainSocket::sendWhole(
                            descriptor, "GET /desc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    ? PlainSocket::readToEnd(descriptor)
                    : QByteArray();
                ::close(descriptor);
                const int end = answer.indexOf("\r\n\r\n");
                answer.startsWith("HTTP/1.1 200 OK\r\n") && end > 0 && answer.mid(end + 4) == document
                    ? void(++fetched)
                    : fault("document: " + answer);
            }
        }));
    }
    // The system gives out the number of a closed descriptor again. Were the server to write to or
    // close one it no longer owns, it could hit one of these sockets, and the ping would go wrong.
    for (int i = 0; i < 2; ++i) {
        threads.append(QThread::create([&] {
            while (!stop) {
                const int descriptor = PlainSocket::connectFrom("127.0.0.1", pingPort);
                const QByteArray answer = descriptor >= 0 && PlainSocket::sendWhole(descriptor, "ping\n")
                    ? PlainSocket::readToEnd(descriptor)
                    : QByteArray();
                ::close(descriptor);
                answer == "pong\n" ? void(++pinged) : fault("ping: " + answer);
            }
        }));
    }
    for (QThread *thread : std::as_const(threads))
        thread->start();
    QThread::sleep(10);
    // The clients are stopped and joined first and the service after them, otherwise a last ping
    // could stay unanswered and count as wrong. All of them use locals of this function by
    // reference.
    stop = true;
    for (QThread *thread : std::as_const(threads)) {
        QVERIFY(thread->wait(120000));
        delete thread;
    }
    stopService = true;
    QVERIFY(service->wait(120000));
    delete service;
    ::close(listening);
    QVERIFY2(wrong.load() == 0,
        qPrintable(QStringLiteral("%1 wrong answers, the first: %2")
                       .arg(wrong.load())
                       .arg(QString::fromLatin1(firstWrong))));
    // Without these, a run in which one kind of client never got through a single round would
    // pass.
    QVERIFY(refused.load() > 0);
    QVERIFY(fetched.load() > 0);
    QVERIFY(pinged.load() > 0);
}

// Idle connections beyond an address's share, or beyond what all may hold,
// are closed to make room for newer ones, so a browser at another address is
// still served: one address holds at most a quarter of the connections, and
// a few addresses together that fill them with idle connections give way to
// the next client, whichever address it comes from.
void TestZelHttpServer::peersCannotTakeEveryConnection_data()
{
    // The column perAddress is how many connections each address opens, and held is how many the
    // server should keep in the end.
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("held");
    // What each connection sends: nothing, or a request head never ended.
    QTest::addColumn<QByteArray>("sent");
    // One address opens 300 connections and may hold 256 / 4 = 64, so 236 of them are closed.
    QTest::newRow("one address") << 1 << 300 << 256 / 4 << QByteArray();
    // Five addresses with 64 each stay within their own share but come to 320, so the total of 256
    // applies and 64 are closed. These numbers rest on the server's default limits, as the test
    // passes none.
    QTest::newRow("five addresses at their share") << 5 << 256 / 4 << 256 << QByteArray();
    QTest::newRow("five addresses with half requests")
        << 5 << 256 / 4 << 256 << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1");
}

void TestZelHttpServer::peersCannotTakeEveryConnection()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(int, held);
    QFETCH(QByteArray, sent);
    serve([](const ZelHttpRequest &, const ZelHttpRequestContext &, ZelHttpResponse &response) {
        response.setBody("served", "text/plain");
    });
    const quint16 port = m_server->port();
    QList<int> descriptors;
    // Closes the client ends on every way out, also after a failed check.
    auto closeHeld = qScopeGuard([&] {
        for (int descriptor : std::as_const(descriptors))
            ::close(descriptor);
    });
    for (int address = 0; address < addresses; ++address) {
        const QByteArray from = "127.0.0." + QByteArray::number(2 + address);
        for (int i = 0; i < perAddress; ++i) {
            const int descriptor = PlainSocket::connectFrom(from.constData(), port);
            QVERIFY(descriptor >= 0);
            descriptors.append(descriptor);
            QVERIFY(sent.isEmpty() || PlainSocket::sendWhole(descriptor, sent));
        }
    }
    // Every one was taken in, the oldest closed to make room.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->activeConnections(), held, 30000);
    // Descriptors are appended in the order of connecting, so the first is the oldest and must be
    // among those closed.
    QVERIFY(PlainSocket::closedByPeer(descriptors.first(), 10000));

    RawHttpClient browser;
    QVERIFY(browser.connectTo(port));
    const RawHttpReply reply = browser.exchange(httpRequest("GET", "/"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("served"));
    // The newest connection still open is served too: with half requests
    // sent, one whose bytes the server had not read yet counted as idle and
    // may have made room for the browser.
    int newest = -1;
    // Walks from the newest to the oldest and stops at the first one still open; a timeout of 0
    // asks without waiting.
    for (auto it = descriptors.crbegin(); it != descriptors.crend() && newest < 0; ++it)
        if (!PlainSocket::closedByPeer(*it, 0))
            newest = *it;
    QVERIFY(newest >= 0);
    // Where nothing was sent the very last connection must have survived. Only the rows with half
    // requests may fall back to an earlier one.
    QVERIFY(!sent.isEmpty() || newest == descriptors.last());
    // The half request stopped inside its Host line, so the first line break ends that field, and
    // the blank line after the Connection field ends the head. Asking for a close lets readToEnd()
    // finish.
    QVERIFY(PlainSocket::sendWhole(newest,
        sent.isEmpty() ? httpRequest("GET", "/", "Connection: close\r\n")
                       : QByteArray("\r\nConnection: close\r\n\r\n")));
    QVERIFY(PlainSocket::readToEnd(newest).endsWith("\r\n\r\nserved"));
}

// Runs the tests without a GUI. The generated moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestZelHttpServer)
#include "tst_zelhttpserver.moc"
