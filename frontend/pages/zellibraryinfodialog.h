#ifndef ZELLIBRARYINFODIALOG_H
#define ZELLIBRARYINFODIALOG_H

#include "zeltaskeventlistener.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QTableWidget;

// Every library's counts, one row each. Made hidden; showInfo() asks the
// server and the table shows itself when the reply has filled it.
class ZelLibraryInfoDialog : public QDialog, public ZelTaskEventListener
{
    Q_OBJECT

public:
    explicit ZelLibraryInfoDialog(QWidget *parent = nullptr);

    void executeTask(ZelTask *task, QDataStream *stream) override;
    // Column titles, then per library its name and one text per title. A row
    // of another length stops the filling there and the dialog stays hidden.
    void showTable(const QStringList &header, const QList<QStringList> &rows);

public slots:
    void showInfo();

private:
    QTableWidget *m_table;
};

#endif // ZELLIBRARYINFODIALOG_H
