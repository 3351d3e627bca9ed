#ifndef ZELTREEVIEW_H
#define ZELTREEVIEW_H

#include <QTreeView>

// A tree view that also reports a right-button press and a double click on
// an item; its own handling of both follows as usual.
class ZelTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit ZelTreeView(QWidget *parent = nullptr);

signals:
    void rightClicked(const QModelIndex &index);
    void doubleClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

#endif // ZELTREEVIEW_H
