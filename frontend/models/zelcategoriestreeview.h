#ifndef ZELCATEGORIESTREEVIEW_H
#define ZELCATEGORIESTREEVIEW_H

#include <QTreeView>

class QAction;

// The category tree of a library page. A right click offers what fits the
// selection (playlists, stations, the play queue), a double click renames a
// playlist instead of expanding it, Delete or Backspace removes the selected
// playlists, and a drag over the collapsed "Playlists" opens it.
class ZelCategoriesTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit ZelCategoriesTreeView(QWidget *parent = nullptr);

signals:
    void clearQueue();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

private slots:
    void rename();
    void removePl();

private:
    // The tests on the first selected index.
    int selectedType() const;
    bool playlistsSelected() const;

    QAction *m_addPlaylistAction;
    QAction *m_addRadioAction;
    QAction *m_renameAction;
    QAction *m_removeAction;
    QAction *m_clearQueueAction;
};

#endif // ZELCATEGORIESTREEVIEW_H
