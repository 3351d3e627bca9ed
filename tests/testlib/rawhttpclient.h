#ifndef RAWHTTPCLIENT_H
#define RAWHTTPCLIENT_H

// A blocking HTTP client over one QTcpSocket that sends the exact bytes a
// test gives and reads one answer back, so tests see the server's bytes
// without a client library smoothing them over.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QTcpSocket>

struct RawHttpReply
{
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool complete = false;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &field : headers)
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return field.second;
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &field : headers)
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

class RawHttpClient
{
public:
    bool connectTo(quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
    {
        m_socket.connectToHost(host, port);
        return m_socket.waitForConnected(5000);
    }

    QTcpSocket &socket() { return m_socket; }

    bool send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0)
            if (!m_socket.waitForBytesWritten(5000))
                return false;
        return true;
    }

    // Reads one answer; the body is read by Content-Length unless the answer
    // to a HEAD request (withBody false) or a bodiless status.
    RawHttpReply read(bool withBody = true, int timeoutMs = 10000)
    {
        RawHttpReply reply;
        const QDeadlineTimer deadline(timeoutMs);
        int end = -1;
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!waitMore(deadline))
                return reply;
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        const QByteArray statusLine = lines.first().trimmed();
        const QList<QByteArray> words = statusLine.split(' ');
        if (words.size() < 2)
            return reply;
        reply.status = words[1].toInt();
        reply.reason = statusLine.mid(words[0].size() + words[1].size() + 2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                reply.headers.append({ line.left(colon), line.mid(colon + 1).trimmed() });
        }
        const bool bodiless = !withBody || reply.status == 304 || reply.status == 204 || reply.status < 200;
        const qint64 length = bodiless ? 0 : reply.header("Content-Length").toLongLong();
        // Room for the whole body at once, so a long one is not copied again
        // at each step of its growth.
        if (length > m_buffer.size() && length <= maxReservedBody)
            m_buffer.reserve(length);
        while (m_buffer.size() < length)
            if (!waitMore(deadline))
                return reply;
        if (m_buffer.size() == length) {
            reply.body = std::move(m_buffer);
            m_buffer = QByteArray();
        } else {
            reply.body = m_buffer.left(length);
            m_buffer.remove(0, length);
        }
        reply.complete = true;
        return reply;
    }

    RawHttpReply exchange(const QByteArray &request, bool withBody = true)
    {
        if (!send(request))
            return {};
        return read(withBody);
    }

    // True when the server closed the connection (within the time) without
    // sending anything more.
    bool closedByPeer(int timeoutMs = 5000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            if (!m_socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
            m_buffer += m_socket.readAll();
        }
        m_buffer += m_socket.readAll();
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    QByteArray pending() const { return m_buffer; }

    // Reads until at least count bytes (head included) have arrived and
    // keeps them for read(); false when they did not come in time.
    bool waitForBytes(qint64 count, int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_buffer.size() < count)
            if (!waitMore(deadline))
                return false;
        return true;
    }

private:
    // An announced length up to this is made room for before it arrives.
    static constexpr qint64 maxReservedBody = 256 * 1024 * 1024;

    bool waitMore(const QDeadlineTimer &deadline)
    {
        if (m_socket.bytesAvailable() == 0
            && !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        // Read in place behind what is there.
        const qint64 available = m_socket.bytesAvailable();
        const qsizetype before = m_buffer.size();
        m_buffer.resize(before + available);
        const qint64 got = m_socket.read(m_buffer.data() + before, available);
        m_buffer.resize(before + qMax<qint64>(0, got));
        return got >= 0;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// A GET (or another method) with the given extra header lines.
inline QByteArray httpRequest(const QByteArray &method, const QByteArray &path, const QByteArray &extra = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

#endif // RAWHTTPCLIENT_H
