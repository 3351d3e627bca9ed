#include "zellibrarypagewidget.h"

#include <QMimeData>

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
    Q_UNUSED(playingQuery);
}

ZelLibraryPageWidget::~ZelLibraryPageWidget() = default;

int ZelLibraryPageWidget::categoryType() const
{
    return ctAlbums;
}
QStringList ZelLibraryPageWidget::categoryPath() const
{
    return {};
}
qint64 ZelLibraryPageWidget::currentCategoryItemId() const
{
    return -1;
}
void ZelLibraryPageWidget::setRescanAllowed(bool allowed)
{
    m_rescanAllowed = allowed;
}
void ZelLibraryPageWidget::cleanupTracks() { }
void ZelLibraryPageWidget::downloadMissingCoverArts() { }
void ZelLibraryPageWidget::refreshCoverArts(const QSet<qint64> &, bool) { }
void ZelLibraryPageWidget::showRenameDialog(int, const QList<ZelLibrary> &) { }
bool ZelLibraryPageWidget::collectSelectedTrackIds(QSet<qint64> &)
{
    return false;
}
bool ZelLibraryPageWidget::getTrackIds(QList<QPair<qlonglong, int>> &)
{
    return false;
}
int ZelLibraryPageWidget::collectQueueEntries(QList<QPair<qlonglong, int>> &, bool *, bool)
{
    return -1;
}
int ZelLibraryPageWidget::selectedRowCount() const
{
    return 0;
}
bool ZelLibraryPageWidget::selectionHasSeveralTracks() const
{
    return false;
}
void ZelLibraryPageWidget::selectAll() { }
void ZelLibraryPageWidget::selectNone() { }
void ZelLibraryPageWidget::markTracks(const QSet<qint64> &) { }
void ZelLibraryPageWidget::copySelection() { }
void ZelLibraryPageWidget::pasteClipboard(bool) { }
void ZelLibraryPageWidget::deleteSelection() { }
void ZelLibraryPageWidget::addSelectionToPlaylist(qint64) { }
void ZelLibraryPageWidget::setPlayingId(qint64) { }
bool ZelLibraryPageWidget::removePlayingId(qint64)
{
    return false;
}
void ZelLibraryPageWidget::setPlayingCoverArt(qint64) { }
void ZelLibraryPageWidget::refreshColumnState(int) { }
bool ZelLibraryPageWidget::acceptNewLibraryName(const QString &, void *)
{
    return false;
}
bool ZelLibraryPageWidget::renameLibrary(const QString &, LibraryRenameContext)
{
    return false;
}
void ZelLibraryPageWidget::notifyNameChanged(int index, const QString &name)
{
    emit nameChanged(index, name);
}
void ZelLibraryPageWidget::showRenameError(const QString &) { }
ZelLocationInfo ZelLibraryPageWidget::defaultLocationInfo(ZelCategoryType)
{
    return {};
}
ZelTracksTreeView *ZelLibraryPageWidget::trackView() const
{
    return nullptr;
}
ZelCategoriesTreeView *ZelLibraryPageWidget::categoryView() const
{
    return nullptr;
}
ZelPlayingNowWidget *ZelLibraryPageWidget::playingNowWidget() const
{
    return nullptr;
}

void ZelLibraryPageWidget::rescanLocation() { }
void ZelLibraryPageWidget::resetData() { }
ZelLocationInfo ZelLibraryPageWidget::getCurrentColumnInfo()
{
    return {};
}
ZelLocationInfo ZelLibraryPageWidget::restoreLocationInfo(ZelCategoryType)
{
    return {};
}
void ZelLibraryPageWidget::storeLocationInfo(ZelLocationInfo, ZelCategoryType) { }
void ZelLibraryPageWidget::applyColumnLocationInfo(ZelLocationInfo, int) { }
void ZelLibraryPageWidget::storeStatePage() { }
void ZelLibraryPageWidget::restoreStatePage() { }
void ZelLibraryPageWidget::changeColumnState(int, bool) { }
void ZelLibraryPageWidget::deleteDraggedTracks() { }
void ZelLibraryPageWidget::deleteDraggedPlaylist() { }
void ZelLibraryPageWidget::deleteDraggedRadio(const QMimeData *) { }
void ZelLibraryPageWidget::updateList(int, ZelLibrary) { }
void ZelLibraryPageWidget::removeItems(QList<ZelTrack>) { }
void ZelLibraryPageWidget::addItems(QList<ZelTrack>, bool) { }
void ZelLibraryPageWidget::updateItems() { }
void ZelLibraryPageWidget::showTracksAddingProcess(int, int) { }
void ZelLibraryPageWidget::showMenuHideDialog() { }
void ZelLibraryPageWidget::showTagEditor() { }
void ZelLibraryPageWidget::filterContextMenu(QModelIndex) { }
void ZelLibraryPageWidget::changeTrackCategory(QModelIndex) { }
void ZelLibraryPageWidget::byLeftSingeClick(QModelIndex) { }
void ZelLibraryPageWidget::showTagEditor(QModelIndex) { }
void ZelLibraryPageWidget::onTrackChanged() { }
void ZelLibraryPageWidget::onFilterChanged(QString) { }
void ZelLibraryPageWidget::sortingChanged(int, Qt::SortOrder, qlonglong) { }
void ZelLibraryPageWidget::columnsMoved() { }
void ZelLibraryPageWidget::startColumnResizeTimer(int) { }
void ZelLibraryPageWidget::columnResizeTimeout() { }
void ZelLibraryPageWidget::showModelFor(int) { }
void ZelLibraryPageWidget::fitColumns() { }
QModelIndexList ZelLibraryPageWidget::selectedIndexes() const
{
    return {};
}
