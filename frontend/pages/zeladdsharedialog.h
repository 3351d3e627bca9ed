#ifndef ZELADDSHAREDIALOG_H
#define ZELADDSHAREDIALOG_H

#include "zelauthtoken.h"

#include <QDialog>
#include <QModelIndex>
#include <QStringList>

class ZelShareBrowseModel;
class ZelTreeView;

// Lets the user pick a share or folder on another computer, as the server
// lists them, and hands it to the server to be added as a library. A share
// that refuses its login asks for another; a right click on an item asks for
// one too and lists it again.
class ZelAddShareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZelAddShareDialog(QWidget *parent = nullptr);

private slots:
    void authRequired(const QStringList &path, const ZelAuthToken &auth_token, const QModelIndex &index);
    void errorOccured(const QStringList &path, const QString &res_code, const QModelIndex &index);
    void okClicked();
    void closeClicked();
    void userAuth(const QModelIndex &index);

private:
    ZelTreeView *m_shares;
    ZelShareBrowseModel *m_model;
};

#endif // ZELADDSHAREDIALOG_H
