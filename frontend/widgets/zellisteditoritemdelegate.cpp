#include "zellisteditoritemdelegate.h"

#include <QBrush>
#include <QPainter>

ZelListEditorItemDelegate::ZelListEditorItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

void ZelListEditorItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    QStyleOptionViewItem indented(option);
    const QVariant background = index.data(Qt::BackgroundRole);
    // An empty brush (no value, or one of another type) fills nothing, so the
    // view's own alternating background stays.
    const QBrush brush = (option.state & QStyle::State_Selected)
        ? option.palette.highlight()
        : (background.userType() == QMetaType::QBrush ? background.value<QBrush>() : QBrush());
    painter->fillRect(indented.rect, brush);
    if (index.data(SubItemRole).toBool())
        indented.rect.setLeft(indented.rect.left() + SubItemIndent);
    QStyledItemDelegate::paint(painter, indented, index);
}
