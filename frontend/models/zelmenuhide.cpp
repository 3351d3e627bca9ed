/*
 * Shows a check box for each column of a track table and reports the user's choices as signals; it
 * never hides a column itself. The boxes are rebuilt each time the window opens, with the column
 * number as the button id, so a click arrives in doColumnHide() with its column. Both opening and
 * clicking end in the check that keeps one box checked, by disabling the last one.
 */
#include "zelmenuhide.h"

#include "logger.h"
#include "zeltrackstreeview.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QHeaderView>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

ZelMenuHide::ZelMenuHide(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("ZelMenuHide"));
    setFixedWidth(155);
    setWindowTitle(tr("Columns"));
    setWindowFlags(Qt::CustomizeWindowHint);
    setFocusPolicy(Qt::WheelFocus);
    // A button group is exclusive by default, which would allow one checked box at a time.
    m_group->setExclusive(false);
    auto *escape = new QShortcut(QKeySequence(QStringLiteral("esc")), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(m_group, &QButtonGroup::idClicked, this, &ZelMenuHide::doColumnHide);
}

ZelMenuHide::~ZelMenuHide() = default;

void ZelMenuHide::doShowDialog(ZelTracksTreeView *TreeView)
{
    move(QCursor::pos());

    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                m_group->removeButton(button);
            delete widget;
        }
        delete item;
    }
    adjustSize();

    if (TreeView) {
        QHeaderView *header = TreeView->header();
        QAbstractItemModel *model = header->model();
        // These are logical columns, so the boxes keep the model's order even when the user has
        // moved header sections.
        for (int i = 0; i < header->count(); ++i) {
            QString title
                = model ? model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
            if (i == 0 && title.isEmpty())
                title = tr("Cover Art");
            auto *box = new QCheckBox(title, this);
            // A box that took the focus on a click would take it from this window, and
            // focusOutEvent() would close it.
            box->setFocusPolicy(Qt::NoFocus);
            const bool hidden = TreeView->isColumnHidden(i);
            box->setChecked(!hidden);
            box->setToolTip(hidden ? tr("Show") : tr("Hide"));
            m_group->addButton(box, i);
            m_layout->addWidget(box);
        }
    }

    // setChecked() does not raise idClicked, so the last shown column has to be locked here
    // explicitly.
    blockCheckboxIfOneRemains();
    show();
    // A window of its own: the keyboard focus needs the window active.
    activateWindow();
    setFocus();
}

void ZelMenuHide::doColumnHide(int column)
{
    QAbstractButton *box = m_group->button(column);
    if (!box)
        return;
    box->setToolTip(box->isChecked() ? QStringLiteral("Hide") : QStringLiteral("Show"));
    blockCheckboxIfOneRemains();
    // The state is read again after the check above, which may have turned this very box back on;
    // the signal then says shown.
    emit columnStateChanged(column, !box->isChecked());
}

void ZelMenuHide::blockCheckboxIfOneRemains()
{
    const QList<QAbstractButton *> boxes = m_group->buttons();
    int checked = 0;
    QAbstractButton *lastChecked = nullptr;
    bool anyDisabled = false;
    for (QAbstractButton *box : boxes) {
        if (box->isChecked()) {
            ++checked;
            lastChecked = box;
        }
        anyDisabled = anyDisabled || !box->isEnabled();
    }

    // A disabled box cannot be unchecked. Once a second one is checked, the next branch enables
    // them all again.
    if (checked == 1) {
        lastChecked->setEnabled(false);
    } else if (checked > 1 && anyDisabled) {
        for (QAbstractButton *box : boxes)
            box->setEnabled(true);
    } else if (checked == 0 && !boxes.isEmpty()) {
        Logger::error(QStringLiteral("ZelMenuHide::blockCheckboxIfOneRemains(): No "
                                     "checkboxes aviable for user. "
                                     "FixMe! Try to restore one."));
        // Reached, for example, when the window opens with every column hidden: box 0 is checked
        // and reported as shown. The nested call then counts one checked box and disables it,
        // which ends the recursion.
        QAbstractButton *first = m_group->button(0);
        if (!first)
            first = boxes.first();
        first->setChecked(true);
        doColumnHide(m_group->id(first));
    }
}

void ZelMenuHide::focusOutEvent(QFocusEvent *)
{
    emit dialogAboutToClose();
    close();
}

void ZelMenuHide::paintEvent(QPaintEvent *)
{
    const QColor window = palette().color(QPalette::Window);
    // Each channel is darkened by 50 and stops at 0: 240 gives 190, 30 gives 0.
    const QColor border(
        qMax(0, window.red() - 50), qMax(0, window.green() - 50), qMax(0, window.blue() - 50));
    QPainter painter(this);
    painter.setPen(QPen(border, 4));
    painter.drawRect(rect());
}
