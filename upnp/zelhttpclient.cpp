/*
 * Sends one request over its own socket and collects the answer through a small state machine.
 * send() builds the request text and an object that deletes itself; arriving bytes gather in
 * m_buffer, and parseAvailable() consumes them by m_stage: the head first, then a body ended by
 * its stated length, by a last chunk or by the close. Success, refusal, socket error and time-out
 * alike end in finish(), which acts only the first time it is called.
 */
#include "zelhttpclient.h"

#include "zelhttpbodysize.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
// Where the line that starts at from ends, and how long its end is: devices
// that end lines with a bare line feed are read too, as HTTP readers
// commonly do. -1 while the line is not complete.
qsizetype lineEnd(const QByteArray &buffer, qsizetype from, qsizetype *endLength)
{
    const qsizetype feed = buffer.indexOf('\n', from);
    if (feed < 0)
        return -1;
    // "A\r\n" gives 1 with an end length of 2, "A\n" gives 1 with 1. Testing feed > from keeps the
    // look back inside this line.
    const bool carriageReturn = feed > from && buffer.at(feed - 1) == '\r';
    *endLength = carriageReturn ? 2 : 1;
    return carriageReturn ? feed - 1 : feed;
}

// Where the head ends (its last line's end excluded) and how many bytes
// the empty line after it and the line ends take; -1 while incomplete.
qsizetype headEnd(const QByteArray &buffer, qsizetype *endLength)
{
    qsizetype from = 0;
    qsizetype length = 0;
    // For "A\r\nB\r\n\r\n" the line end at 1 is followed by B, so the search moves on to 3; the
    // line end at 4 is followed by an empty line, which gives 4 with an end length of 4.
    for (qsizetype end = lineEnd(buffer, 0, &length); end >= 0; end = lineEnd(buffer, from, &length)) {
        const qsizetype next = end + length;
        qsizetype emptyLength = 0;
        if (lineEnd(buffer, next, &emptyLength) == next) {
            *endLength = length + emptyLength;
            return end;
        }
        from = next;
    }
    return -1;
}
} // namespace

void ZelHttpClient::send(const QByteArray &method, const QUrl &url, const ZelHttpHeaders &headers,
    const QByteArray &body, int timeoutMs, Done done, QObject *parent)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHOST: " + url.host().toUtf8() + ':'
        + QByteArray::number(url.port(80)) + "\r\n";
    for (const ZelHttpHeaders::Field &field : headers.fields())
        request += field.first + ": " + field.second + "\r\n";
    // An empty POST or NOTIFY still states a length of 0, so the device need not guess whether a
    // body follows.
    if (!body.isEmpty() || method == "POST" || method == "NOTIFY")
        request += "CONTENT-LENGTH: " + QByteArray::number(body.size()) + "\r\n";
    request += "CONNECTION: close\r\n\r\n" + body;
    // The pointer is not kept: finish() ends the object with deleteLater(), and until then the
    // parent owns it.
    new ZelHttpClient(request, url, method == "HEAD", timeoutMs, std::move(done), parent);
}

ZelHttpClient::ZelHttpClient(
    const QByteArray &request, const QUrl &url, bool head, int timeoutMs, Done done, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_head(head)
    , m_done(std::move(done))
    , m_socket(new QTcpSocket(this))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_reply.timedOut = true;
        finish(false, QStringLiteral("no answer in time"));
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        // Taken while the connection is up, since finish() aborts the socket before the reply is
        // handed over.
        m_reply.localAddress = QHostAddress(m_socket->localAddress().toIPv4Address());
        m_socket->write(m_request);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ZelHttpClient::readAnswer);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close can be the regular end of an answer. What is still unread is parsed first; then
        // an answer in UntilClose is complete, while one in Head, Body or Chunked was cut short.
        // The parsing may also have finished the exchange, hence the test for Done.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            readAnswer();
            if (m_stage == Stage::UntilClose) {
                m_reply.body = m_buffer;
                finish(true, QString());
                return;
            }
            if (m_stage != Stage::Done)
                finish(false, QStringLiteral("connection closed before the whole answer"));
            return;
        }
        finish(false, m_socket->errorString());
    });
    // One time-out for the whole exchange, connecting included; arriving bytes do not restart it.
    m_timer->start(timeoutMs);
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        // Reported from the event loop, as every other answer is.
        QTimer::singleShot(0, this, [this] { finish(false, QStringLiteral("not an http address")); });
        return;
    }
    m_socket->connectToHost(url.host(), quint16(url.port(80)));
}

void ZelHttpClient::readAnswer()
{
    if (m_stage == Stage::Done)
        return;
    m_buffer += m_socket->readAll();
    parseAvailable();
}

void ZelHttpClient::parseAvailable()
{
    // Interim answers (100 Continue and the like) may come before the final
    // one; each is read and dropped, and the head after it parsed.
    while (m_stage == Stage::Head) {
        qsizetype endLength = 0;
        const qsizetype end = headEnd(m_buffer, &endLength);
        if (end < 0) {
            // While no end of the head is found, this is what stops the buffer from growing until
            // the time-out.
            if (m_buffer.size() > m_limits.maxRequestLine + m_limits.maxHeaderBytes)
                refuse(QStringLiteral("answer head too long"));
            return;
        }
        const QByteArray head = m_buffer.left(end);
        // What stays in the buffer is the start of the body or, after an interim answer, of the
        // next head.
        m_buffer.remove(0, end + endLength);
        // False means the exchange is over: refused, or complete without a body.
        if (!parseHead(head))
            return;
    }
    if (m_stage == Stage::Body) {
        // A length of 0 completes at once; bytes past the stated length are ignored.
        if (m_buffer.size() >= m_length) {
            m_reply.body = m_buffer.left(m_length);
            finish(true, QString());
        }
        return;
    }
    if (m_stage == Stage::Chunked) {
        parseChunks();
        return;
    }
    // The body is taken at the close.
    if (m_stage == Stage::UntilClose && m_buffer.size() > maxBodyBytes)
        refuse(QStringLiteral("answer body too large"));
}

bool ZelHttpClient::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    // "HTTP/1.1 200" is the shortest form, with 12 characters: the version at 0 to 7, the space at
    // 8 and the code at 9 to 11. The reason may be absent.
    if (statusLine.size() > m_limits.maxRequestLine || !statusLine.startsWith("HTTP/1.")
        || statusLine.size() < 12 || statusLine.at(8) != ' ') {
        refuse(QStringLiteral("malformed status line"));
        return false;
    }
    bool ok = false;
    m_reply.status = statusLine.mid(9, 3).toInt(&ok);
    if (!ok || m_reply.status < 100) {
        refuse(QStringLiteral("malformed status line"));
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            refuse(QStringLiteral("malformed header line"));
            return false;
        }
        if (m_reply.headers.count() >= m_limits.maxHeaderCount) {
            refuse(QStringLiteral("too many header lines"));
            return false;
        }
        m_reply.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // An interim answer: its status and headers are wiped so the final head starts empty, and
    // m_stage stays Head so the caller's loop reads on. 101 is taken as a final answer.
    if (m_reply.status < 200 && m_reply.status != 101) {
        m_reply.status = 0;
        m_reply.headers = ZelHttpHeaders();
        return true;
    }
    // These answers have no body even when they state a Content-Length; waiting for one would end
    // in the time-out.
    if (m_head || m_reply.status == 204 || m_reply.status == 304) {
        finish(true, QString());
        return false;
    }
    const QByteArray encoding = m_reply.headers.value("Transfer-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        if (encoding != "chunked") {
            refuse(QStringLiteral("unknown transfer encoding"));
            return false;
        }
        m_stage = Stage::Chunked;
        return true;
    }
    const QList<QByteArray> lengths = m_reply.headers.values("Content-Length");
    if (lengths.isEmpty()) {
        m_stage = Stage::UntilClose;
        return true;
    }
    // Repeated lengths must agree. The first one sets m_stage to Body, which from then on also
    // marks m_length as set: 5 and 5 pass, 5 and 7 are refused.
    for (const QByteArray &length : lengths) {
        qint64 value = 0;
        if (!ZelHttpBodySize::readLength(length.trimmed(), 10, &value)
            || (m_stage == Stage::Body && value != m_length)) {
            refuse(QStringLiteral("malformed Content-Length"));
            return false;
        }
        m_length = value;
        m_stage = Stage::Body;
    }
    if (m_length > maxBodyBytes) {
        refuse(QStringLiteral("answer body too large"));
        return false;
    }
    return true;
}

// Takes whole chunks only. Until the size line, the data and its line end are all there, the chunk
// stays in the buffer and the next call reads its size line again. True is returned only when the
// last chunk completed the answer.
bool ZelHttpClient::parseChunks()
{
    for (;;) {
        qsizetype sizeEndLength = 0;
        const qsizetype sizeEnd = lineEnd(m_buffer, 0, &sizeEndLength);
        if (sizeEnd < 0) {
            if (m_buffer.size() > 1024)
                refuse(QStringLiteral("bad chunk"));
            return false;
        }
        qint64 size = 0;
        switch (ZelHttpBodySize::readChunkSize(
            m_buffer.left(sizeEnd), maxBodyBytes - m_reply.body.size(), &size)) {
        case ZelHttpBodySize::Chunk::Malformed:
            refuse(QStringLiteral("bad chunk size"));
            return false;
        case ZelHttpBodySize::Chunk::TooLarge:
            refuse(QStringLiteral("answer body too large"));
            return false;
        case ZelHttpBodySize::Chunk::Last:
            // Trailers are not used; the answer is complete.
            finish(true, QString());
            return true;
        case ZelHttpBodySize::Chunk::Data:
            break;
        }
        // size is at most the body limit here: no sum below can overflow.
        const qsizetype start = sizeEnd + sizeEndLength;
        // One byte past the data shows which line end follows. For "5\r\nhello\r\n" start is 3 and
        // the data ends before 8, so 9 bytes are needed; the '\r' at 8 then asks for a tenth.
        if (m_buffer.size() < start + size + 1)
            return false;
        qsizetype dataEndLength = 0;
        if (m_buffer.at(start + size) == '\r') {
            if (m_buffer.size() < start + size + 2)
                return false;
            dataEndLength = m_buffer.at(start + size + 1) == '\n' ? 2 : 0;
        } else if (m_buffer.at(start + size) == '\n') {
            dataEndLength = 1;
        }
        if (dataEndLength == 0) {
            refuse(QStringLiteral("bad chunk"));
            return false;
        }
        m_reply.body += m_buffer.mid(start, size);
        m_buffer.remove(0, start + size + dataEndLength);
    }
}

void ZelHttpClient::refuse(const QString &error)
{
    m_reply.malformed = true;
    finish(false, error);
}

void ZelHttpClient::finish(bool ok, const QString &error)
{
    if (m_stage == Stage::Done)
        return;
    // Set before anything else, so that a later call returns at the top.
    m_stage = Stage::Done;
    m_timer->stop();
    m_reply.ok = ok;
    m_reply.error = error;
    // A failed exchange hands over no partial body; status and headers stay as far as they were
    // parsed.
    if (!ok)
        m_reply.body.clear();
    // abort() can emit signals of its own; once disconnected, none of them comes back into this
    // object.
    m_socket->disconnect(this);
    m_socket->abort();
    // Moved to a local, so that what the callback captured is released when this call returns and
    // not at the later deletion.
    const Done done = std::move(m_done);
    const Reply reply = m_reply;
    // Not deleted directly: this may run inside a signal of the socket or the timer, both children
    // of this object.
    deleteLater();
    if (done)
        done(reply);
}
