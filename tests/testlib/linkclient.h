#ifndef LINKCLIENT_H
#define LINKCLIENT_H

// A frontend's end of the link, small enough for tests: it builds request
// packets (32-byte little-endian header, payload, checksums) on its own,
// without the server's code, sends them over a real socket and splits the
// replies. Every wait turns the event loop, so a server living in the test's
// own thread keeps accepting and cleaning up meanwhile.
//
// In a server test (linking Corvane::ServerCore):
//   ZelTaskManager::instance();                               // the executor
//   ZelCommunicationServerController::instance()->slotStart(); // port 1205
//   LinkTest::Client client;
//   QVERIFY(client.connectTo());
//   LinkTest::Reply reply;
//   QVERIFY(client.request(ttGetLibraries, QByteArray(), &reply));
// and stop both in cleanupTestCase(), so no thread outlives the test.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

namespace LinkTest {

constexpr quint32 Magic = 0x20110120;
constexpr int HeaderSize = 32;

// h = 1, then h = h * 257 + byte for every byte; 0 for no bytes.
inline quint32 checksum(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 0;
    quint32 h = 1;
    for (char c : bytes)
        h = h * 257u + quint8(c);
    return h;
}

struct Header
{
    quint32 magic = Magic;
    quint32 headerChecksum = 0;
    quint8 one = 1;
    quint8 three = 3;
    quint16 type = 0;
    quint32 seqNumber = 0;
    quint32 dataSize = 0;
    quint32 dataChecksum = 0;

    QByteArray toBytes() const
    {
        QByteArray bytes(HeaderSize, '\0');
        uchar *p = reinterpret_cast<uchar *>(bytes.data());
        qToLittleEndian<quint32>(magic, p);
        qToLittleEndian<quint32>(headerChecksum, p + 4);
        p[8] = one;
        p[9] = three;
        qToLittleEndian<quint16>(type, p + 10);
        qToLittleEndian<quint32>(seqNumber, p + 12);
        qToLittleEndian<quint32>(dataSize, p + 16);
        qToLittleEndian<quint32>(dataChecksum, p + 20);
        return bytes;
    }

    static Header fromBytes(const QByteArray &bytes)
    {
        Header h;
        const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
        h.magic = qFromLittleEndian<quint32>(p);
        h.headerChecksum = qFromLittleEndian<quint32>(p + 4);
        h.one = p[8];
        h.three = p[9];
        h.type = qFromLittleEndian<quint16>(p + 10);
        h.seqNumber = qFromLittleEndian<quint32>(p + 12);
        h.dataSize = qFromLittleEndian<quint32>(p + 16);
        h.dataChecksum = qFromLittleEndian<quint32>(p + 20);
        return h;
    }

    // The header checksum: over the 32 bytes with the checksum field zero.
    quint32 expectedHeaderChecksum() const
    {
        Header zeroed = *this;
        zeroed.headerChecksum = 0;
        return checksum(zeroed.toBytes());
    }
};

// A well-formed request packet; the header checksum is filled in.
inline QByteArray packet(int type, quint32 seqNumber, const QByteArray &payload = QByteArray())
{
    Header h;
    h.type = quint16(type);
    h.seqNumber = seqNumber;
    h.dataSize = quint32(payload.size());
    h.dataChecksum = checksum(payload);
    h.headerChecksum = h.expectedHeaderChecksum();
    return h.toBytes() + payload;
}

struct Reply
{
    Header header;
    QByteArray payload;
    int type() const { return header.type; }
    quint32 seqNumber() const { return header.seqNumber; }
};

class Client
{
public:
    bool connectTo(quint16 port = 1205, int timeoutMs = 5000, const QHostAddress &host = QHostAddress::LocalHost)
    {
        m_socket.connectToHost(host, port);
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    }

    void sendRaw(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    void send(int type, quint32 seqNumber, const QByteArray &payload = QByteArray())
    {
        sendRaw(packet(type, seqNumber, payload));
    }

    // Sends one request with the next sequence number of this client and
    // waits for its answer; *reply is left alone when none comes in time.
    // Replies to other requests that arrive meanwhile are dropped.
    bool request(int type, const QByteArray &payload, Reply *reply, int timeoutMs = 5000)
    {
        const quint32 seqNumber = ++m_lastSeqNumber;
        send(type, seqNumber, payload);
        QElapsedTimer timer;
        timer.start();
        Reply received;
        while (waitForReply(&received, int(qMax<qint64>(0, timeoutMs - timer.elapsed())))) {
            if (received.seqNumber() == seqNumber) {
                *reply = received;
                return true;
            }
        }
        return false;
    }

    // Waits until count replies have arrived and takes them, oldest first;
    // fewer when the time runs out.
    QList<Reply> takeReplies(int count, int timeoutMs = 5000)
    {
        const bool complete = QTest::qWaitFor([&] {
            parse();
            return m_replies.size() >= count;
        }, timeoutMs);
        Q_UNUSED(complete);
        QList<Reply> taken = m_replies.mid(0, count);
        m_replies.remove(0, taken.size());
        return taken;
    }

    bool waitForReply(Reply *reply, int timeoutMs = 5000)
    {
        const QList<Reply> taken = takeReplies(1, timeoutMs);
        if (taken.isEmpty())
            return false;
        *reply = taken.first();
        return true;
    }

    // True when nothing more arrives within the time.
    bool staysQuiet(int ms)
    {
        QTest::qWait(ms);
        parse();
        return m_replies.isEmpty() && m_socket.bytesAvailable() == 0;
    }

    bool waitForDisconnected(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void close()
    {
        m_socket.abort();
    }

    QTcpSocket &socket() { return m_socket; }

private:
    void parse()
    {
        for (;;) {
            if (m_pendingSize < 0) {
                if (m_socket.bytesAvailable() < HeaderSize)
                    return;
                m_header = Header::fromBytes(m_socket.read(HeaderSize));
                m_pendingSize = qint64(m_header.dataSize);
            }
            if (m_socket.bytesAvailable() < m_pendingSize)
                return;
            Reply reply;
            reply.header = m_header;
            reply.payload = m_socket.read(m_pendingSize);
            m_replies.append(reply);
            m_pendingSize = -1;
        }
    }

    QTcpSocket m_socket;
    QList<Reply> m_replies;
    Header m_header;
    qint64 m_pendingSize = -1;
    quint32 m_lastSeqNumber = 0;
};

} // namespace LinkTest

#endif // LINKCLIENT_H
