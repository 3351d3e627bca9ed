/*
 * Turns calls of the builders into queued requests and carries them through their states until the
 * link has taken them. A builder writes its arguments into bytes; queueRequest() checks their
 * size, fills a task and adds it to the queue. The loop then brings the task to startTask(), which
 * marks it ready, and to finishTask(), which offers it to the link and marks it sent. When a
 * connection ends, dropSentTasks() closes what was sent on it and leaves the waiting requests for
 * the next one. Where the list mutex and a task's own mutex are both needed, the list's is taken
 * first.
 */
#include "zeltaskmanager.h"

#include "appstoredir.h"
#include "frontendglobals.h"
#include "logger.h"
#include "pkthead.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelrecords.h"
#include "zelstream.h"
#include "zeltasktype.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {

// The values one after the other at the link's stream version.
template <typename... Values> QByteArray payloadOf(const Values &...values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Must come before the first value is written: the version decides how Qt types are encoded,
    // and the order of the arguments is the order of the bytes.
    stream.setVersion(ZEL_STREAM_VERSION);
    (stream << ... << values);
    return bytes;
}

// Answers a reference, so instance() can set the pointer and the destructor can clear it. Callers
// that must not create a manager look here instead of calling instance().
ZelTaskManager *&instancePointer()
{
    static ZelTaskManager *manager = nullptr;
    return manager;
}

} // namespace

ZelTaskManager *ZelTaskManager::instance()
{
    ZelTaskManager *&manager = instancePointer();
    if (!manager) {
        manager = new ZelTaskManager;
        // The pointer is already set when the thread starts, so code that runs from then on finds
        // this manager through instancePointer().
        manager->start();
        // The loop uses the link's mutex and wait condition, which go with
        // the program's other globals after main() returns: it ends with
        // the application object, before them.
        qAddPostRoutine(&ZelTaskManager::stopInstance);
    }
    return manager;
}

// Ends the loop but does not delete the manager. The pointer is null here when the manager was
// destroyed earlier, and then nothing is left to stop.
void ZelTaskManager::stopInstance()
{
    if (ZelTaskManager *manager = instancePointer())
        manager->stopLoop();
}

void ZelTaskManager::stopLoop()
{
    // A finish operation may be waiting for the link to be made.
    requestInterruption();
    {
        // The interruption is requested before the wake-up, so a finishTask() woken here finds its
        // reason to give up already true. In the other order it could look, find nothing and go
        // back to waiting.
        QMutexLocker locker(&linkMutex());
        linkWaitCondition().wakeAll();
    }
    stop();
}

ZelTaskManager::ZelTaskManager(QObject *parent)
    : ZelAbstractTaskManager(parent)
    , m_payloadLimit(MAX_PACKET_DATA_SIZE)
{
    // The timer belongs to the object, not to the loop: a manager that was never started checks
    // for the file too, as long as the thread that made it runs an event loop.
    m_stopFileTimer.setInterval(STOP_FILE_CHECK_MS);
    // Whole seconds, as the main window's discovery poll: both share one
    // wake-up of the idle program.
    m_stopFileTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_stopFileTimer, &QTimer::timeout, this, &ZelTaskManager::checkForStopFile);
    m_stopFileTimer.start();
}

// The loop calls this class's startTask() and finishTask(), so it is ended here, while this part
// of the object still exists. The shared pointer is cleared only by the manager it points to;
// destroying a separate one leaves the program's manager in place.
ZelTaskManager::~ZelTaskManager()
{
    stopLoop();
    if (instancePointer() == this)
        instancePointer() = nullptr;
}

QList<ZelTaskPtr> ZelTaskManager::queuedTasks()
{
    QList<ZelTaskPtr> copies;
    QMutexLocker locker(&m_taskListMutex);
    for (const ZelTaskPtr &task : std::as_const(m_taskList)) {
        // Each task is copied under its own mutex, because the manager's thread may be changing
        // its status at that moment. The caller can then read the copies without any lock.
        QMutexLocker taskLocker(&task->mutex);
        copies.append(ZelTaskPtr(new ZelTask(*task)));
    }
    return copies;
}

// Only the status decides, not the one-shot flag, so the open progress request is ended as well
// and has to be asked again on a new connection. With tasks in states 4, 4 and 3, the first two
// become 0 and the third stays 3, still waiting to be offered.
void ZelTaskManager::dropSentTasks()
{
    int dropped = 0;
    {
        QMutexLocker locker(&m_taskListMutex);
        for (const ZelTaskPtr &task : std::as_const(m_taskList)) {
            QMutexLocker taskLocker(&task->mutex);
            if (task->status == ZelTask::tsSent) {
                task->status = ZelTask::tsDone;
                ++dropped;
            }
        }
    }
    if (dropped > 0) {
        Logger::message(
            QStringLiteral("ZelTaskManager: %1 sent requests will get no reply, dropped").arg(dropped));
        // Wakes the loop so that it can clear away the tasks just marked done. The list mutex is
        // released by now, so the loop does not wake up just to wait for it.
        wake();
    }
}

bool ZelTaskManager::isWaitingOrOnLatestConnection(const ZelTaskPtr &request)
{
    if (!request)
        return false;
    // A task whose lock is held is being offered to the link: it goes on the
    // latest connection or waits for the next, and the GUI thread does not
    // wait for the link's mutex here.
    if (!request->mutex.tryLock())
        return true;
    // Status and number are read under one lock so that they belong together. If the latest
    // connection began at number 40, a sent request with 37 gives false, and one with 40 or 43
    // gives true; 0 counts as no number and gives false.
    const int status = request->status;
    const quint32 sequence = request->seqNumber;
    request->mutex.unlock();
    if (status == ZelTask::tsNew || status == ZelTask::tsReady)
        return true;
    // Sent (and maybe answered and gone from the queue since): the number
    // the link gave it tells the connection.
    return sequence != 0 && sequence >= linkConnectionFirstSequence().load();
}

void ZelTaskManager::dropSentTasksOfEndedLink()
{
    if (ZelTaskManager *manager = instancePointer())
        manager->dropSentTasks();
}

void ZelTaskManager::checkForStopFile()
{
    if (QFile::exists(appStoreDir() + QStringLiteral("doNotStopClientFile")))
        return;
    Logger::message(QStringLiteral("Stop file not found. Killing Corvane."));
    // Without this the signal would come again at each check, once a second, while the program is
    // already closing.
    m_stopFileTimer.stop();
    emit quitProgram();
}

// Ready is the one state in which finishTask() offers a task, so this has to run first. The time
// is kept in whole seconds.
void ZelTaskManager::startTask(ZelTask *task)
{
    QMutexLocker locker(&task->mutex);
    task->status = ZelTask::tsReady;
    task->timestamp = QDateTime::currentSecsSinceEpoch();
}

void ZelTaskManager::finishTask(ZelTask *task)
{
    // The link thread makes the link; until then the request waits here,
    // without its own mutex held, and gives up when the manager stops.
    if (!ZelCommunicationSocketController::waitForInstance([this] { return isInterruptionRequested(); }))
        return;
    // Taken only after the wait, and the status is then checked afresh, since it may have changed
    // while the mutex was free.
    QMutexLocker locker(&task->mutex);
    if (task->status != ZelTask::tsReady)
        return;
    // The offer is made with the task's mutex held, which is what the failed tryLock() in
    // isWaitingOrOnLatestConnection() stands for. It also means that whoever locks the task next
    // finds it already marked sent. A refused task stays ready and can be offered again.
    if (ZelCommunicationSocketController::offerTask(task))
        task->status = ZelTask::tsSent;
}

bool ZelTaskManager::fitsOneRequest(int taskType, const QByteArray &payload) const
{
    // The limit itself still fits: with a limit of 1000, a payload of 1000 bytes passes and one of
    // 1001 is logged and refused. Only the payload is measured, without anything the link may add.
    if (payload.size() <= payloadLimit())
        return true;
    Logger::error(QStringLiteral("ZelTaskManager: a request of type %1 holds %2 bytes, more than the %3 "
                                 "the server takes in one request; it is not sent")
                      .arg(taskType)
                      .arg(payload.size())
                      .arg(payloadLimit()));
    return false;
}

// The size is checked before a task is made, so a refused request leaves nothing in the queue. The
// pointer returned is the queued task itself, not a copy: its status goes on changing, and has to
// be read under its mutex.
ZelTaskPtr ZelTaskManager::queueRequest(
    int taskType, qint64 listener, const QByteArray &payload, bool oneShot)
{
    if (!fitsOneRequest(taskType, payload))
        return {};
    ZelTaskPtr task(new ZelTask);
    task->taskType = taskType;
    task->status = ZelTask::tsNew;
    task->listenerId = listener;
    task->oneShot = oneShot;
    task->setData(payload);
    // Every field is filled in before this call, because from here on the manager's thread can see
    // the task.
    addTask(task);
    return task;
}

void ZelTaskManager::addGetTrackTask(const ZelTrack &track, qint64 listener)
{
    queueRequest(ttGetTrack, listener, payloadOf(track));
}

void ZelTaskManager::addGetTracksTask(const ZelTracksQuery &query, qint64 listener)
{
    queueRequest(ttGetTracks, listener, payloadOf(query));
}

bool ZelTaskManager::addUpdateTracksTask(const QList<ZelFullTrackInfo> &tracks, qint64 listener,
    const QList<CoverArtRequest> &covers, int *tooLarge)
{
    // All or nothing: a cover sent ahead of an edit that was then refused
    // changed the album's cover alone, while the user was told that nothing
    // had changed. The covers keep their place ahead of the edit.
    const QByteArray edit = payloadOf(tracks);
    // Each picture is encoded once, in the order of the covers, so the same index finds a cover
    // and its bytes in the loop that queues them.
    QList<QByteArray> pictures;
    for (const CoverArtRequest &cover : covers)
        pictures.append(payloadOf(cover.albumArtist, cover.album, cover.image));
    // All parts are measured even after one has failed, so the caller can name everything that is
    // too large: an oversized edit with an oversized picture gives 1 | 2 = 3.
    int parts = fitsOneRequest(ttUpdateTracks, edit) ? NoPart : EditedTracks;
    for (const QByteArray &picture : std::as_const(pictures)) {
        if (!fitsOneRequest(ttSetCoverArt, picture))
            parts |= CoverPicture;
    }
    if (tooLarge)
        *tooLarge = parts;
    if (parts != NoPart)
        return false;
    for (qsizetype i = 0; i < covers.size(); ++i) {
        Logger::message(QStringLiteral("SetCoverArt task"));
        queueRequest(ttSetCoverArt, covers.at(i).listener, pictures.at(i));
    }
    return !queueRequest(ttUpdateTracks, listener, edit).isNull();
}

bool ZelTaskManager::addAddTracksTask(
    const QStringList &paths, bool move, const ZelLibrary &library, qint64 listener)
{
    // The server reads the paths, the library, then the flag.
    return !queueRequest(ttAddTracks, listener, payloadOf(paths, library, move)).isNull();
}

void ZelTaskManager::addGetDbItemsTask(const ZelDbItemsQuery &query, qint64 listener)
{
    queueRequest(ttGetDbItems, listener, payloadOf(query));
}

void ZelTaskManager::addSearchPathTask(const QString &path, qint64 listener)
{
    queueRequest(ttSearchPath, listener, payloadOf(path));
}

void ZelTaskManager::addRescanLibraryTask(const ZelLibrary &library, qint64 listener)
{
    queueRequest(ttRescanLibrary, listener, payloadOf(library));
}

// The caller can hand the returned request to isWaitingOrOnLatestConnection() to learn whether it
// still holds or must be made again.
ZelTaskPtr ZelTaskManager::addListenProgressTask(qint64 listener)
{
    // Stays open: the server answers it at every progress change.
    return queueRequest(ttListenProgress, listener, QByteArray(), false);
}

// Requests without arguments carry an empty payload; the task type says it all.
void ZelTaskManager::addGetLibrariesTask(qint64 listener)
{
    queueRequest(ttGetLibraries, listener, QByteArray());
}

// The parameter's type sets the width on the wire: a qint64 takes 8 bytes. Passing a narrower
// integer to payloadOf() would shift what the server reads.
void ZelTaskManager::addGetLibraryTask(qint64 idLibrary, qint64 listener)
{
    queueRequest(ttGetLibrary, listener, payloadOf(idLibrary));
}

void ZelTaskManager::addUpdateLibraryTask(const ZelLibrary &library, qint64 listener)
{
    queueRequest(ttUpdateLibrary, listener, payloadOf(library));
}

void ZelTaskManager::addRemoveLibraryTask(const ZelLibrary &library, qint64 listener)
{
    queueRequest(ttRemoveLibrary, listener, payloadOf(library));
}

void ZelTaskManager::addReactivateServerTask(const QString &serverName, const QString &sortingName,
    bool transcoding, const QList<QPair<QString, bool>> &categories, qint64 listener)
{
    queueRequest(ttReactivateServer, listener, payloadOf(serverName, sortingName, transcoding, categories));
}

// Listener -1 means that dispatch() drops any reply, so the caller learns nothing about the
// outcome.
void ZelTaskManager::addCancelCurrentProcessTask()
{
    queueRequest(ttCancelCurrentProcess, -1, QByteArray());
}

// With no listener and no return value, a list too large to send shows up in the log alone.
void ZelTaskManager::addDownloadCoverArtsTask(const QList<ZelAlbum> &albums)
{
    queueRequest(ttDownloadCoverArts, -1, payloadOf(albums));
}

void ZelTaskManager::addDownloadCoverArtFromUrlTask(const ZelAlbum &album, const QString &imageAddress)
{
    queueRequest(ttDownloadCoverArtFromUrl, -1, payloadOf(album, imageAddress));
}

void ZelTaskManager::addGetCoverArtTask(qint64 id, qint64 listener)
{
    Logger::message(QStringLiteral("GetCoverArt task"));
    queueRequest(ttGetCoverArt, listener, payloadOf(id));
}

// The payload has the same layout as the covers queued by addUpdateTracksTask(): artist, album,
// picture. A change to one has to be made in both. The log line is written before the size check,
// so it does not prove that the request was queued.
void ZelTaskManager::addSetCoverArtTask(
    const ZelArtist &albumArtist, const ZelAlbum &album, const QImage &image, qint64 listener)
{
    Logger::message(QStringLiteral("SetCoverArt task"));
    queueRequest(ttSetCoverArt, listener, payloadOf(albumArtist, album, image));
}

// A QSet has no fixed order, so equal sets may give different bytes; payloads should not be
// compared to find repeated requests.
void ZelTaskManager::addGetScaledCoverArtsTask(const QSet<qint64> &coverArtIds, qint64 listener)
{
    Logger::message(QStringLiteral("GetScaledCoverArts task"));
    queueRequest(ttGetScaledCoverArts, listener, payloadOf(coverArtIds));
}

void ZelTaskManager::addCleanupTracksTask(const QList<ZelFullTrackInfo> &tracks)
{
    queueRequest(ttCleanupTracks, -1, payloadOf(tracks));
}

// The listener comes first here, unlike in addGetLibraryTask(). Both parameters are qint64, so
// swapped arguments still compile: listener 5 and library 12 would become a request about library
// 5, answered to listener 12.
void ZelTaskManager::addGetLibrariesInfoSummaryTask(qint64 listener, qint64 idLibrary)
{
    queueRequest(ttGetLibrariesInfoSummary, listener, payloadOf(idLibrary));
}

void ZelTaskManager::addGetDefaultServerSettingsTask(qint64 listener)
{
    queueRequest(ttGetDefaultServerSettings, listener, QByteArray());
}

void ZelTaskManager::addShutdownServerTask()
{
    queueRequest(ttShutdownServer, -1, QByteArray());
}

ZelTaskPtr ZelTaskManager::addGetServerVersionTask(qint64 listener)
{
    return queueRequest(ttGetServerVersion, listener, QByteArray());
}

void ZelTaskManager::addGetFilePermissionsTask(const QMap<QString, bool> &files, qint64 listener)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Set by hand, as payloadOf() is not used here; otherwise the stream would use the default
    // version of the Qt in use.
    stream.setVersion(ZEL_STREAM_VERSION);
    zelWriteMap(stream, files);
    queueRequest(ttGetFilePermissions, listener, bytes);
}

// A QVariant is written together with its type, so a number the caller holds as text also arrives
// as text.
void ZelTaskManager::addSetServerSettingsTask(
    const QList<QPair<QString, QVariant>> &settings, qint64 listener)
{
    queueRequest(ttSetServerSettings, listener, payloadOf(settings));
}

ZelTaskPtr ZelTaskManager::addGetServerSettingsTask(const QStringList &keys, qint64 listener)
{
    return queueRequest(ttGetServerSettings, listener, payloadOf(keys));
}

void ZelTaskManager::addGetNowPlayingUPnPTask(qint64 listener)
{
    queueRequest(ttGetNowPlayingUPnP, listener, QByteArray());
}

void ZelTaskManager::addGetListToEditTask(qint64 listener, const QString &listKind)
{
    queueRequest(ttGetListToEdit, listener, payloadOf(listKind));
}

void ZelTaskManager::addApplyEditedListTask(const QString &listKind, const QList<ZelEditedListItem> &items)
{
    queueRequest(ttApplyEditedList, -1, payloadOf(listKind, items));
}

// True says that the request was queued, not that the server has saved the playlist; that comes
// with the reply.
bool ZelTaskManager::addUpdatePlaylistTask(const ZelPlaylist &playlist, qint64 listener)
{
    return !queueRequest(ttUpdatePlaylist, listener, payloadOf(playlist)).isNull();
}

void ZelTaskManager::addRemovePlaylistTask(qint64 idPlaylist, bool deleteFile, qint64 listener)
{
    queueRequest(ttRemovePlaylist, listener, payloadOf(idPlaylist, deleteFile));
}

void ZelTaskManager::addUpdateRadioTask(const ZelRadio &radio, qint64 listener)
{
    queueRequest(ttUpdateRadio, listener, payloadOf(radio));
}

void ZelTaskManager::addRemoveRadioTask(qint64 idRadio, qint64 listener)
{
    queueRequest(ttRemoveRadio, listener, payloadOf(idRadio));
}

void ZelTaskManager::addGetRadioInfosTask(qint64 listener)
{
    queueRequest(ttGetRadioInfos, listener, QByteArray());
}

void ZelTaskManager::addListNetworkShareTask(
    const QStringList &path, const ZelAuthToken &auth, qint64 listener)
{
    queueRequest(ttListNetworkShare, listener, payloadOf(path, auth));
}

// Carries the same payload as addListNetworkShareTask(); the task type alone sets the two requests
// apart.
void ZelTaskManager::addAddNetworkShareTask(
    const QStringList &path, const ZelAuthToken &auth, qint64 listener)
{
    queueRequest(ttAddNetworkShare, listener, payloadOf(path, auth));
}

void ZelTaskManager::addForceServerUpdateTask(qint64 listener)
{
    queueRequest(ttForceServerUpdate, listener, QByteArray());
}

// The selection goes in one request or not at all. It is not split into smaller ones, so on false
// no track of it has been asked for.
bool ZelTaskManager::addRemoveTracksTask(const QList<ZelFullTrackInfo> &tracks, qint64 listener)
{
    return !queueRequest(ttRemoveTracks, listener, payloadOf(tracks)).isNull();
}

void ZelTaskManager::addGetTracksForUpdateTask(const ZelLibrary &library, qint64 listener)
{
    queueRequest(ttGetTracksForUpdate, listener, payloadOf(library));
}

void ZelTaskManager::addEmbedTagsToTracksTask(const ZelLibrary &library, qint64 listener)
{
    queueRequest(ttEmbedTagsToTracks, listener, payloadOf(library));
}

void ZelTaskManager::addGetFullTrackInfosTask(qint64 listener)
{
    queueRequest(ttGetFullTrackInfos, listener, QByteArray());
}

void ZelTaskManager::addGetTracksByIdsTask(const QSet<qint64> &trackIds, qint64 listener)
{
    queueRequest(ttGetTracksByIds, listener, payloadOf(trackIds));
}

void ZelTaskManager::addGetAllTrackFailuresTask(qint64 listener)
{
    queueRequest(ttGetAllTrackFailures, listener, QByteArray());
}

void ZelTaskManager::addEraseAllTrackFailureTask(qint64 listener)
{
    queueRequest(ttEraseAllTrackFailure, listener, QByteArray());
}

// Shares its type with addEraseAllTrackFailureTask(), which sends an empty payload; the ids
// written here are what limits the request to some tracks.
void ZelTaskManager::addEraseTrackFailuresTask(const QList<qint64> &trackIds, qint64 listener)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    zelWriteList(stream, trackIds);
    queueRequest(ttEraseAllTrackFailure, listener, payload);
}

void ZelTaskManager::addGetTrackFailuresInfoTask(qint64 listener)
{
    queueRequest(ttGetTrackFailuresInfo, listener, QByteArray());
}
