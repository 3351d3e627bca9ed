#ifndef ZELMENUHIDE_H
#define ZELMENUHIDE_H

#include <QWidget>

class QButtonGroup;
class QVBoxLayout;
class ZelTracksTreeView;

// The small "Columns" window that opens at the mouse cursor over the track
// table's header: one check box per column (checked = shown). Reports every
// change and never lets the last shown column go. Closes when it loses the
// keyboard focus or on Esc.
class ZelMenuHide : public QWidget
{
    Q_OBJECT

public:
    explicit ZelMenuHide(QWidget *parent = nullptr);
    ~ZelMenuHide() override;

signals:
    // hide is true when the column is to be hidden.
    void columnStateChanged(int column, bool hide);
    void dialogAboutToClose();

public slots:
    void doColumnHide(int column);
    void doShowDialog(ZelTracksTreeView *TreeView);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void blockCheckboxIfOneRemains();

    QButtonGroup *m_group;
    QVBoxLayout *m_layout;
};

#endif // ZELMENUHIDE_H
