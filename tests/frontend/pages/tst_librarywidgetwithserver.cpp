// The library area against the real server on the seeded store, over the
// real link, with the real libraries model: tabs built from the server's
// libraries, and libraries deleted through the tabs' close buttons.

#include "extendedtabbar.h"
#include "frontendglobals.h"
#include "frontendlink.h"
#include "librarywidgetfixture.h"
#include "lineeditclearable.h"
#include "logcapture.h"
#include "menuchooser.h"
#include "modalanswerer.h"
#include "rowclicks.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "tracktablecolumns.h"
#include "tracktreeitem.h"
#include "windowshowwatcher.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategoriestreeview.h"
#include "zelcategorytype.h"
#include "zeledittagswidget.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zelmenuhide.h"
#include "zelplayingnowcover.h"
#include "zelplayingnowwidget.h"
#include "zelplaylist.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelrenamedialog.h"
#include "zelsourcesmodel.h"
#include "zeltaskmanager.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using LibraryWidgetFixture::localRenderer;
using LibraryWidgetFixture::queuedIds;
using LibraryWidgetFixture::tracksOf;

namespace {

// Waits until every reply to requests queued so far has been delivered: the
// link answers in order, so a request sent last answers last.
bool settle()
{
    RecordingListener marker;
    ZelTaskManager::instance()->addGetServerVersionTask(marker.listenerId());
    return marker.waitForReplies(1, 30000);
}

// The replies to everything asked so far came, the pages filled their
// tables and the shown table drew the rows. A fill that ends late (its
// thread runs at the lowest priority) ends in the same pass of the event
// loop as the wait for it, and its rows are drawn, and the draw logged, on
// a later pass.
bool tablesFilled(const ZelLibraryWidget &area)
{
    return settle() && QTest::qWaitFor([] { return ZelWaitCursor::instance()->callers().isEmpty(); }, 30000)
        && QTest::qWaitFor(
            [&area] {
                const QList<ZelLibraryPageWidget *> pages = area.pages();
                return std::none_of(pages.cbegin(), pages.cend(), [](ZelLibraryPageWidget *page) {
                    return page->trackView()->isVisible() && page->trackView()->drawPending();
                });
            },
            30000);
}

// The area as the main window makes it, on a model the server filled.
struct Area
{
    ZelSourcesModel model;
    ZelLibraryWidget area;

    Area()
    {
        area.setObjectName(QStringLiteral("libraryTableWidget"));
        area.setSourcesModel(&model);
        area.resize(1100, 680);
        area.show();
    }

    // Asks the server for its libraries and waits until the tabs stand, the
    // caches hold what the server sent and every table is filled.
    bool load(int tabs, int tracks)
    {
        model.refresh();
        const bool loaded = QTest::qWaitFor(
            [&] {
                return area.tabBar()->count() == tabs && area.tracksCache()->trackCount() == tracks
                    && area.busyCount() == 0;
            },
            30000);
        // The stations' stream information is asked for once their list
        // came: two rounds of replies, then the fills they started.
        return loaded && settle() && tablesFilled(area);
    }

    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < area.tabBar()->count(); ++i)
            texts.append(area.tabBar()->tabText(i));
        return texts;
    }

    void clickCloseButton(int tab)
    {
        QWidget *button = area.tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
};

// The names of the libraries the server lists now.
QStringList serverLibraries()
{
    ZelSourcesModel model;
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.refresh();
    if (!reset.wait(30000))
        return { QStringLiteral("<no answer>") };
    QStringList names;
    for (const ZelLibrary &library : model.libraries())
        names.append(library.Name);
    return names;
}

using Entry = ZelPlaybackAbstractQueue::PlaybackQueueEntery;

const int WAIT_MS = 30000;

// The page of that library (-1 the Master List) opens on that category.
void openPageOn(qint64 libraryId, int type, const QString &name)
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    settings.setValue(QStringLiteral("Library/category/Type_%1").arg(libraryId), type);
    settings.setValue(QStringLiteral("Library/category/Path_%1").arg(libraryId),
        QStringList { QStringLiteral(" !!") + name });
}

void openMasterListOn(int type, const QString &name)
{
    openPageOn(-1, type, name);
}

// The seeded tracks by their ids (their places in the seeded list, from 1).
qint64 seededId(const QString &title)
{
    for (int i = 0; i < SeededStore::tracks.size(); ++i) {
        if (SeededStore::tracks.at(i).title == title)
            return i + 1;
    }
    return -1;
}

QList<qint64> idsOf(const QStringList &titles)
{
    QList<qint64> ids;
    for (const QString &title : titles)
        ids.append(seededId(title));
    return ids;
}

// The active queue becomes these tracks, the one at current current.
void fillQueue(ZelLibraryWidget &area, const QList<qint64> &ids, int current = 0)
{
    area.clearPlaybackList();
    area.addEnteriesToPlaybackList(area.convertTrackIdsToEnteriesConsideringGapless(tracksOf(ids)), 0);
    area.setCurrentTrackNumber(current);
}

// The seeded track alone in the queue of this computer's output, made the
// active one; what that output reports when the track plays.
ZelFullTrackInfo queueAlone(ZelLibraryWidget &area, const QString &title)
{
    area.setActiveRenderer(localRenderer());
    ZelFullTrackInfo reported;
    reported.track.id = seededId(title);
    reported.track.Title = title;
    fillQueue(area, { reported.track.id });
    return reported;
}

// The table rows of a page by track id (top-level rows).
QModelIndex rowOf(ZelLibraryPageWidget *page, qint64 id, int column = 1)
{
    QAbstractItemModel *model = page->trackModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        if (index.data(TrackTreeItem::RoleId).toLongLong() == id)
            return index;
    }
    return QModelIndex();
}

QList<qint64> tableIds(ZelLibraryPageWidget *page)
{
    QList<qint64> ids;
    QAbstractItemModel *model = page->trackModel();
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row, 0).data(TrackTreeItem::RoleId).toLongLong());
    return ids;
}

void clickRow(QAbstractItemView *view, const QModelIndex &index, Qt::MouseButton button = Qt::LeftButton,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), button, modifiers, view->visualRect(index).center());
}

// The entries of the server's playlist of that name.
// The server's playlists as a fresh playlists cache loads them; false when
// no answer came.
bool loadServerPlaylists(QList<ZelPlaylist> *loaded)
{
    ZelPlaylistsContainer playlists;
    QSignalSpy updated(&playlists, &ZelPlaylistsContainer::updateList);
    playlists.refreshData();
    if (!updated.wait(30000))
        return false;
    *loaded = playlists.playlists();
    return true;
}

QList<qint64> serverPlaylistEntries(const QString &name)
{
    QList<ZelPlaylist> playlists;
    if (!loadServerPlaylists(&playlists))
        return { -100 };
    for (const ZelPlaylist &playlist : std::as_const(playlists)) {
        if (playlist.Name != name)
            continue;
        QList<qint64> ids;
        for (const ZelPlaylistEntry &entry : playlist.entries)
            ids.append(entry.idEntry());
        return ids;
    }
    return {};
}

// What the pages do about their columns while a test watches: the
// columnsChanged reports of every page, and in the log the stored view
// state written, the states applied and any other line (the link's
// keep-alive, a ping every 30 s, aside).
class ColumnTraffic
{
public:
    explicit ColumnTraffic(const QList<ZelLibraryPageWidget *> &pages)
    {
        for (ZelLibraryPageWidget *page : pages)
            m_spies.push_back(std::make_unique<QSignalSpy>(page, &ZelLibraryPageWidget::columnsChanged));
    }

    void clear()
    {
        for (const auto &spy : m_spies)
            spy->clear();
        m_log.clear();
    }

    // The reports of page i.
    int reports(int page) const { return int(m_spies.at(page)->size()); }
    int reports() const
    {
        int count = 0;
        for (const auto &spy : m_spies)
            count += int(spy->size());
        return count;
    }
    int writes() const { return m_log.count(QStringLiteral("write location info")); }
    int applies() const { return m_log.count(QStringLiteral("applyColumnLocationInfo")); }
    QStringList lines() const
    {
        QStringList lines;
        for (const QString &line : m_log.lines()) {
            if (!line.contains(QStringLiteral("(ttPing)")))
                lines.append(line);
        }
        return lines;
    }

    // Nothing happens for that long: no report, no log line. On failure
    // the first lines say what went on.
    bool staysIdle(int ms, QString *what)
    {
        clear();
        (void)QTest::qWaitFor([this] { return reports() > 0 || !lines().isEmpty(); }, ms);
        *what = QStringLiteral("%1 reports, %2 writes; ").arg(reports()).arg(writes())
            + lines().mid(0, 12).join(QLatin1Char('\n'));
        return reports() == 0 && lines().isEmpty();
    }

private:
    LogCapture m_log;
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// A drag of the header border right of the column, by 30 pixels, as a user
// makes it.
void dragColumnBorder(QHeaderView *header, int column)
{
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    for (int step = 1; step <= 3; ++step) {
        const QPointF at(edge + 10 * step, y);
        QMouseEvent move(QEvent::MouseMove, at, header->viewport()->mapToGlobal(at), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
    }
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
}

// Every track of the album gets the year on the server; answers when the
// cache has taken the change in and the pages have filled their tables.
bool setAlbumYear(ZelLibraryWidget &area, const QString &album, quint32 year)
{
    ZelAllTracksContainer *cache = area.tracksCache();
    QList<ZelFullTrackInfo> records;
    for (const qint64 id : cache->getTrackIds(-1)) {
        ZelFullTrackInfo record = cache->getFullTrackInfo(id);
        if (record.album.Name != album)
            continue;
        record.album.Year = year;
        records.append(record);
    }
    if (records.size() < 2)
        return false;
    QSignalSpy ended(cache, &ZelAllTracksContainer::endResetTracks);
    ZelTaskManager::instance()->addUpdateTracksTask(records, cache->listenerId());
    return ended.wait(WAIT_MS) && tablesFilled(area);
}

// The track gets the title on the server; answers when the pages have
// filled their tables again.
bool setTitle(ZelLibraryWidget &area, qint64 id, const QString &title)
{
    ZelAllTracksContainer *cache = area.tracksCache();
    ZelFullTrackInfo record = cache->getFullTrackInfo(id);
    record.track.Title = title;
    QSignalSpy ended(cache, &ZelAllTracksContainer::endResetTracks);
    ZelTaskManager::instance()->addUpdateTracksTask({ record }, cache->listenerId());
    return ended.wait(WAIT_MS) && tablesFilled(area);
}

// The logical columns of the page's table in the order its header shows.
QList<int> headerOrder(ZelLibraryPageWidget *page)
{
    QHeaderView *header = page->trackView()->header();
    QList<int> order;
    for (int place = 0; place < header->count(); ++place)
        order.append(header->logicalIndex(place));
    return order;
}

QList<int> tableOrder(ZelLibraryPageWidget *page)
{
    QList<int> order;
    for (int column = 0; column < page->trackView()->header()->count(); ++column)
        order.append(column);
    return order;
}

// The width the delegate gives a cell of that text.
int cellWidth(ZelLibraryPageWidget *page, const QString &text)
{
    QFont font = page->trackView()->font();
    font.setPixelSize(13);
    return qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 8;
}

// The shown columns of the page narrower than their titles, as "title: width".
QStringList squeezedTitles(ZelLibraryPageWidget *page)
{
    QHeaderView *header = page->trackView()->header();
    QStringList squeezed;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        // The header's own measure: the title, its margins and the room for
        // the sort mark.
        const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
        if (header->sectionSize(column) < header->sectionSizeHint(column))
            squeezed.append(QStringLiteral("%1: %2 < %3")
                                .arg(title)
                                .arg(header->sectionSize(column))
                                .arg(header->sectionSizeHint(column)));
    }
    return squeezed;
}

// The columns of an All Tracks page narrower than a text they show, as
// "text: width".
QStringList squeezedTexts(ZelLibraryPageWidget *page)
{
    QAbstractItemModel *model = page->trackModel();
    QHeaderView *header = page->trackView()->header();
    QStringList squeezed;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, column).data(columnRole(ctAllTracks, column)).toString();
            if (header->sectionSize(column) < cellWidth(page, text))
                squeezed.append(QStringLiteral("%1: %2").arg(text).arg(header->sectionSize(column)));
        }
    }
    return squeezed;
}

// A picture of the area for a person to look at, in the folder
// CORVANE_SHOTS names.
void picture(QWidget &widget, const QString &name)
{
    const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    widget.grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The server's library as a fresh load of the tracks cache shows it.
struct ServerTracks
{
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    std::unique_ptr<ZelAllTracksContainer> tracks
        = std::make_unique<ZelAllTracksContainer>(&playlists, &radios, &covers);

    ~ServerTracks()
    {
        tracks.reset();
        covers.abandonRequests();
    }

    bool load()
    {
        QSignalSpy loaded(tracks.get(), &ZelAllTracksContainer::updateList);
        tracks->refreshData();
        return loaded.wait(30000);
    }

    QString albumArtistOf(qint64 albumId)
    {
        return tracks->getArtist(tracks->getAlbumArtistId(albumId)).Name;
    }

    QStringList titlesOn(qint64 albumId)
    {
        QStringList titles;
        for (const qint64 id : tracks->getTrackIds(-1)) {
            if (tracks->getTrackAlbumId(id) == albumId)
                titles.append(tracks->getTrack(id).Title);
        }
        return titles;
    }
};

// How a page goes while something is open on it.
enum class PageLoss {
    // The main window's answer to a lost link.
    LinkDrops,
    // The server's list of libraries comes again: every tab is made anew.
    LibrariesReset,
    // The server reports the page's library removed.
    LibraryRemoved,
};

// The pages go as the loss makes them go; then, at once, seen runs.
void losePages(Area &fixture, PageLoss loss, const std::function<void()> &seen)
{
    switch (loss) {
    case PageLoss::LinkDrops:
        fixture.area.clearLibraries(ZelLibraryWidget::Reconnection::UnderWay);
        seen();
        return;
    case PageLoss::LibrariesReset: {
        // Right after the area's own handling of the reset.
        QObject context;
        QObject::connect(&fixture.model, &QAbstractItemModel::modelReset, &context, seen);
        QSignalSpy reset(&fixture.model, &QAbstractItemModel::modelReset);
        fixture.model.refresh();
        QVERIFY(reset.wait(WAIT_MS));
        return;
    }
    case PageLoss::LibraryRemoved:
        fixture.area.removeLibraries({ fixture.area.currentPage()->currentLibraryCopy().id });
        seen();
        return;
    }
}

// The category tree's top row of that type on the page.
QModelIndex topCategory(ZelLibraryPageWidget *page, int type)
{
    QAbstractItemModel *model = page->categoryModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(ZelTrackCategoryTreeModel::RoleType).toInt() == type)
            return index;
    }
    return QModelIndex();
}

// A drag entering the view, moving over the row and dropped on it, as the
// window system delivers it (offscreen, QDrag delivers no drop).
void dropOn(QAbstractItemView *view, const QModelIndex &index, const QMimeData &data)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QWidget *target = view->viewport();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The names of the server's playlists.
QStringList serverPlaylistNames()
{
    QList<ZelPlaylist> playlists;
    if (!loadServerPlaylists(&playlists))
        return { QStringLiteral("<no answer>") };
    QStringList names;
    for (const ZelPlaylist &playlist : std::as_const(playlists))
        names.append(playlist.Name);
    return names;
}

// The picture a playing-now panel shows.
QImage artOf(ZelPlayingNowWidget *panel)
{
    auto *art = panel->findChild<QLabel *>(QStringLiteral("playinNowArt"));
    return art ? art->pixmap().toImage() : QImage();
}

} // namespace

Q_DECLARE_METATYPE(PageLoss)

class TestLibraryWidgetWithServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

    // Shows the area opened on the Master List's All Tracks and waits until
    // every seeded track stands in that page's table.
    static void showAllTracks(Area &fixture)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->trackModel()->rowCount(), int(SeededStore::tracks.size()), WAIT_MS);
    }

    // Opens the tag editor on the track's row of the current page, lets the
    // function change the fields once the lists have come, accepts, and
    // waits until the server's answer has come back.
    static void editTrack(Area &fixture, qint64 id, const std::function<void(QWidget *)> &edit)
    {
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        const QModelIndex row = rowOf(page, id);
        QVERIFY(row.isValid());
        page->trackView()->selectionModel()->select(
            row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        acceptTagEditor(page, edit);
    }

    // The same for several tracks, chosen by clicks as the user does.
    static void editTracks(
        Area &fixture, const QList<qint64> &ids, const std::function<void(QWidget *)> &edit)
    {
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        for (int i = 0; i < ids.size(); ++i) {
            const QModelIndex row = rowOf(page, ids.at(i));
            QVERIFY(row.isValid());
            clickRow(page->trackView(), row, Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        }
        QCOMPARE(page->trackView()->selectionModel()->selectedRows().size(), ids.size());
        acceptTagEditor(page, edit);
    }

    static void acceptTagEditor(ZelLibraryPageWidget *page, const std::function<void(QWidget *)> &edit)
    {
        ModalAnswerer answerer;
        bool accepted = false;
        answerer.handle([&](QWidget *window) {
            auto *dialog = qobject_cast<QDialog *>(window);
            auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
            if (dialog && accept && QTest::qWaitFor([accept] { return accept->isEnabled(); }, WAIT_MS)) {
                edit(window);
                accept->click();
            }
            accepted = dialog && !dialog->isVisible();
            if (dialog && dialog->isVisible())
                dialog->reject();
        });
        page->showTagEditor();
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelEditTagsWidget"));
        QVERIFY(accepted);
        QVERIFY(settle());
    }

private slots:
    void initTestCase() { m_server.startOrSkip(); }

    void cleanupTestCase() { m_server.stop(); }

    // The Master List, then one tab per live library in the server's order,
    // each on a page of its own library; tab 0 selected and shown.
    void tabsOfTheSeededStore()
    {
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        QCOMPARE(
            fixture.tabTexts(), QStringList { QStringLiteral("Master List") } + SeededStore::liveLibraries);
        QCOMPARE(fixture.area.currentTab(), 0);
        QVERIFY(fixture.area.tabBar()->isVisible());
        const QList<ZelLibraryPageWidget *> pages = fixture.area.pages();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages.at(0)->currentLibraryCopy().id, qint64(-1));
        for (int i = 1; i < pages.size(); ++i) {
            QCOMPARE(pages.at(i)->currentLibraryCopy().id, fixture.model.libraries().at(i - 1).id);
            QCOMPARE(pages.at(i)->currentLibraryCopy().Name, SeededStore::liveLibraries.at(i - 1));
        }
        auto *stack = fixture.area.findChild<QStackedWidget *>();
        QVERIFY(stack);
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(pages.at(i)->parentWidget(), stack->widget(i));

        // Choosing a tab brings its page to the front.
        QTest::mouseClick(fixture.area.tabBar(), Qt::LeftButton, Qt::NoModifier,
            fixture.area.tabBar()->tabRect(2).center());
        QCOMPARE(fixture.area.currentTab(), 2);
        QCOMPARE(fixture.area.currentPage(), pages.at(2));
        QCOMPARE(stack->currentIndex(), 2);

        QTRY_VERIFY_WITH_TIMEOUT(pages.at(2)->trackModel()->rowCount() > 0, WAIT_MS);
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            fixture.area.grab().save(shots + QStringLiteral("/library-area.png"));
        }
    }

    // An album plays from its first track whatever its titles: under the
    // first sort (Name, Z to A) and under Name from A to Z the album's rows
    // stand in disc and track order, and the album row, double-clicked or
    // played now from its menu, queues its tracks in that order also while
    // the table is sorted by another column. The titles of the first album
    // (tracks 1 to 4) sort 2, 1, 3, 4 from Z to A and 4, 3, 1, 2 from A to Z;
    // its lengths 4, 2, 1, 3.
    void albumPlaysInItsTrackOrder_data()
    {
        QTest::addColumn<int>("sortRole"); // the header section clicked once, 0 none
        QTest::addColumn<QString>("action"); // the menu's entry, empty for a double click

        QTest::newRow("double click under the first sort") << 0 << QString();
        QTest::newRow("double click under Name from A to Z") << int(TrackTreeItem::RoleName) << QString();
        QTest::newRow("double click under Time") << int(TrackTreeItem::RoleTime) << QString();
        QTest::newRow("Play Now under the first sort") << 0 << QStringLiteral("Play Now");
        QTest::newRow("Play Now under Time") << int(TrackTreeItem::RoleTime) << QStringLiteral("Play Now");
    }

    void albumPlaysInItsTrackOrder()
    {
        QFETCH(int, sortRole);
        QFETCH(QString, action);

        // A first start: the Master List opens on Albums, sorted by Name
        // from Z to A.
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        QCOMPARE(page->categoryType(), int(ctAlbums));
        QTreeView *view = page->trackView();
        QHeaderView *header = view->header();
        const int nameColumn = columnOfRole(ctAlbums, TrackTreeItem::RoleName);
        QCOMPARE(header->sortIndicatorSection(), nameColumn);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        if (sortRole != 0) {
            const int column = columnOfRole(ctAlbums, sortRole);
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QCOMPARE(header->sortIndicatorSection(), column);
            if (column == nameColumn)
                QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        }

        const QList<qint64> album = idsOf({ "Low Tide", "Salt Lantern", "Harbour Lights", "Gull Song" });
        QAbstractItemModel *model = page->trackModel();
        QModelIndex albumRow;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, nameColumn);
            if (index.data(TrackTreeItem::RoleName).toString() == SeededStore::albums.at(0).name)
                albumRow = index;
        }
        QVERIFY(albumRow.isValid());
        if (header->sortIndicatorSection() == nameColumn) {
            const QModelIndex group = albumRow.siblingAtColumn(0);
            QList<qint64> shown;
            for (int row = 0; row < model->rowCount(group); ++row)
                shown.append(model->index(row, 0, group).data(TrackTreeItem::RoleId).toLongLong());
            QCOMPARE(shown, album);
        }

        fixture.area.setActiveRenderer(localRenderer());
        fillQueue(fixture.area, idsOf({ "Rust Bloom" }));
        if (action.isEmpty()) {
            doubleClickRow(view, albumRow);
        } else {
            clickRow(view, albumRow);
            MenuChooser chooser(action);
            clickRow(view, albumRow, Qt::RightButton);
            QTRY_VERIFY2_WITH_TIMEOUT(
                chooser.chosen, qPrintable(chooser.offered.join(QLatin1Char('|'))), WAIT_MS);
        }
        QCOMPARE(queuedIds(fixture.area), album);
        QCOMPARE(fixture.area.getCurrentTrackEntery(localRenderer()).currentTrackId(), album.first());
    }

    void playActionsFromTheTrackMenu_data()
    {
        QTest::addColumn<QStringList>("queueBefore");
        QTest::addColumn<int>("currentBefore");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("head");
        QTest::addColumn<QStringList>("shuffled");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<int>("starts");

        const QStringList before { "Rust Bloom", "Gull Song" };
        QTest::newRow("play now") << before << 0 << QStringList { "Crossing" } << "Play Now"
                                  << QStringList { "Crossing" } << QStringList() << QStringList() << 1;
        QTest::newRow("add to queue")
            << before << 0 << QStringList { "Crossing" } << "Add to queue"
            << QStringList { "Rust Bloom", "Gull Song", "Crossing" } << QStringList() << QStringList() << 0;
        QTest::newRow("play next") << before << 0 << QStringList { "Crossing" } << "Play Next"
                                   << QStringList { "Rust Bloom", "Crossing", "Gull Song" } << QStringList()
                                   << QStringList() << 0;
        QTest::newRow("shuffle next, current first")
            << before << 0 << QStringList { "Crossing", "Pale Static" } << "Shuffle next"
            << QStringList { "Rust Bloom" } << QStringList { "Crossing", "Pale Static" }
            << QStringList { "Gull Song" } << 0;
        // Nothing after the current track: the shuffled tracks are appended.
        QTest::newRow("shuffle next, current last")
            << before << 1 << QStringList { "Crossing", "Pale Static" } << "Shuffle next" << before
            << QStringList { "Crossing", "Pale Static" } << QStringList() << 0;
        QTest::newRow("shuffle now") << before << 0 << QStringList { "Crossing", "Pale Static" }
                                     << "Shuffle now" << QStringList()
                                     << QStringList { "Crossing", "Pale Static" } << QStringList() << 1;
    }

    // The track menu of a row of the All Tracks table, on the selected rows.
    void playActionsFromTheTrackMenu()
    {
        QFETCH(QStringList, queueBefore);
        QFETCH(int, currentBefore);
        QFETCH(QStringList, selected);
        QFETCH(QString, action);
        QFETCH(QStringList, head);
        QFETCH(QStringList, shuffled);
        QFETCH(QStringList, tail);
        QFETCH(int, starts);

        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        fixture.area.setActiveRenderer(localRenderer());
        fillQueue(fixture.area, idsOf(queueBefore), currentBefore);
        QSignalSpy startSpy(&fixture.area, &ZelLibraryWidget::startPlayingSong);

        const QList<qint64> selectedIds = idsOf(selected);
        for (int i = 0; i < selectedIds.size(); ++i) {
            const QModelIndex row = rowOf(page, selectedIds.at(i));
            QVERIFY(row.isValid());
            clickRow(page->trackView(), row, Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        }
        MenuChooser chooser(action);
        clickRow(page->trackView(), rowOf(page, selectedIds.first()), Qt::RightButton);
        // The menu opens once the click's handling is over.
        QTRY_VERIFY2_WITH_TIMEOUT(
            chooser.chosen, qPrintable(chooser.offered.join(QLatin1Char('|'))), WAIT_MS);

        const QList<qint64> queue = queuedIds(fixture.area);
        const QList<qint64> headIds = idsOf(head);
        const QList<qint64> tailIds = idsOf(tail);
        QList<qint64> shuffledIds = idsOf(shuffled);
        QCOMPARE(queue.size(), headIds.size() + shuffledIds.size() + tailIds.size());
        QCOMPARE(queue.mid(0, headIds.size()), headIds);
        QList<qint64> middle = queue.mid(headIds.size(), shuffledIds.size());
        std::sort(middle.begin(), middle.end());
        std::sort(shuffledIds.begin(), shuffledIds.end());
        QCOMPARE(middle, shuffledIds);
        QCOMPARE(queue.mid(headIds.size() + shuffledIds.size()), tailIds);
        QCOMPARE(startSpy.size(), starts);
    }

    // Add to Queue and Shuffle to Queue on a row whose children are groups
    // (an artist's albums in Artists/Albums, a genre's sub-genre and
    // albums) queue every track under it, album by album in the order the
    // table shows the albums, each in disc and track order; shuffled, the
    // same tracks in any order.
    void queueActionsOnARowOfGroups_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("albums");
        QTest::newRow("Add to queue on an artist in Artists/Albums")
            << int(ctArtistsAlbums) << SeededStore::albums.at(0).artist << "Add to queue" << 1;
        QTest::newRow("Shuffle to queue on an artist in Artists/Albums")
            << int(ctArtistsAlbums) << SeededStore::albums.at(0).artist << "Shuffle to queue" << 1;
        QTest::newRow("Add to queue on a genre holding albums")
            << int(ctGenres) << SeededStore::genre << "Add to queue" << 2;
        QTest::newRow("Shuffle to queue on a genre holding albums")
            << int(ctGenres) << SeededStore::genre << "Shuffle to queue" << 2;
    }

    void queueActionsOnARowOfGroups()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, action);
        QFETCH(int, albums);

        openMasterListOn(type, categoryTypeName(type));
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        QCOMPARE(page->categoryType(), type);
        QAbstractItemModel *model = page->trackModel();
        const auto rowNamed = [model, &name] {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, 0).data(TrackTreeItem::RoleName).toString() == name)
                    return model->index(row, 1);
            }
            return QModelIndex();
        };
        const QModelIndex group = rowNamed();
        QVERIFY(group.isValid());
        // The tracks under the row by the group that holds them, in the
        // order the table shows those groups; a group's tracks in track
        // order (the seeded ids are).
        QList<QList<qint64>> runs;
        const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            QList<qint64> tracks;
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex child = model->index(row, 0, parent);
                if (model->rowCount(child) > 0)
                    walk(child);
                else
                    tracks.append(child.data(TrackTreeItem::RoleId).toLongLong());
            }
            if (!tracks.isEmpty()) {
                std::sort(tracks.begin(), tracks.end());
                runs.append(tracks);
            }
        };
        walk(group.siblingAtColumn(0));
        QCOMPARE(runs.size(), albums);
        QList<qint64> expected;
        for (const QList<qint64> &run : std::as_const(runs))
            expected += run;

        fixture.area.setActiveRenderer(localRenderer());
        const QList<qint64> before = idsOf({ "Rust Bloom" });
        fillQueue(fixture.area, before);
        LogCapture log;
        // The row is chosen by the right click itself: a left click on a
        // group row opens it.
        MenuChooser chooser(action);
        clickRow(page->trackView(), group, Qt::RightButton);
        QTRY_VERIFY2_WITH_TIMEOUT(
            chooser.chosen, qPrintable(chooser.offered.join(QLatin1Char('|'))), WAIT_MS);

        const QList<qint64> queue = queuedIds(fixture.area);
        QCOMPARE(queue.mid(0, before.size()), before);
        QList<qint64> added = queue.mid(before.size());
        if (action.startsWith(QLatin1String("Shuffle"))) {
            std::sort(added.begin(), added.end());
            std::sort(expected.begin(), expected.end());
        }
        QCOMPARE(added, expected);
        QVERIFY(log.errors().isEmpty());
    }

    // The track menu's other entries: the selection goes to a playlist on
    // the server; the tag editor opens on it.
    void playlistAndTagEditorFromTheTrackMenu()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        const qint64 crossing = seededId(QStringLiteral("Crossing"));
        QVERIFY(!serverPlaylistEntries(SeededStore::playlist).contains(crossing));
        clickRow(page->trackView(), rowOf(page, crossing));

        {
            MenuChooser chooser({ QStringLiteral("Add to Playlist"), SeededStore::playlist });
            clickRow(page->trackView(), rowOf(page, crossing), Qt::RightButton);
            QTRY_VERIFY2_WITH_TIMEOUT(
                chooser.chosen, qPrintable(chooser.offered.join(QLatin1Char('|'))), WAIT_MS);
        }
        QTRY_VERIFY_WITH_TIMEOUT(serverPlaylistEntries(SeededStore::playlist).contains(crossing), WAIT_MS);

        ModalAnswerer answerer;
        answerer.handle([](QWidget *window) { window->close(); });
        MenuChooser chooser(QStringLiteral("Open the tag editor"));
        clickRow(page->trackView(), rowOf(page, crossing), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(chooser.chosen, WAIT_MS);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelEditTagsWidget"));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    // Tracks dropped on "Playlists" ask for the new playlist's name once the
    // drop's handling is over. The page goes while the dialog is open: the
    // dialog is closed before the page goes, the user is told why, and no
    // playlist is made (an AddressSanitizer build also tells that nothing of
    // the page or its model is used once they went).
    void nameDialogOfADropWhenThePageGoes_data()
    {
        QTest::addColumn<PageLoss>("loss");
        QTest::addColumn<QString>("notice");
        QTest::newRow("then the link drops")
            << PageLoss::LinkDrops
            << "The connection to the server was lost; the playlist name you entered was not applied";
        QTest::newRow("then the libraries reset")
            << PageLoss::LibrariesReset
            << "The library was reloaded; the playlist name you entered was not applied";
    }

    void nameDialogOfADropWhenThePageGoes()
    {
        QFETCH(PageLoss, loss);
        QFETCH(QString, notice);
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        QPointer<ZelLibraryPageWidget> page = fixture.area.currentPage();
        const QModelIndex playlists = topCategory(page, ctPlaylists);
        QVERIFY(playlists.isValid());
        const std::unique_ptr<QMimeData> dragged(
            page->trackModel()->mimeData({ rowOf(page, seededId(QStringLiteral("Crossing")), 0),
                rowOf(page, seededId(QStringLiteral("Low Tide")), 0) }));
        const QString name = QStringLiteral("Lost on the way");

        ModalAnswerer answerer;
        QPointer<QWidget> dialog;
        bool openWhenThePageWent = true;
        answerer.handle([&](QWidget *window) {
            dialog = window;
            QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit")), name);
            losePages(fixture, loss, [&] { openWhenThePageWent = dialog && dialog->isVisible(); });
            QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), WAIT_MS);
        });
        answerer.clickButton(QStringLiteral("OK"));
        dropOn(page->categoryView(), playlists, *dragged);
        const bool openedInsideTheDrop = !answerer.seen().isEmpty();
        QVERIFY(answerer.waitForAnswered(2));
        QVERIFY(!openedInsideTheDrop);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Enter playlist name"));
        QCOMPARE(answerer.seen().at(1).text, notice);
        QVERIFY(!openWhenThePageWent);
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), WAIT_MS);
        QVERIFY(dialog.isNull());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(ZelTrackCategoryTreeModel::pendingDropIds.isEmpty());
        QVERIFY(settle());
        const QStringList names = serverPlaylistNames();
        QVERIFY2(names.contains(SeededStore::playlist), qPrintable(names.join(QLatin1Char('|'))));
        QVERIFY2(!names.contains(name), qPrintable(names.join(QLatin1Char('|'))));
    }

    // What a right click on a category row or a drop on the track table
    // shows, open when the page goes: it goes with the page, and nothing of
    // the page is used once it went. Neither runs a loop of its own inside
    // the click or the drop: the page went while it waited there, and the
    // click or the drop then went on in the deleted view (the menu, made on
    // the click's stack, was deleted by the view as its child).
    void openOnAPageWhenItGoes_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::addColumn<PageLoss>("loss");
        QTest::newRow("category menu, then the link drops") << true << PageLoss::LinkDrops;
        QTest::newRow("category menu, then the libraries reset") << true << PageLoss::LibrariesReset;
        QTest::newRow("file dropped on the Main List, then the link drops") << false << PageLoss::LinkDrops;
        QTest::newRow("file dropped on the Main List, then the libraries reset")
            << false << PageLoss::LibrariesReset;
    }

    void openOnAPageWhenItGoes()
    {
        QFETCH(bool, menu);
        QFETCH(PageLoss, loss);
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        QPointer<ZelLibraryPageWidget> page = fixture.area.currentPage();

        // The page goes once what was opened shows, from the event loop.
        QPointer<QWidget> shown;
        bool openBeforeTheLoss = false;
        bool wentInsideTheEvent = false;
        bool inTheEvent = true;
        auto loseThePage = [&](QWidget *window) {
            shown = window;
            openBeforeTheLoss = window->isVisible();
            wentInsideTheEvent = inTheEvent;
            losePages(fixture, loss, [] {});
            QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), WAIT_MS);
            // Left open, it would hold up what runs it.
            if (shown)
                shown->close();
        };
        ModalAnswerer answerer;
        WindowShowWatcher menus([&](QWidget *window) {
            if (menu && !shown && qobject_cast<QMenu *>(window))
                loseThePage(window);
        });
        if (menu) {
            const QModelIndex playlists = topCategory(page, ctPlaylists);
            QVERIFY(playlists.isValid());
            clickRow(page->categoryView(), playlists, Qt::RightButton);
        } else {
            answerer.handle(loseThePage);
            QMimeData dropped;
            dropped.setUrls({ QUrl::fromLocalFile(QStringLiteral("/nowhere/Dropped.flac")) });
            dropOn(page->trackView(), rowOf(page, seededId(QStringLiteral("Low Tide"))), dropped);
        }
        inTheEvent = false;
        QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), WAIT_MS);
        QVERIFY(openBeforeTheLoss);
        QVERIFY(!wentInsideTheEvent);
        // Gone with the page, not closed by the test.
        QVERIFY(shown.isNull());
        if (!menu) {
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Can't add track(s)"));
        }
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(settle());
    }

    void tagEditorWhenItsPageGoes_data()
    {
        QTest::addColumn<bool>("linkDrops");
        QTest::addColumn<PageLoss>("loss");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the library removed with the tag editor open")
            << false << PageLoss::LibraryRemoved << false;
        QTest::newRow("reconnect with the tag editor open") << true << PageLoss::LibrariesReset << true;
        QTest::newRow("libraries reset with the tag editor open")
            << false << PageLoss::LibrariesReset << true;
    }

    // The tag editor, opened from the track menu once the right click's
    // handling is over, with a typed title when its page goes. The library
    // removed, it closes before the page goes, the user is told why and
    // nothing is sent. The tabs made anew with the same libraries (the link
    // drops and comes back, the server's list of libraries comes again), it
    // stays open with the title, goes on over the library's new page, and
    // its Accept stores the title.
    void tagEditorWhenItsPageGoes()
    {
        QFETCH(bool, linkDrops);
        QFETCH(PageLoss, loss);
        QFETCH(bool, kept);
        openPageOn(1, ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        fixture.area.setCurrentTab(1);
        QPointer<ZelLibraryPageWidget> page = fixture.area.currentPage();
        QVERIFY(page);
        QCOMPARE(page->currentLibraryCopy().Name, QStringLiteral("Jazz"));
        const qint64 lowTide = seededId(QStringLiteral("Low Tide"));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(page, lowTide).isValid(), WAIT_MS);
        auto *editor = fixture.area.findChild<ZelEditTagsWidget *>();
        QVERIFY(editor);
        const QString typed = QStringLiteral("Low Tide, typed");

        ModalAnswerer answerer;
        bool openWhenThePageWent = !kept;
        QString titleAfterwards;
        answerer.handle([&](QWidget *window) {
            auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
            auto *title = window->findChild<QComboBox *>(QStringLiteral("nameComboBox"));
            QVERIFY(accept && QTest::qWaitFor([accept] { return accept->isEnabled(); }, WAIT_MS));
            title->setEditText(typed);
            if (linkDrops)
                losePages(fixture, PageLoss::LinkDrops, [] {});
            losePages(fixture, loss, [&] { openWhenThePageWent = editor->isVisible(); });
            QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), WAIT_MS);
            if (!kept)
                return;
            titleAfterwards = title->currentText();
            // The value lists come again with the libraries.
            QVERIFY(QTest::qWaitFor([accept] { return accept->isEnabled(); }, WAIT_MS));
            accept->click();
        });
        if (!kept)
            answerer.clickButton(QStringLiteral("OK"));
        MenuChooser chooser(QStringLiteral("Open the tag editor"));
        clickRow(page->trackView(), rowOf(page, lowTide), Qt::RightButton);
        const bool openedInsideTheClick = !answerer.seen().isEmpty();
        QTRY_VERIFY_WITH_TIMEOUT(chooser.chosen, WAIT_MS);
        QVERIFY(answerer.waitForAnswered(kept ? 1 : 2, WAIT_MS));
        QVERIFY(!openedInsideTheClick);
        QCOMPARE(answerer.seen().at(0).className, QStringLiteral("ZelEditTagsWidget"));
        QCOMPARE(openWhenThePageWent, kept);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QTRY_VERIFY(!editor->isVisible());
        QVERIFY(page.isNull());
        QVERIFY(settle());
        ServerTracks stored;
        QVERIFY(stored.load());
        if (!kept) {
            QCOMPARE(answerer.seen().at(1).text,
                QStringLiteral("The library was removed; your changes in the tag editor were not applied"));
            QCOMPARE(stored.tracks->getTrack(lowTide).Title, QStringLiteral("Low Tide"));
            return;
        }
        QCOMPARE(titleAfterwards, typed);
        QCOMPARE(stored.tracks->getTrack(lowTide).Title, typed);
        // The seeded title back, for the other tests.
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        fixture.area.setCurrentTab(1);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(fixture.area.currentPage(), lowTide).isValid(), WAIT_MS);
        editTrack(fixture, lowTide, [](QWidget *window) {
            window->findChild<QComboBox *>(QStringLiteral("nameComboBox"))
                ->setEditText(QStringLiteral("Low Tide"));
        });
    }

    // The tabs are made anew while a track plays (after a reconnect): the
    // new pages' panels show what the panels before them showed, the cover
    // the program holds, not nothing until the album changes.
    void panelMadeWhileATrackPlays()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        const auto clearCover = qScopeGuard([] { ZelPlayingNowCover::instance()->clear(); });
        const ZelFullTrackInfo reported = queueAlone(fixture.area, QStringLiteral("Ferry at Two"));
        QVERIFY(fixture.area.setPlayingTrack(localRenderer(), reported));
        ZelPlayingNowWidget *before = fixture.area.currentPage()->playingNowWidget();
        // The seeded albums have no cover: the server's answer shows the
        // placeholder.
        QTRY_VERIFY_WITH_TIMEOUT(before->isVisible(), WAIT_MS);
        const QImage shown = artOf(before);
        QVERIFY(!shown.isNull());

        QPointer<ZelLibraryPageWidget> old = fixture.area.currentPage();
        fixture.area.clearLibraries(ZelLibraryWidget::Reconnection::UnderWay);
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), WAIT_MS);
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        for (ZelLibraryPageWidget *page : fixture.area.pages()) {
            QVERIFY(page->playingNowWidget()->isVisibleTo(page));
            QCOMPARE(artOf(page->playingNowWidget()), shown);
        }
    }

    // The album list holds one entry per name. With two "Greatest Hits" on
    // the server, of two album artists, choosing that entry for a track
    // under the other album artist leaves the listed album's record as it
    // was: the server files the track by album artist and name.
    void albumOfThatNameOfAnotherArtist()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        const QString hits = QStringLiteral("Greatest Hits");
        const QString firstArtist = SeededStore::albums.at(0).artist;
        const QString secondArtist = SeededStore::albums.at(1).artist;
        const qint64 lowTide = seededId(QStringLiteral("Low Tide"));
        const qint64 ferry = seededId(QStringLiteral("Ferry at Two"));
        const qint64 saltLantern = seededId(QStringLiteral("Salt Lantern"));
        const auto choose = [](QWidget *window, const char *box, const QString &text) {
            auto *field = window->findChild<QComboBox *>(QLatin1String(box));
            const int entry = field->findText(text);
            QVERIFY2(entry >= 0, qPrintable(text));
            field->setCurrentIndex(entry);
        };

        // A track of each of the first two albums goes to a new album of
        // that name, under its own album artist.
        for (const qint64 id : { lowTide, ferry }) {
            editTrack(fixture, id, [&](QWidget *window) {
                window->findChild<QComboBox *>(QStringLiteral("albumComboBox"))->setEditText(hits);
            });
            if (QTest::currentTestFailed())
                return;
        }
        ZelAllTracksContainer *cache = fixture.area.tracksCache();
        QTRY_COMPARE_WITH_TIMEOUT(cache->getAlbum(cache->getTrackAlbumId(ferry)).Name, hits, WAIT_MS);
        const qint64 listed = cache->getTrackAlbumId(lowTide);
        QVERIFY(listed != cache->getTrackAlbumId(ferry));

        editTrack(fixture, saltLantern, [&](QWidget *window) {
            choose(window, "albumArtistComboBox", secondArtist);
            // One entry stands for both albums of that name.
            auto *album = window->findChild<QComboBox *>(QStringLiteral("albumComboBox"));
            int entries = 0;
            for (int i = 0; i < album->count(); ++i)
                entries += album->itemText(i) == hits ? 1 : 0;
            QCOMPARE(entries, 1);
            choose(window, "albumComboBox", hits);
        });
        if (QTest::currentTestFailed())
            return;

        ServerTracks stored;
        QVERIFY(stored.load());
        QCOMPARE(stored.tracks->getAlbum(listed).Name, hits);
        QCOMPARE(stored.albumArtistOf(listed), firstArtist);
        QCOMPARE(stored.titlesOn(listed), QStringList { QStringLiteral("Low Tide") });
        const qint64 filed = stored.tracks->getTrackAlbumId(saltLantern);
        QVERIFY(filed != listed);
        QCOMPARE(stored.tracks->getAlbum(filed).Name, hits);
        QCOMPARE(stored.albumArtistOf(filed), secondArtist);
    }

    // Play now with nothing to take from the page empties the queue and
    // starts nothing.
    void playNowOnAnEmptyPage()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        emit fixture.area.filterChanged(QStringLiteral("no title like this"));
        QTRY_COMPARE_WITH_TIMEOUT(page->trackModel()->rowCount(), 0, WAIT_MS);
        fixture.area.setActiveRenderer(localRenderer());
        fillQueue(fixture.area, { seededId(QStringLiteral("Crossing")) });
        QSignalSpy startSpy(&fixture.area, &ZelLibraryWidget::startPlayingSong);

        MenuChooser chooser(QStringLiteral("Play Now"));
        fixture.area.showContextMenu(QModelIndex());
        QVERIFY(chooser.chosen);
        QCOMPARE(fixture.area.getTracksCount(), 0);
        QCOMPARE(startSpy.size(), 0);
    }

    // The search box filters the pages built after the text was typed too:
    // the tabs are built anew when the server's list of libraries comes
    // again (as at the end of every scan), and a new library gets a tab of
    // its own, while the box still shows the text.
    void filterHoldsOnPagesBuiltLater_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("a title") << QStringLiteral("tide") << idsOf({ QStringLiteral("Low Tide") });
        QTest::newRow("nothing matches") << QStringLiteral("no title like this") << QList<qint64> {};
    }

    void filterHoldsOnPagesBuiltLater()
    {
        QFETCH(QString, typed);
        QFETCH(QList<qint64>, shown);
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        // The box as the main window connects it.
        LineEditClearable search;
        connect(&search, &QLineEdit::textChanged, &fixture.area, &ZelLibraryWidget::filterChanged);
        search.show();
        QTest::keyClicks(&search, typed);
        QTRY_COMPARE_WITH_TIMEOUT(tableIds(fixture.area.currentPage()), shown, WAIT_MS);

        const QPointer<ZelLibraryPageWidget> before = fixture.area.currentPage();
        fixture.model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!before, WAIT_MS);
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        QVERIFY(page);
        QCOMPARE(tableIds(page), shown);

        // Cleared, the box shows every track again.
        search.clear();
        QTRY_COMPARE_WITH_TIMEOUT(page->trackModel()->rowCount(), int(SeededStore::tracks.size()), WAIT_MS);
    }

    // A double click on a row of a library's table plays that page from the
    // row clicked.
    void doubleClickPlaysThePage()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        QSignalSpy startSpy(&fixture.area, &ZelLibraryWidget::startPlayingSong);

        const qint64 crossing = seededId(QStringLiteral("Crossing"));
        const QModelIndex row = rowOf(page, crossing);
        doubleClickRow(page->trackView(), row);
        QCOMPARE(startSpy.size(), 1);
        QCOMPARE(fixture.area.getCurrentTrackEntery(renderer).currentTrackId(), crossing);
        QVERIFY(fixture.area.getTracksCount() >= 1);
        QCOMPARE(fixture.area.getCurrentTrackPath(renderer),
            QStringLiteral(" !!All Tracks/%1.0.track.flac").arg(crossing));
    }

    // The Playback Queue category of every page follows the queue; on the
    // queue's own page a double click plays the row's place in the queue,
    // also while a filter hides rows before it.
    void playbackQueuePage()
    {
        openMasterListOn(ctPlaybackQueue, QStringLiteral("Playback Queue"));
        LogCapture log;
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        QCOMPARE(page->categoryType(), int(ctPlaybackQueue));
        const ZelRendererDescription renderer = localRenderer();
        fixture.area.setActiveRenderer(renderer);
        const QList<qint64> queue
            = idsOf({ "Low Tide", "Salt Lantern", "Harbour Lights", "Ferry at Two", "Rust Bloom" });
        const int before = log.count(QStringLiteral("Updating category with id 15"));
        fillQueue(fixture.area, queue);
        QTRY_COMPARE_WITH_TIMEOUT(tableIds(page), queue, WAIT_MS);
        // Every page rebuilt its Playback Queue category.
        QVERIFY(log.count(QStringLiteral("Updating category with id 15")) - before >= 3);

        QSignalSpy startSpy(&fixture.area, &ZelLibraryWidget::startPlayingSong);
        // A row that is no track does nothing.
        emit page->trackDoubleClicked(QModelIndex());
        QCOMPARE(startSpy.size(), 0);

        emit fixture.area.filterChanged(QStringLiteral("Ferry"));
        QTRY_COMPARE_WITH_TIMEOUT(
            tableIds(page), QList<qint64> { seededId(QStringLiteral("Ferry at Two")) }, WAIT_MS);
        doubleClickRow(page->trackView(), page->trackModel()->index(0, 1));
        QCOMPARE(startSpy.size(), 1);
        QCOMPARE(fixture.area.getCurrentTrackNumber(), 3);
        QCOMPARE(fixture.area.getCurrentTrackEntery(renderer).currentTrackId(),
            seededId(QStringLiteral("Ferry at Two")));

        // Positions taken out of the queue page go from the queue.
        emit fixture.area.filterChanged(QString());
        QTRY_COMPARE_WITH_TIMEOUT(tableIds(page), queue, WAIT_MS);
        emit page->deletePlayingTracks({ 4, 0 });
        const QList<qint64> left = queue.mid(1, 3);
        QCOMPARE(queuedIds(fixture.area), left);
        QTRY_COMPARE_WITH_TIMEOUT(tableIds(page), left, WAIT_MS);
    }

    // What a renderer reports playing is marked on the pages; a report
    // matching nothing leaves no mark.
    void playingMarks()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        const ZelRendererDescription renderer = localRenderer();
        const ZelFullTrackInfo reported = queueAlone(fixture.area, QStringLiteral("Ferry at Two"));
        const qint64 ferry = reported.track.id;
        QVERIFY(fixture.area.setPlayingTrack(renderer, reported));
        QVERIFY(rowOf(page, ferry).data(70).toBool());
        QVERIFY(!rowOf(page, seededId(QStringLiteral("Crossing"))).data(70).toBool());

        // Before the renderer moves on, the mark goes.
        QVERIFY(fixture.area.markPlayingTrack(renderer));
        QVERIFY(!rowOf(page, ferry).data(70).toBool());

        QVERIFY(fixture.area.setPlayingTrack(renderer, reported));
        fixture.area.clearQueue();
        ZelFullTrackInfo nothing;
        nothing.track.id = 0;
        nothing.track.Title = QStringLiteral("Somewhere else");
        QVERIFY(fixture.area.setPlayingTrack(renderer, nothing));
        QVERIFY(!rowOf(page, ferry).data(70).toBool());
    }

    // Cutting marks the cut tracks on every page; copying clears the marks.
    void cutMarksEveryPage()
    {
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        openPageOn(1, ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        ZelLibraryPageWidget *master = fixture.area.pages().at(0);
        ZelLibraryPageWidget *jazz = fixture.area.pages().at(1);
        QCOMPARE(jazz->currentLibraryCopy().Name, QStringLiteral("Jazz"));
        QTRY_COMPARE_WITH_TIMEOUT(master->trackModel()->rowCount(), int(SeededStore::tracks.size()), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(jazz, seededId(QStringLiteral("Crossing"))).isValid(), WAIT_MS);

        const qint64 crossing = seededId(QStringLiteral("Crossing"));
        clickRow(master->trackView(), rowOf(master, crossing));
        QTest::keyClick(master->trackView(), Qt::Key_X, Qt::ControlModifier);
        QVERIFY(rowOf(master, crossing).data(TrackTreeItem::RoleMarked).toBool());
        QVERIFY(rowOf(jazz, crossing).data(TrackTreeItem::RoleMarked).toBool());
        QVERIFY(!rowOf(jazz, seededId(QStringLiteral("Low Tide"))).data(TrackTreeItem::RoleMarked).toBool());

        QTest::keyClick(master->trackView(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!rowOf(master, crossing).data(TrackTreeItem::RoleMarked).toBool());
        QVERIFY(!rowOf(jazz, crossing).data(TrackTreeItem::RoleMarked).toBool());
    }

    // A start with a stored view state (any start after the first): once
    // the pages stand they neither report column changes, nor store the
    // state, nor log anything while nobody does anything; the same after
    // the tracks of an album were edited on the server. A drag of a header
    // border is stored once and reported once, and every other page applies
    // it once.
    void pagesSettle()
    {
        openMasterListOn(ctAlbums, QStringLiteral("Albums"));
        openPageOn(1, ctAllTracks, QStringLiteral("All Tracks"));
        {
            // The first start leaves a state behind, as any column change
            // of the user does.
            Area first;
            QVERIFY(QTest::qWaitForWindowExposed(&first.area));
            QVERIFY(first.load(3, int(SeededStore::tracks.size())));
            ZelLibraryPageWidget *page = first.area.pages().at(0);
            page->storeLocationInfo(page->getCurrentColumnInfo(), ctAlbums);
        }

        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        const QList<ZelLibraryPageWidget *> pages = fixture.area.pages();
        ColumnTraffic traffic(pages);
        QString what;
        QVERIFY2(traffic.staysIdle(5000, &what), qPrintable(what));

        // Every track of "Night Ferry" gets a new year on the server.
        QVERIFY(setAlbumYear(fixture.area, QStringLiteral("Night Ferry"), 1999));
        QVERIFY2(traffic.staysIdle(5000, &what), qPrintable(what));

        // The user widens the Name column of the Master List's Albums table.
        ZelLibraryPageWidget *master = pages.at(0);
        QHeaderView *header = master->trackView()->header();
        const int before = header->sectionSize(1);
        traffic.clear();
        dragColumnBorder(header, 1);
        QVERIFY(header->sectionSize(1) > before);
        QTRY_COMPARE_WITH_TIMEOUT(traffic.reports(0), 1, WAIT_MS);
        // Half a second after the drag, and then nothing more.
        (void)QTest::qWaitFor([&] { return traffic.reports() > 1; }, 1500);
        QCOMPARE(traffic.reports(), 1);
        QCOMPARE(traffic.writes(), 1);
        QCOMPARE(traffic.applies(), int(pages.size()) - 1);
        QVERIFY2(traffic.staysIdle(5000, &what), qPrintable(what));
    }

    // A first start: every shown column of every page is at least as wide
    // as its title and, in All Tracks, as its texts, also when the tables were filled and fitted before the
    // window was ever shown (a start into the tray) and on the pages behind
    // other tabs.
    void firstStartShowsEveryTitle_data()
    {
        QTest::addColumn<bool>("shownAtStart");
        QTest::newRow("window shown") << true;
        QTest::newRow("window shown later") << false;
    }

    void firstStartShowsEveryTitle()
    {
        QFETCH(bool, shownAtStart);
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        openPageOn(1, ctAllTracks, QStringLiteral("All Tracks"));
        openPageOn(2, ctAlbums, QStringLiteral("Albums"));
        Area fixture;
        if (!shownAtStart)
            fixture.area.hide();
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        fixture.area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        const QList<ZelLibraryPageWidget *> pages = fixture.area.pages();
        for (ZelLibraryPageWidget *page : pages) {
            const QStringList squeezed = squeezedTitles(page);
            QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QStringLiteral(", "))));
        }
        // The All Tracks tables show every text whole.
        for (ZelLibraryPageWidget *page : pages.mid(0, 2)) {
            QCOMPARE(page->categoryType(), int(ctAllTracks));
            QVERIFY(page->trackModel()->rowCount() > 0);
            const QStringList squeezed = squeezedTexts(page);
            QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QStringLiteral(", "))));
        }
        picture(fixture.area, QStringLiteral("first-start-all-tracks"));
        fixture.area.setCurrentTab(2);
        QVERIFY2(squeezedTitles(pages.at(2)).isEmpty(), qPrintable(squeezedTitles(pages.at(2)).join(", ")));
        picture(fixture.area, QStringLiteral("first-start-rock-albums"));
    }

    // The column chooser shows Year on an All Tracks page while the shared
    // state holds the positions of an Albums table too: the Year column
    // comes in wide enough for its years, every other column keeps its
    // place, and the other pages, which apply the state, keep their
    // columns in their own order.
    void columnChooserShowsAColumn()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        openMasterListOn(ctAlbums, QStringLiteral("Albums"));
        openPageOn(1, ctAllTracks, QStringLiteral("All Tracks"));
        openPageOn(2, ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        QVERIFY(setAlbumYear(fixture.area, QStringLiteral("Night Ferry"), 2020));
        const QList<ZelLibraryPageWidget *> pages = fixture.area.pages();
        ZelLibraryPageWidget *master = pages.at(0);
        ZelLibraryPageWidget *jazz = pages.at(1);
        // The Albums table stores its state, as after a change of the user
        // there; the All Tracks tables apply it, as after their next fill.
        master->storeLocationInfo(master->getCurrentColumnInfo(), ctAlbums);
        jazz->restoreStatePage();
        pages.at(2)->restoreStatePage();
        QCOMPARE(headerOrder(jazz), tableOrder(jazz));

        fixture.area.setCurrentTab(1);
        const int year = columnOfRole(ctAllTracks, 45);
        QVERIFY(jazz->trackView()->isColumnHidden(year));
        QHeaderView *header = jazz->trackView()->header();
        QList<int> places;
        for (int column = 0; column < header->count(); ++column)
            places.append(header->visualIndex(column));
        ZelMenuHide *chooser = jazz->columnChooser();
        jazz->showMenuHideDialog();
        QCheckBox *box = nullptr;
        for (QCheckBox *each : chooser->findChildren<QCheckBox *>()) {
            if (each->text() == QStringLiteral("Year"))
                box = each;
        }
        QVERIFY(box);
        QVERIFY(!box->isChecked());
        box->click();
        chooser->close();

        QVERIFY(!jazz->trackView()->isColumnHidden(year));
        for (int column = 0; column < header->count(); ++column)
            QCOMPARE(header->visualIndex(column), places.at(column));
        QVERIFY2(header->sectionSize(year) >= cellWidth(jazz, QStringLiteral("2020")),
            qPrintable(QString::number(header->sectionSize(year))));
        picture(fixture.area, QStringLiteral("chooser-year-all-tracks"));

        // The Albums table shows Year too, fitted, its columns in their
        // order; so does the other All Tracks table.
        const int albumsYear = columnOfRole(ctAlbums, 45);
        QVERIFY(!master->trackView()->isColumnHidden(albumsYear));
        QCOMPARE(headerOrder(master), tableOrder(master));
        QVERIFY(master->trackView()->columnWidth(albumsYear) >= cellWidth(master, QStringLiteral("2020")));
        QCOMPARE(headerOrder(pages.at(2)), tableOrder(pages.at(2)));
        fixture.area.setCurrentTab(0);
        picture(fixture.area, QStringLiteral("chooser-year-albums"));
    }

    // A column the page fitted is stored as fitted: after a title grew on
    // the server, the table fits it again and shows it whole, also on a
    // start that found the state stored.
    void fittedColumnFollowsAGrownTitle()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        ZelLibraryPageWidget *page = fixture.area.currentPage();
        // A change of the user stores the state.
        page->storeLocationInfo(page->getCurrentColumnInfo(), ctAllTracks);
        const qint64 harbour = seededId(QStringLiteral("Harbour Lights"));
        QVERIFY(setTitle(fixture.area, harbour, QStringLiteral("Harbour Lights II")));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(page, harbour, 0).data(TrackTreeItem::RoleName).toString(),
            QStringLiteral("Harbour Lights II"), WAIT_MS);
        const QStringList squeezed = squeezedTexts(page);
        QVERIFY(setTitle(fixture.area, harbour, QStringLiteral("Harbour Lights")));
        QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QStringLiteral(", "))));
    }

    // A genre typed over tracks whose genres differ: both genre fields show
    // the marker, and the sub-genre field must not keep it. Every track gets
    // the one genre typed, and no genre is named after the marker.
    void genreTypedOverDifferingGenres_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("typed");
        QTest::newRow("new genre") << QStringList { QStringLiteral("Gull Song"),
            QStringLiteral("Pale Static") }
                                   << QStringLiteral("Blues");
        QTest::newRow("listed genre")
            << QStringList { QStringLiteral("Harbour Lights"), QStringLiteral("Orchard Fire") }
            << SeededStore::rockGenre;
    }

    void genreTypedOverDifferingGenres()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, typed);

        openMasterListOn(ctAllTracks, QStringLiteral("All Tracks"));
        Area fixture;
        showAllTracks(fixture);
        if (QTest::currentTestFailed())
            return;
        const QList<qint64> ids = idsOf(titles);
        QString shownSubGenre;
        editTracks(fixture, ids, [&](QWidget *window) {
            auto *genre = window->findChild<QComboBox *>(QStringLiteral("genreComboBox"));
            QCOMPARE(genre->currentText(), keepExistingValue());
            QTest::keyClick(genre->lineEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(genre->lineEdit(), typed);
            shownSubGenre = window->findChild<QComboBox *>(QStringLiteral("subGenreComboBox"))->currentText();
        });
        if (QTest::currentTestFailed())
            return;

        ServerTracks stored;
        QVERIFY(stored.load());
        for (const qint64 id : ids) {
            QStringList path;
            for (const qint64 genreId : stored.tracks->getTrackGenrePathIds(id))
                path.append(stored.tracks->getGenre(genreId).Name);
            QCOMPARE(path, QStringList { typed });
        }
        QCOMPARE(shownSubGenre, QString());
    }

    // A double click on a library's tab asks for a new name; a name of
    // blanks is refused like an empty one: the dialog stays open, the tab and
    // the server keep the name.
    void blankLibraryNameRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }

    void blankLibraryNameRefused()
    {
        QFETCH(QString, typed);
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        const QStringList tabsBefore = fixture.tabTexts();
        const int rock = int(tabsBefore.indexOf(SeededStore::liveLibraries.at(1)));
        QVERIFY(rock > 0);

        ExtendedTabBar *bar = fixture.area.tabBar();
        QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(rock).center());
        ZelRenameDialog *dialog = fixture.area.pages().at(rock)->renameDialog();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WAIT_MS);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, typed);
        QTest::mouseClick(
            dialog->findChild<QAbstractButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
        const bool stayedOpen = dialog->isVisible();
        QTest::mouseClick(
            dialog->findChild<QAbstractButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);

        QVERIFY(settle());
        QCOMPARE(serverLibraries(), SeededStore::liveLibraries);
        QCOMPARE(fixture.tabTexts(), tabsBefore);
        QVERIFY(stayedOpen);
    }

    // Closing the Jazz tab asks about Jazz by name; Cancel keeps it, OK
    // removes it on the server.
    void closingALibraryTab()
    {
        LogCapture log;
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        const int jazz = int(fixture.tabTexts().indexOf(QStringLiteral("Jazz")));
        QVERIFY(jazz > 0);

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("Cancel"));
        fixture.clickCloseButton(jazz);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Delete library \"Jazz\""));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Do you realy want to delete library \"Jazz\"?"));
        QVERIFY(log.contains(QStringLiteral("Deletion has been cancelled.")));
        QCOMPARE(fixture.area.tabBar()->count(), 3);
        QVERIFY(serverLibraries().contains(QStringLiteral("Jazz")));

        answerer.clickButton(QStringLiteral("OK"));
        fixture.clickCloseButton(jazz);
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(fixture.tabTexts(), (QStringList { QStringLiteral("Master List"), QStringLiteral("Rock") }));
        QCOMPARE(fixture.area.pages().at(1)->currentLibraryCopy().Name, QStringLiteral("Rock"));
        QTRY_VERIFY_WITH_TIMEOUT(!serverLibraries().contains(QStringLiteral("Jazz")), 30000);
        QVERIFY(serverLibraries().contains(QStringLiteral("Rock")));
    }

    // The Master List's close button asks about every library; OK leaves
    // only the Master List, the server removes them all and the tracks cache
    // is empty. Runs last: the store has no library afterwards.
    void closingTheMasterList()
    {
        LogCapture log;
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.area.tabBar()->count() >= 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.area.tracksCache()->trackCount() > 0, 30000);

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        fixture.clickCloseButton(0);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Delete libraries"));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Do you realy want to delete all libraries?"));
        QCOMPARE(fixture.tabTexts(), QStringList { QStringLiteral("Master List") });
        QCOMPARE(fixture.area.pages().size(), 1);
        QCOMPARE(fixture.area.tracksCache()->trackCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(serverLibraries(), QStringList(), 30000);
    }
};

QTEST_MAIN(TestLibraryWidgetWithServer)
#include "tst_librarywidgetwithserver.moc"
