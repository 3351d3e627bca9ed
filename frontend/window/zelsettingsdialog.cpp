#include "zelsettingsdialog.h"

ZelSettingsDialog::ZelSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Corvane settings"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
}

ZelSettingsDialog::~ZelSettingsDialog() = default;

void ZelSettingsDialog::onOk()
{
    closeDialog();
}

void ZelSettingsDialog::closeDialog()
{
    emit dialogAboutToClose();
    close();
}

void ZelSettingsDialog::onPageChange(QWidget *page)
{
    if (currentPage)
        currentPage->hide();
    currentPage = page;
    if (currentPage)
        currentPage->show();
}

void ZelSettingsDialog::onPageGeneralChange() { }

void ZelSettingsDialog::onPageServerChange() { }

void ZelSettingsDialog::onPageUpnpChange() { }
