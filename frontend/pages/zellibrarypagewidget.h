#ifndef ZELLIBRARYPAGEWIDGET_H
#define ZELLIBRARYPAGEWIDGET_H

#include "libraryrenamecontext.h"
#include "zelcategorytype.h"
#include "zellibrary.h"
#include "zellocationinfo.h"
#include "zeltrack.h"

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QMimeData;
class Ui_LibraryPageWidget;
class ZelAllCoverArtsContainer;
class ZelAllTracksContainer;
class ZelCategoriesTreeView;
class ZelCategoryTree;
class ZelEditTagsWidget;
class ZelMenuHide;
class ZelPlayingNowWidget;
class ZelPlayingQueryInterface;
class ZelPlaylistsContainer;
class ZelRadioTreeModel;
class ZelRadiosContainer;
class ZelRenameDialog;
class ZelTrackCategoryTreeModel;
class ZelTrackTreeDelegate;
class ZelTrackTreeModel;
class ZelTracksTreeView;

// One tab page of the library area: the category tree of one library (or of
// every library, for the master list with library id -1) on the left, the
// "Playing Now" cover and the "Add Playlist" and "Add Radio" buttons under it,
// and the track table on the right.
//
// The page owns its category tree, the models over it, the table's delegate
// and the column chooser; the caches and the tag editor belong to the
// library area and are shared by every page. Clicks in the tree and the table
// change the category its models show; cache announcements (updateList,
// addItems, removeItems) keep the tree current. The table's view state
// (column order, widths, visibility, sort) is one state for every page and
// category, kept in the settings store and re-applied after every fill.
//
// Everything runs on the GUI thread. The track model's filler thread reads
// the category tree under the tree's build mutex, so every change of the
// tree here takes that mutex too.
class ZelLibraryPageWidget : public QWidget
{
    Q_OBJECT

public:
    // The caches, the tag editor and the play-queue interface outlive the page.
    ZelLibraryPageWidget(const ZelLibrary &library, ZelAllTracksContainer *tracks,
        ZelAllCoverArtsContainer *coverArts, ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios,
        ZelEditTagsWidget *tagEditor, ZelPlayingQueryInterface *playingQuery, QWidget *parent = nullptr);
    ~ZelLibraryPageWidget() override;

    // The category the page shows, as its category model remembers it.
    int categoryType() const;
    QStringList categoryPath() const;
    // The library the page was made for (id -1 for the master list).
    ZelLibrary currentLibraryCopy() const { return m_library; }
    // Role 34 of the category view's current row: in the Playlists category
    // the id of the playlist shown; -1 without a current row.
    qint64 currentCategoryItemId() const;

    // Library actions. While a long server job runs, rescans are refused.
    void setRescanAllowed(bool allowed);
    bool isRescanAllowed() const { return m_rescanAllowed; }
    void cleanupTracks();
    void downloadMissingCoverArts();
    void refreshCoverArts(const QSet<qint64> &albumIds, bool askServer = true);
    // Opens the rename dialog for the library of tab tabIndex (tab 0 is the
    // master list, so library tabIndex - 1 of the list); nothing for another
    // index. The dialog is shown without waiting for it.
    void showRenameDialog(int tabIndex, const QList<ZelLibrary> &libraries);

    // The selection. Each answers whether something was selected; without a
    // selection the top-level rows of the table stand for it.
    bool collectSelectedTrackIds(QSet<qint64> &ids);
    // (id, kind) pairs: kind 2 a track, 3 a radio station.
    bool getTrackIds(QList<QPair<qlonglong, int>> &entries);
    // The entries to queue from the selection (or the first row); answers the
    // number of the track to start from, -1 for none. isContainer may be null.
    int collectQueueEntries(QList<QPair<qlonglong, int>> &entries, bool *isContainer, bool flag);
    int selectedRowCount() const;
    bool selectionHasSeveralTracks() const;
    void selectAll();
    void selectNone();

    // Clipboard and delete.
    void markTracks(const QSet<qint64> &ids);
    void copySelection();
    void pasteClipboard(bool cut);
    void deleteSelection();
    void addSelectionToPlaylist(qint64 playlistId);

    // The playing marks and the "Playing Now" cover.
    void setPlayingId(qint64 id);
    bool removePlayingId(qint64 id);
    void setPlayingCoverArt(qint64 albumId);
    // Re-applies the stored view state; the column is not used.
    void refreshColumnState(int column);

    // The rename dialog's accept check: context is a LibraryRenameContext.
    static bool acceptNewLibraryName(const QString &name, void *context);
    // Sends the new name unless another library already has it (then warns).
    static bool renameLibrary(const QString &name, LibraryRenameContext context);
    void notifyNameChanged(int index, const QString &name);
    void showRenameError(const QString &name);

    // The view state of a table for which nothing is stored: sorted by Name
    // descending, the rarely used columns hidden, every width fitted.
    static ZelLocationInfo defaultLocationInfo(ZelCategoryType type);
    // The page's current state (its sort column is a column index).
    ZelLocationInfo currentLocationInfo() const { return m_locationInfo; }

    // The page's parts.
    ZelTracksTreeView *trackView() const;
    ZelCategoriesTreeView *categoryView() const;
    ZelPlayingNowWidget *playingNowWidget() const;
    ZelTrackTreeModel *trackModel() const { return m_trackModel; }
    ZelTrackCategoryTreeModel *categoryModel() const { return m_categoryModel; }
    ZelRadioTreeModel *radioModel() const { return m_radioModel; }
    ZelCategoryTree *categoryTree() const { return m_tree; }
    ZelMenuHide *columnChooser() const { return m_columnChooser; }
    ZelRenameDialog *renameDialog() const { return m_renameDialog; }

signals:
    void beginResetTracks();
    void nameChanged(int index, QString newName);
    void serverReactivated();
    void setProgressText(QString text);
    void trackDoubleClicked(QModelIndex index);
    void changedLocationInfo(ZelLocationInfo info, int type, qlonglong senderLibraryId);
    void columnsChanged(int column, qlonglong senderLibraryId);
    void copySignal();
    void cutSignal();
    void pasteSignal();
    void deleteSignal();
    void rightClick(QModelIndex index);
    void dialogAboutToClose();
    void clearQueue();
    void deletePlayingTracks(QList<qlonglong> trackPositions);

public slots:
    void rescanLocation();
    void resetData();
    ZelLocationInfo getCurrentColumnInfo();
    ZelLocationInfo restoreLocationInfo(ZelCategoryType type);
    void storeLocationInfo(ZelLocationInfo locationInfo, ZelCategoryType type);
    void applyColumnLocationInfo(ZelLocationInfo info, int type);
    // Answers whether the stored state changed: a state equal to the stored
    // one is not written again.
    bool storeStatePage();
    void restoreStatePage();
    void changeColumnState(int column, bool shown);
    // What was dropped on the trash can (the ids its drop data named): track
    // ids, or entry positions of the playlist sourcePlaylist, which the page
    // must show; the tracks are deleted after asking.
    void deleteDraggedTracks(const QList<qint64> &ids, qint64 sourcePlaylist);
    void deleteDraggedPlaylist(qint64 playlistId);
    void deleteDraggedRadio(const QList<qint64> &ids);
    void updateList(int caller, ZelLibrary library);
    void removeItems(QList<ZelTrack> tracks);
    void addItems(QList<ZelTrack> tracks, bool newTracks);
    void updateItems();
    void showTracksAddingProcess(int processed, int total);
    void showMenuHideDialog();
    void showTagEditor();
    void filterContextMenu(QModelIndex index);
    // The page is about to go: the dialogs of its category model and its
    // rename dialog are cancelled; one that held the user's typing says so,
    // beginning with the reason (nothing is said when it is empty). The tag
    // editor is the library area's business.
    void closeEditors(const QString &reason = QString());

    // The library area connects its filter signal to onFilterChanged(QString)
    // by name (SIGNAL/SLOT), as it is a private slot.
private slots:
    void changeTrackCategory(QModelIndex index);
    void byLeftSingeClick(QModelIndex index);
    void showTagEditor(QModelIndex index);
    void onTrackChanged();
    void onFilterChanged(QString str);
    void sortingChanged(int column, Qt::SortOrder order, qlonglong senderLibraryId);
    void columnsMoved();
    void startColumnResizeTimer(int column);
    void columnResizeTimeout();

protected:
    // Follows the mouse on the table's header: only a resize the user makes
    // there is stored and reported to the other pages.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the radio model on the table for the Radios category, the track
    // model for every other.
    void showModelFor(int type);
    // Resizes columns 0 to 19 to their contents with the measuring flag set.
    void fitColumns();
    // Gives the column the width its cells and its header title need.
    void fitColumn(int column);
    // Fits every shown column whose width the user did not set.
    void refitColumns();
    // A row opened shows rows the columns were not fitted to (an album's
    // tracks, a genre's stations): the fitted columns take them in, once
    // for all the rows opened together.
    void refitForOpenedRows();
    // Writes the state unless the settings store holds it already; answers
    // whether it wrote.
    bool writeLocationInfo(const ZelLocationInfo &locationInfo);
    QModelIndexList selectedIndexes() const;
    // A warning on the page, shown without waiting for it.
    void showWarning(const QString &title, const QString &text);

    Ui_LibraryPageWidget *ui = nullptr;
    ZelLibrary m_library;
    QString m_libraryPath;
    ZelAllTracksContainer *m_tracks;
    ZelAllCoverArtsContainer *m_coverArts;
    ZelPlaylistsContainer *m_playlists;
    ZelRadiosContainer *m_radios;
    ZelEditTagsWidget *m_tagEditor;
    ZelCategoryTree *m_tree = nullptr;
    ZelTrackCategoryTreeModel *m_categoryModel = nullptr;
    ZelTrackTreeModel *m_trackModel = nullptr;
    ZelRadioTreeModel *m_radioModel = nullptr;
    ZelTrackTreeDelegate *m_delegate = nullptr;
    ZelMenuHide *m_columnChooser = nullptr;
    ZelRenameDialog *m_renameDialog = nullptr;
    LibraryRenameContext m_renameContext;
    ZelLocationInfo m_locationInfo;
    QTimer m_columnResizeTimer;
    int m_lastResizedColumn = -1;
    int m_tabIndex = -1;
    bool m_rescanAllowed = true;
    bool m_applying = false;
    bool m_measuring = false;
    bool m_refitQueued = false;
    bool m_updatingList = false;
    bool m_changingCategory = false;
    // A mouse button is held on the table's header.
    bool m_headerPressed = false;
    // The roles whose column width the user set by dragging a header border
    // (here or on another page); every other column is fitted to its
    // contents.
    QSet<int> m_userWidths;
};

#endif // ZELLIBRARYPAGEWIDGET_H
