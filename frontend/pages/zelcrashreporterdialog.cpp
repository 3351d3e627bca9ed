#include "zelcrashreporterdialog.h"

#include "filestatus.h"
#include "frontendglobals.h"
#include "logger.h"
#include "ui_zelcrashreporterdialog.h"
#include "zelcheckboxitemdelegate.h"
#include "zelcrashreporter.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// The name a failure's file takes inside the send folder: the last
// component of the name the server gave, so that "../x.flac" or "a/b.flac"
// can never write beside or above the folder. Empty for a name that names
// no file there ("", ".", "..", a trailing "/", an embedded NUL).
QString nameInSendFolder(const QString &serverName)
{
    const QString last = serverName.mid(serverName.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")
        || last.contains(QChar(QChar::Null)))
        return QString();
    return last;
}

// "a.flac" as "a (2).flac"; a name without an extension, or one that is all
// extension (".flac"), gets the number at its end.
QString numberedName(const QString &name, int number)
{
    const QString mark = QStringLiteral(" (%1)").arg(number);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

// Two failures of one reply often share a name (the "01.flac" of two
// albums); each keeps its own file.
QString unusedName(const QString &name, const QSet<QString> &written)
{
    QString candidate = name;
    for (int number = 2; written.contains(candidate); ++number)
        candidate = numberedName(name, number);
    return candidate;
}

} // namespace

ZelCrashReporterDialog::ZelCrashReporterDialog(QWidget *parent)
    : QDialog(parent)
    , ZelTaskEventListener()
    , m_ui(std::make_unique<Ui_ZelCrashReporterDialog>())
{
    m_ui->setupUi(this);
    connect(m_ui->pbSend, &QPushButton::clicked, this, &ZelCrashReporterDialog::sendClicked);
    connect(m_ui->pbCancel, &QPushButton::clicked, this, &ZelCrashReporterDialog::laterClicked);
    connect(m_ui->pbDelete, &QPushButton::clicked, this, &ZelCrashReporterDialog::ignoreClicked);

    m_ui->lineEdit_emailToReply->setText(ZelSettings::emailReply());
    m_dumps = frontendCrashReporter().searchDumps(QString());
    fillDumpList();

    ZelTaskManager::instance()->addGetAllTrackFailuresTask(listenerId());
    ZelWaitCursor::instance()->show(ZelWaitCursor::BugReporterForm, false);
    m_holdsWaitCursor = true;
}

ZelCrashReporterDialog::~ZelCrashReporterDialog()
{
    // A dialog deleted while it still waited for the server must not leave
    // the program showing the wait cursor.
    releaseWaitCursor();
    // The copies of the failures nobody is to send: they are written again
    // while the server keeps the failures.
    const QStringList kept = result() == 1 ? selectedDumps() : QStringList();
    for (auto it = m_failureFiles.cbegin(); it != m_failureFiles.cend(); ++it) {
        if (!kept.contains(it.key()))
            QFile::remove(it.key());
    }
}

void ZelCrashReporterDialog::setBugReportMode()
{
    setWindowTitle(tr("Corvane Bug Reporter"));
    m_ui->pbCancel->setText(tr("Cancel"));
    m_ui->lbAbout->setText(
        tr("Problems with Corvane? Please help us solve them by entering a short description of the problem "
           "and the events that led up to the issue so our programmers can reproduce the problems and fix "
           "them. This bug reporter will take a snapshot of Corvane's logs at the time you submit your issue "
           "to help us better understand the problem. Thank you for helping us make Corvane better."));
    m_minDescriptionLength = MIN_BUG_DESCRIPTION;
}

QStringList ZelCrashReporterDialog::selectedDumps() const
{
    QStringList selected;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex check = m_model->index(row, 0);
        if (check.data(Qt::DisplayRole).toBool())
            selected.append(check.data(PathRole).toString());
    }
    return selected;
}

QString ZelCrashReporterDialog::description() const
{
    return m_ui->teDescription->toPlainText();
}

bool ZelCrashReporterDialog::isEmptyReport() const
{
    // The report text always starts with the reply address: whether the
    // user wrote anything is told by the description alone.
    return selectedDumps().isEmpty() && description().trimmed().isEmpty();
}

QString ZelCrashReporterDialog::reportText()
{
    const QString address = m_ui->lineEdit_emailToReply->text();
    ZelSettings::setEmailReply(address);
    QString text = QStringLiteral(">>\n>> Address to reply: ") + address + QStringLiteral("\n>>\n")
        + m_ui->teDescription->toPlainText();
    if (!m_failures.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    for (const ZelTrackFailure &failure : std::as_const(m_failures)) {
        text += QStringLiteral("Name track: %1\nDescription: %2\nSize: %3\n")
                    .arg(failure.fileName, failure.description, QString::number(failure.size));
    }
    return text;
}

void ZelCrashReporterDialog::executeTask(ZelTask *task, QDataStream *stream)
{
    QMutexLocker locker(&task->mutex);
    if (task->taskType != ttGetAllTrackFailures)
        return;
    task->status = ZelTask::tsDone;

    QList<ZelTrackFailure> failures;
    zelReadList(*stream, failures);
    if (stream->status() != QDataStream::Ok && !failures.isEmpty()) {
        // The reading stopped inside this record: its file would be a cut
        // copy.
        failures.removeLast();
        Logger::warning(QStringLiteral("ZelCrashReporterDialog::executeTask(): the track failures reply is "
                                       "cut short, %1 read whole")
                            .arg(failures.size()));
    }
    m_failures = failures;
    writeFailureFiles();
    fillDumpList();
    releaseWaitCursor();
}

void ZelCrashReporterDialog::reject()
{
    releaseWaitCursor();
    QDialog::reject();
}

void ZelCrashReporterDialog::sendClicked()
{
    if (m_minDescriptionLength > 0
        && m_ui->teDescription->toPlainText().trimmed().size() < m_minDescriptionLength) {
        QMessageBox::warning(this, tr("Too short description"),
            tr("Please, enter a more detailed description"), QMessageBox::Ok);
        return;
    }
    // Without the account the report could only wait, and nothing but the
    // log said so.
    if (!isEmptyReport() && !ZelCrashReporter::hasReportAccount()) {
        QMessageBox::information(this, tr("Report kept"),
            tr("No account for problem reports is set up, so the report cannot be mailed now. It is kept, "
               "and mailed with the next report sent once the account is set up (the settings group "
               "\"Reports\")."),
            QMessageBox::Ok);
    }
    eraseTickedFailures();
    releaseWaitCursor();
    done(1);
}

void ZelCrashReporterDialog::laterClicked()
{
    releaseWaitCursor();
    done(0);
}

void ZelCrashReporterDialog::ignoreClicked()
{
    eraseTickedFailures();
    releaseWaitCursor();
    done(2);
}

QList<qint64> ZelCrashReporterDialog::tickedFailureTracks() const
{
    QList<qint64> tracks;
    for (const QString &path : selectedDumps()) {
        const auto file = m_failureFiles.constFind(path);
        if (file != m_failureFiles.cend() && !tracks.contains(file.value()))
            tracks.append(file.value());
    }
    return tracks;
}

void ZelCrashReporterDialog::eraseTickedFailures()
{
    // A failure the user unticked, or never saw, stays on the server.
    const QList<qint64> tracks = tickedFailureTracks();
    if (!tracks.isEmpty())
        ZelTaskManager::instance()->addEraseTrackFailuresTask(tracks, -1);
}

void ZelCrashReporterDialog::fillDumpList()
{
    // A row the user unticked stays unticked when the list is made again for
    // the files that arrive later: what they chose not to send is not sent.
    QSet<QString> unticked;
    if (m_model) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QModelIndex check = m_model->index(row, 0);
            if (!check.data(Qt::DisplayRole).toBool())
                unticked.insert(check.data(PathRole).toString());
        }
    }

    auto *model = new QStandardItemModel(0, 3, this);
    for (const QString &path : std::as_const(m_dumps)) {
        const QList<QStandardItem *> row = makeDumpRow(path);
        if (unticked.contains(path))
            row.first()->setData(false, Qt::DisplayRole);
        model->appendRow(row);
    }
    model->setHeaderData(0, Qt::Horizontal, QString(), Qt::EditRole);
    model->setHeaderData(1, Qt::Horizontal, tr("Time"), Qt::EditRole);
    model->setHeaderData(2, Qt::Horizontal, tr("File name"), Qt::EditRole);

    QTableView *view = m_ui->twCrashList;
    QItemSelectionModel *previousSelection = view->selectionModel();
    view->setModel(model);
    delete previousSelection;
    delete m_model;
    m_model = model;

    QAbstractItemDelegate *previousDelegate = view->itemDelegateForColumn(0);
    view->setItemDelegateForColumn(0, new ZelCheckboxItemDelegate(this));
    delete previousDelegate;
    view->resizeColumnToContents(0);
    view->resizeColumnToContents(1);

    m_hasDumps = !m_dumps.isEmpty();
    m_ui->lbReports->setVisible(m_hasDumps);
    view->setVisible(m_hasDumps);
    m_ui->pbDelete->setVisible(m_hasDumps);
    m_ui->lbDesc->setVisible(m_hasDumps);
}

QList<QStandardItem *> ZelCrashReporterDialog::makeDumpRow(const QString &path) const
{
    auto *check = new QStandardItem;
    check->setData(true, Qt::DisplayRole);
    check->setData(path, PathRole);

    const QDateTime created = fileStatus(path).created;
    auto *time = new QStandardItem(created.isValid()
            ? QLocale::system().toString(created.toLocalTime(), QStringLiteral("d MMMM yyyy, hh:mm:ss"))
            : QString());
    time->setEditable(false);

    auto *name = new QStandardItem(QDir::toNativeSeparators(path));
    name->setEditable(false);
    return { check, time, name };
}

void ZelCrashReporterDialog::writeFailureFiles()
{
    QSet<QString> written;
    for (const ZelTrackFailure &failure : std::as_const(m_failures)) {
        const QString folder = ZelCrashReporter::crashesToSendDir();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            Logger::error(QStringLiteral("Can't create dir"));
            continue;
        }
        const QString name = nameInSendFolder(failure.fileName);
        if (name.isEmpty()) {
            Logger::warning(
                QStringLiteral("ZelCrashReporterDialog::executeTask(): the file of track %1 is not "
                               "written: its name \"%2\" names no file in the send folder")
                    .arg(failure.idTrack)
                    .arg(failure.fileName));
            continue;
        }
        const QString unused = unusedName(name, written);
        const QString path = folder + QLatin1Char('/') + unused;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        QDataStream out(&file);
        out.setVersion(ZEL_STREAM_VERSION);
        out << failure.content;
        const bool whole = out.status() == QDataStream::Ok && file.flush();
        file.close();
        if (!whole) {
            // A cut copy would be sent as if it were the track's file.
            Logger::warning(
                QStringLiteral("ZelCrashReporterDialog::executeTask(): could not write %1 whole").arg(path));
            file.remove();
            continue;
        }
        written.insert(unused);
        m_dumps.append(path);
        m_failureFiles.insert(path, failure.idTrack);
    }
}

void ZelCrashReporterDialog::releaseWaitCursor()
{
    if (!m_holdsWaitCursor)
        return;
    m_holdsWaitCursor = false;
    ZelWaitCursor::instance()->hide(ZelWaitCursor::BugReporterForm);
}
