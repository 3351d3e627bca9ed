#ifndef ZELTAGREADAHEAD_H
#define ZELTAGREADAHEAD_H

#include "filestatus.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class ZelFileTree;
class ZelTag;

// Reads the tags of the audio files a scan reaches next on a few threads of
// its own, while the scan thread stores the files before them: opening and
// parsing a file's tags was a fifth of the scan thread's time. The scan
// thread takes each file's tags in its own order and does everything else as
// before, so the records, their order and the log stay as they were.
//
// A file's tags are kept as plain values (ZelTag::detach), its file closed,
// and only a few files ahead are read at a time, their embedded pictures
// within a budget: that bounds the memory and the open files. The files are handed to the threads a few at a
// time: waking a thread for every file cost the scan thread more than the thread saved it on a busy machine.
// A file that changed between its reading and the scan reaching it is given as not read, and the scan reads
// it itself.
class ZelTagReadAhead
{
public:
    // The embedded pictures the readings ahead may hold at once.
    static constexpr qint64 maxPictureBytes = 8 * 1024 * 1024;

    // threads 0 reads nothing ahead.
    ZelTagReadAhead(int threads, int filesAhead);
    // Drops what waits and waits for what runs (no job writes anything).
    ~ZelTagReadAhead();

    ZelTagReadAhead(const ZelTagReadAhead &) = delete;
    ZelTagReadAhead &operator=(const ZelTagReadAhead &) = delete;

    // Plans the files of the tree in the order the scan reaches them: the
    // sub-folders (when recursive) before the folder's own files. wanted runs
    // on the calling thread when a file comes within reach and says whether
    // the scan will read its tags.
    void start(const QSharedPointer<ZelFileTree> &root, bool recursive,
        std::function<bool(const fileStatus &)> wanted);

    // The file's tags, waiting for them when they are being read; null when
    // they were not read ahead, could not be read, or the file changed since.
    // The readings of the files planned before it are dropped.
    std::shared_ptr<ZelTag> take(const QString &path);
    // The scan is done with the file: its reading, and those of the files
    // planned before it, are dropped.
    void pass(const QString &path);
    // Waits until the readings under way or waiting have ended.
    void waitForReadings();

    // What a file looked like when its tags were read; a file whose status
    // differs has changed.
    struct Stamp
    {
        bool valid = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        static Stamp of(const QString &path);
        bool operator==(const Stamp &other) const;
        bool operator!=(const Stamp &other) const { return !(*this == other); }
    };

private:
    struct Job;

    // The next file of the plan; false at its end.
    bool nextFile(fileStatus &file);
    void topUp();
    // Hands the planned jobs to the threads.
    void send();
    // Drops the jobs before the file's; its index among the jobs, or -1.
    int dropBefore(const QString &path);
    void waitUntilRead(Job &job);

    // Guards the jobs' ends, which read announces, and counts the bytes of
    // the embedded pictures the readings hold.
    struct Shared
    {
        QMutex mutex;
        QWaitCondition read;
        std::atomic<qint64> pictureBytes { 0 };
    };

    QThreadPool m_pool;
    int m_filesAhead;
    std::function<bool(const fileStatus &)> m_wanted;
    QList<QSharedPointer<ZelFileTree>> m_folders; // in scan order
    int m_folder = 0; // the folder whose files are being planned
    QList<fileStatus> m_files; // that folder's files
    int m_file = 0; // the next of them to plan
    std::deque<std::shared_ptr<Job>> m_jobs;
    // Jobs planned but not yet handed to a thread.
    QList<std::shared_ptr<Job>> m_unsent;
    std::shared_ptr<Shared> m_shared;
};

#endif // ZELTAGREADAHEAD_H
