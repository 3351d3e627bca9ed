#include "zellibrarypagewidget.h"

#include "logger.h"
#include "tracktablecolumns.h"
#include "ui_librarypagewidget.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategoriestreeview.h"
#include "zelcategorytree.h"
#include "zeldialogrunner.h"
#include "zeledittagswidget.h"
#include "zelmenuhide.h"
#include "zelplayingnowwidget.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelradiotreemodel.h"
#include "zelrenamedialog.h"
#include "zelstream.h"
#include "zeltaskmanager.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltrackref.h"
#include "zeltrackstreeview.h"
#include "zeltracktreedelegate.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString organisation = QStringLiteral("DrovanAudio");
const QString application = QStringLiteral("Corvane");
const QString categoryTypeKey = QStringLiteral("Library/category/Type_");
const QString categoryPathKey = QStringLiteral("Library/category/Path_");
const QString splitterKey = QStringLiteral("Library/LocationInfo/common/splitter");
const QString treeViewKey = QStringLiteral("Library/LocationInfo/common/TreeView");

// The last eight bytes of a stored view state.
constexpr qint64 END_MARK = 0x0A0A0A0A;
// A table has at most 20 columns; a stored map claiming more entries than
// this did not come from a page, and is refused before it is read.
constexpr quint32 MAX_STATE_ENTRIES = 1024;
constexpr int COLUMN_RESIZE_DELAY_MS = 500;
// A stored width up to this means "fit the column to its contents"; the page
// stores the widths it fitted itself as FITTED_WIDTH.
constexpr quint32 FITTED_WIDTH_LIMIT = 10;
constexpr quint32 FITTED_WIDTH = 0;
// The widest column table (All Tracks, Artists, Playlists, Playback Queue).
constexpr int MAX_COLUMNS = 20;
// Progress lines while tracks are added or removed, one per this many.
constexpr int PROGRESS_STEP = 1000;

// Table rows by kind (role 32).
constexpr int KIND_GROUP = 1;
constexpr int KIND_TRACK = 2;
constexpr int KIND_RADIO = 3;
constexpr int ROLE_KIND = 32;
constexpr int ROLE_TABLE_TYPE = 33;
constexpr int ROLE_ITEM_ID = 34;
constexpr int ROLE_ID = 35;
constexpr int ROLE_NAME = 37;
constexpr int ROLE_KEY_PATH = 72;
constexpr int ROLE_ALBUM_GROUP = 73;

QSettings settingsStore()
{
    return QSettings(organisation, application);
}

// Reads a map written by zelWriteMap (either key order). Stops at the end of
// the data; a map that cannot be read whole is left empty, and a count above
// MAX_STATE_ENTRIES marks the stream corrupt, so nothing later is trusted.
template <typename V> void readStateMap(QDataStream &stream, QMap<int, V> &map)
{
    map.clear();
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return;
    if (count > MAX_STATE_ENTRIES) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        qint32 key = 0;
        V value {};
        stream >> key >> value;
        if (stream.status() != QDataStream::Ok) {
            map.clear();
            return;
        }
        map.insert(key, value);
    }
}

bool isByteArray(const QVariant &value)
{
    return value.isValid() && value.metaType().id() == QMetaType::QByteArray;
}

// The columns of a table of that type in the order its header shows them,
// by the stored positions. Every page measures the positions of its own
// table into the one shared state, so positions measured on tables of other
// layouts meet there (All Tracks has Name at 0 and Album at 2, Albums the
// cover at 0 and Name at 1): the positions only say which column comes
// first. Moving each column to its number in turn scrambles the header
// (Album ending behind Time). A column without a position follows the
// column before it in the table's own order (the first one leads).
QList<int> headerOrder(const QMap<int, int> &positions, int type, int sections)
{
    QMap<int, int> wanted; // column → stored position
    for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
        const int column = columnOfRole(type, it.key());
        if (column >= 0 && column < sections && it.value() >= 0)
            wanted.insert(column, it.value());
    }
    QList<int> order = wanted.keys();
    std::stable_sort(
        order.begin(), order.end(), [&wanted](int a, int b) { return wanted.value(a) < wanted.value(b); });
    for (int column = 0; column < sections; ++column) {
        if (!wanted.contains(column))
            order.insert(column == 0 ? 0 : order.indexOf(column - 1) + 1, column);
    }
    return order;
}

QString callerName(int caller)
{
    switch (caller) {
    case 0:
        return QStringLiteral("categoryPlaylist");
    case 1:
        return QStringLiteral("allTracksList");
    case 2:
        return QStringLiteral("allCoverArts");
    case 3:
        return QStringLiteral("allPlaylists");
    case 4:
        return QStringLiteral("allRadios");
    case 5:
        return QStringLiteral("categories");
    default:
        return QStringLiteral(" ");
    }
}

} // namespace

ZelLibraryPageWidget::ZelLibraryPageWidget(const ZelLibrary &library, ZelAllTracksContainer *tracks,
    ZelAllCoverArtsContainer *coverArts, ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios,
    ZelEditTagsWidget *tagEditor, ZelPlayingQueryInterface *playingQuery, QWidget *parent)
    : QWidget(parent)
    , m_library(library)
    , m_libraryPath(library.Path)
    , m_tracks(tracks)
    , m_coverArts(coverArts)
    , m_playlists(playlists)
    , m_radios(radios)
    , m_tagEditor(tagEditor)
{
    m_tree = new ZelCategoryTree(tracks, playingQuery, library.id);
    m_columnChooser = new ZelMenuHide();

    Logger::message(QStringLiteral("ZelLibraryPageWidget contructor"));
    ui = new Ui_LibraryPageWidget;
    ui->setupUi(this);

    // The build reports its progress through this connection while it runs.
    connect(m_tree, &ZelCategoryTree::TracksAdded, this, &ZelLibraryPageWidget::showTracksAddingProcess);
    m_tree->lock();
    m_tree->build();
    m_tree->unlock();

    m_trackModel = new ZelTrackTreeModel(library, tracks, coverArts, playlists, radios, m_tree, this);
    m_trackModel->setTreeView(ui->tracks);
    connect(m_trackModel, &ZelTrackTreeModel::setProgressText, this, &ZelLibraryPageWidget::setProgressText);

    m_categoryModel = new ZelTrackCategoryTreeModel(library, tracks, playlists, radios, m_tree, this);
    connect(m_categoryModel, &ZelTrackCategoryTreeModel::setProgressText, this,
        &ZelLibraryPageWidget::setProgressText);
    m_categoryModel->setTreeView(ui->trackCategories);

    m_delegate = new ZelTrackTreeDelegate(coverArts, this);
    m_radioModel = new ZelRadioTreeModel(radios, this);
    m_radioModel->updateRadioList();

    ui->tracks->setItemDelegate(m_delegate);
    QFont categoriesFont = ui->trackCategories->font();
    categoriesFont.setPixelSize(16);
    ui->trackCategories->setFont(categoriesFont);

    connect(ui->tracks, &QAbstractItemView::doubleClicked, this, &ZelLibraryPageWidget::trackDoubleClicked);
    connect(ui->tracks, &QTreeView::expanded, this, &ZelLibraryPageWidget::refitForOpenedRows);
    connect(
        ui->trackCategories, &QAbstractItemView::clicked, this, &ZelLibraryPageWidget::changeTrackCategory);
    connect(m_delegate, &ZelTrackTreeDelegate::leftClick, this, &ZelLibraryPageWidget::byLeftSingeClick);
    connect(m_delegate, &ZelTrackTreeDelegate::rightClick, this, &ZelLibraryPageWidget::filterContextMenu);
    connect(ui->addPlaylistButton, &QToolButton::clicked, m_categoryModel,
        &ZelTrackCategoryTreeModel::addNewPlaylist);
    connect(ui->addRadioToolButton, &QToolButton::clicked, m_categoryModel,
        &ZelTrackCategoryTreeModel::addNewRadio);
    connect(this, SIGNAL(serverReactivated()), m_categoryModel, SLOT(updateTrackCategoriesList()),
        Qt::UniqueConnection);
    connect(ui->tracks->header(), &QHeaderView::sectionMoved, this, &ZelLibraryPageWidget::columnsMoved);
    connect(ui->tracks->header(), &QHeaderView::sectionResized, this,
        &ZelLibraryPageWidget::startColumnResizeTimer);
    ui->tracks->header()->viewport()->installEventFilter(this);

    ui->trackCategories->setModel(m_categoryModel);

    QSettings settings = settingsStore();
    const QString id = QString::number(m_library.id);
    const int type = settings.value(categoryTypeKey + id, int(ctAlbums)).toInt();
    const QStringList path
        = settings.value(categoryPathKey + id, QStringList { QStringLiteral(" !!Albums") }).toStringList();

    ui->tracks->setModel(m_trackModel);
    connect(m_trackModel, &ZelTrackTreeModel::sortingChanged, this, &ZelLibraryPageWidget::sortingChanged);
    connect(
        m_trackModel, &ZelTrackTreeModel::dataFillFinished, this, &ZelLibraryPageWidget::restoreStatePage);
    connect(m_trackModel, &ZelTrackTreeModel::deletePlayingTracks, this,
        &ZelLibraryPageWidget::deletePlayingTracks);

    m_categoryModel->setCategory(type, path);
    showModelFor(type);
    m_trackModel->setTrackCategoryType(type, path);
    restoreStatePage();

    Logger::message(QStringLiteral("Table sorted."));
    Logger::message(QStringLiteral("ZelLibraryPageWidget constructor finished"));
    Logger::debug(QStringLiteral("ZelLibraryPageWidget Library: ") + id
        + QStringLiteral(" m_tree->updateAllCategories();"));

    connect(ui->tracks, &ZelTracksTreeView::columnMenu, m_columnChooser, &ZelMenuHide::doShowDialog);
    connect(
        m_columnChooser, &ZelMenuHide::dialogAboutToClose, this, &ZelLibraryPageWidget::dialogAboutToClose);
    connect(
        m_columnChooser, &ZelMenuHide::columnStateChanged, this, &ZelLibraryPageWidget::changeColumnState);
    connect(&m_columnResizeTimer, &QTimer::timeout, this, &ZelLibraryPageWidget::columnResizeTimeout);
    connect(ui->tracks, &ZelTracksTreeView::copySignal, this, &ZelLibraryPageWidget::copySignal);
    connect(ui->tracks, &ZelTracksTreeView::cutSignal, this, &ZelLibraryPageWidget::cutSignal);
    connect(ui->tracks, &ZelTracksTreeView::pasteSignal, this, &ZelLibraryPageWidget::pasteSignal);
    connect(ui->tracks, &ZelTracksTreeView::deleteSignal, this, &ZelLibraryPageWidget::deleteSignal);
    connect(ui->trackCategories, &ZelCategoriesTreeView::clearQueue, this, &ZelLibraryPageWidget::clearQueue);
}

ZelLibraryPageWidget::~ZelLibraryPageWidget()
{
    // The views outlive the models below; nothing they report while the
    // models go may reach the page any more.
    m_columnResizeTimer.stop();
    ui->tracks->header()->viewport()->removeEventFilter(this);
    ui->tracks->header()->disconnect(this);
    ui->tracks->disconnect(this);
    ui->trackCategories->disconnect(this);
    ui->tracks->setModel(nullptr);
    ui->trackCategories->setModel(nullptr);
    delete ui;
    ui = nullptr;
    delete m_categoryModel;
    delete m_delegate;
    // Its filler takes the tree's build mutex: the page holds it nowhere here.
    delete m_trackModel;
    delete m_radioModel;
    delete m_tree;
    delete m_columnChooser;
    delete m_renameDialog;
}

// The category shown.

int ZelLibraryPageWidget::categoryType() const
{
    return m_categoryModel->categoryType();
}

QStringList ZelLibraryPageWidget::categoryPath() const
{
    return m_categoryModel->categoryPath();
}

qint64 ZelLibraryPageWidget::currentCategoryItemId() const
{
    const QModelIndex current = ui->trackCategories->currentIndex();
    return current.isValid() ? current.data(ROLE_ITEM_ID).toLongLong() : -1;
}

ZelTracksTreeView *ZelLibraryPageWidget::trackView() const
{
    return ui->tracks;
}

ZelCategoriesTreeView *ZelLibraryPageWidget::categoryView() const
{
    return ui->trackCategories;
}

ZelPlayingNowWidget *ZelLibraryPageWidget::playingNowWidget() const
{
    return ui->playingNowWidget;
}

void ZelLibraryPageWidget::showModelFor(int type)
{
    QAbstractItemModel *model = type == ctRadios ? static_cast<QAbstractItemModel *>(m_radioModel)
                                                 : static_cast<QAbstractItemModel *>(m_trackModel);
    if (ui->tracks->model() != model)
        ui->tracks->setModel(model);
}

void ZelLibraryPageWidget::changeTrackCategory(QModelIndex index)
{
    Logger::message(QStringLiteral("Call setTypeAndId"));
    if (!index.isValid())
        return;
    if (ui->trackCategories->isExpanded(index))
        ui->trackCategories->collapse(index);
    else
        ui->trackCategories->expand(index);

    const int type = index.data(ZelTrackCategoryTreeModel::RoleType).toInt();
    const QStringList path = index.data(ZelTrackCategoryTreeModel::RolePath).toStringList();
    // Only opened or closed: the click made the node current, but the
    // table still shows the category before. The current node goes back to
    // it, as everything that later remembers the tree's place (a change of
    // the playlists, the tracks) takes the current node for the category
    // shown: the table was refilled as that node's and sorted by another
    // column.
    if (path == m_categoryModel->categoryPath() || (type == ctPlaylists && !index.parent().isValid())) {
        m_categoryModel->selectRememberedCategory();
        return;
    }

    m_changingCategory = true;
    QSettings settings = settingsStore();
    const QString id = QString::number(m_library.id);
    settings.setValue(categoryTypeKey + id, type);
    settings.setValue(categoryPathKey + id, path);

    showModelFor(type);
    m_categoryModel->saveCurrentTreeView();
    m_trackModel->setTrackCategoryType(type, path);
    m_categoryModel->setCategory(m_categoryModel->categoryType(), path);
    m_categoryModel->updateModel();
    m_categoryModel->restoreCurrentTreeView();
    m_changingCategory = false;
}

void ZelLibraryPageWidget::byLeftSingeClick(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int type = index.data(ROLE_TABLE_TYPE).toInt();
    if (index.column() == 0 && type != ctAllTracks && type != ctPlaybackQueue && type != ctRadios) {
        // Opened from the event loop, not from inside the view's mouse
        // handling: the editor runs modally, and the view may be gone when
        // it returns. A row gone meanwhile opens nothing.
        const QPersistentModelIndex row(index);
        QMetaObject::invokeMethod(
            this,
            [this, row] {
                if (row.isValid())
                    showTagEditor(QModelIndex(row));
            },
            Qt::QueuedConnection);
        return;
    }
    if (index.data(ROLE_KIND).toInt() == KIND_GROUP && !index.data(ROLE_ALBUM_GROUP).toBool()) {
        const QStringList path = index.data(ROLE_KEY_PATH).toStringList();
        m_trackModel->setTrackCategoryType(type, path);
        m_categoryModel->setCategory(m_categoryModel->categoryType(), path);
        m_categoryModel->updateModel();
        m_categoryModel->restoreCurrentTreeView();
        return;
    }
    if (ui->tracks->isExpanded(index.siblingAtColumn(0)))
        ui->tracks->collapse(index);
    else
        ui->tracks->expand(index);
}

void ZelLibraryPageWidget::onTrackChanged()
{
    ui->trackCategories->setCurrentIndex(ui->trackCategories->currentIndex());
}

void ZelLibraryPageWidget::onFilterChanged(QString str)
{
    m_trackModel->filter(str);
    // The rows changed without a fill that applies the state: a table
    // filled while the text matched nothing has its columns as wide as
    // their titles, which cut every name once the rows come back.
    refitColumns();
}

void ZelLibraryPageWidget::resetData()
{
    Logger::debug(QStringLiteral("ZelLibraryPageWidget::resetData"));
    m_trackModel->setTrackCategoryType(categoryType(), categoryPath());
    if (m_tagEditor)
        m_tagEditor->setAllListsOutdated();
}

// The tag and radio editors.

void ZelLibraryPageWidget::showTagEditor()
{
    const QModelIndexList selected = selectedIndexes();
    showTagEditor(selected.isEmpty() ? QModelIndex() : selected.first());
}

void ZelLibraryPageWidget::showTagEditor(QModelIndex index)
{
    if (!index.isValid()) {
        showWarning(tr("warning"), tr("<p>You must select track or album</p>"));
        return;
    }
    const int kind = index.data(ROLE_KIND).toInt();
    if (kind == KIND_RADIO) {
        const ZelRadio radio = m_radios->getRadio(index.data(ROLE_ID).toLongLong());
        if (radio.id != -1)
            m_categoryModel->editRadio(radio);
        return;
    }
    if (kind == 4 || !m_tagEditor)
        return;
    m_tagEditor->setModel(m_trackModel);
    m_tagEditor->setTreeView(ui->tracks);
    m_tagEditor->ensureItemSelected(index);
    m_tagEditor->setMediaItem(index);
    m_tagEditor->exec();
}

void ZelLibraryPageWidget::closeEditors(const QString &reason)
{
    m_categoryModel->closeDialogs(reason);
    ui->tracks->closeQuestions(reason);
    if (m_renameDialog && m_renameDialog->isVisible()) {
        m_renameDialog->reject();
        // Told over the window, which stays: the page goes.
        if (!reason.isEmpty())
            ZelDialogRunner::tell(window(), QMessageBox::Information, tr("Library name"),
                tr("%1; the library was not renamed").arg(reason));
    }
}

void ZelLibraryPageWidget::showWarning(const QString &title, const QString &text)
{
    // Shown without waiting for it: a box run modally on the page would be
    // deleted with the page from inside its own loop.
    ZelDialogRunner::tell(this, QMessageBox::Warning, title, text);
}

void ZelLibraryPageWidget::filterContextMenu(QModelIndex index)
{
    if (categoryType() == ctPlaybackQueue)
        return;
    // The menu, and the tag editor it opens, run from the event loop rather
    // than inside the delegate's mouse handling: the page, its view and the
    // delegate may go while they run.
    const QPersistentModelIndex row(index);
    QMetaObject::invokeMethod(
        this, [this, row] { emit rightClick(QModelIndex(row)); }, Qt::QueuedConnection);
}

void ZelLibraryPageWidget::showMenuHideDialog()
{
    m_columnChooser->doShowDialog(ui->tracks);
}

// Keeping up with the caches.

void ZelLibraryPageWidget::updateList(int caller, ZelLibrary library)
{
    Logger::debug(QStringLiteral("ZelLibraryPageWidget::updateList caller: %1 library: %2")
                      .arg(callerName(caller))
                      .arg(library.id));
    const bool wasUpdating = m_updatingList;
    m_updatingList = true;
    switch (caller) {
    case 1:
        m_categoryModel->saveCurrentTreeView();
        m_tree->lock();
        m_tree->build();
        m_tree->unlock();
        m_categoryModel->updateTrackCategoriesList(library);
        if (m_tagEditor)
            m_tagEditor->setAllListsOutdated();
        m_categoryModel->restoreCurrentTreeView();
        m_trackModel->setTrackCategoryType(categoryType(), categoryPath());
        if (ui->tracks->columnWidth(0) < 20)
            fitColumns();
        break;
    case 2:
        m_trackModel->updateCovers();
        break;
    case 3:
        m_categoryModel->saveCurrentTreeView();
        m_categoryModel->updatePlaylists();
        if (categoryType() == ctPlaylists)
            m_trackModel->updateTrackList(library);
        m_categoryModel->restoreCurrentTreeView();
        break;
    case 4:
        m_categoryModel->saveCurrentTreeView();
        m_categoryModel->updateRadios(true);
        m_radioModel->updateRadioList();
        m_categoryModel->restoreCurrentTreeView();
        m_trackModel->setTrackCategoryType(categoryType(), categoryPath());
        break;
    case 6:
        m_tree->lock();
        m_tree->updateCategory(ctPlaybackQueue);
        m_tree->unlock();
        m_categoryModel->updateTrackCategoriesList(library);
        if (categoryType() == ctPlaybackQueue)
            m_trackModel->setTrackCategoryType(categoryType(), categoryPath());
        break;
    default:
        break;
    }
    m_updatingList = wasUpdating;
}

void ZelLibraryPageWidget::fitColumns()
{
    const bool wasMeasuring = m_measuring;
    m_measuring = true;
    for (int column = 0; column < MAX_COLUMNS; ++column)
        fitColumn(column);
    m_measuring = wasMeasuring;
}

void ZelLibraryPageWidget::fitColumn(int column)
{
    // The view's own fit leaves the title out while the header is hidden;
    // the title keeps its room here whatever the page's state.
    QHeaderView *header = ui->tracks->header();
    if (column < 0 || column >= header->count() || header->isSectionHidden(column))
        return;
    header->ensurePolished();
    const QAbstractItemView *view = ui->tracks;
    const int width = qMax(view->sizeHintForColumn(column), header->sectionSizeHint(column));
    const bool wasMeasuring = m_measuring;
    m_measuring = true;
    header->resizeSection(column, width);
    m_measuring = wasMeasuring;
}

void ZelLibraryPageWidget::removeItems(QList<ZelTrack> tracks)
{
    const int total = int(tracks.size());
    int done = 0;
    m_tree->lock();
    for (const ZelTrack &track : std::as_const(tracks)) {
        m_tree->removeTrackFromTree(ZelTrackRef(m_tracks, track.id));
        if (++done % PROGRESS_STEP == 0) {
            m_tree->unlock();
            emit setProgressText(QStringLiteral("Removing tracks from the: %1 (%2 of %3)")
                                     .arg(m_libraryPath)
                                     .arg(done)
                                     .arg(total));
            m_tree->lock();
        }
    }
    m_tree->unlock();
}

void ZelLibraryPageWidget::addItems(QList<ZelTrack> tracks, bool newTracks)
{
    const int total = int(tracks.size());
    QList<ZelTrack> changed;
    int added = 0;
    m_tree->lock();
    for (const ZelTrack &track : std::as_const(tracks)) {
        if (m_library.id != -1 && track.idLibrary != m_library.id)
            continue;
        m_tree->addTrackToTree(ZelTrackRef(m_tracks, track.id));
        changed.append(track);
        if (++added % PROGRESS_STEP == 0) {
            m_tree->unlock();
            emit setProgressText(QStringLiteral("Adding tracks to the: %1 (%2 of %3)")
                                     .arg(m_libraryPath)
                                     .arg(added)
                                     .arg(total));
            m_tree->lock();
        }
    }
    m_tree->unlock();

    if (newTracks) {
        m_trackModel->setTrackCategoryType(categoryType(), categoryPath());
        return;
    }
    emit setProgressText(QStringLiteral("Update tracks into the table."));
    if (changed.isEmpty())
        return;
    m_trackModel->updateTracks(m_library, changed);
    // The rows changed in place, without a fill that applies the state: a
    // title that grew must not be cut in a column the page fitted.
    refitColumns();
}

void ZelLibraryPageWidget::refitForOpenedRows()
{
    if (m_refitQueued)
        return;
    m_refitQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refitQueued = false;
        refitColumns();
    });
}

void ZelLibraryPageWidget::refitColumns()
{
    // The table shows tracks or, for the Radios category, stations.
    if (!ui->tracks->model() || ui->tracks->model()->rowCount() == 0)
        return;
    const int type = categoryType();
    for (int column = 0; column < ui->tracks->header()->count(); ++column) {
        if (!m_userWidths.contains(columnRole(type, column)))
            fitColumn(column);
    }
}

void ZelLibraryPageWidget::updateItems()
{
    m_categoryModel->saveCurrentTreeView();
    m_categoryModel->updateTrackCategoriesList(m_library);
    m_categoryModel->restoreCurrentTreeView();
}

void ZelLibraryPageWidget::showTracksAddingProcess(int processed, int total)
{
    emit setProgressText(QStringLiteral("Adding tracks in the library \"%1\" (%2 of %3)")
                             .arg(m_libraryPath)
                             .arg(processed)
                             .arg(total));
}

// Column events.

void ZelLibraryPageWidget::sortingChanged(int column, Qt::SortOrder order, qlonglong senderLibraryId)
{
    Logger::debug(QStringLiteral("Sorting changed"));
    m_locationInfo.sortColumn = quint32(column);
    m_locationInfo.sortAscending = order == Qt::AscendingOrder;
    if (m_changingCategory || m_applying)
        return;
    if (senderLibraryId == m_library.id)
        storeStatePage();
}

void ZelLibraryPageWidget::columnsMoved()
{
    if (m_changingCategory || m_applying)
        return;
    Logger::debug(QStringLiteral("emit changedLocationInfo"));
    storeStatePage();
    const ZelLocationInfo measured = getCurrentColumnInfo();
    const quint32 sortColumn = m_locationInfo.sortColumn;
    const bool sortAscending = m_locationInfo.sortAscending;
    m_locationInfo = measured;
    m_locationInfo.sortColumn = sortColumn;
    m_locationInfo.sortAscending = sortAscending;
    // The other pages apply it: its sort column is a role, as they read it.
    emit changedLocationInfo(measured, categoryType(), m_library.id);
}

void ZelLibraryPageWidget::changeColumnState(int column, bool shown)
{
    // The column chooser passes true for a box that was unchecked.
    const bool wasHidden = ui->tracks->isColumnHidden(column);
    ui->tracks->setColumnHidden(column, shown);
    // A column coming back takes the width its contents need, not the one
    // it had (or the header's default) when it was hidden.
    if (wasHidden && !ui->tracks->isColumnHidden(column)) {
        fitColumn(column);
        m_userWidths.remove(columnRole(categoryType(), column));
    }
    if (storeStatePage())
        emit columnsChanged(column, m_library.id);
}

bool ZelLibraryPageWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (ui && watched == ui->tracks->header()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_headerPressed = true;
            break;
        case QEvent::MouseButtonRelease:
            m_headerPressed = static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZelLibraryPageWidget::startColumnResizeTimer(int column)
{
    // Only the user's drag of a header border counts. The page's own fits
    // and applied states, and the last section stretching to a new width of
    // the view (which the view lays out later, after any flag is cleared),
    // are no news for the other pages: reporting them made every page
    // re-apply, stretch and report again, for ever.
    if (!m_headerPressed || m_updatingList || m_applying || m_measuring || m_trackModel->rowCount() == 0)
        return;
    // The last section follows the drag of another border when it
    // stretches: its width is still the page's, not the user's.
    QHeaderView *header = ui->tracks->header();
    int lastShown = -1;
    for (int place = header->count() - 1; place >= 0 && lastShown < 0; --place) {
        if (!header->isSectionHidden(header->logicalIndex(place)))
            lastShown = header->logicalIndex(place);
    }
    if (!header->stretchLastSection() || column != lastShown)
        m_userWidths.insert(columnRole(categoryType(), column));
    m_lastResizedColumn = column;
    m_columnResizeTimer.start(COLUMN_RESIZE_DELAY_MS);
}

void ZelLibraryPageWidget::columnResizeTimeout()
{
    m_columnResizeTimer.stop();
    if (storeStatePage())
        emit columnsChanged(m_lastResizedColumn, m_library.id);
}

// The view state.

ZelLocationInfo ZelLibraryPageWidget::defaultLocationInfo(ZelCategoryType type)
{
    Q_UNUSED(type);
    ZelLocationInfo info;
    info.sortColumn = 37;
    info.sortAscending = false;
    for (const int role : { 57, 40, 44, 45, 48, 49, 50, 52, 53, 54, 67, 68 })
        info.columnShown.insert(role, false);
    return info;
}

ZelLocationInfo ZelLibraryPageWidget::getCurrentColumnInfo()
{
    const int type = categoryType();
    ZelLocationInfo info = restoreLocationInfo(ZelCategoryType(type));
    const bool wasMeasuring = m_measuring;
    m_measuring = true;
    QHeaderView *header = ui->tracks->header();
    const bool hasRows = m_trackModel->rowCount() > 0;
    for (int column = 0; column < header->count(); ++column) {
        const int role = columnRole(type, column);
        const bool shown = !header->isSectionHidden(column);
        info.columnPositions.insert(role, header->visualIndex(column));
        info.columnShown.insert(role, shown);
        // A width the user chose is kept as it is; one the page fitted is
        // kept as "fit to the contents", so every table of whatever category
        // fits the column to what it shows itself (an Albums table's names
        // are indented and longer than All Tracks' titles), and fits again
        // when a title grows.
        if (shown && hasRows)
            info.columnWidths.insert(
                role, m_userWidths.contains(role) ? quint32(header->sectionSize(column)) : FITTED_WIDTH);
    }
    m_measuring = wasMeasuring;
    info.sortColumn = quint32(columnRole(type, int(m_locationInfo.sortColumn)));
    info.sortAscending = m_locationInfo.sortAscending;
    info.splitterSizes = m_locationInfo.splitterSizes;
    return info;
}

void ZelLibraryPageWidget::applyColumnLocationInfo(ZelLocationInfo info, int type)
{
    Q_UNUSED(type);
    Logger::debug(QStringLiteral("applyColumnLocationInfo"));
    const int current = categoryType();
    if (m_applying)
        return;
    m_applying = true;

    // A header reset keeps moved and hidden sections; the state applied is
    // the whole state, so every section goes back to its place and shows.
    QHeaderView *header = ui->tracks->header();
    header->reset();
    const int sections = header->count();
    for (int column = 0; column < sections; ++column) {
        header->setSectionHidden(column, false);
        if (header->visualIndex(column) != column)
            header->moveSection(header->visualIndex(column), column);
    }

    const QList<int> order = headerOrder(info.columnPositions, current, sections);
    for (int place = 0; place < order.size(); ++place) {
        const int from = header->visualIndex(order.at(place));
        if (from != place)
            header->moveSection(from, place);
    }
    if (!info.columnShown.isEmpty()) {
        for (auto it = info.columnShown.constBegin(); it != info.columnShown.constEnd(); ++it) {
            const int column = columnOfRole(current, it.key());
            if (column >= 0 && column < sections)
                ui->tracks->setColumnHidden(column, !it.value());
        }
    }
    // One state serves every table: columns hidden on another table (or a
    // damaged value) can hide all of this one, and a header without a shown
    // section has no height left to open the column chooser on. The Name
    // column, which every table has, stays.
    if (sections > 0 && header->hiddenSectionCount() == sections) {
        const int name = columnOfRole(current, ROLE_NAME);
        if (name >= 0 && name < sections)
            ui->tracks->setColumnHidden(name, false);
    }

    Logger::debug(QStringLiteral("Sort %1 %2").arg(info.sortColumn).arg(info.sortAscending ? 1 : 0));
    const int sortIndex = columnOfRole(current, int(info.sortColumn));
    if (sortIndex >= 0 && sortIndex < m_trackModel->columnCount())
        ui->tracks->sortByColumn(sortIndex, info.sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);

    // A table without rows is fitted too: its columns then take the width
    // of their titles (a first start on an empty store showed them cut).
    m_userWidths.clear();
    if (info.columnWidths.isEmpty()) {
        fitColumns();
    } else {
        for (auto it = info.columnWidths.constBegin(); it != info.columnWidths.constEnd(); ++it) {
            if (it.value() > FITTED_WIDTH_LIMIT)
                m_userWidths.insert(it.key());
            const int column = columnOfRole(current, it.key());
            if (column < 0 || column >= sections)
                continue;
            if (it.value() > FITTED_WIDTH_LIMIT)
                header->resizeSection(column, int(it.value()));
            else
                fitColumn(column);
        }
        // A column the state has no width for (its role was never measured:
        // the state came from a table of another layout) is fitted, rather
        // than left at the header's default of a few pixels.
        for (int column = 0; column < sections; ++column) {
            if (!info.columnWidths.contains(columnRole(current, column)))
                fitColumn(column);
        }
    }

    const quint32 sortColumn = m_locationInfo.sortColumn;
    const bool sortAscending = m_locationInfo.sortAscending;
    m_locationInfo = info;
    m_locationInfo.sortColumn = sortColumn;
    m_locationInfo.sortAscending = sortAscending;
    m_applying = false;
}

void ZelLibraryPageWidget::storeLocationInfo(ZelLocationInfo locationInfo, ZelCategoryType type)
{
    Q_UNUSED(type);
    writeLocationInfo(locationInfo);
}

bool ZelLibraryPageWidget::writeLocationInfo(const ZelLocationInfo &locationInfo)
{
    QByteArray splitter;
    {
        QDataStream out(&splitter, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        zelWriteList(out, locationInfo.splitterSizes);
    }

    // The view state follows as many filler bytes as the splitter value is
    // long: readers skip exactly the bytes they consumed from it. The filler
    // is zeros.
    QByteArray treeView(splitter.size(), '\0');
    {
        QBuffer buffer(&treeView);
        buffer.open(QIODevice::WriteOnly | QIODevice::Append);
        QDataStream out(&buffer);
        out.setVersion(ZEL_STREAM_VERSION);
        zelWriteMap(out, locationInfo.columnWidths);
        out << locationInfo.sortColumn << locationInfo.sortAscending;
        zelWriteMap(out, locationInfo.columnPositions);
        zelWriteMap(out, locationInfo.columnShown);
        out << END_MARK;
    }

    // Every page stores the one shared state: one that is stored already
    // is not written (nor logged) again.
    QSettings settings = settingsStore();
    const QVariant storedSplitter = settings.value(splitterKey);
    const QVariant storedTreeView = settings.value(treeViewKey);
    if (isByteArray(storedSplitter) && storedSplitter.toByteArray() == splitter && isByteArray(storedTreeView)
        && storedTreeView.toByteArray() == treeView)
        return false;

    Logger::message(QStringLiteral("Store location from file"));
    settings.setValue(splitterKey, splitter);
    Logger::debug(QStringLiteral("Sort: ") + QString::number(locationInfo.sortColumn));
    Logger::debug(QStringLiteral("write location info"));
    settings.setValue(treeViewKey, treeView);
    return true;
}

ZelLocationInfo ZelLibraryPageWidget::restoreLocationInfo(ZelCategoryType type)
{
    Logger::message(QStringLiteral("Restore location from file"));
    ZelLocationInfo info;
    QSettings settings = settingsStore();

    qint64 consumed = 0;
    const QVariant splitterValue = settings.value(splitterKey);
    if (isByteArray(splitterValue)) {
        QByteArray splitter = splitterValue.toByteArray();
        QBuffer buffer(&splitter);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(ZEL_STREAM_VERSION);
        zelReadList(in, info.splitterSizes);
        consumed = buffer.pos();
    }

    const QVariant treeViewValue = settings.value(treeViewKey);
    if (!isByteArray(treeViewValue))
        return defaultLocationInfo(type);
    QByteArray treeView = treeViewValue.toByteArray();
    QBuffer buffer(&treeView);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(ZEL_STREAM_VERSION);
    qint64 endMark = 0;
    if (consumed <= treeView.size()) {
        buffer.seek(consumed);
        readStateMap(in, info.columnWidths);
        in >> info.sortColumn >> info.sortAscending;
        readStateMap(in, info.columnPositions);
        readStateMap(in, info.columnShown);
        in >> endMark;
        if (in.status() != QDataStream::Ok)
            endMark = 0;
    }
    if (endMark != END_MARK) {
        Logger::debug(QStringLiteral("Magic number incorrect"));
        return defaultLocationInfo(type);
    }
    return info;
}

bool ZelLibraryPageWidget::storeStatePage()
{
    return writeLocationInfo(getCurrentColumnInfo());
}

void ZelLibraryPageWidget::restoreStatePage()
{
    const int type = categoryType();
    applyColumnLocationInfo(restoreLocationInfo(ZelCategoryType(type)), type);
}

void ZelLibraryPageWidget::refreshColumnState(int column)
{
    Q_UNUSED(column);
    restoreStatePage();
}

// Library actions.

void ZelLibraryPageWidget::setRescanAllowed(bool allowed)
{
    m_rescanAllowed = allowed;
}

void ZelLibraryPageWidget::rescanLocation()
{
    if (m_rescanAllowed) {
        m_trackModel->rescanLocation();
        return;
    }
    // Told without a loop inside the tab's rescan button, which goes with
    // its tab; the message goes with the page.
    ZelDialogRunner::tell(
        this, QMessageBox::NoIcon, QString(), tr("Please wait while current process will be finished."));
}

QModelIndexList ZelLibraryPageWidget::selectedIndexes() const
{
    return ui->tracks->getSelectedIndexes();
}

bool ZelLibraryPageWidget::collectSelectedTrackIds(QSet<qint64> &ids)
{
    QModelIndexList indexes = selectedIndexes();
    const bool selected = !indexes.isEmpty();
    QAbstractItemModel *model = ui->tracks->model();
    if (!selected && model) {
        for (int row = 0; row < model->rowCount(); ++row)
            indexes.append(model->index(row, 0));
    }
    for (const QModelIndex &index : std::as_const(indexes)) {
        const int kind = index.data(ROLE_KIND).toInt();
        if (kind == KIND_TRACK) {
            ids.insert(index.data(ROLE_ID).toLongLong());
        } else if (kind == KIND_GROUP) {
            const QModelIndex group = index.siblingAtColumn(0);
            for (int row = 0;; ++row) {
                const QModelIndex child = group.model()->index(row, 0, group);
                if (!child.isValid())
                    break;
                if (child.data(ROLE_KIND).toInt() == KIND_TRACK)
                    ids.insert(child.data(ROLE_ID).toLongLong());
            }
        }
    }
    return selected;
}

void ZelLibraryPageWidget::cleanupTracks()
{
    QSet<qint64> ids;
    const bool selected = collectSelectedTrackIds(ids);
    QList<ZelFullTrackInfo> tracks;
    for (const qint64 id : std::as_const(ids)) {
        bool take = selected;
        if (!take) {
            const ZelTrackLinks &links = m_tracks->findTrackLinks(id);
            bool hasArtist = false;
            for (const qint64 artist : links.artistIds)
                hasArtist = hasArtist || artist != -1;
            take = links.idAlbum == -1 || !hasArtist;
        }
        if (take)
            tracks.append(m_tracks->getFullTrackInfo(id));
    }
    if (tracks.isEmpty()) {
        QMessageBox box;
        box.setText(
            tr("There are no tracks without filled title, artist or album tags.\nIf you want to cleanup "
               "some definite tracks you must select them before."));
        box.exec();
        return;
    }
    ZelWaitCursor::instance()->show(ZelWaitCursor::ProgressIndicator);
    ZelTaskManager::instance()->addCleanupTracksTask(tracks);
}

void ZelLibraryPageWidget::downloadMissingCoverArts()
{
    QSet<qint64> ids;
    const bool selected = collectSelectedTrackIds(ids);
    QList<ZelAlbum> albums;
    QSet<qint64> albumIds;
    for (const qint64 id : std::as_const(ids)) {
        const qint64 albumId = m_tracks->findTrackLinks(id).idAlbum;
        if (albumId <= 0 || albumIds.contains(albumId))
            continue;
        if (selected || !m_coverArts->hasCoverArt(albumId)) {
            albumIds.insert(albumId);
            albums.append(m_tracks->getAlbum(albumId));
        }
    }
    if (albums.isEmpty()) {
        QMessageBox box;
        box.setText(tr("There are no albums without cover arts."));
        box.exec();
        return;
    }
    ZelWaitCursor::instance()->show(ZelWaitCursor::ProgressIndicator);
    ZelTaskManager::instance()->addDownloadCoverArtsTask(albums);
}

void ZelLibraryPageWidget::refreshCoverArts(const QSet<qint64> &albumIds, bool askServer)
{
    m_trackModel->refreshCoverArts(albumIds, askServer);
}

bool ZelLibraryPageWidget::getTrackIds(QList<QPair<qlonglong, int>> &entries)
{
    QModelIndexList indexes = selectedIndexes();
    const bool selected = !indexes.isEmpty();
    QAbstractItemModel *model = ui->tracks->model();
    if (!selected && model) {
        for (int row = 0; row < model->rowCount(); ++row)
            indexes.append(model->index(row, 0));
    }
    if (indexes.isEmpty()) {
        entries.clear();
        return selected;
    }
    const int column = indexes.first().column();
    for (const QModelIndex &index : std::as_const(indexes)) {
        if (index.column() != column)
            continue;
        const int kind = index.data(ROLE_KIND).toInt();
        const qlonglong id = index.data(ROLE_ID).toLongLong();
        if (kind == KIND_TRACK || kind == KIND_RADIO) {
            entries.append({ id, kind });
        } else if (kind == KIND_GROUP) {
            // Every track under the row, whatever its depth, album by album
            // in disc and track order: an artist's albums in Artists/Albums,
            // or a genre's albums, were passed on as groups, which the queue
            // skips, and nothing was queued.
            QList<QPair<qlonglong, int>> below;
            if (model == m_trackModel) {
                QList<ZelTrackTreeModel::PlayEntry> played;
                m_trackModel->getQueueEntries(played, index, nullptr, false);
                for (const ZelTrackTreeModel::PlayEntry &entry : std::as_const(played))
                    below.append({ entry.id, entry.kind });
            } else {
                // The stations' table: the stations of a genre row.
                for (int row = 0;; ++row) {
                    const QModelIndex child = model->index(row, 0, index.siblingAtColumn(0));
                    if (!child.isValid())
                        break;
                    below.append({ child.data(ROLE_ID).toLongLong(), child.data(ROLE_KIND).toInt() });
                }
            }
            for (const QPair<qlonglong, int> &child : std::as_const(below)) {
                if (child.second == KIND_RADIO)
                    Logger::error(
                        QStringLiteral("ZelLibraryPageWidget::getTrackIds(QList< QPair<qlonglong, int> "
                                       ">): Radio found i sibling! FixMe!"));
                else if (child.second != KIND_TRACK)
                    Logger::error(
                        QStringLiteral("ZelLibraryPageWidget::getTrackIds(QList< QPair<qlonglong, int> "
                                       ">): Unknown Type in siblings! FixMe!"));
                entries.append(child);
            }
        } else {
            Logger::error(QStringLiteral(
                "ZelLibraryPageWidget::getTrackIds(QList< QPair<qlonglong, int> >): Unknown type! FixMe!"));
            entries.append({ id, kind });
        }
    }
    return selected;
}

int ZelLibraryPageWidget::collectQueueEntries(
    QList<QPair<qlonglong, int>> &entries, bool *isContainer, bool flag)
{
    entries.clear();
    int result = -1;
    QAbstractItemModel *model = ui->tracks->model();
    if (!model)
        return result;
    QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        indexes.append(model->index(0, 0));
    const int column = indexes.first().column();
    const int type = categoryType();

    QList<QStringList> groupNames;
    for (const QModelIndex &index : std::as_const(indexes)) {
        if (index.isValid() && index.column() == column && model->index(0, 0, index).isValid())
            groupNames.append(index.data(ROLE_NAME).toStringList());
    }

    for (const QModelIndex &index : std::as_const(indexes)) {
        if (!index.isValid() || index.column() != column)
            continue;
        const QModelIndex parent = index.parent();
        if (parent.isValid() && groupNames.contains(parent.data(ROLE_NAME).toStringList()))
            continue;
        bool wholeLevel = flag;
        if (model->index(0, column, index).isValid() && type != ctPlaylists)
            wholeLevel = false;
        bool *container = result == -1 ? isContainer : nullptr;
        int start = -1;
        if (model == m_trackModel) {
            QList<ZelTrackTreeModel::PlayEntry> played;
            start = m_trackModel->getQueueEntries(played, index, container, wholeLevel);
            for (const ZelTrackTreeModel::PlayEntry &entry : std::as_const(played))
                entries.append({ entry.id, entry.kind });
        } else {
            // The stations' table: a station, or the stations of a genre row.
            start = int(entries.size());
            const QModelIndex first = index.siblingAtColumn(0);
            const bool group = model->index(0, 0, first).isValid();
            if (container)
                *container = group;
            if (group) {
                for (int row = 0; model->index(row, 0, first).isValid(); ++row) {
                    const QModelIndex child = model->index(row, 0, first);
                    entries.append({ child.data(ROLE_ID).toLongLong(), child.data(ROLE_KIND).toInt() });
                }
            } else {
                entries.append({ first.data(ROLE_ID).toLongLong(), first.data(ROLE_KIND).toInt() });
            }
        }
        if (result == -1)
            result = start;
    }
    return result;
}

void ZelLibraryPageWidget::markTracks(const QSet<qint64> &ids)
{
    m_trackModel->markTracks(ids);
    ui->tracks->viewport()->update();
}

void ZelLibraryPageWidget::copySelection()
{
    QAbstractItemModel *model = ui->tracks->model();
    if (!model)
        return;
    QApplication::clipboard()->setMimeData(model->mimeData(selectedIndexes()));
}

void ZelLibraryPageWidget::pasteClipboard(bool cut)
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // Entries copied from a playlist stay in it; a cut moves them.
    if (categoryType() == ctPlaylists)
        m_categoryModel->dropMimeData(
            data, cut ? Qt::MoveAction : Qt::CopyAction, 0, 0, ui->trackCategories->currentIndex());
    else
        ui->tracks->dropFiles(data, cut);
}

void ZelLibraryPageWidget::deleteSelection()
{
    if (categoryType() != ctPlaylists || ui->tracks->hasFocus()) {
        ui->tracks->deleteTracks();
        return;
    }
    const QModelIndex current = ui->trackCategories->currentIndex();
    std::unique_ptr<QMimeData> data(m_categoryModel->mimeData({ current }));
    if (data && data->hasFormat(QStringLiteral("__internal/playlist")))
        m_categoryModel->deletePlaylist(false);
}

void ZelLibraryPageWidget::deleteDraggedTracks(const QList<qint64> &ids, qint64 sourcePlaylist)
{
    // Entry positions name entries of the playlist they came from only, and
    // track ids no entries: the table must show what the ids name.
    const bool playlistShown = categoryType() == ctPlaylists && ui->tracks->model() == m_trackModel;
    const bool positions = sourcePlaylist != -1;
    if (positions != playlistShown || (positions && m_trackModel->categoryItemId() != sourcePlaylist)) {
        Logger::message(QStringLiteral("ZelLibraryPageWidget::deleteDraggedTracks(): the table shows "
                                       "other items than were dropped; nothing is deleted"));
        return;
    }
    ui->tracks->deleteTracksWithConfirmation(ids);
}

void ZelLibraryPageWidget::deleteDraggedPlaylist(qint64 playlistId)
{
    m_categoryModel->deletePlaylist(playlistId, true);
}

void ZelLibraryPageWidget::deleteDraggedRadio(const QList<qint64> &ids)
{
    m_radioModel->deleteRadios(ids);
}

void ZelLibraryPageWidget::selectAll()
{
    ui->tracks->selectAll();
}

void ZelLibraryPageWidget::selectNone()
{
    ui->tracks->setCurrentIndex(QModelIndex());
}

int ZelLibraryPageWidget::selectedRowCount() const
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return 0;
    const int column = indexes.first().column();
    int count = 0;
    for (const QModelIndex &index : indexes)
        count += index.column() == column ? 1 : 0;
    return count;
}

bool ZelLibraryPageWidget::selectionHasSeveralTracks() const
{
    const int rows = selectedRowCount();
    if (rows > 1)
        return true;
    if (rows == 0)
        return false;
    // Two tracks anywhere below the row: an artist with one album, or a
    // genre with one sub-genre, holds several tracks all the same, and was
    // offered no shuffling.
    const QModelIndex first = selectedIndexes().first().siblingAtColumn(0);
    const QAbstractItemModel *model = first.model();
    int tracks = 0;
    const std::function<void(const QModelIndex &)> count = [&](const QModelIndex &parent) {
        for (int row = 0; tracks < 2; ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (!child.isValid())
                break;
            if (model->index(0, 0, child).isValid())
                count(child);
            else
                ++tracks;
        }
    };
    count(first);
    return tracks >= 2;
}

void ZelLibraryPageWidget::addSelectionToPlaylist(qint64 playlistId)
{
    QAbstractItemModel *model = ui->tracks->model();
    if (!model)
        return;
    std::unique_ptr<QMimeData> data(model->mimeData(selectedIndexes()));
    m_categoryModel->addTracksToPlaylist(data.get(), playlistId);
}

void ZelLibraryPageWidget::setPlayingId(qint64 id)
{
    m_trackModel->setPlayingId(id);
    m_radioModel->setPlayingId(id);
}

bool ZelLibraryPageWidget::removePlayingId(qint64 id)
{
    m_trackModel->removePlayingId(id);
    return m_radioModel->removePlayingId(id);
}

void ZelLibraryPageWidget::setPlayingCoverArt(qint64 albumId)
{
    ui->playingNowWidget->setCoverArtId(albumId);
}

// Renaming the library.

void ZelLibraryPageWidget::showRenameDialog(int tabIndex, const QList<ZelLibrary> &libraries)
{
    const int position = tabIndex - 1;
    if (position < 0 || position >= libraries.size())
        return;
    QString proposed;
    for (const ZelLibrary &library : libraries) {
        if (library.Path == m_libraryPath) {
            proposed = library.Name;
            break;
        }
    }
    m_tabIndex = tabIndex;
    if (m_renameDialog) {
        m_renameDialog->close();
        delete m_renameDialog;
    }
    m_renameDialog = new ZelRenameDialog(this);
    connect(m_renameDialog, &ZelRenameDialog::dialogAboutToClose, this,
        &ZelLibraryPageWidget::dialogAboutToClose);
    m_renameDialog->setTitle(tr("Enter new library name"));
    m_renameDialog->setText(proposed);
    m_renameContext.page = this;
    m_renameContext.library = libraries.at(position);
    m_renameContext.libraries = libraries;
    m_renameDialog->setAcceptCheck(&ZelLibraryPageWidget::acceptNewLibraryName, &m_renameContext);
    m_renameDialog->show();
}

bool ZelLibraryPageWidget::acceptNewLibraryName(const QString &name, void *context)
{
    if (!context)
        return false;
    return renameLibrary(name, *static_cast<LibraryRenameContext *>(context));
}

bool ZelLibraryPageWidget::renameLibrary(const QString &name, LibraryRenameContext context)
{
    // No name, or blanks only, would leave the library's tab without one.
    if (name.trimmed().isEmpty())
        return false;
    for (const ZelLibrary &other : std::as_const(context.libraries)) {
        if (other.Path != context.library.Path && other.Name == name) {
            if (context.page)
                context.page->showRenameError(name);
            return false;
        }
    }
    context.library.Name = name;
    ZelTaskManager::instance()->addUpdateLibraryTask(context.library, -1);
    if (context.page)
        context.page->notifyNameChanged(context.page->m_tabIndex, name);
    return true;
}

void ZelLibraryPageWidget::notifyNameChanged(int index, const QString &name)
{
    emit nameChanged(index, name);
}

void ZelLibraryPageWidget::showRenameError(const QString &name)
{
    // Shown without waiting for it: the check runs inside the rename
    // dialog's accept button, and the dialog goes with the page.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Error"),
        tr("Unable to rename to '%1': library with such name already exists!").arg(name), QMessageBox::Ok,
        m_renameDialog ? static_cast<QWidget *>(m_renameDialog) : this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
