#include "zelsettingsdialog.h"

#include "ui_zelsettingsdialog.h"
#include "zelsettingsgeneral.h"
#include "zelsettingsserver.h"
#include "zelsettingsupnp.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ZelSettingsDialog::ZelSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_ZelSettingsDialog)
{
    ui->setupUi(this);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size());
    // The pages take the page area's size when shown: lay it out first.
    ui->verticalLayout->activate();

    // Each page asks the server for its values as it is made, so the
    // requests leave in this order.
    generalPage = new ZelSettingsGeneral(ui->pageContainer);
    serverPage = new ZelSettingsServer(ui->pageContainer);
    upnpPage = new ZelSettingsUpnp(ui->pageContainer);
    onPageGeneralChange();

    connect(ui->buttonOk, &QPushButton::clicked, this, &ZelSettingsDialog::onOk);
    connect(ui->buttonCancel, &QPushButton::clicked, this, &ZelSettingsDialog::closeDialog);
    connect(ui->buttonGeneral, &QToolButton::clicked, this, &ZelSettingsDialog::onPageGeneralChange);
    connect(ui->buttonServer, &QToolButton::clicked, this, &ZelSettingsDialog::onPageServerChange);
    connect(ui->buttonUpnp, &QToolButton::clicked, this, &ZelSettingsDialog::onPageUpnpChange);
    connect(serverPage, &ZelSettingsServer::serverChanged, this, &ZelSettingsDialog::serverChanged);
    connect(generalPage, &ZelSettingsGeneral::embedChanged, this, &ZelSettingsDialog::embedChanged);
    connect(upnpPage, &ZelSettingsUpnp::transcodingChanged, this, &ZelSettingsDialog::embedChanged);
    connect(upnpPage, &ZelSettingsUpnp::serverReactivated, this, &ZelSettingsDialog::serverReactivated);
    connect(generalPage, &ZelSettingsGeneral::makeAllGapless, this, &ZelSettingsDialog::makeAllGapless);
}

ZelSettingsDialog::~ZelSettingsDialog()
{
    delete generalPage;
    delete serverPage;
    delete upnpPage;
    delete ui;
}

void ZelSettingsDialog::onOk()
{
    // The General and UPnP pages show the values of the server being left
    // when another was chosen: they are saved only when the server stays.
    if (!serverPage->isServerChanged()) {
        generalPage->save();
        upnpPage->save();
    }
    serverPage->save();
    closeDialog();
}

void ZelSettingsDialog::closeDialog()
{
    emit dialogAboutToClose();
    close();
}

void ZelSettingsDialog::onPageChange(QWidget *page)
{
    if (!page)
        return;
    if (currentPage)
        currentPage->hide();
    page->setGeometry(0, 0, ui->pageContainer->width(), ui->pageContainer->height());
    currentPage = page;
    currentPage->show();
}

void ZelSettingsDialog::onPageGeneralChange()
{
    onPageChange(generalPage);
}

void ZelSettingsDialog::onPageServerChange()
{
    onPageChange(serverPage);
}

void ZelSettingsDialog::onPageUpnpChange()
{
    onPageChange(upnpPage);
}
