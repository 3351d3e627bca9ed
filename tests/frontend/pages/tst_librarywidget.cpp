// The library area without a link: the libraries model and the caches get
// the server's replies handed to them, the area's requests are read back
// from the task manager's queue. Tabs and pages in step with the model,
// deletion and merging through real clicks and drags, the busy counter, the
// fan-out to the pages, and the play-queue side.

#include "../playback/fakeoutput.h"
#include "librarywidgetfixture.h"
#include "lineeditclearable.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "numberedtoolbutton.h"
#include "queuedkeys.h"
#include "tracktablecolumns.h"
#include "tracktreeitem.h"
#include "zeledittagswidget.h"
#include "zelplaycontrolwidget.h"
#include "zelradiotreemodel.h"
#include "zelrenamedialog.h"
#include "zelsettings.h"
#include "zeltracksquery.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace LibraryWidgetFixture;
using Entry = ZelPlaybackAbstractQueue::PlaybackQueueEntery;
using Items = QList<QPair<qlonglong, int>>;

namespace {

const QString busyText = QStringLiteral("Please wait while current process will be finished.");

// Drags tab from onto tab to with the mouse, then drops it there.
void dragTab(ExtendedTabBar *bar, int from, int to)
{
    const QPoint start = bar->tabRect(from).center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(bar, start + QPoint(0, 60));
    auto *drag = bar->findChild<QDrag *>();
    QVERIFY(drag);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 60));
    const QPoint end = bar->tabRect(to).center();
    QDragEnterEvent enter(end, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &enter);
    QDropEvent drop(end, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drop);
}

// Every row of the table, groups and their rows depth first, each as its
// kind and id: what the table shows, in its order.
QList<QPair<int, qint64>> shownRows(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    QList<QPair<int, qint64>> rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        rows.append(qMakePair(
            index.data(TrackTreeItem::RoleKind).toInt(), index.data(TrackTreeItem::RoleId).toLongLong()));
        rows += shownRows(model, index);
    }
    return rows;
}

// The rows a single filter pass with the text gives the page's model.
QList<QPair<int, qint64>> rowsOfOnePass(ZelTrackTreeModel *model, const QString &text)
{
    model->filter(QString());
    model->filter(text);
    return shownRows(model);
}

// The search box as the main window connects it, over the area with the
// master list shown and one library's page behind its tab, each table
// filled with smallLibrary().
class SearchedArea
{
public:
    SearchedArea()
        : fixture({ library(1, "Jazz") })
    {
        QObject::connect(&box, &QLineEdit::textChanged, &fixture.area, &ZelLibraryWidget::filterChanged);
        fixture.area.show();
        box.show();
        fixture.feedTracks(smallLibrary(1));
    }

    bool filled() const
    {
        return QTest::qWaitFor(
            [this] {
                for (ZelLibraryPageWidget *page : fixture.area.pages()) {
                    if (page->trackModel()->rowCount() == 0)
                        return false;
                }
                return fixture.area.pages().size() == 2;
            },
            30000);
    }

    ZelTrackTreeModel *model(int tab) const { return fixture.area.pages().at(tab)->trackModel(); }

    // Queues the keys, waits until the box shows the text and every event
    // they caused has been handled.
    bool type(const QString &keys, const QString &shown)
    {
        queueKeys(&box, keys);
        const bool typed = QTest::qWaitFor([&] { return box.text() == shown; }, 30000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return typed;
    }

    LibraryArea fixture;
    LineEditClearable box;
};

} // namespace

class TestLibraryWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(CacheFeed::startWithoutLink());
        QApplication::setStartDragDistance(50);
    }

    // Tabs

    // Tab 0 is always the Master List: a library that arrives while there
    // is no tab waits for the next reset, which builds every tab.
    void noTabBeforeTheModelResets()
    {
        LibraryArea fixture({}, false);
        QCOMPARE(fixture.area.objectName(), QStringLiteral("libraryTableWidget"));
        QCOMPARE(fixture.area.tabBar()->count(), 0);
        QVERIFY(fixture.area.pages().isEmpty());
        QVERIFY(!fixture.area.currentPage());

        fixture.addLibrary(library(1, "Jazz"));
        QCOMPARE(fixture.area.tabBar()->count(), 0);
        fixture.resetTo({ library(1, "Jazz") });
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Jazz" }));

        fixture.area.clearLibraries(ZelLibraryWidget::Reconnection::UnderWay);
        fixture.addLibrary(library(2, "Rock"));
        QCOMPARE(fixture.area.tabBar()->count(), 0);
        QVERIFY(fixture.area.pages().isEmpty());
    }

    void tabsFollowTheModel_data()
    {
        QTest::addColumn<QList<ZelLibrary>>("libraries");
        QTest::addColumn<QStringList>("tabs");

        QTest::newRow("no library") << QList<ZelLibrary>() << QStringList { "Master List" };
        QTest::newRow("three libraries") << QList<ZelLibrary> { library(1, "Jazz"), library(2, "Rock"),
            library(3, "Blues") } << QStringList { "Master List", "Jazz", "Rock", "Blues" };
    }

    // Every reset: the Master List, then one tab per library in model order,
    // each on its own page; tab 0 selected and the bar shown.
    void tabsFollowTheModel()
    {
        QFETCH(QList<ZelLibrary>, libraries);
        QFETCH(QStringList, tabs);

        LibraryArea fixture(libraries);
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QCOMPARE(fixture.tabTexts(), tabs);
        QCOMPARE(fixture.area.currentTab(), 0);
        QVERIFY(fixture.area.tabBar()->isVisible());
        QVERIFY(fixture.pagesInStep());
        QList<qint64> ids { -1 };
        for (const ZelLibrary &lib : libraries)
            ids.append(lib.id);
        QCOMPARE(fixture.pageLibraryIds(), ids);
        QCOMPARE(fixture.area.currentPage(), fixture.area.pages().first());

        // A reset rebuilds every tab; the tab chosen before can be chosen again.
        fixture.area.setCurrentTab(tabs.size() - 1);
        const int before = fixture.area.currentTab();
        fixture.resetTo(libraries);
        QCOMPARE(fixture.tabTexts(), tabs);
        QCOMPARE(fixture.area.currentTab(), 0);
        fixture.area.setCurrentTab(before);
        QCOMPARE(fixture.area.currentTab(), before);
        fixture.area.setCurrentTab(tabs.size());
        QCOMPARE(fixture.area.currentTab(), before);
    }

    // A first start on an empty store: the tables have no rows, and every
    // shown column is still at least as wide as its title; tracks coming
    // later fit the columns to them.
    void emptyTablesShowTheirTitles()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.feedTracks(TracksFeed::Library());
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        const auto squeezedTitles = [&fixture] {
            QStringList squeezed;
            for (ZelLibraryPageWidget *page : fixture.area.pages()) {
                QHeaderView *header = page->trackView()->header();
                for (int column = 0; column < header->count(); ++column) {
                    if (!header->isSectionHidden(column)
                        && header->sectionSize(column) < header->sectionSizeHint(column))
                        squeezed.append(header->model()->headerData(column, Qt::Horizontal).toString());
                }
            }
            return squeezed;
        };
        for (ZelLibraryPageWidget *page : fixture.area.pages())
            QCOMPARE(page->trackModel()->rowCount(), 0);
        QVERIFY2(squeezedTitles().isEmpty(), qPrintable(squeezedTitles().join(QStringLiteral(", "))));

        fixture.feedTracks(smallLibrary(1));
        QTRY_VERIFY(fixture.area.pages().first()->trackModel()->rowCount() > 0);
        QVERIFY2(squeezedTitles().isEmpty(), qPrintable(squeezedTitles().join(QStringLiteral(", "))));
    }

    // Opening an album fits the Name column to its tracks too: a title
    // longer than every album's name widens it to what the title's cell
    // asks for (before, it stayed at the albums' width and cut the title).
    void openedAlbumFitsItsTitles()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        LibraryArea fixture({ library(1, "Jazz") });
        TracksFeed::Library tracks = smallLibrary(1);
        const QString longTitle
            = QStringLiteral("A title far longer than the name of any album in the table");
        tracks.tracks[0].Title = longTitle;
        fixture.feedTracks(tracks);
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        ZelLibraryPageWidget *page = fixture.area.pages().first();
        ZelTracksTreeView *view = page->trackView();
        QTRY_VERIFY(page->trackModel()->rowCount() > 0);
        QCOMPARE(page->categoryType(), int(ctAlbums));

        QModelIndex album;
        for (int row = 0; row < page->trackModel()->rowCount() && !album.isValid(); ++row) {
            const QModelIndex candidate = page->trackModel()->index(row, 0);
            if (candidate.data(TrackTreeItem::RoleId).toLongLong() == tracks.tracks[0].idAlbum)
                album = candidate;
        }
        QVERIFY(album.isValid());
        QModelIndex track;
        for (int row = 0; row < page->trackModel()->rowCount(album) && !track.isValid(); ++row) {
            const QModelIndex candidate = page->trackModel()->index(row, 0, album);
            if (candidate.data(TrackTreeItem::RoleId).toLongLong() == tracks.tracks[0].id)
                track = candidate;
        }
        QVERIFY(track.isValid());
        const int nameColumn = columnOfRole(ctAlbums, TrackTreeItem::RoleName);
        QHeaderView *header = view->header();
        const int widthBefore = header->sectionSize(nameColumn);

        view->scrollTo(album);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
            view->visualRect(album.siblingAtColumn(nameColumn)).center());
        QTRY_VERIFY(view->isExpanded(album));
        const QModelIndex titleCell = track.siblingAtColumn(nameColumn);
        const int wanted = view->sizeHintForIndex(titleCell).width();
        QVERIFY2(wanted > widthBefore, "the title must be longer than the album names for this test");
        QTRY_VERIFY2(header->sectionSize(nameColumn) >= wanted,
            qPrintable(QStringLiteral("%1 < %2").arg(header->sectionSize(nameColumn)).arg(wanted)));
    }

    // A library loaded later gets a tab at the end, with the rescan button
    // of the tab's number.
    void addedLibraryGetsATab()
    {
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.addLibrary(library(4, "Folk"));
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Jazz", "Folk" }));
        QCOMPARE(fixture.pageLibraryIds(), (QList<qint64> { -1, 1, 4 }));
        QVERIFY(fixture.pagesInStep());
        auto *button
            = qobject_cast<NumberedToolButton *>(fixture.area.tabBar()->tabButton(2, QTabBar::LeftSide));
        QVERIFY(button);
        QCOMPARE(button->number(), 2);
        QVERIFY(!button->icon().isNull());
    }

    void closingATab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("tabsAfter");
        QTest::addColumn<QList<qint64>>("removedIds");

        const QStringList all { "Master List", "Jazz", "Rock", "Blues" };
        QTest::newRow("middle library")
            << 2 << "OK"
            << "Delete library \"Rock\""
            << "Do you realy want to delete library \"Rock\"?"
            << QStringList { "Master List", "Jazz", "Blues" } << QList<qint64> { 2 };
        QTest::newRow("last library") << 3 << "OK"
                                      << "Delete library \"Blues\""
                                      << "Do you realy want to delete library \"Blues\"?"
                                      << QStringList { "Master List", "Jazz", "Rock" } << QList<qint64> { 3 };
        QTest::newRow("cancelled") << 1 << "Cancel"
                                   << "Delete library \"Jazz\""
                                   << "Do you realy want to delete library \"Jazz\"?" << all
                                   << QList<qint64>();
        QTest::newRow("master list") << 0 << "OK"
                                     << "Delete libraries"
                                     << "Do you realy want to delete all libraries?"
                                     << QStringList { "Master List" } << QList<qint64> { -1 };
    }

    // A tab's close button asks first; on OK the library goes on the server
    // and its tab, container and page go together, the others staying on
    // their own pages; the Master List's button removes every library.
    void closingATab()
    {
        QFETCH(int, tab);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(QStringList, tabsAfter);
        QFETCH(QList<qint64>, removedIds);

        LogCapture log;
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock"), library(3, "Blues") });
        fixture.feedTracks(smallLibrary(3));
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.area.tracksCache()->getTrackIds(1).size() > 0);
        fixture.requests.mark();

        ModalAnswerer answerer;
        answerer.clickButton(answer);
        fixture.clickCloseButton(tab);
        // Asked once the button's click is over: the tabs, and the button
        // with its tab, may be made anew while the question is open.
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().first().title, title);
        QCOMPARE(answerer.seen().first().text, question);
        QCOMPARE(answerer.seen().first().buttons.size(), 2);

        QCOMPARE(fixture.tabTexts(), tabsAfter);
        QVERIFY(fixture.pagesInStep());
        QList<qint64> removed;
        for (const ZelTaskPtr &task : fixture.requests.all()) {
            if (task->taskType == ttRemoveLibrary)
                removed.append(CacheFeed::readPayload<ZelLibrary>(task).id);
        }
        QCOMPARE(removed, removedIds);
        if (removedIds.isEmpty()) {
            QVERIFY(log.contains(QStringLiteral("Deletion has been cancelled.")));
            return;
        }
        QVERIFY(log.contains(QStringLiteral("Deleting library #%1").arg(tab)));
        // The deleted library's tracks are gone from the cache.
        QVERIFY(fixture.area.tracksCache()->getTrackIds(removedIds.first()).isEmpty());
        if (tab == 0) {
            QVERIFY(log.contains(QStringLiteral("Remove all 4 libs")));
            QCOMPARE(fixture.area.tracksCache()->trackCount(), 0);
            QVERIFY(fixture.model.libraries().isEmpty());
        } else {
            QList<qint64> ids { -1 };
            for (const ZelLibrary &lib : fixture.model.libraries())
                ids.append(lib.id);
            QCOMPARE(fixture.pageLibraryIds(), ids);
        }
    }

    // The server reports two libraries removed: both tabs go, each with its
    // page, the rest stay on their own pages.
    void serverRemovesTwoLibraries()
    {
        LogCapture log;
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock"), library(3, "Blues") });
        fixture.feedTracks(smallLibrary(3));
        fixture.area.removeLibraries({ 1, 3 });
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Rock" }));
        QCOMPARE(fixture.pageLibraryIds(), (QList<qint64> { -1, 2 }));
        QVERIFY(fixture.pagesInStep());
        QVERIFY(fixture.area.tracksCache()->getTrackIds(1).isEmpty());
        QVERIFY(fixture.area.tracksCache()->getTrackIds(3).isEmpty());
        QVERIFY(!fixture.area.tracksCache()->getTrackIds(2).isEmpty());
        QVERIFY(fixture.lastRequest(ttGetDbItems, ctPlaylists));
        QVERIFY(log.anyContains(QStringLiteral("Refresh libraries: ")));
    }

    // The server refreshed libraries: each one's tracks are asked for, a
    // library without a tab is loaded (and gets one on arrival).
    void serverRefreshesLibraries()
    {
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.requests.mark();
        fixture.area.refreshLibraries({ 1, 5 });
        QList<qint64> loaded;
        qint64 recordAsked = -1;
        for (const ZelTaskPtr &task : fixture.requests.all()) {
            if (task->taskType == ttGetTracks)
                loaded.append(CacheFeed::readPayload<ZelTracksQuery>(task).library.id);
            if (task->taskType == ttGetLibrary)
                recordAsked = CacheFeed::readPayload<qint64>(task);
        }
        std::sort(loaded.begin(), loaded.end());
        QCOMPARE(loaded, (QList<qint64> { 1, 5 }));
        QCOMPARE(recordAsked, qint64(5));
        fixture.addLibrary(library(5, "Folk"));
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Jazz", "Folk" }));

        // Without any page only the error is logged.
        LogCapture log;
        fixture.area.removeAllTabs();
        fixture.area.refreshLibraries({ 1 });
        QVERIFY(log.errors().contains(
            QStringLiteral("WTF in ZelLibraryWidget::refreshLibraries: m_pages.isEmpty()")));
    }

    // Tracks the server reports removed while it adds files (files moved
    // into another library) leave every page's rows at once: the album's
    // row counts the tracks left, once the tracks asked for came back.
    void tracksReportedRemovedLeaveTheRows()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        LibraryArea fixture({ library(1, "Jazz") });
        const TracksFeed::Library tracks = smallLibrary(1);
        ZelLibraryPageWidget *page = fixture.showFilledTab(1, tracks);
        QVERIFY(page);
        QCOMPARE(page->categoryType(), int(ctAlbums));
        const qint64 albumId = tracks.tracks.at(trackOf(1, 1) - 1).idAlbum;
        const auto albumRows = [page, albumId] {
            QAbstractItemModel *model = page->trackModel();
            QList<qint64> ids;
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex album = model->index(row, 0);
                if (album.data(TrackTreeItem::RoleId).toLongLong() != albumId)
                    continue;
                for (int track = 0; track < model->rowCount(album); ++track)
                    ids.append(model->index(track, 0, album).data(TrackTreeItem::RoleId).toLongLong());
            }
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QList<qint64> album;
        for (int number = 1; number <= 6; ++number)
            album.append(trackOf(1, number));
        QCOMPARE(albumRows(), album);

        fixture.requests.mark();
        fixture.area.reloadTracks({}, { trackOf(1, 2) });
        const ZelTaskPtr asked = fixture.lastRequest(ttGetTracksByIds);
        QVERIFY(asked);
        LibraryArea::reply(asked, ttGetTracksByIds, payloadOf(QList<ZelFullTrackInfo>()));
        album.removeOne(trackOf(1, 2));
        QTRY_COMPARE(albumRows(), album);
    }

    // After the server reported a library removed, each tab still acts on
    // its own library: closing asks about and removes that one, a double
    // click renames that one, and it keeps its own column state.
    void tabsKeepTheirLibrariesAfterARemoval()
    {
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock"), library(3, "Blues") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.area.removeLibraries({ 1 });
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Rock", "Blues" }));

        // A refresh of Rock reloads the Rock page (and the Master List).
        QSignalSpy rockReset(fixture.area.pages().at(1)->trackModel(), &QAbstractItemModel::modelReset);
        QSignalSpy bluesReset(fixture.area.pages().at(2)->trackModel(), &QAbstractItemModel::modelReset);
        fixture.area.refreshLibraries({ 2 });
        QCOMPARE(rockReset.size(), 1);
        QCOMPARE(bluesReset.size(), 0);

        // The rename dialog opens on Rock and its name goes to Rock.
        QTest::mouseDClick(fixture.area.tabBar(), Qt::LeftButton, Qt::NoModifier,
            fixture.area.tabBar()->tabRect(1).center());
        ZelLibraryPageWidget *rock = fixture.area.pages().at(1);
        QVERIFY(rock->renameDialog());
        auto *edit = rock->renameDialog()->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("Rock"));
        fixture.requests.mark();
        edit->setText(QStringLiteral("Hard Rock"));
        ModalAnswerer answerer;
        QTest::mouseClick(
            rock->renameDialog()->findChild<QPushButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
        const ZelTaskPtr renamed = fixture.lastRequest(ttUpdateLibrary);
        QVERIFY(renamed);
        QCOMPARE(CacheFeed::readPayload<ZelLibrary>(renamed).id, qint64(2));
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Hard Rock", "Blues" }));

        // Closing the Blues tab asks about Blues and removes Blues.
        fixture.requests.mark();
        answerer.clickButton(QStringLiteral("OK"));
        fixture.clickCloseButton(2);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Delete library \"Blues\""));
        const ZelTaskPtr removed = fixture.lastRequest(ttRemoveLibrary);
        QVERIFY(removed);
        QCOMPARE(CacheFeed::readPayload<ZelLibrary>(removed).id, qint64(3));
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Hard Rock" }));
        QCOMPARE(fixture.pageLibraryIds(), (QList<qint64> { -1, 2 }));
    }

    // A server report takes the first library's tab away while the user
    // looks at the question for the second: OK deletes the second library,
    // never the third, whose tab now sits at the index that was closed.
    void deletionFollowsTheLibraryAsked()
    {
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock"), library(3, "Blues") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.requests.mark();
        ModalAnswerer answerer;
        answerer.handle([&fixture](QWidget *box) {
            fixture.area.removeLibraries({ 1 });
            QAbstractButton *ok = ModalAnswerer::findButton(box, QStringLiteral("OK"));
            QVERIFY(ok);
            ok->click();
        });
        fixture.clickCloseButton(2);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Delete library \"Rock\""));

        QList<qint64> removed;
        for (const ZelTaskPtr &task : fixture.requests.all()) {
            if (task->taskType == ttRemoveLibrary)
                removed.append(CacheFeed::readPayload<ZelLibrary>(task).id);
        }
        QCOMPARE(removed, QList<qint64> { 2 });
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Blues" }));
        QCOMPARE(fixture.pageLibraryIds(), (QList<qint64> { -1, 3 }));
        QVERIFY(fixture.pagesInStep());
    }

    // The rename dialog stays open while a server report takes an earlier
    // tab away: the new name goes to the library the dialog was opened for,
    // on its tab and in the model.
    void renameFollowsTheLibraryAsked()
    {
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock"), library(3, "Blues") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QTest::mouseDClick(fixture.area.tabBar(), Qt::LeftButton, Qt::NoModifier,
            fixture.area.tabBar()->tabRect(2).center());
        ZelLibraryPageWidget *rock = fixture.area.pages().at(2);
        QVERIFY(rock->renameDialog());
        auto *edit = rock->renameDialog()->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("Rock"));

        fixture.area.removeLibraries({ 1 });
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Rock", "Blues" }));
        fixture.requests.mark();
        edit->setText(QStringLiteral("Hard Rock"));
        QTest::mouseClick(
            rock->renameDialog()->findChild<QPushButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);

        const ZelTaskPtr renamed = fixture.lastRequest(ttUpdateLibrary);
        QVERIFY(renamed);
        QCOMPARE(CacheFeed::readPayload<ZelLibrary>(renamed).id, qint64(2));
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Hard Rock", "Blues" }));
        QStringList names;
        for (const ZelLibrary &each : fixture.model.libraries())
            names.append(each.Name);
        QCOMPARE(names, (QStringList { "Jazz", "Hard Rock", "Blues" }));
    }

    void busyRefusesDestructiveActions_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("delete") << false;
        QTest::newRow("merge") << true;
    }

    // While a server job runs, deleting and merging are refused with the
    // waiting message, also on a tab added meanwhile, whose page refuses
    // rescans too.
    void busyRefusesDestructiveActions()
    {
        QFETCH(bool, merge);

        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.area.setRescanAllowed(false);
        fixture.addLibrary(library(3, "Blues"));
        QVERIFY(!fixture.area.isRescanAllowed());
        QVERIFY(!fixture.area.pages().last()->isRescanAllowed());
        fixture.requests.mark();

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        if (merge)
            dragTab(fixture.area.tabBar(), 3, 1);
        else
            fixture.clickCloseButton(3);
        // Told without a loop inside the drop or the click.
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().text, busyText);
        QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Jazz", "Rock", "Blues" }));
        QVERIFY(fixture.requests.all().isEmpty());

        // Once the job ends, the new page's rescan works again.
        fixture.area.setRescanAllowed(true);
        QVERIFY(fixture.area.pages().last()->isRescanAllowed());
    }

    // Dropping a library's tab on another asks the server to add the
    // dragged library's folder to the target library.
    void tabDroppedOnAnotherMerges()
    {
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock"), library(3, "Blues") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.requests.mark();
        dragTab(fixture.area.tabBar(), 3, 1);
        const ZelTaskPtr request = fixture.requests.last();
        QCOMPARE(request->taskType, int(ttAddTracks));
        QCOMPARE(request->listenerId, fixture.area.tracksCache()->listenerId());
        QStringList paths;
        ZelLibrary target;
        bool move = true;
        QDataStream stream(request->payload());
        stream.setVersion(ZEL_STREAM_VERSION);
        stream >> paths >> target >> move;
        QCOMPARE(paths, QStringList { "/music/Blues" });
        QCOMPARE(target.id, qint64(1));
        QCOMPARE(target.Name, QStringLiteral("Jazz"));
        QVERIFY(!move);
        // The dragged library stays.
        QCOMPARE(fixture.tabTexts().size(), 4);
    }

    void strangeMoves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("from empty bar space") << -1 << 1;
        QTest::newRow("onto itself") << 2 << 2;
        QTest::newRow("past the last tab") << 1 << 3;
        QTest::newRow("from past the last tab") << 5 << 0;
    }

    // A tab drag that did not start on a tab is turned away.
    void strangeMoves()
    {
        QFETCH(int, from);
        QFETCH(int, to);

        LogCapture log;
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.requests.mark();
        // The bar reports it as it saw it.
        emit fixture.area.tabBar()->tabMoveRequested(from, to);
        QVERIFY(log.contains(QStringLiteral("Strange from and to values")));
        QVERIFY(fixture.requests.all().isEmpty());
    }

    void columnStateReachesTheOtherPages_data()
    {
        QTest::addColumn<int>("senderTab");
        QTest::addColumn<qlonglong>("senderLibrary");
        QTest::addColumn<QList<bool>>("reached");

        QTest::newRow("from library 7") << 1 << qlonglong(7) << QList<bool> { true, false, true };
        // The Master List's id -1 leaves out the Master List.
        QTest::newRow("from the master list") << 0 << qlonglong(-1) << QList<bool> { false, true, true };
    }

    // A page that moved a column sends its view state; every page of
    // another library takes it, the sender's own does not.
    void columnStateReachesTheOtherPages()
    {
        QFETCH(int, senderTab);
        QFETCH(qlonglong, senderLibrary);
        QFETCH(QList<bool>, reached);

        LibraryArea fixture({ library(7, "Jazz"), library(8, "Rock") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        const QList<ZelLibraryPageWidget *> pages = fixture.area.pages();
        const int composer = columnOfRole(pages.first()->categoryType(), TrackTreeItem::RoleComposer);
        QVERIFY(composer > 0);
        for (ZelLibraryPageWidget *page : pages)
            QVERIFY(!page->trackView()->isColumnHidden(composer));

        ZelLocationInfo info;
        info.columnShown.insert(TrackTreeItem::RoleComposer, false);
        emit pages.at(senderTab)->changedLocationInfo(info, pages.first()->categoryType(), senderLibrary);
        QList<bool> hidden;
        for (ZelLibraryPageWidget *page : pages)
            hidden.append(page->trackView()->isColumnHidden(composer));
        QCOMPARE(hidden, reached);
    }

    // A cut moves the files it names when they are pasted into a library.
    // Files another program put on the clipboard after the cut were copied
    // there by the user: pasting them copies them, it does not take them
    // away from where they are.
    void pasteAfterTheClipboardChangedCopies()
    {
        LibraryArea fixture({ library(7, "Jazz") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.area.setCurrentTab(1);
        QCOMPARE(fixture.area.currentPage(), fixture.area.pages().at(1));
        fixture.area.doCut();

        auto *data = new QMimeData;
        data->setUrls({ QUrl::fromLocalFile(QStringLiteral("/elsewhere/Song.flac")) });
        QApplication::clipboard()->setMimeData(data);
        CacheFeed::Requests requests;
        fixture.area.doPaste();
        QCOMPARE(requests.types(), QList<int> { ttAddTracks });
        QDataStream stream(requests.last()->payload());
        stream.setVersion(ZEL_STREAM_VERSION);
        QStringList paths;
        ZelLibrary target;
        bool move = true;
        stream >> paths >> target >> move;
        QCOMPARE(paths, QStringList { QStringLiteral("/elsewhere/Song.flac") });
        QCOMPARE(target.id, qint64(7));
        QVERIFY(!move);
    }

    // The rescan button on a tab and the menu's rescan both rescan that
    // library, unless a server job runs.
    void rescans_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("tab button") << true << true;
        QTest::newRow("menu command") << false << true;
        QTest::newRow("tab button while busy") << true << false;
        QTest::newRow("menu command while busy") << false << false;
    }

    void rescans()
    {
        QFETCH(bool, byButton);
        QFETCH(bool, allowed);

        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.area.setRescanAllowed(allowed);
        fixture.requests.mark();
        ModalAnswerer answerer;
        if (!allowed)
            answerer.clickButton(QStringLiteral("OK"));
        if (byButton) {
            QWidget *button = fixture.area.tabBar()->tabButton(2, QTabBar::LeftSide);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        } else {
            fixture.area.setCurrentTab(2);
            fixture.area.rescanCurrentLibrary();
        }
        if (allowed) {
            const ZelTaskPtr request = fixture.lastRequest(ttRescanLibrary);
            QVERIFY(request);
            QCOMPARE(CacheFeed::readPayload<ZelLibrary>(request).id, qint64(2));
            QVERIFY(answerer.seen().isEmpty());
        } else {
            // Told without a loop inside the tab's button.
            QVERIFY(answerer.seen().isEmpty());
            QVERIFY(answerer.waitForAnswered(1));
            QCOMPARE(answerer.seen().first().text, busyText);
            QVERIFY(!fixture.lastRequest(ttRescanLibrary));
        }
    }

    // The link is lost: the tabs go, the tracks cache empties and forgets
    // the requests whose replies will not come (their wait cursors go).
    void linkLost()
    {
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.feedTracks(smallLibrary(1));
        fixture.area.doRefreshTracks();
        QVERIFY(ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::AllTracksContainer));
        fixture.area.clearLibraries(ZelLibraryWidget::Reconnection::UnderWay);
        QCOMPARE(fixture.area.tabBar()->count(), 0);
        QVERIFY(fixture.area.pages().isEmpty());
        QCOMPARE(fixture.area.tracksCache()->trackCount(), 0);
        QVERIFY(!ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::AllTracksContainer));
    }

    // The tabs are made anew while the tag editor runs over a page: after a
    // reload of the libraries, or the link lost and made again by itself,
    // the same library comes back, and the editor stays open with what the
    // user typed and goes on over the library's new page; until then Accept
    // applies nothing, and the editor says what it waits for. A library that
    // is really gone closes it, and the user is told why; so does a link
    // lost with no reconnect under way, as the user has to press Connect,
    // which the modal editor holds back. Returning from the editor touches
    // nothing of the pages that went (an AddressSanitizer build tells).
    void tagEditorAcrossARebuild_data()
    {
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<bool>("reconnecting");
        QTest::addColumn<QList<ZelLibrary>>("librariesAfter");
        QTest::addColumn<bool>("kept");

        const QList<ZelLibrary> same { library(1, "Jazz"), library(2, "Rock") };
        QTest::newRow("reconnect with the tag editor open") << true << true << same << true;
        QTest::newRow("libraries reloaded with the tag editor open") << false << false << same << true;
        QTest::newRow("reconnect, the library gone")
            << true << true << QList<ZelLibrary> { library(2, "Rock") } << false;
        QTest::newRow("libraries reloaded, the library gone")
            << false << false << QList<ZelLibrary> { library(2, "Rock") } << false;
        QTest::newRow("link lost with no reconnect under way") << true << false << same << false;
    }

    void tagEditorAcrossARebuild()
    {
        QFETCH(bool, linkLost);
        QFETCH(bool, reconnecting);
        QFETCH(QList<ZelLibrary>, librariesAfter);
        QFETCH(bool, kept);
        const PagesOpenOn pages({ -1, 1 }, ctAllTracks, QStringLiteral(" !!All Tracks"));
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock") });
        QPointer<ZelLibraryPageWidget> page = fixture.showFilledTab(1, smallLibrary(1));
        QVERIFY(page);
        const QModelIndex row = page->trackModel()->index(0, 0);
        const qint64 trackId = row.data(TrackTreeItem::RoleId).toLongLong();
        page->trackView()->selectionModel()->select(
            row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        auto *editor = fixture.area.findChild<ZelEditTagsWidget *>();
        QVERIFY(editor);

        // The editor's value lists asked since the last call, answered
        // (empty).
        qsizetype answeredUpTo = 0;
        const auto answerLists = [&] {
            const QList<ZelTaskPtr> tasks = fixture.requests.all();
            for (; answeredUpTo < tasks.size(); ++answeredUpTo) {
                const ZelTaskPtr &task = tasks.at(answeredUpTo);
                if (task->taskType == ttGetDbItems && task->listenerId == editor->listenerId())
                    LibraryArea::reply(task, ttGetDbItems,
                        payloadOf(CacheFeed::readPayload<ZelDbItemsQuery>(task), quint32(0)));
            }
        };
        CacheFeed::Requests sent;
        ModalAnswerer answerer;
        bool openAfterTheLoss = false;
        bool sentWhileWaiting = true;
        // What the line above the buttons said while the lists came, while
        // the page was away, and once the edit could be applied.
        QStringList said;
        const auto edit = [&](QWidget *window) {
            auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
            auto *title = window->findChild<QComboBox *>(QStringLiteral("nameComboBox"));
            auto *status = window->findChild<QLabel *>(QStringLiteral("statusLabel"));
            QVERIFY(status);
            const auto saying = [status] { return status->isVisible() ? status->text() : QString(); };
            QVERIFY(!accept->isEnabled());
            said.append(saying());
            answerLists();
            QTRY_VERIFY(accept->isEnabled());
            title->setEditText(QStringLiteral("Kept"));
            if (linkLost) {
                fixture.area.clearLibraries(reconnecting ? ZelLibraryWidget::Reconnection::UnderWay
                                                         : ZelLibraryWidget::Reconnection::None);
                QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 30000);
                openAfterTheLoss = window->isVisible();
                if (!reconnecting)
                    return;
                // Nothing can be applied until the page is back.
                QVERIFY(!accept->isEnabled());
                said.append(saying());
                QMetaObject::invokeMethod(window, "accept");
                sentWhileWaiting = sent.types().contains(ttUpdateTracks);
            }
            fixture.resetTo(librariesAfter);
            if (!kept)
                return;
            if (!linkLost)
                openAfterTheLoss = window->isVisible();
            QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 30000);
            QCOMPARE(title->currentText(), QStringLiteral("Kept"));
            // The lists are asked again with the libraries.
            answerLists();
            QTRY_VERIFY(accept->isEnabled());
            said.append(saying());
            accept->click();
        };
        answerer.handle([&](QWidget *window) {
            edit(window);
            // A check that failed inside the editor left it open.
            if (QTest::currentTestFailed() && window->isVisible())
                QMetaObject::invokeMethod(window, "cancel");
        });
        if (!kept)
            answerer.clickButton(QStringLiteral("OK"));
        page->showTagEditor();
        QVERIFY(answerer.waitForAnswered(kept ? 1 : 2));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelEditTagsWidget"));
        QTRY_VERIFY(!editor->isVisible());
        QVERIFY(page.isNull());
        if (linkLost) {
            QCOMPARE(openAfterTheLoss, reconnecting);
            if (reconnecting)
                QVERIFY(!sentWhileWaiting);
        }
        QList<ZelFullTrackInfo> updated;
        for (const ZelTaskPtr &task : sent.all()) {
            if (task->taskType == ttUpdateTracks)
                updated += CacheFeed::readPayload<QList<ZelFullTrackInfo>>(task);
        }
        const QString loading = QStringLiteral("Loading from the server...");
        if (!kept) {
            QCOMPARE(answerer.seen().at(1).text,
                linkLost && !reconnecting
                    ? QStringLiteral("The connection to the server was lost; your changes in the tag editor "
                                     "were not applied")
                    : QStringLiteral("The library was removed; your changes in the tag editor were not "
                                     "applied"));
            QVERIFY(updated.isEmpty());
            QCOMPARE(said.first(), loading);
            return;
        }
        QVERIFY(openAfterTheLoss);
        QCOMPARE(said,
            linkLost ? (QStringList { loading, QStringLiteral("Waiting for the server..."), QString() })
                     : (QStringList { loading, QString() }));
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first().track.id, trackId);
        QCOMPARE(updated.first().track.Title, QStringLiteral("Kept"));
    }

    // Right and double clicks on the Master List tab open nothing.
    void masterListTabOpensNothing()
    {
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.requests.mark();
        ModalAnswerer answerer;
        const QPoint master = fixture.area.tabBar()->tabRect(0).center();
        QTest::mouseClick(fixture.area.tabBar(), Qt::RightButton, Qt::NoModifier, master);
        QTest::mouseDClick(fixture.area.tabBar(), Qt::LeftButton, Qt::NoModifier, master);
        QCoreApplication::processEvents();
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(!fixture.area.pages().first()->renameDialog());
        QVERIFY(fixture.requests.all().isEmpty());
        // Without a tab the menu commands do nothing.
        fixture.area.removeAllTabs();
        fixture.area.doColomunsMenu();
        fixture.area.doShowTagEdit();
        QVERIFY(answerer.seen().isEmpty());
    }

    // A right click on a library's tab opens its summary, which asks the
    // server for that library's figures.
    void libraryTabRightClickOpensSummary()
    {
        LibraryArea fixture({ library(1, "Jazz"), library(2, "Rock") });
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.requests.mark();
        ModalAnswerer answerer;
        answerer.handle([](QWidget *window) { window->close(); });
        QTest::mouseClick(fixture.area.tabBar(), Qt::RightButton, Qt::NoModifier,
            fixture.area.tabBar()->tabRect(2).center());
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelLibrarySummaryDialog"));
        const ZelTaskPtr request = fixture.lastRequest(ttGetLibrariesInfoSummary);
        QVERIFY(request);
        QCOMPARE(CacheFeed::readPayload<qint64>(request), qint64(2));
    }

    // Busy counter

    // Each begun load counts up and shows progress; each announced load
    // counts down, never below 0, and progress stops at 0. An update of
    // tracks ends its own progress.
    void busyCounter()
    {
        LogCapture log;
        LibraryArea fixture({});
        ZelAllTracksContainer *cache = fixture.area.tracksCache();
        QSignalSpy starts(&fixture.area, &ZelLibraryWidget::startProgress);
        QSignalSpy stops(&fixture.area, &ZelLibraryWidget::stopProgress);

        emit cache->beginResetTracks();
        emit cache->beginResetTracks();
        QCOMPARE(fixture.area.busyCount(), 2);
        emit cache->updateList(1, ZelLibrary());
        emit cache->updateList(1, ZelLibrary());
        emit cache->updateList(1, ZelLibrary());
        QCOMPARE(starts.size(), 2);
        QCOMPARE(stops.size(), 1);
        QCOMPARE(fixture.area.busyCount(), 0);
        QCOMPARE(log.count(QStringLiteral("m_busyCount == 0")), 1);
        QCOMPARE(log.count(QStringLiteral("ZelLibraryWidget::increaseBusyCount()")), 2);
        QCOMPARE(log.count(QStringLiteral("ZelLibraryWidget::decreaseBusyCount()")), 3);

        // An update reply of the server: begun and ended by the cache.
        const TracksFeed::Library tracks = smallLibrary(1);
        fixture.feedTracks(tracks);
        starts.clear();
        stops.clear();
        TracksFeed::feedUpdatedTracks(*cache, { tracks.fullTrack(0) });
        QCOMPARE(starts.size(), 1);
        QCOMPARE(stops.size(), 1);
        QCOMPARE(fixture.area.busyCount(), 0);

        // A reset of the model puts the counter back to 0 without a signal.
        emit cache->beginResetTracks();
        stops.clear();
        fixture.resetTo({});
        QCOMPARE(fixture.area.busyCount(), 0);
        QCOMPARE(stops.size(), 0);
    }

    // Fan-out

    void addedTracksNeedingEmbedding_data()
    {
        QTest::addColumn<QList<bool>>("needUpdate");
        QTest::addColumn<int>("embedSignals");
        QTest::newRow("two of three") << QList<bool> { true, false, true } << 1;
        QTest::newRow("none") << QList<bool> { false, false, false } << 0;
    }

    void addedTracksNeedingEmbedding()
    {
        QFETCH(QList<bool>, needUpdate);
        QFETCH(int, embedSignals);

        LibraryArea fixture({ library(1, "Jazz") });
        const TracksFeed::Library tracks = smallLibrary(1);
        fixture.feedTracks(tracks);
        QSignalSpy embeds(&fixture.area, &ZelLibraryWidget::someTrackNeedsToEmbed);
        QList<ZelTrack> added;
        for (int i = 0; i < needUpdate.size(); ++i) {
            ZelTrack track = tracks.tracks.at(i);
            track.NeedToUpdate = needUpdate.at(i);
            added.append(track);
        }
        emit fixture.area.tracksCache()->addTracks(added, false);
        QCOMPARE(embeds.size(), embedSignals);
    }

    // The area goes while every page's table is being filled from the
    // tracks cache: the pages go before the caches they read.
    void destroyedWhileThePagesFill()
    {
        openPagesOn({ -1, 1, 2 }, ctAllTracks, QStringLiteral(" !!All Tracks"));
        auto fixture
            = std::make_unique<LibraryArea>(QList<ZelLibrary> { library(1, "Jazz"), library(2, "Rock") });
        fixture->area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture->area));
        fixture->feedTracks(TracksFeed::syntheticLibrary(20000, 1600, 2));
        QCOMPARE(fixture->area.tracksCache()->trackCount(), 20000);
        fixture.reset();
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
    }

    // The search box

    void typedBurstIsOnePass_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a title") << QStringLiteral("Track 1");
        QTest::newRow("letter case") << QStringLiteral("tRACK 4");
        QTest::newRow("an album") << QStringLiteral("Album 3");
        QTest::newRow("an artist") << QStringLiteral("Artist 5");
        QTest::newRow("a composer") << QStringLiteral("Composer 2");
        QTest::newRow("a genre") << QStringLiteral("Genre 2.1");
        QTest::newRow("nothing matches") << QStringLiteral("no such name");
    }

    // Keys typed faster than the table is filtered give the page shown one
    // pass, with the last text, and the rows and order one pass with that
    // text gives; the page behind its tab is left alone meanwhile.
    void typedBurstIsOnePass()
    {
        QFETCH(QString, typed);
        SearchedArea searched;
        QVERIFY(searched.filled());
        QSignalSpy shownPasses(searched.model(0), &QAbstractItemModel::modelReset);
        QSignalSpy hiddenPasses(searched.model(1), &QAbstractItemModel::modelReset);

        QVERIFY(searched.type(typed, typed));
        QCOMPARE(shownPasses.count(), 1);
        QCOMPARE(hiddenPasses.count(), 0);
        QCOMPARE(searched.model(0)->filterText(), typed);
        const QList<QPair<int, qint64>> rows = shownRows(searched.model(0));
        QCOMPARE(rows, rowsOfOnePass(searched.model(0), typed));

        // Cleared the same way: one pass, every row back.
        shownPasses.clear();
        QVERIFY(searched.type(QString(), QString()));
        QCOMPARE(shownPasses.count(), 1);
        QCOMPARE(hiddenPasses.count(), 0);
        QCOMPARE(shownRows(searched.model(0)), rowsOfOnePass(searched.model(0), QString()));
    }

    // A page behind its tab takes the box's latest text when its tab is
    // chosen, before it is drawn, in one pass; a page that has it already
    // is not filtered again.
    void hiddenPageTakesTheLatestTextWhenShown()
    {
        SearchedArea searched;
        QVERIFY(searched.filled());
        QVERIFY(searched.type(QStringLiteral("Album"), QStringLiteral("Album")));
        QVERIFY(searched.type(QStringLiteral(" 3"), QStringLiteral("Album 3")));
        QSignalSpy shownPasses(searched.model(0), &QAbstractItemModel::modelReset);
        QSignalSpy hiddenPasses(searched.model(1), &QAbstractItemModel::modelReset);
        QCOMPARE(searched.model(1)->filterText(), QString());

        searched.fixture.area.setCurrentTab(1);
        QCOMPARE(hiddenPasses.count(), 1);
        QCOMPARE(searched.model(1)->filterText(), QStringLiteral("Album 3"));
        const QList<QPair<int, qint64>> rows = shownRows(searched.model(1));
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows, rowsOfOnePass(searched.model(1), QStringLiteral("Album 3")));

        // Cleared while the library's page is shown, the master list takes
        // the empty text when it is shown again.
        hiddenPasses.clear();
        QVERIFY(searched.type(QString(), QString()));
        QCOMPARE(searched.model(0)->filterText(), QStringLiteral("Album 3"));
        searched.fixture.area.setCurrentTab(0);
        QCOMPARE(searched.model(0)->filterText(), QString());
        QCOMPARE(shownPasses.count(), 1);
        QCOMPARE(shownRows(searched.model(0)), rowsOfOnePass(searched.model(0), QString()));
        searched.fixture.area.setCurrentTab(1);
        QCOMPARE(hiddenPasses.count(), 1);
    }

    // The play queue

    void itemsBecomeEntries_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<QList<QList<qint64>>>("entries");
        QTest::addColumn<QList<bool>>("radio");

        const qint64 a3 = trackOf(7, 3), a4 = trackOf(7, 4), a6 = trackOf(7, 6);
        QTest::newRow("run, single, station")
            << Items { { a3, 2 }, { a4, 2 }, { a6, 2 }, { 12, 3 } }
            << QList<QList<qint64>> { { a3, a4 }, { a6 }, {} } << QList<bool> { false, false, true };
        QTest::newRow("another album breaks the run")
            << Items { { trackOf(7, 1), 2 }, { trackOf(6, 2), 2 }, { trackOf(7, 2), 2 } }
            << QList<QList<qint64>> { { trackOf(7, 1) }, { trackOf(6, 2) }, { trackOf(7, 2) } }
            << QList<bool> { false, false, false };
        QTest::newRow("unknown kind and negative id skipped") << Items { { a3, 2 }, { 5, 9 }, { -4, 2 },
            { a4, 2 } } << QList<QList<qint64>> { { a3, a4 } } << QList<bool> { false };
        QTest::newRow("unknown ids yield nothing")
            << Items { { 9999, 2 }, { 777, 3 } } << QList<QList<qint64>>() << QList<bool>();
        // Track number 0 and album 0 (below, made so) never join.
        QTest::newRow("track number 0")
            << Items { { trackOf(5, 1), 2 }, { trackOf(5, 2), 2 } }
            << QList<QList<qint64>> { { trackOf(5, 1) }, { trackOf(5, 2) } } << QList<bool> { false, false };
        QTest::newRow("album 0") << Items { { trackOf(4, 1), 2 }, { trackOf(4, 2), 2 } }
                                 << QList<QList<qint64>> { { trackOf(4, 1) }, { trackOf(4, 2) } }
                                 << QList<bool> { false, false };
    }

    // Consecutive tracks of one album join into one entry; a station stands
    // alone; unknown ids and kinds are left out.
    void itemsBecomeEntries()
    {
        QFETCH(Items, items);
        QFETCH(QList<QList<qint64>>, entries);
        QFETCH(QList<bool>, radio);

        LibraryArea fixture({ library(1, "Jazz") });
        TracksFeed::Library tracks = smallLibrary(1);
        // Album 5's first track numbered 0; album 4's tracks on album 0.
        tracks.tracks[trackOf(5, 1) - 1].TrackNumber = 0;
        for (const int number : { 1, 2 }) {
            tracks.tracks[trackOf(4, number) - 1].idAlbum = 0;
            tracks.links[trackOf(4, number) - 1].idAlbum = 0;
        }
        fixture.feedTracks(tracks);
        QVERIFY(fixture.feedRadios({ station(12) }));

        const QList<Entry> result = fixture.area.convertTrackIdsToEnteriesConsideringGapless(items);
        QCOMPARE(result.size(), entries.size());
        for (int i = 0; i < result.size(); ++i) {
            QCOMPARE(result.at(i).isRadio(), radio.at(i));
            if (radio.at(i))
                QCOMPARE(result.at(i).currentTrackId(), qint64(12));
            else
                QCOMPARE(result.at(i).trackIds(), entries.at(i));
        }
        // The queue offers them track by track: kind 1 a track, 2 a station.
        fixture.area.setActiveRenderer(localRenderer());
        fixture.area.addEnteriesToPlaybackList(result, 0);
        Items offered;
        for (int i = 0; i < result.size(); ++i) {
            for (const qint64 id : result.at(i).trackIds())
                offered.append(qMakePair(qlonglong(id), 1));
            if (radio.at(i))
                offered.append(qMakePair(qlonglong(12), 2));
        }
        QCOMPARE(fixture.area.queueItems(), offered);
        QCOMPARE(fixture.area.playingItems(), offered);
    }

    void trackPaths_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("suffix");

        QTest::newRow("flac, transcoding off") << "Low Tide.flac" << false << false << 0 << ".0.track.flac";
        QTest::newRow("flac, transcoding on") << "Low Tide.flac" << false << true << 0 << ".1.track.wav";
        QTest::newRow("no dot") << "LowTide" << false << false << 0 << ".0.track.LowTide";
        QTest::newRow("two dots") << "a.b.FLAC" << false << false << 0 << ".0.track.FLAC";
        QTest::newRow("second of four gapless") << "Low Tide.flac" << true << false << 1 << ".3.track.wav";
        QTest::newRow("last of four gapless") << "Low Tide.flac" << true << true << 3 << ".1.track.wav";
        // Characters that end or change a URL path are encoded.
        QTest::newRow("hash in extension") << "odd.fl#ac" << false << false << 0 << ".0.track.fl%23ac";
        QTest::newRow("query and percent") << "odd.m?4%a" << false << false << 0 << ".0.track.m%3F4%25a";
    }

    // The media server's address of the current track: the track's id, the
    // number of tracks the stream holds (0 for the file as it is), and the
    // form it is sent in.
    void trackPaths()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, gapless);
        QFETCH(bool, transcoding);
        QFETCH(int, current);
        QFETCH(QString, suffix);

        LibraryArea fixture({ library(1, "Jazz") });
        TracksFeed::Library tracks = smallLibrary(1);
        // Album 2's four first tracks make one run.
        QList<qint64> run;
        for (int number = 1; number <= 4; ++number) {
            run.append(trackOf(2, number));
            tracks.tracks[run.last() - 1].FileName = fileName;
        }
        if (gapless)
            tracks.albums[1].Gapless = 1;
        fixture.feedTracks(tracks);
        fixture.area.setTranscoding(transcoding);
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        QCOMPARE(fixture.area.getCurrentTrackPath(renderer), QStringLiteral("No tab selected"));

        const QList<Entry> entries = gapless
            ? fixture.area.convertTrackIdsToEnteriesConsideringGapless(tracksOf(run))
            : fixture.area.convertTrackIdsToEnteriesConsideringGapless(tracksOf({ run.first() }));
        QCOMPARE(entries.size(), 1);
        fixture.area.addEnteriesToPlaybackList(entries, 0);
        fixture.area.setCurrentTrackNumber(current);
        const qint64 id = fixture.area.getCurrentTrackEntery(renderer).currentTrackId();
        QCOMPARE(
            fixture.area.getCurrentTrackPath(renderer), QStringLiteral(" !!All Tracks/%1").arg(id) + suffix);
    }

    // A station's address is its own; an unknown station or track gives the
    // failure text.
    void stationPath()
    {
        LibraryArea fixture({});
        QVERIFY(fixture.feedRadios({ station(12) }));
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        Entry entry;
        entry.initAsRadio(12);
        fixture.area.addEnteriesToPlaybackList({ entry }, 0);
        QCOMPARE(fixture.area.getCurrentTrackPath(renderer), station(12).Url);
        fixture.area.clearPlaybackList();
        entry.initAsRadio(13);
        fixture.area.addEnteriesToPlaybackList({ entry }, 0);
        QCOMPARE(fixture.area.getCurrentTrackPath(renderer), QStringLiteral("No tab selected"));
        // Nor has a track the cache does not hold.
        fixture.area.clearPlaybackList();
        Entry track;
        track.initAsTrack(9999, 1, 1);
        fixture.area.addEnteriesToPlaybackList({ track }, 0);
        QCOMPARE(fixture.area.getCurrentTrackPath(renderer), QStringLiteral("No tab selected"));
    }

    void currentTrackInfo_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("runLeft");
        QTest::addColumn<bool>("transcodingSignal");
        QTest::newRow("single track") << 0 << 1 << true;
        QTest::newRow("second of a run of three") << 1 << 2 << true;
        QTest::newRow("station") << 2 << 0 << false;
    }

    // The record of what is current: a track with the number of tracks
    // left in its entry, or a station as a record of its own.
    void currentTrackInfo()
    {
        QFETCH(int, kind);
        QFETCH(int, runLeft);
        QFETCH(bool, transcodingSignal);

        LibraryArea fixture({ library(1, "Jazz") });
        fixture.feedTracks(smallLibrary(1));
        ZelRadioInfo info;
        info.idRadio = 12;
        info.Bitrate = 127.9;
        info.Description = QStringLiteral("Late jazz");
        QVERIFY(fixture.feedRadios({ station(12, "Harbour FM") }, { info }));
        fixture.area.setTranscoding(true);
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        Items items;
        if (kind == 0)
            items = tracksOf({ trackOf(3, 1) });
        else if (kind == 1)
            items = tracksOf({ trackOf(3, 1), trackOf(3, 2), trackOf(3, 3) });
        else
            items = { { 12, 3 } };
        fixture.area.addEnteriesToPlaybackList(
            fixture.area.convertTrackIdsToEnteriesConsideringGapless(items), 0);
        fixture.area.setCurrentTrackNumber(kind == 1 ? 1 : 0);
        QSignalSpy transcoding(&fixture.area, &ZelLibraryWidget::TranscodingStateSignal);

        const ZelFullTrackInfo record = fixture.area.getCurrentTrackInfo(renderer);
        QCOMPARE(record.track.GaplessCount, runLeft);
        QCOMPARE(transcoding.size(), 1);
        QCOMPARE(transcoding.first().first().toBool(), transcodingSignal);
        if (kind == 2) {
            QCOMPARE(record.track.id, qint64(12));
            QCOMPARE(record.track.Title, QStringLiteral("Harbour FM"));
            QCOMPARE(record.track.FileName, QStringLiteral(".radio"));
            QCOMPARE(record.track.BitsPerSample, 127u);
            QCOMPARE(record.albumArtist.Name, QStringLiteral("Late jazz"));
        } else {
            QCOMPARE(record.track.id, kind == 0 ? trackOf(3, 1) : trackOf(3, 2));
            QCOMPARE(record.album.id, qint64(3));
        }
    }

    // The server probes a new station's stream after it stored the
    // station and reports the information found; the area then asks again.
    // The station list itself is unchanged by the probe, and the stream
    // information must still be fetched and shown.
    void streamInformationReportedLaterIsShown()
    {
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.feedTracks(smallLibrary(1));
        const ZelRadio harbour = station(12, "Harbour FM");
        QVERIFY(fixture.feedRadios({ harbour }));
        ZelLibraryPageWidget *page = fixture.area.pages().first();
        const auto shownFormat = [&] {
            QAbstractItemModel *model = page->radioModel();
            const QModelIndex genre = model->index(0, 0);
            return model->index(0, 0, genre).data(ZelRadioTreeModel::RoleFormat).toString();
        };
        QCOMPARE(shownFormat(), QString());
        const qsizetype infoRequestsBefore = fixture.requests.types().count(ttGetRadioInfos);

        fixture.area.refreshRadios();
        const ZelTaskPtr listRequest = fixture.lastRequest(ttGetDbItems, ctRadios);
        QVERIFY(listRequest);
        LibraryArea::reply(listRequest, ttGetDbItems,
            payloadOf(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), QList<ZelRadio> { harbour }));
        QCOMPARE(fixture.requests.types().count(ttGetRadioInfos), infoRequestsBefore + 1);
        const ZelTaskPtr infoRequest = fixture.lastRequest(ttGetRadioInfos);
        ZelRadioInfo info;
        info.idRadio = harbour.id;
        info.MediaFormat = QStringLiteral("MP3");
        info.Bitrate = 128;
        LibraryArea::reply(infoRequest, ttGetRadioInfos, payloadOf(QList<ZelRadioInfo> { info }));
        QCOMPARE(shownFormat(), QStringLiteral("MP3"));
    }

    // Nothing queued and nothing on view: a default record, run count 0.
    void currentTrackInfoWithoutQueue()
    {
        LogCapture log;
        LibraryArea fixture({});
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        const ZelFullTrackInfo record = fixture.area.getCurrentTrackInfo(renderer);
        QCOMPARE(record.track.id, qint64(-1));
        QCOMPARE(record.track.GaplessCount, 0);
        QVERIFY(log.contains(QStringLiteral(
            "ZelLibraryWidget::getCurrentTrackInfo(): method called with empty playback queue.")));
    }

    // A renderer reporting id 0 with nothing queued: only the logs; every
    // page gets no cover and playing id 0, and no next song is forced.
    void reportedIdZeroWithEmptyQueue()
    {
        LogCapture log;
        LibraryArea fixture({ library(1, "Jazz") });
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        QSignalSpy forced(&fixture.area, &ZelPlaybackAbstractQueue::forceRendererToPlayNextSong);
        ZelFullTrackInfo reported;
        reported.track.id = 0;
        reported.track.Title = QStringLiteral("Somewhere");
        QVERIFY(fixture.area.setPlayingTrack(renderer, reported));
        QCOMPARE(forced.size(), 0);
        QVERIFY(log.contains(QStringLiteral("ZelLibraryWidget::setPlayingTrack(): id: 0")));
        QVERIFY(log.contains(
            QStringLiteral("ZelLibraryWidget::setPlayingTrack(): PlaybackQueue is empty and id < "
                           "0. Nothing can be done exept brute force.")));
    }

    void reportedTrackInRun_data()
    {
        QTest::addColumn<int>("reportedNumber");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("currentAfter");
        // The run's tracks all share one title, and the report carries the
        // playing track's numbers, as a gapless run's track list gives them.
        QTest::addColumn<bool>("equalTitles");

        QTest::newRow("next in the run, by title") << 2 << "" << false << 1 << false;
        QTest::newRow("in the run, other title") << 2 << "Another song" << true << 0 << false;
        // The playing track's title changed in the library after it was
        // handed over (or the renderer hands back a title it could not
        // carry whole): it still plays.
        QTest::newRow("the current track, other title") << 1 << "Old title" << false << 0 << false;
        QTest::newRow("next in the run, titled as the current one") << 2 << "" << false << 1 << true;
        QTest::newRow("last in the run, titled as the others") << 3 << "" << false << 2 << true;
        QTest::newRow("the current track, titled as the others") << 1 << "" << false << 0 << true;
    }

    // A renderer playing a run tells which track it reached: the queue
    // follows when the title agrees; a track ahead under another title
    // forces the next song, the current track itself does not.
    void reportedTrackInRun()
    {
        QFETCH(int, reportedNumber);
        QFETCH(QString, title);
        QFETCH(bool, forced);
        QFETCH(int, currentAfter);
        QFETCH(bool, equalTitles);

        LogCapture log;
        LibraryArea fixture({ library(1, "Jazz") });
        TracksFeed::Library tracks = smallLibrary(1);
        if (equalTitles) {
            for (int number = 1; number <= 3; ++number)
                tracks.tracks[trackOf(3, number) - 1].Title = QStringLiteral("Untitled");
        }
        fixture.feedTracks(tracks);
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        fixture.area.addEnteriesToPlaybackList(fixture.area.convertTrackIdsToEnteriesConsideringGapless(
                                                   tracksOf({ trackOf(3, 1), trackOf(3, 2), trackOf(3, 3) })),
            0);
        QSignalSpy forcedSpy(&fixture.area, &ZelPlaybackAbstractQueue::forceRendererToPlayNextSong);
        ZelFullTrackInfo reported;
        reported.track.id = trackOf(3, reportedNumber);
        reported.track.Title = title.isEmpty() ? tracks.tracks.at(reported.track.id - 1).Title : title;
        if (equalTitles) {
            reported.track.TrackNumber = tracks.tracks.at(reported.track.id - 1).TrackNumber;
            reported.track.DiscNumber = tracks.tracks.at(reported.track.id - 1).DiscNumber;
        }
        QVERIFY(fixture.area.setPlayingTrack(renderer, reported));
        QCOMPARE(forcedSpy.size(), forced ? 1 : 0);
        QCOMPARE(fixture.area.getCurrentTrackEntery(renderer).currentIndex(), currentAfter);
        QVERIFY(
            log.contains(QStringLiteral("ZelLibraryWidget::setPlayingTrack(): Found id(may be gapless). ")));
        QCOMPARE(
            log.contains(QStringLiteral("ZelLibraryWidget::setPlayingTrack(): Force Next Song!")), forced);
    }

    // Next (or Previous) with nothing to go to, no repeat set: the album's
    // last track plays on, and its row stays marked as playing.
    void stepWithNothingToGoToKeepsTheMark_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("number"); // the album's track played
        QTest::newRow("Next on the album's last track") << "trackNextButton" << 6;
        QTest::newRow("Previous on the album's first track") << "trackPreviousButton" << 1;
    }

    void stepWithNothingToGoToKeepsTheMark()
    {
        QFETCH(QString, button);
        QFETCH(int, number);
        const PagesOpenOn pages({ -1, 1 }, ctAlbums, QStringLiteral(" !!Albums"));
        // A double-click queues the album from the track chosen.
        const bool selectedOnly = ZelSettings::playSelectedSongOnly();
        ZelSettings::setPlaySelectedSongOnly(false);
        const auto restore
            = qScopeGuard([selectedOnly] { ZelSettings::setPlaySelectedSongOnly(selectedOnly); });
        LibraryArea fixture({ library(1, "Jazz") });
        ZelLibraryPageWidget *page = fixture.showFilledTab(1, smallLibrary(1));
        QVERIFY(page);
        auto *local = new FakeOutput(QStringLiteral("LocalRenderer"));
        ZelPlayControlWidget bar(new FakeOutput(QString()), local);
        bar.setPlaybackQueue(&fixture.area);
        connect(&fixture.area, &ZelLibraryWidget::startPlayingSong, &bar,
            &ZelPlayControlWidget::playSelectedSong);
        const ZelRendererDescription renderer = local->getActiveRenderer();

        // The album's track, double-clicked in its group: the album is
        // queued from it.
        const qint64 played = trackOf(1, number);
        QAbstractItemModel *model = page->trackModel();
        QModelIndex row;
        for (int album = 0; album < model->rowCount() && !row.isValid(); ++album) {
            const QModelIndex group = model->index(album, 0);
            for (int track = 0; track < model->rowCount(group); ++track) {
                if (model->index(track, 0, group).data(TrackTreeItem::RoleId).toLongLong() == played)
                    row = model->index(track, 1, group);
            }
        }
        QVERIFY(row.isValid());
        QTreeView *view = page->trackView();
        view->expand(row.parent());
        view->scrollTo(row);
        const QPoint at = view->visualRect(row).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(local->count(QStringLiteral("setTrack")), 1);
        QCOMPARE(local->callsNamed(QStringLiteral("setTrack")).first().track.track.id, played);
        QCOMPARE(fixture.area.getTracksCount(), 6);
        const int current = fixture.area.getCurrentTrackNumber();
        QCOMPARE(current, number - 1);

        // The output plays it and says so: the row is marked.
        local->media.track = local->callsNamed(QStringLiteral("setTrack")).first().track;
        local->reportState(playingState());
        QTRY_VERIFY(row.data(70).toBool());

        local->calls.clear();
        QTest::mouseClick(bar.findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(local->names(), QStringList());
        QCOMPARE(fixture.area.getCurrentTrackNumber(), current);
        QVERIFY(row.data(70).toBool());
        QCOMPARE(fixture.area.getCurrentTrackEntery(renderer).currentTrackId(), played);
    }

    // Positions are cut from the largest down, so each cut leaves the
    // positions still to cut where they were.
    void deletePlayingTracksFromTheEnd()
    {
        LibraryArea fixture({ library(1, "Jazz") });
        fixture.feedTracks(smallLibrary(1));
        fixture.area.setActiveRenderer(localRenderer());
        // Ten tracks of different albums: ten entries.
        QList<qint64> ids;
        for (int i = 1; i <= 10; ++i)
            ids.append(trackOf((i - 1) % 8 + 1, (i - 1) / 8 + 1));
        fixture.area.addEnteriesToPlaybackList(
            fixture.area.convertTrackIdsToEnteriesConsideringGapless(tracksOf(ids)), 0);
        QSignalSpy changed(&fixture.area, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal);
        fixture.area.doDeletePlayingTracks({ 5, 2, 9 });
        QList<qlonglong> expected;
        for (int i = 0; i < ids.size(); ++i) {
            if (i != 2 && i != 5 && i != 9)
                expected.append(ids.at(i));
        }
        QCOMPARE(queuedIds(fixture.area), expected);
        QVERIFY(changed.size() >= 1);

        changed.clear();
        fixture.area.doDeletePlayingTracks({});
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_MAIN(TestLibraryWidget)
#include "tst_librarywidget.moc"
