#ifndef ZELSETTINGSSERVER_H
#define ZELSETTINGSSERVER_H

#include "zeldiscoveredpeer.h"
#include "zelmediaserverinfo.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;
class Ui_ZelSettingsServer;
class ZelRenameDialog;

// The Connection settings page: every server the frontend knows (announced
// by discovery or entered by hand), which of them are on the network now,
// and which one to use. The list of known servers changes at once when a
// host is added or removed; the chosen server is stored only by save().
// The table follows the list every half second.
class ZelSettingsServer : public QWidget
{
    Q_OBJECT

public:
    // The devices discovery has announced; asking also records the servers
    // among them in the list of known servers.
    using DeviceSource = std::function<QList<ZelDiscoveredPeer>()>;

    explicit ZelSettingsServer(QWidget *parent = nullptr);
    ~ZelSettingsServer() override;

    // Where the page asks for the announced devices: by default the main
    // window that opened the dialog (MainWindow::networkDevices), none when
    // there is no such window. Tests give their own.
    void setDeviceSource(const DeviceSource &source);

    // Whether OK would switch the frontend to another server; false until
    // the first refresh has marked one.
    bool isServerChanged() const;
    // Stores the chosen server when it changed and says so.
    void save();

signals:
    void serverChanged();

public slots:
    void addNewMediaServerHost();
    void removeCurrentMediaServerHost();
    void editCurrentMediaServerHost();
    void useAutoServer();
    void addOrEditMediaServerHost(const QString &address);
    void refreshAutoList();
    void selectionChanged();

private:
    QString selectedAddress() const;
    void markCurrentServer(const QString &address);
    static bool acceptHostAddress(const QString &text, void *page);
    QList<ZelDiscoveredPeer> networkDevices() const;

    Ui_ZelSettingsServer *ui;
    ZelRenameDialog *hostDialog;
    // The list as the table shows it, with its online flags.
    QList<ZelMediaServerInfo> shownServers;
    // The server marked to be used; empty until the first refresh.
    QString chosenAddress;
    QTimer *m_refreshTimer;
    DeviceSource m_deviceSource;
};

#endif // ZELSETTINGSSERVER_H
