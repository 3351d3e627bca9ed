/*
 * Sends a mail over SMTP with blocking waits. The setters collect the mail's parts; send() checks
 * them, connects and logs in when there is no socket yet, then walks through the sender, the
 * recipients, the header, the body and the attachments. The steps take their time-outs, expected
 * reply and error number from commandTable. Outgoing text stands in m_sendBuffer and the last
 * complete reply in m_receiveBuffer, where login() looks for the server's offers, so EHLO has to
 * come right before it. Failures travel as ECSmtp exceptions, and the catch blocks decide whether
 * a QUIT still makes sense.
 */
#include "csmtp.h"

#include "crashglobals.h"
#include "logger.h"
#include "md5.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslSocket>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <netdb.h>

#include <atomic>

namespace {

// Bounds one write, the mail header and a whole reply alike: up to 10239 bytes pass, more fails
// with 408.
constexpr int bufferSize = 10240;
constexpr int maxPathLength = 254;
// For the raw bytes of the mail's attachments together, before base64 makes them a third longer.
constexpr qint64 maxAttachmentsSize = 5243903;
// 54 bytes are 18 groups of three, so a full chunk becomes a line of 72 characters without
// padding, and "=" can appear only in the last line that holds data.
constexpr int chunkSize = 54;
// Compared with raw bytes plus 2 for each line, not with the encoded length. A full line counts
// 56, so 92 lines reach 5152 and cause a write; the buffer then holds 92 * 74 = 6808 bytes, still
// under bufferSize.
constexpr int writeThreshold = 5120;
const QByteArray boundary("__MESSAGE__ID__54yg6f6h6y456345");

// The values are indexes into commandTable, so a new command needs its row at the same place
// there.
enum Command {
    CommandInit,
    CommandEhlo,
    CommandAuthPlain,
    CommandAuthLogin,
    CommandAuthCramMd5,
    CommandAuthDigestMd5,
    CommandDigestMd5,
    CommandUser,
    CommandPassword,
    CommandMailFrom,
    CommandRcptTo,
    CommandData,
    CommandDataBlock,
    CommandDataEnd,
    CommandQuit,
    CommandStartTls,
};

// A row holds the command, the time-outs for sending and receiving in seconds, the one reply code
// taken as success and the error thrown for any other code. The greeting has no time for sending,
// since the server speaks first; message data has none for receiving, since the server answers
// only after the final dot.
const CommandEntry commandTable[] = {
    { CommandInit, 0, 300, 220, 402 },
    { CommandEhlo, 300, 300, 250, 301 },
    { CommandAuthPlain, 300, 300, 235, 302 },
    { CommandAuthLogin, 300, 300, 334, 303 },
    { CommandAuthCramMd5, 300, 300, 334, 304 },
    { CommandAuthDigestMd5, 300, 300, 334, 305 },
    { CommandDigestMd5, 300, 300, 334, 306 },
    { CommandUser, 300, 300, 334, 407 },
    { CommandPassword, 300, 300, 235, 406 },
    { CommandMailFrom, 300, 300, 250, 300 },
    { CommandRcptTo, 300, 300, 250, 309 },
    { CommandData, 300, 120, 354, 307 },
    { CommandDataBlock, 180, 0, 0, 415 },
    { CommandDataEnd, 180, 600, 250, 310 },
    { CommandQuit, 300, 300, 221, 308 },
    { CommandStartTls, 300, 300, 220, 413 },
};

constexpr int connectTimeoutSeconds = 180;

// Shared by the CSmtp objects of the process. It shortens the waits of the table: with 1000, a
// wait of 300 s becomes 300 ms.
std::atomic<int> timeoutDivisor { 1 };

std::function<QByteArray()> &clientNonceSource()
{
    // While this is empty, login() makes its client nonce from the clock.
    static std::function<QByteArray()> source;
    return source;
}

bool isSslError(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
        || error == QAbstractSocket::SslInvalidUserDataError;
}

// The longest single wait on the socket: a thread asked to stop
// (QThread::requestInterruption) gives the exchange up within it.
constexpr int waitStepMs = 100;

// Waits with wait(ms) in steps of at most waitStepMs until it succeeds, it
// fails for another reason than its time or timeoutMs are over. A time-out
// of a step leaves only its error on the socket, which the next step
// replaces. Asked to stop, the connection is closed and the exchange fails
// as closed by the server (400).
template <typename Wait> bool waitInSteps(QSslSocket &socket, int timeoutMs, Wait wait)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            Logger::message(QStringLiteral("[mail] the mail is given up: the program is ending"));
            socket.abort();
            throw ECSmtp(400);
        }
        // With 250 ms to wait, the steps are about 100, 100 and 50 ms. With no time left the step
        // is 0, so the socket is still looked at once before the wait fails.
        const int step = int(qBound<qint64>(0, deadline.remainingTime(), qint64(waitStepMs)));
        if (wait(step))
            return true;
        if (socket.error() != QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
            return false;
    }
}

// Waits until the connection is made, fails or timeoutMs are over, from an
// event loop of its own that looks every waitStepMs whether the thread was
// asked to stop: QAbstractSocket::waitForConnected gives the attempt up when
// its time is over, so it cannot be waited for in steps, and a server whose
// firewall drops the request held the thread for minutes. Asked to stop, the
// attempt is given up and the exchange fails as closed by the server (400).
bool waitForConnection(QSslSocket &socket, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The attempt is over in either of these states; during the lookup and the connecting the loop
    // goes on.
    const auto settled = [&socket] {
        return socket.state() == QAbstractSocket::ConnectedState
            || socket.state() == QAbstractSocket::UnconnectedState;
    };
    QEventLoop loop;
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The timer repeats, so exec() returns about every 100 ms even when the server stays silent.
    // Without it neither the deadline nor the request to stop would be looked at until a signal
    // came.
    step.start(waitStepMs);
    while (!settled() && !deadline.hasExpired()) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            Logger::message(QStringLiteral("[mail] the mail is given up: the program is ending"));
            socket.abort();
            throw ECSmtp(400);
        }
        loop.exec();
    }
    return socket.state() == QAbstractSocket::ConnectedState;
}

// The error of a wait that did not succeed.
int waitError(const QSslSocket &socket)
{
    const QAbstractSocket::SocketError error = socket.error();
    if (error == QAbstractSocket::SocketTimeoutError)
        return 402;
    // Tested before the socket's state, because a TLS failure can leave the socket unconnected too
    // and would then be reported as a plain close, 400.
    if (isSslError(error))
        return 414;
    if (error == QAbstractSocket::RemoteHostClosedError
        || socket.state() == QAbstractSocket::UnconnectedState)
        return 400;
    return 109;
}

// The code of the reply's final line, -1 while it has none: a line of at
// least 5 characters with its CR LF, three digits, then CR LF or a space.
int finalReplyCode(const QByteArray &reply)
{
    // In "250-STARTTLS", CR LF, "250 AUTH LOGIN", CR LF the first line has a dash after its digits
    // and is passed over; the second has a space and gives 250. A last line still without its CR
    // LF is not looked at, so the caller reads on.
    qsizetype start = 0;
    for (qsizetype end = reply.indexOf("\r\n", start); end >= 0; end = reply.indexOf("\r\n", start)) {
        const QByteArray line = reply.mid(start, end + 2 - start);
        start = end + 2;
        if (line.size() < 5 || !isdigit(uchar(line[0])) || !isdigit(uchar(line[1]))
            || !isdigit(uchar(line[2])))
            continue;
        if (line.size() == 5 || line[3] == ' ')
            return line.left(3).toInt();
    }
    return -1;
}

QByteArray md5Raw(const QByteArray &data)
{
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char *>(data.constData()), std::size_t(data.size()));
    md5.finalize();
    return md5.raw_digest();
}

QByteArray md5Hex(const QByteArray &data)
{
    return md5Raw(data).toHex();
}

// HMAC-MD5 of RFC 2104 as lower-case hexadecimal.
QByteArray hmacMd5(QByteArray key, const QByteArray &text)
{
    // A key longer than MD5's 64-byte block is replaced by its digest; zeros then fill the key to
    // 64 bytes, which the loop below relies on.
    if (key.size() > 64)
        key = md5Raw(key);
    key.resize(64, '\0');
    QByteArray inner(64, '\0');
    QByteArray outer(64, '\0');
    for (int i = 0; i < 64; ++i) {
        inner[i] = char(key[i] ^ 0x36);
        outer[i] = char(key[i] ^ 0x5c);
    }
    // The inner digest goes into the outer one as raw bytes; only the result is hexadecimal, the
    // form CRAM-MD5 sends.
    return md5Hex(outer + md5Raw(inner + text));
}

// A quoted value of a DIGEST-MD5 challenge: from 7 characters after the
// word's start (past '="') to the next double quote.
bool quotedValue(const QByteArray &challenge, const QByteArray &word, QByteArray *value, bool *present)
{
    const qsizetype at = challenge.indexOf(word);
    *present = at >= 0;
    // A missing word is no error here but is told through present: login() insists on the nonce
    // and does without the realm. False means a value whose closing quote is missing.
    if (at < 0)
        return true;
    // The 7 fits words of five letters, as "nonce" and "realm" are, plus the equals sign and the
    // quote. In nonce="abc" the value starts at 7 and ends before the quote at 10.
    const qsizetype start = at + 7;
    const qsizetype end = challenge.indexOf('"', start);
    if (end < 0)
        return false;
    *value = challenge.mid(start, end - start);
    return true;
}

QByteArray addressList(const QList<CSmtp::Recipient> &recipients)
{
    QByteArray list;
    for (const CSmtp::Recipient &recipient : recipients) {
        if (!list.isEmpty())
            list += ',';
        list += recipient.name + '<' + recipient.address + '>';
    }
    return list;
}

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// The longest line a message may carry without its line end (RFC 5322); a
// server may refuse a longer one, as aiosmtpd does with "500 Line too long".
constexpr qsizetype maxBodyLineLength = 998;

// A body line that travels as it is in a 7-bit US-ASCII text part. A CR or
// LF inside it would end the line early, and "\r\n.\r\n" the whole message,
// the rest then read by the server as commands.
bool isSevenBitLine(const QByteArray &line)
{
    return line.size() <= maxBodyLineLength && std::all_of(line.begin(), line.end(), [](char c) {
        return uchar(c) < 0x80 && c != '\0' && c != '\r' && c != '\n';
    });
}

// One body line in quoted-printable (RFC 2045): its bytes as they are where
// that is safe, any other byte as "=XX", and pieces of at most 76 characters
// joined by soft line breaks, so the reader gets the line back byte for byte
// whatever its length and its characters.
QList<QByteArray> quotedPrintableLines(const QByteArray &line)
{
    constexpr qsizetype maxPiece = 75; // and the "=" of a soft line break
    static const char hex[] = "0123456789ABCDEF";
    QList<QByteArray> pieces;
    QByteArray piece;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar c = uchar(line.at(i));
        // Blanks at a line's end are dropped by mail transport: encoded there.
        const bool blank = c == ' ' || c == '\t';
        // A blank stays as it is unless it is the line's last byte: "a b " becomes "a b=20". One
        // that ends a piece in the middle of a line has the "=" of the soft break behind it, so it
        // is not at the end either.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || (blank && i + 1 < line.size());
        const int width = literal ? 1 : 3;
        // The piece is closed before the byte that no longer fits, so an "=XX" is never torn
        // apart. With 73 characters in the piece a literal byte still fits, while an encoded one
        // would make 76 and starts the next piece.
        if (piece.size() + width > maxPiece) {
            pieces.append(piece + '=');
            piece.clear();
        }
        if (literal) {
            piece += char(c);
        } else {
            piece += '=';
            piece += hex[c >> 4];
            piece += hex[c & 15];
        }
    }
    // Added even when empty, so that an empty body line stays in the mail as an empty line.
    pieces.append(piece);
    return pieces;
}

QByteArray attachmentName(const QString &path)
{
    // Without any separator both searches give -1, the cut is -1 and the whole path is the name.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1).toUtf8();
}

} // namespace

const CommandEntry &commandEntry(int command)
{
    Q_ASSERT(command >= 0 && command < int(std::size(commandTable)));
    return commandTable[command];
}

bool replyHasKeyword(const QByteArray &reply, const QByteArray &keyword)
{
    const QByteArray text = reply.toUpper();
    const QByteArray word = keyword.toUpper();
    // Upper case on both sides makes the search ignore case. A hit counts only as a word of its
    // own: in "250-AUTH LOGIN" AUTH stands between a dash and a space, while in "250-XAUTH" an X
    // precedes it. The search starts at 1 because the character before the hit is read.
    for (qsizetype at = text.indexOf(word, 1); at > 0; at = text.indexOf(word, at + 1)) {
        const char before = text[at - 1];
        const qsizetype after = at + word.size();
        if (before != '-' && before != ' ' && before != '=')
            continue;
        if (after >= text.size())
            continue;
        if (text[after] == ' ' || text[after] == '=' || text.mid(after, 2) == "\r\n")
            return true;
    }
    return false;
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

QByteArray base64Encode(const unsigned char *data, int length)
{
    const QByteArray &alphabet = base64Alphabet();
    QByteArray text;
    text.reserve((length + 2) / 3 * 4);
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes make one 24-bit group, cut into four 6-bit values: the bytes 1, 2, 3 give 0,
        // 16, 8, 3, which is "AQID".
        const quint32 group = (quint32(data[i]) << 16) | (quint32(data[i + 1]) << 8) | data[i + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    // One or two bytes are left over. Zero bits stand for the missing ones: one byte gives two
    // characters and "==", two bytes give three characters and "=".
    if (i < length) {
        const bool two = i + 1 < length;
        const quint32 group = (quint32(data[i]) << 16) | (two ? quint32(data[i + 1]) << 8 : 0);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += two ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

QByteArray base64Encode(const QByteArray &data)
{
    return base64Encode(reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
}

QByteArray base64Decode(const QByteArray &text)
{
    const QByteArray &alphabet = base64Alphabet();
    QByteArray bytes;
    quint32 group = 0;
    int count = 0;
    // The first character outside the alphabet ends the decoding, be it "=" or the CR of the
    // reply's line, so callers can pass the rest of a reply without cutting off its end.
    for (char c : text) {
        if (!isBase64Char(c))
            break;
        group = (group << 6) | quint32(alphabet.indexOf(c));
        if (++count == 4) {
            bytes += char((group >> 16) & 0xff);
            bytes += char((group >> 8) & 0xff);
            bytes += char(group & 0xff);
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits, one byte and 4 spare bits that are shifted out; three carry 18
    // bits, two bytes and 2 spare ones. A single character left over holds no whole byte and is
    // dropped.
    if (count == 2) {
        bytes += char((group >> 4) & 0xff);
    } else if (count == 3) {
        bytes += char((group >> 10) & 0xff);
        bytes += char((group >> 2) & 0xff);
    }
    return bytes;
}

CSmtp::CSmtp() = default;

CSmtp::~CSmtp()
{
    // A QUIT that fails here has nowhere to go but the log.
    try {
        // The QUIT can throw, and an exception that left the destructor would end the program.
        if (m_connected)
            disconnectServer();
    } catch (const ECSmtp &error) {
        Logger::error(QStringLiteral("[mail] QUIT failed while closing: ") + error.errorText());
    }
    // Needed when the QUIT threw, because disconnectServer() then did not get to its own
    // closeSocket(). Otherwise there is no socket left and the call does nothing.
    closeSocket();
}

void CSmtp::setServer(const QByteArray &host, quint16 port)
{
    m_serverHost = host;
    m_port = port;
}

void CSmtp::setLogin(const QByteArray &login)
{
    m_login = login;
}

void CSmtp::setPassword(const QByteArray &password)
{
    m_password = password;
}

void CSmtp::setSenderAddress(const QByteArray &address)
{
    m_senderAddress = address;
}

void CSmtp::setSenderName(const QByteArray &name)
{
    m_senderName = name;
}

void CSmtp::setSubject(const QByteArray &subject)
{
    m_subject = subject;
}

void CSmtp::setMailer(const QByteArray &mailer)
{
    m_mailer = mailer;
}

void CSmtp::setReplyTo(const QByteArray &address)
{
    m_replyTo = address;
}

void CSmtp::setPriority(int priority)
{
    m_priority = priority;
}

void CSmtp::setSecurity(int security)
{
    m_security = security;
}

void CSmtp::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
}

void CSmtp::addRecipient(const QByteArray &address, const QByteArray &name)
{
    // The address becomes the argument of RCPT TO, so an empty one is refused when it is added,
    // not in the middle of the exchange.
    if (address.isEmpty())
        throw ECSmtp(209);
    m_recipients.append({ name, address });
}

void CSmtp::addCcRecipient(const QByteArray &address, const QByteArray &name)
{
    if (address.isEmpty())
        throw ECSmtp(209);
    m_ccRecipients.append({ name, address });
}

void CSmtp::addBccRecipient(const QByteArray &address, const QByteArray &name)
{
    if (address.isEmpty())
        throw ECSmtp(209);
    m_bccRecipients.append({ name, address });
}

void CSmtp::addAttachment(const QString &path)
{
    Q_ASSERT(!path.isEmpty());
    // Only the path is kept. The file is opened at sending, after DATA, so it has to exist until
    // then; one that cannot be opened makes the whole mail fail.
    m_attachments.append(path);
}

void CSmtp::addBodyLine(const QByteArray &text)
{
    m_bodyLines.append(text);
}

void CSmtp::setBodyLine(int index, const QByteArray &text)
{
    if (index < 0 || index >= m_bodyLines.size())
        throw ECSmtp(412);
    // A null text leaves the line as it was; an empty one that is not null blanks it.
    if (!text.isNull())
        m_bodyLines[index] = text;
}

void CSmtp::removeBodyLine(int index)
{
    if (index < 0 || index >= m_bodyLines.size())
        throw ECSmtp(412);
    m_bodyLines.removeAt(index);
}

QByteArray CSmtp::bodyLine(int index) const
{
    if (index < 0 || index >= m_bodyLines.size())
        throw ECSmtp(412);
    return m_bodyLines.at(index);
}

void CSmtp::setTimeoutDivisor(int divisor)
{
    // Values below 1 count as 1, which keeps timeoutMs() from dividing by zero.
    timeoutDivisor = std::max(1, divisor);
}

void CSmtp::setClientNonceSource(std::function<QByteArray()> source)
{
    clientNonceSource() = std::move(source);
}

int CSmtp::timeoutMs(int seconds) const
{
    // At least 1 ms is left, however large the divisor is.
    return std::max(1, seconds * 1000 / timeoutDivisor);
}

void CSmtp::closeSocket()
{
    if (m_socket) {
        // Drops what is still unsent, without waiting. The object goes too, because send()
        // connects only while there is no socket.
        m_socket->abort();
        m_socket.reset();
    }
}

void CSmtp::sendData(const CommandEntry &row)
{
    if (!m_socket)
        throw ECSmtp(102);
    // The buffer's bound: what would not fit is refused, never cut.
    if (m_sendBuffer.size() > bufferSize - 1)
        throw ECSmtp(408);
    // Writing nothing returns 0, which the test below would take for a failure.
    if (m_sendBuffer.isEmpty())
        return;
    if (m_socket->write(m_sendBuffer) <= 0)
        throw ECSmtp(isSslError(m_socket->error()) ? 414 : 102);
    // write() only queues the data, and this loop waits until it has gone out. The row's time
    // starts again after each progress, so it bounds a standstill and not the whole transfer.
    while (m_socket->bytesToWrite() > 0) {
        if (waitInSteps(*m_socket, timeoutMs(row.sendTimeout),
                [this](int ms) { return m_socket->waitForBytesWritten(ms); }))
            continue;
        const int error = waitError(*m_socket);
        if (error == 402 && !m_socket->isEncrypted())
            Logger::error(QStringLiteral("[mail] not responding error (send): ") + m_socket->errorString());
        // A connection found closed while sending is reported as a send error, 102; a time-out
        // (402) and a TLS failure (414) keep their numbers.
        throw ECSmtp(error == 400 ? 102 : error);
    }
}

void CSmtp::receiveData(int waitMs, QByteArray *into)
{
    // Bytes that have already arrived are taken without a wait: waitForReadyRead() waits for new
    // data and could time out with the whole reply already there.
    if (m_socket->bytesAvailable() == 0
        && !waitInSteps(*m_socket, waitMs, [this](int ms) { return m_socket->waitForReadyRead(ms); })) {
        const int error = waitError(*m_socket);
        if (error == 402)
            Logger::error(
                QStringLiteral("[mail] not responding error (receive): ") + m_socket->errorString());
        throw ECSmtp(error);
    }
    const QByteArray got = m_socket->read(bufferSize - 1);
    if (got.isEmpty())
        throw ECSmtp(400);
    into->append(got);
}

void CSmtp::receiveReply(const CommandEntry &row)
{
    // The row's time is for the whole reply: waited for afresh at each read,
    // a server that sent its reply a byte at a time, each within the time,
    // held the exchange, and every report queued behind it, for as long as
    // it went on.
    const QDeadlineTimer deadline(timeoutMs(row.receiveTimeout));
    QByteArray reply;
    for (;;) {
        receiveData(int(qMax<qint64>(0, deadline.remainingTime())), &reply);
        if (reply.size() > bufferSize - 1)
            throw ECSmtp(408);
        const int code = finalReplyCode(reply);
        if (code < 0)
            continue;
        // Stored before the code is compared, because connectServer() looks into a refused reply
        // for 530. An incomplete reply is never stored.
        m_receiveBuffer = reply;
        if (code != row.validReplyCode)
            throw ECSmtp(row.error);
        return;
    }
}

// A call that returns has had the row's expected reply, which then stands in m_receiveBuffer; any
// other outcome is an exception. That is why callers simply write one command after another.
void CSmtp::command(int id, const QByteArray &text)
{
    const CommandEntry &row = commandEntry(id);
    m_sendBuffer = text;
    sendData(row);
    if (row.receiveTimeout > 0)
        receiveReply(row);
}

bool CSmtp::connectServer(const QByteArray &host, quint16 port)
{
    try {
        closeSocket();
        m_socket = std::make_unique<QSslSocket>();
        m_socket->setSslConfiguration(
            m_sslConfiguration.isNull() ? QSslConfiguration::defaultConfiguration() : m_sslConfiguration);
        // Set after the configuration, which carries a verify mode of its own and would replace
        // this one.
        m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (port == 0) {
            // Port 0 asks the system's services database. Its port number is in network byte
            // order, hence ntohs; without an entry 25 is used.
            const servent *service = ::getservbyname("mail", "tcp");
            port = service ? ntohs(quint16(service->s_port)) : 25;
        }
        QHostAddress address;
        if (!address.setAddress(QString::fromLatin1(host))
            || address.protocol() != QAbstractSocket::IPv4Protocol) {
            Logger::message(QStringLiteral("[mail] trying to resolve: ") + QString::fromLatin1(host));
            const QHostInfo info = QHostInfo::fromName(QString::fromLatin1(host));
            // Forgets an IPv6 literal parsed above, so that the null test below tells whether the
            // lookup found an IPv4 address. Only those are connected to.
            address.clear();
            for (const QHostAddress &candidate : info.addresses()) {
                if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                    address = candidate;
                    break;
                }
            }
            if (address.isNull()) {
                Logger::error(QStringLiteral("[mail] gethostbyname error: ") + info.errorString());
                throw ECSmtp(105);
            }
        }
        // The connection is made to a numeric address, against which the certificate would
        // otherwise be checked; it has to match the host name the caller gave.
        m_socket->setPeerVerifyName(QString::fromLatin1(host));
        m_socket->connectToHost(address, port);
        if (!waitForConnection(*m_socket, timeoutMs(connectTimeoutSeconds))) {
            // Still trying when the time is over: not made in time.
            const bool timedOut = m_socket->state() != QAbstractSocket::UnconnectedState
                || m_socket->error() == QAbstractSocket::SocketTimeoutError;
            m_socket->abort();
            throw ECSmtp(timedOut ? 403 : 109);
        }

        if (m_security == TlsFromStart)
            tlsHandshake();
        receiveReply(commandEntry(CommandInit));
        sendEhlo();
        // The greeting and the first EHLO go in clear text, then the connection is encrypted and
        // EHLO is said again, since a server may offer other things under TLS and login() reads
        // the latest offer. With TlsFromStart the handshake comes before the greeting.
        if (m_security == StartTls) {
            startTls();
            sendEhlo();
        }
        login();
        return true;
    } catch (const ECSmtp &) {
        // After 530 the server wants nothing more, not even QUIT.
        if (m_receiveBuffer.startsWith("530"))
            m_connected = false;
        disconnectServer();
        throw;
    }
}

void CSmtp::disconnectServer()
{
    if (m_connected)
        sendQuit();
    closeSocket();
}

void CSmtp::sendEhlo()
{
    m_localHostName = QSysInfo::machineHostName().toLatin1().left(255);
    // EHLO needs an argument, so "domain" takes the place of an empty machine name.
    command(
        CommandEhlo, "EHLO " + (m_localHostName.isEmpty() ? QByteArray("domain") : m_localHostName) + "\r\n");
    // Reached only when EHLO was answered with 250. From here on disconnectServer() and the
    // destructor say QUIT before they close.
    m_connected = true;
}

void CSmtp::sendQuit()
{
    command(CommandQuit, "QUIT\r\n");
    m_connected = false;
}

void CSmtp::startTls()
{
    // A server that does not offer STARTTLS ends the attempt here, so the login is not sent in
    // clear text when StartTls was asked for.
    if (!replyHasKeyword(m_receiveBuffer, "STARTTLS"))
        throw ECSmtp(416);
    command(CommandStartTls, "STARTTLS\r\n");
    // The handshake may begin only after the 220 that command() has just waited for; until then
    // the server still expects plain commands.
    tlsHandshake();
}

void CSmtp::tlsHandshake()
{
    m_socket->startClientEncryption();
    if (waitInSteps(*m_socket, timeoutMs(connectTimeoutSeconds),
            [this](int ms) { return m_socket->waitForEncrypted(ms); }))
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // Only a time-out without noted certificate errors counts as a slow server, 402; any other
    // failure is logged and becomes 414.
    if (error == QAbstractSocket::SocketTimeoutError && m_socket->sslHandshakeErrors().isEmpty())
        throw ECSmtp(402);
    Logger::error(QStringLiteral("[mail] TLS failed: ") + m_socket->errorString());
    throw ECSmtp(414);
}

void CSmtp::login()
{
    // The reply to the last EHLO. In the branches below m_receiveBuffer holds the server's
    // challenges instead.
    const QByteArray offer = m_receiveBuffer;
    // A server that offers no AUTH gets the mail without a login, and an empty login or password
    // is no error then.
    if (!replyHasKeyword(offer, "AUTH"))
        return;
    if (m_login.isEmpty())
        throw ECSmtp(204);
    if (m_password.isEmpty())
        throw ECSmtp(205);

    // The first method of this chain that the server offers is used, whatever order the server
    // names them in: "AUTH CRAM-MD5 PLAIN" leads to PLAIN.
    if (replyHasKeyword(offer, "LOGIN")) {
        command(CommandAuthLogin, "AUTH LOGIN\r\n");
        // The server asks with 334 first for the login, then for the password. The text of its
        // questions is not looked at, just the codes, and 235 ends the login.
        command(CommandUser, base64Encode(m_login) + "\r\n");
        command(CommandPassword, base64Encode(m_password) + "\r\n");
    } else if (replyHasKeyword(offer, "PLAIN")) {
        // The zero bytes separate an empty first field, the login and the password. They are added
        // as single characters, since a string literal would end at the zero.
        command(CommandAuthPlain, "AUTH PLAIN " + base64Encode('\0' + m_login + '\0' + m_password) + "\r\n");
    } else if (replyHasKeyword(offer, "CRAM-MD5")) {
        command(CommandAuthCramMd5, "AUTH CRAM-MD5\r\n");
        // Skips the "334 " in front of the challenge; the decoder stops at the CR behind it.
        const QByteArray challenge = base64Decode(m_receiveBuffer.mid(4));
        command(CommandPassword, base64Encode(m_login + ' ' + hmacMd5(m_password, challenge)) + "\r\n");
    } else if (replyHasKeyword(offer, "DIGEST-MD5")) {
        command(CommandAuthDigestMd5, "AUTH DIGEST-MD5\r\n");
        const QByteArray challenge = base64Decode(m_receiveBuffer.mid(4));
        QByteArray nonce;
        QByteArray realm;
        bool hasNonce = false;
        bool hasRealm = false;
        // The nonce must be there. The realm may be missing, in which case it is hashed as empty
        // and left out of the answer; a value without its closing quote fails for both.
        if (!quotedValue(challenge, "nonce", &nonce, &hasNonce) || !hasNonce
            || !quotedValue(challenge, "realm", &realm, &hasRealm))
            throw ECSmtp(207);
        const QByteArray clientNonce = clientNonceSource()
            ? clientNonceSource()()
            : QByteArray::number(QDateTime::currentSecsSinceEpoch(), 16);
        const QByteArray count("00000001");
        const QByteArray qop("auth");
        const QHostAddress server = m_socket->peerAddress();
        if (server.isNull() || server.protocol() != QAbstractSocket::IPv4Protocol)
            throw ECSmtp(208);
        const QByteArray uri = "smtp/" + server.toString().toLatin1();
        // The digest of login, realm and password goes in as raw bytes, and only the outer digest
        // is hexadecimal, as DIGEST-MD5 defines it. Hexadecimal in both places would give a
        // response that the server rejects.
        const QByteArray ha1
            = md5Hex(md5Raw(m_login + ':' + realm + ':' + m_password) + ':' + nonce + ':' + clientNonce);
        const QByteArray ha2 = md5Hex("AUTHENTICATE:" + uri);
        const QByteArray response
            = md5Hex(ha1 + ':' + nonce + ':' + count + ':' + clientNonce + ':' + qop + ':' + ha2);
        QByteArray line = challenge.contains("charset") ? "charset=utf-8,username=\"" + m_login + '"'
                                                        : "username=\"" + m_login + '"';
        if (!realm.isEmpty())
            line += ",realm=\"" + realm + '"';
        line += ",nonce=\"" + nonce + "\",nc=" + count + ",cnonce=\"" + clientNonce + "\",digest-uri=\"" + uri
            + "\",response=" + response + ",qop=" + qop;
        command(CommandDigestMd5, base64Encode(line) + "\r\n");
        // The server accepts the response with another 334 carrying its own proof, which is not
        // checked here. An empty line answers it, and then 235 comes.
        command(CommandPassword, "\r\n");
    } else {
        throw ECSmtp(417);
    }
}

void CSmtp::checkHeaderFields() const
{
    // Attachment names are checked too, since they go into the header of their part. Body lines
    // are not: one with a line break fails isSevenBitLine() and travels encoded.
    QList<QByteArray> fields = { m_senderAddress, m_senderName, m_subject, m_mailer, m_replyTo };
    for (const QList<Recipient> *list : { &m_recipients, &m_ccRecipients, &m_bccRecipients }) {
        for (const Recipient &recipient : *list)
            fields << recipient.name << recipient.address;
    }
    for (const QString &path : m_attachments)
        fields << attachmentName(path);
    // A line break would end the field and let the rest become header lines
    // or SMTP commands of its own.
    if (std::any_of(fields.begin(), fields.end(), hasLineBreak))
        throw ECSmtp(200);
}

void CSmtp::send()
{
    checkHeaderFields();
    bool inData = false;
    try {
        // A connection that is already open is used again, and it stays open after a successful
        // mail. connectServer() reports its failures by exception, with their own numbers.
        if (!m_socket && !connectServer(m_serverHost, m_port))
            throw ECSmtp(106);
        Logger::debug(QStringLiteral("[mail] start sending"));
        if (m_senderAddress.isEmpty())
            throw ECSmtp(201);
        command(CommandMailFrom, "MAIL FROM:<" + m_senderAddress + ">\r\n");
        Logger::debug(QStringLiteral("[mail] mail from set"));
        if (m_recipients.isEmpty())
            throw ECSmtp(203);
        // One refused recipient gives up the whole mail, because command() throws. The copies
        // below go through the same command, as the envelope knows no difference between the
        // kinds.
        for (const Recipient &recipient : std::as_const(m_recipients)) {
            command(CommandRcptTo, "RCPT TO:<" + recipient.address + ">\r\n");
            Logger::debug(QStringLiteral("[mail] one recipient set"));
        }
        for (const Recipient &recipient : std::as_const(m_ccRecipients)) {
            command(CommandRcptTo, "RCPT TO:<" + recipient.address + ">\r\n");
            Logger::debug(QStringLiteral("[mail] one CC set"));
        }
        for (const Recipient &recipient : std::as_const(m_bccRecipients)) {
            command(CommandRcptTo, "RCPT TO:<" + recipient.address + ">\r\n");
            Logger::debug(QStringLiteral("[mail] one BCC set"));
        }
        command(CommandData, "DATA\r\n");
        Logger::debug(QStringLiteral("[mail] data(?) is sent"));
        // Set only after the 354: from here the server takes what it gets as message text until a
        // line with a lone dot.
        inData = true;
        sendMessage();
        inData = false;
        // Begins with a line end of its own, so that the dot stands alone on its line whatever
        // came before it. Its reply is the first since DATA and tells whether the mail was
        // accepted, hence the long time for it in the table.
        command(CommandDataEnd, "\r\n.\r\n");
        Logger::debug(QStringLiteral("[mail] mail has been sent"));
    } catch (const ECSmtp &) {
        if (inData) {
            // The server still reads message data: a QUIT would only become
            // part of it and wait out its time-out unanswered.
            m_connected = false;
            closeSocket();
            throw;
        }
        disconnectServer();
        throw;
    }
}

bool CSmtp::bodyIsSevenBit() const
{
    // buildHeader() declares the encoding by this answer and sendMessage() encodes by it, so the
    // body must not change between the two. One line that does not qualify puts the whole body
    // into quoted-printable. A body without lines counts as seven-bit, which fits the single blank
    // sent for it.
    return std::all_of(m_bodyLines.begin(), m_bodyLines.end(), isSevenBitLine);
}

QByteArray CSmtp::buildHeader()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now <= 0)
        throw ECSmtp(409);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    if (m_recipients.isEmpty())
        throw ECSmtp(203);
    // Written out because a mail's date takes the English names, whatever the locale of the
    // program.
    static const char *const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const QDate date = local.date();
    const QTime time = local.time();
    QByteArray header = QByteArray("Date: ") + QByteArray::number(date.day()) + ' ' + months[date.month() - 1]
        + ' ' + QByteArray::number(date.year()) + ' ' + QByteArray::number(time.hour()) + ':'
        + QByteArray::number(time.minute()) + ':' + QByteArray::number(time.second()) + "\r\n";
    if (m_senderAddress.isEmpty())
        throw ECSmtp(201);
    header += "From: " + m_senderName + " <" + m_senderAddress + ">\r\n";
    if (!m_mailer.isEmpty())
        header += "X-Mailer: " + m_mailer + "\r\n";
    if (!m_replyTo.isEmpty())
        header += "Reply-To: " + m_replyTo + "\r\n";
    // Values other than 2 and 4 count as normal.
    switch (m_priority) {
    case 2:
        header += "X-Priority: 2 (High)\r\n";
        break;
    case 4:
        header += "X-Priority: 4 (Low)\r\n";
        break;
    default:
        header += "X-Priority: 3 (Normal)\r\n";
        break;
    }
    header += "To: " + addressList(m_recipients) + "\r\n";
    if (!m_ccRecipients.isEmpty())
        header += "Cc: " + addressList(m_ccRecipients) + "\r\n";
    if (!m_bccRecipients.isEmpty())
        header += "Bcc: " + addressList(m_bccRecipients) + "\r\n";
    header += m_subject.isEmpty() ? QByteArray("Subject:  ") : "Subject: " + m_subject;
    header += "\r\nMIME-Version: 1.0\r\n";
    // A text that is not plain short ASCII lines (a description typed in
    // another language, a long paragraph) is UTF-8 in quoted-printable.
    const bool sevenBit = bodyIsSevenBit();
    const QByteArray charset = sevenBit ? QByteArray("US-ASCII") : QByteArray("UTF-8");
    if (!m_attachments.isEmpty()) {
        // With attachments the mail's own header ends here, and the first boundary and the text
        // part's header follow at once. So in both cases sendMessage() goes on directly with the
        // body lines.
        header += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
        header += "\r\n--" + boundary + "\r\n";
        header += "Content-type: text/plain; charset=" + charset + "\r\n";
    } else {
        header += "Content-type: text/plain; charset=\"" + charset + "\"\r\n";
    }
    header += sevenBit ? QByteArray("Content-Transfer-Encoding: 7bit\r\n\r\n")
                       : QByteArray("Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    if (header.size() > bufferSize - 1)
        throw ECSmtp(408);
    return header;
}

void CSmtp::sendMessage()
{
    const CommandEntry &row = commandEntry(CommandDataBlock);
    m_sendBuffer = buildHeader();
    sendData(row);
    Logger::debug(QStringLiteral("[mail] header is sent"));

    QList<QByteArray> lines = m_bodyLines.isEmpty() ? QList<QByteArray> { " " } : m_bodyLines;
    if (!bodyIsSevenBit()) {
        QList<QByteArray> encoded;
        for (const QByteArray &line : std::as_const(lines))
            encoded += quotedPrintableLines(line);
        lines = encoded;
    }
    // The dots are doubled after the encoding, because a soft line break can bring a dot to the
    // start of a new line. A line ".a" goes out as "..a", and the server takes the first dot off
    // again.
    for (const QByteArray &line : std::as_const(lines)) {
        // Dot-stuffing (RFC 5321): a line "." would end the message here.
        m_sendBuffer = (line.startsWith('.') ? "." + line : line) + "\r\n";
        sendData(row);
    }
    Logger::debug(QStringLiteral("[mail] text is sent"));

    // Runs on over the attachments, so the limit holds for their sum and not for each file.
    qint64 total = 0;
    for (const QString &path : std::as_const(m_attachments))
        sendAttachment(path, &total);
    if (!m_attachments.isEmpty()) {
        // Two more dashes at its end make this the closing boundary. A mail without attachments
        // has no parts and gets none.
        m_sendBuffer = "\r\n--" + boundary + "--\r\n";
        sendData(row);
    }
}

void CSmtp::sendAttachment(const QString &path, qint64 *total)
{
    const CommandEntry &row = commandEntry(CommandDataBlock);
    // Measured in the bytes of the encoded file name, so a letter outside ASCII can count more
    // than once.
    if (QFile::encodeName(path).size() > maxPathLength)
        throw ECSmtp(404);
    const QByteArray name = attachmentName(path);
    // Relies on the data before it ending in a line end, since a boundary has to start its line.
    // The body lines and the base64 lines both do.
    m_sendBuffer = "--" + boundary + "\r\n" + "Content-Type: application/x-msdownload; name=\"" + name
        + "\"\r\n" + "Content-Transfer-Encoding: base64\r\n" + "Content-Disposition: attachment; filename=\""
        + name + "\"\r\n" + "\r\n";
    sendData(row);
    Logger::debug(QStringLiteral("[mail] headers for one attachement is sent"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ECSmtp(404);
    // Counted by reading, as the encoding below will read it.
    qint64 size = 0;
    for (QByteArray part = file.read(1 << 16); !part.isEmpty(); part = file.read(1 << 16))
        size += part.size();
    *total += size;
    // Tested before any data of this file goes out, though its part header and earlier files are
    // already sent. The exception makes send() drop the connection without the final dot, so the
    // mail is never completed.
    if (*total > maxAttachmentsSize)
        throw ECSmtp(405);

    file.seek(0);
    int counter = 0;
    bool firstLine = true;
    // 100 bytes take 100 / 54 + 1 = 2 passes, of 54 and 46 bytes. When the size is a multiple of
    // 54, or 0, the last pass reads nothing and adds just an empty line.
    for (qint64 pass = 0; pass < size / chunkSize + 1; ++pass) {
        const QByteArray chunk = file.read(chunkSize);
        const QByteArray line = base64Encode(chunk) + "\r\n";
        // sendData() leaves the buffer as it was, so the first line after a write has to replace
        // the old content instead of being added to it.
        if (firstLine)
            m_sendBuffer = line;
        else
            m_sendBuffer += line;
        firstLine = false;
        counter += int(chunk.size()) + 2;
        if (counter >= writeThreshold) {
            sendData(row);
            counter = 0;
            firstLine = true;
        }
    }
    // Sends the lines collected since the last write. A counter of 0 means that the last pass has
    // just written, and the buffer still holds those same lines, which would otherwise go out
    // twice.
    if (counter != 0)
        sendData(row);
    Logger::debug(QStringLiteral("[mail] one attachment is sent"));
}
