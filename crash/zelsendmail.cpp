/*
 * Passes mail settings and messages to one CSmtp client as UTF-8. setServer() and login() each set
 * a flag that send() requires; send() then rebuilds the whole message in the client and turns an
 * ECSmtp exception into a logged false.
 */
#include "zelsendmail.h"

#include "csmtp.h"
#include "logger.h"
#include "zelmailmessage.h"

ZelSendMail::ZelSendMail()
    : m_smtp(std::make_unique<CSmtp>())
{ }

// Defaulted here because unique_ptr needs the complete CSmtp to delete it, and the header only
// declares that class.
ZelSendMail::~ZelSendMail() = default;

void ZelSendMail::setServer(const QString &host, int port)
{
    m_smtp->setServer(host.toUtf8(), quint16(port));
    m_serverSet = true;
}

void ZelSendMail::login(const QString &login, const QString &password)
{
    // Reports and the account's password never travel in clear.
    m_smtp->setSecurity(CSmtp::StartTls);
    m_smtp->setLogin(login.toUtf8());
    m_smtp->setPassword(password.toUtf8());
    // Replaces an address set earlier, so setSender() has to follow login() to keep its own.
    m_senderAddress = login;
    m_loggedIn = true;
}

void ZelSendMail::setSender(const QString &name, const QString &address)
{
    m_senderName = name;
    m_senderAddress = address;
}

bool ZelSendMail::send(const ZelMailMessage &message, const QStringList &recipients)
{
    // The flags record only that both setters were called, not that a server accepted anything.
    if (!m_serverSet || !m_loggedIn) {
        Logger::error(QStringLiteral("Connect and login first before sending e-mails in ZelSendMail"));
        return false;
    }
    try {
        // The client outlives each message; without clearing, earlier lines, files and recipients
        // would go out again.
        m_smtp->clearBodyLines();
        m_smtp->clearAttachments();
        m_smtp->clearRecipients();
        m_smtp->setSenderName(m_senderName.toUtf8());
        m_smtp->setSenderAddress(m_senderAddress.toUtf8());
        for (const QString &recipient : recipients)
            m_smtp->addRecipient(recipient.toUtf8());
        m_smtp->setSubject(message.subject.toUtf8());
        for (const QString &line : message.text)
            m_smtp->addBodyLine(line.toUtf8());
        for (const QString &attachment : message.attachments)
            m_smtp->addAttachment(attachment);
        Logger::message(QStringLiteral("Starting to send e-mail..."));
        m_smtp->send();
        Logger::message(QStringLiteral("The e-mail has been sent"));
        return true;
    } catch (const ECSmtp &error) {
        Logger::error(QStringLiteral("Error in ZelSendMail::send: ") + error.errorText());
        return false;
    }
}
