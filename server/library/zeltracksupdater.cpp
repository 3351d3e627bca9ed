#include "zeltracksupdater.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zeldbmediaservercontroller.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"
#include "zelnativemediawatcher.h"
#include "zelstagingcopy.h"
#include "zelstream.h"
#include "zeltag.h"
#include "zeltagchanges.h"
#include "zelthreadbody.h"
#include "zeltrackref.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <unistd.h>

namespace {

const QString embeddingText = QStringLiteral("Embedding tags and images in the tracks");

// The pause wakes this often to see a stop request, which has no event.
constexpr int stopCheckMs = 50;

QString trackPath(const ZelTrack &track)
{
    return track.FilePath + QLatin1Char('/') + track.FileName;
}

} // namespace

ZelTracksUpdater *ZelTracksUpdater::instance()
{
    static QMutex mutex;
    static ZelTracksUpdater *updater = nullptr;
    QMutexLocker locker(&mutex);
    if (!updater) {
        updater = new ZelTracksUpdater;
        updater->start(QThread::InheritPriority);
        updater->setPriority(QThread::LowestPriority);
    }
    return updater;
}

ZelTracksUpdater::ZelTracksUpdater()
{
    setObjectName(QStringLiteral("ZelTracksUpdater"));
}

bool ZelTracksUpdater::isIdle() const
{
    QMutexLocker locker(&m_mutex);
    return m_queue.isEmpty() && !m_writing;
}

void ZelTracksUpdater::addTracks(const QList<ZelTrack> &tracks)
{
    if (tracks.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    m_queue.append(tracks);
    m_total = int(m_queue.size());
    emit changeProgressState(sProgressState(3, 0, embeddingText));
    m_lastPercentage = 0;
    m_done = 0;
    m_queued.wakeAll();
}

void ZelTracksUpdater::setWrittenHook(std::function<void(qint64)> hook)
{
    QMutexLocker locker(&m_mutex);
    m_writtenHook = std::move(hook);
}

void ZelTracksUpdater::cancelProcess()
{
    Logger::message(QStringLiteral("ZelTracksUpdater::cancelProcess"));
    QMutexLocker locker(&m_mutex);
    m_queue.clear();
}

bool ZelTracksUpdater::checkWriteProtection(const ZelFullTrackInfo &info, QStringList *errors)
{
    const QString libraryPath = info.library.Path;
    if (!QFileInfo(libraryPath).isWritable()) {
        errors->append(QStringLiteral("Library write protected: %1").arg(libraryPath));
        return false;
    }
    const QString albumPath = info.album.Path;
    if (!QFileInfo(albumPath).isWritable()) {
        errors->append(QStringLiteral("Album write protected: %1").arg(albumPath));
        return false;
    }
    // A read-only file of this process's user in writable folders passes:
    // the tags go into a copy that replaces it with the same mode (it was
    // made writable for good before, which the user had not asked for). A
    // file of another user that this process may not write stays as it is.
    const QString path = trackPath(info.track);
    const QFileInfo file(path);
    if (!file.isWritable() && file.ownerId() != ::geteuid()) {
        errors->append(QStringLiteral("Track is write protected: %1").arg(path));
        return false;
    }
    return true;
}

QByteArray ZelTracksUpdater::report(const QStringList &problems)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << QStringLiteral("TrackUpdater") << problems;
    return bytes;
}

int ZelTracksUpdater::writeFile(const ZelFullTrackInfo &info, quint32 fields)
{
    // A song that is a link has its file where the link leads: the copy is
    // made and renamed there. Renamed over the link, it replaced the link
    // and the file it led to kept its old tags.
    const QString path = trackPath(info.track);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QFileInfo original(canonical.isEmpty() ? path : canonical);
    // Judged against the file itself, under its own name: a scan makes its
    // title from that name.
    const ZelTagChanges changes = ZelTagChanges::plan(info, fields, original.filePath());
    if (!changes.isReadable())
        return -10;
    // A file that reads as the library in every field due is not touched.
    if (changes.isEmpty())
        return 0;
    Logger::message(QStringLiteral("ZelTracksUpdater: %1: %2")
                        .arg(original.filePath(), changes.fieldNames().join(QLatin1String(", "))));
    ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();
    const QString folder = original.absolutePath();
    int result = 0;
    {
        // The copy is scratch: the untouched original is what a failed write
        // leaves, so the tag layer makes no second copy of it.
        ZelStagingCopy copy(original.filePath());
        result = ZelTag::writeChanges(original.filePath(), changes, copy);
        // Only what the file can hold was planned: a writer that left the
        // copy unfilled wrote none of it, and the edit is not in the file.
        if (result == 0 && !copy.isFilled())
            result = nothingWritten;
        // A writer that failed on a file another program changed under it
        // failed for that change.
        if (result != 0 && result != ZelTag::coverNotEmbedded && !copy.isOriginalUnchanged())
            result = changedMeanwhile;
        // A cover that cannot go in leaves the other fields written.
        const bool saved = copy.isFilled()
            && (result == 0 || (result == ZelTag::coverNotEmbedded && changes.changesFields()));
        if (saved) {
            watcher->expectOwnReplacement(folder, copy.fileName(), original.fileName());
            const ZelStagingCopy::Replacement replaced = copy.replaceOriginal();
            if (replaced != ZelStagingCopy::Replacement::Done) {
                watcher->forgetOwnReplacement(folder, copy.fileName(), original.fileName());
                Logger::error(
                    QStringLiteral("ZelTracksUpdater: could not replace %1").arg(original.filePath()));
                result = replaced == ZelStagingCopy::Replacement::OriginalChanged ? changedMeanwhile
                    : replaced == ZelStagingCopy::Replacement::CopyChanged        ? copyReplaced
                                                                                  : -1;
            }
        }
        // A copy that did not replace the original is removed here.
    }
    // The folder's time moved with the copy made and with its rename or
    // removal: taken as seen, whatever the outcome.
    watcher->acceptOwnChange(info.track.FilePath);
    if (folder != info.track.FilePath)
        watcher->acceptOwnChange(folder);
    return result;
}

QString ZelTracksUpdater::problemLine(int result, const QString &path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("Track is not exists: %1").arg(path);
    switch (result) {
    case ZelTag::coverNotEmbedded:
        return QStringLiteral("Cover art cannot be embedded: %1").arg(path);
    case -10:
        return QStringLiteral("Track cannot be read: %1").arg(path);
    case nothingWritten:
        return QStringLiteral("Track was not written, its tags could not take the changes: %1").arg(path);
    case changedMeanwhile:
        return QStringLiteral("Track was changed by another program while it was written, and kept as "
                              "that program left it: %1")
            .arg(path);
    case copyReplaced:
        return QStringLiteral("Track was not written, its copy was replaced by another program: %1")
            .arg(path);
    default:
        if (const QString refused = ZelTag::refusalLine(result); !refused.isEmpty())
            return refused.arg(path);
        return QStringLiteral("Track is write protected: %1").arg(path);
    }
}

bool ZelTracksUpdater::updateTrack(ZelMediaDb &db, const ZelTrack &track, QStringList &problems)
{
    const QString path = trackPath(track);
    // The mark is read before the record: an edit stored after this look
    // moves the mark on, and the mark is then not cleared below.
    const qint64 mark = db.trackWriteBackMark(track.id);
    if (mark == 0)
        return true; // written meanwhile, or no longer due
    const ZelFullTrackInfo info = db.getFullTrackInfo(track);
    if (info.track.id == -1)
        return false; // removed from the database meanwhile
    if (!QFileInfo::exists(path)) {
        // A library folder that is gone as a whole is an unplugged drive or
        // an unmounted share: its tracks and their pending edits are kept.
        if (info.library.Path.isEmpty() || !QFileInfo(info.library.Path).isDir()) {
            problems.append(QStringLiteral("Track is not exists: %1").arg(path));
            return true;
        }
        // Out of the published tree first, as a scan's removal does.
        ZelDbMediaServerController::instance()->removeTrack(ZelTrackRef(&db, track.id));
        if (db.deleteTrack(track.id))
            m_removedTracks = true;
        return false;
    }
    if (!checkWriteProtection(info, &problems))
        return true;

    ZelNativeMediaWatcher::instance()->ignoreChanges(track.FilePath, ignoreChangesMs);
    const int written = writeFile(info, quint32(mark & 0xffffffff));
    if (written != 0) {
        // The mark stays so that a later request tries the file again.
        problems.append(problemLine(written, path));
        return true;
    }
    std::function<void(qint64)> hook;
    {
        QMutexLocker locker(&m_mutex);
        hook = m_writtenHook;
    }
    if (hook)
        hook(track.id);
    // Only the mark whose values were written is cleared: an edit stored
    // since keeps the track due, and the next write-back writes it.
    if (!db.clearTrackWriteBack(track.id, mark) && db.trackWriteBackMark(track.id) != 0)
        Logger::message(
            QStringLiteral("ZelTracksUpdater: %1 was edited while it was written; it stays due").arg(path));
    return true;
}

void ZelTracksUpdater::countDone()
{
    ++m_done;
    const int percentage = m_done * 100 / qMax(m_total, 1);
    if (percentage == m_lastPercentage)
        return;
    m_lastPercentage = percentage;
    const QString text = QStringLiteral("%1: (%2 of %3)").arg(embeddingText).arg(m_done).arg(m_total);
    Logger::message(QStringLiteral("Progress: ") + text);
    emit changeProgressState(sProgressState(5, percentage, text));
}

void ZelTracksUpdater::pause()
{
    QDeadlineTimer deadline(pollMs);
    while (m_queue.isEmpty() && !isInterruptionRequested() && !deadline.hasExpired())
        m_queued.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(stopCheckMs, deadline.remainingTime())));
}

void ZelTracksUpdater::run()
{
    zelRunThreadBody(QStringLiteral("ZelTracksUpdater::run()"), [this] {
        ZelMediaDb db;
        QMutexLocker locker(&m_mutex);
        while (!isInterruptionRequested()) {
            locker.unlock();
            QCoreApplication::processEvents();
            locker.relock();
            QStringList problems;
            while (!m_queue.isEmpty() && !isInterruptionRequested()) {
                const ZelTrack track = m_queue.takeFirst();
                // Busy from the moment the track leaves the queue.
                m_writing = true;
                locker.unlock();
                const bool counts = updateTrack(db, track, problems);
                locker.relock();
                m_writing = false;
                if (counts)
                    countDone();
            }
            if (m_removedTracks) {
                m_removedTracks = false;
                locker.unlock();
                // Their playlist entries go too, as after a scan's removal:
                // left there, each was listed as a row without a name, and
                // the media server's playlists still offered it.
                db.removeOrphanPlaylistEntries(false);
                ZelDbMediaServerController::instance()->updateCategory(ctPlaylists);
                locker.relock();
            }
            if (m_done > 0) {
                problems.removeDuplicates();
                emit changeProgressState(sProgressState(4, 0, QString(), report(problems)));
                m_done = 0;
            }
            pause();
        }
    });
}
