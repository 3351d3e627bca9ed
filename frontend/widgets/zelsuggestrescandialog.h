#ifndef ZELSUGGESTRESCANDIALOG_H
#define ZELSUGGESTRESCANDIALOG_H

#include "zellibrary.h"

#include <QDialog>

class QLabel;

// Offers to rescan a library the server re-connected without rescanning.
class ZelSuggestRescanDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZelSuggestRescanDialog(QWidget *parent = nullptr);

    void setLibrary(const ZelLibrary &lib);
    QString message() const;

signals:
    void refresh(ZelLibrary lib);

public slots:
    void accept() override;

private:
    QLabel *m_message;
    QString m_messageTemplate;
    ZelLibrary m_library;
};

#endif // ZELSUGGESTRESCANDIALOG_H
