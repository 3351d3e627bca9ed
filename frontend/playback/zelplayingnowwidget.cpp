/*
 * Shows the shared cover of the playing album in one panel. Album ids and clear requests go on to
 * the single cover object, whose change signal makes each connected panel redraw from the shared
 * image.
 */
#include "zelplayingnowwidget.h"

#include "frontendglobals.h"
#include "ui_zelplayingnowwidget.h"

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

namespace {

const QString placeholderPath = QStringLiteral(":/pic/design/nonseleted_coverart.png");

} // namespace

ZelPlayingNowWidget::ZelPlayingNowWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ZelPlayingNowWidget)
{
    ui->setupUi(this);
    // Hidden explicitly, so showing the parent does not reveal the panel; updateImage() shows it.
    hide();
    ZelPlayingNowCover *cover = ZelPlayingNowCover::instance();
    connect(cover, &ZelPlayingNowCover::coverChanged, this, &ZelPlayingNowWidget::updateImage);
    // Made while an album plays: the cover the other panels show is held
    // already, and no new one comes until the album changes.
    if (cover->holdsCover())
        updateImage();
}

ZelPlayingNowWidget::~ZelPlayingNowWidget()
{
    delete ui;
}

void ZelPlayingNowWidget::setCoverArtId(qint64 idAlbum)
{
    ZelPlayingNowCover::instance()->setCoverArtId(idAlbum);
}

void ZelPlayingNowWidget::updateImage()
{
    QImage cover;
    {
        // Held only for the copy, so loading and scaling don't block other users of the cover.
        QMutexLocker locker(&playingNowMutex());
        cover = playingNowImage();
    }
    if (cover.isNull())
        cover.load(placeholderPath);
    // A cover twice as wide as high becomes ART_SIDE wide and half that high.
    const QPixmap pixmap
        = QPixmap::fromImage(cover).scaled(ART_SIDE, ART_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->playinNowArt->setPixmap(pixmap);
    ui->playinNowArt->resize(pixmap.size());
    show();
    emit imageAccuired();
}

void ZelPlayingNowWidget::clearImage()
{
    // The resulting coverChanged brings up the placeholder; the panel stays visible.
    ZelPlayingNowCover::instance()->clear();
}
