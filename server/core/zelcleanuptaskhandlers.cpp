#include "zelcleanuptaskhandlers.h"

#include "logger.h"
#include "zelcleanupmanager.h"
#include "zelfulltrackinfo.h"
#include "zelstream.h"
#include "zeltaskmanager.h"

void ZelCleanupTaskHandlers::install(ZelTaskManager *manager)
{
    manager->setHandler(ttCleanupTracks, [](ZelTaskManager::TaskContext &context) {
        Logger::message(QStringLiteral("Cleanup tracks."));
        QList<ZelFullTrackInfo> tracks;
        zelReadList(context.in(), tracks);
        if (context.in().status() != QDataStream::Ok) {
            Logger::warning(QStringLiteral("ZelCleanupTaskHandlers: unreadable track list, request ignored"));
            context.drop();
            return;
        }
        // The manager takes its own lock and may report progress on this
        // thread; the task's lock is not held meanwhile.
        context.withTaskUnlocked([&tracks] {
            ZelCleanupManager *cleanup = ZelCleanupManager::instance();
            for (const ZelFullTrackInfo &track : qAsConst(tracks))
                cleanup->start(track);
        });
        context.drop();
    });
}
