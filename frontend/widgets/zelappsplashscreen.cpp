/*
 * Paints the picture and version text itself in place of the base class's painting, so a
 * showMessage() text would not appear.
 */
#include "zelappsplashscreen.h"

#include "appversion.h"

#include <QBitmap>
#include <QPainter>
#include <QTimer>

ZelAppSplashScreen::ZelAppSplashScreen(const QPixmap &picture)
    : QSplashScreen(picture, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_picture(picture)
{
    resize(picture.size());
    if (!picture.mask().isNull())
        setMask(picture.mask());
    // With the splash as context, the timer is dropped if the splash is destroyed sooner.
    QTimer::singleShot(5000, this, &QWidget::close);
}

void ZelAppSplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2, m_picture);
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Courier"), 10);
    font.setBold(true);
    painter.setFont(font);
    // The point is the text's baseline in window coordinates, whatever the picture's size.
    painter.drawText(QPoint(15, 295), QStringLiteral("Version: ") + ZelAppFullVersion());
}
