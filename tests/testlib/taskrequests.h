#ifndef TASKREQUESTS_H
#define TASKREQUESTS_H

// Requests to the server's task manager over the real link, for tests of the
// task handlers: payloads written at the link's stream version, one request
// at a time with its reply.

#include "linkclient.h"
#include "sprogressstate.h"
#include "streamhelpers.h"
#include "zelstream.h"
#include "zeltasktype.h"

#include <QCoreApplication>

#include <climits>
#include <functional>

#include <QByteArray>
#include <QDataStream>

namespace LinkTest {

using ::payloadOf;

// A reader over a reply's payload at the link's stream version.
class PayloadReader
{
public:
    explicit PayloadReader(const QByteArray &payload)
        : m_bytes(payload)
        , m_stream(m_bytes)
    {
        m_stream.setVersion(ZEL_STREAM_VERSION);
    }
    template <typename T> T read()
    {
        T value;
        m_stream >> value;
        return value;
    }
    QDataStream &stream() { return m_stream; }
    bool atEnd() const { return m_stream.atEnd(); }
    bool ok() const { return m_stream.status() == QDataStream::Ok; }

private:
    QByteArray m_bytes;
    QDataStream m_stream;
};

// One connection that sends a request and waits for its reply.
class TaskClient
{
public:
    bool connect(const QHostAddress &host = QHostAddress::LocalHost)
    {
        return m_client.connectTo(1205, 5000, host);
    }

    // The reply to the request, or false when none came in time.
    bool request(int type, const QByteArray &payload, Reply *reply, int timeoutMs = 10000)
    {
        const quint32 seq = ++m_seqNumber;
        m_client.send(type, seq, payload);
        if (!m_client.waitForReply(reply, timeoutMs))
            return false;
        return reply->seqNumber() == seq && reply->type() == type;
    }

    // The reply to the request; when none came in time, a warning and
    // whatever was read, an empty reply if nothing.
    Reply ask(int type, const QByteArray &payload = QByteArray())
    {
        Reply reply;
        if (!request(type, payload, &reply))
            qWarning("no reply to task type %d", type);
        return reply;
    }

    // Sends a request that is not answered.
    void send(int type, const QByteArray &payload) { m_client.send(type, ++m_seqNumber, payload); }
    bool staysQuiet(int ms) { return m_client.staysQuiet(ms); }
    Client &client() { return m_client; }

private:
    Client m_client;
    quint32 m_seqNumber = 0;
};

// A frontend's progress listener: a connection of its own whose listening
// request stays open, so every progress message of the server's jobs comes
// back as a reply to it. The server takes the request at its next round;
// wait for its log line ("Add listener for thread") before starting a job.
class ProgressListener
{
public:
    bool listen()
    {
        if (!m_client.connectTo())
            return false;
        m_client.send(ttListenProgress, 1);
        return true;
    }

    // Every message received so far, oldest first.
    QList<sProgressState> states()
    {
        QCoreApplication::processEvents();
        for (const Reply &reply : m_client.takeReplies(INT_MAX, 0)) {
            sProgressState state;
            PayloadReader reader(reply.payload);
            reader.stream() >> state;
            m_states.append(state);
        }
        return m_states;
    }

    // Waits until a message matching the test has arrived (among those not
    // cleared); the first such message, or a message of state -1 when none
    // came in time.
    sProgressState waitFor(const std::function<bool(const sProgressState &)> &test, int timeoutMs = 30000)
    {
        sProgressState found(-1, 0);
        (void)QTest::qWaitFor(
            [&] {
                for (const sProgressState &state : states()) {
                    if (test(state)) {
                        found = state;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    sProgressState waitForState(int state, int timeoutMs = 30000)
    {
        return waitFor([state](const sProgressState &s) { return s.state == state; }, timeoutMs);
    }

    // Waits until a short job announced with the label (state 1) has stopped
    // (state 2); false when no such stop came in time. A handler that answers
    // a change before the published tree follows it announces the tree's
    // update so ("Updating UPnP...") and stops it once the tree is done.
    bool waitForJobEnd(const QString &label, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                bool started = false;
                for (const sProgressState &state : states()) {
                    if (state.state == 1)
                        started = state.text == label;
                    else if (state.state == 2 && started)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    // Forgets the messages received so far.
    void clear()
    {
        states();
        m_states.clear();
    }

private:
    Client m_client;
    QList<sProgressState> m_states;
};

} // namespace LinkTest

#endif // TASKREQUESTS_H
