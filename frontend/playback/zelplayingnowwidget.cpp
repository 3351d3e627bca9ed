#include "zelplayingnowwidget.h"

#include "frontendglobals.h"
#include "logger.h"
#include "ui_zelplayingnowwidget.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDataStream>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

namespace {

// Beside the shared cover and under its lock (playingNowMutex()): the panel
// that asks for covers, and the album it last asked for.
ZelPlayingNowWidget *sourcePanel = nullptr;
qint64 currentAlbumId = -1;

const QString placeholderPath = QStringLiteral(":/pic/design/nonseleted_coverart.png");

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

ZelPlayingNowWidget::ZelPlayingNowWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ZelPlayingNowWidget)
{
    ui->setupUi(this);
    hide();
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &ZelPlayingNowWidget::clearImage);

    QMutexLocker locker(&playingNowMutex());
    if (!sourcePanel)
        sourcePanel = this;
    connect(sourcePanel, &ZelPlayingNowWidget::imageAccuired, this, &ZelPlayingNowWidget::updateImage);
}

ZelPlayingNowWidget::~ZelPlayingNowWidget()
{
    delete ui;
    QMutexLocker locker(&playingNowMutex());
    if (sourcePanel == this)
        sourcePanel = nullptr;
}

void ZelPlayingNowWidget::setCoverArtId(qint64 idAlbum)
{
    {
        QMutexLocker locker(&playingNowMutex());
        if (sourcePanel != this)
            return;
        if (idAlbum == currentAlbumId) {
            m_clearTimer.stop();
            return;
        }
        if (idAlbum == -1) {
            // The cover and its album stay until the timer runs out.
            m_clearTimer.start(CLEAR_DELAY_MS);
            return;
        }
        m_clearTimer.stop();
        currentAlbumId = idAlbum;
    }
    ZelTaskManager::instance()->addGetCoverArtTask(idAlbum, listenerId());
}

void ZelPlayingNowWidget::executeTask(ZelTask *task, QDataStream *stream)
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
    // Without the shared lock: every panel's updateImage() takes it.
    emit imageAccuired();
}

void ZelPlayingNowWidget::updateImage()
{
    QImage cover;
    {
        QMutexLocker locker(&playingNowMutex());
        cover = playingNowImage();
    }
    if (cover.isNull())
        cover.load(placeholderPath);
    const QPixmap pixmap
        = QPixmap::fromImage(cover).scaled(ART_SIDE, ART_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->playinNowArt->setPixmap(pixmap);
    ui->playinNowArt->resize(pixmap.size());
    show();
}

void ZelPlayingNowWidget::clearImage()
{
    {
        QMutexLocker locker(&playingNowMutex());
        playingNowImage() = QImage();
        currentAlbumId = -1;
    }
    emit imageAccuired();
}
