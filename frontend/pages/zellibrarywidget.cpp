/*
 * Shows each library as a tab with a page, with the Master List at tab 0, and turns what is picked
 * there into the play queue it inherits. The tab bar, the stacked containers and m_pages share one
 * index, so a tab enters and leaves all three. The pages read the track, cover art, playlist and
 * radio caches owned here, whose signals are fanned out to them, and must go before those caches.
 * A sources model reset rebuilds every tab. To play, ids with kinds are collected from the current
 * page, joined into gapless runs and queued.
 */
#include "zellibrarywidget.h"

#include "extendedtabbar.h"
#include "frontendglobals.h"
#include "logger.h"
#include "numberedtoolbutton.h"
#include "tracktreeitem.h"
#include "trashlabel.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytype.h"
#include "zelcontextmenu.h"
#include "zelcrashreporter.h"
#include "zeldialogrunner.h"
#include "zeledittagswidget.h"
#include "zellibrarypagewidget.h"
#include "zellibrarysummarydialog.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelsourcesmodel.h"
#include "zeltaskmanager.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using Entry = ZelPlaybackAbstractQueue::PlaybackQueueEntery;
using Entries = QList<Entry>;

namespace {

// The tab bar's look: one rule per selector, one line of text.
QString tabBarStyleSheet()
{
    const char *const rules[][2] = {
        { "QTabBar",
            "border: none; background: url(':/pic/design/library/tab_bg.png'); min-height: 33px; "
            "font-weight: bold;" },
        { "QTabBar::tab",
            "border-style: solid; border-color: grey; border-width: 1px 1px 1px 1px; "
            "background: url(':/pic/design/library/tab_bg.png'); min-height: 31px; padding-top: 0px; "
            "padding-bottom: 0px; padding-left: 10px; padding-right: 10px;" },
        { "QTabBar::tab:selected",
            "border: 1px inset grey; background: url(':/pic/design/library/tab_bg_selected.png'); "
            "color: white;" },
        { "QTabBar::close-button", "image: url(':/pic/design/remove_small.png');" },
        { "QTabBar::close-button:selected", "image: url(':/pic/design/remove_small_selected.png');" },
    };
    QString sheet;
    for (const auto &rule : rules) {
        // The blank goes between rules only, so the text starts with "QTabBar { border: none; ...
        // }" and the next rule follows after one space.
        if (!sheet.isEmpty())
            sheet += QLatin1Char(' ');
        sheet
            += QLatin1String(rule[0]) + QStringLiteral(" { ") + QLatin1String(rule[1]) + QStringLiteral(" }");
    }
    return sheet;
}

// Told by deleteSource() and moveLibrary() while m_rescanAllowed is false; both then return
// without changing anything.
const QString busyText = QStringLiteral("Please wait while current process will be finished.");

// Why what was open on a page closed, the beginning of the notice that says
// so.
QString libraryRemovedReason()
{
    return ZelLibraryWidget::tr("The library was removed");
}

// Puts the reason at the front of the sentence, so it must read as a clause without a full stop:
// "The library was removed" gives "The library was removed; your changes in the tag editor were
// not applied".
QString tagEditorNotice(const QString &reason)
{
    return ZelLibraryWidget::tr("%1; your changes in the tag editor were not applied").arg(reason);
}

} // namespace

QStyle *ZelLibraryWidget::sharedTabStyle()
{
    // Made once for the program; it goes with the application object.
    static QPointer<QStyle> style;
    // QWidget::setStyle() does not take ownership, so the style needs an owner of its own. The
    // QPointer turns null when the application object deletes it. create() may also answer null
    // where the style is not available, and initUi() then leaves the tab bar with its default
    // look.
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (style)
            style->setParent(qApp);
    }
    return style;
}

// The order counts: initUi() makes the tab bar that is connected below, and the playlist, radio
// and cover art caches must exist before the track cache, which is given all three. The tag editor
// in turn is given the tracks and cover arts. The caches have no parent, so the destructor deletes
// them by hand.
ZelLibraryWidget::ZelLibraryWidget(QWidget *parent)
    : ZelPlaybackAbstractQueue(parent)
{
    setObjectName(QStringLiteral("libraryTableWidget"));
    initUi();

    m_coverArts = new ZelAllCoverArtsContainer;
    m_playlists = new ZelPlaylistsContainer;
    m_radios = new ZelRadiosContainer;
    m_tracks = new ZelAllTracksContainer(m_playlists, m_radios, m_coverArts);
    m_tagEditor = new ZelEditTagsWidget(m_tracks, m_coverArts, this);
    m_runner = new ZelDialogRunner(this);

    connect(m_tagEditor, &ZelEditTagsWidget::dialogAboutToClose, this, &ZelLibraryWidget::dialogAboutToClose);
    connect(this, &ZelLibraryWidget::filterChanged, this, &ZelLibraryWidget::takeFilterText);
    connect(m_tracks, &ZelAllTracksContainer::updateList, this, &ZelLibraryWidget::updateList);
    connect(m_tracks, &ZelAllTracksContainer::setProgressText, this, &ZelLibraryWidget::setProgressText);
    connect(m_coverArts, &ZelAllCoverArtsContainer::updateList, this, &ZelLibraryWidget::updateList);
    connect(
        m_coverArts, &ZelAllCoverArtsContainer::setProgressText, this, &ZelLibraryWidget::setProgressText);
    connect(m_playlists, &ZelPlaylistsContainer::updateList, this, &ZelLibraryWidget::updateList);
    connect(m_radios, &ZelRadiosContainer::updateList, this, &ZelLibraryWidget::updateList);
    // A problem report carries a copy of the database, which holds the
    // stations' addresses whole: the reporter masks their secrets there.
    connect(m_radios, &ZelRadiosContainer::updateList, this, [this] {
        QStringList addresses;
        for (const ZelRadio &radio : m_radios->radios()) {
            addresses.append(radio.Url);
            addresses.append(m_radios->getRadioInfo(radio.id).Url);
        }
        frontendCrashReporter().concealAddresses(addresses);
    });
    connect(m_tracks, &ZelAllTracksContainer::removeTracks, this, &ZelLibraryWidget::removeItems);
    connect(m_tracks, &ZelAllTracksContainer::addTracks, this, &ZelLibraryWidget::addItems);
    // Connected after the pages' addItems(), and Qt calls direct slots in the order of connection:
    // the pages have taken the tracks when the tag editor hears of them.
    connect(m_tracks, &ZelAllTracksContainer::addTracks, m_tagEditor, &ZelEditTagsWidget::changeItems);
    connect(m_tabBar, &ExtendedTabBar::tabMoveRequested, this, &ZelLibraryWidget::moveLibrary);
    // A cut holds while the clipboard holds what it put there: files that
    // another program put there later are pasted as copies, never moved
    // away from where they are. The cut itself sets the clipboard before it
    // takes effect.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        if (!m_cutPending)
            return;
        m_cutPending = false;
        for (ZelLibraryPageWidget *page : std::as_const(m_pages))
            page->markTracks(QSet<qint64>());
    });
    connect(this, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal, this,
        &ZelLibraryWidget::updateQueue);

    // A full load counts up when it begins and down when it is announced;
    // an update of tracks is announced by its own end.
    connect(m_tracks, &ZelAllTracksContainer::beginResetTracks, this, &ZelLibraryWidget::increaseBusyCount,
        Qt::UniqueConnection);
    // This signal also feeds updateList(), connected further up, so the pages are told of the new
    // data first and the progress display stops after them.
    connect(m_tracks, &ZelAllTracksContainer::updateList, this, &ZelLibraryWidget::decreaseBusyCount,
        Qt::UniqueConnection);
    connect(m_tracks, &ZelAllTracksContainer::endResetTracks, this, &ZelLibraryWidget::decreaseBusyCount,
        Qt::UniqueConnection);
}

// closeAllTabs() only schedules the containers for deletion. QStackedWidget::removeWidget() leaves
// them children of the stack, so deleting the stack right after it destroys them at once, while
// the caches still stand.
ZelLibraryWidget::~ZelLibraryWidget()
{
    // Nothing is told: the window goes.
    closeAllTabs(QString());
    // The pages read the caches until they are gone: delete them now rather
    // than with the widget's children after the caches.
    delete m_pageStack;
    m_pageStack = nullptr;
    // Users go before what they use: the tag editor was made over the track and cover art caches,
    // and the track cache over the three that follow it here.
    delete m_tagEditor;
    delete m_tracks;
    delete m_coverArts;
    delete m_playlists;
    delete m_radios;
}

void ZelLibraryWidget::initUi()
{
    m_tabBar = new ExtendedTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("libraryTabBar"));
    if (QStyle *style = sharedTabStyle())
        m_tabBar->setStyle(style);
    m_tabBar->setTabsClosable(true);
    m_tabBar->setStyleSheet(tabBarStyleSheet());

    m_pageStack = new QStackedWidget(this);
    m_pageStack->setObjectName(QStringLiteral("libraryPageStack"));

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_tabBar);
    layout->addWidget(m_pageStack);
    setLayout(layout);

    // The stack is connected first, so it already shows the new page when tabChanged() applies the
    // search text. Turning the two round would filter the page after the old one had been left but
    // before the new one was in place.
    connect(m_tabBar, &QTabBar::currentChanged, m_pageStack, &QStackedWidget::setCurrentIndex);
    connect(m_tabBar, &QTabBar::currentChanged, this, &ZelLibraryWidget::tabChanged);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, &ZelLibraryWidget::deleteSource);
    connect(m_tabBar, &ExtendedTabBar::doubleClicked, this, &ZelLibraryWidget::tabDoubleClicked);
    connect(m_tabBar, &ExtendedTabBar::rightClicked, this, &ZelLibraryWidget::tabRightClicked);
}

// Tabs

void ZelLibraryWidget::setSourcesModel(ZelSourcesModel *model)
{
    // The former model is disconnected first, or its resets and additions would go on changing the
    // tabs. Setting a model builds no tabs by itself: they come with its next reset. Null just
    // detaches.
    if (m_sourcesModel) {
        disconnect(m_sourcesModel, &QAbstractItemModel::modelReset, this, &ZelLibraryWidget::onModelReset);
        disconnect(m_sourcesModel, &ZelSourcesModel::libraryAdded, this, &ZelLibraryWidget::addTabForLibrary);
    }
    m_sourcesModel = model;
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &ZelLibraryWidget::onModelReset);
    connect(model, &ZelSourcesModel::libraryAdded, this, &ZelLibraryWidget::addTabForLibrary);
}

// May be called again with the same label: the unique connection refuses a second identical one,
// which would otherwise run the deletion twice for one drop.
void ZelLibraryWidget::connectTrashCan(TrashLabel *trash)
{
    // Queued: the drop runs inside the drag loop of the view the rows came
    // from, and the deletion asks; the page may go while it asks, and the
    // drag would then return into its deleted view.
    connect(trash, &TrashLabel::tracksDropped, this, &ZelLibraryWidget::deleteDraggedTracks,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(trash, &TrashLabel::playlistsDropped, this, &ZelLibraryWidget::deleteDraggedPlaylist,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(trash, &TrashLabel::radiosDropped, this, &ZelLibraryWidget::deleteDraggedRadios,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// Rebuilds everything from the model. The old pages are taken away before the caches they read are
// refreshed or emptied, and the tag editor is given its page back last, once the new tabs can be
// searched for its library.
void ZelLibraryWidget::onModelReset()
{
    Logger::message(QStringLiteral("Model reset"));
    removeAllTabs();

    m_tracks->refreshData();
    m_playlists->refreshData();
    m_radios->refreshData();
    m_coverArts->clearData();
    m_tagEditor->resetCachedLists();
    m_tagEditor->updateComboboxes();

    // The id -1 marks the Master List, and it must be added first: libraryOfTab(), tabOfLibrary()
    // and the deletion of libraries all take tab 0 to be this one.
    addTab(0, ZelLibrary(-1, tr("Master List"), QString(), true, true));
    if (m_sourcesModel) {
        const QList<ZelLibrary> libraries = m_sourcesModel->libraries();
        // The row count and the list are asked for separately, so the loop stops at the shorter of
        // the two and never reads past the list.
        const int rows = m_sourcesModel->rowCount();
        for (int i = 0; i < rows && i < libraries.size(); ++i)
            addTabForLibrary(libraries.at(i));
    }

    if (m_tabBar->count() == 0) {
        m_tabBar->hide();
    } else {
        m_tabBar->setCurrentIndex(0);
        m_tabBar->show();
    }
    m_busyCount = 0;
    reattachTagEditor();
    Logger::message(QStringLiteral("Model reset finished"));
}

void ZelLibraryWidget::addTabForLibrary(ZelLibrary lib)
{
    // Tab 0 is the Master List's: without it (before the model's first
    // reset, or after the tabs went with the link) the next reset builds
    // every tab.
    if (m_pages.isEmpty()) {
        Logger::message(QStringLiteral("No tabs yet, library tab left to the next reset: ") + lib.Name);
        return;
    }
    // The new tab goes to the end. With the Master List and two libraries open, m_pages holds 3
    // pages and the next library becomes tab 3.
    addTab(int(m_pages.size()), lib);
}

// The index must equal the present number of tabs: the bar, the stack and m_pages are all appended
// to, while the index only numbers the rescan button and says which tab the button sits on.
// Another value would put the button on the wrong tab.
ZelLibraryPageWidget *ZelLibraryWidget::addTab(int index, const ZelLibrary &library)
{
    Logger::message(QStringLiteral("Add tab: ") + library.Name);
    // The first tab added to an empty bar becomes current at once, before its page exists.
    // tabChanged() then finds no current page and does nothing, which is why the filter is applied
    // again at the end of this method.
    m_tabBar->addTab(library.Name);

    auto *rescanButton = new NumberedToolButton(index, m_tabBar);
    rescanButton->setIcon(QIcon(QStringLiteral(":/pic/design/autoscan_small.png")));
    rescanButton->setStyleSheet(QStringLiteral("QToolButton {     border: none;}"));
    m_tabBar->setTabButton(index, QTabBar::LeftSide, rescanButton);

    auto *container = new QWidget(this);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ZelLibraryPageWidget *page = createPage(container, library, rescanButton);

    connect(page, &ZelLibraryPageWidget::nameChanged, this, &ZelLibraryWidget::libraryNameChanged);
    connect(page, &ZelLibraryPageWidget::dialogAboutToClose, this, &ZelLibraryWidget::dialogAboutToClose);
    // The one connection here that runs from this widget to the page; the others carry the page's
    // signals up. Qt drops them all when the page is deleted, so removing a tab needs no
    // disconnecting.
    connect(this, &ZelLibraryWidget::serverReactivated, page, &ZelLibraryPageWidget::serverReactivated);
    connect(page, &ZelLibraryPageWidget::changedLocationInfo, this, &ZelLibraryWidget::applyLocationInfo);
    connect(page, &ZelLibraryPageWidget::setProgressText, this, &ZelLibraryWidget::setProgressText);
    connect(page, &ZelLibraryPageWidget::trackDoubleClicked, this, &ZelLibraryWidget::playCurrentSong);
    connect(page, &ZelLibraryPageWidget::rightClick, this, &ZelLibraryWidget::showContextMenu);
    connect(page, &ZelLibraryPageWidget::columnsChanged, this, &ZelLibraryWidget::applyColumnState);
    connect(page, &ZelLibraryPageWidget::copySignal, this, &ZelLibraryWidget::doCopy);
    connect(page, &ZelLibraryPageWidget::cutSignal, this, &ZelLibraryWidget::doCut);
    // A paste may ask for a playlist's name and a deletion asks first: both
    // come from the table's keys, and run once the key's handling is over,
    // as the page may go while they ask.
    connect(page, &ZelLibraryPageWidget::pasteSignal, this, &ZelLibraryWidget::doPaste, Qt::QueuedConnection);
    connect(
        page, &ZelLibraryPageWidget::deleteSignal, this, &ZelLibraryWidget::doDelete, Qt::QueuedConnection);
    connect(page, &ZelLibraryPageWidget::clearQueue, this, &ZelLibraryWidget::clearQueue);
    connect(page, &ZelLibraryPageWidget::deletePlayingTracks, this, &ZelLibraryWidget::doDeletePlayingTracks);

    layout->addWidget(page);
    m_pageStack->addWidget(container);
    m_pages.append(page);
    // The tabs are made anew whenever the server's list of libraries comes
    // (at the end of every scan): a page made while the search box holds a
    // text shows what the box says, not every track, once it is shown.
    filterShownPage();
    Logger::message(QStringLiteral("Tab added."));
    return page;
}

ZelLibraryPageWidget *ZelLibraryWidget::createPage(
    QWidget *container, const ZelLibrary &library, QToolButton *rescanButton)
{
    auto *page = new ZelLibraryPageWidget(library, m_tracks, m_coverArts, m_playlists, m_radios, m_tagEditor,
        static_cast<ZelPlayingQueryInterface *>(this), container);
    // A page made while a server job runs refuses rescans like the others,
    // and the job keeps the area's destructive actions refused.
    page->setRescanAllowed(m_rescanAllowed);
    connect(rescanButton, &QAbstractButton::clicked, page, &ZelLibraryPageWidget::rescanLocation);
    return page;
}

// Takes one tab out of all three lists. An index that is no page, such as the -1 tabOfLibrary()
// gives for an unknown library, is ignored, and deleteSource() relies on that.
void ZelLibraryWidget::removeTab(int index)
{
    if (!isPageIndex(index))
        return;
    ZelLibraryPageWidget *page = m_pages.at(index);
    // The editors and the tag editor are dealt with while the page and its track model still
    // exist; past this point the page is only waiting for its deletion.
    page->closeEditors(libraryRemovedReason());
    m_tagEditor->releasePage(page->trackModel(), tagEditorNotice(libraryRemovedReason()));
    QWidget *container = m_pageStack->widget(index);
    m_pageStack->removeWidget(container);
    m_pages.removeAt(index);
    if (container)
        container->deleteLater();
    // The bar comes last because removing a tab may emit currentChanged, whose slots look up
    // m_pages by the new index. With tabs 0, 1, 2 and tab 1 going, the former page 2 is already at
    // 1 when the bar reports 1.
    m_tabBar->removeTab(index);
}

void ZelLibraryWidget::removeAllTabs()
{
    closeAllTabs(tr("The library was reloaded"));
}

void ZelLibraryWidget::closeAllTabs(const QString &reason)
{
    // An editor running modally over a page returns into that page when it
    // closes, and the page is deleted from inside the editor's loop: the
    // dialogs are closed first. The tag editor stays open: the same library
    // comes back with the tabs made anew, and what the user typed is kept.
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->closeEditors(reason);
    m_tagEditor->detachPage();
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    while (m_pageStack->count() > 0) {
        QWidget *container = m_pageStack->widget(0);
        // Taking the container out lowers the stack's count, which ends the loop. The container
        // itself is only scheduled for deletion, as this may run inside a loop that one of its own
        // editors started.
        m_pageStack->removeWidget(container);
        if (!m_pages.isEmpty())
            m_pages.removeFirst();
        container->deleteLater();
    }
    m_pages.clear();
}

// The other half of the detachPage() call in closeAllTabs(): after a reset it finds the rebuilt
// page of the library the tag editor was working on and connects the two again. If that library
// did not come back, the editor is released with a notice that its changes were not applied.
void ZelLibraryWidget::reattachTagEditor()
{
    if (!m_tagEditor->waitsForPage())
        return;
    const qint64 libraryId = m_tagEditor->waitedLibraryId();
    // The Master List has no entry in tabOfLibrary(), so its id -1 is turned into tab 0 here,
    // provided there are tabs. For library 7 the page is searched; if it is gone the result is -1
    // and the editor is released.
    const int tab = libraryId == -1 ? (m_pages.isEmpty() ? -1 : 0) : tabOfLibrary(libraryId);
    if (tab < 0) {
        Logger::message(QStringLiteral("The library of the tag editor is gone: %1").arg(libraryId));
        m_tagEditor->releasePage(nullptr, tagEditorNotice(libraryRemovedReason()));
        return;
    }
    m_tagEditor->attachPage(m_pages.at(tab)->trackModel(), m_pages.at(tab)->trackView());
}

void ZelLibraryWidget::setLastTab()
{
    if (m_tabBar->count() > 0)
        m_tabBar->setCurrentIndex(m_tabBar->count() - 1);
}

void ZelLibraryWidget::setCurrentTab(int index)
{
    if (index >= 0 && index < m_tabBar->count())
        m_tabBar->setCurrentIndex(index);
}

int ZelLibraryWidget::currentTab()
{
    return m_tabBar->currentIndex();
}

void ZelLibraryWidget::tabChanged(int)
{
    // Before the page is drawn: it shows what the search box says.
    filterShownPage();
}

void ZelLibraryWidget::takeFilterText(const QString &text)
{
    m_filterText = text;
    if (m_filterPassQueued)
        return;
    m_filterPassQueued = true;
    // A pass over a large table takes longer than a quick typist's next
    // key: it runs once the events waiting now are handled, so every key
    // already typed is in the box by then and the page is filtered once,
    // with the last text. The pages behind their tabs take it when shown.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass rather than after it, so that a text arriving while the pass
            // runs queues another one and is not lost.
            m_filterPassQueued = false;
            filterShownPage();
        },
        Qt::QueuedConnection);
}

void ZelLibraryWidget::filterShownPage()
{
    ZelLibraryPageWidget *page = currentPage();
    // Each page's model remembers the text it was last filtered with. Comparing it here makes
    // repeated calls cheap and lets hidden pages lag behind until their tab is chosen. Since the
    // slot is called by its name, a renamed slot would fail at run time, not when compiling.
    if (!page || page->trackModel()->filterText() == m_filterText)
        return;
    // The page's filter slot is its own business; it is reached by name.
    QMetaObject::invokeMethod(page, "onFilterChanged", Qt::DirectConnection, Q_ARG(QString, m_filterText));
}

ZelLibraryPageWidget *ZelLibraryWidget::currentPage()
{
    const int index = m_tabBar->currentIndex();
    return isPageIndex(index) ? m_pages.at(index) : nullptr;
}

// Like currentPage(), but asks the stack instead of the tab bar. The two agree once currentChanged
// has reached the stack. Both answer null while there are no tabs, as the index is then -1.
ZelLibraryPageWidget *ZelLibraryWidget::stackPage()
{
    const int index = m_pageStack->currentIndex();
    return isPageIndex(index) ? m_pages.at(index) : nullptr;
}

ZelLibrary ZelLibraryWidget::libraryOfTab(int index) const
{
    if (index <= 0 || !isPageIndex(index))
        return ZelLibrary();
    // The page knows its library; the model has its current name. Tab i
    // shows the model's library i - 1 only until the server reports a
    // library removed, which takes the tab but leaves the model's row.
    const ZelLibrary own = m_pages.at(index)->currentLibraryCopy();
    // modelRowOf() answers -1 when no model is set, so a row of 0 or more also proves that
    // m_sourcesModel is there to be asked. Without a row the page's own copy is used, which may
    // carry an older name.
    const int row = modelRowOf(own.id);
    return row >= 0 ? m_sourcesModel->libraries().at(row) : own;
}

// Starts at 1 to leave the Master List out: asking for -1 finds nothing here, and a caller that
// means the Master List must handle it itself, as reattachTagEditor() does.
int ZelLibraryWidget::tabOfLibrary(qint64 libraryId) const
{
    for (int i = 1; i < m_pages.size(); ++i) {
        if (m_pages.at(i)->currentLibraryCopy().id == libraryId)
            return i;
    }
    return -1;
}

// Rows and tabs have to be searched apart. With libraries A, B and C in tabs 1, 2 and 3, a server
// report that B was removed moves C to tab 2, while C's row in the model stays 2 and not 1.
int ZelLibraryWidget::modelRowOf(qint64 libraryId) const
{
    if (!m_sourcesModel)
        return -1;
    const QList<ZelLibrary> libraries = m_sourcesModel->libraries();
    for (int row = 0; row < libraries.size(); ++row) {
        if (libraries.at(row).id == libraryId)
            return row;
    }
    return -1;
}

// Library actions

void ZelLibraryWidget::setRescanAllowed(bool allowed)
{
    // The value is also kept for later: createPage() hands it to pages made while the job still
    // runs, and deleteSource() and moveLibrary() refuse to work while it is false.
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->setRescanAllowed(allowed);
    m_rescanAllowed = allowed;
}

// Reached from a tab's close button and from deleteCurrentLibrary(). Tab 0 stands for all
// libraries, any other index for the one it shows. The checks and texts are made here; the
// question and the deletion run later through m_runner, which works on the copies captured below.
void ZelLibraryWidget::deleteSource(int index)
{
    // Told and asked without a loop inside the close button's click: the
    // tabs may be made anew while the question is open, and the button
    // goes with its tab.
    if (!m_rescanAllowed) {
        ZelDialogRunner::tell(this, QMessageBox::NoIcon, QString(), busyText);
        return;
    }
    Logger::message(QStringLiteral("Deleting library #") + QString::number(index));

    // The library is taken now: while the question is open a server report
    // may take other tabs away, and the tab at this index may then show
    // another library.
    const qint64 libraryId = index != 0 ? libraryOfTab(index).id : -1;
    QString question;
    QString title;
    if (index != 0) {
        // A tab whose library has no row left in the model has nothing that could be deleted
        // there, so no question is asked.
        if (modelRowOf(libraryId) < 0)
            return;
        const QString name = libraryOfTab(index).Name;
        question = tr("Do you realy want to delete library ") + QLatin1Char('"') + name + QLatin1Char('"')
            + QLatin1Char('?');
        title = tr("Delete library ") + QLatin1Char('"') + name + QLatin1Char('"');
    } else {
        question = tr("Do you realy want to delete all libraries?");
        title = tr("Delete libraries");
    }

    // After the question the captured index only tells "all" from "one". The library is found
    // again by its id, as its row and its tab may both have moved while the box was open.
    m_runner->run([this, index, libraryId, question, title] {
        auto *box = new QMessageBox(
            QMessageBox::Question, title, question, QMessageBox::Ok | QMessageBox::Cancel, this);
        // Only the answer 0 goes on to the deletion; any other result counts as cancelled.
        if (m_runner->ask(box, { box->button(QMessageBox::Ok) }) != 0) {
            Logger::message(QStringLiteral("Deletion has been cancelled."));
            return;
        }
        if (index != 0) {
            const int row = modelRowOf(libraryId);
            if (row < 0) {
                Logger::message(QStringLiteral("The library is gone meanwhile: nothing to delete."));
                return;
            }
            // The tab is looked up after the model's row is gone. That works because
            // tabOfLibrary() asks the pages for their libraries and not the model; if the tab has
            // gone meanwhile, the -1 it gives makes removeTab() do nothing.
            m_tracks->clearData(libraryId);
            m_sourcesModel->removeLibrary(row);
            removeTab(tabOfLibrary(libraryId));
            return;
        }
        Logger::message(QStringLiteral("Remove all %1 libs").arg(m_tabBar->count()));
        // From the last tab down, so that the indexes still to come do not shift. Tab 0 stays:
        // with 4 tabs open, 3, 2 and 1 go. The -1 passed to the model and to the track cache below
        // means all libraries.
        for (int i = m_tabBar->count() - 1; i >= 1; --i)
            removeTab(i);
        if (m_sourcesModel)
            m_sourcesModel->removeLibrary(-1);
        m_tracks->clearData(-1);
    });
}

// Follows the tab's close button in every respect: with the Master List shown it asks about
// deleting all libraries.
void ZelLibraryWidget::deleteCurrentLibrary()
{
    const int index = m_pageStack->currentIndex();
    if (isPageIndex(index))
        deleteSource(index);
}

void ZelLibraryWidget::tabDoubleClicked(int index)
{
    Logger::message(QStringLiteral("Double click"));
    if (index == 0 || !isPageIndex(index))
        return;
    Logger::message(QStringLiteral("Double click"));
    // The dialog takes library index - 1 of the list: list the tabs'
    // libraries, so that it is this tab's.
    QList<ZelLibrary> libraries;
    // Tab 0 is left out to get the shift by one. A double click on tab 2 passes index 2, and
    // element 1 of this list is the library of tab 2. The model's own list could not be used, as
    // it may still hold rows whose tabs have gone.
    for (int i = 1; i < m_pages.size(); ++i)
        libraries.append(libraryOfTab(i));
    m_pages.at(index)->showRenameDialog(index, libraries);
}

// The given index is only used when the call does not come from a page's signal. Otherwise the
// sender's place in m_pages counts, and a page that has left the list, or the Master List, changes
// nothing.
void ZelLibraryWidget::libraryNameChanged(int index, QString newName)
{
    // The index is the tab's when the rename dialog opened; tabs may have
    // gone since. The page that renamed its library names the tab now.
    if (auto *page = qobject_cast<ZelLibraryPageWidget *>(sender())) {
        index = int(m_pages.indexOf(page));
        if (index <= 0)
            return;
    }
    // The row is found by the library's id, not from the tab index. setLibraryName() is then given
    // the row counted from one: the library in row 0 is passed as 1.
    const int row = modelRowOf(libraryOfTab(index).id);
    m_tabBar->setTabText(index, newName);
    if (row >= 0)
        m_sourcesModel->setLibraryName(row + 1, newName);
}

// Tab 0 and an index that is no tab give a default library from libraryOfTab(), and only a library
// with a positive id is worth a request to the server.
void ZelLibraryWidget::tabRightClicked(int index)
{
    const ZelLibrary library = libraryOfTab(index);
    if (library.id <= 0)
        return;
    auto *dialog = new ZelLibrarySummaryDialog(library.id, this);
    dialog->exec();
    // The dialog is a child of this widget, so without this every right click would leave one
    // behind until the whole widget goes. exec() has returned by now, but events for the dialog
    // may still be waiting.
    dialog->deleteLater();
}

// Dropping one tab on another does not reorder the tabs. It asks the server to add the tracks
// under the first library's path to the second library, and the reply goes to the track cache's
// listener, not to this widget.
void ZelLibraryWidget::moveLibrary(int from, int to)
{
    if (from == to || !isPageIndex(from) || !isPageIndex(to)) {
        Logger::message(QStringLiteral("Strange from and to values"));
        return;
    }
    // Told without a loop inside the tab bar's drop.
    if (!m_rescanAllowed) {
        ZelDialogRunner::tell(this, QMessageBox::NoIcon, QString(), busyText);
        return;
    }
    const ZelLibrary source = m_pages.at(from)->currentLibraryCopy();
    const ZelLibrary target = m_pages.at(to)->currentLibraryCopy();
    ZelTaskManager::instance()->addAddTracksTask(
        QStringList { source.Path }, false, target, m_tracks->listenerId());
}

// Handles libraries the server reports as removed. Only their tabs and cached tracks go; the model
// keeps its rows, which is why other methods match libraries by id. An empty set leaves even the
// playlists alone.
void ZelLibraryWidget::removeLibraries(QSet<qlonglong> affectedLibraries)
{
    QString text = QStringLiteral("Refresh libraries:");
    for (const qlonglong id : std::as_const(affectedLibraries))
        text += QLatin1Char(' ') + QString::number(id);
    Logger::message(text);
    if (affectedLibraries.isEmpty())
        return;
    m_playlists->refreshData();
    // The index only advances when a page stays. After the page at 1 is removed, the former page 2
    // is at 1 and must be looked at next; stepping on would pass over it.
    for (int i = 0; i < m_pages.size();) {
        const qint64 id = m_pages.at(i)->currentLibraryCopy().id;
        if (affectedLibraries.contains(id)) {
            m_tracks->clearData(id);
            removeTab(i);
            continue;
        }
        ++i;
    }
}

// Reloads the tracks of each library named. A library with a tab has its page reset; for one
// without, the sources model is asked to load it, and the model's libraryAdded signal is what
// leads to a new tab.
void ZelLibraryWidget::refreshLibraries(QSet<qlonglong> affectedLibraries)
{
    QString text = QStringLiteral("Refresh libraries:");
    for (const qlonglong id : std::as_const(affectedLibraries))
        text += QLatin1Char(' ') + QString::number(id);
    Logger::message(text);
    if (affectedLibraries.isEmpty())
        return;
    m_playlists->refreshData();

    // Each library's tab, found by its page's library.
    QHash<qint64, int> tabOfLibrary;
    // The map is made once before the loop. A tab added while the loop runs goes to the end, so
    // the indexes kept here still hold.
    for (int i = 1; i < m_pages.size(); ++i)
        tabOfLibrary.insert(m_pages.at(i)->currentLibraryCopy().id, i);
    for (const qlonglong id : std::as_const(affectedLibraries)) {
        m_tracks->loadLibrary(id);
        if (tabOfLibrary.contains(id))
            m_pages.at(tabOfLibrary.value(id))->resetData();
        else if (m_sourcesModel)
            m_sourcesModel->loadLibrary(id);
    }
    if (m_pages.isEmpty()) {
        Logger::error(QStringLiteral("WTF in ZelLibraryWidget::refreshLibraries: m_pages.isEmpty()"));
        return;
    }
    // The Master List is not in the map above, so it is reset here once, after all the libraries
    // and whichever of them changed.
    m_pages.first()->resetData();
}

// Called when the link to the server goes. The requests in flight are given up before any data is
// cleared, and the pages are closed last, each open editor being told the reason.
void ZelLibraryWidget::clearLibraries(Reconnection reconnection)
{
    // The link is gone: no reply to a request in flight will come.
    m_tracks->abandonRequests();
    m_coverArts->abandonRequests();
    m_tagEditor->abandonRequests();
    m_tracks->clearData(-1);
    const QString reason = tr("The connection to the server was lost");
    // Without a reconnection no tabs will be built for the tag editor to return to, so it is
    // released with a notice now. Otherwise closeAllTabs() merely detaches it and it waits, with
    // what was typed, for reattachTagEditor() after the next reset.
    if (reconnection == Reconnection::None)
        m_tagEditor->releasePage(nullptr, tagEditorNotice(reason));
    closeAllTabs(reason);
}

void ZelLibraryWidget::doRefreshTracks()
{
    m_tracks->refreshData();
}

void ZelLibraryWidget::refreshRadios()
{
    m_radios->refreshData();
    // Called when the server reports stream information it found: the probe
    // leaves the station list as it was, and an unchanged list asks for no
    // information, so the new information was never fetched.
    m_radios->refreshRadioInfos();
}

void ZelLibraryWidget::makeAllGapless(ZelAlbum::GAPLESS_FLAGS flag)
{
    m_tracks->changeGlobalGaplessInCache(flag);
}

void ZelLibraryWidget::reloadTracks(QSet<qlonglong> added, QSet<qlonglong> removed)
{
    // The pages take the removed tracks out of their categories first, while
    // the cache still tells where each was filed: forgotten silently, they
    // stayed counted in their albums' rows. The reply to the request below
    // refills the tables.
    QList<ZelTrack> gone;
    for (const qlonglong id : std::as_const(removed)) {
        const ZelTrack track = m_tracks->getTrack(id);
        // The cache answers with id -1 for a track it does not hold. Such a track has no album or
        // category to be taken out of, so it is passed over, and if no others are left the pages
        // are not called.
        if (track.id != -1)
            gone.append(track);
    }
    if (!gone.isEmpty())
        removeItems(gone);
    m_tracks->removeTracksFromCache(removed);
    m_tracks->requestTracksByIds(added);
}

void ZelLibraryWidget::refreshCoverArts(const QSet<qlonglong> &albumIds)
{
    for (ZelLibraryPageWidget *page : std::as_const(m_pages)) {
        m_tracks->coverArtsDownloaded(albumIds);
        page->refreshCoverArts(albumIds, true);
    }
}

// Actions on the current page

void ZelLibraryWidget::cleanupTracks()
{
    // The actions from here to rescanCurrentLibrary() go to the page the stack shows, the ones
    // after it to the tab bar's current page. Apart from the log in doAddToPlaylist(), they
    // quietly do nothing when there is no page.
    if (ZelLibraryPageWidget *page = stackPage())
        page->cleanupTracks();
}

void ZelLibraryWidget::downloadMissingCoverArts()
{
    if (ZelLibraryPageWidget *page = stackPage())
        page->downloadMissingCoverArts();
}

void ZelLibraryWidget::deleteDraggedTracks(const QList<qint64> &ids, qint64 sourcePlaylist)
{
    // The trash can's signal arrives queued, so this is the page shown when the drop is handled,
    // which need not be the one the drag began on. The ids and the source playlist therefore
    // travel with the signal.
    if (ZelLibraryPageWidget *page = stackPage())
        page->deleteDraggedTracks(ids, sourcePlaylist);
}

void ZelLibraryWidget::deleteDraggedPlaylist(qint64 playlistId)
{
    if (ZelLibraryPageWidget *page = stackPage())
        page->deleteDraggedPlaylist(playlistId);
}

void ZelLibraryWidget::deleteDraggedRadios(const QList<qint64> &ids)
{
    if (ZelLibraryPageWidget *page = stackPage())
        page->deleteDraggedRadio(ids);
}

void ZelLibraryWidget::rescanCurrentLibrary()
{
    if (ZelLibraryPageWidget *page = stackPage())
        page->rescanLocation();
}

void ZelLibraryWidget::doColomunsMenu()
{
    if (ZelLibraryPageWidget *page = currentPage())
        page->showMenuHideDialog();
}

void ZelLibraryWidget::doShowTagEdit()
{
    if (ZelLibraryPageWidget *page = currentPage())
        page->showTagEditor();
}

void ZelLibraryWidget::doCut()
{
    QSet<qint64> ids;
    if (ZelLibraryPageWidget *page = currentPage()) {
        // The clipboard is filled before m_cutPending is set at the end, as a change of the
        // clipboard cancels a pending cut: the other way round, the cut would cancel itself.
        page->copySelection();
        page->collectSelectedTrackIds(ids);
    }
    // Every page is given the marks, not just the current one, because a track shows both in its
    // library and in the Master List. With no page or nothing selected the set is empty and old
    // marks disappear.
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->markTracks(ids);
    m_cutPending = true;
}

// A copy ends a cut that was waiting: the marks go from all pages and the next paste leaves the
// source files where they are.
void ZelLibraryWidget::doCopy()
{
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->markTracks(QSet<qint64>());
    if (ZelLibraryPageWidget *page = currentPage())
        page->copySelection();
    m_cutPending = false;
}

void ZelLibraryWidget::doPaste()
{
    // The flag decides between moving and copying. It is not reset here; it falls with the next
    // change of the clipboard or the next doCopy().
    if (ZelLibraryPageWidget *page = currentPage())
        page->pasteClipboard(m_cutPending);
}

void ZelLibraryWidget::doDelete()
{
    if (ZelLibraryPageWidget *page = currentPage())
        page->deleteSelection();
}

void ZelLibraryWidget::doSelectAll()
{
    if (ZelLibraryPageWidget *page = currentPage())
        page->selectAll();
}

void ZelLibraryWidget::doSelectNone()
{
    if (ZelLibraryPageWidget *page = currentPage())
        page->selectNone();
}

void ZelLibraryWidget::doAddToPlaylist(qlonglong playlistId)
{
    ZelLibraryPageWidget *page = currentPage();
    if (!page) {
        Logger::error(QStringLiteral("Selected null page"));
        return;
    }
    page->addSelectionToPlaylist(playlistId);
}

void ZelLibraryWidget::setTranscoding(bool trans)
{
    // Read when the next path or track record is asked for. Nothing is signalled here, so a track
    // already handed to a renderer is not affected.
    m_transcoding = trans;
}

// Fan-out to every page

void ZelLibraryWidget::updateList(int caller, ZelLibrary library)
{
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->updateList(caller, library);
}

void ZelLibraryWidget::removeItems(QList<ZelTrack> tracks)
{
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->removeItems(tracks);
}

// Tracks reach the pages in two steps, with each page's updateItems() run after its own
// addItems(). The embedding signal follows once all pages are done, so its receivers find them up
// to date.
void ZelLibraryWidget::addItems(QList<ZelTrack> tracks, bool newTracks)
{
    for (ZelLibraryPageWidget *page : std::as_const(m_pages)) {
        page->addItems(tracks, newTracks);
        page->updateItems();
    }
    // One track that needs updating is enough, and the signal goes out once per batch: 50 such
    // tracks still raise it a single time.
    const bool needsEmbedding = std::any_of(
        tracks.cbegin(), tracks.cend(), [](const ZelTrack &track) { return track.NeedToUpdate; });
    if (needsEmbedding)
        emit someTrackNeedsToEmbed();
}

// Spreads the column layout set on one page to the others. The sending page is told apart by its
// library id and left out, since the change began there. Tabs are compared through libraryOfTab(),
// so the id is that of the tab at the time of the call.
void ZelLibraryWidget::applyLocationInfo(ZelLocationInfo info, int type, qlonglong senderLibraryId)
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (libraryOfTab(i).id != senderLibraryId)
            m_pages.at(i)->applyColumnLocationInfo(info, type);
    }
}

// Works like applyLocationInfo() for a single column: the page that reported the change is passed
// over, and the rest refresh that column's state.
void ZelLibraryWidget::applyColumnState(int changedColumn, qlonglong senderLibraryId)
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (libraryOfTab(i).id != senderLibraryId)
            m_pages.at(i)->refreshColumnState(changedColumn);
    }
}

void ZelLibraryWidget::doColomunsMenu(ZelLocationInfo info, int type)
{
    // Unlike the overload without arguments, which opens the current page's column menu, this one
    // applies a layout to every page and leaves none out.
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->applyColumnLocationInfo(info, type);
}

// Busy counter

void ZelLibraryWidget::increaseBusyCount()
{
    Logger::message(QStringLiteral("ZelLibraryWidget::increaseBusyCount()"));
    // Counts loads that overlap. startProgress goes out for each of them, not just the first,
    // while decreaseBusyCount() announces the stop only once, at the last.
    ++m_busyCount;
    emit startProgress();
}

void ZelLibraryWidget::decreaseBusyCount()
{
    Logger::message(QStringLiteral("ZelLibraryWidget::decreaseBusyCount()"));
    --m_busyCount;
    // Two loads begun and ended go 1, 2, 1, 0, and only the step to 0 emits stopProgress. An end
    // without a beginning, such as that of a mere update of tracks, would make it -1: the count is
    // put back to 0 and nothing is announced, so a later load starts from a true count.
    if (m_busyCount < 0) {
        m_busyCount = 0;
        return;
    }
    if (m_busyCount == 0) {
        Logger::message(QStringLiteral("m_busyCount == 0"));
        emit stopProgress();
    }
}

// The play queue

Entries ZelLibraryWidget::convertTrackIdsToEnteriesConsideringGapless(const ItemList &items)
{
    // Turns (id, kind) pairs into queue entries and joins neighbours that belong to one gapless
    // run. The pending entry is the run still growing; it moves to the result once the next item
    // cannot join it. The order of the items is kept.
    Entries result;
    Entry pending;
    QString log = QStringLiteral("ZelLibraryWidget::convertTrackIdsToEnteriesConsideringGapless(): "
                                 "ConvertingTracks: \n");
    for (const QPair<qlonglong, int> &item : items) {
        if (item.first < 0)
            continue;
        Entry entry;
        if (item.second == TrackTreeItem::KindTrack) {
            const ZelTrack track = m_tracks->getTrack(item.first);
            entry.initAsTrack(track.id, track.TrackNumber, track.idAlbum);
            log += QStringLiteral("trackId: %1, trackNum: %2, albumId: %3, Title: %4;\n")
                       .arg(track.id)
                       .arg(track.TrackNumber)
                       .arg(track.idAlbum)
                       .arg(track.Title);
        } else if (item.second == TrackTreeItem::KindRadio) {
            const ZelRadio radio = m_tracks->getRadio(item.first);
            // A station's entry takes part in the same joining step as a track's, so a station
            // between two tracks also decides whether the run before it ends.
            entry.initAsRadio(radio.id);
            // A station is named, not addressed: its address may carry a
            // user, a password or a key, and this log goes into problem
            // reports.
            log += QStringLiteral("radioId: %1, radioTitle: %2;\n").arg(radio.id).arg(radio.Title);
        } else {
            Logger::error(tr("ZelLibraryWidget::convertTrackIdsToEnteriesConsideringGapless(): Unknown track "
                             "tree type: %1")
                              .arg(item.second));
            // An item of unknown kind is logged and left out without closing the pending run, so
            // the items on either side of it may still join.
            continue;
        }
        // For ids 5, 6 and 7, where 6 joins 5 but 7 joins neither: 5 is pending, grows to 5+6, is
        // appended when 7 fails to join, and 7 becomes pending. At the first item the pending
        // entry is still invalid, hence the check before appending.
        if (!pending.join(entry, true)) {
            if (pending.isValid())
                result.append(pending);
            pending = entry;
        }
    }
    // The last run has no successor to push it out, so it is added here; without this the final
    // entry would be lost. For an empty list it is still invalid and the result stays empty.
    if (pending.isValid())
        result.append(pending);
    Logger::debug(log);
    return result;
}

// The way back from convertTrackIdsToEnteriesConsideringGapless(): each entry is split into single
// tracks and paired with 1 for a track or 2 for a station. A run of tracks 5 and 6 followed by
// station 3 gives (5, 1), (6, 1), (3, 2).
ZelLibraryWidget::ItemList ZelLibraryWidget::getPlayingTrackListIdsWithTypes(const Entries &entries)
{
    ItemList result;
    for (const Entry &entry : entries) {
        for (const Entry &single : entry.splitToTracks()) {
            // After the split no piece should hold a run any more. One that does is logged and
            // dropped, as a single id could not stand for all its tracks.
            if (single.isGapless()) {
                Logger::error(QStringLiteral("ZelLibraryWidget::getPlayingTrackListIdsWithTypes(): Gapless "
                                             "entery after split! FixMe!"));
                continue;
            }
            const qlonglong id = single.currentTrackId();
            if (id > 0)
                result.append(qMakePair(id, single.isRadio() ? 2 : 1));
        }
    }
    return result;
}

ZelLibraryWidget::ItemList ZelLibraryWidget::playingItems()
{
    const ZelRendererDescription renderer = getActiveRenderer();
    return getPlayingTrackListIdsWithTypes(getPlaybackQueue(renderer));
}

// Gives the same list as playingItems(): both flatten the queue of the active renderer, asked for
// anew at each call.
ZelLibraryWidget::ItemList ZelLibraryWidget::queueItems()
{
    const ZelRendererDescription renderer = getActiveRenderer();
    return getPlayingTrackListIdsWithTypes(getPlaybackQueue(renderer));
}

// Takes the id of the renderer's current track away from every page's playing ids; setting the
// mark is the business of setPlayingTrack(). The result is true in every case and says nothing
// about whether a page held the id.
bool ZelLibraryWidget::markPlayingTrack(ZelRendererDescription renderer)
{
    const qint64 id = getCurrentTrackEntery(renderer).currentTrackId();
    for (ZelLibraryPageWidget *page : std::as_const(m_pages))
        page->removePlayingId(id);
    return true;
}

// Matches what a renderer reports as playing with the queue and the library, then marks the result
// on every page. A positive id is tried as a station, then against the current queue entry, then
// against the library; without one only the current entry is compared. Along the way the queue may
// be moved inside a gapless run, or the renderer told to go on to the next song.
bool ZelLibraryWidget::setPlayingTrack(ZelRendererDescription renderer, const ZelFullTrackInfo &reported)
{
    const QString prefix = QStringLiteral("ZelLibraryWidget::setPlayingTrack(): ");
    const qint64 reportedId = reported.track.id;
    const QString &reportedTitle = reported.track.Title;
    // These values stand unless a branch below finds better: the pages then mark the reported id
    // as it came, with -1 for no cover art.
    qint64 playingId = reportedId;
    qint64 coverAlbumId = -1;
    bool forceNext = false;

    Logger::debug(prefix + QStringLiteral("id: ") + QString::number(reportedId));
    Logger::debug(prefix + QStringLiteral("title: ") + reportedTitle);

    if (reportedId > 0) {
        // An id alone does not tell a station from a track, so the title has to agree as well. A
        // station keeps the cover at -1 and leaves the queue as it is.
        const ZelRadio radio = m_radios->getRadio(reportedId);
        if (radio.id > 0 && radio.Title == reportedTitle) {
            Logger::debug(prefix + QStringLiteral("Radio is playing. "));
        } else {
            const ZelFullTrackInfo found = m_tracks->getFullTrackInfo(reportedId);
            // A copy: stepping through it does not move the queue itself. Only
            // moveToTrackInCurrentEntery() does that, once the right track is known.
            Entry entry = getCurrentTrackEntery(renderer);
            if (found.track.id <= 0) {
                Logger::debug(prefix + QStringLiteral("Can't find track in library."));
            } else if (entry.isValid()) {
                Logger::debug(prefix + QStringLiteral("Queue is not empty."));
                bool inEntry = false;
                Entry walk = entry;
                // This second copy is rewound to look through the whole run, since the reported id
                // may belong to a track before the current one. It only settles whether the id is
                // in the entry; which track plays is decided by title below.
                walk.resetCurrentIndex();
                do {
                    if (walk.currentTrackId() == reportedId) {
                        Logger::debug(prefix + QStringLiteral("Found id(may be gapless). "));
                        inEntry = true;
                    }
                } while (walk.nextTrack());

                if (inEntry) {
                    bool matched = false;
                    // A run's tracks may share a title: where the report
                    // carries the playing track's numbers (a gapless run's
                    // track list gives them), they must agree as well, or
                    // the queue stayed on the first of the equal titles and
                    // the run's next stream played the others again.
                    const ZelTrack &numbers = reported.track;
                    // A track number of 0 in the report means there are none to compare, and the
                    // title decides alone. If two tracks of a run are both called "Intro", numbers
                    // 1 and 5, a report with 5 passes over the first and takes the second.
                    const auto sameNumbers = [&numbers](const ZelTrack &track) {
                        return numbers.TrackNumber == 0
                            || (track.TrackNumber == numbers.TrackNumber
                                && track.DiscNumber == numbers.DiscNumber);
                    };
                    // This search runs forward from the track the queue stands on. With a run of
                    // 5, 6 and 7 standing at 6, a report with id 5 and the title of 7 passes the
                    // test above, skips 6 here, and ends with the queue moved to 7 and 7 marked as
                    // playing.
                    do {
                        const qint64 candidate = entry.currentTrackId();
                        const ZelTrack track = m_tracks->getTrack(candidate);
                        // The move comes last in the condition because it changes the queue: it
                        // must not be tried before title and numbers agree. Should it fail, the
                        // search goes on to the next track.
                        if (track.Title == reportedTitle && sameNumbers(track)
                            && moveToTrackInCurrentEntery(renderer, candidate)) {
                            playingId = entry.currentTrackId();
                            coverAlbumId = entry.albumId();
                            Logger::debug(
                                prefix + QStringLiteral("Found song (maybe in gapless). Setting Cover."));
                            matched = true;
                            break;
                        }
                    } while (entry.nextTrack());
                    // The track the queue stands on itself, by a title the
                    // library no longer holds: retagged since it was handed
                    // over, or carried back by the renderer without a
                    // character its metadata cannot hold. It plays; forcing
                    // the next song would skip it at its first report.
                    const Entry current = getCurrentTrackEntery(renderer);
                    if (!matched && current.currentTrackId() == reportedId) {
                        playingId = reportedId;
                        coverAlbumId = current.albumId();
                        Logger::debug(prefix + QStringLiteral("Current song under another title."));
                        matched = true;
                    }
                    if (!matched) {
                        Logger::debug(prefix + QStringLiteral("(Gapless) Song not found!"));
                        // The id belongs to the run, but neither a track from the current one on
                        // nor the current track itself fits the report. The signal waits until the
                        // pages have been marked.
                        forceNext = true;
                    }
                } else {
                    Logger::debug(
                        prefix + QStringLiteral("Id does not correspond to current track(gapless)"));
                    // Something other than the current entry is playing. The queue is left alone;
                    // if the library has the id under the same title, its album supplies the
                    // cover.
                    if (found.track.Title == reportedTitle) {
                        playingId = found.track.id;
                        coverAlbumId = found.track.idAlbum;
                        Logger::debug(prefix + QStringLiteral("Track is from library."));
                    } else {
                        Logger::debug(prefix + QStringLiteral("Track is NOT from library."));
                    }
                }
            } else if (found.track.Title == reportedTitle) {
                playingId = found.track.id;
                coverAlbumId = found.track.idAlbum;
                Logger::debug(prefix + QStringLiteral("Found track in library."));
            } else {
                Logger::debug(prefix + QStringLiteral("Track is NOT from library."));
            }
        }
    } else {
        // Taken for an id of 0 as well as a negative one. All that is left to compare is the title
        // of the current queue entry.
        Logger::debug(prefix + QStringLiteral("id < 0. Check for current playback queue entery."));
        const Entry entry = getCurrentTrackEntery(renderer);
        // For a station both outcomes are only logged, so the pages still get the reported id and
        // no cover. For a track, a matching title replaces the missing id with the queue's own and
        // brings the album's cover.
        if (entry.isValid() && entry.isRadio()) {
            const ZelRadio radio = m_radios->getRadio(entry.currentTrackId());
            if (radio.id > 0 && radio.Title == reportedTitle)
                Logger::debug(prefix + QStringLiteral("Radio is playing."));
            else
                Logger::debug(prefix + QStringLiteral("This is not current radio."));
        } else if (entry.isValid()) {
            const ZelTrack track = m_tracks->getTrack(entry.currentTrackId());
            if (track.id > 0 && track.Title == reportedTitle) {
                Logger::debug(prefix + QStringLiteral("Track is playing."));
                playingId = entry.currentTrackId();
                coverAlbumId = entry.albumId();
            } else {
                Logger::debug(prefix + QStringLiteral("This is not current track."));
            }
        } else {
            Logger::debug(prefix
                + QStringLiteral(
                    "PlaybackQueue is empty and id < 0. Nothing can be done exept brute force."));
        }
    }

    // Every page is told, also when nothing matched: a cover of -1 and an id it does not know
    // clear what was marked for the song before.
    for (ZelLibraryPageWidget *page : std::as_const(m_pages)) {
        page->setPlayingCoverArt(coverAlbumId);
        page->setPlayingId(playingId);
    }
    if (forceNext) {
        Logger::debug(prefix + QStringLiteral("Force Next Song!"));
        emit forceRendererToPlayNextSong();
    }
    return true;
}

// Makes the address a renderer is to fetch. Track 42 from a .flac file gives " !!All
// Tracks/42.0.track.flac" as it is and "42.1.track.wav" after the same prefix when transcoding. A
// station is not served from there: its own address is returned.
QString ZelLibraryWidget::getCurrentTrackPath(ZelRendererDescription renderer)
{
    const Entry entry = getCurrentTrackEntery(renderer);
    const ZelFullTrackInfo info = entry.isValid() && entry.isTrack()
        ? m_tracks->getFullTrackInfo(entry.currentTrackId())
        : ZelFullTrackInfo();
    if (info.track.id > 0) {
        QString extension = QStringLiteral("wav");
        int number = 1;
        if (!m_transcoding) {
            number = 0;
            // The part after the last dot; a file name without a dot yields the whole name, which
            // is then percent-encoded like any other extension.
            extension = info.track.FileName.split(QLatin1Char('.')).last();
        }
        if (info.album.Gapless != 0) {
            extension = QStringLiteral("wav");
            // An album marked gapless is served as wav whether or not transcoding is on, and the
            // number becomes the count less the current index: a run of 3 at index 1 gives 2.
            // getCurrentTrackInfo() reports the same figure as GaplessCount, so the two must be
            // changed together.
            number = entry.trackCount() - entry.currentIndex();
        }
        // The address is a URL path: a "#", "?" or "%" in a file's extension
        // would cut it or change its meaning.
        return QStringLiteral(" !!All Tracks/") + QString::number(entry.currentTrackId()) + QLatin1Char('.')
            + QString::number(number) + QStringLiteral(".track.")
            + QString::fromLatin1(QUrl::toPercentEncoding(extension));
    }
    if (entry.isValid() && entry.isRadio()) {
        const ZelRadio radio = m_tracks->getRadio(entry.currentTrackId());
        if (radio.id > 0)
            return radio.Url;
    }
    // A plain text and no address: it comes back for an empty queue and for a track or station the
    // caches do not hold, and a caller has to tell it apart.
    return QStringLiteral("No tab selected");
}

// Not a mere query: it announces the transcoding state, and with an empty queue it fills the queue
// from the current page first. If that brings nothing either, a default record is returned.
ZelFullTrackInfo ZelLibraryWidget::getCurrentTrackInfo(ZelRendererDescription renderer)
{
    if (getTracksCount() < 1) {
        Logger::debug(QStringLiteral(
            "ZelLibraryWidget::getCurrentTrackInfo(): method called with empty playback queue."));
        playCurrentPage();
    }
    const Entry entry = getCurrentTrackEntery(renderer);
    if (entry.isValid() && entry.isRadio()) {
        emit TranscodingStateSignal(false);
        const ZelRadio radio = m_tracks->getRadio(entry.currentTrackId());
        const ZelRadioInfo stream = m_tracks->getRadioInfo(entry.currentTrackId());
        if (radio.Title.isEmpty())
            Logger::error(
                QStringLiteral("ZelLibraryWidget::getCurrentTrackInfo(): radioTitle is empty! FixMe!"));
        // A station has no track record, so one is made up: its title, a ".radio" file name that
        // marks the kind, the stream's bitrate in BitsPerSample and its description as the
        // artist's name. Whoever reads these fields must know they mean something else here.
        ZelFullTrackInfo record;
        record.track.id = radio.id;
        record.track.Title = radio.Title;
        record.track.FileName = QStringLiteral(".radio");
        // The field is unsigned, and converting a negative double to it is undefined. A bitrate of
        // -1 therefore becomes 0 first.
        record.track.BitsPerSample = quint32(qMax(0.0, stream.Bitrate));
        record.track.GaplessCount = 0;
        record.albumArtist.Name = stream.Description;
        return record;
    }
    emit TranscodingStateSignal(m_transcoding);
    if (entry.isValid()) {
        ZelFullTrackInfo record = m_tracks->getFullTrackInfo(entry.currentTrackId());
        record.track.GaplessCount = entry.trackCount() - entry.currentIndex();
        return record;
    }
    ZelFullTrackInfo record;
    record.track.GaplessCount = 0;
    return record;
}

// Replaces the queue with what the current page shows and gives the number of the track to start
// with, or -1. The page that shows the queue itself is refused, as it would be refilled from its
// own contents. Starting playback is left to the caller.
int ZelLibraryWidget::playCurrentPage()
{
    ZelLibraryPageWidget *page = currentPage();
    if (!page || page->categoryType() == ctPlaybackQueue)
        return -1;
    ItemList items;
    bool isContainer = false;
    // Collected before the queue is cleared below, so the page is read while the old queue still
    // stands.
    const int start = page->collectQueueEntries(items, &isContainer, true);
    clearPlaybackList();
    const Entries entries = convertTrackIdsToEnteriesConsideringGapless(items);
    // For a container the entries are added under the mode in force straight away. For a single
    // chosen track they go in unshuffled first, because its start index only fits the order they
    // were collected in.
    if (isContainer) {
        addEnteriesToPlaybackList(entries, smCurrent);
        return setCurrentTrackNumber(start);
    }
    addEnteriesToPlaybackList(entries, smOff);
    const int made = setCurrentTrackNumber(start);
    // Under shuffle the start track moves to the front.
    setPlaybackMode(smCurrent);
    // Read again instead of returning the number from above, since applying the mode may have
    // moved the start track. A failure to set it is still passed on as -1.
    return made == -1 ? -1 : getCurrentTrackNumber();
}

// On the queue's own page a double click only jumps within the queue; on any other page the queue
// is replaced by that page's tracks. Both ways end with startPlayingSong.
void ZelLibraryWidget::playCurrentSong(QModelIndex index)
{
    ZelLibraryPageWidget *page = currentPage();
    if (page && page->categoryType() == ctPlaybackQueue) {
        // A row with id -1 holds nothing to play, and a click on it must not disturb the song that
        // is running.
        if (!index.isValid() || index.data(TrackTreeItem::RoleId).toLongLong() == -1)
            return;
        // The row's place in the queue: with a filter on, rows and queue
        // positions differ.
        setCurrentTrackNumber(index.data(TrackTreeItem::RolePosition).toInt());
        emit startPlayingSong();
        return;
    }
    // Cleared here as well, so that the old queue does not play on when playCurrentPage() returns
    // early for want of a page.
    clearPlaybackList();
    playCurrentPage();
    emit startPlayingSong();
}

// The signal does double duty: the active renderer's side learns of the empty list, and the
// connection made in the constructor refreshes the pages through updateQueue().
void ZelLibraryWidget::clearQueue()
{
    clearPlaybackList();
    emit newPlaylistForActiveRendererSignal();
}

void ZelLibraryWidget::updateQueue()
{
    // Uses the same way to the pages as the caches' updates. The empty library says that no
    // particular library is concerned.
    updateList(6, ZelLibrary());
}

void ZelLibraryWidget::doDeletePlayingTracks(QList<qlonglong> trackPositions)
{
    if (trackPositions.isEmpty())
        return;
    // Sorted so that the loop can cut from the highest position down. For positions 2 and 5,
    // cutting 2 first would move the other track to 4 and the cut at 5 would hit its neighbour.
    std::sort(trackPositions.begin(), trackPositions.end());
    for (int i = int(trackPositions.size()) - 1; i >= 0; --i)
        cutEnteryFromQueue(int(trackPositions.at(i)), false);
    emit newPlaylistForActiveRendererSignal();
    updateQueue();
}

// Context menu

void ZelLibraryWidget::showContextMenu(QModelIndex index)
{
    ZelLibraryPageWidget *page = currentPage();
    // Made on the stack for one showing, so its connections end with it and do not add up from one
    // right click to the next. Without a page the menu still opens, with no selected rows.
    ZelContextMenu menu(m_playlists, this);
    connect(&menu, &ZelContextMenu::ShuffleNow, this, &ZelLibraryWidget::contextMenuShuffleNow);
    connect(&menu, &ZelContextMenu::ShuffleNext, this, &ZelLibraryWidget::contextMenuShuffleNext);
    connect(&menu, &ZelContextMenu::PlayNow, this, &ZelLibraryWidget::contextMenuPlayNow);
    connect(&menu, &ZelContextMenu::PlayNext, this, &ZelLibraryWidget::contextMenuPlayNext);
    connect(&menu, &ZelContextMenu::AddToQueue, this, &ZelLibraryWidget::contextMenuAddQueue);
    connect(&menu, &ZelContextMenu::ShuffleToQueue, this, &ZelLibraryWidget::contextMenuShuffleToQueue);
    connect(&menu, &ZelContextMenu::AddToPlaylist, this, &ZelLibraryWidget::doAddToPlaylist);
    // The editor opens once the menu has closed, from the event loop.
    connect(
        &menu, &ZelContextMenu::OpenTagEdit, this, &ZelLibraryWidget::doShowTagEdit, Qt::QueuedConnection);
    const int selected = page ? page->selectedRowCount() : 0;
    const bool several = page ? page->selectionHasSeveralTracks() : false;
    // On a playlist's page this is the playlist shown, passed so that the menu can leave it out as
    // a target for its own tracks; elsewhere -1 excludes none.
    const qlonglong excluded
        = page && page->categoryType() == ctPlaylists ? qlonglong(page->currentCategoryItemId()) : -1;
    menu.doShowContextMenu(index, selected, several, excluded);
}

// Shared by the play and shuffle actions. Without a page it returns false and leaves the items and
// the start as the caller set them, so the callers give both a starting value. The start pointer
// may be null where the position does not matter.
bool ZelLibraryWidget::collectFromCurrentPage(ItemList &items, bool *isContainer, bool single, int *start)
{
    ZelLibraryPageWidget *page = currentPage();
    if (!page)
        return false;
    const int first = page->collectQueueEntries(items, isContainer, single);
    if (start)
        *start = first;
    return true;
}

void ZelLibraryWidget::contextMenuPlayNow()
{
    ZelLibraryPageWidget *page = currentPage();
    // With one row or none selected the page is asked in its single mode, the one
    // playCurrentPage() uses; with more, the selection itself is meant.
    const bool single = page && page->selectedRowCount() <= 1;
    ItemList items;
    bool isContainer = false;
    int start = -1;
    collectFromCurrentPage(items, &isContainer, single, &start);
    // The queue is emptied before the check, so choosing this with nothing to play leaves an empty
    // queue and starts nothing.
    clearPlaybackList();
    if (items.isEmpty())
        return;
    // Added without shuffling, whatever the mode in force, because the start index counts in the
    // collected order.
    addEnteriesToPlaybackList(convertTrackIdsToEnteriesConsideringGapless(items), smOff);
    setCurrentTrackNumber(start);
    emit startPlayingSong();
}

void ZelLibraryWidget::contextMenuShuffleNow()
{
    ZelLibraryPageWidget *page = currentPage();
    const bool single = page && page->selectedRowCount() <= 1;
    ItemList items;
    bool isContainer = false;
    int start = -1;
    collectFromCurrentPage(items, &isContainer, single, &start);
    clearPlaybackList();
    if (items.isEmpty())
        return;
    const Entries entries = convertTrackIdsToEnteriesConsideringGapless(items);
    // When one track was chosen, its index goes along with the shuffled insertion at position 0,
    // so the choice is not lost in the shuffle. A container or a selection of several has no such
    // track and is simply mixed.
    if (single && !isContainer)
        insertEnteriesIntoQueueTailShuffled(entries, QList<int> { start }, 0, smBySongs);
    else
        addEnteriesToPlaybackList(entries, smBySongs);
    emit startPlayingSong();
}

void ZelLibraryWidget::contextMenuPlayNext()
{
    ItemList items;
    bool isContainer = false;
    if (!collectFromCurrentPage(items, &isContainer, false, nullptr))
        return;
    // Goes right behind the current track: with number 3 playing, the new entries begin at 4 and
    // the rest of the queue follows them.
    insertEnteriesIntoQueue(convertTrackIdsToEnteriesConsideringGapless(items), getCurrentTrackNumber() + 1);
}

void ZelLibraryWidget::contextMenuShuffleNext()
{
    ItemList items;
    if (!collectFromCurrentPage(items, nullptr, false, nullptr))
        return;
    // To shuffle only the new entries, the rest of the queue is set aside and put back after them.
    // With 10 tracks and number 3 playing, 10 - 3 - 1 = 6 cuts are made.
    const int current = getCurrentTrackNumber();
    const int after = getTracksCount() - current - 1;
    Entries saved;
    for (int i = 0; i < after; ++i) {
        // Each cut is at the same position because the remaining entries move up. A cut that
        // yields nothing valid is not saved.
        const Entry cut = cutEnteryFromQueue(current + 1, false);
        if (cut.isValid())
            saved.append(cut);
    }
    addEnteriesToPlaybackList(convertTrackIdsToEnteriesConsideringGapless(items), smBySongs);
    // Added unshuffled so that the former rest of the queue keeps its order behind the new songs.
    addEnteriesToPlaybackList(saved, smOff);
}

void ZelLibraryWidget::contextMenuAddQueue()
{
    ZelLibraryPageWidget *page = currentPage();
    if (!page)
        return;
    ItemList items;
    page->getTrackIds(items);
    // Goes to the end of the queue under the mode in force. The ids come from getTrackIds(), as
    // neither a start position nor the container question matters when nothing is started.
    addEnteriesToPlaybackList(convertTrackIdsToEnteriesConsideringGapless(items), smCurrent);
}

void ZelLibraryWidget::contextMenuShuffleToQueue()
{
    ZelLibraryPageWidget *page = currentPage();
    if (!page)
        return;
    ItemList items;
    page->getTrackIds(items);
    // Differs from contextMenuAddQueue() in the mode alone: the new entries are shuffled by songs
    // even if the queue itself is not in a shuffle mode.
    addEnteriesToPlaybackList(convertTrackIdsToEnteriesConsideringGapless(items), smBySongs);
}
