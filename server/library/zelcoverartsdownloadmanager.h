#ifndef ZELCOVERARTSDOWNLOADMANAGER_H
#define ZELCOVERARTSDOWNLOADMANAGER_H

#include "sprogressstate.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverart.h"
#include "zelcoverimage.h"
#include "zellastfmreply.h"

#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QNetworkReply;
class QTimer;
class ZelMediaDb;

// Finds album covers on the web and stores them as the albums' covers. Each
// album is one request that tries up to four album-information queries in
// order (the album-information service by album and artist, Last.fm's
// album.getinfo, the album-information search, Last.fm's album.search),
// fetches the image the first usable reply names and saves it through the
// cover files. At most MAX_ACTIVE requests are in flight; the others wait and
// the most recently queued starts first. A batch ends when nothing is left,
// when no reply came for INACTIVITY_MS after the last one, or on cancel, and
// then reports the covers saved ("CoverArtDownloadReport").
//
// Threads: the manager, its network access object and its timers live on the
// thread it belongs to (the application's main thread for the instance).
// start, setSilent, startDownload, continueQueue, cancelProcess and isIdle
// may be called from any thread; whatever touches the network or a timer
// reaches that thread queued. Progress leaves through changeProgressState on
// the calling thread, never while the manager's mutex is held. Every thread
// that uses the database gets a connection of its own.
class ZelCoverArtsDownloadManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_ACTIVE = 10;
    static constexpr int INACTIVITY_MS = 30000;
    // A service that accepts a request and never answers would otherwise
    // keep a batch busy for ever: the inactivity timer only runs from the
    // first reply on.
    static constexpr int TRANSFER_TIMEOUT_MS = 30000;
    static constexpr qint64 MAX_INFO_BYTES = ZelLastFmReply::maxBodyBytes;
    static constexpr qint64 MAX_IMAGE_BYTES = 16 * 1024 * 1024;
    static constexpr int MAX_REDIRECTS = 5;
    static constexpr int COVER_SIDE = 512;
    // Report entries past this many carry no preview image.
    static constexpr int REPORT_PREVIEWS = 1000;

    // Made on the first call, on the application's main thread when there is
    // one (its event loop delivers the replies).
    static ZelCoverArtsDownloadManager *instance();

    // A manager of its own, on the calling thread: for tests.
    explicit ZelCoverArtsDownloadManager(QObject *parent = nullptr);
    ~ZelCoverArtsDownloadManager() override;

    // Begins a new batch: drops the requests and the covers collected so far
    // without sending anything, and reads the service addresses and the key
    // from the settings.
    void start();
    // While set, no progress and no report leave the manager.
    void setSilent(bool silent);
    // 0 when queued; -1 when refused: an album already queued (without an
    // address), or one for which no query and no usable address is left. A
    // non-empty address is fetched first, as the image.
    int startDownload(const ZelAlbum &album, const QString &address);
    // Starts the next waiting request or, when nothing is left, ends the
    // batch with its report.
    void continueQueue();
    bool isIdle() const;

    // Every wait of the manager (inactivity, transfer) is multiplied by
    // permille / 1000; tests shorten them.
    static void setTimeScale(int permille);
    static int scaled(int msecs);

    // The address text with the value of its "api_key" hidden, for the log.
    static QString maskedAddress(const QString &address);

signals:
    void changeProgressState(const sProgressState &state);

public slots:
    void cancelProcess();

private slots:
    void downloadFinished(QNetworkReply *reply);
    void downloadTimeout();
    void HandleNewArt(qlonglong idAlbum, const QString &artist, const QString &album, const QString &path,
        const QString &fileName);
    void sayClientUpdateLibrary(qlonglong idLibrary);

private:
    struct Request
    {
        QString artistName;
        QString albumName;
        std::array<QString, 4> addresses;
        ZelAlbum album;
        ZelArtist artist;
        ZelCoverArt cover;
        int index = 0;
        bool xmlStage = true;
        // Which request a send or a reply belongs to: replies are matched by
        // their object, so two albums whose queries read the same never mix.
        quint64 serial = 0;
        QNetworkReply *reply = nullptr;
    };

    // The service bases and the key, read at start.
    struct Services
    {
        QString albumInfo;
        QString lastFm;
        QString apiKey;
    };

    void buildRequest(Request &request) const;
    bool isNotQueued(qint64 idAlbum) const;
    void enqueueRequest(Request request, bool wait);
    static bool usableAddress(const QString &address);
    bool moveToUsableAddress(Request &request) const;
    bool tryNextUrl(Request &request) const;
    void sendRequest(quint64 serial);
    void saveCover(const QImage &image, const Request &request);
    void updateReleaseDate(const QDateTime &date, const Request &request);
    void updateTotalTracks(quint32 count, const Request &request);
    QList<ZelCoverImage> getReport() const;
    QByteArray reportBytes() const;
    void sendProgress(const sProgressState &state);
    // Runs the work on the manager's thread: at once when called there,
    // otherwise queued.
    void onOwnThread(const std::function<void()> &work);
    // The manager's own thread keeps one connection (made again when the
    // store folder changed); any other thread gets one for the call.
    std::shared_ptr<ZelMediaDb> database();

    QNetworkAccessManager m_network;
    QTimer *m_timer;
    mutable QMutex m_mutex;
    QList<Request> m_active;
    QList<Request> m_waiting;
    quint32 m_total = 0;
    bool m_busy = false;
    bool m_silent = false;
    quint64 m_nextSerial = 1;
    Services m_services;
    QList<ZelCoverImage> m_report;
    std::shared_ptr<ZelMediaDb> m_db;
    QString m_dbPath;
};

#endif // ZELCOVERARTSDOWNLOADMANAGER_H
