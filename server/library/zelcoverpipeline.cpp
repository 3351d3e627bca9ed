#include "zelcoverpipeline.h"

#include "logger.h"
#include "zelcoverfiles.h"
#include "zelfiletree.h"
#include "zelsearchmedia.h"
#include "zeltag.h"
#include "zelthreadbody.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPromise>
#include <QWaitCondition>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

void ZelCoverPipeline::Choice::consider(const fileStatus &file, bool log)
{
    // Reading a FIFO or a device named like a picture would block for ever.
    if (!file.isFile)
        return;
    const QSize size = QImageReader(file.path).size();
    if (!size.isValid() || size.isEmpty())
        return;
    if (log)
        Logger::debug(QStringLiteral("cover art: ") + file.path);
    const int fileSide = qMax(size.width(), size.height());
    const int fileScore = ZelSearchMedia::coverNameScore(fileNameOfPath(file.path)) + fileSide / 256;
    if (fileScore <= score)
        return;
    if (log)
        Logger::debug(QStringLiteral("Cover art aproved with score: ") + QString::number(fileScore));
    path = file.path;
    created = file.created;
    modified = file.modified;
    side = fileSide;
    score = fileScore;
}

// The decoded pictures of the threads, within a budget of bytes: a folder
// picture of 1000 x 1000 holds 4 MB until its PNG is written, and the
// threads could hold one each. A buffer of pixels is kept from one picture
// to the next and the reader decodes into it, whatever the picture's size
// as long as it fits (a fresh picture-sized block cost a page fault per
// page); the buffer counts against the budget with all it holds while it
// is kept.
//
// Beyond two pictures at a time, a new one is decoded only while the
// process's resident memory leaves room for it under a ceiling: the PNG
// encoding bounds the speed of a scan, but what the scan holds otherwise
// grows with the library, so covers run wide early in a scan and narrow
// once the rest of the scan needs the memory. The buffers of those two
// stay kept above the ceiling too: they are decoded into whatever the
// ceiling says, and a fresh block for every picture of a large library
// cost its scan a seventh of its processor time in page faults.
class ZelCoverPipeline::DecodeBuffers
{
public:
    DecodeBuffers(qint64 budget, qint64 residentCeiling)
        : m_free(budget)
        , m_budget(budget)
        , m_ceiling(residentCeiling)
    { }

    // Decodes the picture the reader gives and prepares its cover.
    PreparedCover prepare(QImageReader &reader, const std::atomic<bool> &dropped)
    {
        if (dropped.load())
            return PreparedCover();
        const QSize size = reader.size();
        // Four bytes a pixel, the most of the formats a cover is read into;
        // a picture above the whole budget waits to be decoded alone.
        const qint64 bytes
            = size.isValid() ? qMin(qint64(size.width()) * size.height() * 4, m_budget) : m_budget;
        Buffer buffer = take(bytes);
        // The picture is made over the buffer's pixels with the size and
        // format the reader announces, and the reader decodes into them when
        // they are what it decodes; a picture below eight bits a pixel (whose
        // last byte of a line the PNG writer takes whole) or one that does
        // not fit is decoded into a picture of the reader's own, and the
        // buffer goes.
        const QImage::Format format = reader.imageFormat();
        const int depth = format == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(format).bitsPerPixel();
        const qint64 lineBytes = size.isValid() ? ((qint64(size.width()) * depth + 31) >> 5) << 2 : 0;
        const bool fits = depth >= 8 && size.isValid() && !size.isEmpty()
            && lineBytes * size.height() <= buffer.bytes && lineBytes <= std::numeric_limits<int>::max();
        if (!fits)
            buffer.pixels.reset();
        else if (!buffer.pixels)
            buffer.pixels.reset(static_cast<uchar *>(::malloc(size_t(buffer.bytes))));
        QImage image;
        if (buffer.pixels) {
            // Cleared first: what the decoder leaves alone (the end of a
            // line) must not carry an earlier picture's bytes into this one.
            std::memset(buffer.pixels.get(), 0, size_t(lineBytes * size.height()));
            image = QImage(buffer.pixels.get(), size.width(), size.height(), qsizetype(lineBytes), format);
        }
        PreparedCover prepared;
        if (!dropped.load()) {
            if (!buffer.pixels)
                image = readClearedImage(reader);
            else if (!reader.read(&image))
                image = QImage();
            else if (image.constBits() != buffer.pixels.get())
                buffer.pixels.reset(); // the reader made its own
            if (!image.isNull())
                prepared = encodeCover(image, &dropped);
        }
        image = QImage();
        give(std::move(buffer));
        return prepared;
    }

private:
    struct FreePixels
    {
        void operator()(uchar *pixels) const { ::free(pixels); }
    };

    struct Buffer
    {
        std::unique_ptr<uchar, FreePixels> pixels; // bytes long; none yet when fresh
        qint64 bytes = 0; // of the budget
        bool fresh = false; // taken from the budget for this picture
    };

    // Waits until the budget allows the picture: the smallest kept buffer
    // it fits in, or room for a new one once kept buffers too small for it
    // are dropped.
    Buffer take(qint64 bytes)
    {
        QMutexLocker locker(&m_mutex);
        for (;;) {
            // Buffers just taken may not be resident yet.
            const bool roomInMemory = residentBytes() + m_freshBytes + bytes <= m_ceiling;
            int best = -1;
            for (size_t i = 0; i < m_spare.size(); ++i) {
                if (m_spare[i].bytes >= bytes && (best < 0 || m_spare[i].bytes < m_spare[size_t(best)].bytes))
                    best = int(i);
            }
            if (best >= 0) {
                ++m_inUse;
                Buffer buffer = std::move(m_spare[size_t(best)]);
                m_spare.erase(m_spare.begin() + best);
                return buffer;
            }
            if (m_free >= bytes && (roomInMemory || m_inUse < minDecodes)) {
                m_free -= bytes;
                m_freshBytes += bytes;
                ++m_inUse;
                Buffer buffer;
                buffer.bytes = bytes;
                buffer.fresh = true;
                return buffer;
            }
            if (!m_spare.empty()) {
                m_free += m_spare.front().bytes;
                m_spare.erase(m_spare.begin());
                continue;
            }
            m_returned.wait(&m_mutex);
        }
    }

    void give(Buffer buffer)
    {
        QMutexLocker locker(&m_mutex);
        --m_inUse;
        if (buffer.fresh)
            m_freshBytes -= buffer.bytes;
        buffer.fresh = false;
        // Kept while there is room for it, and as one of the pictures
        // decoded whatever the room.
        const bool belowTheFloor = int(m_spare.size()) + m_inUse < minDecodes;
        if (buffer.pixels && (belowTheFloor || residentBytes() <= m_ceiling)) {
            m_spare.push_back(std::move(buffer));
        } else {
            m_free += buffer.bytes;
            locker.unlock();
            buffer.pixels.reset();
            locker.relock();
        }
        m_returned.wakeAll();
    }

    // The process's resident memory (0 when it cannot be read).
    static qint64 residentBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return 0;
        const QList<QByteArray> fields = statm.read(128).split(' ');
        static const qint64 pageSize = sysconf(_SC_PAGESIZE);
        return fields.size() > 1 ? fields.at(1).toLongLong() * pageSize : 0;
    }

    QMutex m_mutex;
    QWaitCondition m_returned;
    std::vector<Buffer> m_spare;
    int m_inUse = 0;
    qint64 m_freshBytes = 0;
    qint64 m_free;
    const qint64 m_budget;
    const qint64 m_ceiling;
};

// Syncs the prepared cover files to the disk on a thread of its own, in
// the order they were prepared, so that the scan finds them synced when it
// places them and the cover threads never wait on the disk. A file let go
// before its turn (a cover the scan did not store) is not synced; one the
// scan places before its turn is synced there.
class ZelCoverPipeline::Syncer
{
public:
    Syncer()
        : m_thread([this] {
            zelEnsureAlternateStack();
            run();
        })
    { }

    ~Syncer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_added.notify_one();
        m_thread.join();
    }

    void add(const PreparedCover &prepared)
    {
        if (!prepared.isValid())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.push_back(prepared.file);
        }
        m_added.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_added.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping)
                return;
            PreparedCover prepared;
            prepared.file = m_waiting.front().lock();
            m_waiting.pop_front();
            if (!prepared.file)
                continue;
            lock.unlock();
            syncPreparedCover(prepared);
            // The file goes here when the scan let go of it meanwhile.
            prepared = PreparedCover();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_added;
    std::deque<std::weak_ptr<StagedCoverFile>> m_waiting;
    bool m_stopping = false;
    std::thread m_thread;
};

ZelCoverPipeline::Embedded ZelCoverPipeline::prepareEmbedded(
    const ZelFileTree &folder, const std::atomic<bool> &dropped, DecodeBuffers &decodes, Syncer &syncer)
{
    Embedded embedded;
    for (const fileStatus &file : folder.files()) {
        // Only a regular file: opening a FIFO named like a song blocks.
        if (dropped.load() || !file.isFile || !ZelSearchMedia::isAudioFile(fileNameOfPath(file.path)))
            continue;
        ZelTag tag;
        if (tag.open(file.path, ZelTag::WavInfo::Skip)) {
            embedded.source = tag.embeddedPicture();
            if (!embedded.source.isEmpty()) {
                embedded.trackPath = file.path;
                QBuffer bytes(&embedded.source);
                bytes.open(QIODevice::ReadOnly);
                QImageReader reader(&bytes);
                embedded.cover = decodes.prepare(reader, dropped);
                syncer.add(embedded.cover);
            }
        }
        break;
    }
    return embedded;
}

ZelCoverPipeline::Result ZelCoverPipeline::prepareFolderPicture(
    const ZelFileTree &folder, const std::atomic<bool> &dropped, DecodeBuffers &decodes, Syncer &syncer)
{
    Result result;
    if (dropped.load())
        return result;
    result.picturePath = choosePicture(folder).path;
    if (!result.picturePath.isEmpty()) {
        QImageReader reader(result.picturePath);
        result.cover = decodes.prepare(reader, dropped);
        syncer.add(result.cover);
    }
    return result;
}

ZelCoverPipeline::Choice ZelCoverPipeline::choosePicture(const ZelFileTree &folder)
{
    Choice choice;
    for (const fileStatus &file : folder.files()) {
        if (ZelSearchMedia::isImageFile(fileNameOfPath(file.path)))
            choice.consider(file, false);
    }
    return choice;
}

ZelCoverPipeline::ZelCoverPipeline(int threads, int lookahead)
    : m_lookahead(threads > 0 ? lookahead : 0)
    , m_decodes(std::make_shared<DecodeBuffers>(decodeBudget, residentCeiling))
{
    if (threads > 0)
        m_syncer = std::make_shared<Syncer>();
    m_pool.setMaxThreadCount(qMax(1, threads));
    if (threads > 0) {
        // glibc raises its mmap threshold to the size of every large block
        // freed, after which the picture-sized blocks of these threads stay
        // in their heaps once freed. Pinned at its initial value, they go
        // back to the system: without it the peak of a 20 000-track scan
        // was 99.7 MB rather than 73.
        static const bool pinned = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
        Q_UNUSED(pinned);
    }
}

ZelCoverPipeline::~ZelCoverPipeline()
{
    for (const Job &job : std::as_const(m_jobs))
        job.dropped->store(true);
    m_pool.waitForDone();
}

void ZelCoverPipeline::start(
    const QSharedPointer<ZelFileTree> &root, bool recursive, std::function<bool(const ZelFileTree &)> worthIt)
{
    m_worthIt = std::move(worthIt);
    m_folders.clear();
    m_next = 0;
    m_collected = 0;
    if (m_lookahead > 0 && !root.isNull())
        addFolders(root, recursive);
    topUp();
}

void ZelCoverPipeline::addFolders(const QSharedPointer<ZelFileTree> &tree, bool recursive)
{
    if (recursive) {
        for (const QSharedPointer<ZelFileTree> &child : tree->children())
            addFolders(child, recursive);
    }
    m_folders.append(tree);
}

void ZelCoverPipeline::topUp()
{
    while (m_jobs.size() < m_lookahead && m_next < m_folders.size()) {
        const QSharedPointer<ZelFileTree> folder = m_folders.at(m_next++);
        if (m_worthIt && !m_worthIt(*folder))
            continue;
        Job job;
        job.position = m_next - 1;
        job.dropped = std::make_shared<std::atomic<bool>>(false);
        auto embedded = std::make_shared<QPromise<Embedded>>();
        auto result = std::make_shared<QPromise<Result>>();
        job.embedded = embedded->future();
        job.future = result->future();
        embedded->start();
        result->start();
        // One task a folder, the embedded picture first: the folder's first
        // track wants it before the folder picture is stored, and a folder
        // picture is prepared only when that track will not have stored its
        // own picture as the album's cover file by then.
        m_pool.start(
            [folder, dropped = job.dropped, decodes = m_decodes, syncer = m_syncer, embedded, result] {
                zelEnsureAlternateStack();
                const Embedded picture = prepareEmbedded(*folder, *dropped, *decodes, *syncer);
                embedded->addResult(picture);
                embedded->finish();
                result->addResult(picture.cover.isValid()
                        ? Result()
                        : prepareFolderPicture(*folder, *dropped, *decodes, *syncer));
                result->finish();
            });
        m_jobs.append(job);
    }
}

bool ZelCoverPipeline::takeEmbedded(const ZelFileTree *folder, const QString &trackPath, Embedded &embedded)
{
    for (Job &job : m_jobs) {
        if (m_folders.at(job.position).data() != folder)
            continue;
        if (job.embeddedTaken)
            return false;
        const Embedded ready = job.embedded.result();
        if (ready.trackPath.isEmpty() || ready.trackPath == trackPath) {
            // Asked for once: it was for this file or for none.
            job.embeddedTaken = true;
            job.embedded = QFuture<Embedded>();
        }
        if (ready.trackPath != trackPath || !ready.cover.isValid())
            return false;
        embedded = ready;
        return true;
    }
    return false;
}

bool ZelCoverPipeline::collect(const ZelFileTree *folder, Result *result)
{
    // The scan leaves the folders in the planned order; one it never
    // stopped at (cancelled, or not part of the plan) moves nothing.
    int position = m_collected;
    while (position < m_folders.size() && m_folders.at(position).data() != folder)
        ++position;
    if (position == m_folders.size()) {
        topUp();
        return false;
    }
    m_collected = position + 1;
    m_next = qMax(m_next, m_collected);
    bool found = false;
    while (!m_jobs.isEmpty() && m_jobs.first().position <= position) {
        const Job job = m_jobs.takeFirst();
        if (job.position == position && result) {
            *result = job.future.result();
            found = true;
        } else {
            job.dropped->store(true);
        }
    }
    topUp();
    return found;
}
