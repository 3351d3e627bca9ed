#ifndef ZELHTTPCONNECTION_H
#define ZELHTTPCONNECTION_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRunnable>

#include <sys/types.h>

class QTcpSocket;
class ZelHttpRequest;
class ZelHttpResponse;
class ZelHttpServer;

// One client connection of a ZelHttpServer, served on a thread of its own
// with blocking reads and writes: requests are read with the server's caps,
// handed to the handler one after another (keep-alive), and answered.
class ZelHttpConnection : public QRunnable
{
public:
    ZelHttpConnection(ZelHttpServer *server, qintptr descriptor);
    void run() override;

private:
    enum class ReadResult { Ok, Closed, Failed };

    void serve(QTcpSocket &socket);
    // Reads the next request; answers a bad one itself and reports Failed.
    ReadResult readRequest(QTcpSocket &socket, ZelHttpRequest &request);
    bool readBody(QTcpSocket &socket, ZelHttpRequest &request, const QDeadlineTimer &deadline);
    bool readChunkedBody(QTcpSocket &socket, ZelHttpRequest &request, const QDeadlineTimer &deadline);
    // Fills the buffer until it holds at least count bytes.
    bool fill(QTcpSocket &socket, qint64 count, const QDeadlineTimer &deadline);
    // One line of at most maxLength bytes, without its line break.
    bool readLine(QTcpSocket &socket, QByteArray *line, int maxLength, const QDeadlineTimer &deadline);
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

    ZelHttpServer *m_server;
    qintptr m_descriptor;
    QByteArray m_buffer;
    QByteArray m_peer;
};

#endif // ZELHTTPCONNECTION_H
