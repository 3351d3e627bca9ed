#include "zelallcoverartscontainer.h"

#include "logger.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>
#include <QtEndian>

#include <cstring>

namespace {

// The caller code of this cache in updateList().
constexpr int COVERS_CALLER = 2;

// The most bytes one picture of a reply may take; a preview takes a few
// kilobytes.
constexpr qint64 MAX_PICTURE_BYTES = 64 * 1024 * 1024;

const char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

enum class Picture { Read, Refused, Broken };

// Reads one picture in the stream form of an image: a 32-bit marker (0 for
// none), then a PNG file, walked chunk by chunk up to its end so the next
// entry starts where it should. The size in its header is checked before
// anything is decoded.
Picture readPicture(QDataStream &stream, QImage *image, QSize *declared)
{
    qint32 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok)
        return Picture::Broken;
    if (marker == 0) {
        *image = QImage();
        return Picture::Read;
    }
    QIODevice *device = stream.device();
    QByteArray bytes(8, Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), 8) != 8 || std::memcmp(bytes.constData(), PNG_SIGNATURE, 8) != 0)
        return Picture::Broken;
    bool ended = false;
    while (!ended) {
        char head[8];
        if (stream.readRawData(head, 8) != 8)
            return Picture::Broken;
        const quint32 length = qFromBigEndian<quint32>(head);
        const qint64 rest = qint64(length) + 4; // data and checksum
        if (bytes.size() + 8 + rest > MAX_PICTURE_BYTES || (device && rest > device->bytesAvailable()))
            return Picture::Broken;
        const bool header = std::memcmp(head + 4, "IHDR", 4) == 0;
        if (bytes.size() == 8 && (!header || length < 8))
            return Picture::Broken;
        ended = std::memcmp(head + 4, "IEND", 4) == 0;
        const qsizetype at = bytes.size();
        bytes.append(head, 8);
        bytes.resize(at + 8 + rest);
        if (stream.readRawData(bytes.data() + at + 8, int(rest)) != int(rest))
            return Picture::Broken;
        if (header) {
            const char *data = bytes.constData() + at + 8;
            *declared = QSize(int(qMin<quint32>(qFromBigEndian<quint32>(data), INT_MAX)),
                int(qMin<quint32>(qFromBigEndian<quint32>(data + 4), INT_MAX)));
        }
    }
    if (declared->width() > ZelAllCoverArtsContainer::MAX_IMAGE_SIDE
        || declared->height() > ZelAllCoverArtsContainer::MAX_IMAGE_SIDE)
        return Picture::Refused;
    *image = QImage::fromData(bytes, "PNG");
    return Picture::Read;
}

} // namespace

ZelAllCoverArtsContainer::ZelAllCoverArtsContainer(QObject *parent)
    : QObject(parent)
    , m_placeholder(QStringLiteral(":/pic/design/emptyCoverArtScaled.png"))
    , m_smallPlaceholder(QStringLiteral(":/pic/design/emptyCoverArtScaled40.png"))
{ }

ZelAllCoverArtsContainer::~ZelAllCoverArtsContainer() = default;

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
    QList<QSet<qint64>> batches;
    qsizetype held = 0;
    {
        QMutexLocker locker(&m_mutex);
        QSet<qint64> batch;
        for (const qint64 id : albumIds) {
            batch.insert(id);
            if (batch.size() == MAX_BATCH) {
                batches.append(batch);
                batch.clear();
            }
        }
        if (!batch.isEmpty())
            batches.append(batch);
        if (batches.isEmpty())
            return;
        m_batchesOut += int(batches.size());
        held = qsizetype(m_images.size());
    }
    // Every batch goes now: the server answers them one after the other
    // without waiting for this side to take each reply in and ask again.
    const qsizetype total = held + albumIds.size();
    qsizetype asked = held;
    for (const QSet<qint64> &batch : std::as_const(batches)) {
        ZelTaskManager::instance()->addGetScaledCoverArtsTask(batch, listenerId());
        ZelWaitCursor::instance()->show(ZelWaitCursor::AllScaledCoversContainer, false);
        asked += batch.size();
        emit setProgressText(tr("Requesting cover art from the server (%1 of %2)").arg(asked).arg(total));
    }
}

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
        m_idsInLoad.clear();
        m_batchesOut = 0;
    }
    ZelWaitCursor *cursor = ZelWaitCursor::instance();
    while (cursor->callers().contains(ZelWaitCursor::AllScaledCoversContainer))
        cursor->hide(ZelWaitCursor::AllScaledCoversContainer);
}

QMap<qint64, QImage> ZelAllCoverArtsContainer::readCoverMap(QDataStream &stream)
{
    QMap<qint64, QImage> covers;
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok && !stream.atEnd(); ++i) {
        qint64 idAlbum = 0;
        stream >> idAlbum;
        QImage image;
        QSize declared;
        const Picture read = readPicture(stream, &image, &declared);
        if (read == Picture::Broken) {
            Logger::warning(QStringLiteral("ZelAllCoverArtsContainer: unreadable picture of album %1, "
                                           "the rest of the reply is dropped")
                                .arg(idAlbum));
            stream.setStatus(QDataStream::ReadCorruptData);
            break;
        }
        if (read == Picture::Refused) {
            Logger::warning(
                QStringLiteral("ZelAllCoverArtsContainer: picture of album %1 dropped: declared size "
                               "%2 x %3 is above %4 pixels a side")
                    .arg(idAlbum)
                    .arg(declared.width())
                    .arg(declared.height())
                    .arg(MAX_IMAGE_SIDE));
            continue;
        }
        if (image.isNull())
            continue;
        covers.insert(idAlbum, image);
    }
    return covers;
}

void ZelAllCoverArtsContainer::executeTask(ZelTask *task, QDataStream *stream)
{
    Logger::message(QStringLiteral("ZelAllCoverArtsContainer::executeTask"));
    QMap<qint64, QImage> received;
    int replyType = 0;
    {
        QMutexLocker taskLocker(&task->mutex);
        if (task->taskType != ttGetScaledCoverArts && task->taskType != ttSetCoverArt) {
            task->status = ZelTask::tsDone;
            return;
        }
        emit setProgressText(QStringLiteral("Cover arts got. Processing..."));
        task->status = ZelTask::tsDone;
        replyType = task->taskType;
        received = readCoverMap(*stream);
    }

    QList<qlonglong> got;
    bool complete = false;
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = received.cbegin(); it != received.cend(); ++it) {
            m_images.erase(it.key());
            if (it.key() > 0) {
                m_images[it.key()] = it.value();
                got.append(it.key());
            }
        }
        // A ttSetCoverArt reply answers no batch of this cache.
        if (replyType == ttGetScaledCoverArts && m_batchesOut > 0)
            --m_batchesOut;
        complete = m_batchesOut == 0;
        if (complete)
            m_idsInLoad.clear();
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
    emit coverArtsGot(got);
}
