#ifndef ZELHTTPCLIENT_H
#define ZELHTTPCLIENT_H

#include "zelhttpheaders.h"
#include "zelhttpserverlimits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpSocket;
class QTimer;

// One HTTP/1.1 exchange with a device: description fetches, SOAP actions
// and event subscriptions. Runs on the thread it was made on, without
// blocking; the answer is read with the server's bounds on the head and a
// cap on the body. Unlike QNetworkAccessManager it reports the local
// address the connection used, which is how a device reaches us back.
class ZelHttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    struct Reply
    {
        // False for a connection failure, a time-out or a malformed or
        // oversize answer; error then says which.
        bool ok = false;
        bool timedOut = false;
        // The device answered, but with a malformed or oversize answer.
        bool malformed = false;
        QString error;
        int status = 0;
        ZelHttpHeaders headers;
        QByteArray body;
        QHostAddress localAddress;
    };
    using Done = std::function<void(const Reply &)>;

    // Deletes itself after calling done, which runs exactly once (never
    // from inside this call).
    static void send(const QByteArray &method, const QUrl &url, const ZelHttpHeaders &headers,
        const QByteArray &body, int timeoutMs, Done done, QObject *parent);

private:
    ZelHttpClient(
        const QByteArray &request, const QUrl &url, bool head, int timeoutMs, Done done, QObject *parent);

    void readAnswer();
    void parseAvailable();
    bool parseHead(const QByteArray &head);
    bool parseChunks();
    void finish(bool ok, const QString &error);
    // A failure of the answer itself, not of the connection.
    void refuse(const QString &error);

    enum class Stage { Head, Body, Chunked, UntilClose, Done };

    QByteArray m_request;
    bool m_head = false;
    Done m_done;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    qint64 m_length = 0;
    Reply m_reply;
    ZelHttpServerLimits m_limits;
};

#endif // ZELHTTPCLIENT_H
