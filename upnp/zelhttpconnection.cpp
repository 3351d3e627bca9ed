/*
 * Serves one accepted HTTP connection, from its first request to the close, on the thread that
 * calls run(). serve() loops: readRequest() takes head and body from the socket, the server's
 * handler fills the response, sendResponse() writes it, and the next round follows if the
 * connection is kept alive. m_buffer carries bytes read ahead from one step to the next, so input
 * has to be consumed in order through it. Waiting is done in poll: one deadline covers the reading
 * of a request, while each wait to write has its own time-out.
 */
#include "zelhttpconnection.h"

#include "logger.h"
#include "zelhttpbodysize.h"
#include "zelhttpdate.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttprequesthandler.h"
#include "zelhttpresponse.h"
#include "zelhttpserver.h"
#include "zelthreadbody.h"
#include "zelupnpresult.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr qint64 streamChunk = 64 * 1024;
// The most a single sendfile call is asked for; sendFileRange() repeats it until the range is
// sent.
constexpr qint64 fileChunk = 4 * 1024 * 1024;
// A body held in memory that is longer than this is sent apart from the head
// rather than copied behind it.
constexpr qint64 separateBodyBytes = 64 * 1024;

// An IPv4 address that arrives mapped into IPv6 gets its plain dotted form; an address without an
// IPv4 value keeps its own text.
QString dottedAddress(const QHostAddress &address)
{
    bool ok = false;
    const quint32 ip4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ip4).toString() : address.toString();
}

// The address and port of one end of the socket (getsockname or getpeername).
bool socketEnd(int descriptor, bool peer, QString *address, quint16 *port)
{
    sockaddr_storage storage {};
    socklen_t length = sizeof(storage);
    sockaddr *where = reinterpret_cast<sockaddr *>(&storage);
    if ((peer ? ::getpeername(descriptor, where, &length) : ::getsockname(descriptor, where, &length)) != 0)
        return false;
    // The family tells which layout holds the port, which is in network byte order in both. Other
    // families, such as local sockets, have none and fail.
    if (storage.ss_family == AF_INET)
        *port = ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    else if (storage.ss_family == AF_INET6)
        *port = ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
    else
        return false;
    *address = dottedAddress(QHostAddress(where));
    return true;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        // Bytes of 128 and up are refused whether char is signed or not: as negative values by the
        // first test, as large ones by the second.
        if (c <= 32 || c >= 127 || c == ':' || c == '(' || c == ')' || c == ',' || c == '/' || c == '"'
            || c == '<' || c == '>' || c == '@' || c == ';' || c == '[' || c == ']' || c == '?' || c == '='
            || c == '{' || c == '}' || c == '\\')
            return false;
    }
    return true;
}

// For poll, which takes a negative time-out as no limit. An expired deadline gives 0, so poll only
// looks and returns.
int remaining(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}
} // namespace

ZelHttpConnection::ZelHttpConnection(ZelHttpServer *server, qintptr descriptor)
    : m_server(server)
    , m_descriptor(int(descriptor))
{
    setAutoDelete(true);
    // Every wait is a poll with its own time-out; the calls themselves never
    // block.
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
    // Both ends are read once here; the request contexts and the log lines use these copies.
    QString peer;
    if (socketEnd(m_descriptor, true, &peer, &m_peerPort))
        m_peer = peer.toUtf8();
    socketEnd(m_descriptor, false, &m_localAddress, &m_localPort);
}

// Matters for a connection that was destroyed without being run; after run() the descriptor is
// already -1.
ZelHttpConnection::~ZelHttpConnection()
{
    closeDescriptor();
}

void ZelHttpConnection::closeDescriptor()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        // Makes a second call do nothing. Closing the same number twice could hit a descriptor
        // opened elsewhere in between.
        m_descriptor = -1;
    }
}

// Stops traffic both ways but leaves the descriptor open: a poll waiting on it returns, the
// serving code unwinds by its usual failure paths, and run() does the closing.
void ZelHttpConnection::shutdownSocket()
{
    ::shutdown(m_descriptor, SHUT_RDWR);
}

// A single attempt that does not wait: if the socket cannot take the answer now, it is lost rather
// than holding up the caller.
void ZelHttpConnection::sendRefusal(const QByteArray &answer)
{
    (void)::send(m_descriptor, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ZelHttpConnection::run()
{
    zelEnsureAlternateStack();
    serve();
    // Unregister before the descriptor is closed, so that an abort never
    // shuts down a descriptor that was already handed to someone else.
    m_server->unregisterConnection(this);
    closeDescriptor();
}

void ZelHttpConnection::serve()
{
    for (;;) {
        ZelHttpRequest request;
        // Stays true through the whole of readRequest(), unlike m_idle, which covers just the wait
        // for a first byte.
        m_awaitingRequest = true;
        const ReadResult read = readRequest(request);
        if (read != ReadResult::Ok)
            return;
        m_awaitingRequest = false;

        ZelHttpRequestContext context;
        context.localAddress = m_localAddress;
        context.localPort = m_localPort;
        context.remoteAddress = QString::fromUtf8(m_peer);
        context.remotePort = m_peerPort;
        context.headers = request.headers;
        request.url = "http://"
            + (request.headers.contains("Host")
                    ? request.headers.value("Host")
                    : context.localAddress.toUtf8() + ':' + QByteArray::number(context.localPort))
            + request.target;
        if (request.target.startsWith("http://") || request.target.startsWith("https://"))
            request.url = request.target;

        const QByteArray connection = request.headers.value("Connection").toLower();
        // HTTP/1.1 stays open unless the client says close; other versions close unless it asks
        // for keep-alive.
        bool keepAlive = request.protocol == "HTTP/1.1" ? !connection.contains("close")
                                                        : connection.contains("keep-alive");

        ZelHttpResponse response;
        // The local reference keeps the handler alive until its call has returned.
        if (const std::shared_ptr<ZelHttpRequestHandler> handler = m_server->handler()) {
            handler->handleRequest(request, context, response);
        } else {
            response.setStatus(503);
        }
        // Asked after the handler, which may have taken long: if the server began closing
        // meanwhile, this answer still announces the close.
        if (m_server->isClosing())
            keepAlive = false;
        const bool sent = sendResponse(request, response, keepAlive);
        // Sent means that the kernel took all bytes, not that the peer has read them.
        if (sent && response.afterSent)
            response.afterSent();
        if (!sent || !keepAlive)
            return;
    }
}

// Appends between 1 and maxBytes bytes to m_buffer. On the end of the stream, an error or an
// expired deadline it returns false and leaves the buffered bytes as they were.
bool ZelHttpConnection::receiveMore(qint64 maxBytes, const QDeadlineTimer &deadline)
{
    const qsizetype had = m_buffer.size();
    for (;;) {
        m_buffer.resize(had + maxBytes);
        const ssize_t got = ::recv(m_descriptor, m_buffer.data() + had, size_t(maxBytes), 0);
        // Saved at once, since the resize below may change errno.
        const int error = errno;
        m_buffer.resize(had + qMax<qsizetype>(0, got));
        if (got > 0)
            return true;
        if (got == 0)
            return false;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK)
            return false;
        pollfd fd { m_descriptor, POLLIN, 0 };
        int ready = 0;
        do {
            // The time left is worked out anew in each round, so interruptions do not stretch the
            // deadline.
            ready = ::poll(&fd, 1, remaining(deadline));
        } while (ready < 0 && errno == EINTR);
        // A hang-up still lets the last bytes be read; recv tells the end.
        if (ready <= 0 || (fd.revents & (POLLERR | POLLNVAL)))
            return false;
    }
}

bool ZelHttpConnection::fill(qint64 count, const QDeadlineTimer &deadline)
{
    while (m_buffer.size() < count) {
        // Reads up to 64 KiB past the need, but at most 1 MiB a call, so the buffer grows with the
        // bytes that arrive and not at once to an announced length. The surplus serves the next
        // step.
        if (!receiveMore(qMin<qint64>(count - m_buffer.size() + 64 * 1024, 1024 * 1024), deadline))
            return false;
    }
    return true;
}

// maxLength counts the line without its end. On failure the unfinished line stays in m_buffer, and
// readRequest() judges by its size what went wrong.
bool ZelHttpConnection::readLine(QByteArray *line, int maxLength, const QDeadlineTimer &deadline)
{
    int end = -1;
    qsizetype searched = 0;
    while ((end = m_buffer.indexOf('\n', searched)) < 0) {
        // The next search starts behind the bytes already looked through.
        searched = m_buffer.size();
        if (m_buffer.size() > maxLength)
            return false;
        // With a maxLength of 10 and 4 bytes buffered, at most 8 more are read: room for the
        // longest line and its CRLF.
        if (!receiveMore(maxLength + 2 - m_buffer.size(), deadline))
            return false;
    }
    // A line of maxLength bytes with CRLF has its '\n' at maxLength + 1. Bytes read ahead by an
    // earlier step can hold a longer line, which is caught only here.
    if (end > maxLength + 1)
        return false;
    *line = m_buffer.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    m_buffer.remove(0, end + 1);
    return true;
}

ZelHttpConnection::ReadResult ZelHttpConnection::readRequest(ZelHttpRequest &request)
{
    const ZelHttpServerLimits &limits = m_server->limits();
    // Wait for the first byte of the next request; a quiet client is
    // simply closed.
    if (m_buffer.isEmpty()) {
        m_idle = true;
        // The idle time-out applies only when nothing is buffered; a request already read ahead is
        // taken up at once.
        const bool got = receiveMore(limits.maxRequestLine + 2, QDeadlineTimer(limits.idleTimeoutMs));
        m_idle = false;
        if (!got)
            return ReadResult::Closed;
    }
    m_idle = false;
    // The request's time starts here, not with the idle wait, and covers head and body together;
    // sending line by line does not extend it.
    const QDeadlineTimer deadline(limits.requestTimeoutMs);
    QByteArray line;
    // Empty lines before a request line are allowed (a client's stray CRLF
    // after a body).
    int headBytes = 0;
    do {
        if (!readLine(&line, limits.maxRequestLine, deadline)) {
            // The size of what is left tells the cases apart: over the limit the line is too long,
            // below it the line stopped short, and with nothing buffered no answer is sent.
            if (m_buffer.size() > limits.maxRequestLine)
                refuse(414, "request line too long");
            else if (!m_buffer.isEmpty())
                refuse(408, "request line incomplete");
            return ReadResult::Failed;
        }
        // The 2 stands for the line end, even a bare line feed. The count runs on through the
        // header fields, so the request line uses up part of maxHeaderBytes too.
        headBytes += int(line.size()) + 2;
        if (headBytes > limits.maxHeaderBytes) {
            refuse(400, "empty lines instead of a request");
            return ReadResult::Failed;
        }
    } while (line.isEmpty());

    const QList<QByteArray> words = line.split(' ');
    // Exactly three words: a doubled space yields an empty fourth one and is refused.
    if (words.size() != 3 || !isToken(words[0]) || words[1].isEmpty()) {
        refuse(400, "malformed request line");
        return ReadResult::Failed;
    }
    request.method = words[0];
    request.target = words[1];
    request.protocol = words[2];
    if (request.protocol != "HTTP/1.1" && request.protocol != "HTTP/1.0") {
        refuse(request.protocol.startsWith("HTTP/") ? 505 : 400, "unsupported protocol");
        return ReadResult::Failed;
    }
    QByteArray pathPart = request.target;
    if (pathPart.startsWith("http://") || pathPart.startsWith("https://")) {
        const int slash = pathPart.indexOf('/', pathPart.indexOf("//") + 2);
        pathPart = slash < 0 ? QByteArray("/") : pathPart.mid(slash);
    }
    const int question = pathPart.indexOf('?');
    request.path = question < 0 ? pathPart : pathPart.left(question);
    request.query = question < 0 ? QByteArray() : pathPart.mid(question + 1);

    for (;;) {
        const int left = limits.maxHeaderBytes - headBytes;
        if (left <= 0 || !readLine(&line, qMin(left, limits.maxHeaderBytes), deadline)) {
            // A buffer that fills the room left means too large a header; a smaller one means that
            // the peer stopped or time ran out.
            if (left <= 0 || m_buffer.size() >= qMin(left, limits.maxHeaderBytes))
                refuse(431, "header too large");
            else
                refuse(408, "header incomplete");
            return ReadResult::Failed;
        }
        headBytes += int(line.size()) + 2;
        if (line.isEmpty())
            break;
        if (request.headers.count() >= limits.maxHeaderCount) {
            refuse(431, "too many header fields");
            return ReadResult::Failed;
        }
        const int colon = line.indexOf(':');
        // A leading space or tab would continue the line before, which is not supported. isToken()
        // also refuses a space between name and colon.
        if (line.startsWith(' ') || line.startsWith('\t') || colon <= 0 || !isToken(line.left(colon))) {
            refuse(400, "malformed header field");
            return ReadResult::Failed;
        }
        request.headers.add(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return readBody(request, deadline) ? ReadResult::Ok : ReadResult::Failed;
}

bool ZelHttpConnection::readBody(ZelHttpRequest &request, const QDeadlineTimer &deadline)
{
    const ZelHttpServerLimits &limits = m_server->limits();
    const QByteArray encoding = request.headers.value("Transfer-Encoding").trimmed().toLower();
    const bool chunked = !encoding.isEmpty() && encoding != "identity";
    if (chunked && encoding != "chunked") {
        refuse(501, "unsupported transfer encoding");
        return false;
    }
    qint64 length = 0;
    const QList<QByteArray> lengths = request.headers.values("Content-Length");
    if (!chunked && !lengths.isEmpty()) {
        // Two lengths are refused even when equal: were they to differ, it would be unclear where
        // the body ends and the next request starts.
        if (lengths.size() > 1 || !ZelHttpBodySize::readLength(lengths.first().trimmed(), 10, &length)) {
            refuse(400, "bad Content-Length");
            return false;
        }
        if (length > limits.maxBodyBytes) {
            refuse(413, "body too large");
            return false;
        }
    }
    // A client that asked for this may hold its body back until it comes, so it goes out before
    // any of the body is read. A stated length over the limit has been refused by now.
    if ((chunked || length > 0) && request.headers.value("Expect").trimmed().toLower() == "100-continue"
        && request.protocol == "HTTP/1.1") {
        static const char goOn[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!sendAll(goOn, sizeof(goOn) - 1))
            return false;
    }
    if (chunked)
        return readChunkedBody(request, deadline);
    if (length == 0)
        return true;
    if (!fill(length, deadline)) {
        refuse(408, "body incomplete");
        return false;
    }
    request.body = m_buffer.left(length);
    // Bytes behind the body belong to the next request and stay for the next round.
    m_buffer.remove(0, length);
    return true;
}

bool ZelHttpConnection::readChunkedBody(ZelHttpRequest &request, const QDeadlineTimer &deadline)
{
    const ZelHttpServerLimits &limits = m_server->limits();
    QByteArray line;
    for (;;) {
        if (!readLine(&line, 1024, deadline)) {
            refuse(400, "bad chunk");
            return false;
        }
        qint64 size = 0;
        // The room shrinks by what earlier chunks took, so the limit holds for the body as a whole
        // and not per chunk.
        const ZelHttpBodySize::Chunk chunk
            = ZelHttpBodySize::readChunkSize(line, limits.maxBodyBytes - request.body.size(), &size);
        if (chunk == ZelHttpBodySize::Chunk::Malformed) {
            refuse(400, "bad chunk size");
            return false;
        }
        if (chunk == ZelHttpBodySize::Chunk::Last)
            break;
        if (chunk == ZelHttpBodySize::Chunk::TooLarge) {
            refuse(413, "body too large");
            return false;
        }
        // The 2 covers the line end behind the data: for a chunk of 5, seven bytes are awaited,
        // five kept and seven removed.
        if (!fill(size + 2, deadline)) {
            refuse(408, "body incomplete");
            return false;
        }
        request.body += m_buffer.left(size);
        m_buffer.remove(0, size + 2);
    }
    // Trailer fields end with an empty line; they are read and dropped.
    for (int count = 0;; ++count) {
        // Read up to the empty line even though nothing is kept: what remained would be taken for
        // the next request line.
        if (count > limits.maxHeaderCount || !readLine(&line, limits.maxRequestLine, deadline)) {
            refuse(400, "bad chunk trailer");
            return false;
        }
        if (line.isEmpty())
            return true;
    }
}

// Only announces the close. The callers return failure afterwards, which ends serve() and lets
// run() close the connection.
void ZelHttpConnection::refuse(int status, const QByteArray &why)
{
    Logger::message(QStringLiteral("[upnp] HTTP request from %1 refused with %2: %3")
                        .arg(QString::fromUtf8(m_peer))
                        .arg(status)
                        .arg(QString::fromUtf8(why)));
    const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' '
        + ZelHttpResponse::standardReason(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll(answer.constData(), answer.size());
}

bool ZelHttpConnection::sendResponse(const ZelHttpRequest &request, ZelHttpResponse &response, bool keepAlive)
{
    const int status = response.statusCode();
    // HTTP gives these statuses no body, so they get no Content-Length below either.
    const bool bodyless = status < 200 || status == 204 || status == 304;
    if (bodyless)
        response.clearBody();

    ZelHttpHeaders headers = response.headers();
    if (!headers.contains("Date"))
        headers.set("Date", ZelHttpDate::format(QDateTime::currentDateTimeUtc()));
    if (!headers.contains("Server"))
        headers.set("Server", ZelHttpServer::serverSignature());
    if (!bodyless) {
        headers.set("Content-Length", QByteArray::number(response.contentLength()));
        if (response.hasEntity() && !response.contentType().isEmpty())
            headers.set("Content-Type", response.contentType());
    }
    // The field is added only where the outcome differs from the default of the request's
    // protocol.
    if (!keepAlive)
        headers.set("Connection", "close");
    else if (request.protocol == "HTTP/1.0")
        headers.set("Connection", "keep-alive");

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + response.reasonPhrase() + "\r\n";
    for (const ZelHttpHeaders::Field &field : headers.fields())
        head += field.first + ": " + field.second + "\r\n";
    head += "\r\n";

    // A HEAD answer keeps the headers of the full one, Content-Length included, but no body
    // follows.
    const bool withBody = !request.isHead() && response.hasEntity() && response.contentLength() > 0;
    const bool bytes = withBody && response.bodyKind() == ZelHttpResponse::BodyKind::Bytes;
    // A long body (a Browse answer of megabytes) is not copied behind the
    // head: the head goes first, held back until the body follows it.
    const bool bytesApart = bytes && response.bytes().size() > separateBodyBytes;
    if (bytes && !bytesApart)
        head += response.bytes();
    if (!sendAll(head.constData(), head.size(), bytesApart ? MSG_MORE : 0))
        return false;
    if (bytesApart)
        return sendAll(response.bytes().constData(), response.bytes().size());
    if (!withBody)
        return true;
    switch (response.bodyKind()) {
    case ZelHttpResponse::BodyKind::File:
        return sendFileRange(response.file()->handle(), response.fileOffset(), response.contentLength());
    case ZelHttpResponse::BodyKind::Stream:
        return sendStream(response);
    default:
        return true;
    }
}

// The time-out is for one wait, not for the whole transfer: a slow peer that keeps reading can
// take as long as it needs.
bool ZelHttpConnection::waitWritable()
{
    pollfd fd { m_descriptor, POLLOUT, 0 };
    for (;;) {
        const int ready = ::poll(&fd, 1, m_server->limits().writeTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up ends the wait here, unlike in receiveMore(), as there is nobody left to send
        // to.
        if (ready <= 0 || (fd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        return true;
    }
}

// Call it directly after the failed write, as it reads errno. True means the same write may be
// repeated: it was interrupted, or the socket has room again. A result of 0 gives false.
bool ZelHttpConnection::mayWriteAgain(ssize_t result)
{
    if (result < 0 && errno == EINTR)
        return true;
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return waitWritable();
    return false;
}

bool ZelHttpConnection::sendAll(const char *data, qint64 length, int flags)
{
    while (length > 0) {
        const ssize_t sent = ::send(m_descriptor, data, size_t(length), MSG_NOSIGNAL | flags);
        // The kernel may take only a part: if 60 of 100 bytes go, the next call offers the other
        // 40.
        if (sent > 0) {
            data += sent;
            length -= sent;
        } else if (!mayWriteAgain(sent)) {
            return false;
        }
    }
    return true;
}

bool ZelHttpConnection::sendFileRange(int fileDescriptor, qint64 offset, qint64 length)
{
    off_t position = off_t(offset);
    while (length > 0) {
        // sendfile advances position itself and leaves the file's own offset alone, so only length
        // is counted down here.
        const ssize_t sent
            = ::sendfile(m_descriptor, fileDescriptor, &position, size_t(qMin(length, fileChunk)));
        if (sent > 0) {
            length -= sent;
        } else if (!mayWriteAgain(sent)) {
            // The file shrank below the announced length, or the peer went:
            // the connection cannot keep its promise and is closed.
            if (sent == 0)
                Logger::warning(QStringLiteral("[upnp] File ended before its announced length"));
            return false;
        }
    }
    return true;
}

bool ZelHttpConnection::sendStream(ZelHttpResponse &response)
{
    // Stream and length are both taken before clearBody() below; this reference then keeps the
    // stream alive for the loop.
    const ZelInputStreamReference stream = response.stream();
    qint64 left = response.contentLength();
    // The answer's own reference goes now, so the stream is released as soon
    // as this transfer ends, however it ends.
    response.clearBody();
    QByteArray buffer(int(streamChunk), Qt::Uninitialized);
    while (left > 0) {
        qint64 got = 0;
        // Never ask past the announced end: a transcoder stream fails a read
        // at its end. Short reads are normal.
        const int result = stream->read(buffer.data(), qMin(left, streamChunk), &got);
        // The announced length has already gone out with the head, so a stream that fails or ends
        // early cannot be made good: false closes the connection, which shows the peer that the
        // body is short.
        if (result != ZelUpnpResult::Success || got <= 0 || got > qMin(left, streamChunk)) {
            Logger::warning(QStringLiteral("[upnp] Stream read failed (%1) with %2 bytes left to send to %3")
                                .arg(result)
                                .arg(left)
                                .arg(QString::fromUtf8(m_peer)));
            return false;
        }
        if (!sendAll(buffer.constData(), got))
            return false;
        left -= got;
    }
    return true;
}
