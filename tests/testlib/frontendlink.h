#ifndef FRONTENDLINK_H
#define FRONTENDLINK_H

// Fixtures for frontend tests of the server link (linking
// Corvane::FrontendShell): a listener that records its replies, a receiver
// of the link's reports, and the link thread started and ended with the
// object.
//
//   ZelTaskExecuter::instance();     // on the test's thread, first
//   ZelTaskManager::instance();
//   LinkReceiver receiver;
//   LinkThread link(&receiver);
//   QVERIFY(receiver.waitForState(ssConnected));
//   RecordingListener listener;
//   ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
//   QVERIFY(listener.waitForReplies(1));

#include "serverstate.h"
#include "zelcommunicationsocketthread.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskeventlistener.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtTest>

#include <functional>

// One reply as its listener saw it.
struct ReceivedReply
{
    int type = 0;
    quint32 seqNumber = 0;
    int status = 0;
    qint64 listenerId = -1;
    bool oneShot = true;
    QByteArray payload;
};

class RecordingListener : public ZelTaskEventListener
{
public:
    QList<ReceivedReply> replies;
    // Runs inside executeTask, after the reply was recorded.
    std::function<void(ZelTask *, QDataStream *)> onReply;

    void executeTask(ZelTask *task, QDataStream *stream) override
    {
        ReceivedReply reply;
        {
            QMutexLocker locker(&task->mutex);
            reply.type = task->taskType;
            reply.seqNumber = task->seqNumber;
            reply.status = task->status;
            reply.listenerId = task->listenerId;
            reply.oneShot = task->oneShot;
            reply.payload = task->payload();
        }
        replies.append(reply);
        if (onReply)
            onReply(task, stream);
    }

    bool waitForReplies(int count, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return replies.size() >= count; }, timeoutMs);
    }
};

// A reader over a reply's payload at the link's stream version.
inline QDataStream *openPayload(const QByteArray &payload)
{
    auto *stream = new QDataStream(payload);
    stream->setVersion(ZEL_STREAM_VERSION);
    return stream;
}

class LinkReceiver : public QObject
{
    Q_OBJECT

public:
    QList<int> states;
    QStringList errors;

    bool waitForState(serverState state, int timeoutMs = 30000, int from = 0)
    {
        return QTest::qWaitFor([&] { return states.indexOf(int(state), from) >= 0; }, timeoutMs);
    }

    bool waitForError(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return !errors.isEmpty(); }, timeoutMs);
    }

    void clear()
    {
        states.clear();
        errors.clear();
    }

public slots:
    void serverConnectionError(const QString &text) { errors.append(text); }
    void serverStateChanged(serverState state) { states.append(int(state)); }
};

// The link thread for the life of the object; started at once.
class LinkThread
{
public:
    explicit LinkThread(QObject *receiver)
        : m_thread(receiver)
    {
        m_thread.start();
    }

    ZelCommunicationSocketThread &thread() { return m_thread; }

private:
    ZelCommunicationSocketThread m_thread;
};

#endif // FRONTENDLINK_H
