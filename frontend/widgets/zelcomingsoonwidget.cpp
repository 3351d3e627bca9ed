/*
 * Builds a borderless dialog window whose single label fills it. The owner gives the picture
 * through setPicture, and pressing a mouse button ends the display.
 */
#include "zelcomingsoonwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace {

const QString transparent = QStringLiteral("QWidget { \n   background: none; \n   border: none; \n}\n");

} // namespace

ZelComingSoonWidget::ZelComingSoonWidget(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ZelComingSoonWidget"));
    resize(257, 246);
    setWindowTitle(tr("Coming Soon"));
    setWindowIcon(QIcon(QStringLiteral(":/pic/design/logo.png")));
    setStyleSheet(transparent);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setStyleSheet(transparent);
    m_label->setLineWidth(0);
    layout->addWidget(m_label);
}

void ZelComingSoonWidget::setPicture(const QString &path)
{
    // A path that cannot be loaded gives a null pixmap, and the label then shows nothing.
    m_label->setPixmap(QPixmap(path));
}

void ZelComingSoonWidget::mousePressEvent(QMouseEvent *)
{
    // The label covers the window but ignores mouse presses, so they propagate to here.
    close();
}
