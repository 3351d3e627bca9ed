#ifndef ZELRENAMEDIALOG_H
#define ZELRENAMEDIALOG_H

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

// A modal one-line dialog asking for a name. Its owner decides whether a
// name will do through the accept check; accepting and cancelling only hide
// the dialog, which its owner deletes or shows again.
class ZelRenameDialog : public QDialog
{
    Q_OBJECT

public:
    using AcceptCheck = bool (*)(const QString &text, void *userData);

    explicit ZelRenameDialog(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setText(const QString &text);
    QString text() const;
    void setAcceptCheck(AcceptCheck check, void *userData);

signals:
    void dialogAboutToClose();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void acceptClicked();
    void cancelClicked();

private:
    QLineEdit *m_nameLineEdit;
    QToolButton *m_cancelButton;
    QPushButton *m_acceptButton;
    AcceptCheck m_acceptCheck = nullptr;
    void *m_acceptCheckData = nullptr;
};

#endif // ZELRENAMEDIALOG_H
