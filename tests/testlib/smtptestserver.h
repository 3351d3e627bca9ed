#ifndef SMTPTESTSERVER_H
#define SMTPTESTSERVER_H

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

// A real SMTP server on 127.0.0.1 for one test (tests/crash/smtpserver.py,
// aiosmtpd, STARTTLS required before AUTH) with a certificate made at test
// time. Run it inside the private network namespace only.
class SmtpTestServer
{
public:
    ~SmtpTestServer() { stop(); }

    // Debian's interpreter with aiosmtpd.
    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    static bool isAvailable() { return QProcess::execute(python(), { "-c", "import aiosmtpd" }) == 0; }

    // A self-signed certificate and key in the folder for the host name;
    // false when openssl fails.
    bool makeCertificate(const QString &folder, const QString &host = QStringLiteral("localhost"))
    {
        m_certificate = folder + QStringLiteral("/cert.pem");
        m_key = folder + QStringLiteral("/key.pem");
        return QProcess::execute("openssl",
                   { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key, "-out", m_certificate,
                       "-days", "1", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host })
            == 0;
    }

    // Starts the script (see its usage) and waits until it says "ready".
    bool start(const QString &script, quint16 port, const QString &output, const QStringList &extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            python(), QStringList { script, QString::number(port), m_certificate, m_key, output } + extra);
        if (!m_process.waitForStarted())
            return false;
        QByteArray said;
        QDeadlineTimer ready(20000);
        while (!said.contains("ready") && m_process.waitForReadyRead(int(ready.remainingTime())))
            said += m_process.readAllStandardOutput();
        return said.contains("ready");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    // TLS settings that trust the test's certificate.
    QSslConfiguration trustingConfiguration() const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(m_certificate));
        return tls;
    }

private:
    QProcess m_process;
    QString m_certificate;
    QString m_key;
};

#endif // SMTPTESTSERVER_H
