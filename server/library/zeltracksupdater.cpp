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
    m_written = 0;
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

ZelTracksUpdater::Outcome ZelTracksUpdater::writeFile(const ZelFullTrackInfo &info, quint32 fields)
{
    Outcome outcome;
    // A song that is a link has its file where the link leads: the copy is
    // made and renamed there. Renamed over the link, it replaced the link
    // and the file it led to kept its old tags.
    const QString path = trackPath(info.track);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QFileInfo original(canonical.isEmpty() ? path : canonical);
    // Judged against the file itself, under its own name: a scan makes its
    // title from that name.
    const ZelTagChanges changes = ZelTagChanges::plan(info, fields, original.filePath());
    if (!changes.isReadable()) {
        outcome.result = -10;
        return outcome;
    }
    outcome.coverLeftOut = changes.coverLeftOut();
    outcome.fieldsLeftOut = changes.fieldsLeftOut();
    // A file that reads as the library in every field due is not touched.
    if (changes.isEmpty())
        return outcome;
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
        bool saved = copy.isFilled()
            && (result == 0 || (result == ZelTag::coverNotEmbedded && changes.changesFields()));
        // Another program's change is told as such before the copy is read
        // back against the file it no longer is.
        if (saved && !copy.isOriginalUnchanged()) {
            result = changedMeanwhile;
            saved = false;
        }
        // The copy replaces the file only when it reads as saved: the
        // writer of some formats takes a damaged size for true, drops a
        // frame it cannot render, or writes the tag of another format into
        // a file it mistakes for one of its own, and says it succeeded.
        if (saved) {
            outcome.detail = changes.readBackProblem(
                info, fields, original.filePath(), copy.path(), copy.openPath(), result == 0);
            if (!outcome.detail.isEmpty()) {
                Logger::error(QStringLiteral("ZelTracksUpdater: %1 is kept as it was, its copy did not read "
                                             "back as saved: %2")
                                  .arg(original.filePath(), outcome.detail));
                result = notReadBack;
                saved = false;
            }
        }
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
        if ((result == -1 || result == -2) && outcome.detail.isEmpty())
            outcome.detail = copy.error();
        // A copy that did not replace the original is removed here.
    }
    // The folder's time moved with the copy made and with its rename or
    // removal: taken as seen, whatever the outcome.
    watcher->acceptOwnChange(info.track.FilePath);
    if (folder != info.track.FilePath)
        watcher->acceptOwnChange(folder);
    outcome.result = result;
    return outcome;
}

QString ZelTracksUpdater::problemLine(int result, const QString &path, const QString &detail)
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
    case notReadBack:
        return QStringLiteral("Track was not written, its saved copy did not read back as saved (%2): %1")
            .arg(path, detail);
    default:
        if (const QString refused = ZelTag::refusalLine(result); !refused.isEmpty())
            return refused.arg(path);
        // A write that failed: the disk full, a file size limit, an error of
        // the device. Write protection is told only where the check found it.
        if (!detail.isEmpty())
            return QStringLiteral("Track could not be written (%2): %1").arg(path, detail);
        return QStringLiteral("Track could not be written: %1").arg(path);
    }
}

QStringList ZelTracksUpdater::leftOutLines(
    const QStringList &withoutCover, const QStringList &withoutFields, const QStringList &fieldNames)
{
    // Named, but not without end: a library of Ogg files given a cover.
    constexpr qsizetype maxNamed = 10;
    const auto files = [](QStringList paths) {
        paths.sort();
        QString text = QStringList(paths.mid(0, maxNamed)).join(QStringLiteral(", "));
        if (paths.size() > maxNamed)
            text += QStringLiteral(" and %1 more").arg(paths.size() - maxNamed);
        return text;
    };
    const auto count
        = [](qsizetype n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); };
    QStringList lines;
    if (!withoutCover.isEmpty())
        lines.append(QStringLiteral("Cover art not put into %1: their format holds no cover here: %2")
                         .arg(count(withoutCover.size()), files(withoutCover)));
    if (!withoutFields.isEmpty()) {
        QStringList names;
        for (const QString &name : fieldNames)
            names.append(name.startsWith(QLatin1String("DVA ")) ? name.mid(4) : name);
        lines.append(
            QStringLiteral("%1 not put into %2: their format holds no place for them here: %3")
                .arg(names.join(QStringLiteral(", ")), count(withoutFields.size()), files(withoutFields)));
    }
    return lines;
}

ZelTracksUpdater::Counted ZelTracksUpdater::updateTrack(ZelMediaDb &db, const ZelTrack &track, Pass &pass)
{
    QStringList &problems = pass.problems;
    const QString path = trackPath(track);
    // The mark is read before the record: an edit stored after this look
    // moves the mark on, and the mark is then not cleared below.
    const qint64 mark = db.trackWriteBackMark(track.id);
    if (mark == 0)
        return Counted::Written; // written meanwhile, or no longer due
    const ZelFullTrackInfo info = db.getFullTrackInfo(track);
    if (info.track.id == -1)
        return Counted::No; // removed from the database meanwhile
    if (!QFileInfo::exists(path)) {
        // A library folder that is gone as a whole is an unplugged drive or
        // an unmounted share: its tracks and their pending edits are kept.
        if (info.library.Path.isEmpty() || !QFileInfo(info.library.Path).isDir()) {
            problems.append(QStringLiteral("Track is not exists: %1").arg(path));
            return Counted::Done;
        }
        // Out of the published tree first, as a scan's removal does.
        ZelDbMediaServerController::instance()->removeTrack(ZelTrackRef(&db, track.id));
        if (db.deleteTrack(track.id))
            m_removedTracks = true;
        return Counted::No;
    }
    if (!checkWriteProtection(info, &problems))
        return Counted::Done;

    ZelNativeMediaWatcher::instance()->ignoreChanges(track.FilePath, ignoreChangesMs);
    const Outcome written = writeFile(info, quint32(mark & 0xffffffff));
    if (written.result != 0) {
        // The mark stays so that a later request tries the file again.
        problems.append(problemLine(written.result, path, written.detail));
        return Counted::Done;
    }
    // What the file's format holds no place for is done with: the mark is
    // cleared, and the report says what did not go in.
    if (written.coverLeftOut)
        pass.withoutCover.append(path);
    if (!written.fieldsLeftOut.isEmpty()) {
        pass.withoutFields.append(path);
        for (const QString &name : written.fieldsLeftOut) {
            if (!pass.fieldNames.contains(name))
                pass.fieldNames.append(name);
        }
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
    const bool whole = !written.coverLeftOut && written.fieldsLeftOut.isEmpty();
    return whole ? Counted::Written : Counted::Done;
}

void ZelTracksUpdater::countDone(bool written)
{
    ++m_done;
    if (written)
        ++m_written;
    const int percentage = m_done * 100 / qMax(m_total, 1);
    if (percentage == m_lastPercentage)
        return;
    m_lastPercentage = percentage;
    const QString text = QStringLiteral("%1: (%2 of %3)").arg(embeddingText).arg(m_written).arg(m_total);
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
            Pass pass;
            while (!m_queue.isEmpty() && !isInterruptionRequested()) {
                const ZelTrack track = m_queue.takeFirst();
                // Busy from the moment the track leaves the queue.
                m_writing = true;
                locker.unlock();
                const Counted counted = updateTrack(db, track, pass);
                locker.relock();
                m_writing = false;
                if (counted != Counted::No)
                    countDone(counted == Counted::Written);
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
                pass.problems.removeDuplicates();
                pass.problems += leftOutLines(pass.withoutCover, pass.withoutFields, pass.fieldNames);
                emit changeProgressState(sProgressState(4, 0, QString(), report(pass.problems)));
                m_done = 0;
                m_written = 0;
            }
            pause();
        }
    });
}
