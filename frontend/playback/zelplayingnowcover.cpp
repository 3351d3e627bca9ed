#include "zelplayingnowcover.h"

#include "frontendglobals.h"
#include "logger.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

namespace {

// Beside the shared cover and under its lock (playingNowMutex()): the album
// last asked for.
qint64 currentAlbumId = -1;

// Reads a picture in the stream form of an image (a 32-bit marker, 0 for
// none, then a PNG file). A missing or unreadable picture, or one declaring
// more than maxSide pixels a side, reads as a null image; the last is
// refused before anything is decoded.
QImage readCover(QDataStream &stream, int maxSide)
{
    qint32 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok || marker == 0 || !stream.device())
        return QImage();
    QImageReader reader(stream.device(), "png");
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > maxSide || declared.height() > maxSide) {
        Logger::warning(QStringLiteral("ZelPlayingNowWidget: cover refused, its declared size %1 x %2 "
                                       "is unknown or above %3 pixels a side")
                            .arg(declared.width())
                            .arg(declared.height())
                            .arg(maxSide));
        return QImage();
    }
    QImage image;
    if (!reader.read(&image)) {
        Logger::warning(
            QStringLiteral("ZelPlayingNowWidget: unreadable cover: %1").arg(reader.errorString()));
        return QImage();
    }
    return image;
}

} // namespace

ZelPlayingNowCover *ZelPlayingNowCover::instance()
{
    static QPointer<ZelPlayingNowCover> cover;
    if (!cover)
        cover = new ZelPlayingNowCover(QCoreApplication::instance());
    return cover;
}

ZelPlayingNowCover::ZelPlayingNowCover(QObject *parent)
    : QObject(parent)
{
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &ZelPlayingNowCover::clear);
}

void ZelPlayingNowCover::setCoverArtId(qint64 idAlbum)
{
    {
        QMutexLocker locker(&playingNowMutex());
        if (idAlbum == currentAlbumId) {
            m_clearTimer.stop();
            return;
        }
        if (idAlbum == -1) {
            // The cover and its album stay until the timer runs out.
            if (!m_clearTimer.isActive())
                m_clearTimer.start(CLEAR_DELAY_MS);
            return;
        }
        m_clearTimer.stop();
        currentAlbumId = idAlbum;
    }
    dropRepliesOnTheirWay();
    ZelTaskManager::instance()->addGetCoverArtTask(idAlbum, listenerId());
}

bool ZelPlayingNowCover::holdsCover() const
{
    QMutexLocker locker(&playingNowMutex());
    return currentAlbumId != -1 || !playingNowImage().isNull();
}

void ZelPlayingNowCover::executeTask(ZelTask *task, QDataStream *stream)
{
    Logger::debug(QStringLiteral("ZelPlayingNowWidget::executeTask"));
    QMutexLocker taskLocker(&task->mutex);
    task->status = ZelTask::tsDone;
    if (task->taskType != ttGetCoverArt)
        return;
    {
        QMutexLocker locker(&playingNowMutex());
        playingNowImage() = readCover(*stream, MAX_COVER_SIDE);
    }
    taskLocker.unlock();
    // Without the shared lock: every panel's redraw takes it.
    emit coverChanged();
}

void ZelPlayingNowCover::clear()
{
    m_clearTimer.stop();
    dropRepliesOnTheirWay();
    {
        QMutexLocker locker(&playingNowMutex());
        playingNowImage() = QImage();
        currentAlbumId = -1;
    }
    emit coverChanged();
}

void ZelPlayingNowCover::dropRepliesOnTheirWay()
{
    // A reply names only its listener, not the album: the cover of an album
    // asked for earlier, answered after the next album's or after the clear
    // (a slow server), showed that album while another one or nothing
    // played. A listener assigned from another one takes a fresh id, and
    // replies to the old id are dropped on delivery.
    struct Fresh : ZelTaskEventListener
    {
        void executeTask(ZelTask *, QDataStream *) override { }
    } fresh;
    ZelTaskEventListener::operator=(fresh);
}
