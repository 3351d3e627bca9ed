#ifndef ZELCOMMUNICATIONTHREAD_H
#define ZELCOMMUNICATIONTHREAD_H

#include <QList>
#include <QMutex>
#include <QThread>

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
    // Largest payload a request may announce. The biggest requests a frontend
    // sends are whole track lists (tag edits over a full library); 256 MiB
    // holds about 100,000 complete track records with long paths and names,
    // well above any home library, while a peer cannot make the server reserve
    // gigabytes with one header.
    static constexpr quint32 MAX_PACKET_DATA_SIZE = 256u * 1024u * 1024u;
    static constexpr int ROUND_MS = 50;
    static constexpr int IO_TIMEOUT_MS = 30000;

    ZelCommunicationThread(qintptr socketDescriptor, int threadId, QObject *parent = nullptr);
    ~ZelCommunicationThread() override;

    int threadId() const;

    // Queues a reply for this connection; the thread takes ownership. A null
    // task is ignored. Safe from any thread.
    void enqueueReply(ZelTask *task);

    // Ends the connection at the next check and drops the queued replies.
    // Safe from any thread.
    void cancel();
    bool isCancelled() const;

protected:
    void run() override;

private:
    bool readPacket();
    bool writePacket();
    void closeSocket();
    // Waits for the next round's work (see the class comment); true when
    // the socket may have something new to read.
    bool waitForWork();
    // Ends the current or the next waitForWork() at once.
    void wake();

    const qintptr m_socketDescriptor;
    ZelCommunicationSocket *m_socket = nullptr;
    bool m_cancelled = false;
    mutable QMutex m_mutex;
    const int m_threadId;
    QMutex m_queueMutex;
    QList<ZelTask *> m_replies;
    // An eventfd that enqueueReply() and cancel() write to; the wait polls it
    // with the socket. -1 when none could be made (the wait then sleeps).
    int m_wakeFd = -1;
};

#endif // ZELCOMMUNICATIONTHREAD_H
