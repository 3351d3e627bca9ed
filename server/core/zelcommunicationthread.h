#ifndef ZELCOMMUNICATIONTHREAD_H
#define ZELCOMMUNICATIONTHREAD_H

#include "pkthead.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>

class ZelCommunicationSocket;
class ZelTask;

// One frontend connection. The thread owns its socket and, in rounds, writes
// the replies queued for this connection and reads the complete requests that
// have arrived, handing each one to the task manager as a task numbered with
// this connection's number. Between rounds it waits until bytes arrive, a
// reply is queued or the thread is cancelled, for at most one round (50 ms);
// an idle connection costs no CPU. It runs no event loop.
class ZelCommunicationThread : public QThread
{
    Q_OBJECT

public:
    // Largest payload a request may announce: the link's one limit for both
    // ends (pkthead.h).
    static constexpr quint32 MAX_PACKET_DATA_SIZE = ::MAX_PACKET_DATA_SIZE;
    static constexpr int ROUND_MS = 50;
    static constexpr int IO_TIMEOUT_MS = 30000;
    // Requests of one connection waiting in the task manager. A frontend
    // sends one request at a time; while a connection has this many waiting,
    // its further bytes stay in the socket and TCP holds the peer back, so
    // one connection can neither fill the server's memory nor push the other
    // connections' requests far down the task list.
    static constexpr int MAX_WAITING_REQUESTS = 256;
    // The payload bytes those waiting requests may hold between them before
    // the connection is held back the same way: each request may be as large
    // as the packet limit, and the count alone would let one connection park
    // 256 of them. One request is always read while less than this waits.
    static constexpr qint64 MAX_WAITING_REQUEST_BYTES = 64 * 1024 * 1024;
    // What the socket takes in ahead of the reader; a payload is read in
    // pieces of at most this size.
    static constexpr qint64 READ_BUFFER_SIZE = 1024 * 1024;
    // Replies queued behind the one being written may add up to this many
    // bytes (the packet limit): one large reply, the full dump of a big
    // library, always goes through, while the queue of a peer that does not
    // read cannot grow without end.
    static constexpr qint64 MAX_QUEUED_REPLY_BYTES = MAX_PACKET_DATA_SIZE;
    // How long reading a payload or writing a reply waits at a time before
    // it looks at the cancel flag.
    static constexpr int WAIT_STEP_MS = 50;

    ZelCommunicationThread(qintptr socketDescriptor, int threadId, QObject *parent = nullptr);
    ~ZelCommunicationThread() override;

    int threadId() const;

    // A connection that accepts no byte of a reply for this long is closed;
    // IO_TIMEOUT_MS unless set before the thread starts.
    void setWriteStallTimeout(int msecs);

    // Queues a reply for this connection; the thread takes ownership. A null
    // task is ignored. A reply that would take the bytes queued behind the
    // one being written past MAX_QUEUED_REPLY_BYTES is dropped and the
    // connection closed. Safe from any thread.
    void enqueueReply(ZelTask *task);

    // Ends the connection at the next check and drops the queued replies.
    // Safe from any thread.
    void cancel();
    bool isCancelled() const;

    // How long the peer has gone without sending a whole request, counted
    // from the accept; 0 while its requests are held back (they wait in the
    // socket, unread). Safe from any thread.
    qint64 silentForMs() const;

protected:
    void run() override;

private:
    bool readPacket();
    bool writePacket();
    void closeSocket();
    bool acceptsRequests();
    bool readPayload(quint32 size, QByteArray *payload);
    bool waitUntilWritten();
    // Waits for the next round's work (see the class comment); true when
    // the socket may have something new to read.
    bool waitForWork();
    // Ends the current or the next waitForWork() at once.
    void wake();

    const qintptr m_socketDescriptor;
    ZelCommunicationSocket *m_socket = nullptr;
    // The peer's address is one of this machine's loopback addresses; set
    // once the socket is made, read on this thread only.
    bool m_peerIsLoopback = false;
    bool m_cancelled = false;
    mutable QMutex m_mutex;
    const int m_threadId;
    int m_writeStallTimeoutMs = IO_TIMEOUT_MS;
    // Written on this thread, read by silentForMs() on the server's.
    std::atomic<bool> m_holdingBack { false };
    // The monotonic time in ms of the accept or the last whole request.
    std::atomic<qint64> m_lastRequestAt;
    QMutex m_queueMutex;
    QList<ZelTask *> m_replies;
    // Guarded by m_queueMutex: the packet bytes of m_replies, and whether a
    // reply taken off the queue is being written.
    qint64 m_queuedBytes = 0;
    bool m_writing = false;
    // An eventfd that enqueueReply() and cancel() write to; the wait polls it
    // with the socket. -1 when none could be made (the wait then sleeps).
    int m_wakeFd = -1;
};

#endif // ZELCOMMUNICATIONTHREAD_H
