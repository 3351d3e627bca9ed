#ifndef ZELCHECKBOXITEMDELEGATE_H
#define ZELCHECKBOXITEMDELEGATE_H

#include <QStyledItemDelegate>

// Shows a cell's bool (its display value; none reads as false) as a check box
// centred in the cell, and toggles it with a left-button release inside the
// box (a double click toggles twice), Space or Select. The new value goes to the model under Qt::EditRole,
// so any model whose setData takes a bool there and gives it back as the
// display value works (QTableWidgetItem, QStandardItem). No in-place editor
// ever opens in its column.
class ZelCheckboxItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ZelCheckboxItemDelegate(QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The application style's check-box indicator, centred in the cell.
    static QRect checkBoxRect(const QStyleOptionViewItem &option);
};

#endif // ZELCHECKBOXITEMDELEGATE_H
