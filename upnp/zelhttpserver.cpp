/*
 * Runs an HTTP server from one listener thread and a thread pool that runs the connections, and
 * prepares file and stream responses for request handlers. listen() puts the accepting socket on
 * the listener thread; each accepted descriptor becomes a connection that is registered under the
 * mutex, where the limits are applied and an older connection may be evicted, and is then started
 * on the pool. The same mutex guards the handler and the connection list. Shutdown keeps a fixed
 * order: stop accepting, wake the connections, wait for the pool, end the listener thread. The
 * static serve functions use no server state and only fill in the response.
 */
#include "zelhttpserver.h"

#include "appversion.h"
#include "logger.h"
#include "zelhttpconnection.h"
#include "zelhttpcontenttypes.h"
#include "zelhttpdate.h"
#include "zelhttplistener.h"
#include "zelhttprange.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelupnpresult.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>

#include <csignal>

namespace {
// A peer that closes while a body is sent must end that one connection, not
// the process: sendfile() raises SIGPIPE where send() can be told not to.
void ignoreBrokenPipes()
{
    // The initialiser of a function-local static runs once per process, however many servers are
    // made.
    static const bool done = [] {
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    Q_UNUSED(done);
}

// Compares whole path elements, with backslashes counted as separators: "a/../b" and "a\..\b"
// match, "a..b" does not.
bool hasParentElement(const QString &path)
{
    const QStringList parts
        = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// The last position is inclusive: 100, 199 and 1000 give "bytes 100-199/1000".
QByteArray contentRange(quint64 first, quint64 last, quint64 total)
{
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
        + QByteArray::number(total);
}

// Status, Content-Range and the body bounds of a range request; false for 416,
// which is then set up with no body.
bool applyRange(
    const ZelHttpRequest &request, ZelHttpResponse &response, quint64 size, quint64 *first, quint64 *length)
{
    const ZelHttpRange range = ZelHttpRange::parse(request.headers.value("Range"), size);
    switch (range.kind) {
    case ZelHttpRange::Kind::Whole:
        response.setStatus(200);
        *first = 0;
        *length = size;
        return true;
    case ZelHttpRange::Kind::Partial:
        response.setStatus(206);
        response.setHeader("Content-Range", contentRange(range.first, range.last, size));
        *first = range.first;
        *length = range.length();
        return true;
    case ZelHttpRange::Kind::Unsatisfiable:
        break;
    }
    response.setStatus(416);
    response.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
    response.clearBody();
    return false;
}
} // namespace

ZelHttpServer::ZelHttpServer(const ZelHttpServerLimits &limits)
    : m_limits(limits)
{
    ignoreBrokenPipes();
    // With the default 256 connections a peer may hold 64, so the pool gets 320 threads.
    m_pool = new QThreadPool;
    // Room for connections that were just closed to make room for a newer
    // one of the same peer and have not yet ended.
    m_pool->setMaxThreadCount(qMax(1, m_limits.maxConnections + maxConnectionsPerPeer()));
    m_pool->setExpiryTimeout(30000);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("ZelHttpListener"));
    // Functors invoked on this object run on the listener thread. It has to be moved there first:
    // a blocking queued call to an object of the calling thread would deadlock.
    m_threadContext = new QObject;
    m_threadContext->moveToThread(m_thread);
    m_thread->start();
}

ZelHttpServer::~ZelHttpServer()
{
    // Once the listener is gone no connection can be added, so the abort that follows reaches all
    // that are left. The pool is waited for because connections use the server until they
    // unregister.
    close();
    abortConnections();
    m_pool->waitForDone();
    delete m_pool;
    // The context object is deleted on the thread it lives on, which needs the event loop still
    // running, hence before quit().
    QMetaObject::invokeMethod(
        m_threadContext, [this] { delete m_threadContext; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void ZelHttpServer::setHandler(std::shared_ptr<ZelHttpRequestHandler> handler)
{
    // If no request holds the old handler any more, it is destroyed by this assignment with the
    // mutex held, so its destructor must not call handler() or setHandler().
    QMutexLocker locker(&m_mutex);
    m_handler = std::move(handler);
}

std::shared_ptr<ZelHttpRequestHandler> ZelHttpServer::handler() const
{
    QMutexLocker locker(&m_mutex);
    // The caller gets its own reference, which keeps the handler alive if it is replaced
    // meanwhile.
    return m_handler;
}

bool ZelHttpServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // A server that already listens gives up its old socket first. Neither this nor close() may be
    // called on the listener thread, as both block until that thread has run their functor.
    close();
    bool ok = false;
    QString reason;
    quint16 bound = 0;
    // The listening socket must live on the listener thread, where its
    // notifier fires.
    QMetaObject::invokeMethod(
        m_threadContext,
        [&] {
            auto *listener = new ZelHttpListener(this);
            listener->setMaxPendingConnections(qMax(30, m_limits.maxConnections));
            if (listener->listen(address, port)) {
                ok = true;
                // Read back from the socket, because for port 0 the system chose the number.
                bound = listener->serverPort();
                m_listener = listener;
            } else {
                reason = listener->errorString();
                delete listener;
            }
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        Logger::warning(
            QStringLiteral("[upnp] HTTP server cannot listen on port %1: %2").arg(port).arg(reason));
        if (error)
            *error = reason;
        return false;
    }
    // close() above sets the flag when it replaces a listener, so it is cleared once the new one
    // is bound.
    m_closing = false;
    m_port = bound;
    return true;
}

void ZelHttpServer::close()
{
    // Makes a repeated call harmless; listen() and the destructor call this without checking.
    if (!m_listener)
        return;
    ZelHttpListener *listener = m_listener;
    m_listener = nullptr;
    m_closing = true;
    // The listener is deleted on its own thread, where its notifier lives. Blocking until that is
    // done means the port is released when close() returns.
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
}

bool ZelHttpServer::isListening() const
{
    return m_listener != nullptr;
}

quint16 ZelHttpServer::port() const
{
    return m_port;
}

void ZelHttpServer::abortConnections()
{
    // unregisterConnection() needs the same mutex, so no connection can leave the list and close
    // its descriptor while the loop runs.
    QMutexLocker locker(&m_mutex);
    // Shutting the socket down wakes the connection's thread from any wait;
    // the descriptor itself is closed by that thread, after it unregistered.
    for (ZelHttpConnection *connection : std::as_const(m_connections))
        connection->shutdownSocket();
}

void ZelHttpServer::acceptConnection(qintptr descriptor)
{
    auto *connection = new ZelHttpConnection(this, descriptor);
    // Registered before it is started: a connection that ended at once would otherwise unregister
    // first and then stay in the list as a dangling pointer.
    if (!registerConnection(connection)) {
        connection->sendRefusal(QByteArrayLiteral("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                                                  "Connection: close\r\n\r\n"));
        delete connection;
        return;
    }
    m_pool->start(connection);
}

bool ZelHttpServer::registerConnection(ZelHttpConnection *connection)
{
    // Counting, evicting and appending happen under one lock, so the limits hold for the list as
    // it stands.
    QMutexLocker locker(&m_mutex);
    int open = 0;
    int ofPeer = 0;
    ZelHttpConnection *idleOfPeer = nullptr;
    for (ZelHttpConnection *other : std::as_const(m_connections)) {
        // An evicted connection stays listed until its thread ends, but its place is already given
        // away; counting it or choosing it again would free nothing.
        if (other->m_evicted)
            continue;
        ++open;
        if (other->peer() == connection->peer()) {
            ++ofPeer;
            if (!idleOfPeer && other->isIdle())
                idleOfPeer = other;
        }
    }
    // The peer's own limit is checked first. With the defaults, the 65th connection of one address
    // replaces an idle one of that address even when all 256 places are taken, so the total does
    // not grow.
    if (ofPeer >= maxConnectionsPerPeer()) {
        // One address must not lock every other player out; its own idle
        // connections make room for its new one.
        if (!idleOfPeer) {
            Logger::warning(QStringLiteral("[upnp] HTTP connection from %1 refused: %2 connections open")
                                .arg(QString::fromUtf8(connection->peer()))
                                .arg(ofPeer));
            return false;
        }
        idleOfPeer->m_evicted = true;
        idleOfPeer->shutdownSocket();
    } else if (open >= m_limits.maxConnections) {
        // Peers of several addresses that only hold connections open, or
        // send their requests never to the end, must not lock every other
        // player out either: one such connection makes room.
        ZelHttpConnection *waiting = waitingConnectionToClose();
        if (!waiting) {
            Logger::warning(QStringLiteral("[upnp] HTTP connection refused: %1 connections open")
                                .arg(m_limits.maxConnections));
            return false;
        }
        waiting->m_evicted = true;
        waiting->shutdownSocket();
    }
    m_connections.append(connection);
    // Evicted connections count here until they unregister, so the number can pass maxConnections
    // for a moment.
    ++m_active;
    return true;
}

ZelHttpConnection *ZelHttpServer::waitingConnectionToClose() const
{
    QHash<QByteArray, int> ofPeer;
    for (const ZelHttpConnection *other : m_connections)
        if (!other->m_evicted)
            ++ofPeer[other->peer()];
    // An idle one first, then one whose request is still coming; of the
    // address that holds the most; the oldest of those. A connection being
    // answered is never closed.
    ZelHttpConnection *chosen = nullptr;
    auto rank = [&ofPeer](const ZelHttpConnection *connection) {
        // Pairs compare by their first member, then by the second: an idle connection of a peer
        // holding 3, (1, 3), goes before a half-received request of a peer holding 10, (0, 10).
        return qMakePair(connection->isIdle() ? 1 : 0, ofPeer.value(connection->peer()));
    };
    for (ZelHttpConnection *other : m_connections) {
        if (other->m_evicted || !other->awaitsRequest())
            continue;
        // Only a strictly higher rank replaces the choice, so among equals the earliest in the
        // list, the oldest, stays chosen.
        if (!chosen || rank(chosen) < rank(other))
            chosen = other;
    }
    return chosen;
}

void ZelHttpServer::unregisterConnection(ZelHttpConnection *connection)
{
    QMutexLocker locker(&m_mutex);
    // Counted down only if the connection was really listed, so a second call changes nothing.
    if (m_connections.removeOne(connection))
        --m_active;
}

int ZelHttpServer::serveFile(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
    ZelHttpResponse &response, const QString &path)
{
    Q_UNUSED(context);
    if (path.isEmpty() || hasParentElement(path))
        return ZelUpnpResult::NoSuchFile;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return ZelUpnpResult::NoSuchFile;
    // Opened before the first header is set, so that each failure return leaves the response as it
    // came.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return ZelUpnpResult::NoSuchFile;
    const quint64 size = quint64(file->size());
    const QDateTime modified = info.lastModified().toUTC();
    const QByteArray type = ZelHttpContentTypes::contentTypeOfPath(path);

    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("Last-Modified", ZelHttpDate::format(modified));
    setDlnaHeaders(request, response, type, false);

    const QDateTime since = ZelHttpDate::parse(request.headers.value("If-Modified-Since"));
    // HTTP dates carry whole seconds. A file changed at 10:00:00.700 is announced as 10:00:00, and
    // comparing milliseconds would make it look newer whenever the client sends that date back.
    // This check comes before the range, so an unchanged file gets 304 even for a range request.
    if (since.isValid() && modified.toSecsSinceEpoch() <= since.toSecsSinceEpoch()) {
        response.setStatus(304);
        response.clearBody();
        return ZelUpnpResult::Success;
    }
    quint64 first = 0, length = 0;
    // A 416 is a complete response too, so the handler is told Success and no file is attached.
    if (!applyRange(request, response, size, &first, &length))
        return ZelUpnpResult::Success;
    response.setFileBody(std::move(file), qint64(first), qint64(length), type);
    return ZelUpnpResult::Success;
}

int ZelHttpServer::serveStream(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
    ZelHttpResponse &response, ZelInputStreamReference stream, const QByteArray &contentType)
{
    Q_UNUSED(context);
    if (!stream)
        return ZelUpnpResult::InternalError;
    quint64 size = 0;
    const int sized = stream->getSize(size);
    if (sized != ZelUpnpResult::Success)
        return sized;
    // The body length is passed on as a signed 64-bit number, so a larger size could not be
    // represented.
    if (size > quint64(std::numeric_limits<qint64>::max()))
        return ZelUpnpResult::InternalError;

    // Headers go into a copy that replaces the response only at the end; a failed seek thus leaves
    // the caller's response untouched.
    ZelHttpResponse answer = response;
    answer.setHeader("Accept-Ranges", "bytes");
    setDlnaHeaders(request, answer, contentType, true);
    quint64 first = 0, length = 0;
    if (!applyRange(request, answer, size, &first, &length)) {
        response = answer;
        return ZelUpnpResult::Success;
    }
    // A body from byte 0 is sent from where the stream stands, so the caller must hand it over at
    // its start. HEAD sends no body and spares the stream the seek.
    if (first > 0 && !request.isHead()) {
        const int sought = stream->seek(first);
        if (sought != ZelUpnpResult::Success)
            return sought;
    }
    answer.setStreamBody(std::move(stream), qint64(length), contentType);
    response = answer;
    return ZelUpnpResult::Success;
}

void ZelHttpServer::setDlnaHeaders(
    const ZelHttpRequest &request, ZelHttpResponse &response, const QByteArray &contentType, bool converted)
{
    const bool image = contentType.startsWith("image/");
    const QByteArray asked = request.headers.value("transferMode.dlna.org").trimmed();
    if (!asked.isEmpty()) {
        // The match is case-sensitive; a mode other than these three is answered with the default
        // for the content type.
        const bool known = asked == "Streaming" || asked == "Interactive" || asked == "Background";
        response.setHeader(
            "transferMode.dlna.org", known ? asked : QByteArray(image ? "Interactive" : "Streaming"));
    }
    if (request.headers.value("getcontentFeatures.dlna.org").trimmed() == "1") {
        // Byte seeking is offered for every body; flags: streaming or
        // interactive transfer, background transfer, connection stalling
        // (audio only) and DLNA 1.5.
        const QByteArray flags
            = image ? "00D00000000000000000000000000000" : "01700000000000000000000000000000";
        response.setHeader("contentFeatures.dlna.org",
            "DLNA.ORG_OP=01;DLNA.ORG_CI=" + QByteArray(converted ? "1" : "0") + ";DLNA.ORG_FLAGS=" + flags);
    }
}

QByteArray ZelHttpServer::serverSignature()
{
    // Built on first use and then shared. The kernel version is cut at its first dash:
    // "6.1.0-13-amd64" becomes "6.1.0".
    static const QByteArray signature = QSysInfo::kernelType().toUtf8() + '/'
        + QSysInfo::kernelVersion().section(QLatin1Char('-'), 0, 0).toUtf8() + " UPnP/1.0 Corvane/"
        + ZelAppVersion().toUtf8();
    return signature;
}
