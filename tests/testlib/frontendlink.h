#ifndef FRONTENDLINK_H
#define FRONTENDLINK_H

// Fixtures for frontend tests of the server link (linking
// Corvane::FrontendShell): the frontend's store folder and task queues, a
// listener that records its replies, a receiver of the link's reports, the
// link thread started and ended with the object, and the real server on the
// seeded store with a link to it.
//
//   QVERIFY(startFrontend());        // on the test's thread, first
//   LinkReceiver receiver;
//   LinkThread link(&receiver);
//   QVERIFY(receiver.waitForState(ssConnected));
//   RecordingListener listener;
//   ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
//   QVERIFY(listener.waitForReplies(1));

#include "appstoredir.h"
#include "serverprogram.h"
#include "serverstate.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelcommunicationsocketthread.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskeventlistener.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

// The store folder with its stop file (so the frontend never stops the
// server), then the executer and the manager, made on the test's thread as
// start-up makes them; call from initTestCase().
inline bool startFrontend()
{
    const QString dir = defaultAppStoreDir();
    if (!QDir().mkpath(dir))
        return false;
    setAppStoreDir(dir);
    QFile stopFile(dir + QStringLiteral("doNotStopClientFile"));
    if (!stopFile.open(QIODevice::WriteOnly))
        return false;
    ZelTaskExecuter::instance();
    ZelTaskManager::instance();
    return true;
}

// startFrontend(), then the real server started on its seeded store and
// taking connections.
inline bool startFrontendAndServer(ServerProgram &server)
{
    return startFrontend() && server.seed() && server.start() && server.waitUntilUp(60000);
}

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

// The real server on the seeded store (serverprogram.h, seededstore.h),
// started by the test, and the link to it. The link is told the server is
// on this machine and starts no server program of its own. The link ends
// first, then the server, at stop() or with the object.
//
//   QVERIFY(startFrontend());
//   SeededServerLink server;
//   QVERIFY(server.start());
//
// or, in initTestCase(), server.startOrSkip().
class SeededServerLink
{
public:
    SeededServerLink() = default;
    SeededServerLink(const SeededServerLink &) = delete;
    SeededServerLink &operator=(const SeededServerLink &) = delete;
    ~SeededServerLink() { stop(); }

    // Seeds and starts the server unless it runs already, waits until it is
    // up, then opens the link unless it is open: true once it is connected.
    bool start(int timeoutMs = 60000)
    {
        if (m_link)
            return true;
        ZelSettings::setMediaServerHostLocal(true);
        ZelCommunicationSocketController::setServerProgramPath(QDir::temp().filePath(QStringLiteral("none")));
        if (!m_server) {
            m_server = std::make_unique<ServerProgram>();
            if (!m_server->seed(m_seedArguments) || !m_server->start() || !m_server->waitUntilUp(timeoutMs))
                return false;
        }
        m_receiver = std::make_unique<LinkReceiver>();
        m_link = std::make_unique<LinkThread>(m_receiver.get());
        return m_receiver->waitForState(ssConnected, timeoutMs);
    }

    // For initTestCase(): skips the whole test where no process namespace
    // can be had for the server, else sets the frontend up (startFrontend())
    // and starts the server and the link. Afterwards isLinked() tells
    // whether the test may go on.
    void startOrSkip()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server program");
        QVERIFY(startFrontend());
        QVERIFY(start());
    }

    bool isLinked() const { return m_link != nullptr; }

    // Arguments for the seeding program (seededstore.h), before start().
    void setSeedArguments(const QStringList &arguments) { m_seedArguments = arguments; }

    // The server program (its store and log), null before start().
    const ServerProgram *program() const { return m_server.get(); }

    // Ends the link; the server runs on.
    void endLink() { m_link.reset(); }

    void stop()
    {
        m_link.reset();
        if (m_server)
            m_server->stop(30000);
    }

private:
    std::unique_ptr<ServerProgram> m_server;
    std::unique_ptr<LinkReceiver> m_receiver;
    std::unique_ptr<LinkThread> m_link;
    QStringList m_seedArguments;
};

#endif // FRONTENDLINK_H
