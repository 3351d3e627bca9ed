#ifndef LOOPBACKHTTP_H
#define LOOPBACKHTTP_H

// A small web server on loopback for tests of code that downloads: each path
// (with its query, as the request line has it) gets a canned answer, written
// as raw bytes and followed by closing the connection, or one of the
// misbehaviours below. It lives on the test's thread and answers while the
// test turns the event loop (QTRY_*, QSignalSpy::wait).

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class LoopbackHttp : public QObject
{
public:
    enum Behaviour {
        Answer, // the raw bytes, then the connection is closed
        StaySilent, // reads the request and never answers
        EndlessText, // answers header text that never ends
        Hold, // keeps the request until release() answers it
        Dribble, // an answer of a megabyte that comes one byte every 50 ms
    };

    // On another loopback address (127.0.0.2 ...) it stands for another host.
    explicit LoopbackHttp(const QHostAddress &address = QHostAddress::LocalHost)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(address, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:PORT", followed by a path where an address is needed.
    QString base() const
    {
        return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(port());
    }

    void setRaw(const QByteArray &path, const QByteArray &raw) { m_routes.insert(path, { Answer, raw }); }
    void setBehaviour(const QByteArray &path, Behaviour behaviour)
    {
        m_routes.insert(path, { behaviour, {} });
    }

    // The raw bytes of a plain HTTP answer: a status line, a content type, the
    // length and the body.
    static QByteArray answer(const QByteArray &contentType, const QByteArray &body, int status = 200)
    {
        return "HTTP/1.0 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    void setHttp(const QByteArray &path, int status, const QByteArray &contentType, const QByteArray &body)
    {
        setRaw(path, answer(contentType, body, status));
    }

    // Requests for the path wait until release(path), which sends the raw
    // bytes and closes; the test decides when each answer comes.
    void setHeld(const QByteArray &path, const QByteArray &raw) { m_routes.insert(path, { Hold, raw }); }
    int heldCount(const QByteArray &path) const { return int(m_held.value(path).size()); }
    // Held requests whose client still waits, over all paths: now, and the
    // most there ever were at once.
    int heldNow() const
    {
        int count = 0;
        for (const QList<QPointer<QTcpSocket>> &sockets : m_held)
            for (const QPointer<QTcpSocket> &socket : sockets)
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    ++count;
        return count;
    }
    int mostHeld() const { return m_mostHeld; }
    void releaseAll()
    {
        for (const QByteArray &path : m_held.keys())
            release(path);
    }
    void release(const QByteArray &path)
    {
        const QByteArray raw = m_routes.value(path).raw;
        for (const QPointer<QTcpSocket> &socket : m_held.take(path)) {
            if (socket) {
                socket->write(raw);
                socket->disconnectFromHost();
            }
        }
    }

    void setRedirect(const QByteArray &path, const QByteArray &location)
    {
        setRaw(path, "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
    }

    // Request lines received for the path, in full ("GET /a HTTP/1.1").
    int requests(const QByteArray &path) const { return m_requests.value(path); }
    QList<QByteArray> requestLines() const { return m_requestLines; }

private:
    struct Route
    {
        Behaviour behaviour = Answer;
        QByteArray raw;
    };

    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            if (request->contains("\r\n\r\n"))
                return;
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray line = request->left(request->indexOf("\r\n"));
            m_requestLines.append(line);
            const QByteArray path = line.split(' ').value(1);
            ++m_requests[path];
            const Route route
                = m_routes.value(path, { Answer, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n" });
            if (route.behaviour == Answer) {
                socket->write(route.raw);
                socket->disconnectFromHost();
            } else if (route.behaviour == Hold) {
                m_held[path].append(socket);
                m_mostHeld = qMax(m_mostHeld, heldNow());
            } else if (route.behaviour == EndlessText) {
                socket->write("ICY 200 OK\r\n");
                auto *timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket] {
                    if (socket->bytesToWrite() < 65536)
                        socket->write(QByteArray("x-filler: ") + QByteArray(1000, 'a') + "\r\n");
                });
                timer->start(1);
            } else if (route.behaviour == Dribble) {
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n");
                auto *timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
                timer->start(50);
            }
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_requests;
    QList<QByteArray> m_requestLines;
    QHash<QByteArray, QList<QPointer<QTcpSocket>>> m_held;
    int m_mostHeld = 0;
};

#endif // LOOPBACKHTTP_H
