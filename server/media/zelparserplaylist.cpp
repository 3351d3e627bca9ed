#include "zelparserplaylist.h"

#include "logger.h"
#include "zelreplylimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

ZelParserPlaylist::ZelParserPlaylist(QObject *parent)
    : QObject(parent)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &ZelParserPlaylist::downloadFinished);
}

void ZelParserPlaylist::download(const QString &address)
{
    m_error.clear();
    m_url.clear();
    m_redirects = 0;
    ++m_download;
    request(QUrl(address));
}

QString ZelParserPlaylist::url() const
{
    return m_url;
}

QString ZelParserPlaylist::error() const
{
    return m_error;
}

void ZelParserPlaylist::request(const QUrl &address)
{
    if (m_reply) {
        // An abandoned download ends without a report of its own.
        QNetworkReply *old = m_reply;
        m_reply = nullptr;
        old->abort();
    }
    m_requested = address;
    // A playlist comes from a web server: an address of another kind (a
    // redirection to "file:" above all) would have a file of this computer
    // read and its first stream address published to the network.
    if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")) {
        const quint64 download = m_download;
        const QString error = QStringLiteral("Not a web address: %1").arg(address.toString());
        // Reported from the event loop, as every other end is: the caller
        // starts waiting after download() returns.
        QMetaObject::invokeMethod(
            this,
            [this, download, error] {
                if (download == m_download && !m_reply)
                    finish(error);
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    // Each redirection comes back here, so that a redirection to the address
    // just asked is seen and the steps are counted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_manager.get(request);
    m_reply = reply;

    ZelReplyLimits::apply(reply, TIMEOUT_MS, MAX_PLAYLIST_SIZE);
}

void ZelParserPlaylist::finish(const QString &error)
{
    m_error = error;
    emit signalFinished();
}

void ZelParserPlaylist::downloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    Logger::message(__FILE__, "ZelParserPlaylist::downloadFinished", __LINE__, QStringLiteral("Start"));

    if (ZelReplyLimits::timedOut(reply) || reply->error() == QNetworkReply::TimeoutError) {
        finish(QStringLiteral("Server unavailable"));
        return;
    }
    if (ZelReplyLimits::tooLarge(reply)) {
        finish(QStringLiteral("Playlist larger than %1 bytes").arg(MAX_PLAYLIST_SIZE));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(reply->errorString());
        return;
    }

    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isValid()) {
        const QUrl next = m_requested.resolved(target);
        if (next == m_requested) {
            finish(QStringLiteral("Bad url to redirect"));
            return;
        }
        if (++m_redirects > MAX_REDIRECTS) {
            finish(QStringLiteral("More than %1 redirections").arg(MAX_REDIRECTS));
            return;
        }
        request(next);
        return;
    }
    parse(QString::fromLatin1(reply->readAll()));
}

void ZelParserPlaylist::parse(const QString &text)
{
    QString playlist = text;
    playlist.remove(QLatin1Char('\r'));
    const QStringList lines = playlist.split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.first().contains(QLatin1String("[playlist]"))) {
        finish(QStringLiteral("bad playlist fromat"));
        return;
    }
    static const QRegularExpression fileLine(QStringLiteral("^File.*="));
    for (const QString &line : lines) {
        if (!fileLine.match(line).hasMatch())
            continue;
        // Everything after the first "=": a stream address may carry a query
        // with "=" in it.
        m_url = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        break;
    }
    finish(QString());
}
