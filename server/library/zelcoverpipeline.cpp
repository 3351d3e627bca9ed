#include "zelcoverpipeline.h"

#include "logger.h"
#include "zelfiletree.h"
#include "zelsearchmedia.h"
#include "zeltag.h"

#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <malloc.h>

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
    side = fileSide;
    score = fileScore;
}

namespace {
// Each of the pipeline's threads decodes its pictures into one buffer; it
// goes with the thread when the pipeline ends.
thread_local QImage decodeBuffer;
} // namespace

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
{
    m_pool.setMaxThreadCount(qMax(1, threads));
    if (threads > 0) {
        // glibc raises its mmap threshold to the size of every large block
        // freed, after which the picture-sized blocks of these threads stay
        // in their heaps once freed. Pinned at its initial value, they go
        // back to the system: 7 MB less at the peak of a 20 000-track scan.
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
        // Queued first: the folder's first track wants it before the folder
        // picture is stored.
        job.embedded = QtConcurrent::run(&m_pool, [folder, dropped = job.dropped] {
            Embedded embedded;
            for (const fileStatus &file : folder->files()) {
                // Only a regular file: opening a FIFO named like a song blocks.
                if (dropped->load() || !file.isFile
                    || !ZelSearchMedia::isAudioFile(fileNameOfPath(file.path)))
                    continue;
                ZelTag tag;
                if (tag.open(file.path, ZelTag::WavInfo::Skip)) {
                    embedded.source = tag.embeddedPicture();
                    if (!embedded.source.isEmpty()) {
                        embedded.trackPath = file.path;
                        embedded.cover = prepareCover(QImage::fromData(embedded.source), dropped.get());
                    }
                }
                break;
            }
            return embedded;
        });
        job.future = QtConcurrent::run(&m_pool, [folder, dropped = job.dropped] {
            Result result;
            if (dropped->load())
                return result;
            result.picturePath = choosePicture(*folder).path;
            if (!result.picturePath.isEmpty())
                result.cover = prepareCover(result.picturePath, dropped.get(), &decodeBuffer);
            return result;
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
        if (ready.trackPath != trackPath || ready.cover.png.isEmpty())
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
