#ifndef ZELAUTHDIALOG_H
#define ZELAUTHDIALOG_H

#include <QDialog>

class QLineEdit;

// Asks for the login and password of a network share.
class ZelAuthDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZelAuthDialog(QWidget *parent = nullptr);

    QString login() const;
    QString password() const;
    void setLogin(const QString &login);
    void setPassword(const QString &password);

private:
    QLineEdit *m_login;
    QLineEdit *m_password;
};

#endif // ZELAUTHDIALOG_H
