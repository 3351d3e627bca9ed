// The track table view: its keys, the header's menu signal, deleting the
// selection, files dropped into a library, the drag out, and the current
// row kept across model resets. Over a small model that records what the
// view asks of it.

#include "appstoredir.h"
#include "cachefeed.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "tracktreefixture.h"
#include "tracktreeitem.h"
#include "zelcategorytree.h"
#include "zelplayingqueryinterface.h"
#include "zelstream.h"
#include "zeltasktype.h"
#include "zeltrackstreeview.h"
#include "zeltracktreedelegate.h"
#include "zeltracktreemodel.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// Rows with an id (role 35), a name (37) and a file (46); the drag data
// carries the ids and the files as the track table's does. setData on no
// index is the view's request to add or remove; it is recorded.
class RecordingModel : public QStandardItemModel
{
public:
    // One setData call on no index, kept in the order the view made them, so the tests can compare
    // values and roles as plain lists.
    struct Request
    {
        QVariant value;
        int role;
    };

    QList<Request> requests;
    // Both kinds of call go into this one list, because requests alone could not tell whether a
    // submit came before or after the last setData.
    QStringList events;
    // When false, the two file roles 32 and 35 are refused, as dropOnMainList() needs; other
    // roles, such as the 33 of a deletion, still go through.
    bool acceptsFiles = true;
    // Switches mimeData() and supportedDragActions() together, so it has to be set before the drag
    // starts.
    bool playlistDrag = false;

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // A valid index is an ordinary edit of an item and goes to the base class; it leaves no
        // trace in requests or events.
        if (index.isValid())
            return QStandardItemModel::setData(index, value, role);
        // A refused request returns before it is recorded, so a test can tell a refusal by an
        // empty requests list.
        if ((role == 32 || role == 35) && !acceptsFiles)
            return false;
        requests.append({ value, role });
        events.append(QStringLiteral("set"));
        return true;
    }

    bool submit() override
    {
        events.append(QStringLiteral("submit"));
        return true;
    }

    // The requests were sent: a submit came after the last of them.
    bool submittedLast() const
    {
        // With the events set, set, submit the last positions are 2 and 1, so the result is true.
        // Without any submit lastIndexOf gives -1 and the result is false. The check for an empty
        // list matters when a submit came alone: 0 > -1 would otherwise count as sent.
        return !requests.isEmpty()
            && events.lastIndexOf(QStringLiteral("submit")) > events.lastIndexOf(QStringLiteral("set"));
    }

    // The default canDropMimeData() of the item models looks for one of these formats, so a drop
    // of plain file addresses needs text/uri-list in the list.
    QStringList mimeTypes() const override
    {
        return { QStringLiteral("__internal/rows"), QStringLiteral("__internal/plItems"),
            QStringLiteral("text/uri-list"), QStringLiteral("__internal/listURI") };
    }

    // The caller owns the returned object; the tests that call this directly hold it in a
    // unique_ptr.
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        auto *data = new QMimeData;
        QStringList ids;
        QStringList files;
        for (const QModelIndex &index : indexes) {
            // A selected row arrives as one index for each of its three columns. Taking column 0
            // alone puts each row's id and file in the data once.
            if (index.column() != 0)
                continue;
            ids.append(QString::number(index.data(TrackTreeItem::RoleId).toLongLong()));
            files.append(QUrl::fromLocalFile(index.data(TrackTreeItem::RolePath).toString()).toString());
        }
        if (playlistDrag) {
            // For the rows with ids 1 and 2 the data reads 5,1,2. This form carries no file
            // addresses, which is why dragOut() checks urls for the library view only.
            data->setData(QStringLiteral("__internal/plItems"), ("5," + ids.join(QLatin1Char(','))).toUtf8());
            return data;
        }
        data->setData(QStringLiteral("__internal/rows"), ids.join(QLatin1Char(',')).toUtf8());
        QByteArray stream;
        QDataStream out(&stream, QIODevice::WriteOnly);
        // Two lists are written and the first is empty; a reader has to take that one off the
        // stream before it gets to the files.
        out << QStringList() << files;
        data->setData(QStringLiteral("__internal/listURI"), stream);
        // The strings in files are already encoded addresses, so they are parsed as URLs here and
        // not passed through fromLocalFile a second time.
        QList<QUrl> urls;
        for (const QString &file : std::as_const(files))
            urls.append(QUrl(file));
        data->setUrls(urls);
        return data;
    }

    // The playlist form offers a move besides the copy. The view is expected to narrow what it is
    // asked to offer down to this set.
    Qt::DropActions supportedDragActions() const override
    {
        return playlistDrag ? Qt::MoveAction | Qt::CopyAction : Qt::CopyAction;
    }

    QList<int> roles() const
    {
        QList<int> result;
        for (const Request &request : requests)
            result.append(request.role);
        return result;
    }
    // The values as text, so ids and file paths compare the same way: a qint64 3 becomes "3". The
    // type is lost here, and deleteStations() checks it separately.
    QStringList values() const
    {
        QStringList result;
        for (const Request &request : requests)
            result.append(request.value.toString());
        return result;
    }
};

// Builds one row of three items that all hold the same id, name and file, so a role reads the same
// from any column. The items belong to the caller until the row is appended to a model, which then
// owns them.
QList<QStandardItem *> rowOf(qint64 id, const QString &name)
{
    QList<QStandardItem *> items;
    for (int column = 0; column < 3; ++column) {
        auto *item = new QStandardItem(name);
        item->setData(id, TrackTreeItem::RoleId);
        item->setData(name, TrackTreeItem::RoleName);
        item->setData(QStringLiteral("/music/%1.flac").arg(name), TrackTreeItem::RolePath);
        items.append(item);
    }
    return items;
}

// Top-level tracks 1..5 "Alto", "Bass", "Cello", "Drum", "Oboe"; then group
// 10 "Strings" holding 11 "Viola" and 12 "Violin", and group 20 "Winds"
// holding 21 "Flute".
void fill(QStandardItemModel &model)
{
    // Clearing resets the model, so a view on it loses its current row and every QModelIndex taken
    // before is invalid. positions() relies on this when it fills the model again.
    model.clear();
    const QStringList names = { QStringLiteral("Alto"), QStringLiteral("Bass"), QStringLiteral("Cello"),
        QStringLiteral("Drum"), QStringLiteral("Oboe") };
    // Ids start at 1 while rows start at 0: row 2 is "Cello" with id 3. The expected ids in
    // deleteStations_data() follow from that.
    for (int i = 0; i < names.size(); ++i)
        model.appendRow(rowOf(i + 1, names.at(i)));
    model.appendRow(rowOf(10, QStringLiteral("Strings")));
    // Five tracks take rows 0 to 4, so "Strings" is row 5 and "Winds" row 6. Each group has to be
    // appended before item() can return it for its children.
    model.item(5)->appendRow(rowOf(11, QStringLiteral("Viola")));
    model.item(5)->appendRow(rowOf(12, QStringLiteral("Violin")));
    model.appendRow(rowOf(20, QStringLiteral("Winds")));
    model.item(6)->appendRow(rowOf(21, QStringLiteral("Flute")));
}

// A drag from another program entering, moving over and dropped on the
// view: the drop's action, and whether it was accepted.
Qt::DropAction dropOn(QAbstractItemView *view, const QMimeData &data, Qt::DropActions actions,
    Qt::KeyboardModifiers modifiers, bool *accepted)
{
    // An item view receives its drag events through the viewport, so they are sent there and not
    // to the view itself.
    QWidget *target = view->viewport();
    const QPoint at(20, 20);
    // The three events go in the order of a real drag. sendEvent returns only when the event has
    // been handled, so the result of the drop can be read straight after it.
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, modifiers);
    // The drop starts out refused, so a true in accepted can only come from a handler that
    // accepted it.
    drop.setAccepted(false);
    QApplication::sendEvent(target, &drop);
    *accepted = drop.isAccepted();
    // If no handler sets an action, this is the one proposed from the offered actions and the
    // modifiers. That is how a test can tell a copy the view insisted on from a proposed move it
    // let stand.
    return drop.dropAction();
}

// Keys the view does not take reach its parent.
class KeyWitness : public QWidget
{
public:
    QList<int> keys;

protected:
    // Only notes the key and does not call the base class. Key events start out accepted, so the
    // key stops here.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// Makes two protected members of the view public, so a test can start a drag without mouse events
// and read the scroll offset in pixels.
class DragView : public ZelTracksTreeView
{
public:
    using ZelTracksTreeView::startDrag;
    using ZelTracksTreeView::verticalOffset;
};

// The view in a parent window over a filled RecordingModel. It suits tests of what the view asks
// of a model, since nothing is sent further and a deletion removes no row.
struct Fixture
{
    KeyWitness window;
    // The window owns the view once the constructor has set the parent. Members are destroyed in
    // reverse order, so the model goes first and the window then deletes the view.
    DragView *view = new DragView;
    RecordingModel model;

    Fixture()
    {
        // The rows have to exist before expandAll() below, which opens only the groups present at
        // that moment. A later fill() in a test starts with closed groups again.
        fill(model);
        view->setParent(&window);
        view->setModel(&model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setDragEnabled(true);
        view->resize(400, 300);
        view->expandAll();
        window.resize(400, 300);
        window.show();
    }

    // Without child this is a top-level row; with it, a row inside that group: row(5, 1) is
    // "Violin". The index holds only until the model changes, so take it again after a reset.
    QModelIndex row(int top, int child = -1) const
    {
        const QModelIndex index = model.index(top, 0);
        return child < 0 ? index : model.index(child, 0, index);
    }

    void select(const QList<QModelIndex> &rows)
    {
        view->selectionModel()->clearSelection();
        // The Rows flag extends each selection to all columns, as a click on a row does.
        for (const QModelIndex &index : rows)
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without touching the selection just made. The last row of
        // the list becomes current; an empty list clears the selection and leaves the current row
        // where it was.
        if (!rows.isEmpty())
            view->selectionModel()->setCurrentIndex(rows.last(), QItemSelectionModel::NoUpdate);
    }
};

class FakePlayQueue : public ZelPlayingQueryInterface
{
public:
    // Returned for the playing items and for the queue alike. Page fills it before the category
    // tree is built over it.
    QList<QPair<qlonglong, int>> items;
    QList<QPair<qlonglong, int>> playingItems() override { return items; }
    QList<QPair<qlonglong, int>> queueItems() override { return items; }
};

// A library page's track table over the real model: caches fed with a
// synthetic library, the category tree and the view showing one node.
class Page
{
public:
    // The tracks in playlistTracks become the entries of playlist 12 whatever the type is, and
    // libraryIndex has no effect when masterList is set. The constructor returns after waiting for
    // the model's fill, so a test can use the rows at once.
    explicit Page(int type, bool masterList = false, const QList<qint64> &playlistTracks = { 3, 5, 7 },
        int libraryIndex = 0)
        : library(TracksFeed::syntheticLibrary(12, 3))
        , caches(library)
    {
        ZelPlaylist playlist(12, QStringLiteral("List 12"));
        for (const qint64 track : playlistTracks)
            playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track));
        // The playlist and the queue are set before the tree is built from them, so that the tree
        // can have a node for each.
        caches.setPlaylists({ playlist });
        queue.items = { { 4, 1 }, { 9, 1 }, { 2, 1 } };
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &queue, -1);
        // The tree is built under its lock, so keep the three calls together.
        tree->lock();
        tree->build();
        tree->unlock();
        // A default ZelLibrary makes the model show the Main List, which takes no files:
        // dropIntoLibrary() gets the refusal box from it.
        const ZelLibrary shown = masterList ? ZelLibrary() : library.libraries.at(libraryIndex);
        // The model is given plain pointers to the caches and the tree, so these have to outlive
        // it.
        model = std::make_unique<ZelTrackTreeModel>(
            shown, caches.tracks.get(), &caches.covers, &caches.playlists, &caches.radios, tree.get());
        view->setParent(&window);
        view->setModel(model.get());
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setDragEnabled(true);
        window.resize(600, 400);
        view->resize(600, 400);
        window.show();
        // A playlist's node is addressed by name and id, and both must match the playlist made
        // above: "List 12" and 12. For the other types the tree itself is asked for the path.
        const QStringList path = type == ctPlaylists
            ? QStringList { QStringLiteral(" !!Playlists"), QStringLiteral("List 12$id$12$") }
            : tree->categoryNodeRef(ZelCategoryType(type)).path();
        // The spy is connected before the call that starts the fill, so it records emissions from
        // the beginning. The wait ends at the signal, and 60000 ms is only its upper limit.
        QSignalSpy filled(model.get(), &ZelTrackTreeModel::dataFillFinished);
        model->setTrackCategoryType(type, path);
        filled.wait(60000);
    }

    ~Page()
    {
        // The view goes before the model, so it never has to cope with a model that disappears
        // under it. Deleting it by hand also takes it out of the window, which will not delete it
        // again.
        delete view;
        model.reset();
        // Events still queued are handled here, while the tree, the queue and the caches are
        // alive; they are destroyed only after this body.
        QCoreApplication::processEvents();
    }

    // Needs at least one row, because the last one becomes current; Fixture::select() by contrast
    // takes an empty list.
    void select(const QList<int> &rows)
    {
        view->selectionModel()->clearSelection();
        for (const int row : rows)
            view->selectionModel()->select(
                model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->setCurrentIndex(model->index(rows.last(), 0), QItemSelectionModel::NoUpdate);
    }

    // The order of these members matters. The caches are built from the library, and the tree
    // points to the caches and the queue; destruction runs backwards, so the tree goes before what
    // it points to.
    TracksFeed::Library library;
    TrackTreeFixture::Caches caches;
    FakePlayQueue queue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackTreeModel> model;
    QWidget window;
    DragView *view = new DragView;
};

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name and
// _data. Fixture serves the tests that look at requests by role, Page those that look at the tasks
// sent to the task manager. The same deleteTracks() call asks with OK and Cancel over the first
// and with a choice of library or disk over the second.
class TestTracksTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the tests. The store folder is set and made before the task manager is
        // first asked for; mkpath also succeeds when the folder is already there.
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    void deleteFromTrackViews_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("rows");
        // An empty answer means that no question may appear, and title and text are then not
        // compared.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("sent");

        const QList<int> library { ttUpdateTracks };
        // The order counts, since the task types are compared as a list: the library is updated
        // first and the files are removed after it.
        const QList<int> disk { ttUpdateTracks, ttRemoveTracks };
        QTest::newRow("one track from the library")
            << int(ctAllTracks) << QList<int> { 2 } << "From the Corvane"
            << "Delete track"
            << "Do you really want to delete selected track?" << library;
        QTest::newRow("two tracks from the disk")
            << int(ctAllTracks) << QList<int> { 1, 4 } << "From the disk"
            << "Delete tracks"
            << "Do you really want to delete selected tracks?" << disk;
        // The question is the same as for a deletion that goes ahead; only the answer differs, and
        // no task may be sent.
        QTest::newRow("cancelled") << int(ctAllTracks) << QList<int> { 1, 4 } << "Cancel"
                                   << "Delete tracks"
                                   << "Do you really want to delete selected tracks?" << QList<int>();
        // The playlist view removes its entries without asking.
        QTest::newRow("playlist entries") << int(ctPlaylists) << QList<int> { 0, 2 } << ""
                                          << ""
                                          << "" << QList<int> { ttUpdatePlaylist };
    }

    void deleteFromTrackViews()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, rows);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QList<int>, sent);

        Page page(type);
        // The row lists are ascending, so the last entry is the highest: rows 1 and 4 need at
        // least five rows in the model.
        QVERIFY(page.model->rowCount() > rows.last());
        // The ids are read before the deletion, because the same row numbers may belong to other
        // tracks afterwards.
        QList<qint64> ids;
        for (const int row : rows)
            ids.append(page.model->itemId(page.model->index(row, 0)));
        page.select(rows);
        ModalAnswerer answerer;
        // The answer is prepared before the deletion starts, because the box appears while the
        // test waits and nothing else could press its button.
        if (!answer.isEmpty())
            answerer.clickButton(answer);
        CacheFeed::Requests requests;
        page.view->deleteTracks();
        // The question comes from the event loop, once the call is over.
        QCOMPARE(answerer.seen().size(), 0);
        if (!answer.isEmpty())
            QVERIFY(answerer.waitForAnswered(1));

        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty()) {
            const ModalAnswerer::Seen &box = answerer.seen().first();
            QCOMPARE(box.title, title);
            QCOMPARE(box.text, text);
            // Sorted, so the comparison does not depend on the order in which the box lists its
            // buttons.
            QStringList buttons = box.buttons;
            buttons.sort();
            QCOMPARE(buttons, (QStringList { "Cancel", "From the Corvane", "From the disk" }));
        }
        QCOMPARE(requests.types(), sent);
        if (type == ctAllTracks) {
            // Both tasks of a deletion from the disk have to carry the same tracks in the order of
            // the selected rows. After a cancel there is no task and the loop does nothing.
            for (const ZelTaskPtr &task : requests.all()) {
                QList<qint64> removed;
                for (const ZelFullTrackInfo &record : CacheFeed::readPayload<QList<ZelFullTrackInfo>>(task))
                    removed.append(record.track.id);
                QCOMPARE(removed, ids);
            }
        }
    }

    void deleteFromTheQueueAsksNothing()
    {
        Page page(ctPlaybackQueue);
        // The three rows are the three items Page puts in the queue.
        QCOMPARE(page.model->rowCount(), 3);
        page.select({ 1 });
        ModalAnswerer answerer;
        QSignalSpy removed(page.model.get(), &ZelTrackTreeModel::deletePlayingTracks);
        page.view->deleteTracks();
        QCOMPARE(answerer.seen().size(), 0);
        QCOMPARE(removed.size(), 1);
        // The signal names the row in the queue, here 1, and not one of the tracks queued as 4, 9
        // and 2. A queue may hold a track twice, so a track id could not say which entry is meant.
        QCOMPARE(removed.first().first().value<QList<qlonglong>>(), QList<qlonglong> { 1 });
        // The current row moves from the deleted row 1 to the row above it, as in
        // currentAfterDeletion().
        QCOMPARE(page.view->currentIndex().row(), 0);
    }

    void dropIntoLibrary_data()
    {
        QTest::addColumn<bool>("masterList");
        QTest::addColumn<QList<int>>("sent");

        QTest::newRow("library") << false << QList<int> { ttAddTracks };
        QTest::newRow("main list") << true << QList<int>();
    }

    void dropIntoLibrary()
    {
        QFETCH(bool, masterList);
        QFETCH(QList<int>, sent);

        Page page(ctAllTracks, masterList);
        QMimeData data;
        // One local file with an encoded space and one web address. Only the first may reach the
        // task, decoded to "/home/u/a b.flac".
        data.setData(QStringLiteral("text/uri-list"), "file:///home/u/a%20b.flac\r\nhttp://host/x.mp3\r\n");
        ModalAnswerer answerer;
        if (masterList)
            answerer.clickButton(QStringLiteral("OK"));
        CacheFeed::Requests requests;
        bool accepted = false;
        // Shift with both actions on offer proposes a move, so the copy checked below has to be
        // the view's own choice.
        const Qt::DropAction action
            = dropOn(page.view, data, Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, &accepted);
        // Compared right after the drop without running the event loop, so the task has to be sent
        // while the drop is being handled.
        QCOMPARE(requests.types(), sent);
        if (masterList) {
            // Shown once the drop's handling is over.
            QVERIFY(answerer.waitForAnswered(1));
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Can't add track(s)"));
            return;
        }
        QVERIFY(accepted);
        QCOMPARE(action, Qt::CopyAction);
        // QDataStream reads through a pointer to the array, so the payload is kept in a variable
        // that lives as long as the stream.
        QByteArray payload = requests.last()->payload();
        QDataStream in(&payload, QIODevice::ReadOnly);
        // The version has to match the one the payload was written with, or the list may be read
        // wrongly.
        in.setVersion(ZEL_STREAM_VERSION);
        QStringList paths;
        in >> paths;
        QCOMPARE(paths, QStringList { "/home/u/a b.flac" });
    }

    // Rows dragged from another library's page carry file addresses too, for
    // other programs; dropped on a shown playlist they become its entries,
    // and no file is added to any library.
    void rowsOfAnotherPageDroppedOnAPlaylist_data()
    {
        QTest::addColumn<bool>("masterList");
        QTest::newRow("a library's playlist page") << false;
        QTest::newRow("the Main List's playlist page") << true;
    }

    void rowsOfAnotherPageDroppedOnAPlaylist()
    {
        QFETCH(bool, masterList);

        // The second of the synthetic libraries. Each page has its own model, so the target cannot
        // take these rows for its own, while both pages are built from the same synthetic data and
        // the track ids agree.
        Page source(ctAllTracks, false, { 3, 5, 7 }, 1);
        source.select({ 0, 1 });
        const QList<qint64> dragged { source.model->itemId(source.model->index(0, 0)),
            source.model->itemId(source.model->index(1, 0)) };
        // The data is taken from the model directly, without a drag; the selection made above
        // decides which rows it carries.
        std::unique_ptr<QMimeData> data(source.model->mimeData(source.view->getSelectedIndexes()));
        // Both formats have to be present, or the test would not show that the view prefers the
        // rows to the file addresses.
        QVERIFY(data->hasUrls());
        QVERIFY(data->hasFormat(QStringLiteral("__internal/rows")));

        Page target(ctPlaylists, masterList);
        QCOMPARE(target.model->rowCount(), 3);
        ModalAnswerer answerer;
        CacheFeed::Requests requests;
        bool accepted = false;
        dropOn(target.view, *data, Qt::CopyAction, Qt::NoModifier, &accepted);

        QCOMPARE(answerer.seen().size(), 0);
        // Exactly one task: a second one of type ttAddTracks would mean that the addresses were
        // also taken as new files.
        QCOMPARE(requests.types(), QList<int> { ttUpdatePlaylist });
        const ZelPlaylist sent = CacheFeed::readPayload<ZelPlaylist>(requests.last());
        QCOMPARE(sent.id, qint64(12));
        QList<qint64> entries;
        for (const ZelPlaylistEntry &entry : sent.entries)
            entries.append(entry.idEntry());
        // The dragged tracks come after 3, 5 and 7 although the drop point (20, 20) lies near the
        // top of the list.
        QCOMPARE(entries, (QList<qint64> { 3, 5, 7 } + dragged));
        QVERIFY(accepted);
    }

    void dragOutOfTrackViews_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("move");

        QTest::newRow("all tracks") << int(ctAllTracks) << false;
        QTest::newRow("albums") << int(ctAlbums) << false;
        QTest::newRow("playlist") << int(ctPlaylists) << true;
    }

    void dragOutOfTrackViews()
    {
        QFETCH(int, type);
        QFETCH(bool, move);

        QTemporaryDir temp;
        // The view settles its storage path when it is constructed, so TMPDIR has to be set before
        // the page is made and can be unset right after. The temporary folder is declared before
        // the page and so is removed after it.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        Page page(type);
        qunsetenv("TMPDIR");
        page.select({ 0 });
        page.view->startDrag(page.model->supportedDragActions());
        // The view is the parent of the drag it starts, so the drag can be found among its
        // children.
        QDrag *drag = page.view->findChild<QDrag *>();
        QVERIFY(drag);
        // Only the playlist may offer a move. A move out of the other views would let the
        // receiving program take the files away.
        QCOMPARE(bool(drag->supportedActions() & Qt::MoveAction), move);
        QVERIFY(drag->supportedActions() & (move ? Qt::MoveAction : Qt::CopyAction));
        if (!move) {
            QVERIFY(!drag->mimeData()->urls().isEmpty());
            for (const QUrl &url : drag->mimeData()->urls())
                QVERIFY(url.isLocalFile());
        }
    }

    // The offset is computed from the fast row heights; the playlist's
    // entries measure the same there as when drawn, so rows laid out while
    // scrolling keep their height.
    void playlistScrollOffset()
    {
        QList<qint64> entries;
        // The entries run 1 to 12 and start over: entry 12 is track 1 again and entry 39 is track
        // 4. That gives enough rows to scroll from a small library, and the same track appears in
        // several rows.
        for (int i = 0; i < 40; ++i)
            entries.append(1 + i % 12);
        Page page(ctPlaylists, false, entries);
        QCOMPARE(page.model->rowCount(), 40);
        // setItemDelegate does not take ownership, so the view is made the parent to have the
        // delegate deleted with it.
        auto *delegate = new ZelTrackTreeDelegate(&page.caches.covers, page.view);
        page.view->setItemDelegate(delegate);
        page.view->resize(400, 200);
        QCoreApplication::processEvents();
        QScrollBar *bar = page.view->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // The bar counts rows, not pixels. At most four whole rows of 44 pixels fit into a height
        // of 200, so the end of 40 rows is at 36 or later. The check makes sure the view really
        // scrolled and the offset below is not trivially 0.
        QVERIFY(bar->value() > 20);
        // Laid out again at that place (as after a reset that restored the
        // row), the rows above are first measured for the offset: in pixels
        // as drawn, and kept at that height.
        page.view->doItemsLayout();
        // The offset is in pixels: with 36 rows above the top it is 36 * 44 = 1584. A row measured
        // at another height would shift the sum.
        QCOMPARE(page.view->verticalOffset(), bar->value() * 44);
        // All 40 rows are checked, those above the visible part included, because their heights
        // were first taken for the offset and not for drawing.
        for (int row = 0; row < 40; ++row)
            QCOMPARE(page.view->visualRect(page.model->index(row, 0)).height(), 44);
        // The height-only state may not outlast the measuring, as the same delegate also draws the
        // rows.
        QVERIFY(!delegate->isHeightOnly());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The name of the one signal the key has to give; empty for a key that the view leaves
        // alone.
        QTest::addColumn<QString>("signal");

        const int none = int(Qt::NoModifier);
        const int control = int(Qt::ControlModifier);
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "delete";
        QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << shift << "delete";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << "delete";
        QTest::newRow("Ctrl+Alt+Backspace")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier | Qt::AltModifier) << "delete";
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << control << "copy";
        QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << control << "copy";
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << control << "cut";
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << control << "paste";
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << "paste";
        // Insert stands here three times: with Ctrl it copies, with Shift it pastes, alone it does
        // nothing. The key alone does not decide, the modifiers do.
        QTest::newRow("Insert alone") << int(Qt::Key_Insert) << none << "";
        QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "";
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, signal);

        Fixture fixture;
        ZelTracksTreeView *view = fixture.view;
        QSignalSpy deletes(view, &ZelTracksTreeView::deleteSignal);
        QSignalSpy copies(view, &ZelTracksTreeView::copySignal);
        QSignalSpy cuts(view, &ZelTracksTreeView::cutSignal);
        QSignalSpy pastes(view, &ZelTracksTreeView::pasteSignal);
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        // All four counts are checked for every key, so one that gives its own signal and another
        // besides fails. Ctrl+X has to give 0, 0, 1, 0.
        QCOMPARE(deletes.size(), signal == QLatin1String("delete") ? 1 : 0);
        QCOMPARE(copies.size(), signal == QLatin1String("copy") ? 1 : 0);
        QCOMPARE(cuts.size(), signal == QLatin1String("cut") ? 1 : 0);
        QCOMPARE(pastes.size(), signal == QLatin1String("paste") ? 1 : 0);
        // A key the view turns into a signal never reaches the tree view's
        // handling, which passes keys it does not use on to the parent.
        QCOMPARE(fixture.window.keys.contains(key), signal.isEmpty());
    }

    void keyboardSearchWithoutControl()
    {
        Fixture fixture;
        // The search starts from "Alto", so finding "Cello" current afterwards shows that the key
        // moved the row. The same key with Ctrl is the copy of keys_data().
        fixture.view->setCurrentIndex(fixture.row(0));
        QTest::keyClick(fixture.view, Qt::Key_C);
        QCOMPARE(
            fixture.view->currentIndex().data(TrackTreeItem::RoleName).toString(), QStringLiteral("Cello"));
    }

    void headerMenu()
    {
        Fixture fixture;
        QSignalSpy menus(fixture.view, &ZelTracksTreeView::columnMenu);
        QHeaderView *header = fixture.view->header();
        // The event takes the point twice, in the header's viewport and on the screen. It is sent
        // to the header's viewport, where a real right click would arrive.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), header->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(header->viewport(), &event);
        QCOMPARE(menus.size(), 1);
        // The signal carries the view itself, so one receiver can serve several views.
        QCOMPARE(menus.first().first().value<ZelTracksTreeView *>(), fixture.view);

        // A menu over the rows is no header menu.
        QContextMenuEvent rows(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(fixture.view->viewport(), &rows);
        QCOMPARE(menus.size(), 1);
    }

    // Not a track table model: the radio view's box.
    void deleteStations_data()
    {
        // Rows, while the removed column holds ids as text: row 2 is the item with id "3", rows 1
        // and 3 are "2" and "4".
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("removed");

        QTest::newRow("one, OK") << QList<int> { 2 } << "OK"
                                 << "Delete radio"
                                 << "Do you really want to delete selected radio?" << QStringList { "3" };
        QTest::newRow("two, OK") << QList<int> { 1, 3 } << "OK"
                                 << "Delete radios"
                                 << "Do you really want to delete selected radios?"
                                 << QStringList { "2", "4" };
        QTest::newRow("Cancel") << QList<int> { 1, 3 } << "Cancel"
                                << "Delete radios"
                                << "Do you really want to delete selected radios?" << QStringList();
    }

    void deleteStations()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QStringList, removed);

        Fixture fixture;
        QList<QModelIndex> selection;
        for (const int row : rows)
            selection.append(fixture.row(row));
        fixture.select(selection);
        ModalAnswerer answerer;
        answerer.clickButton(answer);
        fixture.view->deleteTracks();
        QVERIFY(answerer.waitForAnswered(1));

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, title);
        QCOMPARE(answerer.seen().first().text, text);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(fixture.model.values(), removed);
        // One request with role 33 for each removed row. After Cancel the size is 0 and both lists
        // are empty.
        QCOMPARE(fixture.model.roles(), QList<int>(removed.size(), 33));
        // submittedLast() is false without requests, so the one comparison covers both answers: a
        // submit after the last removal for OK, no request for Cancel.
        QCOMPARE(fixture.model.submittedLast(), !removed.isEmpty());
        // The text comparison above would also pass for an int or a string, so the type of each id
        // is checked by itself.
        for (const RecordingModel::Request &request : std::as_const(fixture.model.requests))
            QCOMPARE(request.value.metaType(), QMetaType::fromType<qint64>());
    }

    void currentAfterDeletion_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("child");
        QTest::addColumn<QString>("current");

        // The row above becomes current: after "Drum" in row 3 it is "Cello". The first row has
        // none above and gives way to the next one, and the only row of a group to the group
        // itself. The same holds inside a group, where the choice stays among its rows.
        QTest::newRow("row 3") << 3 << -1 << "Cello";
        QTest::newRow("first row") << 0 << -1 << "Bass";
        QTest::newRow("first row of a group") << 5 << 0 << "Violin";
        QTest::newRow("second row of a group") << 5 << 1 << "Viola";
        QTest::newRow("only row of a group") << 6 << 0 << "Winds";
    }

    void currentAfterDeletion()
    {
        QFETCH(int, top);
        QFETCH(int, child);
        QFETCH(QString, current);

        Fixture fixture;
        fixture.select({ fixture.row(top, child) });
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        fixture.view->deleteTracks();
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(fixture.model.requests.size(), 1);
        // The model records the removal without carrying it out, so the new current row is the
        // view's own choice and not a side effect of rows disappearing.
        QCOMPARE(fixture.view->currentIndex().data(TrackTreeItem::RoleName).toString(), current);
    }

    void nothingSelectedAsksNothing()
    {
        Fixture fixture;
        fixture.select({});
        ModalAnswerer answerer;
        fixture.view->deleteTracks();
        // Called directly with an empty list as well, since this way does not go through the
        // selection.
        fixture.view->deleteTracksWithConfirmation({});
        // The question would come from the event loop. Without a turn of the loop the count below
        // would be 0 even if a box were on its way.
        QTest::qWait(0);
        QCOMPARE(answerer.seen().size(), 0);
        QVERIFY(fixture.model.requests.isEmpty());
    }

    void drops_data()
    {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<int>("actions");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("accepted");

        const int both = int(Qt::CopyAction | Qt::MoveAction);
        QTest::newRow("file with a space")
            << QByteArray("file:///home/u/a%20b.flac\r\n") << both << int(Qt::NoModifier)
            << QStringList { "/home/u/a b.flac" } << true;
        // A file manager proposing a move (Shift) still gives a copy: the
        // originals stay where they are.
        QTest::newRow("proposed move")
            << QByteArray("file:///home/u/a.flac\r\nfile:///home/u/%C3%A9t%C3%A9.mp3\r\n") << both
            << int(Qt::ShiftModifier)
            << QStringList { "/home/u/a.flac", QString::fromUtf8("/home/u/été.mp3") } << true;
        // The view only copies, so with nothing but a move on offer there is no action it can
        // take: the drop is refused and no file is added.
        QTest::newRow("only a move offered") << QByteArray("file:///home/u/a.flac\r\n") << int(Qt::MoveAction)
                                             << int(Qt::NoModifier) << QStringList() << false;
        // Four lines, of which only the last is a local file. The others are skipped one by one
        // and do not spoil the whole drop.
        QTest::newRow("web address and text skipped")
            << QByteArray(
                   "http://host/x.mp3\r\nplain text\r\nsmb://nas/share/y.flac\r\nfile:///home/u/c.flac\r\n")
            << both << int(Qt::NoModifier) << QStringList { "/home/u/c.flac" } << true;
    }

    void drops()
    {
        QFETCH(QByteArray, uriList);
        QFETCH(int, actions);
        QFETCH(int, modifiers);
        QFETCH(QStringList, added);
        QFETCH(bool, accepted);

        Fixture fixture;
        fixture.select({ fixture.row(1) });
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList);
        bool wasAccepted = false;
        const Qt::DropAction action = dropOn(
            fixture.view, data, Qt::DropActions(actions), Qt::KeyboardModifiers(modifiers), &wasAccepted);

        QCOMPARE(fixture.model.values(), added);
        // Role 32 once for every file added; a list of two files makes two requests.
        QCOMPARE(fixture.model.roles(), QList<int>(added.size(), 32));
        QCOMPARE(wasAccepted, accepted);
        // After a refused drop the action says nothing about the view, so it is compared only for
        // accepted ones.
        if (accepted) {
            QCOMPARE(action, Qt::CopyAction);
            QVERIFY(fixture.model.submittedLast());
        }
    }

    void pasteOfCut()
    {
        Fixture fixture;
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/home/u/a b.flac")) });
        // The true marks the files as cut: the request goes out with role 35, where a drop in
        // drops() uses 32.
        QVERIFY(fixture.view->dropFiles(&data, true));
        QCOMPARE(fixture.model.values(), QStringList { "/home/u/a b.flac" });
        QCOMPARE(fixture.model.roles(), QList<int> { 35 });
        QVERIFY(fixture.model.submittedLast());
    }

    void dropOnMainList()
    {
        Fixture fixture;
        fixture.model.acceptsFiles = false;
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/home/u/a.flac")) });
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        // The refusal is returned at once, while the box comes later from the event loop; hence
        // the wait that follows.
        QVERIFY(!fixture.view->dropFiles(&data, false));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Can't add track(s)"));
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral("You must drag tracks in some library, not in the Main List."));
        QVERIFY(fixture.model.requests.isEmpty());
    }

    void ownDragComesBack()
    {
        Fixture fixture;
        fixture.select({ fixture.row(0), fixture.row(2) });
        std::unique_ptr<QMimeData> own(fixture.model.mimeData(fixture.view->getSelectedIndexes()));
        // Makes sure the data does hold file addresses, so that the refusal below is due to the
        // rows being the view's own and not to a lack of files.
        QVERIFY(own->hasUrls());
        // Started before the drop, so that the line written during it is caught.
        LogCapture log;
        QVERIFY(!fixture.view->dropFiles(own.get(), false));
        QVERIFY(fixture.model.requests.isEmpty());
        QVERIFY(log.contains(QStringLiteral("Same model!")));
    }

    void dragOut_data()
    {
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<int>("offered");

        // Out of a library the files are copied, never moved out of its
        // folders; the playlist view reorders its entries by moving them.
        QTest::newRow("library view") << false << int(Qt::CopyAction);
        QTest::newRow("playlist view") << true << int(Qt::CopyAction | Qt::MoveAction);
    }

    void dragOut()
    {
        QFETCH(bool, playlist);
        QFETCH(int, offered);

        QTemporaryDir temp;
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        Fixture fixture;
        fixture.model.playlistDrag = playlist;
        fixture.select({ fixture.row(0), fixture.row(1) });
        // Both actions are asked for in either case. For the library view the model supports only
        // the copy, and the drag has to be cut down to that.
        fixture.view->startDrag(Qt::CopyAction | Qt::MoveAction);
        QDrag *drag = fixture.view->findChild<QDrag *>();
        QVERIFY(drag);
        QCOMPARE(int(drag->supportedActions()), offered);
        if (!playlist) {
            // The addresses follow the order of the selected rows, and each file appears once
            // although its row has three columns.
            QCOMPARE(drag->mimeData()->urls(),
                (QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/music/Alto.flac")),
                    QUrl::fromLocalFile(QStringLiteral("/music/Bass.flac")) }));
        }
        qunsetenv("TMPDIR");
    }

    // The storage folder is ours alone: a link planted under its name is
    // removed as a link and what it points to stays.
    void storageFolder()
    {
        // The first folder becomes TMPDIR for the view. The second holds the file that has to
        // survive and lies outside the first, so only the link leads to it.
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        QFile precious(elsewhere.filePath(QStringLiteral("precious.txt")));
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep");
        precious.close();

        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        Fixture fixture;
        qunsetenv("TMPDIR");
        QString folder = QDir::fromNativeSeparators(fixture.view->storagePath());
        QVERIFY(folder.startsWith(temp.path() + QLatin1Char('/')));
        // The path ends in a separator. It is cut off because a link name cannot end in one; the
        // file names added further down bring their own.
        folder.chop(1);
        // A link cannot be made over an existing name, so this also shows that the view does not
        // create the folder before the first drag.
        QVERIFY(QFile::link(elsewhere.path(), folder));

        fixture.select({ fixture.row(0) });
        fixture.view->startDrag(Qt::CopyAction);

        QVERIFY(QFileInfo::exists(precious.fileName()));
        const QFileInfo made(folder);
        // Checked besides isDir(), which follows links and would be true for the planted link too.
        QVERIFY(!made.isSymLink());
        QVERIFY(made.isDir());
        // The mask picks three rights, and none of them may be set: a folder with mode 0700
        // passes, one with 0755 fails on the two read rights.
        QCOMPARE(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
        QVERIFY(QDir(folder).isEmpty());

        // A folder of ours is emptied at the next drag.
        QFile leftOver(folder + QStringLiteral("/old.flac"));
        // Any file will do here; it only has to lie in the folder when the next drag starts.
        QVERIFY(leftOver.open(QIODevice::WriteOnly));
        leftOver.close();
        fixture.view->startDrag(Qt::CopyAction);
        QVERIFY(QDir(folder).isEmpty());
        QVERIFY(QFileInfo::exists(precious.fileName()));
    }

    void positions()
    {
        Fixture fixture;
        const QString path = QStringLiteral("Albums/Strings");
        // "Violin", id 12, in the group "Strings", id 10. The position is saved under the path,
        // and the path is what restoring looks it up by.
        fixture.view->setCurrentIndex(fixture.row(5, 1));
        fixture.view->saveCurrentPosition(path);

        // The model is filled again in another order: the same row is found
        // by its ids.
        fixture.model.clear();
        // "Strings" is now row 1 and "Violin" its row 0, where they were 5 and 1. A position kept
        // as row numbers would miss.
        fixture.model.appendRow(rowOf(20, QStringLiteral("Winds")));
        fixture.model.appendRow(rowOf(10, QStringLiteral("Strings")));
        fixture.model.item(1)->appendRow(rowOf(12, QStringLiteral("Violin")));
        fixture.model.item(1)->appendRow(rowOf(11, QStringLiteral("Viola")));
        // The reset took the current row away, so what is current after the restore was set by it.
        QVERIFY(!fixture.view->currentIndex().isValid());
        fixture.view->restoreCurrentPosition(path);
        QCOMPARE(
            fixture.view->currentIndex().data(TrackTreeItem::RoleName).toString(), QStringLiteral("Violin"));

        // A path never saved selects nothing.
        fixture.view->setCurrentIndex(QModelIndex());
        fixture.view->restoreCurrentPosition(QStringLiteral("Genres"));
        QVERIFY(!fixture.view->currentIndex().isValid());

        // The saved row is gone, its group is not: no row.
        fill(fixture.model);
        // Removes "Violin" and leaves "Viola" and the group. Restoring must not settle for a
        // neighbour or the parent.
        fixture.model.item(5)->removeRow(1);
        fixture.view->restoreCurrentPosition(path);
        QVERIFY(!fixture.view->currentIndex().isValid());

        // An invalid current row keeps what was saved.
        fill(fixture.model);
        // The fill has just reset the view, so there is no current row to save. The call has to
        // leave the stored "Violin" in place, or the restore after it would find nothing.
        fixture.view->saveCurrentPosition(path);
        fixture.view->restoreCurrentPosition(path);
        QCOMPARE(
            fixture.view->currentIndex().data(TrackTreeItem::RoleName).toString(), QStringLiteral("Violin"));
    }

    void positionOfUnnamedIds()
    {
        // Groups without an id of their own (-1) are matched by name.
        Fixture fixture;
        fixture.model.clear();
        // Both groups carry -1, so the id cannot tell them apart. A search that stopped at the
        // first -1 would enter "Jazz", which has no rows, and never reach the song.
        fixture.model.appendRow(rowOf(-1, QStringLiteral("Jazz")));
        fixture.model.appendRow(rowOf(-1, QStringLiteral("Rock")));
        fixture.model.item(1)->appendRow(rowOf(7, QStringLiteral("Song")));
        fixture.view->setCurrentIndex(fixture.model.index(0, 0, fixture.model.index(1, 0)));
        fixture.view->saveCurrentPosition(QStringLiteral("Genres"));
        fixture.view->setCurrentIndex(QModelIndex());
        fixture.view->restoreCurrentPosition(QStringLiteral("Genres"));
        QCOMPARE(fixture.view->currentIndex().parent().data(TrackTreeItem::RoleName).toString(),
            QStringLiteral("Rock"));
        QCOMPARE(fixture.view->currentIndex().data(TrackTreeItem::RoleId).toLongLong(), 7);
    }
};

// Provides main() with a QApplication, which the widgets need. The test class with Q_OBJECT is
// defined in this .cpp, so its .moc has to be included after it.
QTEST_MAIN(TestTracksTreeView)
#include "tst_trackstreeview.moc"
