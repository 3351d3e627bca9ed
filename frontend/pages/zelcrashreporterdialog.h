#ifndef ZELCRASHREPORTERDIALOG_H
#define ZELCRASHREPORTERDIALOG_H

#include "zeltaskeventlistener.h"
#include "zeltrackfailure.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

class QStandardItem;
class QStandardItemModel;
class Ui_ZelCrashReporterDialog;

// The dialog in which the user decides what becomes of waiting crash dumps
// and writes the text of a problem report. It lists the dumps of the dumps
// folder, each ticked, and asks the server for the files of the tracks it
// failed to process; those arrive while the dialog is open, are written into
// the send folder ("CrashesToSend") and join the list, ticked too.
//
// Results: 1 Send, 0 Later (also Escape and the title bar's close), 2 Ignore
// all. Send and Ignore all ask the server to forget the track failures the
// list showed and the user left ticked, and only those. The failures' files
// written into the send folder go when the dialog does, except those of the
// ticked rows after Send, which are the caller's to send. In bug-report mode
// (setBugReportMode) Send wants a description of at least
// MIN_BUG_DESCRIPTION characters and Later reads "Cancel".
//
// Whoever opens it reads selectedDumps() and reportText() after Send. Send
// with no report account set up says that the report is kept, to be mailed
// once the account is set up.
class ZelCrashReporterDialog : public QDialog, public ZelTaskEventListener
{
    Q_OBJECT

public:
    // Where a list row keeps its file's full path, on the check cell.
    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int MIN_BUG_DESCRIPTION = 25;

    explicit ZelCrashReporterDialog(QWidget *parent = nullptr);
    ~ZelCrashReporterDialog() override;

    // Retitles the dialog for a report the user starts from the menu; call
    // before showing it.
    void setBugReportMode();

    // The full paths of the ticked rows, in list order.
    QStringList selectedDumps() const;

    // The description as the user typed it.
    QString description() const;
    // Nothing ticked and no description: Send sends no report.
    bool isEmptyReport() const;

    // ">>\n>> Address to reply: <address>\n>>\n", the description as typed,
    // then, on a line of their own, one "Name track: ...\nDescription:
    // ...\nSize: ...\n" block per track failure of the server's reply, under
    // the server's names. Also keeps the reply address for the next report
    // (General/emailReply).
    QString reportText();

    // The server's track failures (the reply to the request made at
    // construction); other replies are ignored.
    void executeTask(ZelTask *task, QDataStream *stream) override;

public slots:
    // Escape and the title bar's close do what Later does.
    void reject() override;

private slots:
    void sendClicked();
    void laterClicked();
    void ignoreClicked();

private:
    // Rebuilds the list from m_dumps.
    void fillDumpList();
    // The three cells of one row: the ticked check cell holding the path,
    // the file's creation time and the path in native separators.
    QList<QStandardItem *> makeDumpRow(const QString &path) const;
    // Writes each failure's file into the send folder and adds its path.
    void writeFailureFiles();
    void releaseWaitCursor();
    // The tracks of the ticked rows that are failure files.
    QList<qint64> tickedFailureTracks() const;
    // Asks the server to forget the failures of the ticked rows.
    void eraseTickedFailures();

    std::unique_ptr<Ui_ZelCrashReporterDialog> m_ui;
    int m_minDescriptionLength = 0;
    bool m_hasDumps = false;
    QList<ZelTrackFailure> m_failures;
    QStringList m_dumps;
    // The failure files this dialog wrote, by path, with their track.
    QHash<QString, qint64> m_failureFiles;
    QStandardItemModel *m_model = nullptr;
    bool m_holdsWaitCursor = false;
};

#endif // ZELCRASHREPORTERDIALOG_H
