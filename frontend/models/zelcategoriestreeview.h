#ifndef ZELCATEGORIESTREEVIEW_H
#define ZELCATEGORIESTREEVIEW_H

#include <QTreeView>

class QAction;

// The category tree of a library page. A right click offers what fits the
// selection (playlists, stations, the play queue) and acts on the row it was
// made for, a double click renames a playlist instead of expanding it,
// Delete or Backspace removes the selected playlists, and a drag over the
// collapsed "Playlists" opens it.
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
    // A row by its category type and id (-1 for a category's own row),
    // which outlives a reset of the model.
    struct Row
    {
        int type = -1;
        qint64 id = -1;
    };

    // The tests on the first selected index.
    int selectedType() const;
    bool playlistsSelected() const;
    void renameRow(const QModelIndex &index);
    void removeRow(const QModelIndex &index);
    // The index of the row as the model holds it now; invalid when it is
    // gone.
    QModelIndex indexOf(const Row &row) const;

    QAction *m_addPlaylistAction;
    QAction *m_addRadioAction;
    QAction *m_renameAction;
    QAction *m_removeAction;
    QAction *m_clearQueueAction;
    // The row the last right click's menu was made for: its entries act on
    // it, whatever the selection is by the time one is chosen (a change of
    // the playlists resets the tree and selects the category shown).
    Row m_menuRow;
};

#endif // ZELCATEGORIESTREEVIEW_H
