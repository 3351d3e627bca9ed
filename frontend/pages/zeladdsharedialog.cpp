/*
 * Shows a tree of network locations and turns the selected one into a server task. The model
 * drives the dialog through two signals: one asks for a login, the other reports an error, and
 * both slots collapse the item when it could not be opened. A right click enters the same login
 * path by hand. The OK and Cancel slots end the dialog and hide the ShareBrowser wait cursor.
 */
#include "zeladdsharedialog.h"

#include "logger.h"
#include "zelauthdialog.h"
#include "zelsharebrowsemodel.h"
#include "zeltaskmanager.h"
#include "zeltreeview.h"
#include "zelwaitcursor.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// "//computer/share/folder/" as the messages show a location.
QString displayPath(const QStringList &path)
{
    // The join puts slashes only between the parts, so the outer ones are added here: "pc" and
    // "music" give "//pc/music/".
    return QStringLiteral("//") + path.join(QLatin1Char('/')) + QLatin1Char('/');
}

} // namespace

ZelAddShareDialog::ZelAddShareDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelAddShareDialog"));
    setWindowTitle(tr("Add network share"));
    resize(582, 391);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_shares = new ZelTreeView(this);
    m_shares->setObjectName(QStringLiteral("tvShares"));
    m_shares->header()->setVisible(false);
    verticalLayout->addWidget(m_shares);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    verticalLayout->addWidget(buttons);

    // The view does not take ownership of a model, so the dialog is made its parent.
    m_model = new ZelShareBrowseModel(this);
    m_shares->setModel(m_model);

    connect(m_model, &ZelShareBrowseModel::authRequired, this, &ZelAddShareDialog::authRequired);
    connect(m_model, &ZelShareBrowseModel::errorOccured, this, &ZelAddShareDialog::errorOccured);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZelAddShareDialog::okClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZelAddShareDialog::closeClicked);
    connect(m_shares, &ZelTreeView::rightClicked, this, &ZelAddShareDialog::userAuth);
}

// Runs both as the model's signal handler and as a direct call from userAuth. The given token only
// fills in the fields; the new one goes back to the model under the same path.
void ZelAddShareDialog::authRequired(
    const QStringList &path, const ZelAuthToken &auth_token, const QModelIndex &index)
{
    auto *dialog = new ZelAuthDialog(this);
    dialog->setWindowTitle(tr("Accessing %1").arg(displayPath(path)));
    dialog->setLogin(auth_token.login());
    dialog->setPassword(auth_token.password());
    // The index may go while the dialog is open (new credentials on its
    // parent replace the children).
    const QPersistentModelIndex item(index);
    if (dialog->exec() == QDialog::Accepted)
        m_model->setAuthToken(path, ZelAuthToken(dialog->login(), dialog->password()));
    else
        m_shares->collapse(item);
    // The dialog is a child of this one, so without this each prompt would stay in memory until
    // the share dialog is destroyed.
    dialog->deleteLater();
}

void ZelAddShareDialog::errorOccured(
    const QStringList &path, const QString &res_code, const QModelIndex &index)
{
    const QString location = displayPath(path);
    Logger::message(QStringLiteral("Error from the shares model %1 accessing %2").arg(res_code, location));
    // The message box runs its own event loop, in which the model may change; a persistent index
    // follows that or turns invalid.
    const QPersistentModelIndex item(index);
    QMessageBox::warning(
        this, tr("Error"), tr("Some error occured when accessing\n%1").arg(location), QMessageBox::Ok);
    m_shares->collapse(item);
    ZelWaitCursor::instance()->hide(ZelWaitCursor::ShareBrowser);
}

// Adds one location at most. With an empty selection the user is told so and the dialog ends as
// rejected, without a task.
void ZelAddShareDialog::okClicked()
{
    const QModelIndexList selected = m_shares->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        QMessageBox::information(this, tr("Nothing is selected"),
            tr("Nothing is selected, thus nothing will be added"), QMessageBox::Ok);
        reject();
    } else {
        // The path and the login are read from the same item, so the task gets the credentials
        // that belong to that location.
        const QModelIndex chosen = selected.first();
        ZelTaskManager::instance()->addAddNetworkShareTask(
            m_model->pathForIndex(chosen), m_model->authTokenForIndex(chosen), -1);
        accept();
    }
    ZelWaitCursor::instance()->hide(ZelWaitCursor::ShareBrowser);
}

void ZelAddShareDialog::closeClicked()
{
    ZelWaitCursor::instance()->hide(ZelWaitCursor::ShareBrowser);
    // For a visible QDialog closing counts as rejecting, so exec() returns Rejected.
    close();
}

void ZelAddShareDialog::userAuth(const QModelIndex &index)
{
    // A file has no listing that a login could open.
    if (!m_model->canList(index))
        return;
    // The item's present token is passed on, so the prompt opens with the login already in use.
    authRequired(m_model->pathForIndex(index), m_model->authTokenForIndex(index), index);
}
