#include "zeltracktaskhandlers.h"

#include "logger.h"
#include "nametemplate.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zeldbmediaservercontroller.h"
#include "zelfulltrackinfo.h"
#include "zellisttaskhandlers.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zelnativemediawatcher.h"
#include "zelsearchmedia.h"
#include "zelsearchmediaqueue.h"
#include "zelsearchmediatask.h"
#include "zelstream.h"
#include "zeltagfields.h"
#include "zeltask.h"
#include "zeltasktype.h"
#include "zelthreadbody.h"
#include "zeltracklinks.h"
#include "zeltrackref.h"
#include "zeltracksquery.h"
#include "zeltracksupdater.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using TaskContext = ZelTaskManager::TaskContext;

// How long the folder watcher looks away from a file the server itself is
// about to change, so the change is not taken for the user's.
constexpr int ownChangeMs = 3000;

template <typename T> void writeAll(QDataStream &out, ZelQueryResult<T> result)
{
    zelWriteList(out, result.toList());
}

void queueScan(int action, const QString &path, bool recursive, bool finalReport,
    const std::function<void(ZelSearchMediaTask &)> &fill = nullptr)
{
    ZelSearchMediaTask task(action, path, recursive, finalReport);
    if (fill)
        fill(task);
    ZelSearchMediaQueue::instance()->addTask(task);
}

// A record's first genre is new when the frontend typed a name the database
// does not know yet: no id, but a name.
bool isNewGenre(const ZelGenre &genre)
{
    return genre.id == -1 && !genre.Name.isEmpty();
}

// The genre path of an edit that introduces a genre: a new genre, optionally
// followed by a new sub-genre; nothing else.
bool hasNewGenrePath(const ZelFullTrackInfo &record)
{
    if (record.genres.isEmpty() || !isNewGenre(record.genres.first()))
        return false;
    return record.genres.size() < 2 || isNewGenre(record.genres.at(1));
}

QStringList genreNames(const QList<ZelGenre> &genres)
{
    QStringList names;
    for (const ZelGenre &genre : genres)
        names.append(genre.Name);
    return names;
}

// The genres tracks name, each followed by the genres above it that no track
// names directly: a track's genre path runs through them, and the frontend
// shows them by name.
QList<ZelGenre> genresWithTheirParents(ZelMediaDb &db, QList<ZelGenre> genres)
{
    QSet<qint64> listed;
    for (const ZelGenre &genre : qAsConst(genres))
        listed.insert(genre.id);
    // The list grows while it is walked: a parent added is looked at in turn.
    for (qsizetype i = 0; i < genres.size(); ++i) {
        const qint64 idParent = genres.at(i).idParent;
        if (idParent < 0 || listed.contains(idParent))
            continue;
        const ZelGenre parent = db.getGenre(idParent);
        listed.insert(idParent);
        if (parent.id >= 0)
            genres.append(parent);
    }
    return genres;
}

ZelFullTrackInfo readFullTrack(ZelMediaDb &db, qint64 id)
{
    return db.getFullTrackInfo(ZelTrack(id));
}

// The stored row that storing a name of an edit renames: the row of its id,
// or for a name without one the row of its name template, when that row is
// spelled otherwise ("the beatles" typed as "The Beatles"). Every track that
// names the row takes the new spelling. -1 when no stored row is renamed.
template <typename T, typename Get>
qint64 respelledRow(ZelMediaDb &db, const T &record, const QString &table, Get stored)
{
    if (record.Name.isEmpty())
        return -1;
    T row = record.id == -1 ? T() : stored(record.id);
    if (row.id == -1) {
        const QString templ = nameTemplate(record.Name);
        if (templ.isEmpty())
            return -1;
        row = db.getByTemplate<T>(table, QStringLiteral("Template"), templ);
    }
    return row.id != -1 && row.Name != record.Name ? row.id : -1;
}

// The tracks filed under a name that an edit's record renames, besides the
// record's own: they are filed under the old spelling until they are placed
// again.
QList<qint64> tracksOfRespelledNames(ZelMediaDb &db, const ZelFullTrackInfo &record)
{
    QList<qint64> tracks;
    const auto add = [&](const char *kind, qint64 row) {
        if (row != -1)
            tracks += db.getTracksOfListEntry(QLatin1String(kind), row);
    };
    const auto artist = [&db](qint64 id) { return db.getArtist(id); };
    for (const ZelArtist &each : record.artists)
        add("artist", respelledRow(db, each, QStringLiteral("Artist"), artist));
    add("artist", respelledRow(db, record.albumArtist, QStringLiteral("Artist"), artist));
    add("composer", respelledRow(db, record.composer, QStringLiteral("Composer"), [&db](qint64 id) {
        return db.getComposer(id);
    }));
    add("grouping", respelledRow(db, record.grouping, QStringLiteral("Grouping"), [&db](qint64 id) {
        return db.getGrouping(id);
    }));
    add("conductor", respelledRow(db, record.conductor, QStringLiteral("Conductor"), [&db](qint64 id) {
        return db.getConductor(id);
    }));
    add("orchestra", respelledRow(db, record.orchestra, QStringLiteral("Orchestra"), [&db](qint64 id) {
        return db.getOrchestra(id);
    }));
    for (const ZelInstrument &each : record.instruments)
        add("instrument", respelledRow(db, each, QStringLiteral("Instrument"), [&db](qint64 id) {
            return db.getInstrument(id);
        }));
    return tracks;
}

// The tracks of the stored album an edit's record is written into, when the
// write changes the album row or its album artist, which all of the album's
// tracks share: when it changes what the tree files them by (the album's
// name, folder, library, compilation mark or album artist) every one of them
// moves in the tree, and when it changes what their files say (name, year,
// totals, compilation and gapless marks, album artist) every one of them is
// due to be written. The album is found as the edit finds it. Each album's
// tracks are read once per edit, however many records name it: an album of
// thousands of tracks edited whole would otherwise be read once per track.
class AlbumTracks
{
public:
    explicit AlbumTracks(ZelMediaDb &db)
        : m_db(db)
    { }

    const QList<qint64> &of(qint64 idAlbum)
    {
        auto it = m_tracks.find(idAlbum);
        if (it == m_tracks.end()) {
            QList<qint64> ids;
            for (const ZelTrack &track : m_db.getTrackFromAlbum(idAlbum, -1, false).toList())
                ids.append(track.id);
            it = m_tracks.insert(idAlbum, ids);
        }
        return it.value();
    }

    QList<qint64> rewrittenBy(const ZelFullTrackInfo &record, bool wholeAlbum)
    {
        qint64 idAlbum = record.album.id;
        if (idAlbum < 0 && wholeAlbum)
            idAlbum = record.track.idAlbum;
        if (idAlbum < 0 && !record.album.Name.isEmpty())
            idAlbum = m_db.findAlbum(record.albumArtist.Name, record.album, false).id;
        if (idAlbum < 0)
            return {};
        const ZelAlbum stored = m_db.getAlbum(idAlbum);
        if (stored.id == -1)
            return {};
        const ZelAlbum &edited = record.album;
        // The gapless mark as the files hold it: only the album's own bits.
        const bool changes = stored.Name != edited.Name || stored.Path != edited.Path
            || stored.idLibrary != edited.idLibrary || stored.Compilation != edited.Compilation
            || stored.Year != edited.Year || stored.TracksTotal != edited.TracksTotal
            || stored.DiscsTotal != edited.DiscsTotal
            || (stored.Gapless & ZelAlbum::gfAlbumMask) != (edited.Gapless & ZelAlbum::gfAlbumMask)
            || m_db.getAlbumArtist(idAlbum).Name != record.albumArtist.Name;
        return changes ? of(idAlbum) : QList<qint64>();
    }

private:
    ZelMediaDb &m_db;
    QHash<qint64, QList<qint64>> m_tracks;
};

// A track that an edit moves into another stored album (picked from the list
// or typed) joins that album as it is: its year, totals, compilation flag and
// gapless mark stay unless the edit changed them, that is unless the record
// carries other values than the album the track leaves, which the editor
// showed. The editor sends the values of the album left, and written as they
// came they overwrote the album's own, which every file of it then lost (and
// a compilation flag set so took the album's artist away).
void keepJoinedAlbumValues(ZelAlbum &edited, const ZelAlbum &left, const ZelAlbum &joined)
{
    if (edited.Compilation == left.Compilation)
        edited.Compilation = joined.Compilation;
    if (edited.Year == left.Year)
        edited.Year = joined.Year;
    if (edited.TracksTotal == left.TracksTotal)
        edited.TracksTotal = joined.TracksTotal;
    if (edited.DiscsTotal == left.DiscsTotal)
        edited.DiscsTotal = joined.DiscsTotal;
    if ((edited.Gapless & ZelAlbum::gfAlbumMask) == (left.Gapless & ZelAlbum::gfAlbumMask))
        edited.Gapless = joined.Gapless;
}

} // namespace

void ZelTrackTaskHandlers::install(ZelTaskManager *manager)
{
    manager->setHandler(ttGetTrack, &ZelTrackTaskHandlers::getTrack);
    manager->setHandler(ttGetTracks, &ZelTrackTaskHandlers::getTracks);
    manager->setHandler(ttUpdateTracks, [manager](TaskContext &context) { updateTracks(manager, context); });
    manager->setHandler(ttAddTracks, &ZelTrackTaskHandlers::addTracks);
    manager->setHandler(ttGetDbItems, &ZelTrackTaskHandlers::getDbItems);
    manager->setHandler(ttSearchPath, &ZelTrackTaskHandlers::searchPath);
    manager->setHandler(ttRescanLibrary, &ZelTrackTaskHandlers::rescanLibrary);
    manager->setHandler(ttGetLibraries, &ZelTrackTaskHandlers::getLibraries);
    manager->setHandler(ttGetLibrary, &ZelTrackTaskHandlers::getLibrary);
    manager->setHandler(
        ttUpdateLibrary, [manager](TaskContext &context) { updateLibrary(manager, context); });
    manager->setHandler(ttRemoveLibrary, &ZelTrackTaskHandlers::removeLibrary);
    manager->setHandler(ttRemoveTracks, &ZelTrackTaskHandlers::removeTracks);
    manager->setHandler(ttGetTracksForUpdate, &ZelTrackTaskHandlers::getTracksForUpdate);
    manager->setHandler(ttEmbedTagsToTracks, &ZelTrackTaskHandlers::embedTagsToTracks);
    manager->setHandler(ttGetFullTrackInfos, &ZelTrackTaskHandlers::getFullTrackInfos);
    manager->setHandler(ttGetTracksByIds, &ZelTrackTaskHandlers::getTracksByIds);
}

bool ZelTrackTaskHandlers::isAudioFileName(const QString &fileName)
{
    return ZelSearchMedia::isAudioFile(fileName);
}

QStringList ZelTrackTaskHandlers::movableFiles(const QStringList &files)
{
    QStringList accepted;
    for (const QString &file : files) {
        const QFileInfo info(file);
        // A symbolic link is judged by what it points at: moving deletes the
        // link's target only if that is a regular audio file as well.
        if (QDir::isAbsolutePath(file) && info.exists() && info.isFile() && isAudioFileName(file)
            && isAudioFileName(info.canonicalFilePath())) {
            accepted.append(file);
        } else {
            Logger::warning(
                QStringLiteral("Not moving \"%1\": not an existing audio file given by its full path")
                    .arg(file));
        }
    }
    return accepted;
}

namespace {

// Files of removed track rows by track id, with the time they were removed.
// Entries that no file removal asked for within the time are dropped, so the
// list stays small when tracks are only taken out of the library.
struct RemovedTrackFiles
{
    static constexpr qint64 keepMs = 10 * 60 * 1000;
    QMutex mutex;
    QHash<qint64, QPair<QString, qint64>> files;

    void dropOld(qint64 now)
    {
        for (auto it = files.begin(); it != files.end();) {
            if (now - it.value().second > keepMs)
                it = files.erase(it);
            else
                ++it;
        }
    }
};

RemovedTrackFiles &removedTrackFiles()
{
    static RemovedTrackFiles removed;
    return removed;
}

} // namespace

void ZelTrackTaskHandlers::rememberRemovedTrackFile(qint64 idTrack, const QString &path)
{
    RemovedTrackFiles &removed = removedTrackFiles();
    QMutexLocker locker(&removed.mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    removed.dropOld(now);
    removed.files.insert(idTrack, qMakePair(path, now));
}

QString ZelTrackTaskHandlers::takeRemovedTrackFile(qint64 idTrack)
{
    RemovedTrackFiles &removed = removedTrackFiles();
    QMutexLocker locker(&removed.mutex);
    removed.dropOld(QDateTime::currentMSecsSinceEpoch());
    return removed.files.take(idTrack).first;
}

void ZelTrackTaskHandlers::getTrack(TaskContext &context)
{
    Logger::message(QStringLiteral("ttGetTrack."));
    ZelTrack request;
    context.in() >> request;
    ZelMediaDb &db = *context.db();
    context.out() << db.getFullTrackInfo(db.getTrack(request.id));
    context.reply();
}

void ZelTrackTaskHandlers::getTracks(TaskContext &context)
{
    Logger::message(QStringLiteral("ttGetTracks."));
    ZelTracksQuery query;
    context.in() >> query;
    ZelMediaDb &db = *context.db();
    const qint64 idLibrary = query.library.id;

    // Each id is answered once, in the order it first appears: a request
    // naming the same id many times must not multiply the reply until memory
    // runs out. The query itself goes back exactly as sent.
    QList<ZelFullTrackInfo> result;
    QSet<qint64> answered;
    for (const qint64 id : qAsConst(query.ids)) {
        if (answered.contains(id))
            continue;
        answered.insert(id);
        Logger::message(QStringLiteral("Get track list for lib #") + QString::number(id));
        ZelQueryResult<ZelTrack> tracks;
        if (id == -1)
            tracks = db.getTracks(idLibrary);
        else if (query.flags & ZelTracksQuery::qfGenre)
            tracks = db.getTracksByGenre(id, idLibrary);
        else if (query.flags & ZelTracksQuery::qfArtist)
            tracks = db.getTracksByArtist(id, idLibrary);
        else if (query.flags & ZelTracksQuery::qfAlbum)
            tracks = db.getTrackFromAlbum(id, idLibrary, false);
        else if (query.flags & ZelTracksQuery::qfComposer)
            tracks = db.getTracksByComposer(id, idLibrary);
        else if (query.flags & ZelTracksQuery::qfGrouping)
            tracks = db.getTracksByGrouping(id, idLibrary);
        else
            tracks = db.getTracks(idLibrary);
        Logger::debug(QStringLiteral("Query executed"));
        const QList<ZelFullTrackInfo> full = db.getFullTrackInfos(tracks);
        Logger::message(QStringLiteral("Full tracks got: ") + QString::number(full.size()));
        result.append(full);
        Logger::debug(QStringLiteral("Full tracks serialized"));
    }

    Logger::debug(QStringLiteral("Serialize all tracks"));
    context.out() << result << query;
    context.reply();
    Logger::debug(QStringLiteral("Oute size: ") + QString::number(context.task()->dataSize()));
}

void ZelTrackTaskHandlers::updateTracks(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Update tracks."));
    QList<ZelFullTrackInfo> records;
    context.in() >> records;
    // A list that ends inside a record would store the part read as the
    // track's new state: no title, no album, no artists.
    if (context.in().status() != QDataStream::Ok) {
        Logger::warning(QStringLiteral("ZelTrackTaskHandlers::updateTracks(): the edited tracks cannot be "
                                       "read whole; nothing is changed"));
        context.drop();
        return;
    }
    ZelMediaDb &db = *context.db();
    ZelDbMediaServerController *upnp = ZelDbMediaServerController::instance();
    ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();

    // A statement the database refuses undoes the whole edit; a value this
    // code refuses (an album artist without a name) does not.
    const quint64 refusedBefore = ZelMediaDb::refusedStatementCount();
    db.beginTransaction();
    manager->startAbstractProgress(QStringLiteral("Updating tracks..."));
    manager->flushTasks();

    // First pass: which tracks the edit touches. A record that introduces a
    // genre widens the set to the other tracks of its album, whose category
    // entries in the UPnP tree change with it. The genre of the first record
    // is given to every record only when all of them introduce the same new
    // genre path; records that introduce different genres each keep theirs.
    QList<qint64> trackIds;
    QSet<qint64> trackIdSet;
    const auto addTrackId = [&](qint64 id) {
        if (!trackIdSet.contains(id)) {
            trackIdSet.insert(id);
            trackIds.append(id);
        }
    };
    AlbumTracks albumTracks(db);
    QSet<qint64> albumsSeen;
    bool newGenres = !records.isEmpty();
    const QStringList firstGenreNames
        = records.isEmpty() ? QStringList() : genreNames(records.first().genres);
    for (const ZelFullTrackInfo &record : qAsConst(records)) {
        addTrackId(record.track.id);
        if (!hasNewGenrePath(record) || genreNames(record.genres) != firstGenreNames)
            newGenres = false;
        const qint64 idAlbum = record.track.idAlbum;
        if (!record.genres.isEmpty() && isNewGenre(record.genres.first()) && idAlbum != -1
            && !albumsSeen.contains(idAlbum)) {
            albumsSeen.insert(idAlbum);
            for (const qint64 id : albumTracks.of(idAlbum))
                addTrackId(id);
        }
    }

    // The edit covers a whole album when every record is of one album and
    // every track of that album is among the records.
    bool sameAlbum = !records.isEmpty();
    QSet<qint64> recordIds;
    for (const ZelFullTrackInfo &record : qAsConst(records)) {
        recordIds.insert(record.track.id);
        if (record.track.idAlbum != records.first().track.idAlbum)
            sameAlbum = false;
    }
    if (sameAlbum) {
        const QList<qint64> &album = albumTracks.of(records.first().track.idAlbum);
        sameAlbum
            = std::all_of(album.cbegin(), album.cend(), [&](qint64 id) { return recordIds.contains(id); });
    }

    // A name or an album spelled anew in the edit is a stored row that other
    // tracks share; they move in the tree with the edited ones, and their
    // files, which hold the name or the album's fields too, may be due to be
    // written with them.
    for (const ZelFullTrackInfo &record : qAsConst(records)) {
        if (record.track.Deleted)
            continue;
        for (const qint64 id : tracksOfRespelledNames(db, record))
            addTrackId(id);
        for (const qint64 id : albumTracks.rewrittenBy(record, sameAlbum))
            addTrackId(id);
    }

    // Every touched track as it is stored before the edit: what the edit
    // changes in it is what its file is due to be given.
    QHash<qint64, ZelFullTrackInfo> before;
    for (const qint64 id : qAsConst(trackIds))
        before.insert(id, readFullTrack(db, id));

    for (const qint64 id : qAsConst(trackIds))
        upnp->removeTrack(ZelTrackRef(&db, id));

    // The reply lists the records in their order (a removed one as it came,
    // the others as stored), then the other tracks touched.
    QList<QPair<qint64, ZelFullTrackInfo>> replyOrder;
    QSet<qint64> done;
    QSet<qint64> removed;
    // Files of removed rows, remembered for a file removal once the removal
    // is committed.
    QList<QPair<qint64, QString>> removedFiles;
    bool haveFirstGenres = false;
    QList<ZelGenre> firstGenres;
    bool rowsDeleted = false;
    for (ZelFullTrackInfo record : qAsConst(records)) {
        ZelTrack &track = record.track;
        if (track.Deleted) {
            // Only the row goes; the file stays on the disk, unless the file
            // removal that may follow asks for it.
            replyOrder.append(qMakePair(qint64(-1), record));
            done.insert(track.id);
            removed.insert(track.id);
            watcher->ignoreChanges(track.FilePath, ownChangeMs);
            const ZelTrack stored = db.getTrack(track.id);
            const bool deleted = db.deleteTrack(track.id);
            rowsDeleted = rowsDeleted || deleted;
            if (deleted && stored.id != -1 && !stored.FilePath.isEmpty() && !stored.FileName.isEmpty()) {
                removedFiles.append(
                    qMakePair(stored.id, stored.FilePath + QLatin1Char('/') + stored.FileName));
            }
            continue;
        }
        // Which file a row stands for is the scanner's word, not the peer's:
        // the tag write-back writes into that file and a file removal deletes
        // it. An edit keeps the stored location, and a record of a track that
        // is not stored is not written (it would insert a row naming any file).
        const ZelTrack stored = db.getTrack(track.id);
        if (stored.id == -1) {
            Logger::warning(
                QStringLiteral("ZelTrackTaskHandlers::updateTracks(): track #%1 is not stored, edit ignored")
                    .arg(track.id));
            done.insert(track.id);
            removed.insert(track.id);
            continue;
        }
        track.FilePath = stored.FilePath;
        track.FileName = stored.FileName;
        // The size is the server's too, and not on the wire: a record comes
        // with 0, which would wipe the WAV size a stream of the track stored.
        track.Size = stored.Size;
        // The mark is the server's: it is set below from what the edit
        // changes, and a mark the track holds stays whatever the peer sent.
        track.NeedToUpdate = stored.NeedToUpdate;
        // Later records take the genres as the first one stored them, so the
        // new genre is created once.
        if (newGenres && haveFirstGenres)
            record.genres = firstGenres;
        if (track.idAlbum != -1 && record.album.id < 0 && sameAlbum)
            record.album.id = track.idAlbum;
        bool joinsStoredAlbum = record.album.id >= 0;
        if (record.album.id < 0) {
            record.album.id = db.findOrCreateAlbum(record.albumArtist.Name, record.album, false, false).id;
            joinsStoredAlbum = record.album.id >= 0;
            if (!joinsStoredAlbum)
                record.album.id = db.findOrCreateAlbum(record.albumArtist.Name, record.album, true, false).id;
        }
        if (joinsStoredAlbum && record.album.id != stored.idAlbum) {
            const ZelAlbum joined = db.getAlbum(record.album.id);
            if (joined.id != -1)
                keepJoinedAlbumValues(record.album, before.value(track.id).album, joined);
        }
        watcher->ignoreChanges(track.FilePath + QLatin1Char('/') + track.FileName, ownChangeMs);
        db.updateFullTrackInfo(record);
        if (!haveFirstGenres) {
            haveFirstGenres = true;
            firstGenres = record.genres;
        }
        replyOrder.append(qMakePair(track.id, ZelFullTrackInfo()));
        done.insert(track.id);
    }

    // Each touched track's file is due to be given what the edit changed in
    // it, and only that: a year edited from one track reaches the files of
    // its album as their year, while their pictures, titles and every tag
    // the library does not hold stay as they are.
    for (const qint64 id : qAsConst(trackIds)) {
        if (removed.contains(id))
            continue;
        const quint32 fields = ZelTagFields::changed(before.value(id), readFullTrack(db, id));
        if (fields != 0)
            db.markTrackForWriteBack(id, fields);
    }

    manager->flushTasks();
    db.removeOrphanPlaylistEntries(false);
    bool committed = ZelMediaDb::refusedStatementCount() == refusedBefore && db.commitTransaction();
    QList<ZelFullTrackInfo> reply;
    if (committed) {
        for (const auto &file : qAsConst(removedFiles))
            rememberRemovedTrackFile(file.first, file.second);
        for (const auto &entry : qAsConst(replyOrder))
            reply.append(entry.first == -1 ? entry.second : readFullTrack(db, entry.first));
    } else {
        if (db.hasOpenTransaction())
            db.rollbackTransaction();
        Logger::error(
            QStringLiteral("ZelTrackTaskHandlers::updateTracks(): the database refused a write; the "
                           "edit of %1 track(s) is not stored")
                .arg(records.size()));
        // Nothing of the edit is in the file: every touched track is answered
        // and published as it is stored.
        reply.clear();
        done.clear();
        removed.clear();
        for (const qint64 id : qAsConst(trackIds)) {
            if (db.getTrack(id).id == -1)
                removed.insert(id);
        }
    }

    // The tree and the reply read the records as the file now holds them.
    for (const qint64 id : qAsConst(trackIds)) {
        // A removed row would be read back as an empty record and published
        // as a nameless track.
        if (removed.contains(id))
            continue;
        upnp->addTrack(ZelTrackRef(&db, id));
        if (!done.contains(id))
            reply.append(readFullTrack(db, id));
    }
    // The published playlists hold a track's texts as they were when they
    // were filled, and the entries of removed rows, which the stored
    // playlists lost.
    if (committed && (rowsDeleted || ZelListTaskHandlers::playlistsHoldAnyTrack(db, trackIdSet)))
        upnp->updateCategory(ctPlaylists);
    manager->stopAbstractProgress();
    context.out() << reply;
    context.reply();
}

void ZelTrackTaskHandlers::addTracks(TaskContext &context)
{
    Logger::message(QStringLiteral("Add tracks."));
    QStringList files;
    ZelLibrary library;
    bool move = false;
    // The file list is read with the capped reservation: Qt's own list
    // reader reserves whatever count the peer announces.
    zelReadList(context.in(), files);
    context.in() >> library >> move;
    if (move)
        files = movableFiles(files);
    queueScan(4, QString(), false, true, [&](ZelSearchMediaTask &task) {
        task.idLibrary = library.id;
        task.files = files;
        task.moveFiles = move;
    });
    context.replyEmpty();
}

void ZelTrackTaskHandlers::getDbItems(TaskContext &context)
{
    Logger::message(QStringLiteral("ttGetDbItems."));
    ZelDbItemsQuery query;
    context.in() >> query;
    Logger::message(QStringLiteral("Type: %1 Library: %2 Show unused: %3")
                        .arg(query.type)
                        .arg(query.library.Name)
                        .arg(query.showUnused ? 1 : 0));
    QDataStream &out = context.out();
    out << query;

    ZelMediaDb &db = *context.db();
    const qint64 idLibrary = query.library.id;
    const bool unused = query.showUnused;
    switch (query.type) {
    case 1:
        writeAll(out, db.getAlbums(idLibrary, unused));
        break;
    case 2:
        out << db.getTrackCount(idLibrary);
        break;
    case 3:
        writeAll(out, db.getArtists(idLibrary, unused));
        break;
    case 5:
        writeAll(out, db.getComposers(idLibrary, unused));
        break;
    case 6:
        writeAll(out, db.getConductors(idLibrary, unused));
        break;
    case 7:
        writeAll(out, db.getLibraries(false));
        break;
    case 8:
        writeAll(out, db.getGenres(idLibrary, unused));
        break;
    case 9:
        writeAll(out, db.getGroupings(idLibrary, unused));
        break;
    case 10:
        writeAll(out, db.getInstruments(idLibrary, unused));
        break;
    case 11:
        writeAll(out, db.getOrchestras(idLibrary, unused));
        break;
    case 12:
        zelWriteList(out, db.getPlaylists());
        break;
    case 13:
        zelWriteList(out, db.getRadios());
        break;
    default:
        // Artists/Albums, none, Libraries and above: the query alone.
        break;
    }
    context.reply();
}

void ZelTrackTaskHandlers::searchPath(TaskContext &context)
{
    Logger::message(QStringLiteral("ttSearchPath."));
    // While a scan runs the request is ignored; it never gets a reply.
    if (!ZelSearchMediaQueue::instance()->isIdle())
        return;
    QString path;
    context.in() >> path;
    Logger::message(QStringLiteral("Add media path: %1").arg(path));
    // Libraries are told apart by their folder's path as text: the same
    // folder written with a trailing slash, a doubled slash or a "." or ".."
    // segment became a second library holding every track again, and a
    // file or a path that names nothing became a library of its own.
    const QString folder = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) {
        Logger::warning(
            QStringLiteral("ZelTrackTaskHandlers::searchPath(): \"%1\" is not a folder; no library is added")
                .arg(path));
        return;
    }
    queueScan(1, folder, true, true);
}

void ZelTrackTaskHandlers::rescanLibrary(TaskContext &context)
{
    Logger::message(QStringLiteral("Rescan Library."));
    ZelLibrary library;
    context.in() >> library;
    Logger::message(QStringLiteral("Rescan path: %1").arg(library.Path));
    queueScan(library.id >= 0 ? 3 : 5, library.Path, true, true);
    context.drop();
}

void ZelTrackTaskHandlers::getLibraries(TaskContext &context)
{
    Logger::message(QStringLiteral("Get libraries."));
    const QList<ZelLibrary> libraries = context.db()->getLibraries(false).toList();
    zelWriteList(context.out(), libraries);
    context.reply();
    Logger::message(QStringLiteral("Libs was sent: ") + QString::number(libraries.size()));
}

void ZelTrackTaskHandlers::getLibrary(TaskContext &context)
{
    Logger::message(QStringLiteral("Get library."));
    qint64 id = -1;
    // A request without an id asks for no library.
    if (!context.in().atEnd())
        context.in() >> id;
    context.out() << context.db()->getLibrary(id);
    context.reply();
}

void ZelTrackTaskHandlers::updateLibrary(ZelTaskManager *manager, TaskContext &context)
{
    Logger::message(QStringLiteral("Update library."));
    ZelLibrary library;
    context.in() >> library;
    Logger::message(QStringLiteral("New name: ") + library.Name);
    ZelMediaDb &db = *context.db();
    db.updateLibrary(library);
    writeAll(context.out(), db.getLibraries(false));
    context.replyNow();

    manager->startAbstractProgress(QStringLiteral("Updating UPnP..."));
    manager->flushTasks();
    ZelDbMediaServerController::instance()->updateCategory(ctLibraries);
    // The album folders of Folders are named from the library's name as well.
    ZelDbMediaServerController::instance()->updateCategory(ctFolders);
    manager->stopAbstractProgress();
}

void ZelTrackTaskHandlers::removeLibrary(TaskContext &context)
{
    ZelLibrary library;
    context.in() >> library;
    Logger::message(QStringLiteral("Remove library: ") + QString::number(library.id));
    ZelMediaDb &db = *context.db();
    ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();

    const auto queueRemoval = [](const QString &path, qint64 idLibrary) {
        queueScan(7, path, false, true, [idLibrary](ZelSearchMediaTask &task) {
            task.idLibrary = idLibrary;
            task.removeLibrary = true;
        });
    };
    // Each folder is unwatched before its removal is queued: the queue
    // watches again the libraries that lie inside a removed folder, and an
    // unwatch reaching the watcher after that would take them off again.
    if (library.id == -1) {
        for (const ZelLibrary &each : db.getLibraries(false).toList()) {
            watcher->removeDirectory(each.Path);
            queueRemoval(each.Path, each.id);
        }
    } else {
        // An id that names no library has no folder: unwatch nothing, rather
        // than an empty path, which is a prefix of every folder.
        const ZelLibrary stored = db.getLibrary(library.id);
        if (stored.id != -1 && !stored.Path.isEmpty())
            watcher->removeDirectory(stored.Path);
        queueRemoval(QString(), library.id);
    }
    context.task()->clearData();
    context.drop();
}

void ZelTrackTaskHandlers::removeTracks(TaskContext &context)
{
    QList<ZelFullTrackInfo> records;
    context.in() >> records;
    ZelMediaDb &db = *context.db();
    // The path in the request is the peer's word; the file removed is the one
    // the database holds (or held, when the track edit sent just before
    // removed the row) for the track's id, and nothing for an unknown id.
    for (const ZelFullTrackInfo &record : qAsConst(records)) {
        const ZelTrack stored = db.getTrack(record.track.id);
        QString path = takeRemovedTrackFile(record.track.id);
        if (stored.id != -1 && !stored.FilePath.isEmpty() && !stored.FileName.isEmpty())
            path = stored.FilePath + QLatin1Char('/') + stored.FileName;
        if (!path.isEmpty() && QFileInfo(path).isFile())
            QFile::remove(path);
    }
    context.echo();
}

void ZelTrackTaskHandlers::getTracksForUpdate(TaskContext &context)
{
    ZelLibrary library;
    context.in() >> library;
    writeAll(context.out(), context.db()->getTracksToUpdate(library.id));
    context.reply();
}

void ZelTrackTaskHandlers::embedTagsToTracks(TaskContext &context)
{
    ZelLibrary library;
    context.in() >> library;
    ZelTracksUpdater::instance()->addTracks(context.db()->getTracksToUpdate(library.id).toList());
    context.echo();
}

namespace {

// A large buffer kept from one dump to the next. Fresh memory costs a page
// fault per page, which on these machines is more than writing the bytes;
// a buffer is taken again only once nothing else holds it (the reply went
// out), and dropped when no dump asked for it for a while.
class SpareBuffer
{
public:
    static constexpr int keepMs = 30000;

    // The kept buffer, emptied with its room, or a null one.
    QByteArray take()
    {
        QMutexLocker locker(&m_mutex);
        ++m_generation;
        if (m_buffer.isNull() || !m_buffer.isDetached())
            return QByteArray();
        QByteArray buffer = std::move(m_buffer);
        m_buffer = QByteArray();
        buffer.resize(0);
        return buffer;
    }

    // Keeps bytes (shared, not copied) until the next take(), or until
    // keepMs pass without one; needs the calling thread's event loop.
    void keep(const QByteArray &bytes)
    {
        QMutexLocker locker(&m_mutex);
        m_buffer = bytes;
        const quint64 generation = ++m_generation;
        QTimer::singleShot(keepMs, [this, generation] {
            QMutexLocker locker(&m_mutex);
            if (m_generation == generation)
                m_buffer = QByteArray();
        });
    }

private:
    QMutex m_mutex;
    QByteArray m_buffer;
    quint64 m_generation = 0;
};

SpareBuffer &spareReply()
{
    static SpareBuffer spare;
    return spare;
}

SpareBuffer &spareLinks()
{
    static SpareBuffer spare;
    return spare;
}

// Writes the dump's track rows and builds and writes their links on a
// thread of its own while the handler's thread reads the rows: reading is
// about half of the work, writing the other half. The links come from the
// cache, which any thread may read. A batch whose links the cache cannot
// answer whole needs the handler's database connection: from that batch on
// the thread still writes the rows but no links, and finish() hands the
// tracks whose links are missing back, in order.
class DumpPipeline
{
public:
    // Rows go to out, which nothing else touches until finish().
    DumpPipeline(const ZelMediaDbCache &cache, QDataStream &out)
        : m_cache(cache)
        , m_out(out)
        , m_linkBytes(spareLinks().take())
    {
        m_thread.reset(QThread::create([this] {
            zelEnsureAlternateStack();
            run();
        }));
        m_thread->start();
    }

    ~DumpPipeline() { finish(); }

    void add(QList<ZelTrack> batch)
    {
        QMutexLocker locker(&m_mutex);
        m_queue.append(std::move(batch));
        m_ready.wakeOne();
    }

    // An empty list with room for size rows: one the thread is done with
    // when there is one, so the rows' memory goes round rather than being
    // allocated anew for every batch.
    QList<ZelTrack> emptyBatch(qsizetype size)
    {
        QList<ZelTrack> batch;
        {
            QMutexLocker locker(&m_mutex);
            if (!m_done.isEmpty())
                batch = m_done.takeLast();
        }
        batch.reserve(size);
        return batch;
    }

    // Ends the input and waits for the thread: every row is written then,
    // and the links of the batches returned are not.
    QList<QList<ZelTrackLinks>> finish()
    {
        {
            QMutexLocker locker(&m_mutex);
            m_closed = true;
            m_ready.wakeOne();
        }
        if (m_thread) {
            m_thread->wait();
            m_thread.reset();
        }
        return std::move(m_left);
    }

    // The links the thread wrote, in the stream form; valid after finish().
    const QByteArray &linkBytes() const { return m_linkBytes; }

private:
    void run()
    {
        QDataStream links(&m_linkBytes, QIODevice::WriteOnly);
        links.setVersion(ZEL_STREAM_VERSION);
        bool cached = true;
        for (;;) {
            QList<ZelTrack> tracks;
            {
                QMutexLocker locker(&m_mutex);
                while (m_queue.isEmpty() && !m_closed)
                    m_ready.wait(&m_mutex);
                if (m_queue.isEmpty())
                    return;
                tracks = m_queue.takeFirst();
            }
            QList<ZelTrackLinks> batch(tracks.size());
            for (qsizetype i = 0; i < tracks.size(); ++i) {
                const ZelTrack &track = tracks.at(i);
                m_out << track;
                batch[i].idTrack = track.id;
                batch[i].idAlbum = track.idAlbum;
                batch[i].idLibrary = track.idLibrary;
            }
            if (cached)
                cached = ZelMediaDb::fillCachedTrackLinks(m_cache, batch);
            if (!cached) {
                // Only the ids: the look-ups fill in the rest.
                QList<ZelTrackLinks> ids(batch.size());
                for (qsizetype i = 0; i < batch.size(); ++i) {
                    ids[i].idTrack = batch.at(i).idTrack;
                    ids[i].idAlbum = batch.at(i).idAlbum;
                    ids[i].idLibrary = batch.at(i).idLibrary;
                }
                m_left.append(std::move(ids));
                recycle(std::move(tracks));
                continue;
            }
            for (const ZelTrackLinks &each : qAsConst(batch))
                links << each;
            recycle(std::move(tracks));
        }
    }

    void recycle(QList<ZelTrack> tracks)
    {
        tracks.clear();
        QMutexLocker locker(&m_mutex);
        m_done.append(std::move(tracks));
    }

    const ZelMediaDbCache &m_cache;
    QDataStream &m_out;
    QByteArray m_linkBytes;
    QList<QList<ZelTrackLinks>> m_left; // the thread's until finish()
    std::unique_ptr<QThread> m_thread;
    QMutex m_mutex;
    QWaitCondition m_ready;
    QList<QList<ZelTrack>> m_queue; // guarded by m_mutex
    QList<QList<ZelTrack>> m_done; // written, emptied; guarded by m_mutex
    bool m_closed = false; // guarded by m_mutex
};

} // namespace

void ZelTrackTaskHandlers::getFullTrackInfos(TaskContext &context)
{
    ZelMediaDb &db = *context.db();
    db.mapFileForReading();
    QDataStream &out = context.out();
    // The dump of one library is about as large each time: room for the
    // last one and a little more is made once, in the last one's buffer
    // when it is free again.
    static std::atomic<qsizetype> lastSize { 0 };
    qsizetype room = lastSize.load() + lastSize.load() / 8;
    // The first dump of the process: room by the number of tracks, at more
    // than the 360 bytes or so a track and its links take with the other
    // lists. Room that is never written is never touched either.
    if (room == 0)
        room = qsizetype(db.getTrackCount(-1)) * 512;
    // Moved, not copied: a second reference would make the buffer's first
    // write copy it into fresh memory.
    QByteArray spare = spareReply().take();
    if (!spare.isNull())
        context.useReplyBuffer(std::move(spare));
    context.reserveReply(room);

    Logger::debug(QStringLiteral("Serialize all tracks"));
    // Each row is written as it is read, a batch at a time, on the
    // pipeline's thread; the count, known only at the end, goes in front
    // then. Small batches keep the thread's share after the last row short.
    constexpr qsizetype batchSize = 1024;
    QIODevice *buffer = out.device();
    const qint64 countAt = buffer->pos();
    out << quint32(0);
    quint32 count = 0;
    QList<QList<ZelTrackLinks>> left;
    QByteArray linkBytes;
    {
        DumpPipeline pipeline(db.cache(), out);
        QList<ZelTrack> tracks = pipeline.emptyBatch(batchSize);
        db.forEachTrack(-1, [&](ZelTrack &track) {
            tracks.append(std::move(track));
            if (tracks.size() == batchSize) {
                pipeline.add(std::move(tracks));
                tracks = pipeline.emptyBatch(batchSize);
            }
            ++count;
        });
        if (!tracks.isEmpty())
            pipeline.add(std::move(tracks));
        left = pipeline.finish();
        linkBytes = pipeline.linkBytes();
    }
    const qint64 end = buffer->pos();
    buffer->seek(countAt);
    out << count;
    buffer->seek(end);

    Logger::debug(QStringLiteral("Serialize all track infos"));
    out << count;
    out.writeRawData(linkBytes.constData(), int(linkBytes.size()));
    spareLinks().keep(linkBytes);
    // What the cache could not answer, through the look-ups.
    if (!left.isEmpty())
        Logger::debug(QStringLiteral("Links of %1 batches of tracks looked up").arg(left.size()));
    for (QList<ZelTrackLinks> &links : left) {
        db.fillTrackLinks(links);
        for (const ZelTrackLinks &each : qAsConst(links))
            out << each;
    }
    Logger::debug(QStringLiteral("Serialize all albums"));
    writeAll(out, db.getAlbums(-1, false));
    Logger::debug(QStringLiteral("Serialize all libraries"));
    writeAll(out, db.getLibraries(false));
    Logger::debug(QStringLiteral("Serialize all artists"));
    writeAll(out, db.getArtists(-1, true));
    Logger::debug(QStringLiteral("Serialize all cover arts"));
    writeAll(out, db.getCoverArts());
    Logger::debug(QStringLiteral("Serialize all composers"));
    writeAll(out, db.getComposers(-1, false));
    Logger::debug(QStringLiteral("Serialize all genres"));
    zelWriteList(out, genresWithTheirParents(db, db.getGenres(-1, false).toList()));
    Logger::debug(QStringLiteral("Serialize all groupings"));
    writeAll(out, db.getGroupings(-1, false));
    Logger::debug(QStringLiteral("Serialize all instruments"));
    writeAll(out, db.getInstruments(-1, false));
    Logger::debug(QStringLiteral("Serialize all conductor"));
    writeAll(out, db.getConductors(-1, false));
    Logger::debug(QStringLiteral("Serialize all orchestras"));
    writeAll(out, db.getOrchestras(-1, false));
    context.reply();
    lastSize.store(context.task()->dataSize());
    spareReply().keep(context.task()->payload());
    Logger::debug(QStringLiteral("Test size: ") + QString::number(context.task()->dataSize()));
}

void ZelTrackTaskHandlers::getTracksByIds(TaskContext &context)
{
    // Read as a list: Qt's set reader reserves whatever count the peer
    // announces before reading a single id.
    QList<qint64> requested;
    zelReadList(context.in(), requested);
    const QSet<qint64> ids(requested.cbegin(), requested.cend());
    ZelMediaDb &db = *context.db();
    QList<ZelFullTrackInfo> result;
    for (const qint64 id : qAsConst(ids))
        result.append(readFullTrack(db, id));
    context.out() << result;
    context.reply();
}
