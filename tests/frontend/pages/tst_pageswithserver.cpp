// The list editor, the library summaries and the share browser against the
// real server on the seeded store, over the real link.

#include "frontendlink.h"
#include "modalanswerer.h"
#include "pagesfixture.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zeladdsharedialog.h"
#include "zelcommunicationsocketcontroller.h"
#include "zellibraryinfodialog.h"
#include "zellibrarysummarydialog.h"
#include "zellisteditordialog.h"
#include "zellisteditortypedialog.h"
#include "zelsettings.h"
#include "zelsharebrowsemodel.h"
#include "zelwaitcursor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace PagesFixture;

namespace {

// Reads column 1 from the top row down and puts ">" before the text where SubItemRole is true, so
// a sub-genre "Bebop" reads ">Bebop" and can't be mistaken for a genre of that name. Each row
// needs an item in column 1.
QStringList namesOf(QTableWidget *table)
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, 1);
        names.append((item->data(ZelListEditorDialog::SubItemRole).toBool() ? QStringLiteral(">") : QString())
            + item->text());
    }
    return names;
}

} // namespace

// Qt Test runs the slots in the order they are declared, with one server for all of them, so the
// artist renamed in one test stays renamed for the tests after it.
class TestPagesWithServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

    // Opens an editor of the kind on the server's list; the steps get its
    // table while it is open and must close it.
    void runEditor(ZelListKind kind, ModalAnswerer &answerer,
        const std::function<void(QWidget *, QTableWidget *)> &steps)
    {
        QWidget mainWindow;
        // The editor lives on the heap under mainWindow, which deletes it at the end of this
        // function if it still exists then.
        auto *editor = new ZelListEditorDialog(kind, &mainWindow);
        // Windows seen so far, so that one answerer can serve several editors. In the rename test
        // the first run starts at 0 and waits for 1; the second starts at 2, after the editor and
        // its warning, and waits for 3.
        const int before = int(answerer.seen().size());
        // Queued before go(), so the handler is there when the editor opens. A failing QVERIFY
        // inside steps returns from steps alone, and the guard still goes out of scope here.
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            steps(window, window->findChild<QTableWidget *>(QStringLiteral("twList")));
        });
        editor->go();
        // The handler holds references to this function's arguments, so the function must not
        // return before the handler has run.
        QVERIFY(answerer.waitForAnswered(before + 1, 30000));
    }

private slots:
    // A skip or failure in initTestCase keeps Qt Test from running the test functions.
    void initTestCase() { m_server.startOrSkip(); }

    void cleanupTestCase() { m_server.stop(); }

    // Two handlers are queued for two windows in turn: the first clicks the genre link in the type
    // dialog, the second reads and cancels the list editor that the click opens. Both must be in
    // place before exec(), which blocks until the type dialog closes.
    void genreLinkShowsTheServersGenres()
    {
        QWidget mainWindow;
        auto *dialog = new ZelListEditorTypeDialog(&mainWindow);
        ModalAnswerer answerer;
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            auto *link = window->findChild<QLabel *>(QStringLiteral("lbGenre"));
            // The click lands 4 pixels in from the left edge at half height, instead of at the
            // label's centre, which is mouseClick's default.
            QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(4, link->height() / 2));
        });
        QStringList rows;
        int indented = 0;
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            auto *table = window->findChild<QTableWidget *>(QStringLiteral("twList"));
            rows = namesOf(table);
            const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
            if (!shots.isEmpty())
                window->grab().save(shots + QStringLiteral("/listeditor-genres.png"));
            // A missing sub-genre gives -1 and one in the first row gives 0; the check for a value
            // above 0 rejects both, as a sub-genre needs a genre above it.
            indented = rows.indexOf(QStringLiteral(">") + SeededStore::subGenre);
            QTest::mouseClick(
                window->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        });
        dialog->exec();
        QVERIFY(answerer.waitForAnswered(2, 30000));
        QCOMPARE(answerer.unexpectedCount(), 0);
        // Each genre followed by its sub-genres.
        QVERIFY2(rows.contains(SeededStore::genre) && rows.contains(SeededStore::rockGenre),
            qPrintable(rows.join(',')));
        // The sub-genre is indented under its genre.
        QVERIFY(indented > 0);
        // Walks up past sibling sub-genres to the nearest row without ">". With "Rock", "Jazz",
        // ">A", ">B" and the sub-genre at 3, it starts at 2, skips ">A" and stops at 1, "Jazz".
        int genreRow = indented - 1;
        while (genreRow > 0 && rows.at(genreRow).startsWith(QLatin1Char('>')))
            --genreRow;
        QCOMPARE(rows.at(genreRow), SeededStore::genre);
    }

    // Renames an artist in one editor and saves, then opens a second editor to see that the new
    // name comes back in a newly loaded list.
    void renamedArtistComesBackRenamed()
    {
        const QString artist = SeededStore::albums.at(1).artist;
        const QString renamed = artist + QStringLiteral(" Trio");
        ModalAnswerer answerer;
        QStringList before;
        runEditor(lkArtist, answerer, [&](QWidget *editor, QTableWidget *table) {
            before = namesOf(table);
            const int row = int(before.indexOf(artist));
            QVERIFY2(row >= 0, qPrintable(before.join(',')));
            const QRect cell = table->visualRect(table->model()->index(row, 1));
            doubleClick(table->viewport(), cell.center());
            auto *edit = table->viewport()->findChild<QLineEdit *>();
            QVERIFY(edit);
            // An item view selects the whole text when editing starts; End drops the selection, so
            // the typing is appended and does not replace the name.
            QTest::keyClick(edit, Qt::Key_End);
            // The trailing space is typed on purpose: the expected name has none, so the
            // comparison passes only if the text is trimmed.
            QTest::keyClicks(edit, QStringLiteral(" Trio "));
            QTest::keyClick(edit, Qt::Key_Return);
            // The view commits the typed text from the event loop.
            QTRY_COMPARE(table->item(row, 1)->text(), renamed);
            // The answer to the warning is queued before the click on acceptButton, because that
            // click brings the warning up.
            answerer.clickButton(QStringLiteral("OK"));
            QTest::mouseClick(
                editor->findChild<QPushButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
        });
        // The editor is window 0 and the warning window 1.
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Warning"));

        QStringList after;
        runEditor(lkArtist, answerer, [&](QWidget *editor, QTableWidget *table) {
            after = namesOf(table);
            QTest::mouseClick(
                editor->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        });
        QVERIFY2(after.contains(renamed), qPrintable(after.join(',')));
        QVERIFY(!after.contains(artist));
        // An equal count shows that the artist was renamed in place and not added as a further
        // entry.
        QCOMPARE(after.size(), before.size());
    }

    void summariesShowTheSeededLibraries()
    {
        ZelLibraryInfoDialog table;
        table.showInfo();
        // The dialog appears only some time after showInfo(), so the table is not read until it is
        // visible.
        QTRY_VERIFY_WITH_TIMEOUT(table.isVisible(), 30000);
        auto *widget = table.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QCOMPARE(widget->rowCount(), SeededStore::liveLibraries.size());
        QCOMPARE(widget->columnCount(), 4);
        QCOMPARE(widget->horizontalHeaderItem(0)->text(), QStringLiteral("Tracks"));
        QStringList rows;
        for (int row = 0; row < widget->rowCount(); ++row)
            rows.append(widget->verticalHeaderItem(row)->text() + widget->item(row, 0)->text());
        // Header and cell text are joined with nothing between them, so the spaces in "Jazz   7"
        // belong to the texts themselves.
        QCOMPARE(rows, (QStringList { "Jazz   7", "Rock   3" }));
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty())
            table.grab().save(shots + QStringLiteral("/librariessummary-server.png"));

        ZelLibrarySummaryDialog summary(1);
        auto *name = summary.findChild<QLabel *>(QStringLiteral("lbName"));
        // Only the name is waited for. The counts are compared straight after it, which relies on
        // the dialog filling them no later than the name.
        QTRY_COMPARE_WITH_TIMEOUT(name->text(), SeededStore::liveLibraries.first(), 30000);
        QCOMPARE(summary.findChild<QLabel *>(QStringLiteral("lbTracks"))->text(), QStringLiteral("7"));
        QCOMPARE(summary.findChild<QLabel *>(QStringLiteral("lbAlbums"))->text(), QStringLiteral("2"));
    }

    void shareRootListsNoComputers()
    {
        ZelAddShareDialog dialog;
        auto *model = dialog.findChild<ZelShareBrowseModel *>();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Listed once the reply came: nothing to expand, nothing to fetch.
        QTRY_VERIFY_WITH_TIMEOUT(!model->hasChildren(QModelIndex()), 30000);
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!model->canFetchMore(QModelIndex()));
        // The browser must have given up its hold on the wait cursor once the listing is in, even
        // though the listing is empty.
        QVERIFY(!ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::ShareBrowser));
    }
};

QTEST_MAIN(TestPagesWithServer)
#include "tst_pageswithserver.moc"
