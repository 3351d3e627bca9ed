/*
 * Drives CSmtp against servers on loopback and compares the commands it sends, the message bytes
 * and the error numbers it throws. Sending blocks, so either the server or the client runs on a
 * second thread. The usual path is fill(), sendAll(), then the record kept by ScriptedServer. The
 * client sits in an inner block because QUIT goes out when it is destroyed, and the server's
 * record is complete only after that. The divisor that shortens the time-outs is shared by all
 * clients, so init() sets it back before each test.
 */
#include "csmtp.h"
#include "logcapture.h"
#include "logger.h"
#include "smtptestserver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The last boundary line of a multipart message: two hyphens before the boundary, as for every
// part, and two more after it, which in MIME means that no part follows.
const QByteArray closing("\r\n--__MESSAGE__ID__54yg6f6h6y456345--\r\n");

// One SMTP dialogue on loopback, played from a script on its own thread while
// the client blocks the test's. The first reply greets; each later one
// answers one command line or, after a 354 to DATA, the whole message up to
// "\r\n.\r\n". A '|' in a reply splits it into two writes. Past the script's
// end the server answers nothing and goes on reading.
class ScriptedServer : public QThread
{
public:
    // Returns only once the thread is listening, so port() is valid from then on. The semaphore
    // also orders the write of m_port before its first read, which is why the field needs no lock.
    explicit ScriptedServer(QList<QByteArray> replies)
        : m_replies(std::move(replies))
    {
        start();
        m_ready.acquire();
    }
    // Destroying a QThread that still runs ends the program. run() returns once the client closes
    // or sends nothing for 10 s, so this wait is bounded.
    ~ScriptedServer() override { wait(); }

    quint16 port() const { return m_port; }
    // What the client sent, one command (or message) each; after wait().
    QList<QByteArray> received()
    {
        // The thread appends to the list without a lock, so it may be read only after the thread
        // has ended. Calling this while a client is still connected costs the 10 s of the read
        // time-out.
        wait();
        return m_received;
    }

protected:
    void run() override
    {
        // Created here and not as a member, so that the server and its socket belong to this
        // thread. No event loop runs; the waitFor calls do all the work.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_ready.release();
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket *socket = server.nextPendingConnection();
        write(socket, m_replies.value(0));
        QByteArray pending;
        bool inData = false;
        // Reply 0 was the greeting, so the command received as number n gets reply n: the EHLO
        // gets m_replies[1].
        for (int next = 1;; ++next) {
            const QByteArray end = inData ? "\r\n.\r\n" : "\r\n";
            // One read may bring part of a command or more than one command; what lies behind the
            // terminator stays in pending for the next round.
            while (!pending.contains(end)) {
                // Also the normal way out: it fails when the client has closed. A command or
                // message without its terminator is then dropped and does not show up in the
                // record.
                if (!socket->waitForReadyRead(10000))
                    return;
                pending += socket->readAll();
            }
            // The terminator is kept in the unit, which is why the tests compare with "\r\n" at
            // the end or trim it.
            const qsizetype at = pending.indexOf(end) + end.size();
            const QByteArray unit = pending.left(at);
            pending.remove(0, at);
            m_received.append(unit);
            // Worked out before inData is cleared, so that a message whose text starts with DATA
            // is not taken for the command.
            const bool dataCommand = !inData && unit.toUpper().startsWith("DATA");
            inData = false;
            if (next < m_replies.size()) {
                // Only a 354 switches to reading a message. After a refusal of DATA the client
                // goes on with commands, which end at the first line break.
                inData = dataCommand && m_replies[next].startsWith("354");
                write(socket, m_replies[next]);
            }
        }
    }

private:
    static void write(QTcpSocket *socket, const QByteArray &reply)
    {
        // "250-SI|ZE 1000" goes out as a piece ending in "250-SI" and one starting with "ZE 1000".
        // The bar itself is never sent, so a reply cannot contain one.
        const QList<QByteArray> parts = reply.split('|');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            socket->write(parts.at(i));
            socket->waitForBytesWritten(5000);
            // The next part only once the client has taken this one from
            // the system, so it sees the reply in two reads however loaded
            // the machine is.
            if (i + 1 < parts.size())
                waitUntilPeerHasRead(socket);
        }
    }

    // Waits until the other end of this loopback connection has read every
    // byte sent to it: the receive queue of its row in /proc/net/tcp is
    // empty. The system offers no event for this, so it is looked at often,
    // within a generous deadline.
    static void waitUntilPeerHasRead(QTcpSocket *socket)
    {
        // The table writes a port as four capital hexadecimal digits after a colon: 8025 becomes
        // ":1F59".
        const auto hexPort
            = [](quint16 port) { return QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper(); };
        // The row wanted is the client's, whose local address is our peer and whose remote address
        // is our own end. Our own row has the two the other way round.
        const QString peerEnd = hexPort(socket->peerPort());
        const QString ourEnd = hexPort(socket->localPort());
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            QFile table(QStringLiteral("/proc/net/tcp"));
            // Without the table there is nothing to wait for, and the next part is sent at once;
            // the same happens when the deadline runs out.
            if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
                return;
            for (const QString &line : QString::fromLatin1(table.readAll()).split(QLatin1Char('\n'))) {
                const QStringList fields = line.simplified().split(QLatin1Char(' '));
                // After simplified() the fields count from 0: row number, local address, remote
                // address, state, and then the send and receive queues joined by a colon. The part
                // behind the colon is the receive queue, in hexadecimal bytes.
                if (fields.size() > 4 && fields.at(1).endsWith(peerEnd) && fields.at(2).endsWith(ourEnd)
                    && fields.at(4).section(QLatin1Char(':'), 1).toUInt(nullptr, 16) == 0)
                    return;
            }
            QThread::msleep(2);
        }
    }

    QList<QByteArray> m_replies;
    QList<QByteArray> m_received;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

// A port on loopback whose connections are never made: its listen queue
// (of length 0) holds one connection already, so the system drops every
// further request unanswered, as a firewall does.
class FullListenQueue
{
public:
    // Reports failure through isFull() only: at each early return m_full stays false. Callers must
    // check it, as a queue that is not full would let their connection through.
    FullListenQueue()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the address is still 0, so the system picks a free one at bind(), and
        // getsockname() reads it back into the same structure. The order is fixed: the later calls
        // need what the earlier ones set up.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // This connection is completed by the system alone. Nothing ever accepts it, so it keeps
        // its place in the queue.
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_full = m_filler.waitForConnected(10000);
    }
    ~FullListenQueue()
    {
        m_filler.abort();
        // The descriptor is still -1 when socket() failed, and there is then nothing to close.
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isFull() const { return m_full; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_full = false;
    QTcpSocket m_filler;
};

// The received commands as the test names them: the first line's start for
// commands, "<message>" for the message data.
QStringList commandNames(const QList<QByteArray> &received)
{
    QStringList names;
    for (const QByteArray &unit : received) {
        if (unit.startsWith("Date: "))
            names << QStringLiteral("<message>");
        else if (unit.startsWith("EHLO "))
            names << QStringLiteral("EHLO");
        else
            names << QString::fromLatin1(unit.trimmed());
    }
    return names;
}

QByteArray b64(const QByteArray &text)
{
    return text.toBase64();
}

const QByteArray greeting("220 mail.test ready\r\n");
const QByteArray ok("250 ok\r\n");

// The message with its Date line made fixed.
QByteArray withoutDate(QByteArray message)
{
    static const QRegularExpression date(
        "^Date: \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d{1,2}:\\d{1,2}:\\d{1,2}\r\n");
    // Latin-1 turns each byte into exactly one character, so the length matched in the text is
    // also the number of bytes to drop from the message.
    const QString text = QString::fromLatin1(message);
    const QRegularExpressionMatch match = date.match(text);
    // A date in another form leaves the message as it is, and the comparison that follows then
    // shows the unexpected line.
    return match.hasMatch() ? "Date: <now>\r\n" + message.mid(match.capturedLength()) : message;
}

} // namespace

class TestCSmtp : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The common starting point of the tests. Login, password and security are left untouched, so
    // a test that needs them sets them afterwards; the one recipient set here counts in the
    // scripts.
    static void fill(CSmtp &smtp, quint16 port)
    {
        smtp.setServer("127.0.0.1", port);
        smtp.setSenderAddress("from@test");
        smtp.setSenderName("Sender");
        smtp.setSubject("Report");
        smtp.addRecipient("to@test", "Support");
        smtp.addBodyLine("Hello");
    }

    // The error number of one send, 0 when it went through.
    static int sendAll(CSmtp &smtp)
    {
        // An exception may not leave a thread's function, as that ends the program. As a number
        // the outcome can also be handed from the sending thread to the test.
        try {
            smtp.send();
            return 0;
        } catch (const ECSmtp &error) {
            return error.errorNumber();
        }
    }

    // A thread that sends one mail to the port and leaves its error number
    // in result; not yet started.
    static std::unique_ptr<QThread> sendingThread(quint16 port, int &result)
    {
        // The result is captured by reference: the caller's variable has to outlive the thread,
        // and may be read only after wait() has returned.
        return std::unique_ptr<QThread>(QThread::create([port, &result] {
            CSmtp smtp;
            fill(smtp, port);
            result = sendAll(smtp);
        }));
    }

    QString makeFile(const QString &name, qint64 size)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray data(size, Qt::Uninitialized);
        // The bytes run 7, 38, 69 and so on. As 31 is odd, 256 steps pass through all byte values,
        // so zero bytes, line breaks and values above 127 are all in a large file.
        for (qint64 i = 0; i < size; ++i)
            data[i] = char(i * 31 + 7);
        file.write(data);
        return file.fileName();
    }

    // The message as the server received it, for a client filled as fill()
    // does plus what prepare adds.
    QByteArray sentMessage(
        const std::function<void(CSmtp &)> &prepare, int *error = nullptr, int recipients = 1)
    {
        // The first three replies answer the connection, EHLO and MAIL FROM; one follows for each
        // recipient, then those for DATA, the message and QUIT. Two recipients make eight replies.
        QList<QByteArray> replies { greeting, ok, ok };
        for (int i = 0; i < recipients; ++i)
            replies << ok;
        replies << "354 go on\r\n" << ok << "221 bye\r\n";
        ScriptedServer server(replies);
        int result = 0;
        {
            CSmtp smtp;
            fill(smtp, server.port());
            prepare(smtp);
            result = sendAll(smtp);
        }
        if (error)
            *error = result;
        for (const QByteArray &unit : server.received()) {
            if (unit.startsWith("Date: "))
                return withoutDate(unit);
        }
        // No complete message arrived, as when the client gave up before the end of data.
        return QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Logger::setFileName(m_dir.filePath("mail.log"));
    }

    // A test that scales 300 s down to 1 s would otherwise leave its short time-outs to the tests
    // after it, which would then fail on a slow machine.
    void init() { CSmtp::setTimeoutDivisor(1); }

    void errorTexts_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("203") << 203 << "Undefined at least one reciepent";
        QTest::newRow("402") << 402 << "Server not responding";
        QTest::newRow("417") << 417 << "AUTH LOGIN is not supported by the server";
        // Numbers without a text of their own share one fallback. 403 is such a number although
        // send() does throw it, as unansweredConnectionFailsInTime shows.
        QTest::newRow("109 has none") << 109 << "Undefined error id";
        QTest::newRow("403 has none") << 403 << "Undefined error id";
    }

    void errorTexts()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(ECSmtp(number).errorText(), text);
    }

    void keywordsAndBase64()
    {
        // A keyword has to stand as a word of its own: a space, a hyphen or an equals sign may
        // border it, and case does not count.
        QVERIFY(replyHasKeyword("250-AUTH LOGIN PLAIN\r\n", "AUTH"));
        QVERIFY(replyHasKeyword("250-AUTH=LOGIN\r\n", "login"));
        QVERIFY(replyHasKeyword("250 STARTTLS\r\n", "STARTTLS"));
        // The same reply without its line break: a keyword with nothing behind it is not accepted.
        QVERIFY(!replyHasKeyword("250 STARTTLS", "STARTTLS"));
        QVERIFY(!replyHasKeyword("250-XAUTHX LOGINS\r\n", "AUTH"));
        // Lengths 0 to 3 cover the padding of Base64: one byte ends in two equals signs, two bytes
        // in one, three in none. The last text holds a zero byte and so needs its length given.
        for (const QByteArray &text : { QByteArray(), QByteArray("a"), QByteArray("ab"), QByteArray("abc"),
                 QByteArray("\0\xff\x10 binary", 10) }) {
            QCOMPARE(base64Encode(text), text.toBase64());
            // Decoding has to cope with the line break that still hangs on a server's reply.
            QCOMPARE(base64Decode(text.toBase64() + "\r\n"), text);
        }
    }

    void dialogue_data()
    {
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<int>("security");
        QTest::addColumn<bool>("withRecipient");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("commands");

        const QByteArray user = b64("user");
        const QByteArray pass = b64("secret");
        // The connection stays open after a message; QUIT comes with the end.
        const QStringList transaction
            = { "MAIL FROM:<from@test>", "RCPT TO:<to@test>", "DATA", "<message>", "QUIT" };
        const QByteArray bye("221 bye\r\n");
        // The reply to EHLO names no AUTH, so the login is left out without an error, although a
        // user name is set.
        QTest::newRow("no AUTH, no login")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, ok, ok, ok, "354 go\r\n", ok, bye } << 0
            << QStringList { "EHLO" } + transaction;
        // The break falls inside the second of three lines. The client has to put the reads
        // together and go on until a line has a space after the code; a hyphen there announces a
        // further line.
        QTest::newRow("reply split across reads")
            << QByteArray() << 0 << true
            << QList<QByteArray> { greeting, "250-mail.test\r\n250-SI|ZE 1000\r\n250 HELP\r\n", ok, ok,
                   "354 go\r\n", ok, bye }
            << 0 << QStringList { "EHLO" } + transaction;
        QTest::newRow("220 alone is final")
            << QByteArray() << 0 << true << QList<QByteArray> { "220\r\n", ok, ok, ok, "354 go\r\n", ok, bye }
            << 0 << QStringList { "EHLO" } + transaction;
        // The server names PLAIN first and the client still takes LOGIN: its own order of
        // preference decides, not the server's.
        QTest::newRow("LOGIN over PLAIN")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, "250-mail.test\r\n250 AUTH PLAIN LOGIN\r\n",
                   "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n", ok, ok, "354 go\r\n", ok,
                   bye }
            << 0 << QStringList { "EHLO", "AUTH LOGIN", user, pass } + transaction;
        // The PLAIN answer is one string: an empty identity, a zero byte, the user, a zero byte
        // and the password, 1 + 4 + 1 + 6 = 12 bytes, all sent with the command.
        QTest::newRow("PLAIN over CRAM-MD5")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, "250 AUTH CRAM-MD5 PLAIN\r\n", "235 ok\r\n", ok, ok,
                   "354 go\r\n", ok, bye }
            << 0
            << QStringList { "EHLO", "AUTH PLAIN " + b64(QByteArray("\0user\0secret", 12)) } + transaction;
        // Unlike the first row, AUTH is offered here but with no mechanism the client knows. That
        // is an error, and the dialogue ends politely with QUIT.
        QTest::newRow("AUTH without a known mechanism")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, "250 AUTH XOAUTH2\r\n", "221 bye\r\n" } << 417
            << QStringList { "EHLO", "QUIT" };
        QTest::newRow("530 gets no QUIT")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, "250 AUTH LOGIN\r\n", "530 TLS first\r\n" } << 303
            << QStringList { "EHLO", "AUTH LOGIN" };
        // A refused password has its own number for each mechanism: 406 here for LOGIN, 302 in the
        // next row for PLAIN.
        QTest::newRow("535 to the LOGIN password")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, "250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                   "334 UGFzc3dvcmQ6\r\n", "535 no\r\n", "221 bye\r\n" }
            << 406 << QStringList { "EHLO", "AUTH LOGIN", user, pass, "QUIT" };
        QTest::newRow("535 to PLAIN")
            << QByteArray("user") << 0 << true
            << QList<QByteArray> { greeting, "250 AUTH PLAIN\r\n", "535 no\r\n", "221 bye\r\n" } << 302
            << QStringList { "EHLO", "AUTH PLAIN " + b64(QByteArray("\0user\0secret", 12)), "QUIT" };
        // The missing recipient is noticed only after MAIL FROM was accepted, so the script needs
        // an answer for that command too.
        QTest::newRow("no recipient")
            << QByteArray() << 0 << false << QList<QByteArray> { greeting, ok, ok, "221 bye\r\n" } << 203
            << QStringList { "EHLO", "MAIL FROM:<from@test>", "QUIT" };
        QTest::newRow("STARTTLS wanted, not offered")
            << QByteArray() << 1 << true << QList<QByteArray> { greeting, ok, "221 bye\r\n" } << 416
            << QStringList { "EHLO", "QUIT" };
    }

    void dialogue()
    {
        QFETCH(QByteArray, login);
        QFETCH(int, security);
        QFETCH(bool, withRecipient);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, error);
        QFETCH(QStringList, commands);

        // Declared before the client, so that it is destroyed after it. Even when a QCOMPARE
        // returns early, the client has closed its connection by the time the server's destructor
        // waits.
        ScriptedServer server(replies);
        {
            CSmtp smtp;
            fill(smtp, server.port());
            if (!withRecipient)
                smtp.clearRecipients();
            smtp.setLogin(login);
            // Set in each row, also where the login is empty, so the check of the log below always
            // has a password to look for.
            smtp.setPassword("secret");
            smtp.setSecurity(security);
            QCOMPARE(sendAll(smtp), error);
        }
        QCOMPARE(commandNames(server.received()), commands);
        // The credentials and their Base64 never reach the log.
        const QString log = loggedText();
        QVERIFY(!log.contains("secret") && !log.contains(b64("secret")) && !log.contains(b64("user")));
    }

    // RFC 2195's example.
    void cramMd5()
    {
        const QByteArray challenge = b64("<1896.697170952@postoffice.reston.mci.net>");
        ScriptedServer server({ greeting, "250 AUTH CRAM-MD5\r\n", "334 " + challenge + "\r\n", "235 ok\r\n",
            ok, ok, "354 go\r\n", ok, "221 bye\r\n" });
        {
            CSmtp smtp;
            fill(smtp, server.port());
            smtp.setLogin("tim");
            smtp.setPassword("tanstaaftanstaaf");
            QCOMPARE(sendAll(smtp), 0);
        }
        const QList<QByteArray> received = server.received();
        QCOMPARE(received.value(1), QByteArray("AUTH CRAM-MD5\r\n"));
        // The answer is the user name, a space and the hexadecimal HMAC-MD5 of the decoded
        // challenge, with the password as the key; the whole is then put into Base64.
        QCOMPARE(received.value(2), b64("tim b913a602c7eda7a495b4e6e7334d3890") + "\r\n");
    }

    void digestMd5_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::addColumn<QByteArray>("realm");
        QTest::addColumn<bool>("charset");
        QTest::newRow("realm and charset") << QByteArray(
            "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,"
            "charset=utf-8") << QByteArray("elwood.innosoft.com")
                                           << true;
        // Without a realm its place in the hash stays empty and the field is left out of the
        // answer; without charset in the challenge the answer does not name one either.
        QTest::newRow("neither") << QByteArray("nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess")
                                 << QByteArray() << false;
    }

    void digestMd5()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, realm);
        QFETCH(bool, charset);
        // The client's nonce is normally its own choice and goes into the hash. A fixed one makes
        // the answer predictable; it is shared by all clients, hence the reset below.
        CSmtp::setClientNonceSource([] { return QByteArray("OA6MHXh6VqTrRk"); });
        // DIGEST-MD5 takes two rounds: the first 334 brings the challenge, the second the server's
        // own proof, which the client acknowledges with an empty line before the 235 arrives.
        ScriptedServer server({ greeting, "250 AUTH DIGEST-MD5\r\n", "334 " + b64(challenge) + "\r\n",
            "334 " + b64("rspauth=ea40f60335c427b5527b84dbabcdfffd") + "\r\n", "235 ok\r\n", ok, ok,
            "354 go\r\n", ok, "221 bye\r\n" });
        {
            CSmtp smtp;
            fill(smtp, server.port());
            smtp.setLogin("chris");
            smtp.setPassword("secret");
            QCOMPARE(sendAll(smtp), 0);
        }
        CSmtp::setClientNonceSource(nullptr);

        // RFC 2831's computation, written out apart from the client's.
        const auto md5
            = [](const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); };
        const QByteArray nonce("OA6MG9tEQGm2hh");
        const QByteArray cnonce("OA6MHXh6VqTrRk");
        const QByteArray uri("smtp/127.0.0.1");
        // The inner hash goes in as its 16 raw bytes, not as hexadecimal digits, as md5-sess
        // demands; only the outer result is written out in hexadecimal.
        const QByteArray ha1 = md5(md5("chris:" + realm + ":secret") + ":" + nonce + ":" + cnonce).toHex();
        const QByteArray ha2 = md5("AUTHENTICATE:" + uri).toHex();
        // The eight digits are the count of uses of this nonce, 1 for a first login, and must be
        // the same as nc in the answer.
        const QByteArray response = md5(ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2).toHex();
        QByteArray expected = charset ? "charset=utf-8,username=\"chris\"" : "username=\"chris\"";
        if (!realm.isEmpty())
            expected += ",realm=\"" + realm + "\"";
        // Compared as one string, so the order of the fields and the quotes have to be the
        // client's as well; the server's side of the standard would allow other orders.
        expected += ",nonce=\"" + nonce + "\",nc=00000001,cnonce=\"" + cnonce + "\",digest-uri=\"" + uri
            + "\",response=" + response + ",qop=auth";

        const QList<QByteArray> received = server.received();
        QCOMPARE(received.value(1), QByteArray("AUTH DIGEST-MD5\r\n"));
        QCOMPARE(QByteArray::fromBase64(received.value(2).trimmed()), expected);
        QCOMPARE(received.value(3), QByteArray("\r\n"));
    }

    void silentServerFailsInTime()
    {
        // 300 s for the EHLO reply, scaled to 1 s.
        CSmtp::setTimeoutDivisor(300);
        // The script ends after the greeting: the EHLO is read, but never answered.
        ScriptedServer server({ greeting });
        QElapsedTimer clock;
        clock.start();
        {
            CSmtp smtp;
            fill(smtp, server.port());
            QCOMPARE(sendAll(smtp), 402);
        }
        // Far above the scaled second, to allow for a loaded machine, and far below the unscaled
        // 300 s.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(loggedText().contains("[mail] not responding error (receive): "));
    }

    // A server that answers EHLO a byte at a time, each byte well within the
    // wait for a reply, and never ends the line: the reply's time is over
    // after its 300 s (scaled to 1 s), however many bytes trickle in.
    void tricklingReplyFailsInTime()
    {
        CSmtp::setTimeoutDivisor(300);
        // Here the roles are swapped: the client runs on the second thread and the test plays the
        // server, since it has to pace single bytes and watch for the client giving up.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const quint16 port = listener.serverPort();
        int result = 0;
        const std::unique_ptr<QThread> sender = sendingThread(port, result);
        sender->start();
        QVERIFY(listener.waitForNewConnection(10000));
        QTcpSocket *socket = listener.nextPendingConnection();
        socket->write(greeting);
        QByteArray command;
        while (!command.contains("\r\n") && socket->waitForReadyRead(10000))
            command += socket->readAll();
        QVERIFY(command.startsWith("EHLO "));
        QElapsedTimer clock;
        clock.start();
        // One byte every 200 ms until the client gives up, for 20 s at most.
        const QByteArray trickle("250-mail.test says hello at length ");
        // The bytes are 200 ms apart, so a wait begun anew with each byte would never reach its 1
        // s; only a limit on the whole reply ends this. The text of 35 characters starts over at i
        // = 35, and no line break is ever sent.
        for (int i = 0; socket->state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000; ++i) {
            socket->write(trickle.mid(i % trickle.size(), 1));
            socket->waitForBytesWritten(1000);
            // The pause of the trickle; it ends early when the client closes.
            socket->waitForReadyRead(200);
            socket->readAll();
        }
        const qint64 elapsed = clock.elapsed();
        // Only for a client that did not give up: asking it to stop lets the next wait succeed, as
        // destroying a running thread would end the program. For a finished thread that wait
        // returns at once.
        if (!sender->wait(10000))
            sender->requestInterruption();
        QVERIFY(sender->wait(10000));
        QCOMPARE(result, 402);
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    }

    void unansweredConnectionFailsInTime()
    {
        // 180 s for the connection, scaled to 1 s.
        CSmtp::setTimeoutDivisor(180);
        FullListenQueue unanswered;
        // Checked first, because with room in the queue the connection would be made and another
        // error would follow.
        QVERIFY(unanswered.isFull());
        QElapsedTimer clock;
        clock.start();
        {
            CSmtp smtp;
            fill(smtp, unanswered.port());
            // A connection that is not made in time has its own number, apart from the 402 for a
            // server that connects and then keeps silent.
            QCOMPARE(sendAll(smtp), 403);
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // The sending thread is asked to stop (the program ends) while the
    // server keeps silent, or while the connection is still being made to a
    // server that never takes it (a firewall dropping the request): the
    // exchange is given up at once as a closed connection, not after its
    // time-out of minutes.
    void aStopGivesTheExchangeUp_data()
    {
        QTest::addColumn<bool>("connectionTaken");
        QTest::newRow("server keeps silent") << true;
        QTest::newRow("connection never taken") << false;
    }

    void aStopGivesTheExchangeUp()
    {
        QFETCH(bool, connectionTaken);
        std::unique_ptr<ScriptedServer> server;
        std::unique_ptr<FullListenQueue> unanswered;
        quint16 port = 0;
        if (connectionTaken) {
            // One reply only, so the client gets its greeting and then waits for an answer to EHLO
            // that does not come.
            server = std::make_unique<ScriptedServer>(QList<QByteArray> { greeting });
            port = server->port();
        } else {
            unanswered = std::make_unique<FullListenQueue>();
            QVERIFY(unanswered->isFull());
            port = unanswered->port();
        }
        int result = 0;
        const std::unique_ptr<QThread> sender = sendingThread(port, result);
        sender->start();
        QElapsedTimer clock;
        clock.start();
        // Has to come after start(): Qt ignores the request for a thread that is not running. The
        // time-outs are not scaled here, so an early end can only come from the request.
        sender->requestInterruption();
        // Kept in a variable and checked after the clean-up: a QVERIFY failing here would leave
        // the test and destroy a thread that still runs.
        const bool ended = sender->wait(10000);
        // A client still trying is turned away now, so the thread can end.
        unanswered.reset();
        sender->wait();
        QVERIFY(ended);
        QCOMPARE(result, 400);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void messageWithoutAttachment()
    {
        // The script needs two recipient replies, since the Cc address gets a RCPT TO of its own
        // beside its header line.
        const QByteArray message = sentMessage(
            [](CSmtp &smtp) {
                smtp.setMailer("Corvane");
                smtp.addCcRecipient("cc@test");
            },
            nullptr, 2);
        // The blank line before the final dot is no part of the body: "Hello" ends with its own
        // line break, and the end of data brings another one in front of the dot.
        QCOMPARE(message,
            QByteArray("Date: <now>\r\n"
                       "From: Sender <from@test>\r\n"
                       "X-Mailer: Corvane\r\n"
                       "X-Priority: 3 (Normal)\r\n"
                       "To: Support<to@test>\r\n"
                       "Cc: <cc@test>\r\n"
                       "Subject: Report\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-type: text/plain; charset=\"US-ASCII\"\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "\r\n"
                       "Hello\r\n"
                       "\r\n.\r\n"));
    }

    void messageWithAttachment()
    {
        int result = -1;
        // 108 bytes are two full lines of 54, so the Base64 text has two equal lines and no
        // padding.
        const QString path = makeFile("report.zip", 108);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const QByteArray message = sentMessage(
            [&](CSmtp &smtp) {
                // Subject and body are both emptied; the message below shows that each is then
                // sent as a single space rather than as nothing.
                smtp.setSubject(QByteArray());
                smtp.clearBodyLines();
                smtp.addAttachment(path);
            },
            &result);
        QCOMPARE(result, 0);
        QCOMPARE(message,
            "Date: <now>\r\n"
            "From: Sender <from@test>\r\n"
            "X-Priority: 3 (Normal)\r\n"
            "To: Support<to@test>\r\n"
            "Subject:  \r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"__MESSAGE__ID__54yg6f6h6y456345\"\r\n"
            "\r\n"
            "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
            "Content-type: text/plain; charset=US-ASCII\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            " \r\n"
            "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
            "Content-Type: application/x-msdownload; name=\"report.zip\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"report.zip\"\r\n"
            "\r\n"
                + data.left(54).toBase64() + "\r\n" + data.mid(54).toBase64() + "\r\n\r\n" + closing
                + "\r\n.\r\n");
        // Pins the line length: 54 bytes are 18 groups of three, and each group gives four
        // characters, 72 in all.
        QCOMPARE(data.left(54).toBase64().size(), 72);
    }

    void bodyLinesAreDotStuffed()
    {
        int result = -1;
        const QByteArray message = sentMessage(
            [](CSmtp &smtp) {
                smtp.clearBodyLines();
                // A line that is a lone dot would end the message, and the MAIL FROM line behind
                // it would be read as a command. Doubling a leading dot prevents that: "." goes
                // out as ".." and ".x" as "..x".
                smtp.addBodyLine(".");
                smtp.addBodyLine(".x");
                smtp.addBodyLine("MAIL FROM:<evil@test>");
            },
            &result);
        QCOMPARE(result, 0);
        QVERIFY2(
            message.endsWith("\r\n\r\n..\r\n..x\r\nMAIL FROM:<evil@test>\r\n\r\n.\r\n"), message.constData());
    }

    void attachmentsSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("error");
        QTest::newRow("5243903 bytes") << qint64(5243903) << 0;
        QTest::newRow("one byte more") << qint64(5243904) << 405;
    }

    void attachmentsSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(int, error);
        // Two files, so the total counts.
        const QString first = makeFile("first.bin", 1000);
        // The second file takes the rest: for a total of 5243903 it has 5242903 bytes. In the
        // failing row each file by itself stays below the accepted total, so only the sum can be
        // refused.
        const QString second = makeFile("second.bin", size - 1000);
        int result = -1;
        const QByteArray message = sentMessage(
            [&](CSmtp &smtp) {
                smtp.addAttachment(first);
                smtp.addAttachment(second);
            },
            &result);
        QCOMPARE(result, error);
        if (error == 0) {
            QVERIFY(message.endsWith(closing + "\r\n.\r\n"));
            const qsizetype lines = message.count("\r\n");
            // A line carries at most 54 bytes of a file, so 5243903 bytes need more than 97109
            // lines; fewer would mean that lines came out too long or data was lost.
            QVERIFY(lines > size / 54);
        }
    }

    // A failure while the message goes out closes the connection at once:
    // a QUIT would only be read as message data.
    void failureInDataClosesWithoutQuit()
    {
        CSmtp::setTimeoutDivisor(300);
        ScriptedServer server({ greeting, ok, ok, ok, "354 go on\r\n", ok, "221 bye\r\n" });
        QElapsedTimer clock;
        clock.start();
        {
            CSmtp smtp;
            fill(smtp, server.port());
            // The missing file is noticed only after the server's 354, in the middle of the
            // message.
            smtp.addAttachment(m_dir.filePath("missing.zip"));
            QCOMPARE(sendAll(smtp), 404);
        }
        // The server would take a QUIT for message text and never answer it, so the client would
        // sit out a wait. 900 ms is less than the 1 s to which a wait of 300 s is scaled.
        QVERIFY(clock.elapsed() < 900);
        const QStringList names = commandNames(server.received());
        QVERIFY2(!names.contains("QUIT"), qPrintable(names.join(", ")));
    }

    void headerFieldsWithLineBreaksAreRefused_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("subject") << 0;
        QTest::newRow("sender name") << 1;
        QTest::newRow("recipient address") << 2;
    }

    void headerFieldsWithLineBreaksAreRefused()
    {
        QFETCH(int, field);
        CSmtp smtp;
        // Nothing listens here: a connection attempt would fail otherwise.
        fill(smtp, 9);
        // Each value would smuggle in a line of its own: a Bcc header behind the subject, or a
        // second RCPT TO behind the address. The sender's name shows that a lone line feed is
        // enough to be refused.
        if (field == 0)
            smtp.setSubject("Report\r\nBcc: all@test");
        else if (field == 1)
            smtp.setSenderName("Sender\n");
        else
            smtp.addBccRecipient("x@test>\r\nRCPT TO:<y@test");
        // The number 200, and not one for a failed connection, shows that the fields are checked
        // before anything is sent.
        QCOMPARE(sendAll(smtp), 200);
    }

    void oversizedHeaderIsRefused()
    {
        CSmtp smtp;
        fill(smtp, 9);
        // The addresses have 21 to 23 characters and come to 9090 bytes together, before any
        // brackets or commas.
        for (int i = 0; i < 400; ++i)
            smtp.addCcRecipient("someone" + QByteArray::number(i) + "@example.test");
        try {
            // Called directly, as the size is checked while the header is put together and no
            // server is needed for that.
            smtp.buildHeader();
            QFAIL("no error");
        } catch (const ECSmtp &error) {
            QCOMPARE(error.errorNumber(), 408);
        }
    }

    void bodyLineIndexes()
    {
        CSmtp smtp;
        smtp.addBodyLine("one");
        smtp.setBodyLine(0, "first");
        QCOMPARE(smtp.bodyLine(0), QByteArray("first"));
        // With one line stored only index 0 exists; these are its two neighbours, one below and
        // one past the end.
        for (int index : { -1, 1 }) {
            try {
                smtp.bodyLine(index);
                QFAIL("no error");
            } catch (const ECSmtp &error) {
                QCOMPARE(error.errorNumber(), 412);
            }
        }
        try {
            // An empty address is refused when it is added, not when the mail is sent.
            smtp.addRecipient(QByteArray());
            QFAIL("no error");
        } catch (const ECSmtp &error) {
            QCOMPARE(error.errorNumber(), 209);
        }
    }

    // Against a real server: Debian's aiosmtpd, run by Debian's own python3,
    // with a certificate made for this run.
    void realServer_data()
    {
        QTest::addColumn<QString>("certificateHost");
        QTest::addColumn<int>("error");
        QTest::newRow("STARTTLS and AUTH LOGIN") << "localhost" << 0;
        // The connection and the server are the same as in the first row; the name in the
        // certificate alone makes the client refuse.
        QTest::newRow("certificate for another host") << "other.test" << 414;
    }

    void realServer()
    {
        QFETCH(QString, certificateHost);
        QFETCH(int, error);
        if (!SmtpTestServer::isAvailable())
            QSKIP("python3-aiosmtpd is not installed");
        SmtpTestServer server;
        QVERIFY(server.makeCertificate(m_dir.path(), certificateHost));
        const QString output = m_dir.filePath("received.eml");
        // A mail left by the row before would otherwise pass for one received now, and the check
        // that a failed send delivers nothing would be wrong.
        QFile::remove(output);
        QVERIFY(server.start(QFINDTESTDATA("smtpserver.py"), 8025, output));

        const QSslConfiguration tls = server.trustingConfiguration();
        int result = -1;
        {
            CSmtp smtp;
            fill(smtp, 8025);
            // Replaces the numeric address set by fill(): the certificate is made for a host name,
            // and the client has to ask for that same name.
            smtp.setServer("localhost", 8025);
            smtp.setSslConfiguration(tls);
            smtp.setSecurity(CSmtp::StartTls);
            smtp.setLogin("user");
            smtp.setPassword("secret");
            // The dot is doubled on its way and the server undoes this, so the stored mail must
            // show a single one again.
            smtp.addBodyLine(".");
            result = sendAll(smtp);
        }
        server.stop();
        QCOMPARE(result, error);
        if (error != 0) {
            QVERIFY(!QFile::exists(output));
            return;
        }
        QFile received(output);
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(withoutDate(received.readAll()),
            QByteArray("Date: <now>\r\n"
                       "From: Sender <from@test>\r\n"
                       "X-Priority: 3 (Normal)\r\n"
                       "To: Support<to@test>\r\n"
                       "Subject: Report\r\n"
                       "MIME-Version: 1.0\r\n"
                       "Content-type: text/plain; charset=\"US-ASCII\"\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "\r\n"
                       "Hello\r\n"
                       ".\r\n"
                       // The end of data's CR LF belongs to the message.
                       "\r\n"));
    }

    // The text part as a mail reader shows it: decoded by Python's own mail
    // package from the message as the real server received it. A text that
    // is not short ASCII lines must still arrive, and arrive as it was
    // written.
    void bodyReadsBackAsWritten_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<bool>("withAttachment");
        // Internet mail allows 998 bytes in a line without its line break, so these 1504 cannot go
        // out as they are and must be encoded or folded in a way that can be undone.
        QTest::newRow("a paragraph longer than a mail line")
            << QByteArrayList { "Steps:", QByteArray(1500, 'x') + " end" } << false;
        QTest::newRow("text beyond ASCII")
            << QByteArrayList { QStringLiteral("Grüße aus Köln").toUtf8(), QStringLiteral("Привет").toUtf8() }
            << false;
        // 700 characters are 1400 bytes, again above the limit. A plain cut after some number of
        // bytes could fall between the two bytes of one character.
        QTest::newRow("a long line of two-byte characters")
            << QByteArrayList { QString(700, QChar(0x00e9)).toUtf8() } << false;
        QTest::newRow("text beyond ASCII beside an attachment")
            << QByteArrayList { QStringLiteral("Größe").toUtf8() } << true;
        // A single body line with breaks inside it: the dot comes to stand alone on a line
        // although no call to addBodyLine() began with one.
        QTest::newRow("a line holding the end of data") << QByteArrayList { "first\r\n.\r\nsecond" } << false;
    }

    void bodyReadsBackAsWritten()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(bool, withAttachment);
        if (!SmtpTestServer::isAvailable())
            QSKIP("python3-aiosmtpd is not installed");
        SmtpTestServer server;
        QVERIFY(server.makeCertificate(m_dir.path()));
        const QString output = m_dir.filePath("received.eml");
        QFile::remove(output);
        QVERIFY(server.start(QFINDTESTDATA("smtpserver.py"), 8025, output));

        int result = -1;
        {
            CSmtp smtp;
            fill(smtp, 8025);
            smtp.setServer("localhost", 8025);
            smtp.setSslConfiguration(server.trustingConfiguration());
            smtp.setSecurity(CSmtp::StartTls);
            smtp.setLogin("user");
            smtp.setPassword("secret");
            smtp.clearBodyLines();
            for (const QByteArray &line : std::as_const(lines))
                smtp.addBodyLine(line);
            if (withAttachment)
                smtp.addAttachment(makeFile("piece.zip", 100));
            result = sendAll(smtp);
        }
        server.stop();
        QCOMPARE(result, 0);

        QProcess reader;
        // get_content() undoes both the transfer encoding and the character set, so the test does
        // not care which encoding the client chose. Line breaks are made uniform, and those at the
        // end are dropped because sending adds some.
        reader.start(SmtpTestServer::python(),
            { "-c",
                "import email, email.policy, sys\n"
                "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                "text = m.get_body(preferencelist=('plain',)).get_content()\n"
                "sys.stdout.buffer.write(text.replace('\\r\\n', '\\n').rstrip('\\n').encode('utf-8'))\n",
                output });
        QVERIFY(reader.waitForFinished(60000));
        // An exception in the script, such as for a message without a text part, gives an exit
        // code other than 0.
        QCOMPARE(reader.exitCode(), 0);
        // The breaks inside a line are made uniform here in the same way: the last row is expected
        // as "first", "." and "second" on three lines.
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()),
            QString::fromUtf8(lines.join('\n')).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
};

QTEST_GUILESS_MAIN(TestCSmtp)
#include "tst_csmtp.moc"
