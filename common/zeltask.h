#ifndef ZELTASK_H
#define ZELTASK_H

#include <QByteArray>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

// One request or reply of the frontend-server link. A task is shared between
// its task manager's thread and the link's thread: read or change its fields
// only while holding its mutex, and take a task manager's list mutex before
// a task's mutex, never the other way round.
class ZelTask
{
public:
    // Where a task is in its life. The base task manager starts tsNew, finishes
    // tsReady and deletes tsDone; the programs make the other moves.
    enum Status {
        tsDone = 0,      // reply handed over (server) or arrived (frontend): delete
        tsNew = 1,       // waiting to be started or executed
        tsExecuting = 2, // server: being executed
        tsReady = 3,     // ready to be sent
        tsSent = 4,      // frontend: sent, waiting for the reply
        tsReplyCopy = 5, // frontend: a copy of the request carrying a reply
    };

    ZelTask();
    // The server's task for a received request.
    ZelTask(int threadId, int taskType, quint32 seqNumber);
    // Copies every field; the copy has a mutex of its own. The caller holds
    // the other task's mutex when another thread may change it.
    ZelTask(const ZelTask &other);
    ZelTask &operator=(const ZelTask &) = delete;

    // Server only: the connection that received the request.
    int threadId = 0;
    // Server only: that connection's peer is on this machine (a loopback
    // address). Secrets of the server's settings are answered only to it.
    bool fromLoopback = false;
    int taskType = 0;
    quint32 seqNumber = 0;
    int status = tsDone;
    QMutex mutex;
    // Frontend only: the object that receives the reply, -1 for none.
    qint64 listenerId = -1;
    // False only for requests that stay open and get a reply at every event.
    bool oneShot = true;
    // Seconds since 1970-01-01 UTC when the task was made (or started).
    qint64 timestamp = 0;

    void setData(const QByteArray &data) { m_payload = data; }
    const QByteArray &payload() const { return m_payload; }
    // The payload for writing, e.g. QDataStream stream(&task->data(), QIODevice::WriteOnly).
    QByteArray &data() { return m_payload; }
    void clearData() { m_payload.clear(); }
    qsizetype dataSize() const { return m_payload.size(); }

    // "task #<sequence number> (<type name>), payload <bytes>", for log lines.
    QString toString() const;

private:
    QByteArray m_payload;
};

// How task managers hold their tasks and hand them out: a task found in a
// manager's list stays valid for as long as the finder keeps the pointer,
// even if the manager's loop removes it from the list meanwhile.
using ZelTaskPtr = QSharedPointer<ZelTask>;

#endif // ZELTASK_H
