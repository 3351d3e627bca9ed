#ifndef CSMTP_H
#define CSMTP_H

#include "ecsmtp.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>

class QSslSocket;

// One row of the command table: what a command waits for and which error a
// wrong reply raises. Time-outs in seconds; 0 means the step does not wait.
struct CommandEntry
{
    int command;
    int sendTimeout;
    int receiveTimeout;
    int validReplyCode;
    int error;
};

// The rows by command id: 0 greeting, 1 EHLO, 2 AUTH PLAIN, 3 AUTH LOGIN,
// 4 AUTH CRAM-MD5, 5 AUTH DIGEST-MD5, 6 the DIGEST-MD5 response, 7 the LOGIN
// user name, 8 the password or last authentication line, 9 MAIL FROM,
// 10 RCPT TO, 11 DATA, 12 message data, 13 end of data, 14 QUIT, 15 STARTTLS.
const CommandEntry &commandEntry(int command);

// The keyword inside the reply (not at its very start), case ignored, after
// '-', ' ' or '=' and before ' ', '=' or CR LF.
bool replyHasKeyword(const QByteArray &reply, const QByteArray &keyword);

// Standard Base64 on one line; the decoder stops at '=' or at the first
// character outside the alphabet.
QByteArray base64Encode(const unsigned char *data, int length);
QByteArray base64Encode(const QByteArray &data);
QByteArray base64Decode(const QByteArray &text);
bool isBase64Char(char c);

// A small SMTP client for the problem-report mails: one message at a time,
// sent over a blocking socket on the calling thread with a time-out per
// step, optionally through TLS (STARTTLS or from the start, the server's
// certificate and host name always verified). Logs in with the first of
// LOGIN, PLAIN, CRAM-MD5 and DIGEST-MD5 the server offers. Every failure is
// thrown as an ECSmtp. Credentials are never logged.
class CSmtp
{
public:
    enum Security { NoSecurity = 0, StartTls = 1, TlsFromStart = 2 };

    struct Recipient
    {
        QByteArray name;
        QByteArray address;
    };

    CSmtp();
    virtual ~CSmtp();

    CSmtp(const CSmtp &) = delete;
    CSmtp &operator=(const CSmtp &) = delete;

    void setServer(const QByteArray &host, quint16 port);
    void setLogin(const QByteArray &login);
    void setPassword(const QByteArray &password);
    void setSenderAddress(const QByteArray &address);
    void setSenderName(const QByteArray &name);
    void setSubject(const QByteArray &subject);
    void setMailer(const QByteArray &mailer);
    void setReplyTo(const QByteArray &address);
    void setPriority(int priority);
    void setSecurity(int security);
    QByteArray senderAddress() const { return m_senderAddress; }
    QByteArray senderName() const { return m_senderName; }
    QByteArray subject() const { return m_subject; }
    QByteArray mailer() const { return m_mailer; }
    QByteArray replyTo() const { return m_replyTo; }
    int priority() const { return m_priority; }
    int security() const { return m_security; }

    // The TLS settings, by default the system's certificate authorities.
    void setSslConfiguration(const QSslConfiguration &configuration);

    void addRecipient(const QByteArray &address, const QByteArray &name = QByteArray());
    void addCcRecipient(const QByteArray &address, const QByteArray &name = QByteArray());
    void addBccRecipient(const QByteArray &address, const QByteArray &name = QByteArray());
    int recipientCount() const { return int(m_recipients.size()); }
    int ccRecipientCount() const { return int(m_ccRecipients.size()); }
    int bccRecipientCount() const { return int(m_bccRecipients.size()); }
    void clearRecipients() { m_recipients.clear(); }
    void clearCcRecipients() { m_ccRecipients.clear(); }
    void clearBccRecipients() { m_bccRecipients.clear(); }

    void addAttachment(const QString &path);
    void clearAttachments() { m_attachments.clear(); }

    void addBodyLine(const QByteArray &text);
    void setBodyLine(int index, const QByteArray &text);
    void removeBodyLine(int index);
    QByteArray bodyLine(int index) const;
    int bodyLineCount() const { return int(m_bodyLines.size()); }
    void clearBodyLines() { m_bodyLines.clear(); }

    void send();
    bool connectServer(const QByteArray &host, quint16 port);
    void disconnectServer();

    // Test seams: every time-out of the table is divided by this number; the
    // DIGEST-MD5 client nonce (by default the clock's seconds in "%x").
    static void setTimeoutDivisor(int divisor);
    static void setClientNonceSource(std::function<QByteArray()> source);

    // The whole header as it is sent (for the tests of the message form).
    QByteArray buildHeader();

private:
    void sendData(const CommandEntry &row);
    void receiveData(int waitMs, QByteArray *into);
    void receiveReply(const CommandEntry &row);
    void command(int id, const QByteArray &text);
    void sendEhlo();
    void sendQuit();
    void startTls();
    void tlsHandshake();
    void login();
    void sendMessage();
    void sendAttachment(const QString &path, qint64 *total);
    void checkHeaderFields() const;
    // Every body line is US-ASCII of at most 998 octets: the text goes as it
    // is (7bit); otherwise as UTF-8 in quoted-printable.
    bool bodyIsSevenBit() const;
    void closeSocket();
    int timeoutMs(int seconds) const;

    QByteArray m_localHostName;
    QByteArray m_senderAddress;
    QByteArray m_senderName;
    QByteArray m_subject;
    QByteArray m_mailer;
    QByteArray m_replyTo;
    QByteArray m_login;
    QByteArray m_password;
    QByteArray m_serverHost;
    quint16 m_port = 0;
    int m_priority = 3;
    QByteArray m_sendBuffer;
    QByteArray m_receiveBuffer;
    std::unique_ptr<QSslSocket> m_socket;
    bool m_connected = false;
    QList<Recipient> m_recipients;
    QList<Recipient> m_ccRecipients;
    QList<Recipient> m_bccRecipients;
    QList<QString> m_attachments;
    QList<QByteArray> m_bodyLines;
    int m_security = NoSecurity;
    QSslConfiguration m_sslConfiguration;
};

#endif // CSMTP_H
