#ifndef PLAINSOCKET_H
#define PLAINSOCKET_H

// Plain blocking IPv4 sockets for tests that pick their source address, hold
// hundreds of connections, or run on threads of their own, and must see
// every byte their peer sends, with nothing smoothed over.

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PlainSocket {

// A connection from source (any address of the loopback network, such as
// "127.0.0.2") to the port on 127.0.0.1; -1 when it failed. Reads wait at
// most 30 s.
inline int connectFrom(const char *source, quint16 port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_in from {};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No read waits for ever, however loaded the machine.
    const timeval patience { 30, 0 };
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    // The port is picked by connect(), for this peer: a port bound ahead is
    // held from every peer while an earlier connection of it waits out its
    // TIME_WAIT, and tests that open thousands of connections a second run
    // out of ports within seconds.
    const int late = 1;
    ::setsockopt(descriptor, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof(late));
    if (::bind(descriptor, reinterpret_cast<sockaddr *>(&from), sizeof(from)) != 0
        || ::connect(descriptor, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

inline bool sendWhole(int descriptor, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent
            = ::send(descriptor, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

// Everything the peer sends until it closes; a null array when it did not
// close in time or the connection failed.
inline QByteArray readToEnd(int descriptor)
{
    QByteArray bytes("");
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(descriptor, buffer, sizeof(buffer), 0);
        if (got == 0)
            return bytes;
        if (got < 0)
            return QByteArray();
        bytes.append(buffer, got);
    }
}

// True when the peer has closed the connection (end of stream or reset).
inline bool closedByPeer(int descriptor, int timeoutMs)
{
    pollfd fd { descriptor, POLLIN, 0 };
    if (::poll(&fd, 1, timeoutMs) <= 0)
        return false;
    char byte;
    return ::recv(descriptor, &byte, 1, MSG_DONTWAIT) <= 0;
}

} // namespace PlainSocket

#endif // PLAINSOCKET_H
