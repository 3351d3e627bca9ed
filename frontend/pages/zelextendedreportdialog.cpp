/*
 * Builds a modal message dialog whose details table folds away, and fills that table from items
 * the caller has made. The constructor lays out label, table and buttons and leaves the dialog
 * folded; toggleInfo() switches between the two states through the table's hidden flag and the
 * dialog's height limits. setReport() calls the virtual clearReport(), setHeaders(), addRow() and
 * resizeToContents() in that order, so a derived dialog's versions take part.
 */
#include "zelextendedreportdialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int collapsedHeight = 100;
constexpr int expandedMinimumHeight = 240;

QString translated(const char *text)
{
    // The context is spelled out because tr() would look the texts up under the class name,
    // ZelExtendedReportDialog, and miss translations filed under this one.
    return QCoreApplication::translate("ExtendedReportDialog", text);
}

} // namespace

ZelExtendedReportDialog::ZelExtendedReportDialog(bool showCloseButton, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ExtendedReportDialog"));
    resize(587, 317);
    setWindowTitle(translated("Report"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    m_messageLabel = new QLabel(translated("TextLabel"), this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // Its texts carry names and the server's messages: shown as they are.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(m_messageLabel);

    auto *tableRow = new QHBoxLayout;
    tableRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    // While the table is hidden this zero-sized spacer is all the row holds; it lets the row still
    // take up spare height.
    tableRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("infoTableWidget"));
    m_table->setStyleSheet(
        QStringLiteral("QTableView {\n     alternate-background-color: rgb(243, 247, 251);\n}\n"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setShowGrid(false);
    m_table->horizontalHeader()->setVisible(true);
    m_table->horizontalHeader()->setDefaultSectionSize(150);
    m_table->horizontalHeader()->setMinimumSectionSize(20);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    tableRow->addWidget(m_table);
    verticalLayout->addLayout(tableRow);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setObjectName(QStringLiteral("horizontalLayout"));
    buttonRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton = new QPushButton(translated("Ok"), this);
    m_okButton->setObjectName(QStringLiteral("okPushButton"));
    m_okButton->setDefault(true);
    buttonRow->addWidget(m_okButton);
    m_closeButton = new QPushButton(translated("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closePushButton"));
    buttonRow->addWidget(m_closeButton);
    m_infoToggleButton = new QPushButton(translated("More info..."), this);
    m_infoToggleButton->setObjectName(QStringLiteral("infoTogglePushButton"));
    buttonRow->addWidget(m_infoToggleButton);
    verticalLayout->addLayout(buttonRow);

    // accept() is virtual: the Ok button reaches a derived report's.
    connect(m_okButton, &QPushButton::clicked, this, &ZelExtendedReportDialog::accept);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_infoToggleButton, &QPushButton::clicked, this, &ZelExtendedReportDialog::toggleInfo);

    setModal(true);
    m_closeButton->setVisible(showCloseButton);
    m_table->hide();
    // Equal limits fix the height at 100, so of the 587 x 317 set above only the width holds until
    // the table is unfolded.
    setMinimumHeight(collapsedHeight);
    setMaximumHeight(collapsedHeight);
}

void ZelExtendedReportDialog::setText(const QString &text)
{
    m_messageLabel->setText(text);
}

void ZelExtendedReportDialog::setReport(const QStringList &headers, const QList<Row> &rows)
{
    clearReport();
    // The columns must exist before the rows come: with a column count of 0, addRow() would delete
    // every item.
    setHeaders(headers);
    for (const Row &row : rows)
        addRow(row);
    resizeToContents();
}

void ZelExtendedReportDialog::clearReport()
{
    m_table->clearContents();
}

void ZelExtendedReportDialog::resizeToContents()
{
    m_table->resizeColumnsToContents();
    m_table->resizeRowsToContents();
}

void ZelExtendedReportDialog::setHeaders(const QStringList &headers)
{
    m_table->setColumnCount(int(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
}

void ZelExtendedReportDialog::addRow(const Row &items)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    for (int i = 0; i < items.size(); ++i) {
        // The table owns an item once it is set; one without a column would be left with no owner.
        // With 2 columns and 3 items, items 0 and 1 are placed and item 2 is deleted. A row that
        // is too short leaves its last cells without an item.
        if (i < m_table->columnCount())
            m_table->setItem(row, i, items.at(i));
        else
            delete items.at(i);
    }
}

void ZelExtendedReportDialog::groupBoundary(int columns)
{
    Q_UNUSED(columns);
}

void ZelExtendedReportDialog::accept()
{
    // For a shown dialog close() goes through reject(), so the result is Rejected after Ok just as
    // after Close.
    close();
}

void ZelExtendedReportDialog::toggleInfo()
{
    // isHidden() tells the table's own flag; isVisible() would also be false while the dialog
    // itself is not shown.
    if (!m_table->isHidden()) {
        m_table->hide();
        m_infoToggleButton->setText(translated("More info..."));
        setMinimumHeight(collapsedHeight);
        setMaximumHeight(collapsedHeight);
    } else {
        m_table->show();
        m_infoToggleButton->setText(translated("Less info..."));
        // The raised minimum makes the 100-pixel dialog grow to 240 at once; lifting the maximum
        // then lets the user drag it higher.
        setMinimumHeight(expandedMinimumHeight);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}
