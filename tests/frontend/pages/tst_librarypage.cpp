// The library page against the real server on the seeded store: the page is
// built on caches the server filled, driven by clicks and keys, and what it
// asks reaches the server.

#include "emptyplayqueue.h"
#include "frontendlink.h"
#include "lineeditclearable.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "tracktablecolumns.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategoriestreeview.h"
#include "zelcategorytype.h"
#include "zeledittagswidget.h"
#include "zellibrarypagewidget.h"
#include "zelplayingqueryinterface.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelradiotreemodel.h"
#include "zelrenamedialog.h"
#include "zelstream.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int WAIT_MS = 30000;

const QString typeKey = QStringLiteral("Library/category/Type_");
const QString pathKey = QStringLiteral("Library/category/Path_");
const QString splitterKey = QStringLiteral("Library/LocationInfo/common/splitter");
const QString treeViewKey = QStringLiteral("Library/LocationInfo/common/TreeView");

QSettings store()
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
}

// Waits until every reply to requests queued so far has been delivered: the
// link answers in order, so a request sent last answers last.
bool settle()
{
    RecordingListener marker;
    ZelTaskManager::instance()->addGetServerVersionTask(marker.listenerId());
    return marker.waitForReplies(1, WAIT_MS);
}

// The library area's share: the four caches filled from the server and the
// tag editor, shared by the pages.
struct Frontend
{
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    std::unique_ptr<ZelAllTracksContainer> tracks
        = std::make_unique<ZelAllTracksContainer>(&playlists, &radios, &covers);
    std::unique_ptr<ZelEditTagsWidget> editor = std::make_unique<ZelEditTagsWidget>(tracks.get(), &covers);
    EmptyPlayQueue queue;

    ~Frontend()
    {
        editor.reset();
        tracks.reset();
        covers.abandonRequests();
    }

    bool load()
    {
        QSignalSpy tracksLoaded(tracks.get(), &ZelAllTracksContainer::updateList);
        QSignalSpy playlistsLoaded(&playlists, &ZelPlaylistsContainer::updateList);
        QSignalSpy radiosLoaded(&radios, &ZelRadiosContainer::updateList);
        tracks->refreshData();
        playlists.refreshData();
        radios.refreshData();
        return (!tracksLoaded.isEmpty() || tracksLoaded.wait(WAIT_MS))
            && (!playlistsLoaded.isEmpty() || playlistsLoaded.wait(WAIT_MS))
            && (!radiosLoaded.isEmpty() || radiosLoaded.wait(WAIT_MS)) && settle();
    }

    ZelLibrary library(const QString &name)
    {
        for (qint64 id = 1; id <= 3; ++id) {
            const ZelLibrary library = tracks->getLibrary(id);
            if (library.Name == name)
                return library;
        }
        return ZelLibrary();
    }

    // A page as the library area makes it, shown, with its categories from
    // the server and its first table filled.
    std::unique_ptr<ZelLibraryPageWidget> page(const ZelLibrary &library = ZelLibrary())
    {
        auto page = std::make_unique<ZelLibraryPageWidget>(
            library, tracks.get(), &covers, &playlists, &radios, editor.get(), &queue);
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        page->updateList(1, ZelLibrary());
        page->resize(1000, 600);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()) || !settle())
            return nullptr;
        if (!QTest::qWaitFor([&] { return filled.size() >= 2; }, WAIT_MS))
            return nullptr;
        if (page->categoryModel()->rowCount() == 0)
            return nullptr;
        return page;
    }
};

QModelIndex topCategory(ZelLibraryPageWidget &page, int type)
{
    ZelTrackCategoryTreeModel *model = page.categoryModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(ZelTrackCategoryTreeModel::RoleType).toInt() == type)
            return index;
    }
    return QModelIndex();
}

void click(QAbstractItemView *view, const QModelIndex &index, Qt::MouseButton button = Qt::LeftButton)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), button, {}, view->visualRect(index).center());
}

// Clicks a top-level category and waits for the table's fill.
bool showCategory(ZelLibraryPageWidget &page, int type)
{
    const QModelIndex node = topCategory(page, type);
    if (!node.isValid())
        return false;
    QSignalSpy filled(page.trackModel(), &ZelTrackTreeModel::dataFillFinished);
    click(page.categoryView(), node);
    return filled.wait(WAIT_MS);
}

QList<int> hiddenColumns(ZelLibraryPageWidget &page)
{
    QList<int> hidden;
    for (int column = 0; column < page.trackView()->header()->count(); ++column) {
        if (page.trackView()->isColumnHidden(column))
            hidden.append(column);
    }
    return hidden;
}

// The fields of a stored TreeView value, read from the offset (the filler's
// length), with the keys of each map in the order they were written.
struct StoredState
{
    QList<int> widthKeys;
    QMap<int, quint32> widths;
    quint32 sortColumn = 0;
    bool sortAscending = false;
    QList<int> positionKeys;
    QList<int> shownKeys;
    qint64 endMark = 0;
};

template <typename V> QList<int> readKeys(QDataStream &in, QMap<int, V> *map = nullptr)
{
    quint32 count = 0;
    in >> count;
    QList<int> keys;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 key = 0;
        V value {};
        in >> key >> value;
        keys.append(key);
        if (map)
            map->insert(key, value);
    }
    return keys;
}

StoredState readStoredState(const QByteArray &bytes, int offset)
{
    StoredState state;
    QDataStream in(bytes.mid(offset));
    in.setVersion(ZEL_STREAM_VERSION);
    state.widthKeys = readKeys<quint32>(in, &state.widths);
    in >> state.sortColumn >> state.sortAscending;
    state.positionKeys = readKeys<qint32>(in);
    state.shownKeys = readKeys<bool>(in);
    in >> state.endMark;
    return state;
}

// Whether the column has the width a fit to its contents gives it.
bool isFitted(QTreeView *view, int column)
{
    const int width = view->columnWidth(column);
    view->resizeColumnToContents(column);
    const bool fitted = view->columnWidth(column) == width;
    view->setColumnWidth(column, width);
    return fitted;
}

bool descending(const QList<int> &keys)
{
    for (qsizetype i = 1; i < keys.size(); ++i) {
        if (keys.at(i - 1) <= keys.at(i))
            return false;
    }
    return true;
}

// The columns of an Albums table that the default state hides: Sample Rate,
// Bit Depth, Format, Year, Artist 2 to 4, Orchestra, Conductor, Grouping and
// both dates.
const QList<int> albumsHiddenByDefault { 4, 5, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18 };

} // namespace

class TestLibraryPage : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;
    std::unique_ptr<Frontend> m_frontend;

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        m_server.startOrSkip();
        if (!m_server.isLinked())
            return;
        m_frontend = std::make_unique<Frontend>();
        QVERIFY(m_frontend->load());
        QCOMPARE(m_frontend->tracks->getTrackIds(-1).size(), SeededStore::tracks.size());
    }

    void cleanupTestCase()
    {
        m_frontend.reset();
        m_server.stop();
    }

    // Every test starts as a first start: nothing stored for the pages.
    void init() { store().remove(QStringLiteral("Library")); }

    void firstStartShowsAlbums_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("id");
        QTest::newRow("master list") << QString() << QStringLiteral("-1");
        QTest::newRow("Jazz") << QStringLiteral("Jazz") << QStringLiteral("1");
    }

    void firstStartShowsAlbums()
    {
        QFETCH(QString, library);
        QFETCH(QString, id);
        auto page = m_frontend->page(library.isEmpty() ? ZelLibrary() : m_frontend->library(library));
        QVERIFY(page);
        QCOMPARE(page->categoryType(), int(ctAlbums));
        QCOMPARE(page->categoryPath(), QStringList { QStringLiteral(" !!Albums") });
        QCOMPARE(page->trackView()->model(), page->trackModel());
        QVERIFY(!store().contains(typeKey + id));

        QVERIFY(showCategory(*page, ctAllTracks));
        const QModelIndex allTracks = topCategory(*page, ctAllTracks);
        QCOMPARE(store().value(typeKey + id).toInt(), int(ctAllTracks));
        QCOMPARE(store().value(pathKey + id).toStringList(),
            allTracks.data(ZelTrackCategoryTreeModel::RolePath).toStringList());
        QCOMPARE(page->categoryType(), int(ctAllTracks));
        QCOMPARE(
            page->trackModel()->rowCount(), library.isEmpty() ? SeededStore::tracks.size() : qsizetype(7));

        // The same category again, and the top-level Playlists node, only
        // open or close: nothing is stored and the table stays.
        store().remove(QStringLiteral("Library"));
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        const bool expanded = page->categoryView()->isExpanded(allTracks);
        click(page->categoryView(), allTracks);
        QCOMPARE(page->categoryView()->isExpanded(allTracks), !expanded);
        click(page->categoryView(), topCategory(*page, ctPlaylists));
        QVERIFY(settle());
        QVERIFY(!store().contains(typeKey + id));
        QCOMPARE(page->categoryType(), int(ctAllTracks));
        QCOMPARE(filled.size(), 0);

        // The next page of that library opens on the stored category.
        store().setValue(typeKey + id, int(ctAllTracks));
        store().setValue(pathKey + id, allTracks.data(ZelTrackCategoryTreeModel::RolePath).toStringList());
        page.reset();
        auto again = m_frontend->page(library.isEmpty() ? ZelLibrary() : m_frontend->library(library));
        QVERIFY(again);
        QCOMPARE(again->categoryType(), int(ctAllTracks));
    }

    // A click in column 0 of an Albums table opens the tag editor for the
    // row; in an All Tracks table it only opens or closes the row. Asking
    // for the editor with nothing selected warns.
    void tableClicksAndTheTagEditor()
    {
        auto page = m_frontend->page(m_frontend->library(QStringLiteral("Jazz")));
        QVERIFY(page);
        ModalAnswerer answerer;
        answerer.handle([](QWidget *window) { window->close(); });
        click(page->trackView(), page->trackModel()->index(0, 0));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelEditTagsWidget"));
        QVERIFY(page->trackView()->selectionModel()->isRowSelected(0, QModelIndex()));

        QVERIFY(showCategory(*page, ctAllTracks));
        click(page->trackView(), page->trackModel()->index(0, 0));
        QVERIFY(settle());
        QCOMPARE(answerer.seen().size(), 1);

        page->selectNone();
        QVERIFY(page->trackView()->selectionModel()->selectedIndexes().isEmpty());
        answerer.clickButton(QStringLiteral("OK"));
        page->showTagEditor();
        // Shown without waiting for it.
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().last().title, QStringLiteral("warning"));
        QCOMPARE(answerer.seen().last().text, QStringLiteral("<p>You must select track or album</p>"));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void updateListByCaller_data()
    {
        QTest::addColumn<int>("caller");
        QTest::addColumn<bool>("fills");
        QTest::addColumn<bool>("resetsTable");
        QTest::addColumn<bool>("resetsCategories");
        QTest::addColumn<bool>("resetsRadios");
        QTest::addColumn<bool>("rebuildsQueue");
        QTest::newRow("0 only logs") << 0 << false << false << false << false << false;
        QTest::newRow("1 tracks") << 1 << true << true << true << false << true;
        QTest::newRow("2 covers") << 2 << false << true << false << false << false;
        QTest::newRow("3 playlists") << 3 << false << false << true << false << false;
        QTest::newRow("4 radios") << 4 << true << true << false << true << false;
        QTest::newRow("5 only logs") << 5 << false << false << false << false << false;
        QTest::newRow("6 play queue") << 6 << false << false << true << false << true;
    }

    void updateListByCaller()
    {
        QFETCH(int, caller);
        QFETCH(bool, fills);
        QFETCH(bool, resetsTable);
        QFETCH(bool, resetsCategories);
        QFETCH(bool, resetsRadios);
        QFETCH(bool, rebuildsQueue);
        auto page = m_frontend->page();
        QVERIFY(page);
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        QSignalSpy tableReset(page->trackModel(), &QAbstractItemModel::modelReset);
        QSignalSpy categoriesReset(page->categoryModel(), &QAbstractItemModel::modelReset);
        QSignalSpy radiosReset(page->radioModel(), &QAbstractItemModel::modelReset);
        LogCapture log;
        page->updateList(caller, ZelLibrary());
        QVERIFY(settle());
        if (fills)
            QVERIFY(filled.size() == 1 || filled.wait(WAIT_MS));
        QCOMPARE(filled.size(), fills ? 1 : 0);
        QCOMPARE(!tableReset.isEmpty(), resetsTable);
        QCOMPARE(!categoriesReset.isEmpty(), resetsCategories);
        QCOMPARE(!radiosReset.isEmpty(), resetsRadios);
        QCOMPARE(log.contains(QStringLiteral("Updating category with id 15")), rebuildsQueue);
        QVERIFY(log.anyContains(QStringLiteral("ZelLibraryPageWidget::updateList caller: ")));
    }

    // On the Playback Queue page a change of the queue refills the table,
    // and a right click on it offers no track menu; elsewhere it does.
    void playbackQueuePage()
    {
        store().setValue(typeKey + QStringLiteral("-1"), int(ctPlaybackQueue));
        store().setValue(pathKey + QStringLiteral("-1"), QStringList { QStringLiteral(" !!Playback Queue") });
        auto page = m_frontend->page();
        QVERIFY(page);
        QCOMPARE(page->categoryType(), int(ctPlaybackQueue));
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        QSignalSpy rightClicked(page.get(), &ZelLibraryPageWidget::rightClick);
        page->updateList(6, ZelLibrary());
        QVERIFY(filled.wait(WAIT_MS));
        QMetaObject::invokeMethod(page.get(), "filterContextMenu", Q_ARG(QModelIndex, QModelIndex()));
        // The page passes a right click on from the event loop.
        QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);
        QCOMPARE(rightClicked.size(), 0);

        store().remove(QStringLiteral("Library"));
        auto albums = m_frontend->page();
        QVERIFY(albums);
        QSignalSpy albumsRightClicked(albums.get(), &ZelLibraryPageWidget::rightClick);
        click(albums->trackView(), albums->trackModel()->index(0, 1), Qt::RightButton);
        QCOMPARE(albumsRightClicked.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(albumsRightClicked.size(), 1, WAIT_MS);
        QCOMPARE(albumsRightClicked.first().at(0).value<QModelIndex>().row(), 0);
    }

    // The Radios category puts the station list in the table; the editor
    // of a station row is the radio editor.
    void radiosCategoryShowsStations()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        click(page->categoryView(), topCategory(*page, ctRadios));
        QCOMPARE(page->trackView()->model(), page->radioModel());
        QCOMPARE(page->categoryType(), int(ctRadios));
        QModelIndex station;
        for (int row = 0; row < page->radioModel()->rowCount() && !station.isValid(); ++row) {
            const QModelIndex genre = page->radioModel()->index(row, 0);
            station = genre.data(ZelRadioTreeModel::RoleKind).toInt() == 3
                ? genre
                : page->radioModel()->index(0, 0, genre);
        }
        QVERIFY(station.isValid());
        ModalAnswerer answerer;
        answerer.handle([](QWidget *window) { window->close(); });
        QMetaObject::invokeMethod(page.get(), "showTagEditor", Q_ARG(QModelIndex, station));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelRadioDialog"));

        QList<QPair<qlonglong, int>> entries;
        page->trackView()->setCurrentIndex(station);
        QCOMPARE(page->collectQueueEntries(entries, nullptr, true), 0);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().second, 3);
    }

    // Stations added without a genre, as the Add Radio button adds them,
    // each sit under a group row of their own. The group row shows a name:
    // blank, it was an empty line with nothing to open, and the station
    // under it looked missing from the table.
    void stationsWithoutAGenreAreShown()
    {
        ZelRadiosContainer &radios = m_frontend->radios;
        const QStringList added { QStringLiteral("Quiet FM"), QStringLiteral("Jazz FM") };
        for (const QString &title : added) {
            QSignalSpy updated(&radios, &ZelRadiosContainer::updateList);
            ZelRadio radio;
            radio.Title = title;
            radio.Url = QStringLiteral("http://radio.example.invalid/") + title.left(4).toLower();
            radios.updateRadio(radio);
            QVERIFY(updated.wait(WAIT_MS));
        }
        QVERIFY(settle());
        QList<qint64> addedIds;
        for (const ZelRadio &radio : radios.radios()) {
            if (added.contains(radio.Title)) {
                QCOMPARE(radio.genre.id, qint64(-1));
                addedIds.append(radio.id);
            }
        }
        QCOMPARE(addedIds.size(), 2);
        const auto removeAdded = qScopeGuard([&] {
            for (const qint64 id : std::as_const(addedIds)) {
                QSignalSpy updated(&radios, &ZelRadiosContainer::updateList);
                radios.removeRadio(id);
                updated.wait(WAIT_MS);
            }
            settle();
        });

        auto page = m_frontend->page();
        QVERIFY(page);
        click(page->categoryView(), topCategory(*page, ctRadios));
        QCOMPARE(page->trackView()->model(), page->radioModel());
        ZelRadioTreeModel *model = page->radioModel();
        QStringList groups;
        QStringList stations;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex group = model->index(row, 0);
            groups.append(group.data(ZelRadioTreeModel::RoleName).toString());
            for (int child = 0; child < model->rowCount(group); ++child)
                stations.append(
                    model->index(child, 0, group).data(ZelRadioTreeModel::RoleName).toString().trimmed());
        }
        QCOMPARE(stations.size(), radios.radios().size());
        QVERIFY(stations.contains(QStringLiteral("Quiet FM")));
        QVERIFY(stations.contains(QStringLiteral("Jazz FM")));
        QCOMPARE(groups.count(QStringLiteral("Unknown")), 2);
        for (const QString &group : std::as_const(groups))
            QVERIFY2(!group.trimmed().isEmpty(), qPrintable(groups.join(QLatin1Char('|'))));
    }

    // The Radios row counts the stations; a station added or removed
    // changes the count, and the row tells its view so, or the view goes on
    // showing the old count until something else repaints it.
    void radiosCountFollowsTheStations()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        ZelRadiosContainer &radios = m_frontend->radios;
        const qsizetype stationsBefore = radios.radios().size();
        const QModelIndex radiosRow = topCategory(*page, ctRadios);
        QVERIFY(radiosRow.isValid());
        const QPersistentModelIndex row(radiosRow);
        const auto countShown = [&] { return row.data(Qt::DisplayRole).toString(); };
        const auto toldTheView = [&](const QSignalSpy &changed, const QSignalSpy &reset) {
            if (!reset.isEmpty())
                return true;
            for (const QList<QVariant> &signal : changed) {
                const QModelIndex first = signal.at(0).value<QModelIndex>();
                const QModelIndex last = signal.at(1).value<QModelIndex>();
                if (first.parent() == row.parent() && first.row() <= row.row() && row.row() <= last.row())
                    return true;
            }
            return false;
        };
        QCOMPARE(countShown(), QStringLiteral("Radios (%1)").arg(stationsBefore));

        QSignalSpy changed(page->categoryModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(page->categoryModel(), &QAbstractItemModel::modelReset);
        QSignalSpy updated(&radios, &ZelRadiosContainer::updateList);
        ZelRadio radio;
        radio.Title = QStringLiteral("Counted FM");
        radio.Url = QStringLiteral("http://radio.example.invalid/counted");
        radios.updateRadio(radio);
        QVERIFY(updated.wait(WAIT_MS));
        const auto removeLeftOver = qScopeGuard([&] {
            for (const ZelRadio &station : radios.radios()) {
                if (station.Title == radio.Title) {
                    QSignalSpy removed(&radios, &ZelRadiosContainer::updateList);
                    radios.removeRadio(station.id);
                    removed.wait(WAIT_MS);
                }
            }
            settle();
        });
        page->updateList(4, ZelLibrary());
        QCOMPARE(countShown(), QStringLiteral("Radios (%1)").arg(stationsBefore + 1));
        QVERIFY(toldTheView(changed, reset));

        qint64 addedId = -1;
        for (const ZelRadio &station : radios.radios()) {
            if (station.Title == radio.Title)
                addedId = station.id;
        }
        QVERIFY(addedId != -1);
        changed.clear();
        reset.clear();
        updated.clear();
        radios.removeRadio(addedId);
        QVERIFY(updated.wait(WAIT_MS));
        page->updateList(4, ZelLibrary());
        QVERIFY(settle());
        QCOMPARE(countShown(), QStringLiteral("Radios (%1)").arg(stationsBefore));
        QVERIFY(toldTheView(changed, reset));
    }

    // A drag of a header border resizes the column many times; the page
    // stores the state and tells the other pages once, half a second later.
    void headerResizesAreReportedOnce()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        QSignalSpy changed(page.get(), &ZelLibraryPageWidget::columnsChanged);
        QHeaderView *header = page->trackView()->header();
        const int column = 1;
        const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const int y = header->height() / 2;
        const int before = header->sectionSize(column);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        for (int step = 1; step <= 3; ++step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(edge + 10 * step, y),
                header->viewport()->mapToGlobal(QPointF(edge + 10 * step, y)), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &move);
        }
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
        QVERIFY(header->sectionSize(column) > before);
        QVERIFY(changed.wait(WAIT_MS));
        QVERIFY(!QTest::qWaitFor([&] { return changed.size() > 1; }, 1500));
        QCOMPARE(changed.size(), 1);
        // The last section stretches: the report names the last column resized.
        QCOMPARE(changed.first().at(1).toLongLong(), qlonglong(-1));
        const StoredState state = readStoredState(store().value(treeViewKey).toByteArray(), 4);
        QCOMPARE(int(state.widths.value(37)), header->sectionSize(column));

        // While the page itself resizes columns nothing is reported.
        changed.clear();
        page->updateList(1, ZelLibrary());
        QVERIFY(settle());
        QVERIFY(!QTest::qWaitFor([&] { return !changed.isEmpty(); }, 1000));
    }

    // With nothing stored a table sorts by its Name column in descending
    // order and hides the rarely used columns, also after a table of another
    // type hid others; every column is fitted to its contents.
    void defaultViewState_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("nameColumn");
        QTest::addColumn<QList<int>>("hidden");
        QTest::newRow("Albums") << int(ctAlbums) << 1 << albumsHiddenByDefault;
        QTest::newRow("All Tracks after Albums")
            << int(ctAllTracks) << 0 << QList<int> { 5, 6, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19 };
    }

    void defaultViewState()
    {
        QFETCH(int, type);
        QFETCH(int, nameColumn);
        QFETCH(QList<int>, hidden);
        auto page = m_frontend->page();
        QVERIFY(page);
        if (type != ctAlbums)
            QVERIFY(showCategory(*page, type));
        QHeaderView *header = page->trackView()->header();
        QCOMPARE(header->sortIndicatorSection(), nameColumn);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(page->trackModel()->sortColumn(), nameColumn);
        QCOMPARE(hiddenColumns(*page), hidden);
        for (int column = 0; column < header->count(); ++column) {
            QCOMPARE(header->visualIndex(column), column);
            if (!page->trackView()->isColumnHidden(column))
                QVERIFY(isFitted(page->trackView(), column));
        }
        const ZelLocationInfo restored = page->restoreLocationInfo(ZelCategoryType(type));
        QCOMPARE(restored, ZelLibraryPageWidget::defaultLocationInfo(ctAlbums));
        QCOMPARE(restored.sortColumn, quint32(37));
    }

    // The stored form: the splitter value, then the state behind as many
    // filler bytes, its maps from the greatest key down, the end mark last.
    void storedBytes()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        page->storeStatePage();
        QCOMPARE(store().value(splitterKey).toByteArray(), QByteArray(4, '\0'));
        const QByteArray treeView = store().value(treeViewKey).toByteArray();
        QCOMPARE(treeView.left(4), QByteArray(4, '\0'));
        QCOMPARE(treeView.right(8), QByteArray::fromHex("000000000A0A0A0A"));
        const StoredState state = readStoredState(treeView, 4);
        QCOMPARE(state.endMark, qint64(0x0A0A0A0A));
        QCOMPARE(state.sortColumn, quint32(37));
        QCOMPARE(state.sortAscending, false);
        QCOMPARE(state.positionKeys.size(), 19);
        QVERIFY(descending(state.widthKeys));
        QVERIFY(descending(state.positionKeys));
        QVERIFY(descending(state.shownKeys));
        // The whole value is what it holds, nothing more.
        QCOMPARE(treeView.size(), 4 + 4 + 8 * state.widthKeys.size() + 4 + 1 + 4 + 8 * 19 + 4 + 5 * 19 + 8);

        // What is stored comes back as it was.
        const ZelLocationInfo restored = page->restoreLocationInfo(ctAlbums);
        QCOMPARE(restored.columnPositions.size(), 19);
        QCOMPARE(restored.sortColumn, quint32(37));
        QCOMPARE(restored.columnShown.value(57), false);
        QCOMPARE(restored.columnShown.value(37), true);
    }

    // Stored values a page cannot trust give the default state.
    void restoredValues_data()
    {
        QTest::addColumn<QByteArray>("splitter");
        QTest::addColumn<QByteArray>("treeView");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("logsMagic");

        auto state = [](const QByteArray &filler, quint32 widthCount, bool endMark) {
            QByteArray bytes = filler;
            QDataStream out(&bytes, QIODevice::Append);
            out.setVersion(ZEL_STREAM_VERSION);
            out << widthCount;
            if (widthCount == 1)
                out << qint32(37) << quint32(333);
            out << quint32(47) << true;
            out << quint32(1) << qint32(37) << qint32(2);
            out << quint32(1) << qint32(37) << true;
            if (endMark)
                out << qint64(0x0A0A0A0A);
            return bytes;
        };
        const QByteArray emptySplitter(4, '\0');
        QTest::newRow("whole") << emptySplitter << state(QByteArray(4, 'x'), 1, true) << false << false;
        QTest::newRow("no splitter, read from 0")
            << QByteArray() << state(QByteArray(), 1, true) << false << false;
        QTest::newRow("no filler") << emptySplitter << state(QByteArray(), 1, true) << true << true;
        QTest::newRow("no end mark") << emptySplitter << state(QByteArray(4, '\0'), 1, false) << true << true;
        QTest::newRow("truncated") << emptySplitter << state(QByteArray(4, '\0'), 1, true).left(20) << true
                                   << true;
        QTest::newRow("huge width count")
            << emptySplitter << state(QByteArray(4, '\0'), 0xFFFFFFFF, true) << true << true;
        QTest::newRow("no state") << emptySplitter << QByteArray() << true << false;
        QByteArray hugeSplitter;
        {
            QDataStream out(&hugeSplitter, QIODevice::WriteOnly);
            out << quint32(0xFFFFFFFF) << qint32(1);
        }
        QTest::newRow("splitter claims too much")
            << hugeSplitter << state(QByteArray(8, '\0'), 1, true) << false << false;
    }

    void restoredValues()
    {
        QFETCH(QByteArray, splitter);
        QFETCH(QByteArray, treeView);
        QFETCH(bool, isDefault);
        QFETCH(bool, logsMagic);
        auto page = m_frontend->page();
        QVERIFY(page);
        if (!splitter.isNull())
            store().setValue(splitterKey, splitter);
        if (!treeView.isNull())
            store().setValue(treeViewKey, treeView);
        LogCapture log;
        const ZelLocationInfo restored = page->restoreLocationInfo(ctAlbums);
        QCOMPARE(restored == ZelLibraryPageWidget::defaultLocationInfo(ctAlbums), isDefault);
        QCOMPARE(log.contains(QStringLiteral("Magic number incorrect")), logsMagic);
        if (!isDefault) {
            QCOMPARE(restored.columnWidths.value(37), quint32(333));
            QCOMPARE(restored.sortColumn, quint32(47));
            QCOMPARE(restored.sortAscending, true);
            QCOMPARE(restored.columnPositions.value(37), 2);
        }
    }

    // A stored state is applied by role: the Name column moves and keeps its
    // width, a width of 10 or less is fitted to the contents, and a sort by
    // a role the table lacks leaves its sort alone.
    void appliedState_data()
    {
        QTest::addColumn<quint32>("nameWidth");
        QTest::addColumn<bool>("fitted");
        QTest::newRow("wide") << quint32(250) << false;
        QTest::newRow("10 px") << quint32(10) << true;
        QTest::newRow("5 px") << quint32(5) << true;
    }

    void appliedState()
    {
        QFETCH(quint32, nameWidth);
        QFETCH(bool, fitted);
        auto page = m_frontend->page();
        QVERIFY(page);
        ZelLocationInfo info = ZelLibraryPageWidget::defaultLocationInfo(ctAlbums);
        info.columnWidths.insert(37, nameWidth);
        // The positions as a page measures them: Name (column 1) moved
        // behind No and Time.
        const QList<int> order { 0, 2, 3, 1 };
        for (int column = 0; column < 19; ++column)
            info.columnPositions.insert(
                columnRole(ctAlbums, column), column < 4 ? int(order.indexOf(column)) : column);
        info.sortColumn = 47;
        info.sortAscending = true;
        page->storeLocationInfo(info, ctAlbums);
        page->restoreStatePage();
        QHeaderView *header = page->trackView()->header();
        QCOMPARE(header->visualIndex(1), 3);
        if (fitted)
            QVERIFY(isFitted(page->trackView(), 1));
        else
            QCOMPARE(page->trackView()->columnWidth(1), int(nameWidth));
        // Role 47 has no column in an Albums table: the sort stays.
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(page->currentLocationInfo().columnPositions.value(37), 3);
    }

    // A table filled while the search box matched nothing has its columns
    // fitted to their titles alone; once the box is cleared its rows come
    // back, and the columns fit them, as after a fill: titles and counts
    // are not cut.
    void clearedFilterRefitsTheColumns_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("All Tracks") << int(ctAllTracks);
        QTest::newRow("Genres") << int(ctGenres);
    }

    void clearedFilterRefitsTheColumns()
    {
        QFETCH(int, type);
        auto page = m_frontend->page(m_frontend->library(QStringLiteral("Jazz")));
        QVERIFY(page);
        // The box as the main window's search field reaches the page.
        LineEditClearable search;
        connect(&search, SIGNAL(textChanged(QString)), page.get(), SLOT(onFilterChanged(QString)));
        search.show();
        QTest::keyClicks(&search, QStringLiteral("no such title"));
        QCOMPARE(page->trackModel()->rowCount(), 0);
        QVERIFY(showCategory(*page, type));
        QCOMPARE(page->trackModel()->rowCount(), 0);

        search.clear();
        QVERIFY(page->trackModel()->rowCount() > 0);
        QTreeView *view = page->trackView();
        QStringList cut;
        for (int column = 0; column < view->header()->count(); ++column) {
            if (!view->isColumnHidden(column) && !isFitted(view, column))
                cut.append(view->model()->headerData(column, Qt::Horizontal).toString());
        }
        QCOMPARE(cut, QStringList());
    }

    // Every page measures the positions of its own table into the one
    // state, so positions of two layouts meet there; a table keeps its
    // columns in their order (no Album behind Time, no Artist first).
    void positionsOfAnotherLayout_data()
    {
        QTest::addColumn<int>("measuredOn");
        QTest::addColumn<int>("appliedTo");
        QTest::newRow("All Tracks onto Albums") << int(ctAllTracks) << int(ctAlbums);
        QTest::newRow("Albums onto All Tracks") << int(ctAlbums) << int(ctAllTracks);
    }

    void positionsOfAnotherLayout()
    {
        QFETCH(int, measuredOn);
        QFETCH(int, appliedTo);
        auto page = m_frontend->page();
        QVERIFY(page);
        if (appliedTo != ctAlbums)
            QVERIFY(showCategory(*page, appliedTo));
        const int columns = page->trackModel()->columnCount();
        // The table's own layout was measured first, the other one later.
        ZelLocationInfo info = ZelLibraryPageWidget::defaultLocationInfo(ctAlbums);
        for (int column = 0; column < columns; ++column)
            info.columnPositions.insert(columnRole(appliedTo, column), column);
        for (int column = 0; column < columnCount(measuredOn); ++column)
            info.columnPositions.insert(columnRole(measuredOn, column), column);
        page->storeLocationInfo(info, ctAlbums);
        page->restoreStatePage();
        QHeaderView *header = page->trackView()->header();
        for (int column = 0; column < columns; ++column)
            QCOMPARE(header->visualIndex(column), column);
    }

    // A user sort by the Artist column of an All Tracks table stores role
    // 47; the table is refilled and a later column move stores it again.
    void userSortIsStoredByRole()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        QVERIFY(showCategory(*page, ctAllTracks));
        QHeaderView *header = page->trackView()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        QCOMPARE(page->trackModel()->sortColumn(), 1);
        StoredState state = readStoredState(store().value(treeViewKey).toByteArray(), 4);
        QCOMPARE(state.sortColumn, quint32(47));
        const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
        QCOMPARE(state.sortAscending, ascending);

        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        page->resetData();
        QVERIFY(filled.wait(WAIT_MS));
        QCOMPARE(header->sortIndicatorSection(), 1);
        QSignalSpy moved(page.get(), &ZelLibraryPageWidget::changedLocationInfo);
        // The Album column dragged by its title one place to the right.
        QVERIFY(header->sectionsMovable());
        const int y = header->height() / 2;
        const QPoint from(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, y);
        const QPoint to(header->sectionViewportPosition(3) + header->sectionSize(3) - 2, y);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            const QPointF at = from + (to - from) * step / 4;
            QMouseEvent move(QEvent::MouseMove, at, header->viewport()->mapToGlobal(at), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &move);
        }
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(header->visualIndex(2), 3);
        QCOMPARE(moved.size(), 1);
        state = readStoredState(store().value(treeViewKey).toByteArray(), 4);
        QCOMPARE(state.sortColumn, quint32(47));
        QCOMPARE(moved.first().at(0).value<ZelLocationInfo>().sortColumn, quint32(47));
        QCOMPARE(moved.first().at(1).toInt(), int(ctAllTracks));
    }

    // The column chooser's answer hides and shows the column, stores the
    // state and tells the other pages.
    void columnShownAndHidden()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        QSignalSpy changed(page.get(), &ZelLibraryPageWidget::columnsChanged);
        page->changeColumnState(2, true);
        QVERIFY(page->trackView()->isColumnHidden(2));
        QCOMPARE(page->restoreLocationInfo(ctAlbums).columnShown.value(55), false);
        page->changeColumnState(2, false);
        QVERIFY(!page->trackView()->isColumnHidden(2));
        QCOMPARE(page->restoreLocationInfo(ctAlbums).columnShown.value(55), true);
        QCOMPARE(changed.size(), 2);
    }

    // The one state serves every table: columns hidden on one table (or a
    // damaged value) may leave another with none shown, and then without a
    // header to open the column chooser on. Such a table shows its Name.
    void stateHidingEveryColumnKeepsTheName_data()
    {
        QTest::addColumn<QList<int>>("shownRoles");
        QTest::newRow("every role hidden") << QList<int>();
        QTest::newRow("only an All Tracks column shown") << QList<int> { 47 };
    }

    void stateHidingEveryColumnKeepsTheName()
    {
        QFETCH(QList<int>, shownRoles);
        auto page = m_frontend->page();
        QVERIFY(page);
        ZelLocationInfo info = ZelLibraryPageWidget::defaultLocationInfo(ctAlbums);
        for (const int type : { int(ctAllTracks), int(ctArtists), int(ctRadios), int(ctAlbums) }) {
            for (int column = 0; column < columnCount(type); ++column) {
                const int role = columnRole(type, column);
                info.columnShown.insert(role, shownRoles.contains(role));
            }
        }
        page->storeLocationInfo(info, ctAlbums);
        page->restoreStatePage();
        QTreeView *view = page->trackView();
        QVERIFY(!view->isColumnHidden(columnOfRole(ctAlbums, 37)));
        QCOMPARE(view->header()->hiddenSectionCount(), view->header()->count() - 1);
        QVERIFY(view->header()->sizeHint().height() > 0);
    }

    // Nothing to clean up and no album without a cover: the two messages,
    // and nothing is sent.
    void nothingToAskFor()
    {
        auto page = m_frontend->page(m_frontend->library(QStringLiteral("Jazz")));
        QVERIFY(page);
        QMetaObject::invokeMethod(
            page.get(), "onFilterChanged", Q_ARG(QString, QStringLiteral("no such title")));
        QCOMPARE(page->trackModel()->rowCount(), 0);
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        answerer.clickButton(QStringLiteral("OK"));
        page->cleanupTracks();
        page->downloadMissingCoverArts();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(0).text,
            QStringLiteral("There are no tracks without filled title, artist or album tags.\nIf you want to "
                           "cleanup some definite tracks you must select them before."));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("There are no albums without cover arts."));

        QList<QPair<qlonglong, int>> entries;
        QVERIFY(!page->getTrackIds(entries));
        QVERIFY(entries.isEmpty());
    }

    // With nothing selected the top-level rows stand for the selection.
    void trackIdsOfTheWholeTable()
    {
        auto page = m_frontend->page(m_frontend->library(QStringLiteral("Jazz")));
        QVERIFY(page);
        QList<QPair<qlonglong, int>> entries;
        QVERIFY(!page->getTrackIds(entries));
        QCOMPARE(entries.size(), 7);
        for (const auto &entry : entries)
            QCOMPARE(entry.second, 2);
        QSet<qint64> ids;
        QVERIFY(!page->collectSelectedTrackIds(ids));
        QCOMPARE(ids.size(), 7);

        click(page->trackView(), page->trackModel()->index(0, 1));
        QCOMPARE(page->selectedRowCount(), 1);
        entries.clear();
        QVERIFY(page->getTrackIds(entries));
        QCOMPARE(entries.size(), page->trackModel()->rowCount(page->trackModel()->index(0, 0)));
        QVERIFY(page->selectionHasSeveralTracks());
        page->selectAll();
        QVERIFY(page->selectedRowCount() > page->trackModel()->rowCount());
    }

    // A group row that is not an album leads into its category: the table
    // and the remembered path follow it, the stored category stays. The
    // Artists/Albums table of the seeded store holds one such row per album
    // artist.
    void groupRowLeadsIntoItsCategory()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        ZelTrackTreeModel *model = page->trackModel();
        QVERIFY(showCategory(*page, ctArtistsAlbums));
        QStringList artists;
        for (const SeededStore::Album &album : SeededStore::albums)
            artists.append(album.artist);
        QStringList groups;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 1);
            QCOMPARE(index.data(32).toInt(), 1);
            QVERIFY2(!index.data(73).toBool(), qPrintable(index.data(37).toString()));
            groups.append(index.data(37).toString());
        }
        artists.sort();
        groups.sort();
        QCOMPARE(groups, artists);
        const QModelIndex group = model->index(0, 1);
        const QStringList stored = store().value(pathKey + QStringLiteral("-1")).toStringList();
        const QStringList path = group.data(72).toStringList();
        QSignalSpy filled(model, &ZelTrackTreeModel::dataFillFinished);
        click(page->trackView(), group);
        QVERIFY(filled.wait(WAIT_MS));
        QCOMPARE(page->categoryPath(), path);
        QCOMPARE(model->categoryPath(), path);
        QCOMPARE(store().value(pathKey + QStringLiteral("-1")).toStringList(), stored);
    }

    // Copy, cut marks, playing marks and "Add to Playlist" on the selection.
    void selectionActions()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        QVERIFY(showCategory(*page, ctAllTracks));
        ZelTrackTreeModel *model = page->trackModel();
        click(page->trackView(), model->index(0, 1));
        const qint64 id = model->itemId(model->index(0, 0));
        QCOMPARE(page->selectedRowCount(), 1);
        QVERIFY(!page->selectionHasSeveralTracks());

        QApplication::clipboard()->clear();
        page->copySelection();
        const QMimeData *copied = QApplication::clipboard()->mimeData();
        QVERIFY(copied && !copied->formats().isEmpty());
        page->markTracks({ id });
        QVERIFY(model->index(0, 0).data(69).toBool());
        QVERIFY(!model->index(1, 0).data(69).toBool());
        page->markTracks({});
        QVERIFY(!model->index(0, 0).data(69).toBool());

        page->setPlayingId(id);
        QVERIFY(model->index(0, 0).data(70).toBool());
        // The station list answers whether it held the mark.
        QVERIFY(page->removePlayingId(id));
        QVERIFY(!model->index(0, 0).data(70).toBool());

        const qint64 playlistId = 1;
        const int entries = int(m_frontend->playlists.getPlaylist(playlistId).entries.size());
        QSignalSpy playlistsChanged(&m_frontend->playlists, &ZelPlaylistsContainer::updateList);
        page->addSelectionToPlaylist(playlistId);
        QVERIFY(playlistsChanged.wait(WAIT_MS));
        const ZelPlaylist playlist = m_frontend->playlists.getPlaylist(playlistId);
        QCOMPARE(playlist.entries.size(), entries + 1);
        QCOMPARE(playlist.entries.last().idEntry(), id);
    }

    // "Jazz" cannot take the name of "Rock"; its own name again is accepted
    // and sent to the server, and the tab learns the name.
    void renameLibrary()
    {
        auto page = m_frontend->page(m_frontend->library(QStringLiteral("Jazz")));
        QVERIFY(page);
        const QList<ZelLibrary> libraries { m_frontend->library(QStringLiteral("Jazz")),
            m_frontend->library(QStringLiteral("Rock")) };
        QSignalSpy named(page.get(), &ZelLibraryPageWidget::nameChanged);
        QSignalSpy closing(page.get(), &ZelLibraryPageWidget::dialogAboutToClose);

        page->showRenameDialog(0, libraries);
        page->showRenameDialog(3, libraries);
        QVERIFY(!page->renameDialog());

        ModalAnswerer answerer;
        QString openedWith;
        bool stayedOpen = false;
        answerer.handle([&](QWidget *window) {
            auto *edit = window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
            auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
            QVERIFY(edit && accept);
            openedWith = edit->text();
            edit->setText(QStringLiteral("Rock"));
            accept->click();
            stayedOpen = window->isVisible();
            edit->setText(QStringLiteral("Jazz"));
            accept->click();
        });
        answerer.clickButton(QStringLiteral("OK"));
        page->showRenameDialog(1, libraries);
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(openedWith, QStringLiteral("Jazz"));
        QVERIFY(stayedOpen);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Enter new library name"));
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Error"));
        QCOMPARE(answerer.seen().at(1).text,
            QStringLiteral("Unable to rename to 'Rock': library with such name already exists!"));
        QVERIFY(!page->renameDialog()->isVisible());
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.first().at(0).toInt(), 1);
        QCOMPARE(named.first().at(1).toString(), QStringLiteral("Jazz"));
        QCOMPARE(closing.size(), 2);
        QVERIFY(settle());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.program()->log().contains(QStringLiteral("New name: Jazz")), WAIT_MS);
        QVERIFY(!m_server.program()->log().contains(QStringLiteral("New name: Rock")));
    }

    // A paste of a web address adds nothing to the library.
    void pasteOfAnAddressAddsNothing()
    {
        auto page = m_frontend->page(m_frontend->library(QStringLiteral("Jazz")));
        QVERIFY(page);
        auto *data = new QMimeData;
        data->setUrls({ QUrl(QStringLiteral("http://host/x.mp3")) });
        QApplication::clipboard()->setMimeData(data);
        page->pasteClipboard(false);
        page->pasteClipboard(true);
        QVERIFY(settle());
        QVERIFY(!m_server.program()->log().contains(QStringLiteral("x.mp3")));
    }

    // Pictures of the master list page on its Albums and All Tracks tables,
    // for a person to look at, in the folder CORVANE_SHOTS names.
    void picturesOfThePage()
    {
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (shots.isEmpty())
            QSKIP("CORVANE_SHOTS names no folder for the pictures");
        auto page = m_frontend->page();
        QVERIFY(page);
        QVERIFY(page->grab().save(shots + QStringLiteral("/librarypage-albums.png")));
        QVERIFY(showCategory(*page, ctAllTracks));
        page->trackView()->setCurrentIndex(page->trackModel()->index(2, 0));
        QVERIFY(page->grab().save(shots + QStringLiteral("/librarypage-alltracks.png")));
    }

    // Two entries of one playlist copied, another playlist made current and
    // the clipboard pasted: that playlist gains the entries, and the first
    // keeps them.
    void copiedEntriesPastedOnAnotherPlaylist()
    {
        QSignalSpy playlistsChanged(&m_frontend->playlists, &ZelPlaylistsContainer::updateList);
        m_frontend->playlists.updatePlaylist(ZelPlaylist(-1, QStringLiteral("Road")), false);
        QVERIFY(playlistsChanged.wait(WAIT_MS));
        qint64 roadId = -1;
        for (const ZelPlaylist &playlist : m_frontend->playlists.playlists()) {
            if (playlist.Name == QLatin1String("Road"))
                roadId = playlist.id;
        }
        QVERIFY(roadId > 0);
        const ZelPlaylist source = m_frontend->playlists.getPlaylist(1);
        QVERIFY(source.entries.size() >= 2);

        auto page = m_frontend->page();
        QVERIFY(page);
        // The tree is built again as the table fills: each row is looked up
        // when it is clicked.
        const auto playlistRow = [&page](qint64 id) {
            ZelTrackCategoryTreeModel *categories = page->categoryModel();
            const QModelIndex playlists = topCategory(*page, ctPlaylists);
            page->categoryView()->expand(playlists);
            for (int row = 0; row < categories->rowCount(playlists); ++row) {
                const QModelIndex index = categories->index(row, 0, playlists);
                if (index.data(ZelTrackCategoryTreeModel::RoleId).toLongLong() == id)
                    return index;
            }
            return QModelIndex();
        };
        QVERIFY(playlistRow(source.id).isValid());
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        click(page->categoryView(), playlistRow(source.id));
        QVERIFY(filled.wait(WAIT_MS));

        // The first two entries: a track and a station.
        ZelTrackTreeModel *model = page->trackModel();
        QItemSelectionModel *selection = page->trackView()->selectionModel();
        selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        page->copySelection();
        const QModelIndex road = playlistRow(roadId);
        QVERIFY(road.isValid());
        click(page->categoryView(), road);
        QVERIFY(filled.wait(WAIT_MS));
        QCOMPARE(page->categoryView()->currentIndex().data(ZelTrackCategoryTreeModel::RoleId).toLongLong(),
            roadId);

        playlistsChanged.clear();
        page->pasteClipboard(false);
        QVERIFY(playlistsChanged.wait(WAIT_MS));
        const ZelPlaylist pasted = m_frontend->playlists.getPlaylist(roadId);
        QCOMPARE(pasted.entries.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(pasted.entries.at(i).typeCode(), source.entries.at(i).typeCode());
            QCOMPARE(pasted.entries.at(i).idEntry(), source.entries.at(i).idEntry());
        }
        QCOMPARE(m_frontend->playlists.getPlaylist(source.id).entries.size(), source.entries.size());
    }

    // Opening the Playlists node leaves the table on its category, and the
    // tree's current node with it: a change of the playlists afterwards (as
    // the library area passes it on) neither refills the table as a
    // playlist nor sorts it by another column.
    void playlistsOpenedKeepTheTable()
    {
        auto page = m_frontend->page();
        QVERIFY(page);
        QVERIFY(showCategory(*page, ctAllTracks));
        QHeaderView *header = page->trackView()->header();
        const int sortSection = header->sortIndicatorSection();
        const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
        const QModelIndex allTracks = topCategory(*page, ctAllTracks);
        QCOMPARE(page->categoryView()->currentIndex(), allTracks);

        const QModelIndex playlists = topCategory(*page, ctPlaylists);
        const bool expanded = page->categoryView()->isExpanded(playlists);
        click(page->categoryView(), playlists);
        QCOMPARE(page->categoryView()->isExpanded(playlists), !expanded);
        QCOMPARE(page->categoryView()->currentIndex().data(ZelTrackCategoryTreeModel::RoleType).toInt(),
            int(ctAllTracks));

        connect(&m_frontend->playlists, &ZelPlaylistsContainer::updateList, page.get(),
            &ZelLibraryPageWidget::updateList);
        QSignalSpy playlistsChanged(&m_frontend->playlists, &ZelPlaylistsContainer::updateList);
        QSignalSpy tableReset(page->trackModel(), &QAbstractItemModel::modelReset);
        m_frontend->playlists.updatePlaylist(ZelPlaylist(-1, QStringLiteral("Opened")), false);
        QVERIFY(playlistsChanged.wait(WAIT_MS));
        QVERIFY(settle());
        QCOMPARE(page->categoryType(), int(ctAllTracks));
        QCOMPARE(page->trackModel()->categoryType(), int(ctAllTracks));
        QCOMPARE(tableReset.size(), 0);
        QCOMPARE(header->sortIndicatorSection(), sortSection);
        QCOMPARE(header->sortIndicatorOrder(), sortOrder);
        QCOMPARE(page->categoryView()->currentIndex().data(ZelTrackCategoryTreeModel::RoleType).toInt(),
            int(ctAllTracks));
    }

    // A rescan is refused while the server runs a long job; otherwise it
    // reaches the server for the page's library. Last: the server rescans.
    void rescanReachesTheServer()
    {
        const ZelLibrary jazz = m_frontend->library(QStringLiteral("Jazz"));
        auto page = m_frontend->page(jazz);
        QVERIFY(page);
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        page->setRescanAllowed(false);
        page->rescanLocation();
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral("Please wait while current process will be finished."));
        QVERIFY(settle());
        QVERIFY(!m_server.program()->log().contains(QStringLiteral("Rescan Library.")));

        page->setRescanAllowed(true);
        page->rescanLocation();
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.program()->log().contains(QStringLiteral("Rescan path: ") + jazz.Path), WAIT_MS);
    }
};

QTEST_MAIN(TestLibraryPage)
#include "tst_librarypage.moc"
