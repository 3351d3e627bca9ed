#ifndef ZELSENDMAIL_H
#define ZELSENDMAIL_H

#include <QString>
#include <QStringList>

#include <memory>

class CSmtp;
struct ZelMailMessage;

// The SMTP client behind Qt's strings: set the server, log in, set the
// sender, then send messages on one connection, which ends (QUIT) with the
// wrapper. A failure of the exchange is a false result and one error line;
// credentials never reach the log. Texts go to the client as UTF-8.
class ZelSendMail
{
public:
    ZelSendMail();
    ~ZelSendMail();

    ZelSendMail(const ZelSendMail &) = delete;
    ZelSendMail &operator=(const ZelSendMail &) = delete;

    // The port is cut to 16 bits.
    void setServer(const QString &host, int port);
    // Logs in through STARTTLS (certificate and host verified); the login
    // becomes the sender address.
    void login(const QString &login, const QString &password);
    void setSender(const QString &name, const QString &address);

    QString senderName() const { return m_senderName; }
    QString senderAddress() const { return m_senderAddress; }

    bool send(const ZelMailMessage &message, const QStringList &recipients);

private:
    std::unique_ptr<CSmtp> m_smtp;
    bool m_serverSet = false;
    bool m_loggedIn = false;
    QString m_senderName;
    QString m_senderAddress;
};

#endif // ZELSENDMAIL_H
