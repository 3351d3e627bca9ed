#include "extendedtabbar.h"

#include "logger.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

ExtendedTabBar::ExtendedTabBar(QWidget *parent)
    : QTabBar(parent)
{
    setAcceptDrops(true);
    setMouseTracking(true);
    setMovable(true);
}

ExtendedTabBar::~ExtendedTabBar() = default;

bool ExtendedTabBar::isTabDrag(const QMimeData *data)
{
    const QString format = QLatin1String(TabDragFormat);
    return data && data->hasFormat(format) && data->data(format) == QByteArray(TabDragData);
}

void ExtendedTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragStartPosition = event->pos();
    QTabBar::mousePressEvent(event);
}

void ExtendedTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = tabAt(event->pos());
    if (event->button() == Qt::RightButton && index >= 0) {
        emit rightClicked(index);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void ExtendedTabBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int index = tabAt(event->pos());
    if (index != -1)
        emit doubleClicked(index);
}

void ExtendedTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if ((event->pos() - dragStartPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // The bar's own tab dragging is never used: a tab dropped on another
    // asks for a merge instead of moving.
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setData(QLatin1String(TabDragFormat), QByteArray(TabDragData));
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void ExtendedTabBar::dragEnterEvent(QDragEnterEvent *event)
{
    // Every drag is let in, so that hovering can switch the tabs.
    event->acceptProposedAction();
}

void ExtendedTabBar::dragMoveEvent(QDragMoveEvent *event)
{
    const int index = tabAt(event->position().toPoint());
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

void ExtendedTabBar::dropEvent(QDropEvent *event)
{
    // Only a tab is taken. Accepting anything else would tell the source
    // that its data was moved here, and a file manager would then delete
    // the files it dragged.
    if (!isTabDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    const int from = tabAt(dragStartPosition);
    const int to = tabAt(event->position().toPoint());
    if (from != to) {
        Logger::debug(QStringLiteral("Move from %1 to %2").arg(from).arg(to));
        emit tabMoveRequested(from, to);
    }
    event->acceptProposedAction();
}
