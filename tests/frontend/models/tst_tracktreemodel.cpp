// The track table model over a category tree built from a tracks cache fed
// with a synthetic library: its read side under the model tester, the
// user's edits read back from the task manager's queue, drops into a shown
// playlist and the drag data of a selection.

#include "appstoredir.h"
#include "cachefeed.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "tracktreefixture.h"
#include "tracktreeitem.h"
#include "zelcategorytree.h"
#include "zelmimedata.h"
#include "zelplayingqueryinterface.h"
#include "zelradio.h"
#include "zelsettings.h"
#include "zeltasktype.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPaintEvent>
#include <QRegion>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TrackTreeFixture;
using CacheFeed::readPayload;
using CacheFeed::Requests;
using TracksFeed::Library;

namespace {

// A dragged row: the group's row and the child's row under it, or -1 for
// the group itself.
using Picks = QList<QPair<int, int>>;

// Answers the queue questions of the category tree with a list the test fills in. Both queries
// return the same list, so playing items and queued items agree. The tree gets a plain pointer to
// this object, which has to outlive the tree.
class FakePlayQueue : public ZelPlayingQueryInterface
{
public:
    // The first number of a pair is the track id: queueKeepsItsOrder sets 5, 2, 9 here and reads
    // those ids back as rows.
    QList<QPair<qlonglong, int>> items;
    QList<QPair<qlonglong, int>> playingItems() override { return items; }
    QList<QPair<qlonglong, int>> queueItems() override { return items; }
};

// The name is built from the id because Page::showPlaylist finds the playlist's node by "List
// <id>". Change one and the other has to follow. Track ids are appended as given, so repeated ids
// become separate entries.
ZelPlaylist playlistOf(qint64 id, const QList<qint64> &trackIds)
{
    ZelPlaylist playlist(id, QStringLiteral("List %1").arg(id));
    for (const qint64 track : trackIds)
        playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track));
    return playlist;
}

// Reads the ids in entry order and ignores the type code, so an entry the table does not show
// still counts. entriesAfterAnUnshownOne relies on that to see such an entry keep its place.
QList<qint64> entryIds(const ZelPlaylist &playlist)
{
    QList<qint64> ids;
    for (const ZelPlaylistEntry &entry : playlist.entries)
        ids.append(entry.idEntry());
    return ids;
}

// A library page's share of the model: caches, category tree and model.
// What a widget repainted since the last clear.
class PaintedRegions : public QObject
{
public:
    explicit PaintedRegions(QWidget *widget)
        : m_widget(widget)
    {
        // The filter sees the paint events of exactly this widget. For a tree view that has to be
        // the viewport, since the rows are painted there and not on the view itself.
        m_widget->installEventFilter(this);
    }
    // The widget has to be alive here, so an object of this class must be declared after the view
    // it watches and is then destroyed before it.
    ~PaintedRegions() override { m_widget->removeEventFilter(this); }

    // Adds up the regions of the paint events until clear is called, so a row painted in several
    // pieces still counts as covered. The cast is valid only after the type check. Returning false
    // lets the event go on to the widget, which would otherwise not paint at all.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    // Subtracts what was painted from the rectangle; nothing left over means every pixel of it was
    // repainted. An empty rectangle counts as covered, so callers check first that the row is
    // visible.
    bool covered(const QRect &rect) const { return (QRegion(rect) - m_region).isEmpty(); }
    void clear() { m_region = QRegion(); }

private:
    QWidget *m_widget;
    QRegion m_region;
};

// Holds what the model reads from, together with the model. The members are declared in order of
// dependence: the tree uses the caches and the queue, the model uses the caches and the tree.
// Destruction runs the other way round, so nobody is left with a pointer to a dead object.
class Page
{
public:
    // Playlists and queue are in place before the tree is built, so the tree can have nodes for
    // them. A test that changes the caches afterwards has to build the tree again if it needs new
    // nodes, as dragStation does.
    explicit Page(const Library &library, const QList<ZelPlaylist> &playlists = {},
        const QList<QPair<qlonglong, int>> &queue = {}, bool masterList = false)
        : caches(library)
    {
        caches.setPlaylists(playlists);
        playQueue.items = queue;
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &playQueue, -1);
        // Building changes the nodes, so it is done between lock and unlock. The tests that edit
        // the tree later keep to the same pairing.
        tree->lock();
        tree->build();
        tree->unlock();
        // A default ZelLibrary stands for the master list; otherwise the model shows the first
        // library of the fixture. updateTracks has to be called with the matching library, because
        // updates for another one are ignored.
        const ZelLibrary lib = masterList ? ZelLibrary() : library.libraries.first();
        model = std::make_unique<ZelTrackTreeModel>(
            lib, caches.tracks.get(), &caches.covers, &caches.playlists, &caches.radios, tree.get());
    }
    // The model is taken down first, while caches, tree and queue still exist. Events still
    // waiting in the loop are then delivered before those go too.
    ~Page()
    {
        model.reset();
        QCoreApplication::processEvents();
    }

    // The path of a category's top node, which is what show needs to display the whole category.
    QStringList pathOf(ZelCategoryType type) { return tree->categoryNodeRef(type).path(); }

    // Shows the node and waits for its tree.
    bool show(int type, const QStringList &path)
    {
        // QSignalSpy::wait counts only signals that arrive while it waits. The helper therefore
        // depends on the fill ending through the event loop, not inside setTrackCategoryType. It
        // returns false after a minute without the signal, so callers wrap it in QVERIFY.
        QSignalSpy filled(model.get(), &ZelTrackTreeModel::dataFillFinished);
        model->setTrackCategoryType(type, path);
        return filled.wait(60000);
    }
    bool show(ZelCategoryType type) { return show(type, pathOf(type)); }
    bool showPlaylist(qint64 id)
    {
        // A playlist node is addressed by its name and id joined with "$id$": playlist 12 becomes
        // "List 12$id$12". The root name begins with a blank, which is part of the path.
        return show(
            ctPlaylists, { QStringLiteral(" !!Playlists"), QStringLiteral("List %1$id$%1$").arg(id) });
    }

    // The ids of the top-level rows.
    QList<qint64> topIds() const
    {
        QList<qint64> ids;
        // The ids come in the order shown, so tests can compare sorting as well as content. For a
        // grouped table these are the ids of the groups, not of the tracks.
        for (int row = 0; row < model->rowCount(); ++row)
            ids.append(model->itemId(model->index(row, 0)));
        return ids;
    }

    Caches caches;
    FakePlayQueue playQueue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackTreeModel> model;
};

// The object has no parent and belongs to the caller; the tests put it into a unique_ptr.
QMimeData *dropData(const QString &format, const QByteArray &text)
{
    auto *data = new QMimeData;
    data->setData(format, text);
    return data;
}

// The path of the first node of the category whose name is given, depth
// first.
QStringList pathOfNamed(ZelCategoryTree &tree, const ZelCategoryNodeRef &node, const QString &name)
{
    // The node itself is tested before its children, so the search can end at the category's top
    // node. With two nodes of the same name the one met first wins.
    if (node.name() == name)
        return node.path();
    for (const ZelCategoryNodeRef &child : tree.childItems(node)) {
        const QStringList found = pathOfNamed(tree, child, name);
        // An empty path means "not below this child", and the search goes on with the next one.
        // Callers get the same empty path when nothing matches and have to check for it.
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// What the table shows, whatever its order: every row as its name (groups)
// or id (tracks), children indented below their group, rows of one level
// in text order.
QStringList shownTree(const QAbstractItemModel &model, const QModelIndex &parent = {}, int depth = 0)
{
    // Each block is one row with everything below it, joined into a single string. Sorting whole
    // blocks keeps the children under their group, which sorting single lines would not.
    QStringList blocks;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // A row counts as a group when it has children, so a group without children would be
        // listed by its id. Group A with tracks 10 and 2 gives "A", "  10", "  2": the order is
        // that of text, not of numbers.
        const bool group = model.rowCount(index) > 0;
        QStringList lines { QString(depth * 2, QLatin1Char(' '))
            + (group ? index.data(TrackTreeItem::RoleName).toString()
                     : QString::number(index.data(TrackTreeItem::RoleId).toLongLong())) };
        lines += shownTree(model, index, depth + 1);
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    blocks.sort();
    // Joining and splitting turns the blocks back into one line per element. The empty case is
    // handled apart, because splitting an empty string gives a list with one empty line and an
    // empty table would seem to have a row.
    return blocks.isEmpty() ? QStringList() : blocks.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
}

// Compares the whole line without its indentation, so id 4 matches "  4" but neither "14" nor
// "T4". It works at any depth of the list made by shownTree.
bool showsTrack(const QStringList &tree, qint64 id)
{
    return std::any_of(tree.cbegin(), tree.cend(),
        [id](const QString &line) { return line.trimmed() == QString::number(id); });
}

// Unpacks the two string lists of the internal address format. The first has to be empty and the
// addresses are in the second. The stream version must be the one used for writing, or the lists
// would not read back reliably.
QStringList listUris(const QMimeData *data)
{
    QDataStream in(data->data(QStringLiteral("__internal/listURI")));
    in.setVersion(ZEL_STREAM_VERSION);
    QStringList first;
    QStringList second;
    in >> first >> second;
    // A broken stream or a filled first list gives the single element "bad". The callers expect 0,
    // 2 or 1500 addresses, so the one element makes their checks fail.
    return first.isEmpty() && in.status() == QDataStream::Ok ? second : QStringList { QStringLiteral("bad") };
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and
// "_data" where there is one. Each test builds its own Page, but the task manager, its payload
// limit, the settings and the wait cursor are shared by the whole process. A test that changes one
// of those has to put it back.
class TestTrackTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The storage directory is chosen and created before the task manager and the settings are
        // used for the first time.
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
        // The starting point for playEntries, which expects the following tracks to be included,
        // then switches the setting on and finally off again.
        ZelSettings::setPlaySelectedSongOnly(false);
    }

    // Covers a grouped table, a flat one and the two lists that have an order of their own, since
    // the model fills and updates them differently.
    void modelContract_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("albums") << int(ctAlbums);
        QTest::newRow("all tracks") << int(ctAllTracks);
        QTest::newRow("playlist") << int(ctPlaylists);
        QTest::newRow("playback queue") << int(ctPlaybackQueue);
    }

    // The model tester checks every signal and answer while the model
    // fills, filters, sorts, updates and marks the playing row.
    void modelContract()
    {
        QFETCH(int, type);
        const Library library = TracksFeed::syntheticLibrary(40, 5);
        // Track 1 is in the playlist twice in a row, so the model is also checked with two rows of
        // the same id.
        Page page(library, { playlistOf(12, { 3, 8, 1, 1, 20 }) }, { { 4, 1 }, { 9, 1 }, { 2, 1 } });
        // Attached before the first fill, so the tester follows the change from an empty to a
        // filled model too. A broken rule is reported as a failure of the running test.
        QAbstractItemModelTester tester(
            page.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The playlist category needs the path of one particular playlist; the other types are
        // shown from the top node of their category.
        if (type == ctPlaylists)
            QVERIFY(page.showPlaylist(12));
        else
            QVERIFY(page.show(ZelCategoryType(type)));
        QVERIFY(page.model->rowCount() > 0);
        page.model->filter(QStringLiteral("track 1"));
        page.model->filter(QString());
        page.model->sort(1, Qt::DescendingOrder);
        page.model->sort(0, Qt::AscendingOrder);
        // Marks whichever row the sorting put first. The two calls with -1 then cover the id that
        // stands for no track.
        page.model->setPlayingId(page.model->itemId(page.model->index(0, 0)));
        page.model->removePlayingId(-1);
        page.model->setPlayingId(-1);

        // fullTrack takes an index, not an id: index 7 is track 8 and index 2 is track 3. Both are
        // entries of playlist 12, so the update concerns rows that the playlist case shows.
        ZelFullTrackInfo deleted = library.fullTrack(7);
        deleted.track.Deleted = true;
        ZelFullTrackInfo renamed = library.fullTrack(2);
        renamed.track.Title = QStringLiteral("Renamed");
        // The cache gets the new record before the model hears of it, because a model that fills
        // again reads from the cache.
        TracksFeed::feedUpdatedTracks(*page.caches.tracks, { renamed });
        // The spy exists before updateTracks, and the wait comes after it. Only the playlist case
        // is made to wait for another fill.
        QSignalSpy filled(page.model.get(), &ZelTrackTreeModel::dataFillFinished);
        page.model->updateTracks(library.libraries.first(), { deleted.track, renamed.track });
        // Artists, Folders and Playlists fill again.
        if (type == ctPlaylists)
            QVERIFY(filled.wait(60000));
        page.model->markTracks({ 1, 2 });
    }

    // Marking the playing row tells the views about the rows that gained or
    // lost the mark, and nothing when nothing changed or nothing is shown.
    void playingMarkRepaints()
    {
        Page page(TracksFeed::syntheticLibrary(6, 2));
        // The spy sees the whole test, including the fill, so the counts below also show that
        // filling the table does not send dataChanged.
        QSignalSpy changed(page.model.get(), &QAbstractItemModel::dataChanged);
        page.model->setPlayingId(3);
        QCOMPARE(changed.size(), 0);
        // Takes the id back before the table is shown. Otherwise setting 3 later would be no
        // change and would send no signal.
        page.model->setPlayingId(-1);
        QVERIFY(page.show(ctAllTracks));
        page.model->setPlayingId(3);
        // The row is looked up by id, since the all-tracks table does not list its tracks by id.
        const QModelIndex three = page.model->index(int(page.topIds().indexOf(3)), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), three);
        // Column 19 is the last of the 20 in this table, so the signal covers the complete row and
        // not just the cell with the mark. Role 70 reads the mark itself.
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), three.siblingAtColumn(19));
        QCOMPARE(three.data(70).toBool(), true);
        QCOMPARE(page.model->index(0, 0).data(70).toBool(), page.model->itemId(page.model->index(0, 0)) == 3);
        // Setting the same id again must stay silent, as must removing it a second time below; the
        // counts stay at 1 and 2.
        page.model->setPlayingId(3);
        QCOMPARE(changed.size(), 1);
        page.model->removePlayingId(3);
        QCOMPARE(three.data(70).toBool(), false);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), three);
        page.model->removePlayingId(3);
        QCOMPARE(changed.size(), 2);
    }

    // The mark moves between the tracks of the last album, shown under it:
    // the view repaints both rows. Told for the top-level rows only, the
    // change was repainted over those rows, and the tracks below the last of
    // them kept the mark they had: the playing track showed unmarked and the
    // one before marked.
    void playingMarkOnTheTracksOfTheLastAlbum()
    {
        // Twelve tracks in three albums give each group enough tracks to move the mark between two
        // of them. The page is declared before the view, so the view goes first and does not
        // outlive its model.
        Page page(TracksFeed::syntheticLibrary(12, 3));
        QVERIFY(page.show(ctAlbums));
        QTreeView view;
        view.setModel(page.model.get());
        view.resize(900, 700);
        // The last group has no top-level row after it. A repaint of the rows between two groups
        // therefore cannot cover its tracks by chance.
        const QModelIndex album = page.model->index(page.model->rowCount() - 1, 0);
        view.expand(album);
        view.show();
        // The row rectangles and the paint events mean something only once the window is on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex first = page.model->index(0, 0, album);
        const QModelIndex second = page.model->index(1, 0, album);
        QVERIFY(second.isValid());
        const QRect firstRow = view.visualRect(first);
        const QRect secondRow = view.visualRect(second);
        // A row outside the visible part would never be painted, and the checks below would wait
        // in vain.
        QVERIFY(view.viewport()->rect().contains(secondRow));

        PaintedRegions painted(view.viewport());
        page.model->setPlayingId(page.model->itemId(first));
        // Painting happens later from the event loop, so the check is repeated until the row is
        // covered or the time runs out.
        QTRY_VERIFY(painted.covered(firstRow));
        // Forgets the first repaint, so the next check can only be met by painting both rows
        // again: the one that loses the mark and the one that gets it.
        painted.clear();
        page.model->setPlayingId(page.model->itemId(second));
        QTRY_VERIFY(painted.covered(firstRow) && painted.covered(secondRow));
        QCOMPARE(first.data(70).toBool(), false);
        QCOMPARE(second.data(70).toBool(), true);
    }

    void readSide()
    {
        const Library library = TracksFeed::syntheticLibrary(12, 3);
        Page page(library);
        // Connected before the fill, so the first text is the one that announces it. The last text
        // is empty, which clears the message when the fill is over.
        QSignalSpy progress(page.model.get(), &ZelTrackTreeModel::setProgressText);
        QVERIFY(page.show(ctAllTracks));
        QCOMPARE(progress.first().first().toString(),
            QStringLiteral("Reset track tree model for library \"%1\"").arg(library.libraries.first().Name));
        QCOMPARE(progress.last().first().toString(), QString());
        // The fill sets a wait cursor under this caller name; once the table is there it must have
        // been given back.
        QVERIFY(!ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::TrackSubmiter));

        const QModelIndex first = page.model->index(0, 0);
        QCOMPARE(page.model->rowCount(), 12);
        // The model gives no text or icon for the standard roles. Whoever draws the rows has to
        // ask for the model's own roles.
        QVERIFY(!first.data(Qt::DisplayRole).isValid());
        QVERIFY(!first.data(Qt::DecorationRole).isValid());
        // When read, role 33 gives the category shown. When written through setData the same
        // number removes something, so the two uses must not be confused.
        QCOMPARE(first.data(33).toInt(), int(ctAllTracks));
        QCOMPARE(first.data(TrackTreeItem::RoleKind).toInt(), int(TrackTreeItem::KindTrack));
        QCOMPARE(page.model->itemId(QModelIndex()), qint64(-1));
        QVERIFY(page.model->flags(first) & Qt::ItemIsDragEnabled);
        // The empty index stands for the area outside the rows: it accepts a drop but cannot be
        // dragged.
        QVERIFY(!(page.model->flags(QModelIndex()) & Qt::ItemIsDragEnabled));
        QVERIFY(page.model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
        // Rows run from 0 to 11 and columns from 0 to 19, so both of these are the first values
        // outside.
        QVERIFY(!page.model->index(12, 0).isValid());
        QVERIFY(!page.model->index(0, 20).isValid());
        QCOMPARE(page.model->getTrack(first).track.id, page.model->itemId(first));
        // An invalid index gives a record with id -1 instead of failing, the same value itemId
        // returns for it. Callers can test for it.
        QCOMPARE(page.model->getTrack(QModelIndex()).track.id, qint64(-1));
    }

    // The tables with groups leave the header of section 0 blank and start with "Name" in section
    // 1. The two flat ones, all tracks and playback queue, start with "Name" and "Artist". The
    // number of columns does not follow that split: artists and playlists have 20 as well.
    void columnsByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("columns");
        // Headers of sections 0 and 1.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("albums") << int(ctAlbums) << 19 << ""
                                << "Name";
        QTest::newRow("all tracks") << int(ctAllTracks) << 20 << "Name"
                                    << "Artist";
        QTest::newRow("artists") << int(ctArtists) << 20 << ""
                                 << "Name";
        QTest::newRow("folders") << int(ctFolders) << 19 << ""
                                 << "Name";
        QTest::newRow("playlists") << int(ctPlaylists) << 20 << ""
                                   << "Name";
        QTest::newRow("radios use the plain table") << int(ctRadios) << 19 << ""
                                                    << "Name";
        QTest::newRow("playback queue") << int(ctPlaybackQueue) << 20 << "Name"
                                        << "Artist";
    }

    void columnsByType()
    {
        QFETCH(int, type);
        QFETCH(int, columns);
        QFETCH(QString, first);
        QFETCH(QString, second);
        Page page(TracksFeed::syntheticLibrary(4, 2));
        QVERIFY(page.show(type, page.pathOf(ZelCategoryType(type))));
        QCOMPARE(page.model->columnCount(), columns);
        QCOMPARE(page.model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), first);
        // Section 1 is read through the tooltip role on purpose, so both roles that carry the
        // header text are covered.
        QCOMPARE(page.model->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), second);
        QCOMPARE(page.model->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignLeft | Qt::AlignVCenter));
        // The section just past the end and the one before the start give no value, and neither do
        // vertical headers or roles the model does not serve.
        QVERIFY(!page.model->headerData(columns, Qt::Horizontal, Qt::DisplayRole).isValid());
        QVERIFY(!page.model->headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());
        QVERIFY(!page.model->headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
        QVERIFY(!page.model->headerData(1, Qt::Horizontal, Qt::FontRole).isValid());
    }

    // A filter keeps the sort the user chose, for the rows it shows and for
    // all of them again when it is emptied.
    void filterKeepsTheSort()
    {
        Page page(TracksFeed::syntheticLibrary(12, 3));
        QVERIFY(page.show(ctAllTracks));
        const QList<qint64> treeOrder = page.topIds();
        // The unsorted order is that of the tree: with three albums the ids go up in steps of
        // three, 1, 4, 7, 10, before the next group of tracks begins.
        QCOMPARE(treeOrder.mid(0, 4), (QList<qint64> { 1, 4, 7, 10 }));
        QSignalSpy sorting(page.model.get(), &ZelTrackTreeModel::sortingChanged);
        page.model->sort(1, Qt::DescendingOrder);
        QCOMPARE(sorting.size(), 1);
        const QList<qint64> sorted = page.topIds();
        // Makes sure that sorting changed something. If both orders were equal, the comparisons
        // below could not tell a kept sort from a lost one.
        QVERIFY(sorted != treeOrder);

        // "Track 1", "Track 10" and "Track 11".
        page.model->filter(QStringLiteral("track 1"));
        // The ids are one higher than the numbers in the titles, so tracks 2, 11 and 12 match.
        // They are compared as a set first, to separate what is shown from the order it is shown
        // in.
        const QList<qint64> shown = page.topIds();
        QCOMPARE(QSet<qint64>(shown.cbegin(), shown.cend()), (QSet<qint64> { 2, 11, 12 }));
        // The expected order is the full sorted list with the hidden rows left out. This avoids
        // writing down how equal values are ordered.
        QList<qint64> sortedShown;
        for (const qint64 id : sorted) {
            if (shown.contains(id))
                sortedShown.append(id);
        }
        QCOMPARE(shown, sortedShown);

        page.model->filter(QString());
        QCOMPARE(page.topIds(), sorted);
    }

    // A filter typed while the table fills applies to the rows that arrive:
    // the fill had been asked for with the text before it.
    void filterTypedWhileFilling()
    {
        Page page(TracksFeed::syntheticLibrary(12, 3));
        QVERIFY(page.show(ctAllTracks));
        QCOMPARE(page.model->rowCount(), 12);
        // Made after the first fill, so only the end of the second one can satisfy the wait.
        QSignalSpy filled(page.model.get(), &ZelTrackTreeModel::dataFillFinished);
        // Asks for the same node again. The filter is set before control returns to the event
        // loop, so the tree on its way was requested without that text.
        page.model->setTrackCategoryType(ctAllTracks, page.pathOf(ctAllTracks));
        // "Track 3" is track 4, and no album, artist or genre name holds it.
        page.model->filter(QStringLiteral("track 3"));
        QVERIFY(filled.wait(60000));
        QCOMPARE(page.topIds(), QList<qint64> { 4 });
    }

    void queueKeepsItsOrder()
    {
        // The ids are neither rising nor falling, so any sorting would show up as a different
        // order.
        Page page(TracksFeed::syntheticLibrary(12, 3), {}, { { 5, 1 }, { 2, 1 }, { 9, 1 } });
        QVERIFY(page.show(ctPlaybackQueue));
        QCOMPARE(page.topIds(), (QList<qint64> { 5, 2, 9 }));
        QSignalSpy sorting(page.model.get(), &ZelTrackTreeModel::sortingChanged);
        // The sort is recorded and announced with column, direction and library id, so a header
        // can show it, but the rows of the queue stay as they are.
        page.model->sort(0, Qt::AscendingOrder);
        QCOMPARE(sorting.size(), 1);
        QCOMPARE(sorting.first().at(0).toInt(), 0);
        QCOMPARE(sorting.first().at(1).value<Qt::SortOrder>(), Qt::AscendingOrder);
        QCOMPARE(sorting.first().at(2).toLongLong(), page.model->library().id);
        QCOMPARE(page.model->sortColumn(), 0);
        QCOMPARE(page.topIds(), (QList<qint64> { 5, 2, 9 }));
    }

    // A track moved to an album the shown tree has no group for makes the
    // tree fill again; a deleted track is only taken out.
    void incrementalUpdate()
    {
        QList<TrackOutline> outlines;
        // The second number is the album, so the nine tracks go to albums 1, 2 and 3 in turn,
        // three each. The library has a fourth album without tracks, which gets no row and is the
        // target of the move further down.
        for (int i = 0; i < 9; ++i)
            outlines.append({ QStringLiteral("T%1").arg(i), i % 3 + 1, 1, i + 1 });
        const Library library = libraryOf(outlines, 4);
        Page page(library);
        QVERIFY(page.show(ctAlbums));
        QCOMPARE(page.model->rowCount(), 3);
        const QModelIndex firstAlbum = page.model->index(0, 0);
        QCOMPARE(page.model->rowCount(firstAlbum), 3);

        QSignalSpy filled(page.model.get(), &ZelTrackTreeModel::dataFillFinished);
        // Track T0 belongs to album 1, the first row, so that group goes from three rows to two.
        ZelTrack deleted = library.tracks.at(0);
        deleted.Deleted = true;
        page.model->updateTracks(library.libraries.first(), { deleted });
        QCOMPARE(page.model->rowCount(page.model->index(0, 0)), 2);
        // Gives an announced fill the chance to arrive. Without this the count of zero could
        // simply be too early.
        QCoreApplication::processEvents();
        QCOMPARE(filled.size(), 0);

        // A library the model does not show changes nothing.
        ZelLibrary other = library.libraries.first();
        // Only the id differs, so the id is what decides whether an update concerns the shown
        // library.
        other.id += 100;
        page.model->updateTracks(other, { library.tracks.at(1) });
        QCOMPARE(filled.size(), 0);

        ZelFullTrackInfo moved = library.fullTrack(1);
        // The album id in the track and the album record beside it have to change together. The
        // cache is fed before the model is told, since the new fill takes its data from there.
        moved.track.idAlbum = library.albums.at(3).id;
        moved.album = library.albums.at(3);
        TracksFeed::feedUpdatedTracks(*page.caches.tracks, { moved });
        page.model->updateTracks(library.libraries.first(), { moved.track });
        QVERIFY(filled.wait(60000));
    }

    // A track whose tags move it out of the shown genre, composer or album
    // artist, or into another group of it, is shown where a fresh fill of
    // the same node shows it: its old album group does not keep it.
    void updatedTrackShownWhereAFreshFillShowsIt_data()
    {
        // Each row names a category, the node shown, the index of the track that changes and what
        // changes in it. stillShown says whether a fresh fill of that node is expected to contain
        // the track afterwards.
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("shownNode");
        QTest::addColumn<int>("trackIndex");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stillShown");
        // Album 4 (tracks 4 and 8) is filed under Genre 0 / Genre 0.1.
        QTest::newRow("genre left") << int(ctGenres) << "Genre 0.1" << 3 << "genre" << false;
        // The same genre change as in the row above, seen from the parent node: the track goes
        // from one sub-genre to another and stays within Genre 0, so it has to remain visible.
        QTest::newRow("sub-genre changed within the shown genre")
            << int(ctGenres) << "Genre 0" << 3 << "genre" << true;
        // Track 5 keeps Composer 0 when track 1 leaves it, so the group of album 1 survives in the
        // table. That is the case where the old group could wrongly hold on to the track.
        QTest::newRow("composer left") << int(ctComposers) << "Composer 0" << 0 << "composer" << false;
    }

    void updatedTrackShownWhereAFreshFillShowsIt()
    {
        QFETCH(int, category);
        QFETCH(QString, shownNode);
        QFETCH(int, trackIndex);
        QFETCH(QString, change);
        QFETCH(bool, stillShown);
        QList<TrackOutline> outlines;
        // Eight tracks go to four albums in turn: tracks 1 and 5 to album 1, tracks 4 and 8 to
        // album 4. Each album keeps a second track when one of them changes.
        for (int i = 0; i < 8; ++i)
            outlines.append({ QStringLiteral("T%1").arg(i), i % 4 + 1, 1, i + 1 });
        Library library = libraryOf(outlines, 4);
        // Tracks 1 and 5 of album 1 share Composer 0.
        library.links[4].composerId = library.links.at(0).composerId;
        // Shown as the master list, so the updates below are passed with an empty ZelLibrary. With
        // a library of its own the model would ignore them.
        Page page(library, {}, {}, true);
        // As the library page wires them: the category tree follows the
        // cache, then the table follows the changed tracks.
        QObject::connect(page.caches.tracks.get(), &ZelAllTracksContainer::removeTracks, page.model.get(),
            [&page](const QList<ZelTrack> &tracks) {
                // Only the tree is changed at this point. The model is told once, after the tracks
                // have been added again.
                page.tree->lock();
                for (const ZelTrack &track : tracks)
                    page.tree->removeTrackFromTree(ZelTrackRef(page.caches.tracks.get(), track.id));
                page.tree->unlock();
            });
        // The model object is the context of both connections, so they end together with it. The
        // tree is brought up to date and unlocked before updateTracks, because a model that
        // decides to fill again reads the tree.
        QObject::connect(page.caches.tracks.get(), &ZelAllTracksContainer::addTracks, page.model.get(),
            [&page](const QList<ZelTrack> &tracks, bool) {
                page.tree->lock();
                for (const ZelTrack &track : tracks)
                    page.tree->addTrackToTree(ZelTrackRef(page.caches.tracks.get(), track.id));
                page.tree->unlock();
                page.model->updateTracks(ZelLibrary(), tracks);
            });

        // The path is found before the change and used for both models, so they are asked for the
        // same node.
        const QStringList path
            = pathOfNamed(*page.tree, page.tree->categoryNodeRef(ZelCategoryType(category)), shownNode);
        QVERIFY(!path.isEmpty());
        QVERIFY(page.show(category, path));
        const qint64 id = library.tracks.at(trackIndex).id;
        // The track has to be visible before the change; otherwise its absence later would prove
        // nothing.
        QVERIFY(showsTrack(shownTree(*page.model), id));

        // The genre case replaces the whole genre list, the other one only the composer. The album
        // stays the same in both, so the track's old album group still fits it by album.
        ZelFullTrackInfo changed = library.fullTrack(trackIndex);
        if (change == QLatin1String("genre")) // Genre 0 / Genre 0.2
            changed.genres = { library.genres.at(0), library.genres.at(4) };
        else
            changed.composer = library.composers.at(1);
        TracksFeed::feedUpdatedTracks(*page.caches.tracks, { changed });

        // A second model on the same caches and tree gives the expected result. It is filled after
        // the change, so it has no old rows to carry over. It is declared after the page and
        // therefore destroyed before the caches it uses.
        ZelTrackTreeModel fresh(ZelLibrary(), page.caches.tracks.get(), &page.caches.covers,
            &page.caches.playlists, &page.caches.radios, page.tree.get());
        QSignalSpy freshFilled(&fresh, &ZelTrackTreeModel::dataFillFinished);
        fresh.setTrackCategoryType(category, path);
        QVERIFY(freshFilled.wait(60000));
        const QStringList expected = shownTree(fresh);
        // Checks the comparison model itself first, so two tables that are wrong in the same way
        // do not pass as equal.
        QCOMPARE(showsTrack(expected, id), stillShown);
        // The model may rebuild the node, which ends a moment later.
        QTest::qWaitFor([&] { return shownTree(*page.model) == expected; }, 60000);
        // The result of the wait above is not used; this comparison decides, and on failure it
        // reports how the two lists differ.
        QCOMPARE(shownTree(*page.model), expected);
    }

    // Removing playlist entries, queue entries and tracks, adding files and
    // queued edits all wait for submit, which sends them in a fixed order.
    void submitOrder()
    {
        const Library library = TracksFeed::syntheticLibrary(12, 3);
        Page page(library, { playlistOf(12, { 1, 2, 3, 4, 5, 6 }) }, { { 5, 1 }, { 2, 1 } });
        // Created before the first edit, so a request sent too early by one of the setData calls
        // would be seen.
        Requests requests;
        QVERIFY(page.show(ctAllTracks));
        // With an empty index the value says what the edit is about and the role says what to do:
        // 34 removes a track from the disk, 32 adds a file, 33 removes from what is shown.
        QVERIFY(page.model->setData(QModelIndex(), 4, 34));
        QVERIFY(page.model->setData(QModelIndex(), QStringLiteral("/music/new.flac"), 32));
        QVERIFY(page.show(ctPlaybackQueue));
        // In the queue and in a playlist the value for role 33 is a position counted from 0. In a
        // table of tracks the same role takes a track id. The edits made in one node are kept
        // while another one is shown.
        QVERIFY(page.model->setData(QModelIndex(), 1, 33));
        QVERIFY(page.showPlaylist(12));
        QVERIFY(page.model->setData(QModelIndex(), 2, 33));
        QVERIFY(page.model->setData(QModelIndex(), 5, 33));
        QVERIFY(requests.all().isEmpty());

        // Records which requests had been sent when the queue signal came. The single inner list
        // shows that the signal came once, after the playlist request and before the others.
        QList<QList<int>> seenAtQueueSignal;
        QList<qlonglong> queuePositions;
        connect(
            page.model.get(), &ZelTrackTreeModel::deletePlayingTracks, this, [&](QList<qlonglong> positions) {
                seenAtQueueSignal.append(requests.types());
                queuePositions = positions;
                // Emitted without the model's lock: the model takes edits.
                page.model->addChangedTrack(library.fullTrack(8));
            });
        QVERIFY(page.model->submit());
        // The track changed inside the handler still goes out with this submit: it is the second
        // record of the update request checked below.
        QCOMPARE(seenAtQueueSignal, (QList<QList<int>> { { ttUpdatePlaylist } }));
        QCOMPARE(queuePositions, (QList<qlonglong> { 1 }));
        QCOMPARE(
            requests.types(), (QList<int> { ttUpdatePlaylist, ttUpdateTracks, ttRemoveTracks, ttAddTracks }));
        const QList<ZelTaskPtr> sent = requests.all();
        // Positions 2 and 5 held tracks 3 and 6, so 1, 2, 4 and 5 are left. The answer goes to the
        // playlist cache, that of the other requests to the tracks cache.
        QCOMPARE(entryIds(readPayload<ZelPlaylist>(sent.at(0))), (QList<qint64> { 1, 2, 4, 5 }));
        QCOMPARE(sent.at(0)->listenerId, page.caches.playlists.listenerId());
        // The track removed from the disk comes first, marked as deleted, followed by track 9,
        // which is the record at index 8 added from the signal handler.
        const auto changed = readPayload<QList<ZelFullTrackInfo>>(sent.at(1));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).track.id, qint64(4));
        QVERIFY(changed.at(0).track.Deleted);
        QCOMPARE(changed.at(1).track.id, qint64(9));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(sent.at(i)->listenerId, page.caches.tracks->listenerId());
        QDataStream added(sent.at(3)->payload());
        added.setVersion(ZEL_STREAM_VERSION);
        QStringList paths;
        ZelLibrary addedTo;
        // Starts as true so that the false expected below must have come from the payload. The
        // fields have to be read in the order in which they were written.
        bool move = true;
        added >> paths >> addedTo >> move;
        QCOMPARE(paths, QStringList { "/music/new.flac" });
        QCOMPARE(addedTo.id, page.model->library().id);
        QVERIFY(!move);

        // Everything went: a second submit sends nothing.
        requests.mark();
        QVERIFY(page.model->submit());
        QVERIFY(requests.all().isEmpty());
    }

    // Entries removed from a playlist that has meanwhile left the cache:
    // nothing is sent (the empty default playlist would be stored as a new
    // one), and the positions are dropped.
    void removedEntriesOfAPlaylistGone()
    {
        // Removes one entry by its position and then lets the playlist disappear from the cache
        // before submit.
        Page page(TracksFeed::syntheticLibrary(12, 3), { playlistOf(12, { 1, 2, 3 }) });
        QVERIFY(page.showPlaylist(12));
        QVERIFY(page.model->setData(QModelIndex(), 0, 33));
        page.caches.setPlaylists({ playlistOf(30, { 4 }) });
        Requests requests;
        QVERIFY(page.model->submit());
        QVERIFY(requests.all().isEmpty());
        // The playlist comes back under the same id. Had the position been kept, this second
        // submit would now remove an entry nobody asked for.
        page.caches.setPlaylists({ playlistOf(12, { 1, 2, 3 }) });
        QVERIFY(page.model->submit());
        QVERIFY(requests.all().isEmpty());
    }

    // Removing from the disk needs two requests, the update that marks the track as deleted and
    // the removal itself. A track hidden by the filter and an unknown id lead to none.
    void removeTracks_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("from the library") << 33 << qint64(4) << QList<int> { ttUpdateTracks };
        QTest::newRow("from the disk") << 34 << qint64(4) << QList<int> { ttUpdateTracks, ttRemoveTracks };
        QTest::newRow("filtered out") << 34 << qint64(5) << QList<int>();
        QTest::newRow("unknown id") << 33 << qint64(999) << QList<int>();
    }

    void removeTracks()
    {
        QFETCH(int, role);
        QFETCH(qint64, id);
        QFETCH(QList<int>, sent);
        Page page(TracksFeed::syntheticLibrary(12, 3));
        QVERIFY(page.show(ctAllTracks));
        // Only track 4 ("Track 3") stays shown.
        page.model->filter(QStringLiteral("track 3"));
        Requests requests;
        // setData accepts even a hidden or unknown id and returns true. That such an id has no
        // effect can be seen only in the requests.
        QVERIFY(page.model->setData(QModelIndex(), id, role));
        page.model->submit();
        QCOMPARE(requests.types(), sent);
        // Both kinds of request carry the same sort of payload, a list of full records, so one
        // loop can check either of them.
        for (const ZelTaskPtr &task : requests.all()) {
            const auto records = readPayload<QList<ZelFullTrackInfo>>(task);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().track.id, id);
            QVERIFY(records.first().track.Deleted);
        }
    }

    // Only a plain absolute path is taken. Addresses are refused even when they name a local file,
    // and so are relative names. The master list takes no files under either role. Characters such
    // as "#" and blanks in a path are left alone.
    void addFiles_data()
    {
        QTest::addColumn<bool>("masterList");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("file") << false << 32 << "/music/a b#c.flac" << true;
        QTest::newRow("paste of a cut") << false << 35 << "/music/a.flac" << true;
        QTest::newRow("paste on the master list") << true << 35 << "/music/a.flac" << false;
        QTest::newRow("drop on the master list") << true << 32 << "/music/a.flac" << false;
        QTest::newRow("web address") << false << 32 << "http://x/y.mp3" << false;
        QTest::newRow("file address") << false << 32 << "file:///music/a.flac" << false;
        QTest::newRow("relative name") << false << 32 << "music/a.flac" << false;
        QTest::newRow("empty") << false << 35 << "" << false;
        QTest::newRow("unknown role") << false << 36 << "/music/a.flac" << false;
    }

    void addFiles()
    {
        QFETCH(bool, masterList);
        QFETCH(int, role);
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        Page page(TracksFeed::syntheticLibrary(4, 2), {}, {}, masterList);
        Requests requests;
        // The answer of setData and the requests after submit have to agree: what was refused must
        // not turn up later.
        QCOMPARE(page.model->setData(QModelIndex(), path, role), accepted);
        page.model->submit();
        QCOMPARE(requests.types(), accepted ? QList<int> { ttAddTracks } : QList<int>());
        if (!accepted)
            return;
        QDataStream in(requests.last()->payload());
        in.setVersion(ZEL_STREAM_VERSION);
        QStringList paths;
        ZelLibrary library;
        bool move = false;
        in >> paths >> library >> move;
        QCOMPARE(paths, QStringList { path });
        // Role 35 comes from a paste after a cut and asks for the files to be moved; role 32
        // leaves the originals where they are.
        QCOMPARE(move, role == 35);
    }

    void takeMarkedTracks()
    {
        Page page(TracksFeed::syntheticLibrary(12, 3));
        QVERIFY(page.show(ctAllTracks));
        // With nothing marked the call returns false, so the caller can tell that there is nothing
        // to submit.
        QVERIFY(!page.model->takeMarkedTracks());
        page.model->markTracks({ 3, 7 });
        Requests requests;
        // Turns the marks into pending removals from the library. Nothing is deleted from the
        // disk, which is why a single update request follows.
        QVERIFY(page.model->takeMarkedTracks());
        page.model->submit();
        QCOMPARE(requests.types(), QList<int> { ttUpdateTracks });
        // Collected as a set, because the order in which the marked tracks are sent is not part of
        // the check.
        QSet<qint64> ids;
        for (const ZelFullTrackInfo &record : readPayload<QList<ZelFullTrackInfo>>(requests.last())) {
            QVERIFY(record.track.Deleted);
            ids.insert(record.track.id);
        }
        QCOMPARE(ids, (QSet<qint64> { 3, 7 }));
    }

    // The text holds the playlist id and then the positions to move. With "12,0,1" dropped at row
    // 4, tracks 1 and 2 are taken out and put in front of the entry that was at row 4, track 5: 3,
    // 4, 1, 2, 5, 6. The row therefore refers to the list before the move.
    void moveInsidePlaylist_data()
    {
        QTest::addColumn<QByteArray>("positions");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<qint64>>("result");
        // Entries hold tracks 1 to 6 at positions 0 to 5.
        QTest::newRow("two down") << QByteArray("12,0,1") << 4 << QList<qint64> { 3, 4, 1, 2, 5, 6 };
        QTest::newRow("one up") << QByteArray("12,4") << 1 << QList<qint64> { 1, 5, 2, 3, 4, 6 };
        // Row -1 means the end of the list. The positions keep the order in which they were
        // dragged: 2 before 0 gives track 3 before track 1.
        QTest::newRow("to the end") << QByteArray("12,2,0") << -1 << QList<qint64> { 2, 4, 5, 6, 3, 1 };
        QTest::newRow("repeated and outside")
            << QByteArray("12,7,1,1,-3") << -1 << QList<qint64> { 1, 3, 4, 5, 6, 2 };
    }

    void moveInsidePlaylist()
    {
        QFETCH(QByteArray, positions);
        QFETCH(int, row);
        QFETCH(QList<qint64>, result);
        Page page(TracksFeed::syntheticLibrary(12, 3), { playlistOf(12, { 1, 2, 3, 4, 5, 6 }) });
        QVERIFY(page.showPlaylist(12));
        QCOMPARE(page.model->rowCount(), 6);
        Requests requests;
        std::unique_ptr<QMimeData> data(dropData(QStringLiteral("__internal/plItemNumbers"), positions));
        QVERIFY(page.model->dropMimeData(data.get(), Qt::MoveAction, row, 0, QModelIndex()));
        // Moving within the playlist is one change of one list, so a single request carries the
        // complete new order.
        QCOMPARE(requests.types(), QList<int> { ttUpdatePlaylist });
        QCOMPARE(entryIds(readPayload<ZelPlaylist>(requests.last())), result);
    }

    // An entry the table cannot show (an unknown type code) keeps its place:
    // each row names its own entry when it is deleted or moved.
    void entriesAfterAnUnshownOne_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<qint64>>("sent");
        // Entries: track 1, code 7 naming 2, track 3, track 4.
        QTest::newRow("delete the row after it") << "delete" << QList<qint64> { 1, 2, 4 };
        QTest::newRow("move the last row to the top") << "move" << QList<qint64> { 4, 1, 2, 3 };
    }

    void entriesAfterAnUnshownOne()
    {
        QFETCH(QString, action);
        QFETCH(QList<qint64>, sent);
        // Type code 7 at position 1 leaves a gap: the three rows shown stand for positions 0, 2
        // and 3. Row number and position are equal only for the first row.
        ZelPlaylist playlist = playlistOf(12, { 1 });
        playlist.entries.append(ZelPlaylistEntry(7, 2));
        playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, 3));
        playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, 4));
        Page page(TracksFeed::syntheticLibrary(12, 3), { playlist });
        QVERIFY(page.showPlaylist(12));
        QCOMPARE(page.topIds(), (QList<qint64> { 1, 3, 4 }));
        QList<qint64> positions;
        for (int row = 0; row < 3; ++row)
            positions.append(page.model->index(row, 0).data(TrackTreeItem::RolePosition).toLongLong());
        QCOMPARE(positions, (QList<qint64> { 0, 2, 3 }));

        // The drag data of the row, as the view builds it for both.
        const int row = action == QLatin1String("delete") ? 1 : 2;
        std::unique_ptr<QMimeData> data(page.model->mimeData({ page.model->index(row, 0) }));
        Requests requests;
        if (action == QLatin1String("delete")) {
            int kind = -1;
            qint64 source = -1;
            // For a playlist row the numbers read back from the drag data are positions, which is
            // what role 33 expects while a playlist is shown.
            for (const qint64 id : ZelPlaylistsContainer::idsFromMimeData(data.get(), &kind, &source))
                QVERIFY(page.model->setData(QModelIndex(), id, 33));
            QVERIFY(page.model->submit());
        } else {
            QVERIFY(page.model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        }
        QCOMPARE(requests.types(), QList<int> { ttUpdatePlaylist });
        // The id 2 of the unshown entry is still in the list that is sent, so saving a change made
        // in the table does not lose it.
        QCOMPARE(entryIds(readPayload<ZelPlaylist>(requests.last())), sent);
    }

    // An empty text in the last column means that the log is not checked for that row. The
    // playlist has six entries, so positions 6 and 9 are both past its end.
    void refusedDrops_data()
    {
        QTest::addColumn<bool>("playlistShown");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no playlist shown") << false << "__internal/rows" << QByteArray("1,2") << "";
        QTest::newRow("no ids") << true << "__internal/rows" << QByteArray("") << "movedIds.size() <= 0";
        QTest::newRow("no known format") << true << "text/plain" << QByteArray("1") << "movedIds.size() <= 0";
        QTest::newRow("positions all outside")
            << true << "__internal/plItemNumbers" << QByteArray("12,6,9") << "";
        QTest::newRow("queue positions")
            << true << "__internal/playingQueueNumbers" << QByteArray("0,1") << "";
    }

    void refusedDrops()
    {
        QFETCH(bool, playlistShown);
        QFETCH(QString, format);
        QFETCH(QByteArray, text);
        QFETCH(QString, logged);
        Page page(TracksFeed::syntheticLibrary(12, 3), { playlistOf(12, { 1, 2, 3, 4, 5, 6 }) });
        QVERIFY(playlistShown ? page.showPlaylist(12) : page.show(ctAllTracks));
        // Log and requests are captured before the drop, so whatever the drop itself produces is
        // seen.
        LogCapture log;
        Requests requests;
        std::unique_ptr<QMimeData> data(dropData(format, text));
        QVERIFY(!page.model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex()));
        QVERIFY(requests.all().isEmpty());
        if (!logged.isEmpty())
            QVERIFY(log.texts().contains(logged));
    }

    // Tracks and other playlists' entries are appended; the other playlist
    // (without its entries when they moved) is sent first, without a reply.
    void dropIntoPlaylist_data()
    {
        // "30,1" names position 1 of playlist 30, which holds track 10. Copying leaves 9, 10 in
        // the source and moving leaves 9. An empty source list means that no second playlist is
        // involved.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("action");
        QTest::addColumn<QList<qint64>>("target");
        QTest::addColumn<QList<qint64>>("source");
        QTest::newRow("tracks") << "__internal/rows" << QByteArray("7,8") << int(Qt::CopyAction)
                                << QList<qint64> { 1, 2, 7, 8 } << QList<qint64>();
        QTest::newRow("entry copied")
            << "__internal/plItemNumbers" << QByteArray("30,1") << int(Qt::CopyAction)
            << QList<qint64> { 1, 2, 10 } << QList<qint64> { 9, 10 };
        QTest::newRow("entry moved") << "__internal/plItemNumbers" << QByteArray("30,1")
                                     << int(Qt::MoveAction) << QList<qint64> { 1, 2, 10 }
                                     << QList<qint64> { 9 };
    }

    void dropIntoPlaylist()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, text);
        QFETCH(int, action);
        QFETCH(QList<qint64>, target);
        QFETCH(QList<qint64>, source);
        Page page(
            TracksFeed::syntheticLibrary(12, 3), { playlistOf(12, { 1, 2 }), playlistOf(30, { 9, 10 }) });
        QVERIFY(page.showPlaylist(12));
        QVERIFY(page.model->supportedDropActions() & Qt::CopyAction);
        QCOMPARE(page.model->supportedDragActions(), Qt::MoveAction | Qt::TargetMoveAction);
        Requests requests;
        std::unique_ptr<QMimeData> data(dropData(format, text));
        QVERIFY(page.model->dropMimeData(data.get(), Qt::DropAction(action), -1, 0, QModelIndex()));
        const QList<ZelTaskPtr> sent = requests.all();
        // The source playlist is sent even when its entry was only copied, so a drop from another
        // playlist makes two requests.
        QCOMPARE(sent.size(), source.isEmpty() ? 1 : 2);
        if (!source.isEmpty()) {
            QCOMPARE(readPayload<ZelPlaylist>(sent.first()).id, qint64(30));
            QCOMPARE(entryIds(readPayload<ZelPlaylist>(sent.first())), source);
            // Listener id -1 means that nobody receives the answer. The reply for the shown
            // playlist goes to the playlist cache.
            QCOMPARE(sent.first()->listenerId, qint64(-1));
        }
        QCOMPARE(readPayload<ZelPlaylist>(sent.last()).id, qint64(12));
        QCOMPARE(entryIds(readPayload<ZelPlaylist>(sent.last())), target);
        QCOMPARE(sent.last()->listenerId, page.caches.playlists.listenerId());
    }

    // One row only changes the order, the other makes the playlist longer; both have to send the
    // complete list and so run into the limit.
    void dropTooLongForOneRequest_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("the playlist's own entries reordered")
            << "__internal/plItemNumbers" << QByteArray("12,1");
        QTest::newRow("tracks dropped on the playlist") << "__internal/rows" << QByteArray("7,8");
    }

    // A drop that makes the shown playlist larger than the server takes in
    // one request sends nothing; the user is told without a loop inside the
    // drop, which runs inside the view's drag.
    void dropTooLongForOneRequest()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, text);
        Page page(
            TracksFeed::syntheticLibrary(12, 3), { playlistOf(12, { 1, 2 }), playlistOf(30, { 9, 10 }) });
        QVERIFY(page.showPlaylist(12));
        ZelTaskManager *tasks = ZelTaskManager::instance();
        const qint64 limit = tasks->payloadLimit();
        // Lowered so far that neither playlist fits into a request. The old value is put back
        // right after the drop, before the first check that could leave the function.
        tasks->setPayloadLimit(8);
        Requests requests;
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        std::unique_ptr<QMimeData> data(dropData(format, text));
        page.model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex());
        tasks->setPayloadLimit(limit);
        // No message may have been seen right after the drop returned. It has to appear later,
        // from the event loop, where the answerer then closes it.
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Playlist too long"));
        QCOMPARE(requests.types(), QList<int>());
    }

    // Drag data.

    void dragAlbumGroup()
    {
        // One album with 1500 tracks, to show that the drag data of a large group is complete.
        Page page(TracksFeed::syntheticLibrary(1500, 1, 1));
        QVERIFY(page.show(ctAlbums));
        QCOMPARE(page.model->rowCount(), 1);
        const QModelIndex group = page.model->index(0, 0);
        QCOMPARE(page.model->rowCount(group), 1500);
        // Two cells of the same row are passed, as a view selecting whole rows does. The row must
        // count once, or the ids would be doubled.
        std::unique_ptr<QMimeData> data(page.model->mimeData({ group, group.siblingAtColumn(3) }));
        QVERIFY(qobject_cast<ZelMimeData *>(data.get()));
        // Every track of the group, none cut off.
        const QList<qint64> ids = ZelPlaylistsContainer::idsFromString(data->data("__internal/rows"));
        QCOMPARE(ids.size(), 1500);
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), 1500);
        // The ids follow the order of the rows in the group, so a drop elsewhere keeps the order
        // the user saw.
        QCOMPARE(ids.first(), page.model->itemId(page.model->index(0, 0, group)));
        QCOMPARE(ids.last(), page.model->itemId(page.model->index(1499, 0, group)));
        QCOMPARE(data->data("__internal/albums"), QByteArray::number(page.model->itemId(group)));
        QCOMPARE(data->urls().size(), 1500);
        QCOMPARE(listUris(data.get()).size(), 1500);
    }

    // Removals too large for one request are not sent in part: the user is
    // told, and nothing of them is queued (the server would close the link
    // on it). The message says nothing was changed only when nothing of the
    // submit went.
    void removalTooLargeForOneRequest_data()
    {
        // The third row adds a file beside the removals. It is small enough to be sent, which
        // changes both the requests and the wording of the message.
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("fileAdded");
        QTest::newRow("from the library") << 33 << false;
        QTest::newRow("from the disk") << 34 << false;
        QTest::newRow("from the library, a file added with it") << 33 << true;
    }

    void removalTooLargeForOneRequest()
    {
        QFETCH(int, role);
        QFETCH(bool, fileAdded);
        Page page(TracksFeed::syntheticLibrary(40, 1, 1));
        QVERIFY(page.show(ctAllTracks));
        ZelTaskManager *tasks = ZelTaskManager::instance();
        const qint64 limit = tasks->payloadLimit();
        // Low enough that the records of 40 tracks do not fit, yet high enough for the request
        // that adds one file.
        tasks->setPayloadLimit(4096);
        for (const qint64 id : page.topIds())
            QVERIFY(page.model->setData(QModelIndex(), id, role));
        if (fileAdded)
            QVERIFY(page.model->setData(QModelIndex(), QStringLiteral("/music/new.flac"), 32));
        Requests requests;
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        QVERIFY(page.model->submit());
        // Restored before the checks, since a failed check leaves the function and later tests
        // share the task manager.
        tasks->setPayloadLimit(limit);
        QVERIFY(page.model->lastSubmitRefused());
        QCOMPARE(requests.types(), fileAdded ? QList<int> { ttAddTracks } : QList<int>());
        // Told without waiting for it: a submit comes from inside a drop or
        // a click.
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Too many tracks"));
        QCOMPARE(answerer.seen().first().text,
            fileAdded
                ? QStringLiteral("The 40 tracks are more than the server takes in one request, so their "
                                 "changes were not made; the other changes were. Select fewer tracks "
                                 "and try again.")
                : QStringLiteral("The 40 tracks are more than the server takes in one request, so "
                                 "nothing was changed. Select fewer tracks and try again."));
        if (fileAdded)
            return;

        // Within the limit the same removal goes.
        for (const qint64 id : page.topIds())
            QVERIFY(page.model->setData(QModelIndex(), id, role));
        // The refused removals were dropped, so they have to be entered again. With the limit back
        // to normal they go out, and lastSubmitRefused is reset by this submit.
        QVERIFY(page.model->submit());
        QVERIFY(!page.model->lastSubmitRefused());
        QCOMPARE(requests.types(),
            role == 33 ? QList<int> { ttUpdateTracks } : (QList<int> { ttUpdateTracks, ttRemoveTracks }));
    }

    // Nine tracks in three albums make three per group. A group with one of its own tracks gives 3
    // ids, a group with a track of another gives 3 + 1 = 4, and two groups give 6. Album ids are
    // included only when the selection consists of groups alone.
    void dragGroupsAndTracks_data()
    {
        QTest::addColumn<Picks>("selection");
        QTest::addColumn<int>("idCount");
        QTest::addColumn<bool>("albums");
        QTest::newRow("group with its own track") << Picks { { 0, -1 }, { 0, 1 } } << 3 << false;
        QTest::newRow("own track first") << Picks { { 0, 1 }, { 0, -1 } } << 3 << false;
        QTest::newRow("group and a loose track") << Picks { { 0, -1 }, { 1, 0 } } << 4 << false;
        QTest::newRow("two groups") << Picks { { 0, -1 }, { 1, -1 } } << 6 << true;
    }

    void dragGroupsAndTracks()
    {
        QFETCH(Picks, selection);
        QFETCH(int, idCount);
        QFETCH(bool, albums);
        Page page(TracksFeed::syntheticLibrary(9, 3, 1));
        QVERIFY(page.show(ctAlbums));
        QModelIndexList indexes;
        for (const auto &pick : selection) {
            const QModelIndex group = page.model->index(pick.first, 0);
            // A negative second number selects the group itself, any other the track at that row
            // below it. The order of the picks is kept, since one row tests a track selected
            // before its group.
            indexes.append(pick.second < 0 ? group : page.model->index(pick.second, 0, group));
        }
        std::unique_ptr<QMimeData> data(page.model->mimeData(indexes));
        const QList<qint64> ids = ZelPlaylistsContainer::idsFromString(data->data("__internal/rows"));
        QCOMPARE(ids.size(), idCount);
        // As many different ids as ids in total: no track is dragged twice when both it and its
        // group are selected.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), idCount);
        QCOMPARE(data->hasFormat("__internal/albums"), albums);
        QCOMPARE(data->urls().size(), idCount);
        // Starts with a value that is neither of the expected kinds, so it has to be set by the
        // call. The place for the source may be null when the caller does not need it.
        int kind = -5;
        ZelPlaylistsContainer::idsFromMimeData(data.get(), &kind, nullptr);
        QCOMPARE(kind, albums ? int(ZelPlaylistsContainer::mkAlbum) : int(ZelPlaylistsContainer::mkTrack));
    }

    // Two tracks of one file give two ids and one address; addresses with
    // "#", "%" and blanks come back as the same paths.
    void dragFileAddresses()
    {
        Library library = TracksFeed::syntheticLibrary(3, 1, 1);
        // The "%20" is part of the directory name and must not come back as a blank. The "#" must
        // not cut off the rest as the fragment of an address.
        library.tracks[0].FilePath = QStringLiteral("/music/a #1 %20 b");
        library.tracks[0].FileName = QStringLiteral("x y%.flac");
        library.tracks[1].FilePath = library.tracks[0].FilePath;
        library.tracks[1].FileName = library.tracks[0].FileName;
        // Built after the paths were changed, because the caches are fed from the library when the
        // page is made.
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        QModelIndexList rows;
        for (int row = 0; row < 3; ++row)
            rows.append(page.model->index(row, 0));
        std::unique_ptr<QMimeData> data(page.model->mimeData(rows));
        // The ids are not reduced to one per file: all three tracks are dragged, although only two
        // addresses go with them.
        QCOMPARE(data->data("__internal/rows"), QByteArray("1,2,3"));
        const QString shared = QStringLiteral("/music/a #1 %20 b/x y%.flac");
        const QString third = page.model->index(2, 0).data(TrackTreeItem::RolePath).toString();
        QCOMPARE(data->urls().size(), 2);
        QCOMPARE(data->urls().at(0).toLocalFile(), shared);
        QCOMPARE(data->urls().at(1).toLocalFile(), third);
        const QStringList listed = listUris(data.get());
        QCOMPARE(listed.size(), 2);
        // Parsing the text as an address works only if the special characters were encoded when
        // the list was written.
        QCOMPARE(QUrl(listed.at(0)).toLocalFile(), shared);
        // The standard list reads back the same way.
        QMimeData copy;
        copy.setData("text/uri-list", data->data("text/uri-list"));
        QCOMPARE(copy.urls().at(0).toLocalFile(), shared);
        QVERIFY(!data->hasFormat("__internal/plItems"));
    }

    // A station's address is no file: the row is dragged without one.
    void dragStation()
    {
        Page page(TracksFeed::syntheticLibrary(4, 2));
        // The station is added after the page has built its tree, so the tree is built a second
        // time. Before that there would be no node for the genre "Jazz" to show.
        ZelRadio jazz;
        jazz.id = 3;
        jazz.Title = QStringLiteral("Harbour");
        jazz.Url = QStringLiteral("http://127.0.0.1/harbour");
        jazz.genre = ZelGenre(1, -1, QStringLiteral("Jazz"));
        page.caches.setRadios({ jazz });
        page.tree->lock();
        page.tree->build();
        page.tree->unlock();
        QVERIFY(page.show(ctRadios, page.pathOf(ctRadios) + QStringList { "Jazz" }));
        QCOMPARE(page.model->rowCount(), 1);
        std::unique_ptr<QMimeData> data(page.model->mimeData({ page.model->index(0, 0) }));
        QCOMPARE(data->data("__internal/rows"), QByteArray("3"));
        // Both address lists have to stay empty. Another program taking the drop would otherwise
        // get a stream address as if it were a file.
        QVERIFY(data->urls().isEmpty());
        QVERIFY(listUris(data.get()).isEmpty());
    }

    void dragEntries_data()
    {
        QTest::addColumn<bool>("playlist");
        QTest::newRow("playlist") << true;
        QTest::newRow("playback queue") << false;
    }

    void dragEntries()
    {
        QFETCH(bool, playlist);
        Page page(TracksFeed::syntheticLibrary(12, 3), { playlistOf(12, { 1, 2, 3 }) },
            { { 4, 1 }, { 5, 1 }, { 6, 1 } });
        QVERIFY(playlist ? page.showPlaylist(12) : page.show(ctPlaybackQueue));
        QCOMPARE(page.model->rowCount(), 3);
        // Rows 0 and 2 leave a gap, so the result "0,2" shows that the positions of the selected
        // rows are used and not a range.
        std::unique_ptr<QMimeData> data(
            page.model->mimeData({ page.model->index(0, 0), page.model->index(2, 0) }));
        // Entries are dragged by position only. Without ids, addresses or albums in the data, a
        // receiver cannot mistake them for a drag of tracks.
        QVERIFY(!data->hasFormat("__internal/rows"));
        QVERIFY(!data->hasFormat("__internal/listURI"));
        QVERIFY(!data->hasUrls());
        QVERIFY(!data->hasFormat("__internal/albums"));
        if (playlist) {
            QCOMPARE(data->formats().size(), 2);
            // The playlist id stands in front of the positions, so a drop can tell its own entries
            // from those of another playlist. The queue has no id and gives the positions alone.
            QCOMPARE(data->data("__internal/plItems"), QByteArray("12,0,2"));
            QCOMPARE(data->data("__internal/plItemNumbers"), QByteArray("12,0,2"));
        } else {
            QCOMPARE(data->formats(), QStringList { "__internal/playingQueueNumbers" });
            QCOMPARE(data->data("__internal/playingQueueNumbers"), QByteArray("0,2"));
        }
        // Nothing selected: the playlist id alone.
        std::unique_ptr<QMimeData> none(page.model->mimeData({}));
        // Even without a selection the playlist data names its list, so a reader must expect an id
        // with no positions after it.
        QCOMPARE(none->data(playlist ? "__internal/plItemNumbers" : "__internal/playingQueueNumbers"),
            playlist ? QByteArray("12") : QByteArray());
    }

    void playEntries()
    {
        Page page(TracksFeed::syntheticLibrary(9, 3, 1));
        QVERIFY(page.show(ctAlbums));
        // The middle group and its middle track are used, so an answer that started at the first
        // row or ran on into the next group would give other numbers.
        const QModelIndex group = page.model->index(1, 0);
        const QModelIndex second = page.model->index(1, 0, group);
        bool isGroup = false;
        QList<ZelTrackTreeModel::PlayEntry> entries = page.model->getPlayEntries(group, &isGroup, true);
        QVERIFY(isGroup);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.first().kind, int(TrackTreeItem::KindTrack));
        entries = page.model->getPlayEntries(second, &isGroup, true);
        QVERIFY(!isGroup);
        // From the second of three tracks on, that track and the one after it are played; the
        // entries stop at the end of the group.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.first().id, page.model->itemId(second));

        // For the queue the whole group is collected, and the returned number is the place of the
        // chosen track in it: index 1 of 3.
        int start = page.model->getQueueEntries(entries, second, &isGroup, true);
        QCOMPARE(start, 1);
        QCOMPARE(entries.size(), 3);
        ZelSettings::setPlaySelectedSongOnly(true);
        entries = page.model->getPlayEntries(second, &isGroup, true);
        QCOMPARE(entries.size(), 1);
        // With only the selected song to be played, the list holds that one entry and the start is
        // 0. The flag for groups may be null here.
        start = page.model->getQueueEntries(entries, second, nullptr, true);
        QCOMPARE(start, 0);
        QCOMPARE(entries.size(), 1);
        // The setting is shared by the whole process, so it goes back to the value set in
        // initTestCase.
        ZelSettings::setPlaySelectedSongOnly(false);

        QModelIndexList list;
        // An invalid starting index gives -1. The last argument limits the result: there are nine
        // tracks, but no more than five are returned.
        QCOMPARE(page.model->collectIndexesFrom(list, QModelIndex(), true, 10), -1);
        QCOMPARE(page.model->collectIndexes(page.model->index(0, 0), true, 5).size(), 5);
    }

    // The model goes while its filler is in the middle of fills: the fill
    // ends before the caches go, and no wait cursor stays behind.
    void destroyedWhileFilling()
    {
        // Large enough that a fill takes noticeable time, so the model can be destroyed while one
        // is running.
        Page page(TracksFeed::syntheticLibrary(20000, 400));
        const QStringList albums = page.pathOf(ctAlbums);
        const QStringList all = page.pathOf(ctAllTracks);
        for (int round = 0; round < 3; ++round) {
            // Each round uses a model of its own beside that of the page, on the same caches and
            // tree, which have to survive it unharmed.
            auto model = std::make_unique<ZelTrackTreeModel>(page.model->library(), page.caches.tracks.get(),
                &page.caches.covers, &page.caches.playlists, &page.caches.radios, page.tree.get());
            model->setTrackCategoryType(ctAlbums, albums);
            // The second request comes while the first is still open, so the destructor may meet
            // both a fill under way and one still waiting.
            model->setTrackCategoryType(ctAllTracks, all);
            if (round == 1) {
                // One tree has arrived and waits for the event loop.
                QSignalSpy filled(model.get(), &ZelTrackTreeModel::dataFillFinished);
                QVERIFY(filled.wait(60000));
            }
            model.reset();
            // Checked right after the destructor and without running the event loop, so the
            // destructor itself has to give the wait cursor back.
            QVERIFY(!ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::TrackSubmiter));
        }
        // Delivers events left over from the destroyed models while the caches are still there, so
        // that a late one would show up in this test.
        QCoreApplication::processEvents();
    }
};

// Creates the application object the tree view and the event loop need, then runs the slots. The
// moc file is included below because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestTrackTreeModel)
#include "tst_tracktreemodel.moc"
