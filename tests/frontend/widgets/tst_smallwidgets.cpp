// The small shared widgets and the process-wide wait cursor.

#include "lineeditclearable.h"
#include "logcapture.h"
#include "numberedtoolbutton.h"
#include "zelwaitcursor.h"

#include <QApplication>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// How many override cursors are set: each restore takes one away.
int overrideDepth()
{
    int depth = 0;
    // The cursors are kept with the innermost first, as restoring takes them from the top of Qt's
    // stack.
    QList<QCursor> taken;
    while (QApplication::overrideCursor()) {
        taken.append(*QApplication::overrideCursor());
        QApplication::restoreOverrideCursor();
        ++depth;
    }
    // Going backwards rebuilds the stack in its old order. With A set first and B over it, the
    // list is B, A, and A is set again before B. Counting thus leaves things as they were and can
    // be done between two steps of a test.
    for (qsizetype i = taken.size() - 1; i >= 0; --i)
        QApplication::setOverrideCursor(taken.at(i));
    return depth;
}

} // namespace

// The wait cursor is one object for the whole process, so a caller left waiting would reach into
// the next test. The check after each test is there to catch that.
class TestSmallWidgets : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Every test leaves the cursor as it found it.
        QCOMPARE(overrideDepth(), 0);
        // The list is checked besides the cursor, as a forgotten caller would count in the next
        // test's totals.
        QVERIFY(ZelWaitCursor::instance()->callers().isEmpty());
    }

    void waitCursor_data()
    {
        QTest::addColumn<QList<int>>("steps"); // id to show (+100 with force), -1-id to hide
        QTest::addColumn<QList<int>>("depths"); // override cursors after each step
        QTest::addColumn<QStringList>("logged");
        // A second plain show by the same caller is not counted again, so a single hide ends the
        // wait.
        QTest::newRow("shown twice, hidden once")
            << QList<int> { 7, 7, -8 } << QList<int> { 1, 1, 0 }
            << QStringList { "Show wait cursor. Caller: All tracks container | Total calls: 0",
                   "Show wait cursor. Caller: All tracks container | Total calls: 1",
                   "Show wait cursor. This caller already in list",
                   "Hide wait cursor. Caller: All tracks container | Total calls: 0" };
        // With force the same caller is entered twice. The cursor itself is set once, so the depth
        // stays 1 until the second hide.
        QTest::newRow("forced twice needs two hides")
            << QList<int> { 110, 110, -11, -11 } << QList<int> { 1, 1, 1, 0 }
            << QStringList { "Hide wait cursor. Caller: Track submiter | Total calls: 1",
                   "Hide wait cursor. Caller: Track submiter | Total calls: 0" };
        // Caller 0 leaves while caller 7 is still waiting, so the cursor has to stay until 7 is
        // hidden too.
        QTest::newRow("another caller still waits")
            << QList<int> { 0, 7, -1, -8 } << QList<int> { 1, 1, 1, 0 }
            << QStringList { "Hide wait cursor. Caller: Progress indicator | Total calls: 1",
                   "Still in wait: All tracks container" };
        QTest::newRow("hiding a caller not waiting")
            << QList<int> { -4 } << QList<int> { 0 }
            << QStringList { "Hide wait cursor. There is no Tracks submiter caller in list" };
        // No log lines are expected in this row; the warnings have a test of their own.
        QTest::newRow("unknown ids change nothing")
            << QList<int> { 15, -16, 99 } << QList<int> { 0, 0, 0 } << QStringList();
    }

    void waitCursor()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, depths);
        QFETCH(QStringList, logged);
        LogCapture log;
        for (int i = 0; i < steps.size(); ++i) {
            // A step of 110 is show(10, true), 7 is show(7, false) and -11 is hide(10). The offset
            // of one lets caller 0 be hidden, as -1.
            const int step = steps.at(i);
            if (step >= 0)
                ZelWaitCursor::instance()->show(step % 100, step >= 100);
            else
                ZelWaitCursor::instance()->hide(-1 - step);
            QCOMPARE(overrideDepth(), depths.at(i));
        }
        if (QApplication::overrideCursor())
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The expected lines must be among those logged, in whatever order and with others between
        // them.
        const QStringList texts = log.texts();
        for (const QString &line : logged)
            QVERIFY2(texts.contains(line),
                qPrintable(line + QStringLiteral("\n") + texts.join(QLatin1Char('\n'))));
    }

    void unknownCallerIsWarnedAbout()
    {
        LogCapture log;
        // Both ids lie outside the known range, one above and one below, and each call must give
        // one warning.
        ZelWaitCursor::instance()->show(15);
        ZelWaitCursor::instance()->hide(-2);
        QCOMPARE(log.warnings().size(), 2);
        // The edge of the range: 14 has a name, 15 has none.
        QVERIFY(ZelWaitCursor::callerName(15).isEmpty());
        QCOMPARE(ZelWaitCursor::callerName(14), QStringLiteral("Bug reporter form"));
    }

    void clearButtonFollowsTheText()
    {
        LineEditClearable edit;
        edit.resize(200, 30);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QToolButton *button = edit.clearButton();
        QVERIFY(!button->icon().isNull());
        QVERIFY(!button->isVisible());
        QTest::keyClicks(&edit, QStringLiteral("blue"));
        QVERIFY(button->isVisible());
        // Inside the edit's right edge.
        QVERIFY(button->geometry().right() <= edit.rect().right());
        // The edit is 200 wide, so its centre is at 99 and the button has to start right of that.
        QVERIFY(button->geometry().left() > edit.rect().center().x());
        // Clearing by the button must also hide it, just as an empty text did at the start.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(edit.text().isEmpty());
        QVERIFY(!button->isVisible());
    }

    void numberedButtonTellsItsNumber()
    {
        NumberedToolButton button(3);
        // The button has a clicked signal inherited from Qt as well, so the one with the number
        // must be picked by its argument type.
        QSignalSpy clicked(&button, qOverload<int>(&NumberedToolButton::clicked));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked.at(1).at(0).toInt(), 3);
    }
};

QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
