#include "zellisttaskhandlers.h"

#include "logger.h"
#include "sprogressstate.h"
#include "zelcategorytype.h"
#include "zeldbmediaservercontroller.h"
#include "zeleditedlistitem.h"
#include "zelmediadb.h"
#include "zelplaylist.h"
#include "zelplaylistentry.h"
#include "zelstream.h"
#include "zeltagfields.h"
#include "zeltask.h"
#include "zeltasktype.h"
#include "zeltrackfailure.h"
#include "zeltrackref.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

using TaskContext = ZelTaskManager::TaskContext;

// The bytes a failure takes in a reply with its content: id, the two texts
// (a 32-bit length and two bytes a character), the content (a 32-bit length
// and its bytes) and the size.
qint64 failureBytes(const ZelTrackFailure &failure, qint64 contentSize)
{
    return 8 + 4 + 2 * qint64(failure.description.size()) + 4 + 2 * qint64(failure.fileName.size()) + 4
        + contentSize + 8;
}

} // namespace

void ZelListTaskHandlers::install(ZelTaskManager *manager)
{
    manager->setHandler(ttGetLibrariesInfoSummary, &ZelListTaskHandlers::getLibrariesInfoSummary);
    manager->setHandler(ttGetListToEdit, &ZelListTaskHandlers::getListToEdit);
    manager->setHandler(
        ttApplyEditedList, [manager](TaskContext &context) { applyEditedList(manager, context); });
    manager->setHandler(
        ttUpdatePlaylist, [manager](TaskContext &context) { updatePlaylist(manager, context); });
    manager->setHandler(
        ttRemovePlaylist, [manager](TaskContext &context) { removePlaylist(manager, context); });
    manager->setHandler(ttGetAllTrackFailures, [manager](TaskContext &context) {
        context.out() << manager->getTrackFailures(false);
        context.reply();
    });
    manager->setHandler(ttGetTrackFailuresInfo, [manager](TaskContext &context) {
        context.out() << manager->getTrackFailures(true);
        context.reply();
    });
    // No reply: the manager ends the task once the handler returns. Without
    // a payload every failure goes; with a list of track ids, only theirs.
    manager->setHandler(ttEraseAllTrackFailure, [](TaskContext &context) {
        if (context.in().atEnd()) {
            context.db()->eraseAllTrackFailures();
            return;
        }
        QList<qint64> tracks;
        zelReadList(context.in(), tracks);
        if (context.in().status() != QDataStream::Ok) {
            Logger::error(QStringLiteral("ttEraseAllTrackFailure: the list of tracks cannot be read; "
                                         "no failure is erased"));
            return;
        }
        for (const qint64 track : std::as_const(tracks))
            context.db()->eraseTrackFailures(track);
    });
}

QList<ZelTrackFailure> ZelListTaskHandlers::trackFailures(ZelMediaDb &db, bool infoOnly, qint64 limit)
{
    QList<ZelTrackFailure> failures;
    // The list's own count.
    qint64 total = 4;
    for (ZelTrackFailure failure : db.getAllTrackFailures()) {
        const ZelTrack track = db.getTrack(failure.idTrack);
        const QString path = track.FilePath + QLatin1Char('/') + track.FileName;
        // Only a regular file: opening a FIFO would block this thread, and a
        // device has no end.
        if (!QFileInfo(path).isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        failure.fileName = track.FileName;
        failure.size = file.size();
        const qint64 bytes = failureBytes(failure, failure.size);
        if (total + bytes > limit) {
            Logger::warning(
                QStringLiteral("ZelListTaskHandlers::trackFailures(): the file of track %1 (%2 bytes) "
                               "would take the reply past %3 bytes; it is listed without its content "
                               "and ends the list")
                    .arg(failure.idTrack)
                    .arg(failure.size)
                    .arg(limit));
            failures.append(failure);
            break;
        }
        if (!infoOnly)
            failure.content = file.read(failure.size);
        total += bytes;
        failures.append(failure);
    }
    return failures;
}

bool ZelListTaskHandlers::playlistsHoldAnyTrack(ZelMediaDb &db, const QSet<qint64> &tracks)
{
    if (tracks.isEmpty())
        return false;
    for (const ZelPlaylist &playlist : db.getPlaylists()) {
        for (const ZelPlaylistEntry &entry : playlist.entries) {
            if ((entry.typeCode() == 1 || entry.typeCode() == 3) && tracks.contains(entry.idEntry()))
                return true;
        }
    }
    return false;
}

bool ZelListTaskHandlers::playlistsHoldStation(ZelMediaDb &db, qint64 idRadio)
{
    for (const ZelPlaylist &playlist : db.getPlaylists()) {
        for (const ZelPlaylistEntry &entry : playlist.entries) {
            if (entry.typeCode() == 2 && entry.idEntry() == idRadio)
                return true;
        }
    }
    return false;
}

QString ZelListTaskHandlers::deletablePlaylistFile(const QString &fileName, const QStringList &libraryFolders)
{
    if (fileName.isEmpty())
        return QString();
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QFileInfo target(canonical);
    const QString suffix = target.suffix().toLower();
    if (!target.isFile() || (suffix != QLatin1String("m3u") && suffix != QLatin1String("m3u8")))
        return QString();
    for (const QString &folder : libraryFolders) {
        if (folder.isEmpty())
            continue;
        QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (canonical.startsWith(root))
            return canonical;
    }
    return QString();
}

void ZelListTaskHandlers::getLibrariesInfoSummary(TaskContext &context)
{
    Logger::message(QStringLiteral("Get Libraries Info Summary."));
    qint64 idLibrary = -1;
    // A request without an id asks for every library.
    if (!context.in().atEnd())
        context.in() >> idLibrary;
    QStringList header;
    QList<QStringList> rows;
    context.db()->getLibrarySummary(idLibrary, header, rows);
    context.out() << header;
    zelWriteList(context.out(), rows);
    context.reply();
}

void ZelListTaskHandlers::getListToEdit(TaskContext &context)
{
    Logger::message(QStringLiteral("Get List To Edit."));
    QString kind;
    context.in() >> kind;
    // An empty kind names no list; any other unknown kind is refused by the
    // database with an error line, and both answer an empty list.
    const QList<ZelEditedListItem> entries
        = kind.isEmpty() ? QList<ZelEditedListItem>() : context.db()->getListEntries(kind);
    context.out() << entries;
    context.reply();
}

void ZelListTaskHandlers::applyEditedList(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Apply Edited List."));
    QString kind;
    QList<ZelEditedListItem> items;
    context.in() >> kind >> items;
    // A list that ends inside an entry would apply the part read: an entry
    // whose name is cut off is renamed to no name.
    if (context.in().status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral("ZelListTaskHandlers::applyEditedList(): the edited list cannot be "
                                       "read whole; nothing is changed"));
        context.drop();
        return;
    }
    // The empty reply is ready now and leaves once the handler returns, after
    // the start message and before the stop message.
    context.replyEmpty();

    manager->startAbstractProgress(QStringLiteral("Updating DB..."));
    manager->flushTasks();

    ZelMediaDb &db = *context.db();
    db.beginTransaction();
    const QSet<qint64> changed = db.changeListEntry(kind, items);
    // Their files are to say what the list says now: the next tag write-back
    // writes the fields of this kind into every track whose entry was
    // renamed, merged or removed (a genre with the tracks below it, whose
    // files name it as their genre), and nothing else of them.
    const quint32 fields = ZelTagFields::ofListKind(kind);
    for (const qint64 id : changed)
        db.markTrackForWriteBack(id, fields);
    db.commitTransaction();

    // The tracks went out of the UPnP tree before they changed; they come
    // back now that the change is committed.
    ZelDbMediaServerController *upnp = ZelDbMediaServerController::instance();
    for (const qint64 id : changed)
        upnp->addTrack(ZelTrackRef(&db, id));
    if (playlistsHoldAnyTrack(db, changed))
        upnp->updateCategory(ctPlaylists);

    // Station genres are among the values edited: a genre that only stations
    // name changes no track, and its stations still stood under the old name.
    if (!changed.isEmpty() || (kind == QLatin1String("genre") && !items.isEmpty())) {
        Logger::message(QStringLiteral("Updating all libraries in the frontend after list editing"));
        upnp->updateCategory(ctRadios);
        context.withTaskUnlocked(
            [manager] { manager->smProgressStateChanged(sProgressState(4, 0, QString(), QByteArray())); });
    }
    manager->stopAbstractProgress();
}

void ZelListTaskHandlers::updatePlaylist(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Update playlist."));
    ZelPlaylist playlist;
    context.in() >> playlist;
    // A playlist that ends inside its entries would be stored without the
    // entries cut off.
    if (context.in().status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral("ZelListTaskHandlers::updatePlaylist(): the playlist cannot be read "
                                       "whole; nothing is changed"));
        context.drop();
        return;
    }
    ZelMediaDb &db = *context.db();
    db.beginTransaction();
    db.updatePlaylist(playlist);
    db.commitTransaction();
    answerPlaylists(manager, context);
}

void ZelListTaskHandlers::removePlaylist(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Remove playlist."));
    qint64 idPlaylist = -1;
    bool deleteFile = false;
    context.in() >> idPlaylist;
    if (!context.in().atEnd())
        context.in() >> deleteFile;
    ZelMediaDb &db = *context.db();

    if (deleteFile) {
        // The file name came from a peer with the playlist: only a playlist
        // file inside a library is the user's to delete this way.
        const QString stored = db.getPlaylist(idPlaylist).FileName;
        QStringList folders;
        for (const ZelLibrary &library : db.getLibraries(true).toList())
            folders.append(library.Path);
        const QString file = deletablePlaylistFile(stored, folders);
        if (file.isEmpty()) {
            if (!stored.isEmpty())
                Logger::warning(
                    QStringLiteral("ZelListTaskHandlers::removePlaylist(): \"%1\" is not a playlist "
                                   "file inside a library; it is not deleted")
                        .arg(stored));
        } else if (!QFile::remove(file)) {
            Logger::warning(
                QStringLiteral("ZelListTaskHandlers::removePlaylist(): cannot delete \"%1\"").arg(file));
        }
    }

    db.beginTransaction();
    db.deletePlaylist(idPlaylist);
    db.commitTransaction();
    answerPlaylists(manager, context);
}

void ZelListTaskHandlers::answerPlaylists(ZelTaskManager *manager, TaskContext &context)
{
    context.out() << context.db()->getPlaylists();
    // The playlists are stored: the frontend has its answer before the
    // published tree follows them.
    context.replyNow();

    manager->startAbstractProgress(QStringLiteral("Updating UPnP..."));
    manager->flushTasks();
    ZelDbMediaServerController::instance()->updateCategory(ctPlaylists);
    manager->stopAbstractProgress();
}
