/*
 * Builds the Connection settings page: a server table inside a group box, with a row of action
 * buttons beneath it. setupUi fixes the table's columns and selection behaviour, then calls
 * retranslateUi for the title, column headings and captions. Rows and button actions have to come
 * from other code, as neither is set here.
 */
#include "ui_zelsettingsserver.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Buttons appear from left to right in the order of the calls. Inside the body the local variable
// hides the function's own name.
QPushButton *button(QWidget *parent, QHBoxLayout *layout, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    layout->addWidget(button);
    return button;
}

} // namespace

void Ui_ZelSettingsServer::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("ZelSettingsServer"));

    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    groupBox_2 = new QGroupBox(page);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    verticalLayout_2 = new QVBoxLayout(groupBox_2);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    twServers = new QTableWidget(groupBox_2);
    twServers->setObjectName(QStringLiteral("twServers"));
    // Has to match the number of labels in retranslateUi and be set before them:
    // setHorizontalHeaderLabels ignores labels beyond the existing columns.
    twServers->setColumnCount(5);
    twServers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Together with SelectRows this limits the selection to one whole row, so the buttons below
    // can act on a single server.
    twServers->setSelectionMode(QAbstractItemView::SingleSelection);
    twServers->setSelectionBehavior(QAbstractItemView::SelectRows);
    twServers->verticalHeader()->setVisible(false);
    verticalLayout_2->addWidget(twServers);

    // Has no parent until addLayout places it under the table; the buttons already belong to the
    // group box.
    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pbUseServer = button(groupBox_2, horizontalLayout, "pbUseServer");
    buttonAddMediaHost = button(groupBox_2, horizontalLayout, "buttonAddMediaHost");
    buttonRemoveMediaHost = button(groupBox_2, horizontalLayout, "buttonRemoveMediaHost");
    buttonEditMediaHost = button(groupBox_2, horizontalLayout, "buttonEditMediaHost");
    verticalLayout_2->addLayout(horizontalLayout);
    verticalLayout->addWidget(groupBox_2);

    retranslateUi(page);
}

// Requires a finished setupUi. It replaces headings and captions but leaves the table's rows and
// selection alone.
void Ui_ZelSettingsServer::retranslateUi(QWidget *page)
{
    Q_UNUSED(page);
    const char *context = "ZelSettingsServer";
    groupBox_2->setTitle(QCoreApplication::translate(context, "Available Corvane Servers"));
    // Labels are assigned by position, so moving a column means moving its label here and its
    // cells wherever the rows are filled.
    twServers->setHorizontalHeaderLabels({ QString(), QCoreApplication::translate(context, "Address"),
        QCoreApplication::translate(context, "Server Name"), QCoreApplication::translate(context, "Platform"),
        QCoreApplication::translate(context, "Version") });
    pbUseServer->setText(QCoreApplication::translate(context, "Use selected"));
    buttonAddMediaHost->setText(QCoreApplication::translate(context, "Add"));
    buttonRemoveMediaHost->setText(QCoreApplication::translate(context, "Remove"));
    buttonEditMediaHost->setText(QCoreApplication::translate(context, "Edit"));
}
