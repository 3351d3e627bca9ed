/*
 * Turns mouse, key and drag events on the category tree into requests to its model. The view
 * changes no data itself: a rename or a removal is a setData() call whose role says what is
 * wanted, and the model decides what follows. A right click stores the selected row as type and
 * id, and the chosen menu entry looks that row up again before acting on it. Clearing the queue
 * bypasses the model and leaves as a signal.
 */
#include "zelcategoriestreeview.h"

#include "logger.h"
#include "zelcategorytype.h"

#include <QAction>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Type and id are read through data(). With setData(), roleEdit asks for an edit of the row and
// roleId for its removal, so these numbers must agree with the model's.
constexpr int roleType = 32;
constexpr int roleEdit = 33;
constexpr int roleId = 34;

} // namespace

ZelCategoriesTreeView::ZelCategoriesTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_addPlaylistAction(new QAction(tr("&Add Playlist"), this))
    , m_addRadioAction(new QAction(tr("&Add Radio"), this))
    , m_renameAction(new QAction(tr("&Rename"), this))
    , m_removeAction(new QAction(tr("&Remove"), this))
    , m_clearQueueAction(new QAction(tr("&Clear the Queue"), this))
{
    setObjectName(QStringLiteral("ZelCategoriesTreeView"));
    // Add Playlist takes the rename path too: it is offered on the category's own row only, so the
    // model receives an edit for id -1 instead of a playlist's id.
    const auto renameMenuRow = [this] { renameRow(indexOf(m_menuRow)); };
    connect(m_addPlaylistAction, &QAction::triggered, this, renameMenuRow);
    connect(m_addRadioAction, &QAction::triggered, this, renameMenuRow);
    connect(m_renameAction, &QAction::triggered, this, renameMenuRow);
    connect(m_removeAction, &QAction::triggered, this, [this] { removeRow(indexOf(m_menuRow)); });
    connect(m_clearQueueAction, &QAction::triggered, this, &ZelCategoriesTreeView::clearQueue);
}

int ZelCategoriesTreeView::selectedType() const
{
    const QModelIndexList selected = selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().data(roleType).toInt();
}

bool ZelCategoriesTreeView::playlistsSelected() const
{
    const QModelIndexList selected = selectedIndexes();
    // Playlists carry the same type as their category row; only the id -1 tells that row apart.
    return !selected.isEmpty() && selected.first().data(roleType).toInt() == ctPlaylists
        && selected.first().data(roleId).toInt() == -1;
}

void ZelCategoriesTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() & Qt::RightButton) {
        QList<QAction *> actions;
        const int type = selectedType();
        // Tested before the plain type: the category row is of type ctPlaylists as well and would
        // otherwise be offered Rename and Remove.
        if (playlistsSelected()) {
            actions = { m_addPlaylistAction };
        } else if (type == ctPlaylists) {
            actions = { m_renameAction, m_removeAction };
        } else if (type == ctRadios) {
            actions = { m_addRadioAction };
        } else if (type == ctPlaybackQueue) {
            actions = { m_clearQueueAction };
        }
        // With nothing to offer, the click goes on to the base class like that of any other
        // button.
        if (!actions.isEmpty()) {
            const QModelIndex clicked = selectedIndexes().value(0);
            m_menuRow = { clicked.data(roleType).toInt(), clicked.data(roleId).toLongLong() };
            // Shown without waiting for a choice: run inside this click, the
            // menu's loop would outlive the view when the page goes meanwhile
            // (a dropped link, a reload of the libraries), and the view's
            // going would delete a menu that lives on this stack. This one
            // goes with the view, or when it closes.
            auto *menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addActions(actions);
            menu->popup(event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    QTreeView::mouseReleaseEvent(event);
}

void ZelCategoriesTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click renames; it never opens or closes a row.
    event->accept();
    rename();
}

void ZelCategoriesTreeView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        removePl();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ZelCategoriesTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Outside all rows the index is invalid and its id reads as 0, not -1, so nothing is expanded.
    if (index.data(roleType).toInt() == ctPlaylists && index.data(roleId).toInt() == -1 && !isExpanded(index))
        expand(index);
    QTreeView::dragMoveEvent(event);
}

void ZelCategoriesTreeView::rename()
{
    const QModelIndexList selected = selectedIndexes();
    if (!selected.isEmpty())
        renameRow(selected.first());
}

void ZelCategoriesTreeView::renameRow(const QModelIndex &index)
{
    if (!index.isValid() || !model())
        return;
    const int type = index.data(roleType).toInt();
    if (type != ctPlaylists && type != ctRadios)
        return;
    const qint64 id = index.data(roleId).toLongLong();
    Logger::debug(QStringLiteral("Double click on: ") + QString::number(id));
    // The value written is the row's unchanged id, not a new name; the role alone marks this as a
    // request to edit.
    model()->setData(index, id, roleEdit);
}

void ZelCategoriesTreeView::removePl()
{
    if (!model())
        return;
    // Persistent: a deletion may reset the model under the loop.
    QList<QPersistentModelIndex> selected;
    for (const QModelIndex &index : selectedIndexes())
        selected.append(index);
    // Indexes that a reset made invalid are skipped by removeRow(), so the loop can safely run to
    // its end.
    for (const QPersistentModelIndex &index : std::as_const(selected))
        removeRow(index);
}

void ZelCategoriesTreeView::removeRow(const QModelIndex &index)
{
    // Only rows below a category can be removed: a top-level row has no valid parent, so Delete on
    // it does nothing.
    if (model() && index.isValid() && index.parent().isValid())
        model()->setData(index, index.data(roleId), roleId);
}

QModelIndex ZelCategoriesTreeView::indexOf(const Row &row) const
{
    // A type below 0 is the default Row, stored before any menu was opened. The invalid index
    // returned is ignored by renameRow() and removeRow().
    if (!model() || row.type < 0)
        return QModelIndex();
    for (int top = 0; top < model()->rowCount(); ++top) {
        const QModelIndex category = model()->index(top, 0);
        if (category.data(roleType).toInt() != row.type)
            continue;
        // The id -1 names the category itself, so its children are not searched.
        if (row.id == -1)
            return category;
        for (int child = 0; child < model()->rowCount(category); ++child) {
            const QModelIndex index = model()->index(child, 0, category);
            if (index.data(roleId).toLongLong() == row.id)
                return index;
        }
    }
    return QModelIndex();
}
