#ifndef ZELCOMMUNICATIONSERVERCONTROLLER_H
#define ZELCOMMUNICATIONSERVERCONTROLLER_H

#include <QList>
#include <QMutex>
#include <QTcpServer>

class ZelCommunicationThread;
class ZelTask;

// The server's end of the frontend link: listens on TCP port 1205, gives every
// accepted connection its own ZelCommunicationThread with a number that is
// never reused, and routes each reply to the connection that asked.
class ZelCommunicationServerController : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr quint16 DEFAULT_PORT = 1205;
    // Connections served at once; a further one is closed as soon as it is
    // accepted. A frontend keeps one, and each costs a thread and two
    // descriptors: a peer that opens connection after connection would
    // otherwise take every descriptor of the process, which the database,
    // the log and the media server's own connections need too.
    static constexpr int MAX_CONNECTIONS = 64;
    // At the limit, the connection that has sent no whole request for the
    // longest time makes way for the new one, once that time is this long.
    // A frontend pings every 30 s; a peer that only holds its connection
    // open, or sends half a request and stops, would otherwise keep its
    // place for as long as it likes, and 64 such peers shut every frontend
    // out.
    static constexpr int SILENCE_LIMIT_MS = 90000;
    // When the system refuses a connection (no descriptor left, for one),
    // the listener stops taking connections; it starts again this much later.
    static constexpr int ACCEPT_RETRY_MS = 1000;

    // The process-wide server, made on first use; it lives until the process
    // ends.
    static ZelCommunicationServerController *instance();

    explicit ZelCommunicationServerController(quint16 port = DEFAULT_PORT, QObject *parent = nullptr);
    ~ZelCommunicationServerController() override;

    quint16 port() const;
    // Takes effect at the next slotStart().
    void setPort(quint16 port);

    // How long a connection may accept no byte of a reply before it is
    // closed (30 s unless set); applies to connections accepted afterwards.
    void setWriteStallTimeout(int msecs);

    // SILENCE_LIMIT_MS unless set (tests).
    void setSilenceLimit(int msecs);

    // Closes the listener, cancels every connection and waits until all of
    // them have ended and been cleaned up.
    void stop();

    // Queues a copy of the task's reply on the connection numbered
    // task->threadId; the caller keeps its task. A reply for a connection that
    // has been cleaned up is dropped.
    void sendToThread(ZelTask *task);

    bool isThreadAlive(int threadId);

public slots:
    // 3 when already listening, 1 once listening on every address, 2 when the
    // port cannot be opened (with a warning line that says why).
    int slotStart();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private slots:
    void threadFinished();
    void acceptFailed(QAbstractSocket::SocketError error);

private:
    quint16 m_port;
    int m_writeStallTimeoutMs;
    int m_silenceLimitMs = SILENCE_LIMIT_MS;
    QList<ZelCommunicationThread *> m_threads;
    QMutex m_threadsMutex;
    int m_connectionCounter = 0;
};

#endif // ZELCOMMUNICATIONSERVERCONTROLLER_H
