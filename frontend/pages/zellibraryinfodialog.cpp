/*
 * Builds a modal table dialog and fills it from a task reply. showInfo() queues the request under
 * this object's listener id, executeTask() decodes the answer into a local reply, and showTable()
 * rebuilds the table from it and opens the window. The same table is reused for each reply, so
 * titles and sizes set in the constructor last only until the first one.
 */
#include "zellibraryinfodialog.h"

#include "zellibrarysummaryreply.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ZelLibraryInfoDialog::ZelLibraryInfoDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LibraryInfoDialog"));
    setWindowTitle(tr("Libraries summary"));
    resize(611, 383);
    setModal(true);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("tableWidget"));
    m_table->setHorizontalHeaderLabels({ tr("Tracks"), tr("Artists"), tr("Albums"), tr("Path") });
    m_table->setStyleSheet(
        QStringLiteral("QTableView {\n     alternate-background-color: rgb(243, 247, 251);\n}\n"));
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setShowGrid(false);
    m_table->horizontalHeader()->setDefaultSectionSize(120);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    verticalLayout->addWidget(m_table);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closePushButton"));
    buttons->addWidget(close);
    verticalLayout->addLayout(buttons);
    // Closing only hides the dialog, since it is not set to delete on close; a later showInfo()
    // can fill and show it again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void ZelLibraryInfoDialog::showInfo()
{
    ZelTaskManager::instance()->addGetLibrariesInfoSummaryTask(listenerId(), -1);
}

void ZelLibraryInfoDialog::executeTask(ZelTask *task, QDataStream *stream)
{
    ZelLibrarySummaryReply reply;
    {
        // The task's mutex covers both the stream read and the status change.
        QMutexLocker locker(&task->mutex);
        const bool ours = task->taskType == ttGetLibrariesInfoSummary;
        if (ours)
            reply.read(*stream);
        // Reset for a task of another type too, so this has to stay ahead of the early return.
        task->status = 0;
        if (!ours)
            return;
    }
    // Runs after the lock is released, on the local copy, so filling the widgets does not hold up
    // the task.
    showTable(reply.header, reply.rows);
}

void ZelLibraryInfoDialog::showTable(const QStringList &header, const QList<QStringList> &rows)
{
    // The sizes come first because setItem() needs its cell to exist.
    m_table->setColumnCount(int(header.size()));
    m_table->setRowCount(int(rows.size()));
    m_table->setHorizontalHeaderLabels(header);
    for (int row = 0; row < rows.size(); ++row) {
        const QStringList &values = rows.at(row);
        if (values.size() != header.size() + 1)
            return;
        m_table->setVerticalHeaderItem(row, new QTableWidgetItem(values.first() + QStringLiteral("   ")));
        // Text 0 went to the row's header, so texts shift left by one: with 4 titles a row has 5
        // texts, and texts 1 to 4 land in columns 0 to 3. The table owns the items.
        for (int column = 1; column < values.size(); ++column)
            m_table->setItem(row, column - 1, new QTableWidgetItem(values.at(column)));
    }
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
    show();
}
