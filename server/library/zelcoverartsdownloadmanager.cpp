/*
 * Finds and stores album covers over the network, one Request per album. startDownload() fills a
 * request with up to four addresses and enqueueRequest() makes it active or waiting; sendRequest()
 * fetches the current address on the manager's thread. downloadFinished() then takes an image
 * address from an information reply, stores an image or moves to the next query, and
 * continueQueue() starts a waiting request or closes the batch with a report. The lists, flags and
 * report are guarded by m_mutex. A batch begins with start(), which clears the former one and
 * connects the inactivity timer.
 */
#include "zelcoverartsdownloadmanager.h"

#include "logger.h"
#include "serversettings.h"
#include "zelcoverfiles.h"
#include "zellastfmreply.h"
#include "zelmediadb.h"
#include "zelreplylimits.h"
#include "zelstream.h"
#include "zeltagfields.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <optional>

namespace {

const QString reportTag = QStringLiteral("CoverArtDownloadReport");

// The last percentage any batch sent; a batch never resets it, so the same
// figure is not repeated to the listeners across batches.
std::atomic<int> lastPercentSent { -1 };
// Thousandths applied to the waits by scaled(): 1000 is real time, 10 turns 5000 ms into 50 ms.
std::atomic<int> timeScalePermille { 1000 };

// A service base without its trailing slashes, so the paths can follow it.
QString serviceBase(const QString &setting)
{
    QString base = setting.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Names from tags may hold "&", "#" or "=": each value is encoded on its own
// so it cannot add to or cut the query. Plain names read as before.
QString queryValue(const QString &value)
{
    // For example "Rock & Roll" becomes "Rock%20%26%20Roll". The encoded bytes are plain ASCII, so
    // fromLatin1() loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool sameImage(const QImage &stored, const QImage &fresh)
{
    // Equal pictures can differ in storage format, so both are brought to ARGB32; the size test
    // comes first and can spare the conversion. A stored file that could not be read is a null
    // image of size 0 x 0 and does not match a real cover.
    return stored.size() == fresh.size()
        && stored.convertToFormat(QImage::Format_ARGB32) == fresh.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

ZelCoverArtsDownloadManager *ZelCoverArtsDownloadManager::instance()
{
    static QMutex mutex;
    static ZelCoverArtsDownloadManager *manager = nullptr;
    QMutexLocker locker(&mutex);
    if (!manager) {
        // Made without a parent, since moveToThread() refuses an object that has one; the timer
        // and the network access object are children and move along.
        manager = new ZelCoverArtsDownloadManager;
        // The replies and the timers need a thread that turns its event loop
        // whoever asks first; the main thread always does.
        if (QCoreApplication *application = QCoreApplication::instance())
            manager->moveToThread(application->thread());
    }
    return manager;
}

ZelCoverArtsDownloadManager::ZelCoverArtsDownloadManager(QObject *parent)
    : QObject(parent)
    , m_network(this)
    , m_timer(new QTimer(this))
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkErrors");
    connect(
        &m_network, &QNetworkAccessManager::finished, this, &ZelCoverArtsDownloadManager::downloadFinished);
    m_services
        = { ServerSettings::albumInfoUrl(), ServerSettings::lastFmUrl(), ServerSettings::lastFmApiKey() };
}

ZelCoverArtsDownloadManager::~ZelCoverArtsDownloadManager() = default;

void ZelCoverArtsDownloadManager::setTimeScale(int permille)
{
    timeScalePermille = qMax(1, permille);
}

int ZelCoverArtsDownloadManager::scaled(int msecs)
{
    // Multiplied in 64 bits, since an int would overflow above 2147483 ms at the normal scale. The
    // floor of 1 matters for short waits: 500 ms at 1 permille would be cut to 0.
    return qMax(1, int(qint64(msecs) * timeScalePermille / 1000));
}

QString ZelCoverArtsDownloadManager::maskedAddress(const QString &address)
{
    // The value ends at "&" or "#", so the rest of the query stays readable: "api_key=abc&album=x"
    // becomes "api_key=***&album=x".
    static const QRegularExpression key(QStringLiteral("(api_key=)[^&#]*"));
    QString masked = address;
    return masked.replace(key, QStringLiteral("\\1***"));
}

// A QTimer has to be started and stopped on its own thread. There the work runs before this
// returns; from another thread it is queued and the caller goes on without waiting.
void ZelCoverArtsDownloadManager::onOwnThread(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::QueuedConnection);
}

// On the manager's thread one connection is kept and reused until the database path changes;
// another thread gets a new one per call. m_db and m_dbPath are touched on the manager's thread
// alone, so they need no lock.
std::shared_ptr<ZelMediaDb> ZelCoverArtsDownloadManager::database()
{
    if (QThread::currentThread() != thread())
        return std::make_shared<ZelMediaDb>();
    const QString path = ZelMediaDb::databaseFilePath();
    if (!m_db || m_dbPath != path) {
        m_db = std::make_shared<ZelMediaDb>();
        m_dbPath = path;
    }
    return m_db;
}

// Callers release m_mutex first, so a directly connected slot can call back into the manager,
// isIdle() for instance.
void ZelCoverArtsDownloadManager::sendProgress(const sProgressState &state)
{
    emit changeProgressState(state);
}

// ---------------------------------------------------------------------------
// The batch

void ZelCoverArtsDownloadManager::start()
{
    {
        // Replies still under way from the former batch find no request in the emptied m_active,
        // so downloadFinished() drops them.
        QMutexLocker locker(&m_mutex);
        m_total = 0;
        m_active.clear();
        m_waiting.clear();
        m_report.clear();
        m_busy = false;
        m_services
            = { ServerSettings::albumInfoUrl(), ServerSettings::lastFmUrl(), ServerSettings::lastFmApiKey() };
    }
    // cancelProcess() and downloadTimeout() cut this connection, so each batch has to restore it;
    // the unique type keeps a repeated start() from connecting twice.
    connect(
        m_timer, &QTimer::timeout, this, &ZelCoverArtsDownloadManager::downloadTimeout, Qt::UniqueConnection);
    // The inactivity timer runs only from the first reply of a batch on.
    onOwnThread([this] { m_timer->stop(); });
}

void ZelCoverArtsDownloadManager::setSilent(bool silent)
{
    QMutexLocker locker(&m_mutex);
    m_silent = silent;
}

bool ZelCoverArtsDownloadManager::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return !m_busy;
}

bool ZelCoverArtsDownloadManager::isNotQueued(qint64 idAlbum) const
{
    QMutexLocker locker(&m_mutex);
    for (const QList<Request> *list : { &m_active, &m_waiting }) {
        for (const Request &request : *list) {
            if (request.album.id == idAlbum)
                return false;
        }
    }
    return true;
}

// Returns 0 once the album is queued and -1 when it is not: it is already queued and no address
// was given, or no address can be fetched. An explicit address is accepted even for an album
// already queued, so requests are told apart by serial and not by album id.
int ZelCoverArtsDownloadManager::startDownload(const ZelAlbum &album, const QString &address)
{
    const auto db = database();
    Request request;
    request.album = album;
    const QList<ZelCoverArt> covers = db->getAlbumCoverArts(album.id).toList();
    if (!covers.isEmpty())
        request.cover = covers.first();

    if (address.isEmpty() && !isNotQueued(album.id)) {
        Logger::debug(QStringLiteral("doDownload error"));
        return -1;
    }

    ZelArtist artist = db->getAlbumArtist(album.id);
    Logger::debug(QStringLiteral("Album: ") + album.Name + QStringLiteral(" Artist: ") + artist.Name
        + QStringLiteral(" Id: ") + QString::number(artist.id));
    if (artist.id == -1) {
        // A compilation or an album without an album artist: the artist of
        // its tracks, the last one read.
        for (const ZelArtist &trackArtist : db->getAlbumTrackArtists(album.id).toList()) {
            Logger::debug(QStringLiteral("Artist: ") + trackArtist.Name);
            artist = trackArtist;
            Logger::debug(artist.Name);
        }
    }
    request.artist = artist;

    bool announce = false;
    {
        QMutexLocker locker(&m_mutex);
        request.serial = m_nextSerial++;
        buildRequest(request);
        if (!address.isEmpty()) {
            // The given image takes the place of the first query; the other slots stay behind it
            // in case it fails.
            request.addresses[0] = address;
            request.xmlStage = false;
        }
        if (!moveToUsableAddress(request)) {
            Logger::warning(QStringLiteral("ZelCoverArtsDownloadManager::startDownload(): nothing to ask for "
                                           "album %1: no album-information service is set and no image "
                                           "address was given")
                                .arg(album.Name));
            return -1;
        }
        m_busy = true;
        announce = m_active.isEmpty() && m_waiting.isEmpty() && !m_silent;
    }
    if (announce)
        sendProgress(sProgressState(3, 0, tr("Finding Cover Art")));

    enqueueRequest(request, false);
    return 0;
}

// Fills the four slots in the order they are tried: album with artist at the information service,
// the same at Last.fm, then both again by album name alone. A service that is not set leaves its
// slots empty, and moveToUsableAddress() passes over them. Reads m_services, so the caller holds
// m_mutex.
void ZelCoverArtsDownloadManager::buildRequest(Request &request) const
{
    request.artistName = request.artist.Name;
    request.albumName = request.album.Name;
    const QString album = queryValue(request.albumName);
    const QString artist = queryValue(request.artistName);
    const QString info = serviceBase(m_services.albumInfo);
    const QString lastFm = serviceBase(m_services.lastFm);
    const QString key = queryValue(m_services.apiKey);
    const bool lastFmOn = !lastFm.isEmpty() && !key.isEmpty();

    request.addresses[0] = info.isEmpty() ? QString()
                                          : info + QStringLiteral("/sonvale/api/album_info.php?album=")
            + album + QStringLiteral("&artist=") + artist;
    request.addresses[1] = !lastFmOn ? QString()
                                     : lastFm + QStringLiteral("/2.0/?method=album.getinfo&api_key=") + key
            + QStringLiteral("&album=") + album + QStringLiteral("&artist=") + artist;
    request.addresses[2]
        = info.isEmpty() ? QString() : info + QStringLiteral("/sonvale/api/album_search.php?album=") + album;
    request.addresses[3] = !lastFmOn ? QString()
                                     : lastFm + QStringLiteral("/2.0/?method=album.search&api_key=") + key
            + QStringLiteral("&album=") + album;
    for (const QString &address : request.addresses) {
        if (!address.isEmpty())
            Logger::debug(QStringLiteral("Url: ") + maskedAddress(address));
    }
    request.index = 0;
    request.xmlStage = true;
}

bool ZelCoverArtsDownloadManager::usableAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Leaves index at the first address that can be fetched, counting from the current one, or past
// the last slot with a false return. The current slot keeps its stage; the later ones hold
// queries, so xmlStage is set again on each step.
bool ZelCoverArtsDownloadManager::moveToUsableAddress(Request &request) const
{
    while (request.index < int(request.addresses.size())) {
        const QString &address = request.addresses[size_t(request.index)];
        if (usableAddress(address))
            return true;
        // A query whose service is not set is skipped quietly; any other
        // address (an image from a reply or from a frontend) may only be
        // fetched over http or https.
        if (!address.isEmpty())
            Logger::warning(
                QStringLiteral("ZelCoverArtsDownloadManager: address refused, only http and https "
                               "are fetched: ")
                + maskedAddress(address));
        ++request.index;
        request.xmlStage = true;
    }
    return false;
}

bool ZelCoverArtsDownloadManager::tryNextUrl(Request &request) const
{
    // An image address stood in the place of the query that named it, so the
    // search goes on with the next query, not with the image.
    ++request.index;
    request.xmlStage = true;
    return moveToUsableAddress(request);
}

// Takes m_mutex, so callers must have released it. The request joins m_active before it is sent,
// because sendRequest() finds it there by its serial.
void ZelCoverArtsDownloadManager::enqueueRequest(Request request, bool wait)
{
    quint64 toSend = 0;
    {
        QMutexLocker locker(&m_mutex);
        if (m_active.size() >= MAX_ACTIVE || wait) {
            Logger::message(QStringLiteral("do wait: ") + request.albumName);
            m_waiting.append(request);
        } else {
            Logger::message(QStringLiteral("do download: ") + request.albumName);
            toSend = request.serial;
            m_active.append(request);
        }
    }
    if (toSend)
        sendRequest(toSend);
}

// Takes the serial and not a reference, since the lists may have changed by the time the queued
// call runs.
void ZelCoverArtsDownloadManager::sendRequest(quint64 serial)
{
    // Always through the event loop of the manager's thread: the network
    // access object is used on that thread only, and a caller may hold locks.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            QString address;
            {
                QMutexLocker locker(&m_mutex);
                auto it = std::find_if(m_active.begin(), m_active.end(),
                    [serial](const Request &request) { return request.serial == serial; });
                // Cancelled, timed out or dropped by a new batch meanwhile.
                if (it == m_active.end())
                    return;
                address = it->addresses[size_t(it->index)];
                QNetworkRequest networkRequest { QUrl(address) };
                networkRequest.setAttribute(
                    QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
                networkRequest.setMaximumRedirectsAllowed(MAX_REDIRECTS);
                // Stored under the lock, because downloadFinished() recognises the request by this
                // pointer.
                it->reply = m_network.get(networkRequest);
                ZelReplyLimits::apply(
                    it->reply, scaled(TRANSFER_TIMEOUT_MS), it->xmlStage ? MAX_INFO_BYTES : MAX_IMAGE_BYTES);
            }
            Logger::message(QStringLiteral("URL: ") + maskedAddress(address));
        },
        Qt::QueuedConnection);
}

// Runs for each finished reply, failed ones included. finished tells whether the request leaves
// m_active: true after an image was read or when no address is left, false when another address is
// to be asked under the same serial.
void ZelCoverArtsDownloadManager::downloadFinished(QNetworkReply *reply)
{
    // Each reply pushes the inactivity limit back, so the timeout measures a silence and not the
    // length of the batch.
    m_timer->start(scaled(INACTIVITY_MS));
    const QString replyAddress = maskedAddress(reply->url().toString());
    Logger::message(QStringLiteral("Got response: ") + replyAddress);

    std::optional<sProgressState> progress;
    bool finished = true;
    quint64 serial = 0;
    {
        QMutexLocker locker(&m_mutex);
        const auto it = std::find_if(m_active.begin(), m_active.end(),
            [reply](const Request &request) { return request.reply == reply; });
        if (it == m_active.end()) {
            locker.unlock();
            // A reply has to be deleted even when its request is gone; deleteLater() is used
            // because the signal that announced it is still being handled.
            reply->deleteLater();
            return;
        }
        Request &request = *it;
        request.reply = nullptr;
        serial = request.serial;

        if (reply->error() != QNetworkReply::NoError) {
            QString why = reply->errorString();
            if (ZelReplyLimits::tooLarge(reply))
                why = QStringLiteral("the reply is larger than %1 bytes")
                          .arg(request.xmlStage ? MAX_INFO_BYTES : MAX_IMAGE_BYTES);
            else if (ZelReplyLimits::timedOut(reply))
                why = QStringLiteral("no complete reply within %1 ms").arg(scaled(TRANSFER_TIMEOUT_MS));
            // Qt's error text names the address, key included.
            Logger::message(QStringLiteral("Download failed from url(%1)\nError msg: %2\n")
                                .arg(replyAddress, maskedAddress(why)));
            finished = !tryNextUrl(request);
        } else if (request.xmlStage) {
            ZelLastFmReply info;
            const QByteArray body = reply->readAll();
            QString refusal;
            if (!info.setContent(body, &refusal)) {
                Logger::message(QStringLiteral("Xml NOT parsed: ") + refusal);
                Logger::message(QStringLiteral("Curr: ") + request.albumName);
                finished = !tryNextUrl(request);
            } else if (!info.isOk()) {
                Logger::message(QStringLiteral("LastFM reply status: ") + info.status());
                finished = !tryNextUrl(request);
            } else {
                if (info.hasReleaseDate() && (request.album.ReleaseDate.isNull() || request.album.Year == 0))
                    updateReleaseDate(info.releaseDate(), request);
                const quint32 tracks = quint32(info.trackCount());
                // The count is raised, not lowered: a reply of 10 tracks leaves an album of 12
                // alone.
                if (tracks > request.album.TracksTotal)
                    updateTotalTracks(tracks, request);
                const QString image = info.imageUrl();
                if (image.isEmpty()) {
                    finished = !tryNextUrl(request);
                } else {
                    request.xmlStage = false;
                    request.addresses[size_t(request.index)] = image;
                    // A reply naming a "file:" or other address goes on as a
                    // failed query.
                    finished = !moveToUsableAddress(request);
                }
            }
        } else {
            const QImage image = readBoundedImage(reply->readAll());
            if (image.isNull()) {
                Logger::message(QStringLiteral("Image NOT read: ") + replyAddress);
                finished = !tryNextUrl(request);
            } else {
                // finished stays true whether or not the cover gets stored, so the remaining
                // queries are not used.
                saveCover(image, request);
            }
        }

        // The request still counts as active here.
        const quint32 pending = quint32(m_waiting.size() + m_active.size());
        // m_total is the largest number pending at a reply so far, since albums may be added while
        // the batch runs. With 10 albums the first reply gives 10 pending and 0 %; once one is
        // done, the next gives 9 pending, 1 done and 10 %. As the current request is still
        // counted, 100 % is not reached here.
        if (pending > m_total)
            m_total = pending;
        if (m_total != 0 && !m_silent) {
            const quint32 done = m_total - pending;
            const int percent = int(done * 100 / m_total);
            if (lastPercentSent.exchange(percent) != percent)
                progress = sProgressState(5, percent,
                    QStringLiteral("%1: %2 (%3 of %4)")
                        .arg(tr("Finding Cover Art"), request.albumName)
                        .arg(done)
                        .arg(m_total));
        }
        // request refers into m_active and is invalid after this; the progress text has been built
        // and the serial copied before.
        if (finished)
            m_active.erase(it);
    }

    if (progress)
        sendProgress(*progress);
    if (finished)
        continueQueue();
    else
        sendRequest(serial);
    reply->deleteLater();
}

// Called when a request has left m_active or the queue was emptied. It starts one waiting request,
// or ends the batch when nothing is waiting or active; while others are still active it leaves
// that to the last of them.
void ZelCoverArtsDownloadManager::continueQueue()
{
    Logger::message(QStringLiteral("startWaiting"));
    QMutexLocker locker(&m_mutex);
    if (!m_waiting.isEmpty()) {
        // The most recently queued starts first.
        const Request next = m_waiting.takeLast();
        locker.unlock();
        enqueueRequest(next, false);
        return;
    }
    if (!m_active.isEmpty())
        return;

    // Idle is declared before the report goes out, so a listener that receives it already finds
    // isIdle() true.
    m_busy = false;
    const bool silent = m_silent;
    locker.unlock();
    onOwnThread([this] { m_timer->stop(); });
    Logger::message(QStringLiteral("All downloads finished"));
    if (!silent)
        sendProgress(sProgressState(5, 99, tr("Processing cover arts report")));
    Logger::message(QStringLiteral("All downloads finished: getting report"));
    const QByteArray report = reportBytes();
    Logger::message(QStringLiteral("All downloads finished: serializing report"));
    if (!silent)
        sendProgress(sProgressState(4, 0, tr("Finding Cover Art"), report));
    Logger::message(QStringLiteral("All downloads finished: report has been sent"));
}

// Ends the batch early with a report of the covers stored so far. When no batch is running it just
// cuts the timer's connection, which start() restores.
void ZelCoverArtsDownloadManager::cancelProcess()
{
    disconnect(m_timer, &QTimer::timeout, this, &ZelCoverArtsDownloadManager::downloadTimeout);
    bool silent = false;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_busy)
            return;
        m_busy = false;
        m_active.clear();
        m_waiting.clear();
        silent = m_silent;
    }
    // Requests already sent run out; their replies match nothing.
    onOwnThread([this] { m_timer->stop(); });
    Logger::message(QStringLiteral("ZelCoverArtsDownloadManager::cancelProcess"));
    const QByteArray report = reportBytes();
    if (!silent)
        sendProgress(sProgressState(6, 0, QString(), report));
}

// Runs when no reply came within the inactivity time. The lists are emptied first, so
// continueQueue() finds nothing waiting or active and closes the batch with what was stored.
void ZelCoverArtsDownloadManager::downloadTimeout()
{
    Logger::message(QStringLiteral("ZelCoverArtsDownloadManager::downloadTimeout"));
    disconnect(m_timer, &QTimer::timeout, this, &ZelCoverArtsDownloadManager::downloadTimeout);
    {
        QMutexLocker locker(&m_mutex);
        m_busy = false;
        m_active.clear();
        m_waiting.clear();
    }
    m_timer->stop();
    continueQueue();
}

QList<ZelCoverImage> ZelCoverArtsDownloadManager::getReport() const
{
    QMutexLocker locker(&m_mutex);
    return m_report;
}

// Locks through getReport(), so the caller must not hold m_mutex. A reader has to set the same
// stream version and take the tag off before the list.
QByteArray ZelCoverArtsDownloadManager::reportBytes() const
{
    const QList<ZelCoverImage> report = getReport();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << reportTag << report;
    return bytes;
}

// ---------------------------------------------------------------------------
// Storing what a reply brought; called with the mutex held

void ZelCoverArtsDownloadManager::saveCover(const QImage &image, const Request &request)
{
    // Fitted into a square with its proportions kept, and small images are enlarged, so the longer
    // side comes out as COVER_SIDE: a 1000 x 500 image ends up half as high as it is wide.
    const QImage cover = image.scaled(COVER_SIDE, COVER_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int side = qMax(cover.width(), cover.height());
    // A stored cover with a longer side than the new one is kept; at equal size the new image goes
    // on to the pixel comparison.
    if (request.cover.maxAxisResolution > side)
        return;

    const QString path = coverFilePath(
        request.artistName, request.album, QStringLiteral("png"), CoverFolder::Create, QString());
    // The same picture again changes nothing: no new record, no report entry and no tag
    // write-back.
    if (QFileInfo::exists(path) && sameImage(QImage(path), cover))
        return;
    // Written beside the target and renamed over it, so a failure leaves the
    // album's current cover as it was.
    if (!saveCoverImage(cover, path)) {
        Logger::error(QStringLiteral("Save cover %1 error. Removing file.").arg(path));
        return;
    }
    Logger::message(QStringLiteral("Id album: ") + QString::number(request.album.id));

    const auto db = database();
    // Read again, because the request's copy dates from when the album was queued. An existing
    // first record is reused with its id.
    const QList<ZelCoverArt> covers = db->getAlbumCoverArts(request.album.id).toList();
    ZelCoverArt record = covers.isEmpty() ? ZelCoverArt() : covers.first();
    record.idAlbum = request.album.id;
    record.FileName = path;
    record.maxAxisResolution = side;
    record.scaledFileName = scaledCoverPath(path, request.artistName, request.album, CoverRefresh::Force);
    record.BmpFileName = deviceCoverPath(path, request.artistName, request.album, CoverRefresh::Force);
    db->updateCoverArt(record);
    Logger::message(QStringLiteral("Id cover: ") + QString::number(record.id));
    Logger::message(QStringLiteral("cover wrote: ") + path);

    HandleNewArt(request.album.id, request.artistName, request.albumName, QStringLiteral("path_was_here"),
        record.scaledFileName);

    // The tag write-back embeds the new cover into the album's files.
    db->beginTransaction();
    for (const ZelTrack &track : db->getTrackFromAlbum(request.album.id, -1, false).toList())
        db->markTrackForWriteBack(track.id, ZelTagFields::Cover);
    if (!db->commitTransaction() && db->hasOpenTransaction()) {
        // The file refused the commit (a reader held it past the busy wait).
        // This connection lives as long as the manager: left open, its
        // transaction would hold every other thread's writes until the next
        // cover came.
        Logger::error(QStringLiteral("The album %1's tracks are not marked for the write-back of its cover")
                          .arg(request.album.id));
        db->rollbackTransaction();
    }
}

void ZelCoverArtsDownloadManager::HandleNewArt(qlonglong idAlbum, const QString &artist, const QString &album,
    const QString &path, const QString &fileName)
{
    Q_UNUSED(path)
    QImage preview;
    // The first REPORT_PREVIEWS entries carry a picture, which bounds the size of the report;
    // later ones have a null image and just the file name.
    if (m_report.size() < REPORT_PREVIEWS)
        preview.load(fileName);
    m_report.append(ZelCoverImage(idAlbum, artist, album, preview, fileName));
}

void ZelCoverArtsDownloadManager::updateReleaseDate(const QDateTime &date, const Request &request)
{
    Logger::message(
        QStringLiteral("Update release date (%1) for album (%2)").arg(date.toString(), request.albumName));
    const auto db = database();
    // Read by id once more, so that changes made since the album was queued are not overwritten
    // with the request's copy.
    ZelAlbum album = db->getAlbum(request.album.id);
    // A reply never makes an album: one that is gone stays gone.
    if (album.id == -1)
        return;
    album.ReleaseDate = date;
    album.Year = quint32(date.date().year());
    db->updateAlbum(album);
    sayClientUpdateLibrary(album.idLibrary);
}

void ZelCoverArtsDownloadManager::updateTotalTracks(quint32 count, const Request &request)
{
    Logger::message(QStringLiteral("Update total track: Old value: %1, new value (%2)")
                        .arg(request.album.TracksTotal)
                        .arg(count));
    const auto db = database();
    ZelAlbum album = db->getAlbum(request.album.id);
    if (album.id == -1)
        return;
    album.TracksTotal = count;
    db->updateAlbum(album);
    sayClientUpdateLibrary(album.idLibrary);
}

void ZelCoverArtsDownloadManager::sayClientUpdateLibrary(qlonglong idLibrary)
{
    Q_UNUSED(idLibrary)
}
