#ifndef ZELCOVERPIPELINE_H
#define ZELCOVERPIPELINE_H

#include "filestatus.h"
#include "zelcoverfiles.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class ZelFileTree;

// Prepares the covers of the folders a scan reaches next on a few threads of
// its own, while the scan thread reads the tracks before them: decoding a
// folder picture, encoding it as PNG, scaling it and writing the files cost
// more than reading a folder of tags. The files are written under temporary
// names (prepareCover) and nothing here touches the database; the scan
// thread collects a folder's result where it stores the cover, renames the
// files into place and does everything else as before, so the records come
// in the same order. A thread of its own syncs the files written, so that
// the scan thread mostly finds them synced when it places them.
//
// Only the folders the scan names worth it are prepared, a few ahead at a
// time; a waiting result holds no picture, only its files.
class ZelCoverPipeline
{
public:
    // The folder's picture, left undone (empty) when the embedded picture
    // of its first audio file was prepared: that file's track stores it as
    // the album's new cover file, which is then newer than the picture.
    struct Result
    {
        QString picturePath; // the picture chosen; empty when the folder has none
        PreparedCover cover;
    };

    // The embedded picture of a folder's first audio file, made ready as a
    // cover: the first track of a new album stores it.
    struct Embedded
    {
        QString trackPath; // empty when that file has no picture
        QByteArray source;
        PreparedCover cover;
    };

    // threads 0 prepares nothing ahead.
    ZelCoverPipeline(int threads, int lookahead);
    // Drops what waits and waits for what runs; the files of results never
    // collected go with them.
    ~ZelCoverPipeline();

    ZelCoverPipeline(const ZelCoverPipeline &) = delete;
    ZelCoverPipeline &operator=(const ZelCoverPipeline &) = delete;

    // Plans the folders of the tree (its sub-folders too when recursive) in
    // the order the scan leaves them, sub-folders before their folder.
    // worthIt runs on the calling thread when a folder comes within reach,
    // and says whether to prepare it.
    void start(const QSharedPointer<ZelFileTree> &root, bool recursive,
        std::function<bool(const ZelFileTree &)> worthIt);

    // The scan leaves the folder: the jobs of the folders before it are
    // dropped. With a result, waits for the folder's job and gives true with
    // its result; false when the folder was not prepared ahead. Without one,
    // the folder's job is dropped too.
    bool collect(const ZelFileTree *folder, Result *result);

    // The embedded picture prepared for the track of the folder, waiting for
    // it; false when none was prepared for that file.
    bool takeEmbedded(const ZelFileTree *folder, const QString &trackPath, Embedded &embedded);

    // A folder's cover competition: the picture with the highest
    // coverNameScore plus its larger side / 256 wins, the first met winning
    // a tie. Pictures compete by the size their header declares; one whose
    // header cannot be read takes no part.
    struct Choice
    {
        QString path;
        QDateTime created;
        QDateTime modified;
        int side = 0;
        int score = -1;

        // Lets the picture file compete, logging it when log is set.
        void consider(const fileStatus &file, bool log);
    };
    static Choice choosePicture(const ZelFileTree &folder);

    // The bytes of the pictures decoded at once on the threads (and of the
    // buffers kept for them): four covers of 1000 x 1000. Since the covers
    // are packed in a third less time, four at once keep up with a scan as
    // six did (a scan of 2000 tracks took as long, its peak 8 MB lower).
    static constexpr qint64 decodeBudget = 16 * 1000 * 1000;
    // Beyond minDecodes pictures, a new buffer is taken only while the
    // process's resident memory stays below this: a scan of 20 000 tracks
    // is meant to stay within 66 MB. The floor keeps a server that already
    // holds more (a large library's tree, a scan before) from falling to
    // one picture at a time.
    static constexpr qint64 residentCeiling = 66 * 1000 * 1000;
    static constexpr int minDecodes = 2;

private:
    struct Job
    {
        int position = 0; // in m_folders
        std::shared_ptr<std::atomic<bool>> dropped;
        QFuture<Embedded> embedded;
        QFuture<Result> future;
        bool embeddedTaken = false;
    };

    class DecodeBuffers;
    class Syncer;
    static Embedded prepareEmbedded(
        const ZelFileTree &folder, const std::atomic<bool> &dropped, DecodeBuffers &decodes, Syncer &syncer);
    // The folder's picture; an empty result when there is none or when it
    // was dropped.
    static Result prepareFolderPicture(
        const ZelFileTree &folder, const std::atomic<bool> &dropped, DecodeBuffers &decodes, Syncer &syncer);
    void addFolders(const QSharedPointer<ZelFileTree> &tree, bool recursive);
    void topUp();

    QThreadPool m_pool;
    int m_lookahead;
    std::shared_ptr<DecodeBuffers> m_decodes;
    std::shared_ptr<Syncer> m_syncer;
    std::function<bool(const ZelFileTree &)> m_worthIt;
    QList<QSharedPointer<ZelFileTree>> m_folders;
    int m_next = 0; // the next folder to consider preparing
    int m_collected = 0; // the folders before it have been left
    QList<Job> m_jobs;
};

#endif // ZELCOVERPIPELINE_H
