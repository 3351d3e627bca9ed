#include "zellisteditordialog.h"

#include "logger.h"
#include "zelcheckboxitemdelegate.h"
#include "zeldialogpanels.h"
#include "zeleditedlistitem.h"
#include "zellisteditoradddialog.h"
#include "zellisteditoritemdelegate.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QBrush>
#include <QCollator>
#include <QDataStream>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The entries in the order a person reads them, letter case and accents
// aside: the server lists them as it stored them ("Sable Reach, Wren
// Calloway, Tamsin Roe"). A genre keeps its sub-genres right below it, in
// that order too.
QList<ZelEditedListItem> inReadingOrder(const QList<ZelEditedListItem> &items)
{
    // The C locale collates by code points, capitals and accented letters
    // after "z": a list is read in the user's language, or in English when
    // the system names none.
    QLocale language;
    if (language.language() == QLocale::C)
        language = QLocale(QLocale::English);
    QCollator collator(language);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Blanks around a name are not read (" Blues " stands with the B's).
    const auto byName = [&collator](const ZelEditedListItem &a, const ZelEditedListItem &b) {
        return collator.compare(a.name.trimmed(), b.name.trimmed()) < 0;
    };

    struct Group
    {
        QList<ZelEditedListItem> head; // empty for sub-items before any head
        QList<ZelEditedListItem> subItems;
    };
    QList<Group> groups;
    for (const ZelEditedListItem &item : items) {
        if (!item.subItem)
            groups.append({ { item }, {} });
        else if (groups.isEmpty())
            groups.append({ {}, { item } });
        else
            groups.last().subItems.append(item);
    }
    std::stable_sort(groups.begin(), groups.end(), [&byName](const Group &a, const Group &b) {
        if (a.head.isEmpty() || b.head.isEmpty())
            return a.head.isEmpty() && !b.head.isEmpty();
        return byName(a.head.first(), b.head.first());
    });
    QList<ZelEditedListItem> ordered;
    ordered.reserve(items.size());
    for (Group &group : groups) {
        std::stable_sort(group.subItems.begin(), group.subItems.end(), byName);
        ordered += group.head;
        ordered += group.subItems;
    }
    return ordered;
}

} // namespace

ZelListEditorDialog::GetListEventListener::GetListEventListener(ZelListEditorDialog *dialog)
    : m_dialog(dialog)
{ }

void ZelListEditorDialog::GetListEventListener::executeTask(ZelTask *task, QDataStream *stream)
{
    QList<ZelEditedListItem> items;
    {
        QMutexLocker locker(&task->mutex);
        const bool ours = task->taskType == ttGetListToEdit;
        if (ours)
            *stream >> items;
        task->status = 0;
        if (!ours)
            return;
    }
    // The editor runs modally: not inside this delivery, which would hold
    // back every other reply while it is open.
    ZelListEditorDialog *dialog = m_dialog;
    QMetaObject::invokeMethod(
        dialog, [dialog, items] { dialog->fillTable(items); }, Qt::QueuedConnection);
}

ZelListEditorDialog::ZelListEditorDialog(ZelListKind kind, QWidget *parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_listener(this)
{
    setObjectName(QStringLiteral("ZelListEditorDialog"));
    setWindowTitle(tr("List edit"));
    setWindowIcon(QIcon(QStringLiteral(":/pic/vuduruze-120x120.png")));
    resize(405, 550);
    setSizeGripEnabled(false);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(ZelDialogPanels::makeTopPanel(this, QSize(144, 20), QSize(143, 20)));

    auto *tableWidget = new QWidget(this);
    tableWidget->setObjectName(QStringLiteral("widget"));
    auto *tableLayout = new QVBoxLayout(tableWidget);
    tableLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    const QMargins margins = tableLayout->contentsMargins();
    tableLayout->setContentsMargins(margins.left(), 0, margins.right(), 0);
    m_list = new QTableWidget(0, 2, tableWidget);
    m_list->setObjectName(QStringLiteral("twList"));
    m_list->setHorizontalHeaderLabels({ tr("Delete"), tr("Name") });
    m_list->setAlternatingRowColors(true);
    m_list->horizontalHeader()->setVisible(true);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->setVisible(false);
    tableLayout->addWidget(m_list);
    verticalLayout->addWidget(tableWidget);

    QWidget *bottom = ZelDialogPanels::makeBottomPanel(
        this, QStringLiteral("bottomPanel"), QStringLiteral("horizontalLayout_2"), QSize(105, 20));
    QPushButton *add = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("btAdd"),
        QStringLiteral(":/pic/design/new_buttons/Add.png"), QSize(80, 29), false);
    QPushButton *cancel = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("cancelButton"),
        QStringLiteral(":/pic/design/new_buttons/Cancel.png"), QSize(80, 29), true);
    QPushButton *accept = ZelDialogPanels::addPanelButton(bottom, QStringLiteral("acceptButton"),
        QStringLiteral(":/pic/design/new_buttons/Accept.png"), QSize(80, 29), true);
    ZelDialogPanels::finishBottomPanel(bottom, QSize(105, 20));
    verticalLayout->addWidget(bottom);
    for (QPushButton *button : { add, cancel, accept })
        button->setAutoDefault(false);
    accept->setDefault(true);

    connect(accept, &QPushButton::clicked, this, &ZelListEditorDialog::acceptClicked);
    connect(add, &QPushButton::clicked, this, &ZelListEditorDialog::addClicked);
    connect(cancel, &QPushButton::clicked, this, &ZelListEditorDialog::dialogAboutToClose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    // Every opening makes a new editor: it goes once it has closed, with
    // its listener.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

void ZelListEditorDialog::go()
{
    ZelTaskManager::instance()->addGetListToEditTask(m_listener.listenerId(), listKindName(m_kind));
}

void ZelListEditorDialog::trackCellChanges(bool track)
{
    disconnect(m_cellTracking);
    if (track)
        m_cellTracking = connect(m_list, &QTableWidget::cellChanged, this, &ZelListEditorDialog::cellChanged);
}

void ZelListEditorDialog::setRow(int row, const QString &name, bool subItem, qint64 id, bool isNew)
{
    auto *mark = new QTableWidgetItem;
    mark->setData(SubItemRole, subItem);
    mark->setData(Qt::DisplayRole, false);
    m_list->setItem(row, 0, mark);

    auto *item = new QTableWidgetItem(name);
    item->setData(SubItemRole, subItem);
    item->setData(EditedRole, false);
    item->setData(NewRole, isNew);
    item->setData(ReceivedNameRole, name);
    item->setData(IdRole, id);
    if (isNew)
        item->setBackground(QBrush(Qt::green));
    m_list->setItem(row, 1, item);
}

bool ZelListEditorDialog::isSubItem(int row) const
{
    const QTableWidgetItem *item = m_list->item(row, 1);
    return item && item->data(SubItemRole).toBool();
}

void ZelListEditorDialog::fillTable(const QList<ZelEditedListItem> &items)
{
    // One list per editor: a repeated reply changes nothing.
    if (m_filled)
        return;
    m_filled = true;
    trackCellChanges(false);
    const QList<ZelEditedListItem> ordered = inReadingOrder(items);
    m_list->setRowCount(int(ordered.size()));
    for (int row = 0; row < ordered.size(); ++row) {
        const ZelEditedListItem &entry = ordered.at(row);
        setRow(row, entry.name, entry.subItem, entry.id, false);
    }
    m_list->setItemDelegateForColumn(0, new ZelCheckboxItemDelegate(this));
    m_list->setItemDelegateForColumn(1, new ZelListEditorItemDelegate(this));
    m_list->resizeColumnsToContents();
    m_list->resizeRowsToContents();
    trackCellChanges(true);
    exec();
}

void ZelListEditorDialog::cellChanged(int row, int column)
{
    trackCellChanges(false);
    if (column == 0) {
        QTableWidgetItem *mark = m_list->item(row, 0);
        if (!mark) {
            Logger::message(QStringLiteral("wtf in ZelListEditorDialog::cellChanged"));
        } else if (!mark->data(SubItemRole).toBool()) {
            // A genre's mark goes to all of its sub-genres.
            const bool marked = mark->data(Qt::DisplayRole).toBool();
            for (int next = row + 1; next < m_list->rowCount(); ++next) {
                QTableWidgetItem *sub = m_list->item(next, 0);
                if (!sub || !sub->data(SubItemRole).toBool())
                    break;
                sub->setData(Qt::DisplayRole, marked);
            }
        } else if (!mark->data(Qt::DisplayRole).toBool()) {
            // A sub-genre kept keeps its genre.
            for (int above = row - 1; above >= 0; --above) {
                QTableWidgetItem *genre = m_list->item(above, 0);
                if (!genre)
                    break;
                if (!genre->data(SubItemRole).toBool()) {
                    genre->setData(Qt::DisplayRole, false);
                    break;
                }
            }
        }
    } else if (column == 1) {
        QTableWidgetItem *item = m_list->item(row, 1);
        if (!item) {
            Logger::message(QStringLiteral("wtf in ZelListEditorDialog::cellChanged"));
        } else {
            const QString received = item->data(ReceivedNameRole).toString();
            QString text = item->text().trimmed();
            // A value renamed to nothing would be sent as an empty name,
            // which the server writes into every track's tags: an emptied
            // cell takes back the name it had.
            if (text.isEmpty())
                text = received;
            const bool edited = text != received;
            item->setData(EditedRole, edited);
            item->setText(text);
            if (item->data(NewRole).toBool())
                item->setBackground(QBrush(Qt::green));
            else if (edited)
                item->setBackground(QBrush(Qt::yellow));
            else
                item->setData(Qt::BackgroundRole, QVariant());
            Logger::message(QStringLiteral("ZelListEditorDialog::cellChanged(): ") + text);
        }
    }
    trackCellChanges(true);
}

void ZelListEditorDialog::addClicked()
{
    auto *dialog = new ZelListEditorAddDialog(this, m_kind);
    if (dialog->exec() == QDialog::Accepted)
        addNewItem(dialog->itemText(), dialog->subitemText());
    dialog->deleteLater();
}

void ZelListEditorDialog::addNewItem(const QString &typedParentName, const QString &typedSubName)
{
    // Blanks around a typed name are no part of it: " Jazz" is the "Jazz"
    // the list holds, not a second one.
    const QString parentName = typedParentName.trimmed();
    const QString subName = typedSubName.trimmed();
    trackCellChanges(false);
    // Blanks make no genre: the value below then goes in as a genre itself.
    const bool genreMode = m_kind == lkGenre && !parentName.isEmpty();
    int parentRow = -1;
    if (genreMode) {
        for (int row = 0; row < m_list->rowCount(); ++row) {
            const QTableWidgetItem *item = m_list->item(row, 1);
            if (item && !isSubItem(row)
                && item->text().trimmed().compare(parentName, Qt::CaseInsensitive) == 0) {
                parentRow = row;
                break;
            }
        }
        if (parentRow < 0) {
            parentRow = m_list->rowCount();
            m_list->insertRow(parentRow);
            setRow(parentRow, parentName, false, -1, true);
        }
    }
    // An empty value is never added: it would be stored as an empty name.
    if (!subName.isEmpty()) {
        bool exists = false;
        if (parentRow >= 0) {
            for (int row = parentRow + 1; row < m_list->rowCount() && isSubItem(row) && !exists; ++row)
                exists = m_list->item(row, 1)->text() == subName;
        } else {
            for (int row = 0; row < m_list->rowCount() && !exists; ++row) {
                const QTableWidgetItem *item = m_list->item(row, 1);
                exists = item && !isSubItem(row) && item->text() == subName;
            }
        }
        if (!exists) {
            m_list->insertRow(parentRow + 1);
            setRow(parentRow + 1, subName, genreMode, -1, true);
        }
    }
    trackCellChanges(true);
}

void ZelListEditorDialog::acceptClicked()
{
    emit dialogAboutToClose();
    QList<ZelEditedListItem> changed;
    const int rows = m_list->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QTableWidgetItem *mark = m_list->item(row, 0);
        const QTableWidgetItem *item = m_list->item(row, 1);
        if (!mark || !item)
            continue;
        const bool toDelete = mark->data(Qt::DisplayRole).toBool();
        const bool isNew = item->data(NewRole).toBool();
        const bool subItem = item->data(SubItemRole).toBool();
        const QString received = item->data(ReceivedNameRole).toString();
        // Only a name the user changed is a rename: one received with blanks
        // around it goes back as it came.
        const bool renamed = item->data(EditedRole).toBool();
        const QString name = renamed ? item->text().trimmed() : received;
        const qint64 id = item->data(IdRole).toLongLong();
        // A genre that gains a sub-genre goes first, unchanged, so the
        // server knows where the new one belongs.
        bool parentNeeded = false;
        if (m_kind == lkGenre && !subItem) {
            for (int next = row + 1; next < rows && isSubItem(next) && !parentNeeded; ++next)
                parentNeeded = m_list->item(next, 1)->data(NewRole).toBool();
        }
        if (parentNeeded || isNew || toDelete || renamed)
            changed.append(ZelEditedListItem(id > 0 ? id : -1, name, subItem, toDelete));
    }
    if (!changed.isEmpty()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(this, tr("Warning"),
            tr("The database may already contain tracks tagged with the tag value you wish to change or "
               "delete. The tags for these tracks will be modified to reflect the editing above."),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
        if (answer == QMessageBox::Ok)
            ZelTaskManager::instance()->addApplyEditedListTask(listKindName(m_kind), changed);
    }
    accept();
}
