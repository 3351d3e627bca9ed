// The library area's tab bar through real mouse input and drag events:
// clicks on tabs and on empty space, dragging a tab onto another, and drags
// from other programs hovering over and dropped on the bar.

#include "extendedtabbar.h"
#include "logcapture.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// A window holding the bar with three tabs, wider than the tabs need, so
// there is empty bar space right of the last tab.
struct Bar
{
    QWidget window;
    ExtendedTabBar *bar;

    Bar()
    {
        auto *layout = new QVBoxLayout(&window);
        bar = new ExtendedTabBar(&window);
        bar->setExpanding(false);
        bar->addTab(QStringLiteral("Master List"));
        bar->addTab(QStringLiteral("Jazz"));
        bar->addTab(QStringLiteral("Rock"));
        layout->addWidget(bar);
        layout->addStretch();
        window.resize(700, 120);
        window.show();
    }

    QPoint centreOf(int index) const { return bar->tabRect(index).center(); }
    QPoint emptySpace() const
    {
        const QRect last = bar->tabRect(bar->count() - 1);
        return QPoint((last.right() + bar->width()) / 2, last.center().y());
    }
};

// Where the test points: a tab's centre, or the empty space after the tabs.
QPoint pointOf(const Bar &bar, int tab)
{
    return tab < 0 ? bar.emptySpace() : bar.centreOf(tab);
}

struct DropResult
{
    bool entered = false;
    bool accepted = false;
};

// A drag entering the bar at from, moving to over and dropped there, as
// the window system delivers one. The drop starts out accepted, so only a
// bar that refuses it leaves it refused.
DropResult dragOver(ExtendedTabBar *bar, const QMimeData &data, Qt::DropActions actions, QPoint from,
    QPoint over, bool drop = true)
{
    DropResult result;
    QDragEnterEvent enter(from, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &enter);
    result.entered = enter.isAccepted();
    QDragMoveEvent move(over, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    if (drop) {
        QDropEvent dropped(over, actions, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.setAccepted(true);
        QApplication::sendEvent(bar, &dropped);
        result.accepted = dropped.isAccepted();
    }
    return result;
}

} // namespace

class TestExtendedTabBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the frontend sets it at start-up.
        QApplication::setStartDragDistance(50);
    }

    void clicksOnTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QList<int>>("doubleClicked");
        QTest::addColumn<QList<int>>("rightClicked");

        QTest::newRow("master list") << 0 << QList<int> { 0 } << QList<int> { 0 };
        QTest::newRow("last tab") << 2 << QList<int> { 2 } << QList<int> { 2 };
        QTest::newRow("empty bar space") << -1 << QList<int>() << QList<int>();
    }

    // A double click or a right click tells its tab; on empty space nothing.
    void clicksOnTabs()
    {
        QFETCH(int, tab);
        QFETCH(QList<int>, doubleClicked);
        QFETCH(QList<int>, rightClicked);

        Bar bar;
        QVERIFY(QTest::qWaitForWindowExposed(&bar.window));
        QSignalSpy doubles(bar.bar, &ExtendedTabBar::doubleClicked);
        QSignalSpy rights(bar.bar, &ExtendedTabBar::rightClicked);
        const QPoint at = pointOf(bar, tab);

        QTest::mouseDClick(bar.bar, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(bar.bar, Qt::RightButton, Qt::NoModifier, at);

        QList<int> doubleIndexes;
        for (const QList<QVariant> &args : std::as_const(doubles))
            doubleIndexes.append(args.at(0).toInt());
        QList<int> rightIndexes;
        for (const QList<QVariant> &args : std::as_const(rights))
            rightIndexes.append(args.at(0).toInt());
        QCOMPARE(doubleIndexes, doubleClicked);
        QCOMPARE(rightIndexes, rightClicked);
    }

    void tabDraggedOntoAnother_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("requested");

        QTest::newRow("last onto the first library") << 2 << 1 << true;
        QTest::newRow("onto the master list") << 1 << 0 << true;
        QTest::newRow("onto itself") << 2 << 2 << false;
        // The area turns a start outside the tabs away.
        QTest::newRow("from empty space") << -1 << 1 << true;
    }

    // Pressing on a tab and moving past the drag distance starts a tab drag;
    // its drop on another tab asks for the move, on itself it asks nothing.
    void tabDraggedOntoAnother()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, requested);

        LogCapture log;
        Bar bar;
        QVERIFY(QTest::qWaitForWindowExposed(&bar.window));
        QSignalSpy moves(bar.bar, &ExtendedTabBar::tabMoveRequested);
        const QPoint start = pointOf(bar, from);

        QTest::mousePress(bar.bar, Qt::LeftButton, Qt::NoModifier, start);
        // Short of the drag distance nothing starts.
        QTest::mouseMove(bar.bar, start + QPoint(20, 0));
        QVERIFY(!bar.bar->findChild<QDrag *>());
        QTest::mouseMove(bar.bar, start + QPoint(0, 55));
        auto *drag = bar.bar->findChild<QDrag *>();
        QVERIFY(drag);
        QVERIFY(ExtendedTabBar::isTabDrag(drag->mimeData()));
        QCOMPARE(drag->mimeData()->data(QStringLiteral("action")), QByteArray("tab-reordering"));
        QCOMPARE(drag->mimeData()->formats(), QStringList { QStringLiteral("action") });
        QTest::mouseRelease(bar.bar, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 55));

        const DropResult result
            = dragOver(bar.bar, *drag->mimeData(), Qt::MoveAction, start, pointOf(bar, to));
        QVERIFY(result.entered);
        QVERIFY(result.accepted);
        if (requested) {
            QCOMPARE(moves.size(), 1);
            QCOMPARE(moves.at(0).at(0).toInt(), from);
            QCOMPARE(moves.at(0).at(1).toInt(), to);
            QVERIFY(log.contains(QStringLiteral("Move from %1 to %2").arg(from).arg(to)));
        } else {
            QCOMPARE(moves.size(), 0);
        }
        // The bar never moves a tab by itself.
        QCOMPARE(bar.bar->tabText(1), QStringLiteral("Jazz"));
        QCOMPARE(bar.bar->tabText(2), QStringLiteral("Rock"));
    }

    // Moving the mouse without the left button held drags nothing.
    void moveWithoutButtonStartsNoDrag()
    {
        Bar bar;
        QVERIFY(QTest::qWaitForWindowExposed(&bar.window));
        QTest::mousePress(bar.bar, Qt::RightButton, Qt::NoModifier, bar.centreOf(1));
        QTest::mouseMove(bar.bar, bar.centreOf(1) + QPoint(0, 80));
        QTest::mouseRelease(bar.bar, Qt::RightButton, Qt::NoModifier, bar.centreOf(1) + QPoint(0, 80));
        QVERIFY(!bar.bar->findChild<QDrag *>());
    }

    void foreignDragHoversButIsNotTaken_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("files with move proposed") << 0;
        QTest::newRow("text") << 1;
        QTest::newRow("action format with other data") << 2;
    }

    // Files from a file manager (or anything but a tab) bring the tab under
    // the cursor to the front, but the drop is refused: the source must not
    // take it as moved and delete its files.
    void foreignDragHoversButIsNotTaken()
    {
        QFETCH(int, kind);

        Bar bar;
        QVERIFY(QTest::qWaitForWindowExposed(&bar.window));
        QSignalSpy moves(bar.bar, &ExtendedTabBar::tabMoveRequested);
        QMimeData data;
        if (kind == 0)
            data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/music/new/one.flac")) });
        else if (kind == 1)
            data.setText(QStringLiteral("Low Tide"));
        else
            data.setData(QStringLiteral("action"), QByteArray("something-else"));
        QCOMPARE(bar.bar->currentIndex(), 0);

        const DropResult result
            = dragOver(bar.bar, data, Qt::MoveAction | Qt::CopyAction, bar.centreOf(0), bar.centreOf(2));
        QVERIFY(result.entered);
        QCOMPARE(bar.bar->currentIndex(), 2);
        QVERIFY(!result.accepted);
        QCOMPARE(moves.size(), 0);
    }

    // Hovering over empty space leaves the current tab.
    void hoverOverEmptySpaceKeepsTheTab()
    {
        Bar bar;
        QVERIFY(QTest::qWaitForWindowExposed(&bar.window));
        bar.bar->setCurrentIndex(1);
        QMimeData data;
        data.setText(QStringLiteral("x"));
        dragOver(bar.bar, data, Qt::CopyAction, bar.emptySpace(), bar.emptySpace(), false);
        QCOMPARE(bar.bar->currentIndex(), 1);
    }
};

QTEST_MAIN(TestExtendedTabBar)
#include "tst_extendedtabbar.moc"
