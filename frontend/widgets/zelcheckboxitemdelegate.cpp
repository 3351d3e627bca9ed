#include "zelcheckboxitemdelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

bool isChecked(const QModelIndex &index)
{
    return index.data(Qt::DisplayRole).toBool();
}

} // namespace

ZelCheckboxItemDelegate::ZelCheckboxItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

QRect ZelCheckboxItemDelegate::checkBoxRect(const QStyleOptionViewItem &option)
{
    QStyleOptionButton button;
    const QRect indicator = QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &button);
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, indicator.size(), option.rect);
}

void ZelCheckboxItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Only the box: no cell background, selection or focus frame.
    QStyleOptionButton button;
    button.state = QStyle::State_Enabled | (isChecked(index) ? QStyle::State_On : QStyle::State_Off);
    button.rect = checkBoxRect(option);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &button, painter);
}

bool ZelCheckboxItemDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !checkBoxRect(option).contains(mouse->position().toPoint()))
            return false;
        // A double click toggles twice and ends as it began. Its first
        // release toggles; the view hands its second release to no delegate
        // (it forgets the pressed cell at the double click), so the
        // double-click event stands for it, and is taken, so the view opens
        // no editor.
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    return model->setData(index, !isChecked(index), Qt::EditRole);
}

QWidget *ZelCheckboxItemDelegate::createEditor(
    QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}
