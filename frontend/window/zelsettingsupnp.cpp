/*
 * Shows the server's UPnP settings and sends them back when something differs. load() disables the
 * page and makes two requests, one for the port and one for name, sorting, transcoding and
 * categories; executeTask() takes both replies, and the second one fills and enables the page. The
 * loaded values are kept as the baseline that save() compares the form with. The category list is
 * edited in place: its row order and check marks are themselves part of the settings.
 */
#include "zelsettingsupnp.h"

#include "logger.h"
#include "ui_zelsettingsupnp.h"
#include "zelmediaserverinfo.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMutexLocker>
#include <QRadioButton>

namespace {

// These words are compared with the server's reply and sent back to it, so they are not for
// translation. The sorting "Genre" and the category key "genre" differ in case and cannot stand in
// for each other.
const QString classicSorting = QStringLiteral("Classic");
const QString genreSorting = QStringLiteral("Genre");
const QString genreKey = QStringLiteral("genre");
const QString defaultPort = QStringLiteral("56565");

} // namespace

ZelSettingsUpnp::ZelSettingsUpnp(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ZelSettingsUpnp)
{
    ui->setupUi(this);
    hide();

    QListWidget *list = ui->lwCategories;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragEnabled(true);
    // Dragging moves a row within the list, and the resulting order is what shownCategories()
    // returns.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setDropIndicatorShown(true);
    QPalette palette = list->palette();
    // Gives the empty part of the list the same colour that showSettings() gives its rows.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    list->setPalette(palette);

    load();
    connect(ui->rbGenre, &QRadioButton::toggled, this, &ZelSettingsUpnp::genreRbToggled);
}

ZelSettingsUpnp::~ZelSettingsUpnp()
{
    delete ui;
}

QString ZelSettingsUpnp::categoryDisplayName(const QString &key)
{
    static const QList<QPair<QString, QString>> names { { QStringLiteral("album"), QStringLiteral("Albums") },
        { QStringLiteral("all_tracks"), QStringLiteral("All Tracks") },
        { QStringLiteral("artist"), QStringLiteral("Artists") },
        { QStringLiteral("artist_album"), QStringLiteral("Artists/Albums") },
        { QStringLiteral("composer"), QStringLiteral("Composers") },
        { QStringLiteral("conductor"), QStringLiteral("Conductors") },
        { QStringLiteral("folder"), QStringLiteral("Folders") }, { genreKey, QStringLiteral("Genres") },
        { QStringLiteral("grouping"), QStringLiteral("Groupings") },
        { QStringLiteral("instrument"), QStringLiteral("Instruments") },
        { QStringLiteral("orchestra"), QStringLiteral("Orchestras") },
        { QStringLiteral("playlist"), QStringLiteral("Playlists") },
        { QStringLiteral("radio"), QStringLiteral("Radio") },
        { QStringLiteral("playingquery"), QStringLiteral("Playback Queue") } };
    for (const auto &name : names) {
        if (name.first == key)
            return name.second;
    }
    // Affects the label only: the row keeps its real key under CategoryKeyRole, so an unknown
    // category is still sent back under that key.
    return QStringLiteral("<unknown>");
}

void ZelSettingsUpnp::load()
{
    // Disables the whole page until showSettings() enables it; the port reply alone does not.
    setEnabled(false);
    ZelTaskManager::instance()->addGetServerSettingsTask({ QStringLiteral("Port") }, listenerId());
    ZelTaskManager::instance()->addGetDefaultServerSettingsTask(listenerId());
}

void ZelSettingsUpnp::executeTask(ZelTask *task, QDataStream *stream)
{
    int type = ttNoneNA;
    bool readWhole = true;
    QList<QVariant> values;
    QString name;
    QString sorting;
    bool transcoding = false;
    CategoryList categories;
    {
        // The reply is read into local variables under the lock, and the form is changed and
        // signals are emitted after it is released.
        QMutexLocker locker(&task->mutex);
        type = task->taskType;
        if (type == ttGetServerSettings) {
            Logger::debug(QStringLiteral("task->taskType == ttGetServerSettings"));
            zelReadList(*stream, values, zelReadVariant);
        } else if (type == ttGetDefaultServerSettings) {
            Logger::debug(QStringLiteral("task->taskType == ttGetDefaultServerSettings"));
            *stream >> name >> sorting >> transcoding;
            zelReadList(*stream, categories);
        } else if (type == ttReactivateServer) {
            Logger::debug(QStringLiteral("task->taskType == ttReactivateServer"));
        }
        // Checked once for all the types, after reading and before any value is used, so a broken
        // reply changes nothing on the page.
        readWhole = stream->status() == QDataStream::Ok;
        task->status = ZelTask::tsDone;
    }
    if (!readWhole) {
        // Half a reply is not the server's settings: the page keeps waiting.
        Logger::warning(QStringLiteral("ZelSettingsUpnp::executeTask(): a reply that cannot be read whole "
                                       "is left unused"));
        return;
    }

    switch (type) {
    case ttGetServerSettings:
        // For an empty list value(0) is an invalid QVariant, which becomes an empty text, and
        // showPort() then shows 56565.
        showPort(values.value(0).toString().trimmed());
        break;
    case ttGetDefaultServerSettings:
        showSettings(name, sorting, transcoding, categories);
        break;
    case ttReactivateServer:
        emit serverReactivated();
        break;
    default:
        break;
    }
}

void ZelSettingsUpnp::showPort(const QString &port)
{
    // The server serves on its default port while none is stored.
    loadedPort = port.isEmpty() ? defaultPort : port;
    // The same text goes into the field and into loadedPort, so an untouched port counts as
    // unchanged in save().
    ui->editUpnpServerPort->setText(loadedPort);
}

void ZelSettingsUpnp::showSettings(
    const QString &name, const QString &sorting, bool transcoding, const CategoryList &categories)
{
    ZelMediaServerInfo server;
    server.address = ZelSettings::mediaServerAddress();
    server.name = name;
    ZelSettings::addOrUpdateMediaServer(server);
    // The server's name is recorded by now, but without a sorting the page stays disabled and
    // m_loaded stays false, so save() sends nothing.
    if (sorting.isEmpty())
        return;

    // Any sorting other than "Classic" selects the genre button.
    if (sorting == classicSorting)
        ui->rbClassic->setChecked(true);
    else
        ui->rbGenre->setChecked(true);
    ui->leServerName->setText(name);
    QListWidget *list = ui->lwCategories;
    const QColor background = list->palette().color(QPalette::Window);
    for (const auto &category : categories) {
        auto *item = new QListWidgetItem(categoryDisplayName(category.first), list);
        // Qt::ItemIsDropEnabled is left out, so a dragged row lands between others and not on top
        // of one.
        item->setFlags(
            Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(category.second ? Qt::Checked : Qt::Unchecked);
        item->setData(CategoryKeyRole, category.first);
        item->setBackground(background);
    }
    // Called directly because the buttons were set before the rows existed, and a button that was
    // already checked emits no toggled().
    genreRbToggled(ui->rbGenre->isChecked());
    if (transcoding)
        ui->transcodingCheckBox->setChecked(true);
    setEnabled(true);

    // The baseline for save(), set together with m_loaded once the form is filled.
    loadedName = name;
    loadedSorting = sorting;
    loadedCategories = categories;
    loadedTranscoding = transcoding;
    m_loaded = true;
}

void ZelSettingsUpnp::genreRbToggled(bool genre)
{
    // Genre sorting shows the genres at the top level, so their own category
    // is hidden; it keeps its place and is still sent.
    for (int row = 0; row < ui->lwCategories->count(); ++row) {
        QListWidgetItem *item = ui->lwCategories->item(row);
        if (item->data(CategoryKeyRole).toString() == genreKey)
            item->setHidden(genre);
    }
}

ZelSettingsUpnp::CategoryList ZelSettingsUpnp::shownCategories() const
{
    CategoryList categories;
    // Goes through all rows from top to bottom, hidden ones included.
    for (int row = 0; row < ui->lwCategories->count(); ++row) {
        const QListWidgetItem *item = ui->lwCategories->item(row);
        categories.append(
            qMakePair(item->data(CategoryKeyRole).toString(), item->checkState() == Qt::Checked));
    }
    return categories;
}

void ZelSettingsUpnp::save()
{
    // A page still waiting shows the form's defaults, not the server's
    // settings: sending them would overwrite the server's.
    if (!m_loaded)
        return;
    const QString name = ui->leServerName->text();
    const QString sorting = ui->rbClassic->isChecked() ? classicSorting : genreSorting;
    const QString port = ui->editUpnpServerPort->text().trimmed();
    const bool transcoding = ui->transcodingCheckBox->isChecked();
    const CategoryList categories = shownCategories();
    // The order of categories counts too: album, genre dragged into genre, album is a change even
    // with the same check marks. One difference is enough to send everything.
    if (name == loadedName && sorting == loadedSorting && categories == loadedCategories && port == loadedPort
        && transcoding == loadedTranscoding)
        return;

    // The port goes as a setting of its own, since the restart task does not carry it, and is
    // handed over ahead of that task.
    ZelTaskManager::instance()->addSetServerSettingsTask(
        { qMakePair(QStringLiteral("Port"), QVariant(port)) }, -1);
    // With listenerId() given, the answer comes back to executeTask() as ttReactivateServer.
    ZelTaskManager::instance()->addReactivateServerTask(name, sorting, transcoding, categories, listenerId());
    emit serverReactivated();
    emit transcodingChanged();
}
