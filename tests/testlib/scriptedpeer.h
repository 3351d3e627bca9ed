#ifndef SCRIPTEDPEER_H
#define SCRIPTEDPEER_H

// A stand-in for the server on 127.0.0.1:1205, for frontend tests of what a
// real server cannot be made to send: replies split or packed as the test
// likes, several replies to one request, broken headers and payloads. It
// lives on the test's thread; every wait turns the event loop.
//
//   ScriptedPeer peer;
//   QVERIFY(peer.listen());
//   ... start the frontend's link ...
//   LinkTest::Reply request;
//   QVERIFY(peer.waitForRequest(&request));
//   peer.send(ScriptedPeer::packet(request.type(), request.seqNumber(), payload));

#include "linkclient.h"
#include "pkthead.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>

class ScriptedPeer
{
public:
    ~ScriptedPeer() { closeConnection(); }

    bool listen(quint16 port = 1205) { return m_server.listen(QHostAddress(QHostAddress::LocalHost), port); }

    // A reply packet as a server writes it.
    static QByteArray packet(int type, quint32 seqNumber, const QByteArray &payload = QByteArray())
    {
        return makePacketHeader(type, seqNumber, payload).toBytes() + payload;
    }

    // Waits until a connection (a new one, when one was open) is accepted.
    bool waitForConnection(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([this] { return takeConnection(); }, timeoutMs);
    }

    int connectionCount() const { return m_connections; }

    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    bool waitForDisconnected(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([this] { return !isConnected(); }, timeoutMs);
    }

    // The next whole request on the current connection.
    bool waitForRequest(LinkTest::Reply *request, int timeoutMs = 15000)
    {
        const bool arrived = QTest::qWaitFor(
            [this] {
                takeConnection();
                parse();
                return !m_requests.isEmpty();
            },
            timeoutMs);
        if (!arrived)
            return false;
        *request = m_requests.takeFirst();
        return true;
    }

    // Writes the bytes at once on the current connection.
    void send(const QByteArray &bytes)
    {
        if (!m_socket)
            return;
        m_socket->write(bytes);
        m_socket->flush();
    }

    // Ends the sending side of the current connection: the link reads every
    // byte written before it, then the end.
    void finishSending()
    {
        if (!m_socket)
            return;
        m_socket->flush();
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }

    void closeConnection()
    {
        if (m_socket)
            m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
        m_pendingSize = -1;
        m_requests.clear();
    }

private:
    bool takeConnection()
    {
        QTcpSocket *next = m_server.nextPendingConnection();
        if (!next)
            return false;
        closeConnection();
        m_socket = next;
        ++m_connections;
        return true;
    }

    void parse()
    {
        if (!m_socket)
            return;
        for (;;) {
            if (m_pendingSize < 0) {
                if (m_socket->bytesAvailable() < LinkTest::HeaderSize)
                    return;
                m_header = LinkTest::Header::fromBytes(m_socket->read(LinkTest::HeaderSize));
                m_pendingSize = qint64(m_header.dataSize);
            }
            if (m_socket->bytesAvailable() < m_pendingSize)
                return;
            LinkTest::Reply request;
            request.header = m_header;
            request.payload = m_socket->read(m_pendingSize);
            m_requests.append(request);
            m_pendingSize = -1;
        }
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    int m_connections = 0;
    LinkTest::Header m_header;
    qint64 m_pendingSize = -1;
    QList<LinkTest::Reply> m_requests;
};

#endif // SCRIPTEDPEER_H
