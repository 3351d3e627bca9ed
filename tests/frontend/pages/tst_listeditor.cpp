// The list editor, its type dialog and its add dialog, driven through real
// clicks and keys with the list replies fed in-process; the requests are
// read back from the task manager's queue.

#include "frontendglobals.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "pagesfixture.h"
#include "zelcheckboxitemdelegate.h"
#include "zeleditedlistitem.h"
#include "zellisteditoradddialog.h"
#include "zellisteditordialog.h"
#include "zellisteditoritemdelegate.h"
#include "zellisteditortypedialog.h"
#include "zellistkind.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace PagesFixture;

namespace {

// Compared in full with the text of the warning box in warningOffersOkAndCancel. The three
// literals join into one string, so the blanks that end the first two pieces are part of the
// expected text.
const QString warningText = QStringLiteral("The database may already contain tracks tagged with the tag "
                                           "value you wish to change or delete. The tags "
                                           "for these tracks will be modified to reflect the editing above.");

// "id|name|sub|delete", the form the tables below compare.
QString describe(const ZelEditedListItem &item)
{
    // The flags are written as 1 and 0, so the genre with id 16, renamed to Delta Blues and marked
    // for deletion, reads "16|Delta Blues|0|1".
    return QStringLiteral("%1|%2|%3|%4")
        .arg(item.id)
        .arg(item.name)
        .arg(item.subItem ? 1 : 0)
        .arg(item.toDelete ? 1 : 0);
}

// Keeps the order of the items, so a comparison with the result also checks the order in which
// entries were sent. An empty list gives an empty list, which is what the cases that send nothing
// expect.
QStringList describe(const QList<ZelEditedListItem> &items)
{
    QStringList result;
    for (const ZelEditedListItem &item : items)
        result.append(describe(item));
    return result;
}

// A list written as "name" for a genre or value and ">name" for a sub-genre;
// ids count from 11 in order.
QList<ZelEditedListItem> listOf(const QStringList &rows)
{
    QList<ZelEditedListItem> items;
    // The id follows the position in the list as written, before the editor sorts anything. For
    // the genres below that gives Jazz 11, Bebop 12, Cool Jazz 13, Rock 14, Grunge 15 and Swing
    // 16, the ids that the expected "sent" entries use.
    qint64 id = 11;
    for (const QString &row : rows) {
        // Only the leading ">" is cut off. Blanks around a name stay in the item, which the tests
        // on trimming and on reading order depend on.
        const bool sub = row.startsWith(QLatin1Char('>'));
        items.append(ZelEditedListItem(id++, sub ? row.mid(1) : row, sub));
    }
    return items;
}

// In the order the editor lists them.
const QStringList genres { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge", "Swing" };

// The table's rows as "name" / ">name", with "+" for a new row, "*" for a
// marked one and "~" for a yellow (edited) one.
QStringList rowsOf(QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Column 0 holds the delete mark and column 1 the name together with its roles. The
        // suffixes are added in the fixed order "+", "*", "~", so a renamed and marked row must be
        // expected as "Delta Blues*~" and not with the signs swapped.
        const QTableWidgetItem *mark = table->item(row, 0);
        const QTableWidgetItem *item = table->item(row, 1);
        QString text
            = item->data(ZelListEditorDialog::SubItemRole).toBool() ? QStringLiteral(">") : QString();
        text += item->text();
        if (item->data(ZelListEditorDialog::NewRole).toBool())
            text += QLatin1Char('+');
        if (mark->data(Qt::DisplayRole).toBool())
            text += QLatin1Char('*');
        // A cell whose background was never set returns an invalid variant, so validity is checked
        // before the brush is read. Any colour other than yellow leaves the row without "~".
        const QVariant background = item->data(Qt::BackgroundRole);
        if (background.isValid() && background.value<QBrush>().color() == QColor(Qt::yellow))
            text += QLatin1Char('~');
        rows.append(text);
    }
    return rows;
}

QTableWidget *tableOf(QWidget *editor)
{
    return editor->findChild<QTableWidget *>(QStringLiteral("twList"));
}

// Double-clicks a name cell, replaces its text by typing and commits it
// with Return.
void typeName(QTableWidget *table, int row, const QString &text)
{
    // visualRect() answers in viewport coordinates, which is why the clicks and the search for the
    // line edit go to the viewport and not to the table itself.
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    doubleClick(table->viewport(), cell.center());
    auto *edit = table->viewport()->findChild<QLineEdit *>();
    // A failed check here leaves only this helper. The calling steps go on, and the test is still
    // recorded as failed.
    QVERIFY(edit);
    // The old text is selected and removed explicitly, because typing an empty string sends no
    // keys. Without the Backspace the case that empties a name would commit the old text
    // unchanged.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    // The view may drop its line edit only once events have run, so this waits until it is gone or
    // hidden. Otherwise a second typeName() on the same table could pick up the old edit. The
    // search comes first in the condition, so the pointer is not touched when no edit is left.
    QTRY_VERIFY(!table->viewport()->findChild<QLineEdit *>() || !edit->isVisible());
}

// Clicks the delete box of a row.
void clickMark(QTableWidget *table, int row)
{
    // Only the rectangle of the option is filled in, as the box position is worked out from the
    // cell's area. Asking the delegate for it keeps the click on the box even when the column is
    // wider than the box.
    QStyleOptionViewItem option;
    option.rect = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
        ZelCheckboxItemDelegate::checkBoxRect(option).center());
}

// Finds the button by its object name, not by its caption. When the click opens a modal dialog,
// the call returns only after that dialog has closed, so the answer to it must be queued
// beforehand.
void click(QWidget *window, const char *button)
{
    auto *target = window->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
}

// One opening of an editor: the request it sent, then the reply fed and the
// editor's modal run handed to the given steps. The steps end by closing
// the editor (Accept or Cancel); the rest of the answers (add dialogs,
// warning) are queued by the steps themselves.
struct EditorRun
{
    // Declared first and therefore destroyed last of the members. The editor is its child, so an
    // editor that is still alive when a check ends the run early is deleted with it.
    QWidget parentWindow;
    ModalAnswerer answerer;
    // Guarded because the editor is deleted after closing while this struct lives on. It turns
    // null then, and the tests wait for exactly that.
    QPointer<ZelListEditorDialog> editor;
    qint64 listener = -1;
    QString requestedKind;
    QList<ZelEditedListItem> sent;
    // Tells a run that sent nothing from one that sent a request with an empty list, as the sent
    // list is empty in both.
    bool applied = false;
    QStringList rowsAtClose;

    // Opens the editor for the kind and returns once it has closed.
    void run(ZelListKind kind, const QList<ZelEditedListItem> &items,
        const std::function<void(ZelListEditorDialog *, QTableWidget *)> &steps)
    {
        // Control passes in a fixed order: go() sends the request, the steps are queued, the reply
        // is delivered, and the editor then shows itself modally and runs the steps. A check that
        // fails in between returns from this method only, so the caller then sees the fields at
        // their defaults.
        editor = new ZelListEditorDialog(kind, &parentWindow);
        // Taken before go(), so that the count of one covers this opening alone and not requests
        // left from earlier tests.
        const int mark = requestMark();
        editor->go();
        const QList<ZelTaskPtr> requests = requestsSince(mark);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first()->taskType, int(ttGetListToEdit));
        listener = requests.first()->listenerId;
        requestedKind = Payload(requests.first()->payload()).read<QString>();
        // Hidden until the list comes.
        QVERIFY(!editor->isVisible());

        // The steps have to be queued before the reply is delivered, since the reply is what makes
        // the editor appear. The number already answered is noted first, so the wait below asks
        // for one more than that, whatever was answered before.
        const int answered = int(answerer.seen().size());
        answerer.handle([this, steps](QWidget *window) {
            CloseOnExit guard(window);
            QCOMPARE(window, static_cast<QWidget *>(editor.data()));
            steps(editor, tableOf(window));
            // Read after the steps have clicked Accept or Cancel but still inside the handler,
            // while the table exists. It therefore shows the rows as they stood at closing.
            rowsAtClose = rowsOf(tableOf(window));
        });
        // A second mark, set after the list request and before the reply, so the loop below sees
        // only what the editor sends from here on.
        const int applyMark = requestMark();
        QVERIFY(deliver(listener, ttGetListToEdit, payloadOf(items)));
        QVERIFY(answerer.waitForAnswered(answered + 1));
        QTRY_VERIFY(!editor || !editor->isVisible());
        // With nothing sent the loop body does not run and applied stays false. A request that is
        // found must carry listener id -1, meaning that the closing editor expects no reply to it.
        for (const ZelTaskPtr &request : requestsSince(applyMark)) {
            QCOMPARE(request->taskType, int(ttApplyEditedList));
            QCOMPARE(request->listenerId, qint64(-1));
            Payload payload(request->payload());
            // The kind name precedes the items in the payload and both come from the same stream,
            // so the name must be read first or the items would be decoded from the wrong
            // position.
            QCOMPARE(payload.read<QString>(), listKindName(kind));
            payload.stream() >> sent;
            applied = true;
        }
    }
};

} // namespace

// Qt Test runs each private slot as a test and fills it from the slot of the same name ending in
// _data, once per row. Most tests go through EditorRun: steps act inside the open editor, and the
// results it collected are compared after it has closed. Checks inside steps leave only the steps,
// so values needed later are carried out in locals.
class TestListEditor : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. If the frontend fails to start, Qt Test does not run the
    // tests that need it.
    void initTestCase() { QVERIFY(startFrontend()); }

    void kindNames_data()
    {
        // A kind of -1 marks a row that is tested only from name to kind. The two directions are
        // not mirror images at the edges: kind 8 yields an empty name, and the empty name leads
        // back to 0, as does any name that is not matched exactly.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fromName");
        QTest::newRow("unknown") << 0 << "unknown" << 0;
        QTest::newRow("artist") << 1 << "artist" << 1;
        QTest::newRow("genre") << 4 << "genre" << 4;
        QTest::newRow("orchestra") << 7 << "orchestra" << 7;
        QTest::newRow("above the last") << 8 << "" << 0;
        QTest::newRow("capitals are another name") << -1 << "Genre" << 0;
        QTest::newRow("any other text") << -1 << "genres" << 0;
    }

    void kindNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, fromName);
        if (kind >= 0)
            QCOMPARE(listKindName(kind), name);
        QCOMPARE(int(listKindFromName(name)), fromName);
    }

    void typeDialogLinksOpenTheirEditor_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("kindName");
        // One word gives both columns: "Artist" becomes the label's object name "lbArtist" and the
        // kind name "artist", which is also the link target and the text sent in the request.
        for (const char *kind :
            { "Artist", "Composer", "Grouping", "Genre", "Conductor", "Instrument", "Orchestra" }) {
            QTest::newRow(kind) << QStringLiteral("lb") + QLatin1String(kind)
                                << QString::fromLatin1(kind).toLower();
        }
    }

    void typeDialogLinksOpenTheirEditor()
    {
        QFETCH(QString, label);
        QFETCH(QString, kindName);
        QWidget mainWindow;
        auto *dialog = new ZelListEditorTypeDialog(&mainWindow);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("List editor"));
        QCOMPARE(dialog->size(), QSize(259, 374));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QSignalSpy closing(dialog, &ZelListEditorTypeDialog::dialogAboutToClose);
        ModalAnswerer answerer;
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            auto *link = window->findChild<QLabel *>(label);
            QVERIFY(link);
            QVERIFY(link->text().contains(QStringLiteral("href=\"%1\"").arg(kindName)));
            // Clicks near the left edge at half height, because a label can be wider than its text
            // and its centre may then miss the link.
            QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(4, link->height() / 2));
        });
        const int mark = requestMark();
        // Blocks until the queued handler has clicked the link. Following a link ends the dialog
        // with Rejected, so the result code does not tell a choice from a cancel; the request that
        // was sent does.
        QCOMPARE(dialog->exec(), int(QDialog::Rejected));
        QCOMPARE(answerer.unexpectedCount(), 0);
        const QList<ZelTaskPtr> requests = requestsSince(mark);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first()->taskType, int(ttGetListToEdit));
        QCOMPARE(Payload(requests.first()->payload()).read<QString>(), kindName);
        // The editor belongs to the main window and waits hidden.
        auto *editor = mainWindow.findChild<ZelListEditorDialog *>();
        QVERIFY(editor);
        QCOMPARE(listKindName(editor->kind()), kindName);
        QVERIFY(!editor->isVisible());
        // The closing signal stays silent when a link hands over to the editor. The Cancel test
        // below expects it exactly once.
        QCOMPARE(closing.count(), 0);
    }

    void typeDialogCancelAndKeyboardLink()
    {
        // Declared before the dialog so that the dialog is destroyed first. In the other order the
        // parent would try to delete a child that lives on the stack.
        QWidget mainWindow;
        ZelListEditorTypeDialog dialog(&mainWindow);
        QSignalSpy closing(&dialog, &ZelListEditorTypeDialog::dialogAboutToClose);
        ModalAnswerer answerer;
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            saveShot(window, QStringLiteral("listeditortype"));
            click(window, "buttonCancel");
        });
        const int mark = requestMark();
        dialog.exec();
        QCOMPARE(closing.count(), 1);
        QVERIFY(requestsSince(mark).isEmpty());
        QVERIFY(!mainWindow.findChild<ZelListEditorDialog *>());

        // Only the last link takes the keyboard.
        auto *orchestra = dialog.findChild<QLabel *>(QStringLiteral("lbOrchestra"));
        QVERIFY(orchestra->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
        QVERIFY(!(dialog.findChild<QLabel *>(QStringLiteral("lbArtist"))->textInteractionFlags()
            & Qt::LinksAccessibleByKeyboard));
    }

    void editorShowsTheListAsReceived()
    {
        EditorRun run;
        QString title;
        QList<bool> delegates;
        QImage shot;
        run.run(lkGenre, listOf(genres), [&](ZelListEditorDialog *editor, QTableWidget *table) {
            title = editor->windowTitle();
            delegates << bool(qobject_cast<ZelCheckboxItemDelegate *>(table->itemDelegateForColumn(0)))
                      << bool(qobject_cast<ZelListEditorItemDelegate *>(table->itemDelegateForColumn(1)));
            // Row 2 is Cool Jazz, the third entry, so its id is 11 + 2 = 13. The received name is
            // kept in a role of its own beside the shown text, and the sub-genre flag is also
            // present on the mark cell in column 0.
            QCOMPARE(table->item(2, 1)->data(ZelListEditorDialog::IdRole).toLongLong(), qint64(13));
            QCOMPARE(table->item(2, 1)->data(ZelListEditorDialog::ReceivedNameRole).toString(),
                QStringLiteral("Cool Jazz"));
            QCOMPARE(table->item(2, 0)->data(ZelListEditorDialog::SubItemRole).toBool(), true);
            // Grabbed before Accept, because the editor may be gone once the run returns. The
            // picture is written to disk further down only if the environment variable names a
            // folder.
            shot = editor->grab().toImage();
            click(editor, "acceptButton");
        });
        QCOMPARE(run.requestedKind, QStringLiteral("genre"));
        QCOMPARE(title, QStringLiteral("List edit"));
        QCOMPARE(delegates, (QList<bool> { true, true }));
        QCOMPARE(run.rowsAtClose, genres);
        // Nothing changed: no warning, nothing sent.
        QCOMPARE(run.answerer.seen().size(), 1);
        QCOMPARE(run.answerer.unexpectedCount(), 0);
        QVERIFY(!run.applied);
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty())
            shot.save(shots + QStringLiteral("/listeditor.png"));
    }

    // The server sends a list as it stored it; the editor lists it as a
    // person reads it, letter case, accents and blanks around a name aside,
    // each genre with its sub-genres below it, in that order too. Each row
    // keeps its own id.
    void editorListsInReadingOrder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QStringList>("rows");
        // The accent puts "Émile Ardent" after "Eli Voss" as if it began with a plain E, the
        // lower-case "tamsin Roe" sorts between S and W, and " Zora Pike" is placed by its Z yet
        // keeps its leading blank on screen.
        QTest::newRow("artists") << int(lkArtist)
                                 << QStringList { "Sable Reach", "Wren Calloway", "tamsin Roe",
                                        "Émile Ardent", "Ed Marlow", " Zora Pike", "Eli Voss" }
                                 << QStringList { "Ed Marlow", "Eli Voss", "Émile Ardent", "Sable Reach",
                                        "tamsin Roe", "Wren Calloway", " Zora Pike" };
        // Sub-genres move with their genre and are sorted within it. Under Rock, "art rock" comes
        // before "Shoegaze", although a plain comparison of character codes would put the capital
        // S first.
        QTest::newRow("genres") << int(lkGenre)
                                << QStringList { "Rock", ">Shoegaze", ">art rock", "Zydeco", "Électro",
                                       ">Idm", "jazz", ">Cool Jazz", ">Bebop" }
                                << QStringList { "Électro", ">Idm", "jazz", ">Bebop", ">Cool Jazz", "Rock",
                                       ">art rock", ">Shoegaze", "Zydeco" };
    }

    void editorListsInReadingOrder()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, received);
        QFETCH(QStringList, rows);
        const QList<ZelEditedListItem> items = listOf(received);
        QStringList ids;
        EditorRun run;
        run.run(ZelListKind(kind), items, [&](ZelListEditorDialog *editor, QTableWidget *table) {
            for (int row = 0; row < table->rowCount(); ++row)
                ids.append(
                    QString::number(table->item(row, 1)->data(ZelListEditorDialog::IdRole).toLongLong()));
            click(editor, "acceptButton");
        });
        QCOMPARE(run.rowsAtClose, rows);
        QStringList expectedIds;
        // The expected id is 11 plus the place in the received list: "Ed Marlow" was received at
        // index 4 and so keeps 15 in row 0. This works only while the names in a data row are
        // unique, as indexOf() returns the first match.
        for (const QString &row : rows)
            expectedIds.append(QString::number(11 + received.indexOf(row)));
        QCOMPARE(ids, expectedIds);
        QVERIFY(!run.applied);
    }

    void namesAreTrimmedAndCompared_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("markIt");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("trailing space trimmed")
            << QStringList { "Hard Bop " } << 1 << false << ">Hard Bop~" << QStringList { "12|Hard Bop|1|0" };
        // The edit is measured against the received name and not against the previous text, so
        // typing the old name back clears the yellow and leaves nothing to send.
        QTest::newRow("typed back to the received name")
            << QStringList { "Hard Bop", "Bebop" } << 1 << false << ">Bebop" << QStringList();
        QTest::newRow("emptied gets its name back")
            << QStringList { "" } << 0 << false << "Jazz" << QStringList();
        // Shows which name comes back: after "Rockabilly" has been committed, blanks restore the
        // received "Rock" and not the last typed name.
        QTest::newRow("blanks get the name back")
            << QStringList { "Rockabilly", "   " } << 3 << false << "Rock" << QStringList();
        // Swing has id 16. The rename and the mark travel in a single entry that carries the new,
        // trimmed name.
        QTest::newRow("renamed and marked is sent once")
            << QStringList { "  Delta Blues" } << 5 << true << "Delta Blues*~"
            << QStringList { "16|Delta Blues|0|1" };
    }

    void namesAreTrimmedAndCompared()
    {
        QFETCH(QStringList, typed);
        QFETCH(int, row);
        QFETCH(bool, markIt);
        QFETCH(QString, shown);
        QFETCH(QStringList, sent);
        EditorRun run;
        run.run(lkGenre, listOf(genres), [&](ZelListEditorDialog *editor, QTableWidget *table) {
            for (const QString &text : typed)
                typeName(table, row, text);
            if (markIt)
                clickMark(table, row);
            QCOMPARE(rowsOf(table).at(row), shown);
            // The warning is expected only when there is something to send. Its answer must be
            // queued before the click on Accept, which does not return until the warning has been
            // answered.
            if (!sent.isEmpty())
                run.answerer.clickButton(QStringLiteral("OK"));
            click(editor, "acceptButton");
        });
        QCOMPARE(run.answerer.unexpectedCount(), 0);
        QCOMPARE(run.applied, !sent.isEmpty());
        QCOMPARE(describe(run.sent), sent);
    }

    // A name that came with blanks around it and that the user left alone
    // goes back as it came: Accept sends no rename of it.
    void receivedNameLeftAloneIsNoRename_data()
    {
        QTest::addColumn<bool>("markIt");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("untouched") << false << QStringList();
        // The blanks are still in the deletion entry, so trimming applies to typed text and not to
        // a name that is merely marked.
        QTest::newRow("marked for deletion") << true << QStringList { "12| Blues |0|1" };
    }

    void receivedNameLeftAloneIsNoRename()
    {
        QFETCH(bool, markIt);
        QFETCH(QStringList, sent);
        EditorRun run;
        run.run(
            lkGenre, listOf({ "Ambient", " Blues " }), [&](ZelListEditorDialog *editor, QTableWidget *table) {
                if (markIt) {
                    clickMark(table, 1);
                    run.answerer.clickButton(QStringLiteral("OK"));
                }
                click(editor, "acceptButton");
            });
        QCOMPARE(run.answerer.unexpectedCount(), 0);
        QCOMPARE(run.applied, !sent.isEmpty());
        QCOMPARE(describe(run.sent), sent);
    }

    void deleteMarksFollowTheGenres_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a genre marks its sub-genres")
            << QList<int> { 0 }
            << QStringList { "Jazz*", ">Bebop*", ">Cool Jazz*", "Rock", ">Grunge", "Swing" };
        // The first click marks Jazz, Bebop and Cool Jazz. The second takes the mark off Cool Jazz
        // and with it off Jazz, since a marked genre would cover all its sub-genres, while Bebop
        // stays marked.
        QTest::newRow("unmarking a sub-genre unmarks only the genre") << QList<int> { 0,
            2 } << QStringList { "Jazz", ">Bebop*", ">Cool Jazz", "Rock", ">Grunge", "Swing" };
        QTest::newRow("a single sub-genre leaves its genre")
            << QList<int> { 4 }
            << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge*", "Swing" };
        QTest::newRow("a genre without sub-genres")
            << QList<int> { 5 }
            << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge", "Swing*" };
        QTest::newRow("unmarking the genre unmarks all") << QList<int> { 3,
            3 } << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge", "Swing" };
    }

    void deleteMarksFollowTheGenres()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, rows);
        EditorRun run;
        run.run(lkGenre, listOf(genres), [&](ZelListEditorDialog *editor, QTableWidget *table) {
            for (int row : clicks)
                clickMark(table, row);
            Q_UNUSED(editor);
            // Cancel closes without a warning and sends nothing, even with marks set, so no answer
            // is queued here.
            click(editor, "cancelButton");
        });
        QCOMPARE(run.rowsAtClose, rows);
        QVERIFY(!run.applied);
    }

    void addingValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("received");
        // The two texts typed into the add dialog. The flat kinds have just the second field
        // visible, so their rows leave this one empty and put the value in subitem.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("subitem");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("sent");

        const QStringList artists { "Mira Olsen", "Tomas Vell" };
        QTest::newRow("flat: the same text adds nothing") << int(lkArtist) << artists << ""
                                                          << "Tomas Vell" << artists << QStringList();
        // Values of a flat list are compared with letter case, so "tomas vell" counts as new
        // beside "Tomas Vell". It goes to the top without being sorted in, and is sent with id -1
        // as it has no stored id yet.
        QTest::newRow("flat: another case goes to the top")
            << int(lkArtist) << artists << ""
            << "tomas vell" << QStringList { "tomas vell+", "Mira Olsen", "Tomas Vell" }
            << QStringList { "-1|tomas vell|0|0" };
        QTest::newRow("flat: an empty value adds nothing") << int(lkArtist) << artists << ""
                                                           << "" << artists << QStringList();
        QTest::newRow("flat: blanks add nothing") << int(lkComposer) << artists << ""
                                                  << "   " << artists << QStringList();
        QTest::newRow("flat: blanks around a value it holds add nothing")
            << int(lkArtist) << artists << ""
            << " Tomas Vell " << artists << QStringList();
        // The genre, unlike a flat value, is found regardless of case: "rock" matches Rock. The
        // new sub-genre goes directly below it, ahead of Grunge. Rock itself is sent too,
        // unchanged with id 14 and before the sub-genre, so the entry's place shows which genre it
        // belongs to.
        QTest::newRow("sub-genre under an existing genre")
            << int(lkGenre) << genres << "rock"
            << "Stoner"
            << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Stoner+", ">Grunge", "Swing" }
            << QStringList { "14|Rock|0|0", "-1|Stoner|1|0" };
        QTest::newRow("a sub-genre that exists adds nothing") << int(lkGenre) << genres << "Jazz"
                                                              << "Bebop" << genres << QStringList();
        // A new genre is appended at the end with its sub-genre below it, whereas a value entered
        // without a genre goes to the top, as the last row of this table shows.
        QTest::newRow("a new genre with its sub-genre at the end")
            << int(lkGenre) << genres << "Folk"
            << "Fado"
            << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge", "Swing", "Folk+", ">Fado+" }
            << QStringList { "-1|Folk|0|0", "-1|Fado|1|0" };
        QTest::newRow("a new genre alone, without an empty sub-genre")
            << int(lkGenre) << genres << "Folk"
            << "" << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge", "Swing", "Folk+" }
            << QStringList { "-1|Folk|0|0" };
        QTest::newRow("an existing genre with an empty sub-genre adds nothing")
            << int(lkGenre) << genres << "Swing"
            << "" << genres << QStringList();
        QTest::newRow("blanks around a genre it holds add nothing") << int(lkGenre) << genres << " Jazz"
                                                                    << "" << genres << QStringList();
        // With the first field empty the second one is taken as a genre, so it is trimmed and
        // compared with the genres and not with the sub-genres.
        QTest::newRow("no genre: blanks around a genre it holds add nothing")
            << int(lkGenre) << genres << ""
            << " Jazz" << genres << QStringList();
        QTest::newRow("sub-genre typed with blanks under a genre typed with blanks")
            << int(lkGenre) << genres << "Rock "
            << " Stoner "
            << QStringList { "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Stoner+", ">Grunge", "Swing" }
            << QStringList { "14|Rock|0|0", "-1|Stoner|1|0" };
        QTest::newRow("no genre: the sub-genre becomes a genre at the top")
            << int(lkGenre) << genres << ""
            << "Ska" << QStringList { "Ska+", "Jazz", ">Bebop", ">Cool Jazz", "Rock", ">Grunge", "Swing" }
            << QStringList { "-1|Ska|0|0" };
    }

    void addingValues()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, received);
        QFETCH(QString, item);
        QFETCH(QString, subitem);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, sent);
        EditorRun run;
        run.run(ZelListKind(kind), listOf(received), [&](ZelListEditorDialog *editor, QTableWidget *table) {
            // Queued before the click on btAdd, because that click runs the add dialog to its end.
            // The locals captured by reference are thus still alive when the handler runs, and the
            // rows can be compared right after the click.
            run.answerer.handle([&](QWidget *window) {
                CloseOnExit guard(window);
                QCOMPARE(window->windowTitle(), QStringLiteral("Add new item"));
                QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("leItem")), item);
                QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("leSubitem")), subitem);
                click(window, "acceptButton");
            });
            click(editor, "btAdd");
            QCOMPARE(rowsOf(table), rows);
            if (!sent.isEmpty())
                run.answerer.clickButton(QStringLiteral("OK"));
            click(editor, "acceptButton");
        });
        QCOMPARE(run.answerer.unexpectedCount(), 0);
        QCOMPARE(describe(run.sent), sent);
    }

    void addDialogLabelsByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("itemShown");
        QTest::addColumn<QString>("itemLabel");
        QTest::addColumn<QString>("subitemLabel");
        QTest::addColumn<bool>("logged");
        // Kind 0 and kind 8 show the same default labels, but only 0 writes the log message.
        QTest::newRow("unknown") << 0 << false << "Item:"
                                 << "Subitem:" << true;
        QTest::newRow("artist") << 1 << false << "Item:"
                                << "Artist:" << false;
        QTest::newRow("composer") << 2 << false << "Item:"
                                  << "Composer:" << false;
        QTest::newRow("grouping") << 3 << false << "Item:"
                                  << "Grouping" << false;
        QTest::newRow("genre") << 4 << true << "Genre:"
                               << "Subgenre:" << false;
        QTest::newRow("conductor") << 5 << false << "Item:"
                                   << "Conductor" << false;
        QTest::newRow("instrument") << 6 << false << "Item:"
                                    << "Instrument" << false;
        QTest::newRow("orchestra") << 7 << false << "Item:"
                                   << "Orchestra" << false;
        QTest::newRow("above the last") << 8 << false << "Item:"
                                        << "Subitem:" << false;
    }

    void addDialogLabelsByKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, itemShown);
        QFETCH(QString, itemLabel);
        QFETCH(QString, subitemLabel);
        QFETCH(bool, logged);
        // Must exist before the dialog is built, as the message it has to catch is written during
        // construction.
        LogCapture log;
        ZelListEditorAddDialog dialog(nullptr, ZelListKind(kind));
        dialog.show();
        // A child widget reports itself visible only once its window is shown, so the visibility
        // checks below need the dialog on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add new item"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbItem"))->isVisible(), itemShown);
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("leItem"))->isVisible(), itemShown);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbItem"))->text(), itemLabel);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbSubitem"))->text(), subitemLabel);
        QCOMPARE(log.errors().contains(QStringLiteral("wtf in ZelListEditorAddDialog()")), logged);
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("leSubitem")), QStringLiteral("Oboe"));
        saveShot(&dialog, QStringLiteral("listeditoradd-%1").arg(kind));
        QCOMPARE(dialog.subitemText(), QStringLiteral("Oboe"));
        QCOMPARE(dialog.itemText(), QString());
    }

    void warningOffersOkAndCancel_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("applied");
        QTest::newRow("Ok sends") << "OK" << true;
        QTest::newRow("Cancel sends nothing") << "Cancel" << false;
    }

    void warningOffersOkAndCancel()
    {
        QFETCH(QString, answer);
        QFETCH(bool, applied);
        EditorRun run;
        // A received id 0 is no stored id: it goes out as -1.
        QList<ZelEditedListItem> items { ZelEditedListItem(5, QStringLiteral("Ada Wren")),
            ZelEditedListItem(0, QStringLiteral("Nobody")) };
        int closing = 0;
        run.run(lkComposer, items, [&](ZelListEditorDialog *editor, QTableWidget *table) {
            // Connected inside the steps because the editor is created by run() and does not exist
            // earlier. The counter lives outside the run and is checked after the editor has
            // closed: one signal for either answer.
            connect(editor, &ZelListEditorDialog::dialogAboutToClose, [&closing] { ++closing; });
            clickMark(table, 1);
            run.answerer.clickButton(answer);
            click(editor, "acceptButton");
        });
        QCOMPARE(closing, 1);
        // Entry 0 is the editor itself and entry 1 the warning that Accept raised on top of it.
        QCOMPARE(run.answerer.seen().size(), 2);
        const ModalAnswerer::Seen &warning = run.answerer.seen().at(1);
        QCOMPARE(warning.title, QStringLiteral("Warning"));
        QCOMPARE(warning.text, warningText);
        QCOMPARE(warning.buttons, (QStringList { "OK", "Cancel" }));
        QCOMPARE(run.applied, applied);
        if (applied)
            QCOMPARE(describe(run.sent), QStringList { "-1|Nobody|0|1" });
        // The editor closes either way, and goes with its listener.
        QTRY_VERIFY(!run.editor);
        // The registry is read under its mutex. The id to look up was saved when the request was
        // sent, as the editor that owned it no longer exists at this point.
        QMutexLocker locker(&listenerRegistryMutex());
        QVERIFY(!listenerRegistry().contains(run.listener));
    }

    void repliesArriveWhileTheEditorIsOpen()
    {
        // Another part of the frontend waiting for its reply.
        struct Listener : ZelTaskEventListener
        {
            int replies = 0;
            void executeTask(ZelTask *task, QDataStream *) override
            {
                // The task is changed under its own mutex, and its status is set to 0 to mark the
                // reply as handled before it is counted.
                QMutexLocker locker(&task->mutex);
                task->status = 0;
                ++replies;
            }
        } other;
        EditorRun run;
        bool deliveredWhileOpen = false;
        run.run(lkArtist, listOf({ "Tomas Vell" }), [&](ZelListEditorDialog *editor, QTableWidget *) {
            auto *task = new ZelTask;
            task->taskType = ttListenProgress;
            task->listenerId = other.listenerId();
            task->status = ZelTask::tsReplyCopy;
            ZelTaskExecuter::instance()->addResponse(task);
            // Spins the event loop inside the editor's modal run for up to ten seconds and stops
            // at the first reply. The result is kept in a local and checked after the run, so a
            // reply that does not come still lets the editor be cancelled.
            deliveredWhileOpen = QTest::qWaitFor([&] { return other.replies == 1; }, 10000);
            click(editor, "cancelButton");
        });
        QVERIFY(deliveredWhileOpen);
    }

    void everyOpeningIsDeletedOnClose()
    {
        QList<QPointer<ZelListEditorDialog>> editors;
        for (const char *button : { "acceptButton", "cancelButton" }) {
            EditorRun run;
            run.run(lkArtist, listOf({ "Tomas Vell" }),
                [&](ZelListEditorDialog *editor, QTableWidget *) { click(editor, button); });
            editors.append(run.editor);
        }
        QTRY_VERIFY(!editors.at(0) && !editors.at(1));
    }

    void missingCellIsLogged()
    {
        LogCapture log;
        EditorRun run;
        run.run(lkArtist, listOf({ "Tomas Vell" }), [&](ZelListEditorDialog *editor, QTableWidget *table) {
            // A change reported for a cell the table does not hold.
            QMetaObject::invokeMethod(editor, "cellChanged", Q_ARG(int, 5), Q_ARG(int, 0));
            // Called by name through the meta-object, so the slot can be reached whatever its
            // access level. The table has just row 0, so row 5 has no cell in either column; each
            // call must log one message and leave the row count at 1.
            QMetaObject::invokeMethod(editor, "cellChanged", Q_ARG(int, 5), Q_ARG(int, 1));
            QCOMPARE(table->rowCount(), 1);
            click(editor, "cancelButton");
        });
        QCOMPARE(log.texts().count(QStringLiteral("wtf in ZelListEditorDialog::cellChanged")), 2);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestListEditor)
#include "tst_listeditor.moc"
