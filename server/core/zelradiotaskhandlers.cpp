/*
 * Handlers that take a request's arguments from the context's input stream, work on the context's
 * database and put the answer on its output stream. The two that change stations send back the
 * whole station list first and refresh the UPnP categories afterwards, so the asker's answer does
 * not wait for that refresh. install() ties each handler to its request type.
 */
#include "zelradiotaskhandlers.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zeldbmediaservercontroller.h"
#include "zellisttaskhandlers.h"
#include "zelmediadb.h"
#include "zelradio.h"
#include "zelradioinfo.h"
#include "zelradioinfogetter.h"
#include "zelstream.h"
#include "zeltaskmanager.h"

namespace {

using TaskContext = ZelTaskManager::TaskContext;

void updateRadio(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Update radio."));
    ZelRadio radio;
    context.in() >> radio;
    // Checked before the database is touched, so a request that is cut short cannot store a
    // half-filled station.
    if (context.in().status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral("ZelRadioTaskHandlers: unreadable station, request ignored"));
        context.drop();
        return;
    }
    ZelMediaDb &db = *context.db();
    // A station the user edited is no longer the station list's to change.
    radio.Autopopulated = false;
    db.updateRadio(radio);
    // The stream is asked in the background; gotRadioInfo() stores the answer.
    manager->radioInfoGetter()->getInfo(radio);
    db.removeOrphanPlaylistEntries(false);
    // The frontends' station list changes only with this answer.
    context.out() << db.getRadios();
    context.replyNow();

    manager->startAbstractProgress(QStringLiteral("Updating UPnP..."));
    manager->flushTasks();
    ZelDbMediaServerController::instance()->updateCategory(ctRadios);
    // Playlists are refreshed only if one holds this station; otherwise the radio category alone
    // is updated.
    if (ZelListTaskHandlers::playlistsHoldStation(db, radio.id))
        ZelDbMediaServerController::instance()->updateCategory(ctPlaylists);
    manager->stopAbstractProgress();
}

void removeRadio(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Remove radio."));
    qint64 idRadio = -1;
    context.in() >> idRadio;
    ZelMediaDb &db = *context.db();
    db.deleteRadio(idRadio);
    db.removeOrphanPlaylistEntries(false);
    context.out() << db.getRadios();
    context.replyNow();

    manager->startAbstractProgress(QStringLiteral("Updating UPnP..."));
    db.removeOrphanPlaylistEntries(false);
    ZelDbMediaServerController::instance()->updateCategory(ctRadios);
    // The station's playlist entries went with it; the published playlists
    // still listed it.
    ZelDbMediaServerController::instance()->updateCategory(ctPlaylists);
    manager->stopAbstractProgress();
}

void getRadioInfos(TaskContext &context)
{
    Logger::message(QStringLiteral("Get radio infos."));
    ZelMediaDb &db = *context.db();
    QList<ZelRadioInfo> infos;
    for (const ZelRadio &radio : db.getRadios()) {
        const ZelRadioInfo info = db.getRadioInfo(radio.id);
        // An idRadio of -1 means no information is held for the station. With three stations and
        // one such gap the reply has two entries, so match them by idRadio, not by position.
        if (info.idRadio != -1)
            infos.append(info);
    }
    context.out() << infos;
    context.reply();
}

} // namespace

void ZelRadioTaskHandlers::install(ZelTaskManager *manager)
{
    // A handler is given only the context, so the two that need the manager capture its pointer.
    manager->setHandler(ttUpdateRadio, [manager](TaskContext &context) { updateRadio(manager, context); });
    manager->setHandler(ttRemoveRadio, [manager](TaskContext &context) { removeRadio(manager, context); });
    manager->setHandler(ttGetRadioInfos, getRadioInfos);
}
