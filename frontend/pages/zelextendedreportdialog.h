#ifndef ZELEXTENDEDREPORTDIALOG_H
#define ZELEXTENDEDREPORTDIALOG_H

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The result of a long server job: a line of text and, behind "More info...",
// a table. The table is filled through virtual hooks, which a derived report
// may replace.
class ZelExtendedReportDialog : public QDialog
{
    Q_OBJECT

public:
    using Row = QList<QTableWidgetItem *>;

    // Modal; the Close button shows only with showCloseButton. The table
    // starts hidden and the dialog 100 pixels high.
    explicit ZelExtendedReportDialog(bool showCloseButton, QWidget *parent = nullptr);

    void setText(const QString &text);
    // Clears the table, sets the headers, adds every row, then fits the
    // columns and rows to their contents. The table takes the items.
    void setReport(const QStringList &headers, const QList<Row> &rows);

    virtual void clearReport();
    virtual void resizeToContents();
    virtual void setHeaders(const QStringList &headers);
    // Appends one row; items beyond the column count are not shown (and are
    // deleted).
    virtual void addRow(const Row &items);
    // Called between the row groups of consecutive entries; nothing here.
    virtual void groupBoundary(int columns);

public slots:
    // Only closes the dialog.
    void accept() override;
    void toggleInfo();

protected:
    QTableWidget *table() const { return m_table; }

private:
    QLabel *m_messageLabel = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_infoToggleButton = nullptr;
};

#endif // ZELEXTENDEDREPORTDIALOG_H
