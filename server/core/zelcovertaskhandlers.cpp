#include "zelcovertaskhandlers.h"

#include "logger.h"
#include "zelalbum.h"
#include "zelcoverartsdownloadmanager.h"
#include "zelstream.h"
#include "zeltaskmanager.h"

namespace {

void downloadCoverArts(ZelTaskManager::TaskContext &context)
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

void downloadCoverArtFromUrl(ZelTaskManager::TaskContext &context)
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

} // namespace

void ZelCoverTaskHandlers::install(ZelTaskManager *manager)
{
    manager->setHandler(ttDownloadCoverArts, downloadCoverArts);
    manager->setHandler(ttDownloadCoverArtFromUrl, downloadCoverArtFromUrl);
}
