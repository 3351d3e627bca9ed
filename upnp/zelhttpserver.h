#ifndef ZELHTTPSERVER_H
#define ZELHTTPSERVER_H

#include "zelhttpserverlimits.h"
#include "zelinputstream.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class QObject;
class QThread;
class QThreadPool;
class ZelHttpConnection;
class ZelHttpListener;
class ZelHttpRequest;
class ZelHttpRequestContext;
class ZelHttpRequestHandler;
class ZelHttpResponse;

// An HTTP/1.1 server on one IPv4 port. A listener thread accepts
// connections; each connection then runs on a thread of its own (blocking
// reads and writes with time-outs), so a slow client never holds up another.
// Every request goes to the handler; its response is sent after it returns.
class ZelHttpServer
{
public:
    explicit ZelHttpServer(const ZelHttpServerLimits &limits = ZelHttpServerLimits());
    // Ends every open connection and joins the server's threads.
    ~ZelHttpServer();

    ZelHttpServer(const ZelHttpServer &) = delete;
    ZelHttpServer &operator=(const ZelHttpServer &) = delete;

    // The handler is taken per request, so one can be swapped while requests
    // run; each request finishes with the one it began with.
    void setHandler(std::shared_ptr<ZelHttpRequestHandler> handler);
    std::shared_ptr<ZelHttpRequestHandler> handler() const;

    // Listens on the address and port (0 picks a free port); false with the
    // reason when the port cannot be bound.
    bool listen(const QHostAddress &address, quint16 port, QString *error = nullptr);
    // Closes the listening socket so the port can be bound again at once.
    // Open connections finish the request they serve and then close.
    void close();
    bool isListening() const;
    quint16 port() const;
    // Ends every open connection now.
    void abortConnections();
    // Connections one peer address may hold at once: a quarter of all, at
    // least 16. A peer at its limit that connects again loses its oldest
    // idle connection to the new one; with none idle, the new one gets 503.
    // When all are taken, a new connection from any address closes one that
    // waits for a request (an idle one first, of the address holding the
    // most); with every one being answered, it gets 503.
    int maxConnectionsPerPeer() const { return qMax(16, m_limits.maxConnections / 4); }
    int activeConnections() const { return m_active.load(); }
    const ZelHttpServerLimits &limits() const { return m_limits; }

    // Sets the response up to send a file: Last-Modified, conditional GET
    // (304), a single byte range (206, 416), HEAD. Non-zero, with nothing set
    // up, for a missing file or a path with a ".." element.
    static int serveFile(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, const QString &path);
    // Sets the response up to send a stream, which it then owns. The size is
    // asked here; a failure is returned with nothing set up. A single range
    // is served through seek.
    static int serveStream(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response, ZelInputStreamReference stream, const QByteArray &contentType);
    // The DLNA transfer headers, when the request asks for them.
    static void setDlnaHeaders(const ZelHttpRequest &request, ZelHttpResponse &response,
        const QByteArray &contentType, bool converted);

    // Text of the Server header and of SSDP's SERVER field.
    static QByteArray serverSignature();

private:
    friend class ZelHttpListener;
    friend class ZelHttpConnection;

    void acceptConnection(qintptr descriptor);
    bool registerConnection(ZelHttpConnection *connection);
    // The connection closed to make room when all are taken: one that waits
    // for a request or for the rest of one; null when every one is being
    // answered. Called with the mutex held.
    ZelHttpConnection *waitingConnectionToClose() const;
    void unregisterConnection(ZelHttpConnection *connection);
    bool isClosing() const { return m_closing.load(); }

    ZelHttpServerLimits m_limits;
    QThread *m_thread = nullptr;
    QObject *m_threadContext = nullptr;
    ZelHttpListener *m_listener = nullptr;
    QThreadPool *m_pool = nullptr;
    mutable QMutex m_mutex;
    std::shared_ptr<ZelHttpRequestHandler> m_handler;
    // Registered connections, oldest first.
    QList<ZelHttpConnection *> m_connections;
    std::atomic<int> m_active { 0 };
    std::atomic<bool> m_closing { false };
    quint16 m_port = 0;
};

#endif // ZELHTTPSERVER_H
