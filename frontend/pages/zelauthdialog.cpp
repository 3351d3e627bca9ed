/*
 * Builds a small form with a login and a password field and lets the caller fill them in before
 * exec() and read them afterwards. The buttons only set the dialog's result; nothing here checks
 * or stores the input.
 */
#include "zelauthdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ZelAuthDialog::ZelAuthDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ZelAuthDialog"));
    setWindowTitle(tr("Authentication"));
    resize(404, 129);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    auto *loginLabel = new QLabel(tr("Login:"), this);
    loginLabel->setObjectName(QStringLiteral("lbLogin"));
    m_login = new QLineEdit(this);
    m_login->setObjectName(QStringLiteral("leLogin"));
    form->addRow(loginLabel, m_login);
    auto *passwordLabel = new QLabel(tr("Password:"), this);
    passwordLabel->setObjectName(QStringLiteral("lbPassword"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("lePassword"));
    // Masks the display only: password() still returns the text as typed.
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(passwordLabel, m_password);
    verticalLayout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(buttons);
    // Empty fields are accepted as well, so callers must expect empty strings.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets minimum and maximum to the size given in resize above, so the user cannot stretch the
    // dialog.
    setFixedSize(404, 129);
}

QString ZelAuthDialog::login() const
{
    return m_login->text();
}

QString ZelAuthDialog::password() const
{
    return m_password->text();
}

void ZelAuthDialog::setLogin(const QString &login)
{
    m_login->setText(login);
}

void ZelAuthDialog::setPassword(const QString &password)
{
    m_password->setText(password);
}
