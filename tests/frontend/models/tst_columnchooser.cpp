// The "Columns" window over a track table's header: one box per column,
// clicks reported as hide and show requests, the last shown column kept.

#include "logcapture.h"
#include "zelmenuhide.h"
#include "zeltrackstreeview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Opens the column window over a small four-column track view and checks its boxes, signals and
// closing. A test sets titles and hidden columns on the view first, then calls doShowDialog, which
// builds the boxes from that state; only after that does boxes() have something to return. Clicks
// are then compared with what columnStateChanged reports: the column number and whether it is now
// hidden. The model is declared before the view, so it is destroyed after it.
struct Fixture
{
    QStandardItemModel model { 2, 4 };
    ZelTracksTreeView view;
    ZelMenuHide chooser;

    // Columns 0 and 2 both have blank titles by default, so a test can show that the window names
    // one of them and leaves the other alone.
    explicit Fixture(
        const QStringList &titles = { QString(), QStringLiteral("Name"), QString(), QStringLiteral("Year") })
    {
        model.setHorizontalHeaderLabels(titles);
        view.setModel(&model);
        view.resize(400, 200);
        view.show();
    }

    QList<QCheckBox *> boxes() const
    {
        QList<QCheckBox *> result = chooser.findChildren<QCheckBox *>();
        // findChildren does not promise an order by position, so the boxes are sorted from top to
        // bottom; index 3 is then the box of column 3.
        std::sort(result.begin(), result.end(), [](QCheckBox *a, QCheckBox *b) { return a->y() < b->y(); });
        return result;
    }
};

// A click on a box's indicator: the middle of a wide box lies past its text.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

} // namespace

class TestColumnChooser : public QObject
{
    Q_OBJECT

private slots:
    void window()
    {
        ZelMenuHide chooser;
        QCOMPARE(chooser.width(), 155);
        QCOMPARE(chooser.minimumWidth(), 155);
        QCOMPARE(chooser.maximumWidth(), 155);
        QCOMPARE(chooser.windowTitle(), QStringLiteral("Columns"));
        // Masking out the window type bits leaves the hints alone, so one more hint beside
        // CustomizeWindowHint would fail the comparison.
        QCOMPARE(chooser.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::CustomizeWindowHint));
        QCOMPARE(chooser.focusPolicy(), Qt::WheelFocus);
    }

    void titlesAndStates()
    {
        Fixture fixture;
        // Hidden before the window opens, because the boxes take their ticks from the view at that
        // moment.
        fixture.view.setColumnHidden(3, true);
        fixture.chooser.doShowDialog(&fixture.view);
        QVERIFY(fixture.chooser.isVisible());
        const QList<QCheckBox *> boxes = fixture.boxes();
        QCOMPARE(boxes.size(), 4);
        // Only the cover column's empty title is named.
        QCOMPARE(boxes.at(0)->text(), QStringLiteral("Cover Art"));
        QCOMPARE(boxes.at(1)->text(), QStringLiteral("Name"));
        QCOMPARE(boxes.at(2)->text(), QString());
        QCOMPARE(boxes.at(3)->text(), QStringLiteral("Year"));
        const QList<bool> checked = { true, true, true, false };
        for (int i = 0; i < boxes.size(); ++i) {
            QCOMPARE(boxes.at(i)->isChecked(), checked.at(i));
            // The tip names what a click would do, not the present state: a ticked box offers
            // "Hide", an unticked one "Show".
            QCOMPARE(boxes.at(i)->toolTip(), checked.at(i) ? QStringLiteral("Hide") : QStringLiteral("Show"));
            // A click on a box therefore leaves the focus where it was, which matters because the
            // window closes on losing it, as closing() shows.
            QCOMPARE(boxes.at(i)->focusPolicy(), Qt::NoFocus);
            QVERIFY(boxes.at(i)->isEnabled());
        }
    }

    void clicksReportHideAndShow()
    {
        Fixture fixture;
        fixture.chooser.doShowDialog(&fixture.view);
        QSignalSpy changes(&fixture.chooser, &ZelMenuHide::columnStateChanged);
        QCheckBox *year = fixture.boxes().at(3);
        clickBox(year);
        QCOMPARE(changes.size(), 1);
        // The second value means hidden, the opposite of the tick: unticking Year gives 3 and
        // true, ticking it again 3 and false.
        QCOMPARE(changes.at(0), (QList<QVariant> { 3, true }));
        QCOMPARE(year->toolTip(), QStringLiteral("Show"));
        clickBox(year);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(1), (QList<QVariant> { 3, false }));
        QCOMPARE(year->toolTip(), QStringLiteral("Hide"));
    }

    void lastShownColumnStays()
    {
        Fixture fixture;
        // Leaves column 1 as the only one shown.
        for (int column : { 0, 2, 3 })
            fixture.view.setColumnHidden(column, true);
        fixture.chooser.doShowDialog(&fixture.view);
        QList<QCheckBox *> boxes = fixture.boxes();
        QVERIFY(boxes.at(1)->isChecked());
        // The lock is a disabled box that stays ticked, so the click below neither changes it nor
        // sends a signal.
        QVERIFY(!boxes.at(1)->isEnabled());
        QSignalSpy changes(&fixture.chooser, &ZelMenuHide::columnStateChanged);
        clickBox(boxes.at(1));
        QVERIFY(changes.isEmpty());
        QVERIFY(boxes.at(1)->isChecked());

        // A second shown column frees the first.
        clickBox(boxes.at(2));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0), (QList<QVariant> { 2, false }));
        QVERIFY(boxes.at(1)->isEnabled());

        // Hiding it again locks the last one.
        clickBox(boxes.at(2));
        QVERIFY(!boxes.at(1)->isEnabled());
        // Only the last ticked box is locked; the unticked ones stay enabled, or no column could
        // be brought back.
        QVERIFY(boxes.at(2)->isEnabled());
    }

    void reopeningRebuilds()
    {
        Fixture fixture;
        fixture.chooser.doShowDialog(&fixture.view);
        const QList<QCheckBox *> first = fixture.boxes();
        // A QPointer turns null when its object is destroyed, so the old boxes can be tested
        // without touching freed memory.
        QList<QPointer<QCheckBox>> old;
        for (QCheckBox *box : first)
            old.append(box);
        fixture.chooser.close();

        fixture.model.setHorizontalHeaderLabels({ QStringLiteral("Art"), QStringLiteral("Title"),
            QStringLiteral("Genre"), QStringLiteral("Year") });
        fixture.view.setColumnHidden(1, true);
        fixture.chooser.doShowDialog(&fixture.view);
        // Checked as soon as the window is open again: old boxes still alive as its children would
        // be found along with the new ones, eight in place of four.
        for (const QPointer<QCheckBox> &box : std::as_const(old))
            QVERIFY(box.isNull());
        const QList<QCheckBox *> boxes = fixture.boxes();
        QCOMPARE(boxes.size(), 4);
        QCOMPARE(boxes.at(0)->text(), QStringLiteral("Art"));
        QVERIFY(!boxes.at(1)->isChecked());
        // The button group must have let go of the old boxes too.
        QCOMPARE(fixture.chooser.findChild<QButtonGroup *>()->buttons().size(), 4);

        // Their ids are the columns again.
        QSignalSpy changes(&fixture.chooser, &ZelMenuHide::columnStateChanged);
        clickBox(boxes.at(1));
        QCOMPARE(changes.at(0), (QList<QVariant> { 1, false }));
    }

    void noShownColumnRestoresTheFirst()
    {
        Fixture fixture;
        for (int column = 0; column < 4; ++column)
            fixture.view.setColumnHidden(column, true);
        LogCapture log;
        // Both the log capture and this spy start before the window opens, since the message and
        // the signal come while it is opening.
        QSignalSpy changes(&fixture.chooser, &ZelMenuHide::columnStateChanged);
        fixture.chooser.doShowDialog(&fixture.view);
        QVERIFY(log.errors().contains(
            QStringLiteral("ZelMenuHide::blockCheckboxIfOneRemains(): No checkboxes aviable "
                           "for user. FixMe! Try to restore one.")));
        QCOMPARE(changes.size(), 1);
        // Column 0 is reported as shown again without a click. Being the only one, its box is then
        // ticked and locked like any last column.
        QCOMPARE(changes.at(0), (QList<QVariant> { 0, false }));
        const QList<QCheckBox *> boxes = fixture.boxes();
        QVERIFY(boxes.at(0)->isChecked());
        QVERIFY(!boxes.at(0)->isEnabled());
    }

    void closing()
    {
        Fixture fixture;
        fixture.chooser.doShowDialog(&fixture.view);
        QSignalSpy closes(&fixture.chooser, &ZelMenuHide::dialogAboutToClose);
        // Sent by hand, so the check does not depend on how the desktop moves the focus; sendEvent
        // returns after the event is handled, so the result can be read at once.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(&fixture.chooser, &out);
        QCOMPARE(closes.size(), 1);
        QVERIFY(!fixture.chooser.isVisible());

        // Esc closes it too.
        fixture.chooser.doShowDialog(&fixture.view);
        fixture.chooser.activateWindow();
        // Activation can take a while, so the key is sent only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&fixture.chooser));
        QTest::keyClick(&fixture.chooser, Qt::Key_Escape);
        QVERIFY(!fixture.chooser.isVisible());
    }

    void border()
    {
        Fixture fixture;
        fixture.chooser.doShowDialog(&fixture.view);
        const QImage image = fixture.chooser.grab().toImage();
        const QColor window = fixture.chooser.palette().color(QPalette::Window);
        // The border is the window colour with 50 taken from each channel, stopping at 0: a
        // channel of 240 becomes 190, one of 30 becomes 0.
        const QColor expected(
            qMax(0, window.red() - 50), qMax(0, window.green() - 50), qMax(0, window.blue() - 50));
        // Samples the middle of the left, top and right edges, away from the corners; width() - 1
        // is the last pixel column.
        QCOMPARE(image.pixelColor(0, image.height() / 2), expected);
        QCOMPARE(image.pixelColor(image.width() / 2, 0), expected);
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2), expected);
    }
};

QTEST_MAIN(TestColumnChooser)
#include "tst_columnchooser.moc"
