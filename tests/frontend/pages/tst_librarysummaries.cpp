// The library summary dialog and the libraries table, with their replies
// fed in-process.

#include "pagesfixture.h"
#include "zellibraryinfodialog.h"
#include "zellibrarysummarydialog.h"
#include "zeltasktype.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace PagesFixture;

namespace {

// Object names of the dialog's value labels. values() reads them in this order, so an expected
// list puts the path second, while a reply row carries it last.
const char *const valueLabels[] = { "lbName", "lbPath", "lbTracks", "lbArtists", "lbAlbums" };

// Every name in valueLabels must match a QLabel in the dialog, as the result of findChild() is
// used directly.
QStringList values(QWidget *dialog)
{
    QStringList result;
    for (const char *name : valueLabels)
        result.append(dialog->findChild<QLabel *>(QLatin1String(name))->text());
    return result;
}

// A section without a header item gives an empty string, so the list always has one entry per
// section. A row that was created but never filled shows up as "".
QStringList headerTexts(QTableWidget *table, Qt::Orientation orientation)
{
    QStringList texts;
    const int count = orientation == Qt::Horizontal ? table->columnCount() : table->rowCount();
    for (int section = 0; section < count; ++section) {
        QTableWidgetItem *item = orientation == Qt::Horizontal ? table->horizontalHeaderItem(section)
                                                               : table->verticalHeaderItem(section);
        texts.append(item ? item->text() : QString());
    }
    return texts;
}

// One string per row, cells joined with "|", such as "7|2|2|/j". A cell without an item reads "-",
// which keeps it apart from an item whose text is empty.
QStringList cells(QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem *item = table->item(row, column);
            line.append(item ? item->text() : QStringLiteral("-"));
        }
        texts.append(line.join(QLatin1Char('|')));
    }
    return texts;
}

// Four titles for rows of five elements: a row's first element, the library's name, goes to the
// vertical header and needs no column title.
const QStringList titles { "Tracks", "Artists", "Albums", "Path to the library" };

} // namespace

class TestLibrarySummaries : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(startFrontend()); }

    void summaryFillsItsValues_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("shown");
        // Shown in the order name, path, tracks, artists, albums.
        QTest::newRow("a whole row") << QList<QStringList> { { "Jazz", "7", "2", "2", "/music/jazz" } }
                                     << QStringList { "Jazz", "/music/jazz", "7", "2", "2" };
        // Elements are taken by position: name, tracks, artists. The missing albums and path leave
        // their labels empty.
        QTest::newRow("three elements")
            << QList<QStringList> { { "Jazz", "7", "2" } } << QStringList { "Jazz", "", "7", "2", "" };
        // An empty reply must still replace the loading text, here with empty strings.
        QTest::newRow("no row") << QList<QStringList>() << QStringList { "", "", "", "", "" };
        // The counts are passed on as text too: "1,024" and "x" appear unchanged, so nothing may
        // parse them as numbers.
        QTest::newRow("markup is shown as text")
            << QList<QStringList> { { "<b>Jazz</b>", "1,024", "x", "0", "/m/<i>" } }
            << QStringList { "<b>Jazz</b>", "/m/<i>", "1,024", "x", "0" };
        QTest::newRow("only the first library") << QList<QStringList> { { "Jazz", "7", "2", "2", "/j" },
            { "Rock", "3", "1", "1", "/r" } } << QStringList { "Jazz", "/j", "7", "2", "2" };
    }

    void summaryFillsItsValues()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, shown);
        // Marked before the dialog is built, because its constructor already sends the request.
        const int mark = requestMark();
        ZelLibrarySummaryDialog dialog(7);
        // Asked at once, for that library.
        const QList<ZelTaskPtr> requests = requestsSince(mark);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first()->taskType, int(ttGetLibrariesInfoSummary));
        QCOMPARE(requests.first()->listenerId, dialog.listenerId());
        QCOMPARE(Payload(requests.first()->payload()).read<qint64>(), qint64(7));

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Library summary"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(values(&dialog), QStringList(5, QStringLiteral("<loading...>")));
        // Another reply type changes nothing.
        QVERIFY(deliver(dialog.listenerId(), ttGetLibraries, payloadOf(titles, rows)));
        // The payload was the same one used below, so only the task type can have kept the labels
        // from changing.
        QCOMPARE(values(&dialog), QStringList(5, QStringLiteral("<loading...>")));

        QVERIFY(deliver(dialog.listenerId(), ttGetLibrariesInfoSummary, payloadOf(titles, rows)));
        QCOMPARE(values(&dialog), shown);
        // text() returns the raw string whatever the format, so the comparison above would also
        // pass for a label that renders markup. Only the format proves it is displayed literally.
        for (const char *name : valueLabels)
            QCOMPARE(dialog.findChild<QLabel *>(QLatin1String(name))->textFormat(), Qt::PlainText);
        // Pictures are saved only when the variable names a folder; the data tag keeps one file
        // per case.
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty())
            dialog.grab().save(shots + QStringLiteral("/librarysummary-%1.png").arg(QTest::currentDataTag()));

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    void tableShowsEveryLibrary_data()
    {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("rowHeaders");
        QTest::addColumn<QStringList>("cells");

        // The row header is the name followed by three spaces, and the cells start at the row's
        // second element.
        QTest::newRow("two libraries")
            << titles
            << QList<QStringList> { { "Jazz", "7", "2", "2", "/j" }, { "Rock", "3", "1", "1", "/r" } } << true
            << QStringList { "Jazz   ", "Rock   " } << QStringList { "7|2|2|/j", "3|1|1|/r" };
        // The column count follows the reply: two titles, so a row of three elements fits.
        QTest::newRow("titles of the reply")
            << QStringList { "Songs", "Size" } << QList<QStringList> { { "Jazz", "7", "1 GB" } } << true
            << QStringList { "Jazz   " } << QStringList { "7|1 GB" };
        QTest::newRow("no libraries")
            << titles << QList<QStringList>() << true << QStringList() << QStringList();
        // A row must have one element more than there are titles, here 5. "Rock" has 4, so its row
        // stays blank with "" as header, while "Jazz" before it is already filled.
        QTest::newRow("a short second row shows nothing")
            << titles << QList<QStringList> { { "Jazz", "7", "2", "2", "/j" }, { "Rock", "3", "1", "1" } }
            << false << QStringList { "Jazz   ", "" } << QStringList { "7|2|2|/j", "-|-|-|-" };
        // Six elements where five fit: the table has its one row, but nothing is written into it.
        QTest::newRow("a long first row shows nothing")
            << titles << QList<QStringList> { { "Jazz", "7", "2", "2", "/j", "extra" } } << false
            << QStringList { "" } << QStringList { "-|-|-|-" };
    }

    void tableShowsEveryLibrary()
    {
        QFETCH(QStringList, header);
        QFETCH(QList<QStringList>, rows);
        QFETCH(bool, shown);
        QFETCH(QStringList, rowHeaders);
        // This local hides the helper of the same name, hence the ::cells() calls below.
        QFETCH(QStringList, cells);
        ZelLibraryInfoDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("LibraryInfoDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Libraries summary"));
        QVERIFY(dialog.isModal());
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        // The last title before a reply is "Path", while the reply's titles say "Path to the
        // library", so the later header check shows that they were replaced.
        QCOMPARE(headerTexts(table, Qt::Horizontal), (QStringList { "Tracks", "Artists", "Albums", "Path" }));

        // Nothing is asked before showInfo().
        const int mark = requestMark();
        // Gives a request posted to the event loop the chance to appear before the check that
        // there is none.
        QCoreApplication::processEvents();
        QVERIFY(requestsSince(mark).isEmpty());
        dialog.showInfo();
        const QList<ZelTaskPtr> requests = requestsSince(mark);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first()->listenerId, dialog.listenerId());
        // The summary dialog sends one library's id; this one sends -1 and gets a row for each
        // library.
        QCOMPARE(Payload(requests.first()->payload()).read<qint64>(), qint64(-1));
        QVERIFY(!dialog.isVisible());

        QVERIFY(deliver(dialog.listenerId(), ttGetLibrariesInfoSummary, payloadOf(header, rows)));
        QCOMPARE(dialog.isVisible(), shown);
        // The titles are checked for refused replies too: they are set even when a row does not
        // fit.
        QCOMPARE(headerTexts(table, Qt::Horizontal), header);
        QCOMPARE(headerTexts(table, Qt::Vertical), rowHeaders);
        QCOMPARE(::cells(table), cells);
        if (!shown)
            return;
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty())
            dialog.grab().save(
                shots + QStringLiteral("/librariessummary-%1.png").arg(QTest::currentDataTag()));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("closePushButton")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());

        // Asked again, it refills from the new reply.
        dialog.showInfo();
        // The same dialog is reused after closing, so rows and columns of the first reply must go:
        // two rows become one, and a table of two columns grows back to four.
        QVERIFY(deliver(dialog.listenerId(), ttGetLibrariesInfoSummary,
            payloadOf(titles, QList<QStringList> { { "Folk", "1", "1", "1", "/f" } })));
        QVERIFY(dialog.isVisible());
        QCOMPARE(::cells(table), QStringList { "1|1|1|/f" });
    }
};

// QTEST_MAIN creates the application object that widgets need. The class with Q_OBJECT is declared
// in a .cpp file, so its moc file has to be included after it.
QTEST_MAIN(TestLibrarySummaries)
#include "tst_librarysummaries.moc"
