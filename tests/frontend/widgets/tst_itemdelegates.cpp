// The check-box and list-editor delegates in real table views, driven by
// real clicks and keys and looked at through the pixels they paint.

#include "zelcheckboxitemdelegate.h"
#include "zellisteditoritemdelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

// A model that records every setData call: the role and the value's type.
class RecordingModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;

    struct Write
    {
        int role;
        int type;
    };
    QList<Write> writes;

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        writes.append({ role, value.userType() });
        return QStandardItemModel::setData(index, value, role);
    }
};

// One check-box column, two rows: row 0 holds the value under test, row 1 a
// plain false.
struct CheckTable
{
    RecordingModel model { 2, 1 };
    QTableView view;
    ZelCheckboxItemDelegate *delegate;

    explicit CheckTable(const QVariant &value)
    {
        if (value.isValid())
            model.setData(model.index(0, 0), value, Qt::DisplayRole);
        model.setData(model.index(1, 0), false, Qt::DisplayRole);
        model.writes.clear();
        view.setModel(&model);
        delegate = new ZelCheckboxItemDelegate(&view);
        view.setItemDelegateForColumn(0, delegate);
        view.horizontalHeader()->setDefaultSectionSize(120);
        view.verticalHeader()->setDefaultSectionSize(30);
        view.resize(300, 200);
        view.show();
    }

    QRect cell(int row) const { return view.visualRect(model.index(row, 0)); }
    QRect box(int row) const
    {
        QStyleOptionViewItem option;
        option.rect = cell(row);
        return ZelCheckboxItemDelegate::checkBoxRect(option);
    }
    QVariant value(int row) const { return model.index(row, 0).data(Qt::DisplayRole); }
};

enum MouseAction { Click, DoubleClick };

// The leftmost column of a row band whose pixel differs from the colour at
// the band's right end (the background there): where painted text begins.
int firstInk(const QImage &image, const QRect &band)
{
    const int y = band.center().y();
    const QRgb background = image.pixel(band.right() - 2, y);
    for (int x = band.left(); x < band.right() - 2; ++x) {
        for (int dy = -4; dy <= 4; ++dy) {
            if (image.pixel(x, y + dy) != background)
                return x;
        }
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(MouseAction)

class TestItemDelegates : public QObject
{
    Q_OBJECT

private slots:
    void checkBoxFollowsTheMouse_data()
    {
        QTest::addColumn<MouseAction>("action");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<int>("toggles");

        QTest::newRow("left click in the box") << Click << Qt::LeftButton << true << QVariant(false) << 1;
        QTest::newRow("left click unticks") << Click << Qt::LeftButton << true << QVariant(true) << 1;
        QTest::newRow("no value toggles to true") << Click << Qt::LeftButton << true << QVariant() << 1;
        QTest::newRow("left click beside the box")
            << Click << Qt::LeftButton << false << QVariant(false) << 0;
        QTest::newRow("right click in the box") << Click << Qt::RightButton << true << QVariant(false) << 0;
        QTest::newRow("middle click in the box") << Click << Qt::MiddleButton << true << QVariant(true) << 0;
        QTest::newRow("double click toggles twice")
            << DoubleClick << Qt::LeftButton << true << QVariant(false) << 2;
        QTest::newRow("double click beside the box")
            << DoubleClick << Qt::LeftButton << false << QVariant(false) << 0;
    }

    void checkBoxFollowsTheMouse()
    {
        QFETCH(MouseAction, action);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, inside);
        QFETCH(QVariant, initial);
        QFETCH(int, toggles);

        CheckTable table(initial);
        QVERIFY(QTest::qWaitForWindowExposed(&table.view));
        const QRect box = table.box(0);
        QVERIFY(table.cell(0).contains(box));
        // Beside the box: inside the cell, clear of the box.
        const QPoint at = inside ? box.center() : QPoint(table.cell(0).left() + 3, box.center().y());
        QVERIFY(inside || !box.contains(at));

        QTest::mouseClick(table.view.viewport(), button, Qt::NoModifier, at);
        if (action == DoubleClick) {
            // A widget gets the second press of a double click as a
            // double-click event, then its release.
            QTest::mouseDClick(table.view.viewport(), button, Qt::NoModifier, at);
            QTest::mouseRelease(table.view.viewport(), button, Qt::NoModifier, at);
        }

        QCOMPARE(table.model.writes.size(), toggles);
        for (const RecordingModel::Write &write : table.model.writes) {
            QCOMPARE(write.role, int(Qt::EditRole));
            QCOMPARE(write.type, int(QMetaType::Bool));
        }
        const bool start = initial.toBool();
        QCOMPARE(table.value(0), QVariant(toggles % 2 ? !start : start));
        // No editor ever opens, whatever the click.
        QVERIFY(!table.view.indexWidget(table.model.index(0, 0)));
        QCOMPARE(table.value(1), QVariant(false));

        // What the view hears back: the event is taken exactly when it is
        // one the box answers (the release that toggles, the double click).
        QMouseEvent event(action == Click ? QEvent::MouseButtonRelease : QEvent::MouseButtonDblClick,
            QPointF(at), QPointF(table.view.viewport()->mapToGlobal(at)), button, button, Qt::NoModifier);
        QStyleOptionViewItem option;
        option.rect = table.cell(0);
        QCOMPARE(
            table.delegate->editorEvent(&event, &table.model, option, table.model.index(0, 0)), toggles > 0);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(box.center()),
            QPointF(table.view.viewport()->mapToGlobal(box.center())), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QVERIFY(!table.delegate->editorEvent(&press, &table.model, option, table.model.index(0, 0)));
    }

    void checkBoxFollowsTheKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
        QTest::newRow("Select") << int(Qt::Key_Select) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << false;
        QTest::newRow("F2") << int(Qt::Key_F2) << false;
        QTest::newRow("a letter") << int(Qt::Key_X) << false;
    }

    void checkBoxFollowsTheKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, toggles);
        CheckTable table(false);
        QVERIFY(QTest::qWaitForWindowExposed(&table.view));
        table.view.setCurrentIndex(table.model.index(0, 0));
        table.model.writes.clear();
        QTest::keyClick(&table.view, Qt::Key(key));
        QCOMPARE(table.value(0), QVariant(toggles));
        QCOMPARE(table.model.writes.size(), toggles ? 1 : 0);
        QVERIFY(!table.view.indexWidget(table.model.index(0, 0)));

        // The delegate itself takes only those keys.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QStyleOptionViewItem option;
        option.rect = table.cell(0);
        QCOMPARE(table.delegate->editorEvent(&press, &table.model, option, table.model.index(0, 0)), toggles);
    }

    void checkBoxDrawsOnlyTheBox()
    {
        CheckTable unset((QVariant()));
        CheckTable ticked(true);
        QVERIFY(QTest::qWaitForWindowExposed(&unset.view));
        QVERIFY(QTest::qWaitForWindowExposed(&ticked.view));
        const QImage empty = unset.view.viewport()->grab().toImage();
        const QImage checked = ticked.view.viewport()->grab().toImage();
        const QImage unsetCell = empty.copy(unset.cell(0));
        // A cell with no value looks like a false one.
        QCOMPARE(unsetCell, empty.copy(unset.cell(1)));
        QVERIFY(unsetCell != checked.copy(ticked.cell(0)));
        // Outside the box the cell keeps the view's background.
        const QRect box = unset.box(0);
        const QRgb corner = empty.pixel(unset.cell(0).topLeft() + QPoint(2, 2));
        QCOMPARE(corner, empty.pixel(unset.cell(1).topLeft() + QPoint(2, 2)));
        QVERIFY(!box.contains(unset.cell(0).topLeft() + QPoint(2, 2)));
        // The box is centred.
        QVERIFY(qAbs(box.center().x() - unset.cell(0).center().x()) <= 1);
        QVERIFY(qAbs(box.center().y() - unset.cell(0).center().y()) <= 1);
        QVERIFY(!unset.delegate->createEditor(&unset.view, QStyleOptionViewItem(), unset.model.index(0, 0)));
    }

    void nameCellsFillAndIndent()
    {
        QTableWidget table(4, 1);
        table.setAlternatingRowColors(true);
        table.horizontalHeader()->setStretchLastSection(true);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.setItemDelegateForColumn(0, new ZelListEditorItemDelegate(&table));
        const bool sub[] = { false, true, true, false };
        for (int row = 0; row < 4; ++row) {
            auto *item = new QTableWidgetItem(QStringLiteral("Mm"));
            item->setData(ZelListEditorItemDelegate::SubItemRole, sub[row]);
            table.setItem(row, 0, item);
        }
        table.item(3, 0)->setBackground(QBrush(Qt::yellow));
        table.resize(300, 200);
        table.show();
        table.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&table));
        table.selectRow(2);
        const QImage image = table.viewport()->grab().toImage();
        auto band = [&](int row) { return table.visualItemRect(table.item(row, 0)); };
        const QPalette palette = table.palette();

        // Text starts 20 pixels further right on a sub-item.
        const int top = firstInk(image, band(0));
        QVERIFY(top > band(0).left());
        QCOMPARE(firstInk(image, band(1)), top + ZelListEditorItemDelegate::SubItemIndent);
        // No brush: the view's own alternating background shows, indent too.
        QCOMPARE(
            QColor(image.pixel(band(0).left() + 2, band(0).center().y())), palette.color(QPalette::Base));
        QCOMPARE(QColor(image.pixel(band(1).left() + 2, band(1).center().y())),
            palette.color(QPalette::AlternateBase));
        // A selected sub-item is highlighted over its whole width.
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        for (int x = band(2).left() + 1; x < band(2).left() + ZelListEditorItemDelegate::SubItemIndent; ++x)
            QCOMPARE(QColor(image.pixel(x, band(2).center().y())), highlight);
        // The item's own brush fills the cell.
        QCOMPARE(QColor(image.pixel(band(3).left() + 2, band(3).center().y())), QColor(Qt::yellow));
        QCOMPARE(QColor(image.pixel(band(3).right() - 2, band(3).center().y())), QColor(Qt::yellow));
    }
};

QTEST_MAIN(TestItemDelegates)
#include "tst_itemdelegates.moc"
