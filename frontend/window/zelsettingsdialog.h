#ifndef ZELSETTINGSDIALOG_H
#define ZELSETTINGSDIALOG_H

#include "zelalbum.h"

#include <QDialog>

class QWidget;
class Ui_ZelSettingsDialog;
class ZelSettingsGeneral;
class ZelSettingsServer;
class ZelSettingsUpnp;

// The settings window: the frontend's own settings and the server's
// (General), the choice of the server to use (Connection) and the server's
// UPnP settings (UPnP). Nothing is applied while it is open except the list
// of known servers, which the Connection page changes at once; OK applies
// the pages and closes, Cancel closes. It is modal and deletes itself when
// it closes. The owner connects its signals:
//   dialogAboutToClose()  the dialog closes through OK or Cancel
//   serverChanged()       another server was chosen and stored: reconnect
//   embedChanged()        the server's tag or transcoding settings may have
//                         changed: ask for them again
//   serverReactivated()   the server restarted its UPnP media server
//   makeAllGapless(flags) the all-albums gapless switch changed
class ZelSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZelSettingsDialog(QWidget *parent = nullptr);
    ~ZelSettingsDialog() override;

signals:
    void serverChanged();
    void serverReactivated();
    void embedChanged();
    void makeAllGapless(ZelAlbum::GAPLESS_FLAGS flags);
    void dialogAboutToClose();

public slots:
    void onOk();
    void closeDialog();
    void onPageChange(QWidget *page);
    void onPageGeneralChange();
    void onPageServerChange();
    void onPageUpnpChange();

private:
    Ui_ZelSettingsDialog *ui = nullptr;
    QWidget *currentPage = nullptr;
    ZelSettingsGeneral *generalPage = nullptr;
    ZelSettingsServer *serverPage = nullptr;
    ZelSettingsUpnp *upnpPage = nullptr;
};

#endif // ZELSETTINGSDIALOG_H
