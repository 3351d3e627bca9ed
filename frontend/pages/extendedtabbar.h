#ifndef EXTENDEDTABBAR_H
#define EXTENDEDTABBAR_H

#include <QPoint>
#include <QTabBar>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;

// The library area's tab bar. It reports double and right clicks on a tab
// and lets the user drag one tab onto another, which it reports as a move
// request (the area merges the dragged library into the target). While any
// drag hovers over it, the tab under the cursor comes to the front, so a
// drag of tracks can reach another library's page.
class ExtendedTabBar : public QTabBar
{
    Q_OBJECT

public:
    // The drag data of a tab drag: this format with this text.
    static constexpr const char *TabDragFormat = "action";
    static constexpr const char *TabDragData = "tab-reordering";

    explicit ExtendedTabBar(QWidget *parent = nullptr);
    ~ExtendedTabBar() override;

    // Whether the drag data is that of a tab dragged from a tab bar.
    static bool isTabDrag(const QMimeData *data);

signals:
    void doubleClicked(int index);
    void rightClicked(int index);
    void tabMoveRequested(int fromIndex, int toIndex);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Where the left button went down last; the dragged tab is found there.
    QPoint dragStartPosition;
};

#endif // EXTENDEDTABBAR_H
