#ifndef DEAFPEER_H
#define DEAFPEER_H

// A link peer that connects and then never reads, as a frontend that hangs
// does: a plain socket with the smallest receive buffer, so a server's
// replies to it back up at once.

#include <QByteArray>
#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class DeafPeer
{
public:
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return false;
        const int small = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        return QTest::qWaitFor(
            [this] {
                sockaddr_in peer {};
                socklen_t length = sizeof peer;
                return ::getpeername(m_fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0;
            },
            5000);
    }

    // Sends what the socket takes within the time; the server stops reading
    // while its replies cannot leave, so not everything may go.
    qint64 send(const QByteArray &bytes, int timeoutMs)
    {
        qint64 sent = 0;
        QElapsedTimer timer;
        timer.start();
        while (sent < bytes.size() && timer.elapsed() < timeoutMs) {
            const ssize_t n
                = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else
                QTest::qWait(10);
        }
        return sent;
    }

    ~DeafPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

#endif // DEAFPEER_H
