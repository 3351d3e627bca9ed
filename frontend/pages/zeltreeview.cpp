/*
 * Emits rightClicked() or doubleClicked() for the item under the cursor before QTreeView handles
 * the event, so a directly connected slot runs ahead of the base handling. Empty areas emit
 * neither here.
 */
#include "zeltreeview.h"

#include <QMouseEvent>

ZelTreeView::ZelTreeView(QWidget *parent)
    : QTreeView(parent)
{ }

void ZelTreeView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if ((event->buttons() & Qt::RightButton) && index.isValid()) {
        emit rightClicked(index);
        event->accept();
    }
    QTreeView::mousePressEvent(event);
}

void ZelTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        emit doubleClicked(index);
        event->accept();
    }
    QTreeView::mouseDoubleClickEvent(event);
}
