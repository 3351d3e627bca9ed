#ifndef ZELTRACKSUPDATER_H
#define ZELTRACKSUPDATER_H

#include "sprogressstate.h"
#include "zeltrack.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>

class ZelFullTrackInfo;
class ZelMediaDb;

// Writes edited tags and covers back into the music files, one track at a
// time, on a thread of its own at the lowest priority.
//
// Tracks are queued by addTracks; for each one the library folder, the album
// folder and the file must be writable, then the database's tags and cover
// go into the file and the track's need-to-update flag is cleared. A track
// whose file could not be written keeps its flag, so a later request tries
// it again. Progress goes out through changeProgressState, emitted on this
// thread (or the caller's, for addTracks) with the updater's mutex held; its
// text counts the files written. The batch ends with a state-4 message whose
// data holds "TrackUpdater" and the problem lines met, each once, in the
// order met, then the lines naming the files that a cover or custom fields
// due did not go into, their format holding no place for them.
//
// The thread ends on requestInterruption (the server's shut-down) after the
// track in hand; isIdle is what the shut-down waits for, so that it never
// ends the process while a file is being rewritten.
class ZelTracksUpdater : public QThread
{
    Q_OBJECT

public:
    static constexpr int ignoreChangesMs = 60000;
    // The pause between looks at an empty queue.
    static constexpr int pollMs = 500;

    // Created and started on first use.
    static ZelTracksUpdater *instance();

    // True when no track waits and none is being written.
    bool isIdle() const;
    // Queues tracks whose files are to be given the database's tags; an empty
    // list changes nothing.
    void addTracks(const QList<ZelTrack> &tracks);

    // True when the track may be written; otherwise one problem line (for
    // the first of library folder, album folder and file that cannot be
    // written) is appended to errors. A read-only file of this process's
    // user passes and keeps its mode: it is replaced by a written copy.
    static bool checkWriteProtection(const ZelFullTrackInfo &info, QStringList *errors);

    // The data of the final progress message.
    static QByteArray report(const QStringList &problems);

    // What writeFile did with one file.
    struct Outcome
    {
        // 0 when the file holds what was due that it can hold (written, or
        // read so already), else why not: a result of ZelTag's or one below.
        int result = 0;
        // Why, in the system's words or the read-back's, for the report.
        QString detail;
        // Due, and not put into the file: its format holds no picture, or no
        // place for those custom fields (their long names), here.
        bool coverLeftOut = false;
        QStringList fieldsLeftOut;
    };

    // Writes the fields of the record that are due (ZelTagFields) into its
    // file, as ZelTagChanges plans them, without ever rewriting the file in
    // place: the tags go into a staging copy beside it (ZelStagingCopy),
    // which replaces the original only once it is saved, reads back as
    // saved (ZelTagChanges::readBackProblem) and has the original's mode and
    // group. The file is copied once: the original, untouched until the
    // rename, is what a failure leaves. A file that already reads as the
    // record is not touched. The result is 0 when done, the result of
    // ZelTag::save, -10 when the file cannot be read,
    // ZelTag::coverNotEmbedded (the other fields due are written), -1 when
    // the copy could not be made, written or moved over the original, or
    // one of the results below; on failure the original is untouched and
    // the copy removed. The folder watcher is told the name replaced, so
    // that only that change is taken for this one's.
    static Outcome writeFile(const ZelFullTrackInfo &info, quint32 fields);
    // Something was due that the file can hold, and the writer wrote
    // nothing of it.
    static constexpr int nothingWritten = -20;
    // Another program changed the file, or put one in its place, while it
    // was copied: its file is kept.
    static constexpr int changedMeanwhile = -21;
    // The copy's name no longer named the copy at the rename.
    static constexpr int copyReplaced = -22;
    // The copy written did not read back as saved: the detail says how.
    static constexpr int notReadBack = -23;

    // The report's line for a file that writeFile did not write, naming it
    // (path) and why: the result, and the detail where it has one.
    static QString problemLine(int result, const QString &path, const QString &detail = QString());
    // The report's lines for the files given whose format holds no place
    // for the cover, or for the custom fields named, that were due.
    static QStringList leftOutLines(
        const QStringList &withoutCover, const QStringList &withoutFields, const QStringList &fieldNames);

    // Runs on the updater's thread after a track's file was written and
    // before its mark is cleared: a test stores an edit there, as a user may
    // while the file is written.
    void setWrittenHook(std::function<void(qint64 idTrack)> hook);

public slots:
    // Empties the queue; the track being written is finished.
    void cancelProcess();

signals:
    void changeProgressState(const sProgressState &state);

protected:
    void run() override;

private:
    ZelTracksUpdater();

    // What one pass of the queue met, for its report.
    struct Pass
    {
        QStringList problems;
        QStringList withoutCover;
        QStringList withoutFields;
        QStringList fieldNames;
    };
    // Whether a track counts among the done ones, and among the written.
    enum class Counted {
        No,
        Done,
        Written,
    };
    Counted updateTrack(ZelMediaDb &db, const ZelTrack &track, Pass &pass);
    // Counts one track and sends the percentage when it changed; the text
    // counts the files written. Called with the mutex held.
    void countDone(bool written);
    // Waits up to pollMs for tracks or the stop request. Called with the
    // mutex held.
    void pause();

    mutable QMutex m_mutex;
    QWaitCondition m_queued;
    QList<ZelTrack> m_queue;
    int m_total = 0;
    int m_lastPercentage = 0;
    int m_done = 0;
    int m_written = 0;
    bool m_writing = false;
    // Tracks of vanished files were deleted during this pass (the worker's
    // thread only).
    bool m_removedTracks = false;
    std::function<void(qint64)> m_writtenHook;
};

#endif // ZELTRACKSUPDATER_H
