#ifndef ZELLISTEDITORITEMDELEGATE_H
#define ZELLISTEDITORITEMDELEGATE_H

#include <QStyledItemDelegate>

// Paints the list editor's name cells: the whole cell is filled with the
// item's background brush (the selection highlight when selected), and a
// sub-item (role 33 true) draws its content 20 pixels further right.
class ZelListEditorItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int SubItemRole = Qt::UserRole + 1;
    static constexpr int SubItemIndent = 20;

    explicit ZelListEditorItemDelegate(QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

#endif // ZELLISTEDITORITEMDELEGATE_H
