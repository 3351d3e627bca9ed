/*
 * Turns sets of album ids into numbered-off batches, sends them through the task manager and
 * stores the pictures of the replies by album id. A request passes from loadCoverArts(), which
 * drops known ids, to getCoverArts(), which queues, to sendWaitingBatches(), which sends while
 * there is room. executeTask() closes the loop: a reply frees a place, triggers the next send, and
 * is then decoded by readCoverMap() and stored. The counters and sets behind this are shared by
 * these methods and change under the mutex.
 */
#include "zelallcoverartscontainer.h"

#include "logger.h"
#include "zelstream.h"
#include "zelstreamedpng.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

namespace {

// The caller code of this cache in updateList().
constexpr int COVERS_CALLER = 2;

// The most bytes one picture of a reply may take; a preview takes a few
// kilobytes.
constexpr qint64 MAX_PICTURE_BYTES = 64 * 1024 * 1024;

} // namespace

// The placeholders are loaded once and kept as members, so coverArt() can hand out references to
// them as long as this object lives.
ZelAllCoverArtsContainer::ZelAllCoverArtsContainer(QObject *parent)
    : QObject(parent)
    , m_placeholder(QStringLiteral(":/pic/design/emptyCoverArtScaled.png"))
    , m_smallPlaceholder(QStringLiteral(":/pic/design/emptyCoverArtScaled40.png"))
{ }

ZelAllCoverArtsContainer::~ZelAllCoverArtsContainer() = default;

// A held picture is returned whatever size is asked for; size matters just for the choice of
// placeholder.
const QImage &ZelAllCoverArtsContainer::coverArt(qint64 idAlbum, int size)
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_images.find(idAlbum);
    if (found != m_images.end())
        return found->second;
    return size == PREVIEW_SIZE ? m_placeholder : m_smallPlaceholder;
}

bool ZelAllCoverArtsContainer::hasCoverArt(qint64 idAlbum)
{
    QMutexLocker locker(&m_mutex);
    return m_images.find(idAlbum) != m_images.end();
}

int ZelAllCoverArtsContainer::imageCount()
{
    QMutexLocker locker(&m_mutex);
    return int(m_images.size());
}

// An unforced id is checked and marked under one lock, so a second call before the reply asks for
// nothing. Forced ids skip the check and are not marked in m_idsInLoad.
void ZelAllCoverArtsContainer::loadCoverArts(const QSet<qint64> &albumIds, bool force)
{
    if (force) {
        getCoverArts(albumIds);
        return;
    }
    QSet<qint64> wanted;
    {
        QMutexLocker locker(&m_mutex);
        for (const qint64 id : albumIds) {
            if (m_images.find(id) != m_images.end() || m_idsInLoad.contains(id))
                continue;
            wanted.insert(id);
            m_idsInLoad.insert(id);
        }
    }
    if (!wanted.isEmpty())
        getCoverArts(wanted);
}

void ZelAllCoverArtsContainer::getCoverArts(const QSet<qint64> &albumIds)
{
    Logger::message(QStringLiteral("getCoverArts: %1").arg(albumIds.size()));
    {
        QMutexLocker locker(&m_mutex);
        QSet<qint64> batch;
        // 1200 ids become batches of 500, 500 and 200, the last one appended after the loop, and
        // m_idsWaiting grows by 1200.
        for (const qint64 id : albumIds) {
            batch.insert(id);
            if (batch.size() == MAX_BATCH) {
                m_batchesWaiting.append(batch);
                batch.clear();
            }
        }
        if (!batch.isEmpty())
            m_batchesWaiting.append(batch);
        m_idsWaiting += albumIds.size();
    }
    sendWaitingBatches();
}

void ZelAllCoverArtsContainer::sendWaitingBatches()
{
    // One batch is taken per pass. The lock is taken anew each time because the sending below runs
    // without it; the loop ends when the window is full or the queue is empty.
    for (;;) {
        QSet<qint64> batch;
        qsizetype asked = 0;
        qsizetype total = 0;
        {
            QMutexLocker locker(&m_mutex);
            if (m_batchesOut >= BATCH_WINDOW || m_batchesWaiting.isEmpty())
                return;
            batch = m_batchesWaiting.takeFirst();
            m_idsWaiting -= batch.size();
            // The first batch of a load fixes the base of the progress text. With 300 images held
            // and 1200 ids queued, the texts read 800 of 1500, 1300 of 1500 and, after a reply,
            // 1500 of 1500.
            if (m_batchesOut == 0 && m_idsSent == 0)
                m_heldAtStart = qsizetype(m_images.size());
            ++m_batchesOut;
            m_idsSent += batch.size();
            asked = m_heldAtStart + m_idsSent;
            total = asked + m_idsWaiting;
        }
        ZelTaskManager::instance()->addGetScaledCoverArtsTask(batch, listenerId());
        ZelWaitCursor::instance()->show(ZelWaitCursor::AllScaledCoversContainer, false);
        emit setProgressText(tr("Requesting cover art from the server (%1 of %2)").arg(asked).arg(total));
    }
}

// Leaves m_idsInLoad alone: an album whose request is under way is not asked for again by an
// unforced load.
void ZelAllCoverArtsContainer::removeCoverArt(qint64 idAlbum)
{
    QMutexLocker locker(&m_mutex);
    m_images.erase(idAlbum);
}

void ZelAllCoverArtsContainer::clearData()
{
    QMutexLocker locker(&m_mutex);
    m_images.clear();
}

void ZelAllCoverArtsContainer::abandonRequests()
{
    {
        QMutexLocker locker(&m_mutex);
        Logger::message(QStringLiteral("ZelAllCoverArtsContainer::abandonRequests(): %1 albums asked for")
                            .arg(m_idsInLoad.size()));
        // m_heldAtStart needs no reset: with no batch out and no id sent, the next send takes it
        // afresh.
        m_idsInLoad.clear();
        m_batchesOut = 0;
        m_batchesWaiting.clear();
        m_idsWaiting = 0;
        m_idsSent = 0;
    }
    ZelWaitCursor *cursor = ZelWaitCursor::instance();
    // The cursor was shown once per batch, so it is hidden until callers() no longer lists this
    // cache.
    while (cursor->callers().contains(ZelWaitCursor::AllScaledCoversContainer))
        cursor->hide(ZelWaitCursor::AllScaledCoversContainer);
}

QMap<qint64, QImage> ZelAllCoverArtsContainer::readCoverMap(QDataStream &stream)
{
    QMap<qint64, QImage> covers;
    quint32 count = 0;
    stream >> count;
    // The count comes from the stream, so the loop also ends at a read error or the end of the
    // data.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok && !stream.atEnd(); ++i) {
        qint64 idAlbum = 0;
        stream >> idAlbum;
        QByteArray png;
        QSize declared;
        if (ZelStreamedPng::read(stream, MAX_PICTURE_BYTES, &png, &declared) == ZelStreamedPng::Broken) {
            Logger::warning(QStringLiteral("ZelAllCoverArtsContainer: unreadable picture of album %1, "
                                           "the rest of the reply is dropped")
                                .arg(idAlbum));
            // The map alone does not show that it was cut short; the status does.
            stream.setStatus(QDataStream::ReadCorruptData);
            break;
        }
        // One side is enough: 1025 x 10 is dropped, 1024 x 1024 is kept.
        if (declared.width() > MAX_IMAGE_SIDE || declared.height() > MAX_IMAGE_SIDE) {
            Logger::warning(
                QStringLiteral("ZelAllCoverArtsContainer: picture of album %1 dropped: declared size "
                               "%2 x %3 is above %4 pixels a side")
                    .arg(idAlbum)
                    .arg(declared.width())
                    .arg(declared.height())
                    .arg(MAX_IMAGE_SIDE));
            continue;
        }
        const QImage image = png.isEmpty() ? QImage() : QImage::fromData(png, "PNG");
        // An album left out here keeps the picture it already has, since executeTask() touches
        // just the ids in the map.
        if (image.isNull())
            continue;
        covers.insert(idAlbum, image);
    }
    return covers;
}

void ZelAllCoverArtsContainer::executeTask(ZelTask *task, QDataStream *stream)
{
    Logger::message(QStringLiteral("ZelAllCoverArtsContainer::executeTask"));
    {
        QMutexLocker taskLocker(&task->mutex);
        if (task->taskType != ttGetScaledCoverArts && task->taskType != ttSetCoverArt) {
            task->status = ZelTask::tsDone;
            return;
        }
        emit setProgressText(QStringLiteral("Cover arts got. Processing..."));
        task->status = ZelTask::tsDone;
        // A ttSetCoverArt reply answers no batch of this cache.
        if (task->taskType == ttGetScaledCoverArts) {
            QMutexLocker locker(&m_mutex);
            // After abandonRequests() the count is zero and a late reply must not take it below,
            // or the window would let an extra batch out.
            if (m_batchesOut > 0)
                --m_batchesOut;
        }
    }
    // The next batch leaves before this reply is taken in, so the server
    // works on it meanwhile.
    sendWaitingBatches();
    const QMap<qint64, QImage> received = readCoverMap(*stream);

    QList<qlonglong> got;
    bool complete = false;
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = received.cbegin(); it != received.cend(); ++it) {
            m_images.erase(it.key());
            // Ids of zero or below are neither stored nor announced.
            if (it.key() > 0) {
                m_images[it.key()] = it.value();
                got.append(it.key());
            }
        }
        // Waiting batches were given their chance to leave above, so this holds once the last
        // reply is in. Until then albums that came without a picture stay marked as asked for.
        complete = m_batchesOut == 0 && m_batchesWaiting.isEmpty();
        if (complete) {
            m_idsInLoad.clear();
            m_idsSent = 0;
        }
        Logger::message(QStringLiteral("IdsInLoad size: %1").arg(m_idsInLoad.size()));
        Logger::message(QStringLiteral("Scaled cover arts got: %1").arg(received.size()));
        Logger::message(QStringLiteral("Total: %1").arg(m_images.size()));
    }
    if (complete) {
        ZelWaitCursor *cursor = ZelWaitCursor::instance();
        while (cursor->callers().contains(ZelWaitCursor::AllScaledCoversContainer))
            cursor->hide(ZelWaitCursor::AllScaledCoversContainer);
        emit updateList(COVERS_CALLER, ZelLibrary());
        emit setProgressText(QString());
    }
    // Sent for each cover reply, even with an empty list, while updateList() waits for the end of
    // the load.
    emit coverArtsGot(got);
}
