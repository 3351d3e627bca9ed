#ifndef ZELHTTPCONNECTION_H
#define ZELHTTPCONNECTION_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRunnable>
#include <QString>

#include <atomic>

#include <sys/types.h>

class ZelHttpRequest;
class ZelHttpResponse;
class ZelHttpServer;

// One client connection of a ZelHttpServer, served on a thread of its own
// with blocking reads and writes: requests are read with the server's caps,
// handed to the handler one after another (keep-alive), and answered.
//
// The connection alone owns its descriptor: it reads, writes and sends files
// through it and closes it last, after the server has let go of it, so no
// write, shutdown or registry entry can ever reach a number the process has
// since given to another socket.
class ZelHttpConnection : public QRunnable
{
public:
    // Takes the accepted descriptor over.
    ZelHttpConnection(ZelHttpServer *server, qintptr descriptor);
    ~ZelHttpConnection() override;
    void run() override;

    // The peer's address as text ("127.0.0.1"); empty when it cannot be told.
    const QByteArray &peer() const { return m_peer; }
    // True while waiting for the first byte of the next request (and before
    // serving starts): closing it now loses nothing.
    bool isIdle() const { return m_idle.load(); }
    // True until a whole request has been read: closing it now loses at most
    // a request the peer has not finished sending.
    bool awaitsRequest() const { return m_awaitingRequest.load(); }
    // Wakes the connection's thread from any wait and ends the connection;
    // the descriptor itself is still closed by that thread. Called by the
    // server while it holds the connection registered.
    void shutdownSocket();
    // A last answer to a connection that is not served ("503"), without
    // waiting for the peer.
    void sendRefusal(const QByteArray &answer);

private:
    friend class ZelHttpServer;

    enum class ReadResult { Ok, Closed, Failed };

    void serve();
    // Reads the next request; answers a bad one itself and reports Failed.
    ReadResult readRequest(ZelHttpRequest &request);
    bool readBody(ZelHttpRequest &request, const QDeadlineTimer &deadline);
    bool readChunkedBody(ZelHttpRequest &request, const QDeadlineTimer &deadline);
    // Appends at most maxBytes that the peer sent, waiting for them until the
    // deadline; false when nothing came, the peer ended its stream or failed.
    bool receiveMore(qint64 maxBytes, const QDeadlineTimer &deadline);
    // Fills the buffer until it holds at least count bytes.
    bool fill(qint64 count, const QDeadlineTimer &deadline);
    // One line of at most maxLength bytes, without its line break.
    bool readLine(QByteArray *line, int maxLength, const QDeadlineTimer &deadline);
    void refuse(int status, const QByteArray &why);
    bool sendResponse(const ZelHttpRequest &request, ZelHttpResponse &response, bool keepAlive);
    // flags are added to send's (MSG_MORE for a head whose body follows).
    bool sendAll(const char *data, qint64 length, int flags = 0);
    bool sendFileRange(int fileDescriptor, qint64 offset, qint64 length);
    bool sendStream(ZelHttpResponse &response);
    bool waitWritable();
    // After a write that moved nothing: true when it may be tried again
    // (interrupted, or the socket became writable within the time-out).
    bool mayWriteAgain(ssize_t result);
    void closeDescriptor();

    ZelHttpServer *m_server;
    int m_descriptor;
    QByteArray m_buffer;
    QByteArray m_peer;
    quint16 m_peerPort = 0;
    QString m_localAddress;
    quint16 m_localPort = 0;
    std::atomic<bool> m_idle { true };
    std::atomic<bool> m_awaitingRequest { true };
    // Guarded by the server's mutex: closed to make room for a newer
    // connection, no longer counted against the limits.
    bool m_evicted = false;
};

#endif // ZELHTTPCONNECTION_H
