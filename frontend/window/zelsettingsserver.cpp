/*
 * Keeps a table of the known servers in step with ZelSettings and discovery, driven by a timer
 * that calls refreshAutoList(). Adding or removing a host writes straight to ZelSettings and the
 * table follows at a later tick, while the choice of a server waits in chosenAddress until save().
 * The icon in column 0 carries the online state, which selectionChanged() reads back to decide
 * whether a host may be removed.
 */
#include "zelsettingsserver.h"

#include "mainwindow.h"
#include "ui_zelsettingsserver.h"
#include "zelrenamedialog.h"
#include "zelsettings.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int REFRESH_MS = 500;
constexpr int ADDRESS_COLUMN = 1;
// Must match the header labels and the cells filled in refreshAutoList(); markCurrentServer()
// colours this many columns per row.
constexpr int COLUMNS = 5;

} // namespace

ZelSettingsServer::ZelSettingsServer(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ZelSettingsServer)
{
    ui->setupUi(this);
    hide();

    connect(ui->twServers, &QTableWidget::itemSelectionChanged, this, &ZelSettingsServer::selectionChanged);
    connect(ui->pbUseServer, &QPushButton::clicked, this, &ZelSettingsServer::useAutoServer);
    connect(ui->twServers, &QTableWidget::itemDoubleClicked, this, &ZelSettingsServer::useAutoServer);
    connect(ui->buttonAddMediaHost, &QPushButton::clicked, this, &ZelSettingsServer::addNewMediaServerHost);
    connect(ui->buttonRemoveMediaHost, &QPushButton::clicked, this,
        &ZelSettingsServer::removeCurrentMediaServerHost);
    connect(
        ui->buttonEditMediaHost, &QPushButton::clicked, this, &ZelSettingsServer::editCurrentMediaServerHost);

    hostDialog = new ZelRenameDialog(this);
    hostDialog->setModal(true);
    // A host is edited only by calling the slot; the page shows no button.
    ui->buttonEditMediaHost->hide();

    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &ZelSettingsServer::refreshAutoList);
    // The first tick comes after 500 ms. Until then the table is empty and no server is marked, so
    // an early OK changes no server.
    m_refreshTimer->start(REFRESH_MS);

    // Called by hand because nothing is selected yet and no signal would set the buttons.
    selectionChanged();
}

ZelSettingsServer::~ZelSettingsServer()
{
    delete ui;
}

void ZelSettingsServer::setDeviceSource(const DeviceSource &source)
{
    m_deviceSource = source;
}

QList<ZelDiscoveredPeer> ZelSettingsServer::networkDevices() const
{
    if (m_deviceSource)
        return m_deviceSource();
    // The dialog is opened by the main window, which runs discovery.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        // Walks up through the parents and takes the nearest main window; a page without one gets
        // an empty list and shows each server as offline.
        if (auto *window = qobject_cast<MainWindow *>(above))
            return window->networkDevices();
    }
    return {};
}

void ZelSettingsServer::refreshAutoList()
{
    QSet<QString> online;
    // Asked before the known list is read below, since asking can add servers to that list; they
    // then appear in the same refresh.
    for (const ZelDiscoveredPeer &device : networkDevices()) {
        if (device.role == QLatin1String("backend"))
            online.insert(device.address);
    }

    QList<ZelMediaServerInfo> servers = ZelSettings::mediaServersList();
    std::stable_sort(servers.begin(), servers.end());
    // Addresses are compared as text, so a host entered under another spelling than the announced
    // one counts as offline.
    for (ZelMediaServerInfo &server : servers)
        server.online = online.contains(server.address);

    // Rebuilding only on a difference lets the user's selection outlive the half-second refreshes.
    if (servers != shownServers) {
        QTableWidget *table = ui->twServers;
        // Also drops the headers and the selection, so the labels are set again here and the
        // buttons are brought in line by selectionChanged() at the end.
        table->clear();
        table->setHorizontalHeaderLabels(
            { QString(), tr("Address"), tr("Name"), tr("Platform"), tr("Version") });
        table->setRowCount(int(servers.size()));
        const QIcon computer = style()->standardIcon(QStyle::SP_ComputerIcon);
        for (int row = 0; row < servers.size(); ++row) {
            const ZelMediaServerInfo &server = servers.at(row);
            auto *state = new QTableWidgetItem;
            if (server.online)
                state->setIcon(computer);
            table->setItem(row, 0, state);
            table->setItem(row, 1, new QTableWidgetItem(server.address));
            table->setItem(row, 2, new QTableWidgetItem(server.name));
            table->setItem(row, 3, new QTableWidgetItem(server.platform));
            table->setItem(row, 4, new QTableWidgetItem(server.version));
        }
        table->resizeColumnsToContents();
        table->resizeRowsToContents();
        table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        shownServers = servers;
    }

    // The first refresh marks the stored server; later ones repeat the user's choice, because
    // rebuilt rows have lost their colour.
    markCurrentServer(chosenAddress.isEmpty() ? ZelSettings::mediaServerAddress() : chosenAddress);
    selectionChanged();
}

void ZelSettingsServer::markCurrentServer(const QString &address)
{
    QTableWidget *table = ui->twServers;
    const QColor background = table->palette().color(QPalette::Window);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *addressItem = table->item(row, ADDRESS_COLUMN);
        const bool chosen = addressItem && addressItem->text() == address;
        for (int column = 0; column < COLUMNS; ++column) {
            // Rows that do not match get the plain background back, which takes the mark off the
            // server chosen before.
            if (QTableWidgetItem *item = table->item(row, column))
                item->setBackground(chosen ? QColor(Qt::yellow) : background);
        }
    }
    // Kept even when no row has this address: the stored server may be absent from the list and is
    // still the current choice.
    chosenAddress = address;
}

void ZelSettingsServer::selectionChanged()
{
    bool offline = false;
    // Reports only rows selected across all their columns.
    const QModelIndexList rows = ui->twServers->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        const QTableWidgetItem *state = ui->twServers->item(rows.first().row(), 0);
        // An empty icon means offline. With no selection the flag stays false, so Remove and Edit
        // are enabled only for a selected offline server.
        offline = state && state->icon().isNull();
    }
    ui->buttonRemoveMediaHost->setEnabled(offline);
    ui->buttonEditMediaHost->setEnabled(offline);
    ui->pbUseServer->setEnabled(true);
    ui->buttonAddMediaHost->setEnabled(true);
}

QString ZelSettingsServer::selectedAddress() const
{
    const QModelIndexList rows = ui->twServers->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    const QTableWidgetItem *item = ui->twServers->item(rows.first().row(), ADDRESS_COLUMN);
    return item ? item->text() : QString();
}

void ZelSettingsServer::useAutoServer()
{
    const QString address = selectedAddress();
    // With no row selected the earlier choice stays as it is.
    if (!address.isEmpty())
        markCurrentServer(address);
}

bool ZelSettingsServer::acceptHostAddress(const QString &text, void *page)
{
    // The page is the pointer handed to setAcceptCheck(), needed because a static function has no
    // object of its own.
    static_cast<ZelSettingsServer *>(page)->addOrEditMediaServerHost(text);
    return true;
}

void ZelSettingsServer::addNewMediaServerHost()
{
    hostDialog->setTitle(tr("Enter a new address"));
    hostDialog->setText(QString());
    hostDialog->setAcceptCheck(&ZelSettingsServer::acceptHostAddress, this);
    // Returns at once; the entered text comes back later through acceptHostAddress().
    hostDialog->show();
}

void ZelSettingsServer::editCurrentMediaServerHost()
{
    hostDialog->setTitle(QStringLiteral("Edit host address"));
    hostDialog->setText(selectedAddress());
    hostDialog->setAcceptCheck(&ZelSettingsServer::acceptHostAddress, this);
    hostDialog->show();
}

void ZelSettingsServer::addOrEditMediaServerHost(const QString &address)
{
    // Stored as typed: a wrong address shows up as a failed connection.
    ZelMediaServerInfo server;
    server.address = address;
    // The table is not touched here; the next refresh finds the new entry in the list.
    ZelSettings::addOrUpdateMediaServer(server);
}

void ZelSettingsServer::removeCurrentMediaServerHost()
{
    const QString address = selectedAddress();
    if (!address.isEmpty())
        ZelSettings::removeMediaServer(address);
}

bool ZelSettingsServer::isServerChanged() const
{
    // No choice has been marked yet, so there is nothing to compare with the stored address.
    if (chosenAddress.isEmpty())
        return false;
    return chosenAddress != ZelSettings::mediaServerAddress();
}

void ZelSettingsServer::save()
{
    if (!isServerChanged())
        return;
    // Judged by the text alone: "localhost" and anything starting with "127." are local, while
    // this machine's own network name is not.
    const bool local
        = chosenAddress == QLatin1String("localhost") || chosenAddress.startsWith(QLatin1String("127."));
    ZelSettings::setMediaServerHostLocal(local);
    ZelSettings::setMediaServerAddress(chosenAddress);
    // Emitted after both values are stored, so a receiver that reconnects finds the new address.
    // From here isServerChanged() is false again, so a caller that needs the answer has to ask
    // before save().
    emit serverChanged();
}
