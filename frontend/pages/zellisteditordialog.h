#ifndef ZELLISTEDITORDIALOG_H
#define ZELLISTEDITORDIALOG_H

#include "zellistkind.h"
#include "zeltaskeventlistener.h"

#include <QDialog>
#include <QList>
#include <QMetaObject>

class QTableWidget;
class ZelEditedListItem;

// Edits one tag-value list of the server's database: asks the server for the
// list, lets the user rename, mark for deletion and add values in its table
// ("twList"), and on Accept sends back only the rows that changed. The table
// holds the whole editing state, per row:
//   column 0: the delete mark (display value, bool), role 33 the sub-item flag;
//   column 1: the current name (display value), role 33 the sub-item flag,
//   34 edited, 35 new, 36 the received (or added) name, 37 the stored id
//   (-1 for an added row), and a green (new) or yellow (edited) background.
// A sub-item row is a sub-genre of the nearest row above it that is not one.
//
// The editor stays hidden until the list arrives; it opens (modally) after
// the reply's delivery has ended, so other replies keep arriving while it is
// open, and it deletes itself once it has closed.
class ZelListEditorDialog : public QDialog
{
    Q_OBJECT

public:
    enum Role {
        SubItemRole = Qt::UserRole + 1,
        EditedRole = Qt::UserRole + 2,
        NewRole = Qt::UserRole + 3,
        ReceivedNameRole = Qt::UserRole + 4,
        IdRole = Qt::UserRole + 5,
    };

    // Receives the list for its editor.
    class GetListEventListener : public ZelTaskEventListener
    {
    public:
        explicit GetListEventListener(ZelListEditorDialog *dialog);
        void executeTask(ZelTask *task, QDataStream *stream) override;

    private:
        ZelListEditorDialog *m_dialog;
    };

    ZelListEditorDialog(ZelListKind kind, QWidget *parent = nullptr);

    ZelListKind kind() const { return m_kind; }

    // Fills the table with the received list and runs the editor modally.
    void fillTable(const QList<ZelEditedListItem> &items);

signals:
    // Cancel was clicked, or Accept (before anything is sent).
    void dialogAboutToClose();

public slots:
    // Asks the server for the list.
    void go();

private slots:
    void acceptClicked();
    void cellChanged(int row, int column);
    void addClicked();
    void addNewItem(const QString &parentName, const QString &subName);

private:
    void trackCellChanges(bool track);
    void setRow(int row, const QString &name, bool subItem, qint64 id, bool isNew);
    bool isSubItem(int row) const;

    QTableWidget *m_list;
    ZelListKind m_kind;
    GetListEventListener m_listener;
    QMetaObject::Connection m_cellTracking;
    bool m_filled = false;
};

#endif // ZELLISTEDITORDIALOG_H
