// The crash report dialog offscreen, driven through clicks and keys: the
// dumps of a scratch documents folder, the track failures fed in as the
// reply executer delivers them, the requests read back from the task
// manager's queue, the warning box answered as it opens.

#include "appstoredir.h"
#include "filesizelimit.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "zelcheckboxitemdelegate.h"
#include "zelcrashreporterdialog.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

// Searches the whole subtree and gives null when no object has both this name and this type. The
// object names used below are therefore fixed points of the dialog's form.
template <typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// This follows the documents location of the running process, and init() deletes the folder with
// all it holds before each test. The tests must therefore run with a scratch documents location.
QString dumpsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/Corvane crash dumps");
}

// No separator is added, so the store folder has to end in a slash, as initTestCase() sets it.
QString sendFolder()
{
    return appStoreDir() + QStringLiteral("CrashesToSend");
}

// The report account, set up (an SMTP server and an address; nothing here
// mails) or not.
void setReportAccount(bool set)
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    // The whole group goes first, so nothing of an account set up by an earlier test remains when
    // set is false.
    settings.remove(QStringLiteral("Reports"));
    if (!set)
        return;
    settings.setValue(QStringLiteral("Reports/SmtpServer"), QStringLiteral("mail.example.invalid"));
    settings.setValue(QStringLiteral("Reports/Account"), QStringLiteral("reports@example.invalid"));
}

// Gives the path of the new file, or an empty string when it could not be opened or written.
// Callers check for the empty string.
QString makeDump(const QString &name)
{
    const QString path = dumpsFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("Corvane crash dump, format 1\n") < 0)
        return QString();
    return path;
}

// The id ends up in the message and the content's length in the size, and both can be found again
// in reportText(): failure(7, "a.flac", "fLaC") gives "Cannot read tags of track 7" and "Size: 4".
ZelTrackFailure failure(qint64 id, const QString &fileName, const QByteArray &content)
{
    ZelTrackFailure result(id, QStringLiteral("Cannot read tags of track %1").arg(id));
    result.fileName = fileName;
    result.content = content;
    result.size = content.size();
    return result;
}

QByteArray failuresPayload(const QList<ZelTrackFailure> &failures)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The version has to be set before anything is written, and to the one the program's streams
    // use, or the dialog could read the list differently.
    stream.setVersion(ZEL_STREAM_VERSION);
    zelWriteList(stream, failures);
    return bytes;
}

// A reply for the dialog as the link hands it over, delivered on this
// thread by the reply executer.
void deliver(const ZelCrashReporterDialog &dialog, int type, const QByteArray &payload)
{
    auto *task = new ZelTask;
    task->taskType = type;
    // The listener id is what ties the reply to this dialog rather than to another one.
    task->listenerId = dialog.listenerId();
    task->status = ZelTask::tsReplyCopy;
    task->setData(payload);
    ZelTaskExecuter::instance()->addResponse(task);
    // The wait runs the event loop, which lets the executer do its work. A failed check returns
    // from this helper only, so the calling test goes on to its own checks.
    QVERIFY(QTest::qWaitFor([] { return ZelTaskExecuter::instance()->queuedCount() == 0; }, 10000));
}

void deliverFailures(const ZelCrashReporterDialog &dialog, const QList<ZelTrackFailure> &failures)
{
    deliver(dialog, ttGetAllTrackFailures, failuresPayload(failures));
}

// The queued requests of one type for one listener.
int queuedRequests(int type, qint64 listener)
{
    // The queue is shared by all tests and nothing here empties it. Callers either filter by a
    // dialog's own listener id or compare with a count taken earlier.
    int count = 0;
    for (const ZelTaskPtr &task : ZelTaskManager::instance()->queuedTasks()) {
        if (task->taskType == type && task->listenerId == listener)
            ++count;
    }
    return count;
}

// The tracks each queued request to erase failures names, in queue order
// (an empty list for a request that names none).
QList<QList<qint64>> erasedTracks()
{
    // Requests of earlier tests are in this list too. A test notes its size first and then looks
    // only at what follows.
    QList<QList<qint64>> requests;
    for (const ZelTaskPtr &task : ZelTaskManager::instance()->queuedTasks()) {
        if (task->taskType != ttEraseAllTrackFailure)
            continue;
        QDataStream in(task->payload());
        in.setVersion(ZEL_STREAM_VERSION);
        QList<qint64> tracks;
        zelReadList(in, tracks);
        requests.append(tracks);
    }
    return requests;
}

bool holdsWaitCursor()
{
    return ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::BugReporterForm);
}

QTableView *list(QWidget *dialog)
{
    return child<QTableView>(dialog, "twCrashList");
}

// The role chooses what is read from the cells: the shown text by default, or with PathRole on
// column 0 the full path of the row's file.
QStringList columnTexts(QWidget *dialog, int column, int role = Qt::DisplayRole)
{
    QAbstractItemModel *model = list(dialog)->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, column).data(role).toString());
    return texts;
}

// Column 0 holds the tick as a plain bool in the display role, so its data can be read directly.
QList<bool> ticks(QWidget *dialog)
{
    QAbstractItemModel *model = list(dialog)->model();
    QList<bool> result;
    for (int row = 0; row < model->rowCount(); ++row)
        result.append(model->index(row, 0).data().toBool());
    return result;
}

// Unticks or ticks a row the way the user does: a click on its check box.
void clickCheck(QWidget *dialog, int row)
{
    // The delegate works out the box from the cell's rectangle alone, so no other field of the
    // option is filled in. The cell needs its place on screen, so the dialog should be showing
    // when this is called.
    QTableView *view = list(dialog);
    QStyleOptionViewItem option;
    option.rect = view->visualRect(view->model()->index(row, 0));
    const QPoint box = ZelCheckboxItemDelegate::checkBoxRect(option).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box);
}

// What the file holds: a data-stream byte array, the 32-bit big-endian
// length before the bytes.
QByteArray lengthPrefixed(const QByteArray &content)
{
    // A content of 7 bytes gives 00 00 00 07 and then the bytes, 11 in all; one of 70000 bytes
    // starts with 00 01 11 70.
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(content.size()), bytes.data());
    return bytes + content;
}

// The marker keeps a file that cannot be read apart from one that is empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden files are included because a failure may be named ".flac". The list is sorted by name,
// not in the order of writing, and is empty when the folder does not exist.
QStringList sendFolderFiles()
{
    return QDir(sendFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The ways a user can end the dialog, used as a column of the data-driven tests.
enum class Close { Send, Later, IgnoreAll, Escape, TitleBar };

} // namespace

// QFETCH and addColumn() carry values in a QVariant, which needs the type declared. The macro has
// to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(Close)

class TestCrashReporterDialog : public QObject
{
    Q_OBJECT

private:
    // The folder is deleted together with the test object, and with it whatever the dialogs left
    // in the store.
    QTemporaryDir m_store;

    // Runs the dialog modally as the main window does; the answerer hands it
    // to whileOpen once it shows, which closes it. Boxes it opens meanwhile
    // take the answerer's next answers.
    static int run(
        ZelCrashReporterDialog &dialog, ModalAnswerer &answerer, const std::function<void()> &whileOpen)
    {
        // The handler is set up before exec(), which does not return until the dialog has closed.
        // It holds the dialog by reference, which is sound because the dialog outlives exec(). A
        // forced close gives -1, a result that no test expects, so it shows up wherever the answer
        // is compared.
        answerer.handle([&dialog, whileOpen](QWidget *window) {
            if (window == &dialog)
                whileOpen();
            // Whatever was to close it and did not (or a check that failed
            // inside) leaves no dialog open behind it.
            if (dialog.isVisible())
                dialog.done(-1);
        });
        return dialog.exec();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_store.isValid());
        // The trailing slash matters: sendFolder() and the stop file's path below are put together
        // by plain concatenation.
        setAppStoreDir(m_store.path() + QLatin1Char('/'));
        QFile stopFile(appStoreDir() + QStringLiteral("doNotStopClientFile"));
        QVERIFY(stopFile.open(QIODevice::WriteOnly));
        // The results are dropped: the calls only see to it that both objects exist before a test
        // needs them.
        ZelTaskExecuter::instance();
        ZelTaskManager::instance();
    }

    // This runs before each data row as well as before each plain test, so no row sees the dumps,
    // files or settings of the one before.
    void init()
    {
        QDir(dumpsFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(dumpsFolder()));
        QDir(sendFolder()).removeRecursively();
        // The send folder's name may also belong to a plain file, which
        // unusableSendFolderWritesNothing() puts there and removeRecursively() does not remove.
        QFile::remove(sendFolder());
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("General"));
        setReportAccount(true);
        QVERIFY(!holdsWaitCursor());
    }

    // By now the test's own dialog has gone out of scope, so this also covers dialogs that were
    // destroyed without ever being closed.
    void cleanup()
    {
        // Whatever a test left open, the cursor is the program's again.
        QVERIFY(!holdsWaitCursor());
    }

    // Both kinds of report use one form. Only the title, the text at the top and the cancel button
    // differ; the other texts in formTexts() are the same for both rows.
    void formTexts_data()
    {
        QTest::addColumn<bool>("bugReport");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("crash")
            << false << QStringLiteral("Corvane Crash Reporter")
            << QStringLiteral("There is an information about the last application crash(es). Such "
                              "information may help to improve quality of the program, and it can be sent "
                              "automatically with Corvane's log files after you press the 'Send' button.")
            << QStringLiteral("Later");
        QTest::newRow("bug report")
            << true << QStringLiteral("Corvane Bug Reporter")
            << QStringLiteral(
                   "Problems with Corvane? Please help us solve them by entering a short description of the "
                   "problem and the events that led up to the issue so our programmers can reproduce the "
                   "problems "
                   "and fix them. This bug reporter will take a snapshot of Corvane's logs at the time you "
                   "submit "
                   "your issue to help us better understand the problem. Thank you for helping us make "
                   "Corvane "
                   "better.")
            << QStringLiteral("Cancel");
    }

    void formTexts()
    {
        QFETCH(bool, bugReport);
        QFETCH(QString, title);
        QFETCH(QString, about);
        QFETCH(QString, cancel);
        ZelCrashReporterDialog dialog;
        // The dialog starts out as a crash reporter, and bug report mode is switched on after it
        // is made.
        if (bugReport)
            dialog.setBugReportMode();
        QCOMPARE(dialog.objectName(), QStringLiteral("ZelCrashReporterDialog"));
        QCOMPARE(dialog.size(), QSize(551, 562));
        QCOMPARE(dialog.windowTitle(), title);
        QLabel *lbAbout = child<QLabel>(&dialog, "lbAbout");
        QCOMPARE(lbAbout->text(), about);
        QVERIFY(lbAbout->wordWrap());
        QCOMPARE(lbAbout->alignment(), Qt::AlignCenter);
        QCOMPARE(child<QLabel>(&dialog, "lbReports")->text(),
            QStringLiteral("Choose crash case(s) you want to report about:"));
        QCOMPARE(child<QLabel>(&dialog, "lbDesc")->text(),
            QStringLiteral("Enter description (what you did in Corvane when crash(es) have occured):"));
        QCOMPARE(child<QLabel>(&dialog, "label")->text(), QStringLiteral("E-mail for reply"));
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit_emailToReply")->text(), QStringLiteral("none"));
        QVERIFY(child<QPlainTextEdit>(&dialog, "teDescription")->toPlainText().isEmpty());

        // The buttons in their row, left to right, with their tool tips.
        QHBoxLayout *row = child<QHBoxLayout>(&dialog, "horizontalLayout");
        QVERIFY(row);
        // Each button becomes "name:text:tool tip", so one comparison covers the order, the texts
        // and the tips. Layout items without a button, such as spacers, are passed over by the
        // cast.
        QStringList buttons;
        for (int i = 0; i < row->count(); ++i) {
            if (auto *button = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
                buttons.append(button->objectName() + QLatin1Char(':') + button->text() + QLatin1Char(':')
                    + button->toolTip());
        }
        QCOMPARE(buttons,
            (QStringList { QStringLiteral("pbSend:Send:Queue information to be sent."),
                QStringLiteral("pbCancel:") + cancel + QStringLiteral(":Ask me next time about these dumps."),
                QStringLiteral("pbDelete:Ignore all:Delete all these dumps without sending.") }));

        QTableView *view = list(&dialog);
        QVERIFY(view->horizontalHeader()->stretchLastSection());
        QVERIFY(view->verticalHeader()->isHidden());
        QStringList headers;
        for (int column = 0; column < view->model()->columnCount(); ++column)
            headers.append(view->model()->headerData(column, Qt::Horizontal).toString());
        // The column of ticks has an empty title, hence the empty first string.
        QCOMPARE(headers, (QStringList { QString(), QStringLiteral("Time"), QStringLiteral("File name") }));
    }

    void crashModeListsEachDumpTicked()
    {
        const QStringList dumps { makeDump(QStringLiteral("2026-12-14 10-00-00 (frontend).dmp")),
            makeDump(QStringLiteral("2026-12-14 11-30-00 (frontend).dmp")) };
        QVERIFY(!dumps.contains(QString()));
        // Not dumps: other files of the folder stay out of the list.
        QVERIFY(!makeDump(QStringLiteral("notes.txt")).isEmpty());

        ZelCrashReporterDialog dialog;
        // The constructor itself asks for the track failures, once, and holds the wait cursor from
        // then on. The cursor is let go when the reply comes or the dialog closes.
        QCOMPARE(queuedRequests(ttGetAllTrackFailures, dialog.listenerId()), 1);
        QVERIFY(holdsWaitCursor());

        const QStringList paths = columnTexts(&dialog, 0, ZelCrashReporterDialog::PathRole);
        // Compared as sets, because the order in which the folder's files are listed is not fixed
        // here. The checks that follow use the order of the table itself.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()), QSet<QString>(dumps.begin(), dumps.end()));
        QCOMPARE(ticks(&dialog), (QList<bool> { true, true }));
        QCOMPARE(dialog.selectedDumps(), paths);
        QStringList nativePaths;
        QStringList times;
        for (const QString &path : paths) {
            nativePaths.append(QDir::toNativeSeparators(path));
            QFileInfo info(path);
            // Not every file system records when a file was created. Where the birth time is
            // invalid, the time of the last metadata change is expected in its place.
            const QDateTime created
                = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
            times.append(QLocale::system().toString(created, QStringLiteral("d MMMM yyyy, hh:mm:ss")));
        }
        QCOMPARE(columnTexts(&dialog, 2), nativePaths);
        QCOMPARE(columnTexts(&dialog, 1), times);
        // The dialog is never shown in this test, so isVisible() would be false for all of its
        // widgets. isHidden() tells whether a widget was hidden on its own account.
        for (const char *name : { "lbReports", "twCrashList", "lbDesc", "pbDelete" })
            QVERIFY2(!child<QWidget>(&dialog, name)->isHidden(), name);
    }

    // The result tells the caller what to do with the dumps: 1 to send them, 2 to drop them, 0 to
    // ask again next time. Escape and the title bar count as Later.
    void closingGivesItsResult_data()
    {
        QTest::addColumn<Close>("close");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("eraseRequests");
        // No track failure is listed: there is nothing to erase.
        QTest::newRow("Send") << Close::Send << 1 << 0;
        QTest::newRow("Later") << Close::Later << 0 << 0;
        QTest::newRow("Ignore all") << Close::IgnoreAll << 2 << 0;
        QTest::newRow("Escape") << Close::Escape << 0 << 0;
        QTest::newRow("title bar") << Close::TitleBar << 0 << 0;
    }

    void closingGivesItsResult()
    {
        QFETCH(Close, close);
        QFETCH(int, result);
        QFETCH(int, eraseRequests);
        const QStringList dumps { makeDump(QStringLiteral("2026-12-14 10-00-00 (frontend).dmp")),
            makeDump(QStringLiteral("2026-12-14 10-00-01 (frontend).dmp")) };
        // Requests to erase failures are counted under listener -1. Those of earlier tests are
        // still queued, so only the difference from this count matters.
        const int erasesBefore = queuedRequests(ttEraseAllTrackFailure, -1);

        ZelCrashReporterDialog dialog;
        QCOMPARE(ticks(&dialog), (QList<bool> { true, true }));
        ModalAnswerer answerer;
        const int answer = run(dialog, answerer, [&dialog, close] {
            // A check that fails in here leaves only this function. run() then closes the dialog
            // with -1, and the comparison of the answer fails as well.
            QVERIFY(holdsWaitCursor());
            switch (close) {
            case Close::Send:
                // No description needed for a crash.
                QTest::mouseClick(child<QPushButton>(&dialog, "pbSend"), Qt::LeftButton);
                break;
            case Close::Later:
                QTest::mouseClick(child<QPushButton>(&dialog, "pbCancel"), Qt::LeftButton);
                break;
            case Close::IgnoreAll:
                QTest::mouseClick(child<QPushButton>(&dialog, "pbDelete"), Qt::LeftButton);
                break;
            case Close::Escape:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            case Close::TitleBar:
                // Closing the window from code takes the same way as the title bar's button,
                // through the close event.
                dialog.close();
                break;
            }
        });
        QCOMPARE(answer, result);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!holdsWaitCursor());
        QCOMPARE(queuedRequests(ttEraseAllTrackFailure, -1) - erasesBefore, eraseRequests);
        // What becomes of the dumps is the caller's to do.
        for (const QString &dump : dumps)
            QVERIFY(QFile::exists(dump));
    }

    // Send while no report account is set up says on screen that the report
    // is kept, to be mailed with a later report once one is; an empty
    // report, which is not sent, says nothing of the kind.
    void sendWithoutAReportAccount_data()
    {
        // The message is expected when there is something to send and no account to send it with.
        // The last row has neither a ticked dump nor a description, so it closes with 1 and
        // without a message.
        QTest::addColumn<bool>("accountSet");
        QTest::addColumn<bool>("bugReport");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("told");
        QTest::newRow("crash report, no account") << false << false << true << true;
        QTest::newRow("bug report, no account") << false << true << false << true;
        QTest::newRow("crash report, account set up") << true << false << true << false;
        QTest::newRow("empty report, no account") << false << false << false << false;
    }

    void sendWithoutAReportAccount()
    {
        QFETCH(bool, accountSet);
        QFETCH(bool, bugReport);
        QFETCH(bool, ticked);
        QFETCH(bool, told);
        setReportAccount(accountSet);
        makeDump(QStringLiteral("2026-12-14 10-00-00 (frontend).dmp"));
        ZelCrashReporterDialog dialog;
        if (bugReport)
            dialog.setBugReportMode();
        ModalAnswerer answerer;
        const int answer = run(dialog, answerer, [&] {
            // The text is 33 characters long, enough for the 25 that a bug report needs, so the
            // warning about a short description cannot get in the way.
            if (bugReport)
                QTest::keyClicks(child<QPlainTextEdit>(&dialog, "teDescription"),
                    QStringLiteral("The list froze while it scrolled."));
            if (!ticked)
                clickCheck(&dialog, 0);
            // The answer has to be ready before the click on Send, because the box opens and waits
            // inside that click.
            if (told)
                answerer.clickButton(QStringLiteral("OK"));
            QTest::mouseClick(child<QPushButton>(&dialog, "pbSend"), Qt::LeftButton);
        });
        QCOMPARE(answer, 1);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.pending(), 0);
        // The answerer also counts the dialog itself, so one window means that no box came, and
        // two mean the dialog and the box.
        QCOMPARE(int(answerer.seen().size()), told ? 2 : 1);
        if (told) {
            const ModalAnswerer::Seen &box = answerer.seen().last();
            QCOMPARE(box.title, QStringLiteral("Report kept"));
            QCOMPARE(box.text,
                QStringLiteral(
                    "No account for problem reports is set up, so the report cannot be mailed now. "
                    "It is kept, and mailed with the next report sent once the account is set up "
                    "(the settings group \"Reports\")."));
        }
    }

    // With nothing but a description to send, the list and the widgets belonging to it are out of
    // place. A failure that arrives later gives the list a row, and the widgets come back.
    void bugReportModeHidesTheListUntilFailuresArrive()
    {
        ZelCrashReporterDialog dialog;
        dialog.setBugReportMode();
        const char *const hidden[] = { "lbReports", "twCrashList", "lbDesc", "pbDelete" };
        for (const char *name : hidden)
            QVERIFY2(child<QWidget>(&dialog, name)->isHidden(), name);
        QVERIFY(!child<QWidget>(&dialog, "teDescription")->isHidden());

        deliverFailures(dialog, { failure(5, QStringLiteral("05 Reprise.flac"), "fLaC") });
        for (const char *name : hidden)
            QVERIFY2(!child<QWidget>(&dialog, name)->isHidden(), name);
        QCOMPARE(dialog.selectedDumps(), QStringList { sendFolder() + QStringLiteral("/05 Reprise.flac") });
    }

    // The limit lies between the two rows: 24 characters are refused and 25 accepted, counted
    // without the blanks at either end.
    void bugReportWantsALongerDescription_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("warned");
        // Blanks around the text do not count.
        QTest::newRow("24 characters") << QStringLiteral("   The list froze on scroll") << true;
        QTest::newRow("25 characters") << QStringLiteral("   The list froze on scroll.") << false;
    }

    void bugReportWantsALongerDescription()
    {
        QFETCH(QString, description);
        QFETCH(bool, warned);
        // Guards the data itself: an edited text that no longer sits right at the limit would make
        // the rows prove nothing.
        QCOMPARE(int(description.trimmed().size()), warned ? 24 : 25);
        const int erasesBefore = queuedRequests(ttEraseAllTrackFailure, -1);
        ZelCrashReporterDialog dialog;
        dialog.setBugReportMode();
        ModalAnswerer answerer;
        QWidget *warningParent = nullptr;
        const int answer = run(dialog, answerer, [&] {
            QPlainTextEdit *edit = child<QPlainTextEdit>(&dialog, "teDescription");
            QTest::keyClicks(edit, description);
            // The line break and the two blanks come after the text, so they must not count
            // either. Otherwise the 24 characters would become 27 and pass.
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClicks(edit, QStringLiteral("  "));
            // The warning box, when it comes: its parent, then its button.
            if (warned) {
                // The handler is queued before the click, as the box runs its own event loop
                // inside it. A box of another kind is closed before the failure is reported, since
                // an open one would keep the click from returning.
                answerer.handle([&warningParent](QWidget *box) {
                    warningParent = box->parentWidget();
                    auto *message = qobject_cast<QMessageBox *>(box);
                    QAbstractButton *ok = message ? message->button(QMessageBox::Ok) : nullptr;
                    if (!ok) {
                        box->close();
                        QFAIL("no message box with an OK button");
                    }
                    ok->click();
                });
            }
            QTest::mouseClick(child<QPushButton>(&dialog, "pbSend"), Qt::LeftButton);
            if (!warned)
                return;
            // The click returns only once the box is answered. The dialog must then still be open
            // with nothing erased, and it takes Later to end it, which is why the answer is 0 for
            // the row with the warning.
            QVERIFY(dialog.isVisible());
            QCOMPARE(queuedRequests(ttEraseAllTrackFailure, -1), erasesBefore);
            QTest::mouseClick(child<QPushButton>(&dialog, "pbCancel"), Qt::LeftButton);
        });
        QCOMPARE(answer, warned ? 0 : 1);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.pending(), 0);
        QCOMPARE(int(answerer.seen().size()), warned ? 2 : 1);
        if (warned) {
            const ModalAnswerer::Seen &box = answerer.seen().last();
            QCOMPARE(box.title, QStringLiteral("Too short description"));
            QCOMPARE(box.text, QStringLiteral("Please, enter a more detailed description"));
            QCOMPARE(box.buttons, QStringList { QStringLiteral("OK") });
            // The box has to belong to the dialog rather than to no window or to another one.
            QCOMPARE(warningParent, &dialog);
        }
        // No track failure was listed, so none is erased.
        QCOMPARE(queuedRequests(ttEraseAllTrackFailure, -1), erasesBefore);
    }

    void untickingLeavesTheOthersInOrder()
    {
        for (const char *name : { "2026-12-14 10-00-00 (frontend).dmp", "2026-12-14 10-00-01 (frontend).dmp",
                 "2026-12-14 10-00-02 (frontend).dmp" })
            QVERIFY(!makeDump(QLatin1String(name)).isEmpty());
        ZelCrashReporterDialog dialog;
        // Shown first, because clickCheck() aims at the place a row has on screen.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QStringList paths = columnTexts(&dialog, 0, ZelCrashReporterDialog::PathRole);
        QCOMPARE(paths.size(), 3);

        // With rows 0, 1 and 2: unticking 1 leaves 0 and 2, unticking 0 leaves 2, and ticking 1
        // again gives 1 and 2. The result follows the order of the table, not that of the clicks.
        clickCheck(&dialog, 1);
        QCOMPARE(ticks(&dialog), (QList<bool> { true, false, true }));
        QCOMPARE(dialog.selectedDumps(), (QStringList { paths[0], paths[2] }));
        clickCheck(&dialog, 0);
        QCOMPARE(dialog.selectedDumps(), QStringList { paths[2] });
        clickCheck(&dialog, 1);
        QCOMPARE(dialog.selectedDumps(), (QStringList { paths[1], paths[2] }));
    }

    void failuresAreWrittenAndListed()
    {
        const QString dump = makeDump(QStringLiteral("2026-12-14 10-00-00 (frontend).dmp"));
        ZelCrashReporterDialog dialog;
        QVERIFY(holdsWaitCursor());
        // The length is given because the first content holds a zero byte, at which a plain string
        // would end. The second is large enough to need three bytes of its length prefix.
        const QList<ZelTrackFailure> failures { failure(7, QStringLiteral("01 Intro.flac"),
                                                    QByteArray("fLaC\0\1\2", 7)),
            failure(9, QStringLiteral("02 Song.mp3"), QByteArray(70000, 'm')) };
        deliverFailures(dialog, failures);
        // The reply ends the wait.
        QVERIFY(!holdsWaitCursor());

        QCOMPARE(sendFolderFiles(),
            (QStringList { QStringLiteral("01 Intro.flac"), QStringLiteral("02 Song.mp3") }));
        const QString first = sendFolder() + QStringLiteral("/01 Intro.flac");
        const QString second = sendFolder() + QStringLiteral("/02 Song.mp3");
        QCOMPARE(fileBytes(first), lengthPrefixed(failures[0].content));
        QCOMPARE(fileBytes(second), lengthPrefixed(failures[1].content));
        // The dump found at the start stays first, and the failures follow in the order of the
        // reply, ticked from the beginning.
        QCOMPARE(dialog.selectedDumps(), (QStringList { dump, first, second }));
        QCOMPARE(ticks(&dialog), (QList<bool> { true, true, true }));
        // The first row is the dump's, so the comparison starts after it.
        QCOMPARE(columnTexts(&dialog, 2).mid(1),
            (QStringList { QDir::toNativeSeparators(first), QDir::toNativeSeparators(second) }));

        QLineEdit *address = child<QLineEdit>(&dialog, "lineEdit_emailToReply");
        address->clear();
        QTest::keyClicks(address, QStringLiteral("me@example.org"));
        QPlainTextEdit *description = child<QPlainTextEdit>(&dialog, "teDescription");
        QTest::keyClicks(description, QStringLiteral("It crashed."));
        // The description ends its own line here, and the report must not add an empty line before
        // the first block. The next test covers a description without this line break.
        QTest::keyClick(description, Qt::Key_Return);
        // Only the failures get a block; the dump is not mentioned. The size is that of the
        // content, 7, and not of the file on disk, which is 4 bytes longer with its prefix.
        QCOMPARE(dialog.reportText(),
            QStringLiteral(
                ">>\n>> Address to reply: me@example.org\n>>\n"
                "It crashed.\n"
                "Name track: 01 Intro.flac\nDescription: Cannot read tags of track 7\nSize: 7\n"
                "Name track: 02 Song.mp3\nDescription: Cannot read tags of track 9\nSize: 70000\n"));
    }

    // The failures' blocks start on a line of their own, also after a
    // description that does not end its line.
    void failuresStartOnALineOfTheirOwn()
    {
        ZelCrashReporterDialog dialog;
        deliverFailures(dialog, { failure(7, QStringLiteral("01 Intro.flac"), "fLaC") });
        QTest::keyClicks(child<QPlainTextEdit>(&dialog, "teDescription"), QStringLiteral("It crashed."));
        QCOMPARE(dialog.reportText(),
            QStringLiteral(">>\n>> Address to reply: none\n>>\n"
                           "It crashed.\n"
                           "Name track: 01 Intro.flac\nDescription: Cannot read tags of track 7\nSize: 4\n"));
    }

    // Three failures listed, the middle one unticked: Send and Ignore all
    // ask the server to forget the two ticked ones only, Later nothing. The
    // failures' files go with the dialog, except, after Send, those of the
    // ticked rows, which the report takes.
    void closingErasesOnlyTheTickedFailures_data()
    {
        // Each inner list is one request. Send and Ignore all put both tracks, 7 and 11, into a
        // single request, while Later queues none at all.
        QTest::addColumn<Close>("close");
        QTest::addColumn<QList<QList<qint64>>>("erased");
        QTest::addColumn<QStringList>("filesLeft");
        QTest::newRow("Send") << Close::Send << QList<QList<qint64>> { { 7, 11 } }
                              << QStringList { QStringLiteral("a.flac"), QStringLiteral("c.flac") };
        QTest::newRow("Ignore all") << Close::IgnoreAll << QList<QList<qint64>> { { 7, 11 } }
                                    << QStringList();
        QTest::newRow("Later") << Close::Later << QList<QList<qint64>>() << QStringList();
    }

    void closingErasesOnlyTheTickedFailures()
    {
        QFETCH(Close, close);
        QFETCH(QList<QList<qint64>>, erased);
        QFETCH(QStringList, filesLeft);
        const QList<QList<qint64>> erasedBefore = erasedTracks();
        {
            // The inner scope ends the dialog's life before the last checks. Its destructor is
            // what clears the files away, so the folder has to be looked at both before and after.
            ZelCrashReporterDialog dialog;
            deliverFailures(dialog,
                { failure(7, QStringLiteral("a.flac"), "A"), failure(9, QStringLiteral("b.flac"), "B"),
                    failure(11, QStringLiteral("c.flac"), "C") });
            ModalAnswerer answerer;
            run(dialog, answerer, [&dialog, close] {
                clickCheck(&dialog, 1);
                QCOMPARE(ticks(&dialog), (QList<bool> { true, false, true }));
                // Any way of closing other than Send and Ignore all falls through to the Later
                // button.
                const char *button = close == Close::Send ? "pbSend"
                    : close == Close::IgnoreAll           ? "pbDelete"
                                                          : "pbCancel";
                QTest::mouseClick(child<QPushButton>(&dialog, button), Qt::LeftButton);
            });
            // Closing alone removes nothing: all three files are still there while the dialog
            // lives, whichever button was pressed.
            QCOMPARE(sendFolderFiles(),
                (QStringList {
                    QStringLiteral("a.flac"), QStringLiteral("b.flac"), QStringLiteral("c.flac") }));
        }
        // Skips the requests that earlier tests left in the queue.
        QCOMPARE(erasedTracks().mid(erasedBefore.size()), erased);
        QCOMPARE(sendFolderFiles(), filesLeft);
    }

    void failureFilesStayInsideTheSendFolder_data()
    {
        // The server's names, and the name each file is written under
        // (empty: refused).
        QTest::addColumn<QStringList>("names");
        // The two lists run in step, one written name for each name the server gives, with an
        // empty string holding the place of a refused one. Only the last part of a path is used,
        // and it is refused when empty, "." or "..".
        QTest::addColumn<QStringList>("written");
        QTest::newRow("parent folders") << QStringList { "../../x.flac" } << QStringList { "x.flac" };
        QTest::newRow("sub-folders") << QStringList { "music/album/y.flac" } << QStringList { "y.flac" };
        QTest::newRow("absolute") << QStringList { "/etc/z.flac" } << QStringList { "z.flac" };
        QTest::newRow("parent itself") << QStringList { "..", "a.flac" } << QStringList { "", "a.flac" };
        QTest::newRow("folder itself") << QStringList { "." } << QStringList { "" };
        QTest::newRow("empty") << QStringList { "" } << QStringList { "" };
        QTest::newRow("ends in a slash") << QStringList { "album/" } << QStringList { "" };
        QTest::newRow("ends in parent") << QStringList { "album/.." } << QStringList { "" };
        QTest::newRow("same name twice")
            << QStringList { "a.flac", "a.flac" } << QStringList { "a.flac", "a (2).flac" };
        QTest::newRow("same last part")
            << QStringList { "x/01.flac", "y/01.flac" } << QStringList { "01.flac", "01 (2).flac" };
        // The first "a.flac" keeps its name and the second becomes "a (2).flac". The third arrives
        // with just that name, so it gets a number of its own, "a (2) (2).flac". The fourth finds
        // both "a.flac" and "a (2).flac" taken and moves on to 3.
        QTest::newRow("numbered name taken") << QStringList { "a.flac", "a.flac", "a (2).flac",
            "a.flac" } << QStringList { "a.flac", "a (2).flac", "a (2) (2).flac", "a (3).flac" };
        QTest::newRow("no extension")
            << QStringList { "README", "README" } << QStringList { "README", "README (2)" };
        // Nothing stands before the dot, so the name counts as having no extension and the number
        // goes to the end.
        QTest::newRow("only an extension")
            << QStringList { ".flac", ".flac" } << QStringList { ".flac", ".flac (2)" };
        // Only what follows the last dot is the extension; the number goes right before it.
        QTest::newRow("two dots") << QStringList { "a.b.flac", "a.b.flac" }
                                  << QStringList { "a.b.flac", "a.b (2).flac" };
    }

    void failureFilesStayInsideTheSendFolder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, written);
        QList<ZelTrackFailure> failures;
        // Each content carries its own number, so two files that swapped contents or overwrote one
        // another are noticed.
        for (int i = 0; i < names.size(); ++i)
            failures.append(failure(i + 1, names[i], QByteArray("content of ") + QByteArray::number(i + 1)));

        LogCapture log;
        // Both the store and the folder above it are listed beforehand, so that a file which
        // escaped upwards would show as a difference.
        const QStringList storeBefore
            = QDir(m_store.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList aboveBefore
            = QDir(m_store.path() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        ZelCrashReporterDialog dialog;
        deliverFailures(dialog, failures);

        QStringList expectedPaths;
        QStringList expectedFiles;
        // Refused names are passed over, but the index keeps counting, so a written name is still
        // compared with the content of its own failure.
        for (int i = 0; i < written.size(); ++i) {
            if (written[i].isEmpty())
                continue;
            const QString path = sendFolder() + QLatin1Char('/') + written[i];
            expectedPaths.append(path);
            expectedFiles.append(written[i]);
            QCOMPARE(fileBytes(path), lengthPrefixed(failures[i].content));
        }
        // Only the file names are sorted, to match sendFolderFiles(). The paths keep the order of
        // the reply, which is the order of the table.
        expectedFiles.sort();
        QCOMPARE(dialog.selectedDumps(), expectedPaths);
        QCOMPARE(sendFolderFiles(), expectedFiles);
        // One warning is logged for each refused name, and none for a name that was merely
        // shortened or numbered.
        QCOMPARE(int(log.warnings().size()), int(written.count(QString())));

        // Nothing beside or above the send folder.
        QStringList storeAfter = QDir(m_store.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // The send folder is the one entry that the dialog may add to the store.
        storeAfter.removeOne(QStringLiteral("CrashesToSend"));
        QCOMPARE(storeAfter, storeBefore);
        QCOMPARE(
            QDir(m_store.path() + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            aboveBefore);

        // The report names the tracks as the server did.
        const QString report = dialog.reportText();
        // Refused and shortened names appear here in full, so a failure without a file is still
        // reported.
        for (const QString &name : std::as_const(names))
            QVERIFY2(
                report.contains(QStringLiteral("Name track: ") + name + QLatin1Char('\n')), qPrintable(name));
    }

    void untickedRowsStayUntickedWhenFailuresArrive()
    {
        QVERIFY(!makeDump(QStringLiteral("2026-12-14 10-00-00 (frontend).dmp")).isEmpty());
        QVERIFY(!makeDump(QStringLiteral("2026-12-14 10-00-01 (frontend).dmp")).isEmpty());
        ZelCrashReporterDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QStringList paths = columnTexts(&dialog, 0, ZelCrashReporterDialog::PathRole);
        // The tick is removed before the reply comes. Adding the failure's row must keep this
        // choice, and only the new row starts out ticked.
        clickCheck(&dialog, 0);
        QCOMPARE(ticks(&dialog), (QList<bool> { false, true }));

        deliverFailures(dialog, { failure(3, QStringLiteral("03.flac"), "fLaC") });
        QCOMPARE(ticks(&dialog), (QList<bool> { false, true, true }));
        QCOMPARE(
            dialog.selectedDumps(), (QStringList { paths[1], sendFolder() + QStringLiteral("/03.flac") }));
    }

    void unusableSendFolderWritesNothing_data()
    {
        QTest::addColumn<bool>("storeKnown");
        QTest::newRow("send folder is a file") << true;
        QTest::newRow("no store folder") << false;
    }

    void unusableSendFolderWritesNothing()
    {
        QFETCH(bool, storeKnown);
        // The process id makes the names unique to this run, so the removal at the root below
        // cannot hit a file of anything else.
        const QStringList names {
            QStringLiteral("corvane-failure-%1-a.flac").arg(QCoreApplication::applicationPid()),
            QStringLiteral("corvane-failure-%1-b.flac").arg(QCoreApplication::applicationPid())
        };
        if (storeKnown) {
            // A plain file under the folder's name keeps the folder from being created.
            QFile blocker(sendFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString store = appStoreDir();
        LogCapture log;
        ZelCrashReporterDialog dialog;
        // The store is taken away only after the dialog is made, so it is the handling of the
        // reply that meets the empty path.
        if (!storeKnown)
            setAppStoreDir(QString());
        deliverFailures(dialog, { failure(1, names[0], "one"), failure(2, names[1], "two") });
        // Put back before the first check, since a failing check leaves the function at once and
        // later tests need the store.
        setAppStoreDir(store);
        // Never at the root, where an empty folder would have put them.
        int atRoot = 0;
        // QFile::remove() succeeds only when the file was there, so the loop counts stray files
        // and cleans them up in one go. The count is checked after all cleaning is done.
        for (const QString &name : names)
            atRoot += QFile::remove(QStringLiteral("/") + name) ? 1 : 0;
        QFile::remove(sendFolder());
        QCOMPARE(atRoot, 0);

        QVERIFY(dialog.selectedDumps().isEmpty());
        QVERIFY(child<QWidget>(&dialog, "twCrashList")->isHidden());
        // One error for each failure: the first does not stop the second from being tried.
        QCOMPARE(log.errors(), (QStringList { "Can't create dir", "Can't create dir" }));
    }

    void cutFilesAreNotListed()
    {
        ZelCrashReporterDialog dialog;
        {
            // The first file needs 200004 bytes with its prefix and runs into the limit of 65536;
            // the second needs only 9. The limit ends with this scope, before the results are
            // read.
            FileSizeLimit limit(65536);
            QVERIFY(limit.isActive());
            deliverFailures(dialog,
                { failure(1, QStringLiteral("big.flac"), QByteArray(200000, 'b')),
                    failure(2, QStringLiteral("small.flac"), "small") });
        }
        QCOMPARE(dialog.selectedDumps(), QStringList { sendFolder() + QStringLiteral("/small.flac") });
        // The part of the big file that did get written has to be removed again, and the small one
        // after it still has to be handled.
        QCOMPARE(sendFolderFiles(), QStringList { QStringLiteral("small.flac") });
    }

    void cutReplyKeepsTheWholeRecords()
    {
        QByteArray payload = failuresPayload({ failure(1, QStringLiteral("a.flac"), "first file"),
            failure(2, QStringLiteral("b.flac"), QByteArray(5000, 'b')) });
        // The second record holds 5000 bytes of content, so cutting 1000 from the end stays within
        // it and leaves the first record whole.
        payload.chop(1000);
        LogCapture log;
        ZelCrashReporterDialog dialog;
        deliver(dialog, ttGetAllTrackFailures, payload);
        QCOMPARE(dialog.selectedDumps(), QStringList { sendFolder() + QStringLiteral("/a.flac") });
        QCOMPARE(sendFolderFiles(), QStringList { QStringLiteral("a.flac") });
        // The incomplete record must leave no trace in the text either, not only in the list and
        // the folder.
        QVERIFY(!dialog.reportText().contains(QStringLiteral("b.flac")));
        QCOMPARE(int(log.warnings().size()), 1);
    }

    void replyAddressIsKeptOnceAReportIsMade_data()
    {
        QTest::addColumn<bool>("reportMade");
        QTest::addColumn<QString>("nextTime");
        QTest::newRow("report made") << true << QStringLiteral("me@example.org");
        QTest::newRow("closed without a report") << false << QStringLiteral("none");
    }

    // Both rows type the address and press Send. They differ only in whether reportText() is
    // called, so it is the making of the report that stores the address, not the button or the
    // closing.
    void replyAddressIsKeptOnceAReportIsMade()
    {
        QFETCH(bool, reportMade);
        QFETCH(QString, nextTime);
        {
            // The first dialog is gone before the next one is made, so the address can only come
            // from what was stored.
            ZelCrashReporterDialog dialog;
            QLineEdit *address = child<QLineEdit>(&dialog, "lineEdit_emailToReply");
            QCOMPARE(address->text(), QStringLiteral("none"));
            ModalAnswerer answerer;
            const int answer = run(dialog, answerer, [&] {
                address->selectAll();
                QTest::keyClicks(address, QStringLiteral("me@example.org"));
                QTest::mouseClick(child<QPushButton>(&dialog, "pbSend"), Qt::LeftButton);
            });
            QCOMPARE(answer, 1);
            if (reportMade)
                QVERIFY(dialog.reportText().startsWith(
                    QStringLiteral(">>\n>> Address to reply: me@example.org\n")));
        }
        // A new dialog reads the stored address when it is made and falls back to "none". The
        // second row depends on init() having cleared what the first one stored.
        ZelCrashReporterDialog next;
        QCOMPARE(child<QLineEdit>(&next, "lineEdit_emailToReply")->text(), nextTime);
    }
};

QTEST_MAIN(TestCrashReporterDialog)
#include "tst_crashreporterdialog.moc"
