#ifndef TASKREQUESTS_H
#define TASKREQUESTS_H

// Requests to the server's task manager over the real link, for tests of the
// task handlers: payloads written at the link's stream version, one request
// at a time with its reply.

#include "linkclient.h"
#include "zelstream.h"

#include <QByteArray>
#include <QDataStream>

namespace LinkTest {

// The values one after the other, as a frontend writes a request.
template <typename... Values> QByteArray payloadOf(const Values &...values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    (stream << ... << values);
    return bytes;
}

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
    bool connect() { return m_client.connectTo(); }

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

} // namespace LinkTest

#endif // TASKREQUESTS_H
