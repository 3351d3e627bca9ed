#ifndef ZELLIBRARYWIDGET_H
#define ZELLIBRARYWIDGET_H

#include "zelalbum.h"
#include "zellibrary.h"
#include "zellocationinfo.h"
#include "zelplaybackabstractqueue.h"
#include "zelplayingqueryinterface.h"
#include "zeltrack.h"

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QSet>
#include <QString>

class ExtendedTabBar;
class QMimeData;
class QStackedWidget;
class QStyle;
class QToolButton;
class ZelAllCoverArtsContainer;
class TrashLabel;
class ZelAllTracksContainer;
class ZelDialogRunner;
class ZelEditTagsWidget;
class ZelLibraryPageWidget;
class ZelPlaylistsContainer;
class ZelRadiosContainer;
class ZelSourcesModel;

// The main window's library area: a tab per library of the user after a
// first "Master List" tab that shows them all, each tab holding one library
// page. The area owns the frontend's copies of the server's data (tracks,
// cover art, playlists, radio stations) and the tag editor, and builds every
// page on them; it keeps the tabs in step with the libraries model, runs the
// library actions that belong to no single page (delete, merge by dragging
// a tab onto another, rename, summary), passes the caches' change
// notifications on to every page and relays the pages' signals to the main
// window.
//
// The same object is the frontend's play queue: the base keeps the queues,
// the area decides what goes in (from the current page), turns the pages'
// items into queue entries and shows on every page what plays.
//
// Tab i, container i of the page stack and m_pages[i] always belong to the
// same library; tab i >= 1 shows library i - 1 of the model. Everything runs
// on the GUI thread.
class ZelLibraryWidget : public ZelPlaybackAbstractQueue, public ZelPlayingQueryInterface
{
    Q_OBJECT

public:
    using ItemList = QList<QPair<qlonglong, int>>;

    // Whether the link, once lost, is being made again by itself (a local
    // server started again, a reconnect asked for) or waits for the user's
    // Connect (a remote server lost, the attempts given up).
    enum class Reconnection {
        UnderWay,
        None,
    };

    explicit ZelLibraryWidget(QWidget *parent = nullptr);
    ~ZelLibraryWidget() override;

    // The play-queue side.
    bool markPlayingTrack(ZelRendererDescription renderer) override;
    bool setPlayingTrack(ZelRendererDescription renderer, const ZelFullTrackInfo &reported) override;
    QString getCurrentTrackPath(ZelRendererDescription renderer) override;
    ZelFullTrackInfo getCurrentTrackInfo(ZelRendererDescription renderer) override;
    int playCurrentPage() override;

    // The active renderer's queue as (id, kind) pairs, kind 1 a track and 2
    // a station; both give the same list.
    ItemList playingItems() override;
    ItemList queueItems() override;

    // The pages' items (kind 2 a track, 3 a station) as queue entries:
    // consecutive tracks of one album join into one entry.
    QList<PlaybackQueueEntery> convertTrackIdsToEnteriesConsideringGapless(const ItemList &items);
    ItemList getPlayingTrackListIdsWithTypes(const QList<PlaybackQueueEntery> &entries);

    // The libraries model is not owned. Every reset of it rebuilds the tabs;
    // every library added to it gets a tab.
    void setSourcesModel(ZelSourcesModel *model);
    // What is dropped on the trash can is deleted from the current page,
    // once the drop and the drag it ends are over: the deletion asks first,
    // and the page may go while it asks.
    void connectTrashCan(TrashLabel *trash);
    void cleanupTracks();
    void downloadMissingCoverArts();
    void refreshCoverArts(const QSet<qlonglong> &albumIds);
    void refreshRadios();
    void removeAllTabs();
    // While false, deleting and merging libraries and rescanning are refused.
    void setRescanAllowed(bool allowed);
    void setCurrentTab(int index);
    int currentTab();
    void reloadTracks(QSet<qlonglong> added, QSet<qlonglong> removed);
    // The page of the current tab; null when there is none.
    ZelLibraryPageWidget *currentPage();

    // The tracks cache, for the dialogs that read it (the clean-up report).
    ZelAllTracksContainer *tracksCache() const { return m_tracks; }
    ZelAllCoverArtsContainer *coverArtsCache() const { return m_coverArts; }
    int busyCount() const { return m_busyCount; }
    bool isRescanAllowed() const { return m_rescanAllowed; }
    // The pages in tab order.
    QList<ZelLibraryPageWidget *> pages() const { return m_pages; }
    ExtendedTabBar *tabBar() const { return m_tabBar; }

signals:
    // Inputs: the main window's filter text and server reactivation, passed
    // on to every page.
    void filterChanged(QString text);
    void sourcesChanged();
    void addMedia();
    void someTrackChanged();
    void stopProgress();
    void startProgress();
    void serverReactivated();
    void setProgressText(QString text);
    void someTrackNeedsToEmbed();
    // A play action put a new track in front.
    void startPlayingSong();
    void changesDataForPlayerSignal();
    void TranscodingStateSignal(bool transcoding);
    void dialogAboutToClose();
    // Declared for the main window's connection; the area never emits it.
    void stopPlayingSong();

public slots:
    void playCurrentSong(QModelIndex index);
    void clearQueue();
    void updateQueue();
    void doDeletePlayingTracks(QList<qlonglong> trackPositions);
    void applyLocationInfo(ZelLocationInfo info, int type, qlonglong senderLibraryId);
    void applyColumnState(int changedColumn, qlonglong senderLibraryId);
    void setLastTab();
    void tabChanged(int index);
    void refreshLibraries(QSet<qlonglong> affectedLibraries);
    void removeLibraries(QSet<qlonglong> affectedLibraries);
    // The link is lost: the requests in flight are forgotten and every tab
    // goes. An open tag edit waits for its library's page while a reconnect
    // is under way; without one it closes and says so, as the user has to
    // press Connect, which the modal editor would hold back.
    void clearLibraries(ZelLibraryWidget::Reconnection reconnection);
    void doRefreshTracks();
    // The ids the trash can copied out of the drop (see TrashLabel).
    void deleteDraggedTracks(const QList<qint64> &ids, qint64 sourcePlaylist);
    void deleteDraggedPlaylist(qint64 playlistId);
    void deleteDraggedRadios(const QList<qint64> &ids);
    void deleteCurrentLibrary();
    void rescanCurrentLibrary();
    void updateList(int caller, ZelLibrary library);
    void removeItems(QList<ZelTrack> tracks);
    void addItems(QList<ZelTrack> tracks, bool newTracks);
    void doColomunsMenu(ZelLocationInfo info, int type);
    void doColomunsMenu();
    void doShowTagEdit();
    void showContextMenu(QModelIndex index);
    void doCut();
    void doCopy();
    void doPaste();
    void doDelete();
    void doSelectAll();
    void doSelectNone();
    void doAddToPlaylist(qlonglong playlistId);
    void setTranscoding(bool trans);

private slots:
    void deleteSource(int index);
    void onModelReset();
    void decreaseBusyCount();
    void increaseBusyCount();
    void tabDoubleClicked(int index);
    void tabRightClicked(int index);
    void libraryNameChanged(int index, QString newName);
    void addTabForLibrary(ZelLibrary lib);
    void moveLibrary(int from, int to);
    void contextMenuShuffleNow();
    void contextMenuShuffleNext();
    void contextMenuPlayNow();
    void contextMenuPlayNext();
    void contextMenuAddQueue();
    void contextMenuShuffleToQueue();
    void makeAllGapless(ZelAlbum::GAPLESS_FLAGS flag);

private:
    void initUi();
    ZelLibraryPageWidget *addTab(int index, const ZelLibrary &library);
    ZelLibraryPageWidget *createPage(
        QWidget *container, const ZelLibrary &library, QToolButton *rescanButton);
    // The library of the tab is gone: its tab and page go, and what was open
    // on the page closes and says so.
    void removeTab(int index);
    // Removes every tab before they are made anew (the libraries reloaded,
    // the link lost): the dialogs open on the pages close and say why, the
    // reason; the tag editor stays open and waits for its library's new
    // page.
    void closeAllTabs(const QString &reason);
    // The tabs stand anew: the waiting tag editor takes its library's new
    // page, or closes and says so when the library is gone.
    void reattachTagEditor();
    bool isPageIndex(int index) const { return index >= 0 && index < m_pages.size(); }
    // The search box's text: the page shown takes it once the events waiting
    // now are handled, every other page when its tab is chosen.
    void takeFilterText(const QString &text);
    // Filters the page shown with the box's text, unless it has it already.
    void filterShownPage();
    // The page the page stack shows, for the menu commands; null when none.
    ZelLibraryPageWidget *stackPage();
    // The library of tab index; a default record (id -1) for the Master
    // List and outside the tabs.
    ZelLibrary libraryOfTab(int index) const;
    // The model's row of the library; -1 when it has none.
    int modelRowOf(qint64 libraryId) const;
    // The tab showing the library (never the Master List's); -1 when none.
    int tabOfLibrary(qint64 libraryId) const;
    // Collects the current page's queue entries for a play action; false
    // when there is no page.
    bool collectFromCurrentPage(ItemList &items, bool *isContainer, bool single, int *start);
    // The one Fusion style every library area's tab bar shares.
    static QStyle *sharedTabStyle();

    ZelSourcesModel *m_sourcesModel = nullptr;
    QList<ZelLibraryPageWidget *> m_pages;
    bool m_rescanAllowed = true;
    // The search box's text, for the page shown and every page when it is
    // shown, also the pages made after it was typed.
    QString m_filterText;
    // A pass of the text over the page shown is queued: keys typed until it
    // runs go into that one pass.
    bool m_filterPassQueued = false;
    ZelAllTracksContainer *m_tracks = nullptr;
    ZelPlaylistsContainer *m_playlists = nullptr;
    ZelRadiosContainer *m_radios = nullptr;
    ZelAllCoverArtsContainer *m_coverArts = nullptr;
    ZelEditTagsWidget *m_tagEditor = nullptr;
    // Asks the questions of the library actions from the event loop.
    ZelDialogRunner *m_runner = nullptr;
    ExtendedTabBar *m_tabBar = nullptr;
    QStackedWidget *m_pageStack = nullptr;
    int m_busyCount = 0;
    bool m_cutPending = false;
    bool m_transcoding = false;
};

#endif // ZELLIBRARYWIDGET_H
