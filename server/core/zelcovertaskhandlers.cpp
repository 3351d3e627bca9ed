#include "zelcovertaskhandlers.h"

#include "logger.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverart.h"
#include "zelcoverartsdownloadmanager.h"
#include "zelcoverfiles.h"
#include "zelmediadb.h"
#include "zelscaledcovercache.h"
#include "zelstream.h"
#include "zelstreamedpng.h"
#include "zeltagfields.h"
#include "zeltaskmanager.h"

#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QMap>
#include <QSet>

namespace {

using TaskContext = ZelTaskManager::TaskContext;

// Requests for the scaled covers of more albums than this use the cache file.
constexpr int SCALED_CACHE_THRESHOLD = 400;
constexpr int PREVIEW_SIDE = 48;

ZelCoverArt firstCover(ZelMediaDb &db, qint64 idAlbum)
{
    const QList<ZelCoverArt> covers = db.getAlbumCoverArts(idAlbum).toList();
    return covers.isEmpty() ? ZelCoverArt() : covers.first();
}

// A peer's picture in the stream form of an image (a 32-bit marker, 0 for
// none, then the picture file), decoded only when its header declares a
// bounded size.
QImage readPeerImage(QDataStream &in)
{
    quint32 marker = 0;
    in >> marker;
    if (in.status() != QDataStream::Ok || marker == 0)
        return QImage();
    return readBoundedImage(in.device());
}

void writeCoverMap(QDataStream &out, const QMap<qint64, QImage> &covers)
{
    zelWriteMap(out, covers);
}

void downloadCoverArts(TaskContext &context)
{
    Logger::message(QStringLiteral("Download cover arts."));
    QList<ZelAlbum> albums;
    zelReadList(context.in(), albums);
    if (context.in().status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral("ZelCoverTaskHandlers: unreadable album list, request ignored"));
        context.drop();
        return;
    }
    // The manager takes its own lock and reports progress on this thread.
    context.withTaskUnlocked([&albums] {
        ZelCoverArtsDownloadManager *covers = ZelCoverArtsDownloadManager::instance();
        covers->start();
        covers->setSilent(false);
        Logger::message(QStringLiteral("Albums: %1").arg(albums.size()));
        bool allErrors = true;
        for (const ZelAlbum &album : qAsConst(albums)) {
            if (covers->startDownload(album, QString()) != -1)
                allErrors = false;
        }
        if (allErrors) {
            // Nothing was queued: the manager closes the empty batch and
            // sends its (empty) report.
            Logger::message(QStringLiteral("allErrors == true"));
            covers->continueQueue();
        }
    });
    context.drop();
}

void downloadCoverArtFromUrl(TaskContext &context)
{
    Logger::message(QStringLiteral("Download cover arts from url."));
    ZelAlbum album;
    QString address;
    context.in() >> album >> address;
    if (context.in().status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral("ZelCoverTaskHandlers: unreadable album or address, request ignored"));
        context.drop();
        return;
    }
    context.withTaskUnlocked([&album, &address] {
        ZelCoverArtsDownloadManager *covers = ZelCoverArtsDownloadManager::instance();
        covers->start();
        covers->setSilent(true);
        covers->startDownload(album, address);
    });
    context.drop();
}

void getCoverArt(TaskContext &context)
{
    Logger::message(QStringLiteral("Get cover art."));
    qint64 idAlbum = -1;
    context.in() >> idAlbum;
    const ZelCoverArt cover = firstCover(*context.db(), idAlbum);
    if (cover.id == -1) {
        context.replyEmpty();
        return;
    }
    context.out() << QImage(cover.FileName);
    context.reply();
}

void setCoverArt(TaskContext &context)
{
    Logger::message(QStringLiteral("Set cover art."));
    ZelArtist artist;
    ZelAlbum album;
    context.in() >> artist >> album;
    const QImage image = readPeerImage(context.in());
    ZelMediaDb &db = *context.db();

    ZelCoverArt cover = firstCover(db, album.id);
    if (cover.id != -1)
        Logger::message(QStringLiteral("Cover art: ") + cover.FileName);

    if (image.isNull()) {
        // Refused before anything is touched: the album keeps its cover.
        Logger::error(
            QStringLiteral("ZelCoverTaskHandlers: the picture for album %1 is missing, unreadable or "
                           "declares more than %2 pixels a side; the cover stays as it was")
                .arg(album.Name)
                .arg(MAX_COVER_SOURCE_SIDE));
    } else {
        cover.idAlbum = album.id;
        cover.maxAxisResolution = qMax(image.width(), image.height());
        const QString path = coverFilePath(artist.Name, album, QStringLiteral("png"), CoverFolder::Create);
        cover.FileName = path;
        Logger::debug(QStringLiteral("File: ") + path);
        // Written beside the target and renamed over it: a failed save leaves
        // the current cover in place.
        if (saveCoverImage(image, path)) {
            Logger::debug(QStringLiteral("Create scaled image"));
            cover.scaledFileName = scaledCoverPath(path, artist.Name, album, CoverRefresh::Force);
            cover.BmpFileName = deviceCoverPath(path, artist.Name, album, CoverRefresh::Force);
            Logger::debug(QStringLiteral("Update db"));
            if (album.id < 0 || db.getAlbum(album.id).Compilation != album.Compilation) {
                cover.idAlbum = db.findOrCreateAlbum(artist.Name, album, false, false).id;
                // The cover goes to the album found: into its own record, or
                // a new one. The request album's record stays that album's.
                if (cover.idAlbum != album.id)
                    cover.id = cover.idAlbum == -1 ? -1 : firstCover(db, cover.idAlbum).id;
            }
            if (cover.idAlbum != -1) {
                db.updateCoverArt(cover);
                // The next tag write-back embeds the new cover in the files.
                db.beginTransaction();
                for (const ZelTrack &track : db.getTrackFromAlbum(cover.idAlbum, -1, false).toList())
                    db.markTrackForWriteBack(track.id, ZelTagFields::Cover);
                db.commitTransaction();
            }
            Logger::debug(QStringLiteral("done"));
        } else {
            Logger::error(QStringLiteral("Save cover %1 error. Removing file.").arg(path));
            cover = firstCover(db, album.id);
        }
    }

    QMap<qint64, QImage> reply;
    reply.insert(album.id, cover.scaledFileName.isEmpty() ? QImage() : QImage(cover.scaledFileName));
    writeCoverMap(context.out(), reply);
    context.reply();
}

// The previews of the albums, in the reply's map form. Above
// SCALED_CACHE_THRESHOLD albums the pictures held by the cache are taken
// unless their preview file changed since, and the pictures read from preview
// files are held for the rest of the load.
void getScaledCoverArts(TaskContext &context, ZelScaledCoverCache &cache)
{
    Logger::message(QStringLiteral("Get scaled cover arts."));
    // A set travels as a list does; read so, its count never reserves.
    QList<qint64> idList;
    zelReadList(context.in(), idList);
    const QSet<qint64> ids(idList.cbegin(), idList.cend());
    ZelMediaDb &db = *context.db();

    const bool useCache = ids.size() > SCALED_CACHE_THRESHOLD;
    // The batch ends also when this one throws: the load's end, which lets
    // go of what the cache holds, is counted from it.
    struct BatchEnd
    {
        ZelScaledCoverCache *cache;
        ~BatchEnd()
        {
            if (cache)
                cache->endBatch();
        }
    };
    const BatchEnd batchEnd { useCache ? &cache : nullptr };
    if (useCache)
        cache.beginBatch();

    // The pictures as the reply carries them: PNG files.
    QMap<qint64, QByteArray> reply;
    const auto keep = [&](qint64 idAlbum, const QImage &image) {
        if (image.isNull())
            return;
        const QByteArray png = ZelStreamedPng::encode(image);
        reply.insert(idAlbum, png);
        if (useCache)
            cache.hold(idAlbum, png);
    };
    for (const qint64 idAlbum : ids) {
        const ZelCoverArt cover = firstCover(db, idAlbum);
        if (cover.id == -1)
            continue;
        QByteArray held;
        if (useCache && cache.take(idAlbum, QFileInfo(cover.scaledFileName).lastModified(), &held)) {
            reply.insert(idAlbum, held);
            continue;
        }
        const QImage image(cover.scaledFileName);
        keep(idAlbum, image);
        if (QFileInfo::exists(cover.FileName)
            && (image.isNull() || (image.width() != PREVIEW_SIDE && image.height() != PREVIEW_SIDE))) {
            updateCoverPreviews(cover);
            keep(idAlbum, QImage(firstCover(db, idAlbum).scaledFileName));
        }
    }

    Logger::debug(QStringLiteral("Serialize cover map"));
    // The map form: a count, then the greatest album id first.
    QDataStream &out = context.out();
    out << quint32(reply.size());
    for (auto it = reply.constEnd(); it != reply.constBegin();) {
        --it;
        out << it.key();
        ZelStreamedPng::write(out, it.value());
    }
    context.reply();
}

} // namespace

void ZelCoverTaskHandlers::install(ZelTaskManager *manager)
{
    manager->setHandler(ttDownloadCoverArts, downloadCoverArts);
    manager->setHandler(ttDownloadCoverArtFromUrl, downloadCoverArtFromUrl);
    manager->setHandler(ttGetCoverArt, getCoverArt);
    manager->setHandler(ttSetCoverArt, setCoverArt);
    manager->setHandler(ttGetScaledCoverArts,
        [](TaskContext &context) { getScaledCoverArts(context, ZelScaledCoverCache::instance()); });
    // A frontend sends the next batch of a load as each reply comes: a batch
    // that fails is answered with no previews, so the load goes on.
    QByteArray noPreviews;
    {
        QDataStream out(&noPreviews, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        out << quint32(0);
    }
    manager->setFailureReply(ttGetScaledCoverArts, noPreviews);
}
