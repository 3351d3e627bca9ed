/*
 * Asks a radio station over a plain TCP socket for its stream and turns the header text of the
 * answer into a ZelRadioInfo. A query runs from getInfo() through queryInfo() and slotConnected()
 * to slotReadyRead(), and the disconnection then has evaluateReply() read the collected text. A
 * redirection or playlist found there starts queryInfo() again for the next address; otherwise
 * gotInfo() is emitted. m_ended lets just one of success, error and timeout end a query, and
 * m_generation voids a follow-up queued for an earlier getInfo(). m_lock guards this state and is
 * released before an abort or a signal, whose slots take it again.
 */
#include "zelradioinfogetter.h"

#include "logger.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtDebug>

#include <algorithm>

namespace {

bool isPlaylistType(const QString &contentType)
{
    // Matched as a part of the value, since a content type may carry parameters, as in
    // "audio/x-scpls; charset=utf-8".
    for (const char *type : { "audio/mpegurl", "audio/x-mpegurl", "audio/x-scpls", "application/pls" }) {
        if (contentType.contains(QLatin1String(type), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The first stream address of a playlist answer: after the header lines, a
// "FileN=" entry, or any line that is no comment and holds "://".
QString addressInPlaylist(const QString &received)
{
    static const QRegularExpression fileEntry(QStringLiteral("^File\\d+=(.*)$"));
    const QStringList lines = received.split(QLatin1Char('\n'));
    bool inBody = false;
    for (QString line : lines) {
        line.remove(QLatin1Char('\r'));
        if (!inBody) {
            // The carriage return is already gone, so the blank line that ends the headers is
            // empty here. Text without such a line yields no address.
            inBody = line.isEmpty();
            continue;
        }
        if (line.isEmpty())
            continue;
        QString candidate;
        const QRegularExpressionMatch match = fileEntry.match(line);
        if (match.hasMatch())
            candidate = match.captured(1);
        else if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1String("://")))
            candidate = line;
        // An entry with nothing after its "=" or with an invalid address is passed over and the
        // search goes on. The order in the text decides, not the number after "File".
        if (!candidate.isEmpty() && QUrl(candidate).isValid())
            return candidate;
    }
    return QString();
}

} // namespace

ZelRadioInfoGetter::ZelRadioInfoGetter(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_timer(this)
{
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ZelRadioInfoGetter::slotError);
    connect(m_socket, &QIODevice::readyRead, this, &ZelRadioInfoGetter::slotReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &ZelRadioInfoGetter::slotFinished);
    connect(m_socket, &QAbstractSocket::connected, this, &ZelRadioInfoGetter::slotConnected);
    // One timer for the getter, restarted by every query: an old query's
    // timer can never end a later one.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ZelRadioInfoGetter::timeout);
}

ZelRadioInfoGetter::~ZelRadioInfoGetter()
{
    {
        QMutexLocker locker(&m_lock);
        m_state = stFailed;
        m_ended = true;
    }
    // The abort reports the disconnection at once. With the connections cut first, no slot runs
    // and no gotInfo() is emitted during destruction.
    m_socket->disconnect(this);
    m_socket->abort();
}

// Replaces a query still running, which then ends without a gotInfo() of its own. The new
// generation also stops a follow-up that is already queued for it.
void ZelRadioInfoGetter::getInfo(const ZelRadio &radio)
{
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        generation = ++m_generation;
        m_steps = 0;
        m_state = stQuerying;
        m_info = ZelRadioInfo();
        m_radio = radio;
        m_info.idRadio = radio.id;
    }
    queryInfo(QUrl(radio.Url), generation);
}

// A copy taken under the lock. Its Url moves along with each redirection or playlist followed, so
// it may differ from the one given to getInfo().
ZelRadio ZelRadioInfoGetter::radio() const
{
    QMutexLocker locker(&m_lock);
    return m_radio;
}

ZelRadioInfo ZelRadioInfoGetter::info() const
{
    QMutexLocker locker(&m_lock);
    return m_info;
}

int ZelRadioInfoGetter::state() const
{
    QMutexLocker locker(&m_lock);
    return m_state;
}

// Runs once for each address of a getInfo(). m_info is not reset between them: a value from a
// redirecting answer stays until a later answer names the same header.
void ZelRadioInfoGetter::queryInfo(const QUrl &address, quint64 generation)
{
    {
        QMutexLocker locker(&m_lock);
        if (generation != m_generation)
            return;
        // The old connection's end, reported by the abort below, belongs to
        // no query.
        m_ended = true;
    }
    m_socket->abort();
    {
        QMutexLocker locker(&m_lock);
        // Checked again because the lock was open during the abort; a getInfo() in that time owns
        // the state now.
        if (generation != m_generation)
            return;
        m_received.clear();
        m_headers.clear();
        m_state = stQuerying;
        m_url = address;
        m_ended = false;
    }
    // Covers connecting and receiving together, and each followed address gets the full time anew.
    m_timer.start(TIMEOUT_MS);
    Logger::debug(QStringLiteral("[radio] queryInfo() :: connecting..."));
    m_socket->connectToHost(address.host(), quint16(address.port(80)), QIODevice::ReadWrite);
}

// Answers true to the first caller only, who then has to emit gotInfo(). It takes the lock itself,
// so it must be called without it.
bool ZelRadioInfoGetter::endQuery(int state)
{
    QMutexLocker locker(&m_lock);
    if (m_ended)
        return false;
    m_ended = true;
    m_state = state;
    return true;
}

void ZelRadioInfoGetter::slotConnected()
{
    QByteArray request;
    {
        QMutexLocker locker(&m_lock);
        if (m_ended)
            return;
        // The path and query as the address has them, percent-encoded: a
        // decoded blank or line break would break or extend the request line.
        QString path = m_url.path(QUrl::FullyEncoded);
        if (path.isEmpty())
            path = QStringLiteral("/");
        const QString query = m_url.query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            path += QLatin1Char('?') + query;
        request = (QStringLiteral("GET ") + path + QStringLiteral(" HTTP/1.0\r\n") + QStringLiteral("Host: ")
            + m_url.host(QUrl::FullyEncoded) + QStringLiteral("\r\n\r\n"))
                      .toLatin1();
    }
    if (m_socket->write(request) == request.size())
        return;
    Logger::error(QStringLiteral("Unable to send an HTTP request in ZelRadioInfoGetter::queryInfo"));
    // Ended before the abort, or the disconnection it reports would be evaluated as a finished
    // answer.
    if (endQuery(stFailed)) {
        m_socket->abort();
        emit gotInfo();
    }
}

void ZelRadioInfoGetter::slotReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    bool endOfText = false;
    {
        QMutexLocker locker(&m_lock);
        if (m_ended)
            return;
        for (const char byte : bytes) {
            const uchar c = uchar(byte);
            // Printable ASCII, and tab to carriage return. An MP3 frame, for one, begins with the
            // byte 0xff, which ends the text.
            const bool text = (c >= 0x20 && c <= 0x7e) || (c >= 0x09 && c <= 0x0d);
            // The text ends where the audio begins; and a stream that sends
            // header text without end is cut off.
            if (!text || m_received.size() >= MAX_HEADER_TEXT) {
                endOfText = true;
                break;
            }
            m_received.append(QLatin1Char(byte));
        }
    }
    // The abort reports the disconnection at once, which evaluates the text.
    if (endOfText)
        m_socket->abort();
}

void ZelRadioInfoGetter::slotError(QAbstractSocket::SocketError err)
{
    Logger::debug(QStringLiteral("ZelRadioInfoGetter::slotError()"));
    // A station that closes the connection has said what it had to say: the
    // disconnection evaluates it.
    if (err == QAbstractSocket::RemoteHostClosedError)
        return;
    if (!endQuery(stFailed))
        return;
    Logger::message(QStringLiteral("Error in ZelRadioInfoGetter::slotError with a code %1").arg(int(err)));
    emit gotInfo();
}

// A station that connected but sent nothing ends as stFinished, not stFailed; failure here means
// that no connection came about.
void ZelRadioInfoGetter::timeout()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        // What arrived so far is evaluated when the connection is gone.
        m_socket->abort();
        return;
    }
    // An error leaves the timer running; when it fires later, the query has already ended and
    // nothing is reported twice.
    if (!endQuery(stFailed))
        return;
    Logger::message(
        QStringLiteral("ZelRadioInfoGetter::timeout(): no connection within %1 ms").arg(TIMEOUT_MS));
    m_socket->abort();
    emit gotInfo();
}

// Reached when the station closes the connection and when slotReadyRead() or timeout() aborts it.
void ZelRadioInfoGetter::slotFinished()
{
    Logger::debug(QStringLiteral("ZelRadioInfoGetter::slotFinished()"));
    evaluateReply();
}

// Decides between following another address and reporting the result. The status line plays no
// part: a Location header alone makes a redirection.
void ZelRadioInfoGetter::evaluateReply()
{
    QMutexLocker locker(&m_lock);
    if (m_ended)
        return;
    m_timer.stop();
    m_headers = parseHeaders(m_received);
    applyHeaders(m_headers);
    QString contentType;
    QString location;
    // The list runs from the last line to the first, so of repeated headers the one nearest the
    // top of the text is kept.
    for (const auto &header : qAsConst(m_headers)) {
        if (header.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            contentType = header.second;
        else if (header.first.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0)
            location = header.second;
    }

    QString next;
    if (location.contains(QLatin1String("://"))) {
        next = location;
    } else if (isPlaylistType(contentType)) {
        next = addressInPlaylist(m_received);
        if (!next.isEmpty())
            qDebug().noquote() << QStringLiteral("From playlist: ") + next;
    }

    // Redirections and playlists share one count, which ends a loop of addresses pointing at each
    // other.
    if (!next.isEmpty() && m_steps < MAX_STEPS) {
        ++m_steps;
        m_radio.Url = next;
        m_ended = true;
        // Copied under the lock: if getInfo() runs before the queued call, the numbers differ and
        // queryInfo() returns at once.
        const quint64 generation = m_generation;
        locker.unlock();
        // Started from the event loop, not from inside the socket's own
        // disconnection signal.
        QMetaObject::invokeMethod(
            this, [this, next, generation] { queryInfo(QUrl(next), generation); }, Qt::QueuedConnection);
        return;
    }
    // An address left over here means that the steps are used up.
    const bool tooManySteps = !next.isEmpty();
    m_ended = true;
    m_state = tooManySteps ? stFailed : stFinished;
    locker.unlock();
    if (tooManySteps)
        Logger::message(
            QStringLiteral("ZelRadioInfoGetter: more than %1 redirections or playlists, giving up")
                .arg(MAX_STEPS));
    emit gotInfo();
}

// Runs with m_lock held by evaluateReply(), so it must not take the lock. Later entries overwrite
// earlier ones, also between "icy-br" and "ice-bitrate".
void ZelRadioInfoGetter::applyHeaders(const Headers &headers)
{
    for (const auto &header : headers) {
        const QString &key = header.first;
        const QString &value = header.second;
        if (key == QLatin1String("icy-name")) {
            m_info.Name = value;
        } else if (key == QLatin1String("icy-url")) {
            m_info.Url = value;
        } else if (key == QLatin1String("icy-br")) {
            m_info.Bitrate = value.toDouble();
        } else if (key == QLatin1String("icy-description")) {
            m_info.Description = value;
        } else if (key == QLatin1String("icy-genre")) {
            m_info.Genre = value;
        } else if (key.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0) {
            m_info.Server = value;
        } else if (key.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) {
            m_info.MediaFormat = mediaFormat(value);
        } else if (key == QLatin1String("ice-audio-info")) {
            // "ice-samplerate=44100;ice-channels=2" sets SampleRate to 44100 and Channels to 2; a
            // part without exactly one "=" is skipped.
            for (const QString &part : value.split(QLatin1Char(';'))) {
                const QStringList pieces = part.split(QLatin1Char('='));
                if (pieces.size() != 2)
                    continue;
                if (pieces.at(0) == QLatin1String("ice-bitrate"))
                    m_info.Bitrate = pieces.at(1).toDouble();
                else if (pieces.at(0) == QLatin1String("ice-samplerate"))
                    m_info.SampleRate = pieces.at(1).toInt();
                else if (pieces.at(0) == QLatin1String("ice-channels"))
                    m_info.Channels = pieces.at(1).toInt();
            }
        }
    }
}

QString ZelRadioInfoGetter::mediaFormat(const QString &contentType)
{
    // The first match wins, so "audio/aacp" must stand before "audio/aac", which it contains.
    // "audio/x-ms-wma" is found by "wma".
    static const QList<QPair<QString, QString>> formats {
        { QStringLiteral("audio/aacp"), QStringLiteral("AAC+") },
        { QStringLiteral("audio/aac"), QStringLiteral("AAC") },
        { QStringLiteral("audio/mpeg"), QStringLiteral("MP3") },
        { QStringLiteral("video/nsv"), QStringLiteral("NSV") },
        { QStringLiteral("application/ogg"), QStringLiteral("OGG") },
        { QStringLiteral("wma"), QStringLiteral("WMA") },
    };
    for (const auto &format : formats) {
        if (contentType.contains(format.first))
            return format.second;
    }
    return QStringLiteral("unknown (%1)").arg(contentType);
}

ZelRadioInfoGetter::Headers ZelRadioInfoGetter::parseHeaders(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r]+"));
    QStringList lines = text.split(lineBreaks);
    // Reversed so that the topmost of equal headers is applied last and wins, also over lines of a
    // body that look like headers.
    std::reverse(lines.begin(), lines.end());
    Headers headers;
    for (const QString &line : qAsConst(lines)) {
        QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 2)
            continue;
        const QString key = parts.takeFirst().trimmed();
        if (isValidHeaderKey(key))
            headers.append(qMakePair(key, parts.join(QLatin1Char(':')).trimmed()));
    }
    return headers;
}

bool ZelRadioInfoGetter::isValidHeaderKey(const QString &key)
{
    for (const QChar c : key) {
        const QChar::Category category = c.category();
        if (category != QChar::Letter_Uppercase && category != QChar::Letter_Lowercase
            && category != QChar::Number_DecimalDigit && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}
