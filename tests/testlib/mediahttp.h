#ifndef MEDIAHTTP_H
#define MEDIAHTTP_H

// A small media server on loopback for tests of the local outputs: every
// address ending in ".wav" gets the one WAV file, with byte ranges as players
// ask for them when they seek, and a few fixed paths get their documents;
// anything else is not found. It records every request path and answers
// while the test turns the event loop.

#include "wavfixture.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// Silence in 8 kHz mono: small files of a known length.
inline QByteArray silentWav(int seconds)
{
    const int rate = 8000;
    const QByteArray data(seconds * rate * 2, '\0');
    return wavHeader(quint32(data.size()), 1, rate, 16) + data;
}

class MediaHttp : public QObject
{
public:
    explicit MediaHttp(const QByteArray &wav)
        : m_wav(wav)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    // "http://127.0.0.1:PORT/", as the transport bar makes the server's base.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    void setDocument(const QByteArray &path, const QByteArray &body) { m_documents.insert(path, body); }
    QList<QByteArray> paths() const { return m_paths; }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QByteArray head = request->left(request->indexOf("\r\n\r\n"));
            request->clear();
            const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
            m_paths.append(path);
            QByteArray body;
            QByteArray status = "200 OK";
            QByteArray extra;
            if (m_documents.contains(path)) {
                body = m_documents.value(path);
            } else if (path.endsWith(".wav")) {
                qint64 from = 0;
                static const QRegularExpression range(QStringLiteral("(?i)\\r\\nRange: bytes=(\\d+)-"));
                const QRegularExpressionMatch match = range.match(QString::fromLatin1(head));
                if (match.hasMatch())
                    from = qMin<qint64>(match.captured(1).toLongLong(), m_wav.size());
                body = m_wav.mid(from);
                extra = "Accept-Ranges: bytes\r\nContent-Type: audio/wav\r\n";
                if (match.hasMatch()) {
                    status = "206 Partial Content";
                    extra += "Content-Range: bytes " + QByteArray::number(from) + "-"
                        + QByteArray::number(m_wav.size() - 1) + "/" + QByteArray::number(m_wav.size())
                        + "\r\n";
                }
            } else {
                status = "404 Not Found";
            }
            socket->write("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QByteArray m_wav;
    QHash<QByteArray, QByteArray> m_documents;
    QList<QByteArray> m_paths;
};

#endif // MEDIAHTTP_H
