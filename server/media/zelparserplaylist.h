#ifndef ZELPARSERPLAYLIST_H
#define ZELPARSERPLAYLIST_H

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Downloads one ".pls" playlist of a radio station and picks the stream
// address out of it: the part after the first "=" of its first "File" line.
// Redirections are followed one by one (at most MAX_REDIRECTS, never to the
// address just asked), over HTTP and HTTPS only; every download ends with one signalFinished(), after
// which url() holds the stream address or error() says what went wrong.
class ZelParserPlaylist : public QObject
{
    Q_OBJECT

public:
    // A playlist server that neither answers nor finishes within this time
    // is "Server unavailable".
    static constexpr int TIMEOUT_MS = 10000;
    static constexpr int MAX_REDIRECTS = 5;
    // A playlist names a handful of streams; a larger answer is not one.
    static constexpr qint64 MAX_PLAYLIST_SIZE = 64 * 1024;

    explicit ZelParserPlaylist(QObject *parent = nullptr);

    // Starts a download; a download still running is abandoned.
    void download(const QString &address);

    QString url() const;
    QString error() const;

signals:
    void signalFinished();

private slots:
    void downloadFinished(QNetworkReply *reply);

private:
    void request(const QUrl &address);
    void finish(const QString &error);
    void parse(const QString &text);

    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    QUrl m_requested;
    int m_redirects = 0;
    // Counts the downloads, so that a refusal reported from the event loop
    // belongs to the download it was made for.
    quint64 m_download = 0;
    QString m_url;
    QString m_error;
};

#endif // ZELPARSERPLAYLIST_H
