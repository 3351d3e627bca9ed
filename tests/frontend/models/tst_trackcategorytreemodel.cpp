// The category tree model over a page's category tree, fed the server's
// category list in-process; its requests are read back from the task
// manager's queue, and its view state through a real tree view.

#include "appstoredir.h"
#include "categorytreeitem.h"
#include "emptyplayqueue.h"
#include "logcapture.h"
#include "tracktreefixture.h"
#include "zelcategorytree.h"
#include "zelplayingqueryinterface.h"
#include "zelsettings.h"
#include "zeltasktype.h"
#include "zeltrackcategorytreemodel.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TrackTreeFixture;
using CacheFeed::deliver;
using CacheFeed::payloadOf;
using CacheFeed::Requests;

namespace {

using Categories = QList<QPair<QString, bool>>;

// Builds a category list reply the way the model reads it: a name, a second text, a flag, then the
// name and enabled pairs. The order of the writes is the wire format, so a field added or moved
// here has to match the reader. The name becomes the server's name, as
// knownServerListGainsTheServerName shows.
QByteArray settingsReply(const Categories &categories, const QString &name = QStringLiteral("Den"))
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Set before the first write, because the stream version decides how the values below are
    // encoded.
    out.setVersion(ZEL_STREAM_VERSION);
    out << name << QStringLiteral("classic") << false;
    zelWriteList(out, categories);
    return bytes;
}

// Five enabled categories and a disabled one, so an answered page has five top-level rows in this
// order and no row for albums. Tests that look up a row by type depend on that type being enabled
// here.
const Categories usualCategories { { "playlist", true }, { "genre", true }, { "artist", true },
    { "all_tracks", true }, { "radio", true }, { "album", false } };

// The ids are not checked against the track library, so a test can name tracks the cache lacks.
// Each id makes one entry, which fixes the playlist's entry count at the size of the list.
ZelPlaylist playlistOf(qint64 id, const QString &name, const QList<qint64> &trackIds)
{
    ZelPlaylist playlist(id, name);
    for (const qint64 track : trackIds)
        playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track));
    return playlist;
}

// The texts of the rows under the parent.
QStringList rowTexts(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList texts;
    // Goes one level deep and reads column 0. An invalid parent means the top-level rows.
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts.append(model.index(row, 0, parent).data().toString());
    return texts;
}

// Three tracks on three albums, the first in the first top-level genre
// ("Genre 0", id 1), the others in the second ("Genre 1", id 6).
TracksFeed::Library pageLibrary()
{
    // The generated genre paths are replaced by one-step paths, so the genre category has exactly
    // two children, the first with one track and the second with two.
    TracksFeed::Library library = libraryOf({ { "One", 1 }, { "Two", 2 }, { "Three", 3 } });
    library.links[0].genrePathIds = { 1 };
    library.links[1].genrePathIds = { 6 };
    library.links[2].genrePathIds = { 6 };
    return library;
}

// A library page's caches, category tree and category model.
class Page
{
public:
    // A libraryId of 0 means the library that track 1 belongs to. Another value replaces just the
    // id the model sees, while the tree is built for -1 in either case. A test that needs the tree
    // limited to one library has to build it itself, as allTracksCountsThePagesTracks does.
    explicit Page(
        const QList<ZelPlaylist> &playlists = {}, const QList<ZelRadio> &radios = {}, qint64 libraryId = 0)
        : caches(pageLibrary())
    {
        // Playlists and stations go in before the tree is built, so tests find them without
        // calling updatePlaylists or updateRadios first.
        caches.setPlaylists(playlists);
        caches.setRadios(radios);
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &queue, -1);
        // The build runs under the tree's mutex, the same one rebuildsWaitForTheBuildMutex has
        // another thread hold.
        tree->lock();
        tree->build();
        tree->unlock();
        ZelLibrary library = caches.tracks->getLibrary(caches.tracks->getTrack(1).idLibrary);
        if (libraryId != 0)
            library.id = libraryId;
        model = std::make_unique<ZelTrackCategoryTreeModel>(
            library, caches.tracks.get(), &caches.playlists, &caches.radios, tree.get());
        // Attached while the model is still empty, so the tester also checks the change from no
        // rows to the first category list, and each later rebuild. QtTest mode turns a broken
        // model rule into a test failure.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Feeds the model its category list. The model has no rows before this, so tests call it ahead
    // of looking anything up, and compare the result with 0.
    int answer(const Categories &categories = usualCategories)
    {
        return deliver(*model, ttGetDefaultServerSettings, settingsReply(categories));
    }

    // Reads RoleName and not the display text, because the latter carries counts: the same row is
    // "All Tracks" here and "All Tracks (3)" on screen.
    QStringList topNames() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row, 0).data(ZelTrackCategoryTreeModel::RoleName).toString());
        return names;
    }

    // Members are destroyed in reverse order: tester, model, tree, queue, caches. Each one goes
    // before the objects whose pointers it was given, so keep this order when adding members.
    Caches caches;
    EmptyPlayQueue queue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackCategoryTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Tests that need a model build it afresh together with its caches and tree, so one data row does
// not see another's rows. What they do share is process-wide: the task manager's instance and the
// settings.
class TestTrackCategoryTreeModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the tests. The store directory is set and created first, so that it exists
    // by the time the task manager's instance is asked for.
    void initTestCase()
    {
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    // The log capture and the request recorder are made before the page, because constructing the
    // model is what queues the request. Without an answer updateModel logs its complaint and
    // leaves the model empty; the answer alone then fills it, with no further call.
    void staysEmptyUntilTheCategoryListArrives()
    {
        LogCapture log;
        Requests requests;
        Page page;
        // Counts one type and does not compare the whole list, so other requests queued while the
        // page is set up would not matter.
        QCOMPARE(requests.types().count(ttGetDefaultServerSettings), 1);
        QCOMPARE(requests.last()->taskType, int(ttGetDefaultServerSettings));
        QCOMPARE(requests.last()->listenerId, page.model->listenerId());
        QCOMPARE(page.model->rowCount(), 0);
        page.model->updateModel();
        QCOMPARE(page.model->rowCount(), 0);
        QVERIFY(log.contains("We can't fill categories tree cause we still did not get categories list."));

        QCOMPARE(page.answer(), 0);
        // The roots keep the order of the list, and the disabled "album" is missing.
        QCOMPARE(page.topNames(), (QStringList { "Playlists", "Genres", "Artists", "All Tracks", "Radios" }));
    }

    void categoryTypeFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");

        // The order matters: a name's type is its index plus one. "album" at index 0 is type 1 and
        // "radio" at index 12 is type 13. A name inserted in the middle would shift the expected
        // type of those after it.
        const QStringList names { "album", "all_tracks", "artist", "artist_album", "composer", "conductor",
            "folder", "genre", "grouping", "instrument", "orchestra", "playlist", "radio" };
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << names.at(i) << i + 1;
        // Stands apart from the loop because its number does not follow on: the list ends at 13
        // and this one is 15.
        QTest::newRow("playingquery") << "playingquery" << 15;
        // 0 is the answer for a name that is not known. The rows from here on show that names
        // match exactly, with no change of case and no trimming.
        QTest::newRow("capital letter") << "Album" << 0;
        QTest::newRow("libraries have no name") << "library" << 0;
        QTest::newRow("padded") << " album" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void categoryTypeFromName()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(ZelTrackCategoryTreeModel::categoryTypeFromName(name), type);
    }

    // When keepsDefault is true the expected names are not looked at, so those rows leave them
    // empty.
    void enabledCategoriesBecomeTheRoots_data()
    {
        QTest::addColumn<Categories>("categories");
        QTest::addColumn<bool>("keepsDefault");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("enabled in server order") << Categories { { "radio", true }, { "album", false },
            { "artist", true } } << false << QStringList { "Radios", "Artists" };
        // "Album" is enabled but differs in case from the known name, so neither entry yields a
        // type. With nothing usable in the list the tree keeps the roots it had.
        QTest::newRow("only unknown names")
            << Categories { { "Album", true }, { "nothing", true } } << true << QStringList();
        QTest::newRow("all disabled") << Categories { { "album", false } } << true << QStringList();
        QTest::newRow("empty list") << Categories() << true << QStringList();
    }

    void enabledCategoriesBecomeTheRoots()
    {
        QFETCH(Categories, categories);
        QFETCH(bool, keepsDefault);
        QFETCH(QStringList, expected);

        Page page;
        // Taken before the reply, since the reply is what could replace the root types.
        const QList<ZelCategoryType> defaults = page.tree->rootCategoryTypes();
        QCOMPARE(page.answer(categories), 0);
        if (keepsDefault) {
            QCOMPARE(page.tree->rootCategoryTypes(), defaults);
            // The reply still counts as arrived: the model leaves its empty state and shows the
            // default roots.
            QVERIFY(page.model->rowCount() > 0);
        } else {
            QCOMPARE(page.topNames(), expected);
        }
    }

    // The first text of the reply is stored as the name of the settings entry whose address is the
    // current media server.
    void knownServerListGainsTheServerName()
    {
        Page page;
        QVERIFY(
            deliver(*page.model, ttGetDefaultServerSettings, settingsReply(usualCategories, "Attic")) == 0);
        const QString address = ZelSettings::mediaServerAddress();
        // Without this flag the loop would pass with no entry of that address in the list.
        bool found = false;
        for (const ZelMediaServerInfo &server : ZelSettings::mediaServersList()) {
            if (server.address == address) {
                QCOMPARE(server.name, QString("Attic"));
                found = true;
            }
        }
        QVERIFY(found);
    }

    void otherRepliesChangeNothing()
    {
        Page page;
        // 0 comes back for a reply the model does not handle too, so the row count has to show
        // that nothing happened. The payload is not a valid list, which does no harm as long as
        // the task type is looked at first.
        QCOMPARE(deliver(*page.model, ttGetDbItems, QByteArray("junk")), 0);
        QCOMPARE(page.model->rowCount(), 0);
    }

    // The playlists are given as Road, Attic and shown as Attic, Road, so rows go by name and not
    // by id or by the order given. The number in brackets is the playlist's track count.
    void showsChildrenByCategory()
    {
        Page page(
            { playlistOf(5, "Road", { 1, 2 }), playlistOf(6, "Attic", { 3 }) }, { ZelRadio(), ZelRadio() });
        QCOMPARE(page.answer(), 0);
        const QModelIndex playlists = rowOfType(*page.model, ctPlaylists);
        QCOMPARE(rowTexts(*page.model, playlists), (QStringList { "Attic (1)", "Road (2)" }));
        // Genres, Artists and All Tracks show no children here because no category path has been
        // set with setCategory; genresShowOnlyTheRememberedPath covers the case where one has.
        QCOMPARE(page.model->rowCount(rowOfType(*page.model, ctGenres)), 0);
        QCOMPARE(page.model->rowCount(rowOfType(*page.model, ctArtists)), 0);
        QCOMPARE(page.model->rowCount(rowOfType(*page.model, ctAllTracks)), 0);
        QCOMPARE(rowOfType(*page.model, ctAllTracks).data().toString(), QString("All Tracks (3)"));
        QCOMPARE(rowOfType(*page.model, ctRadios).data().toString(), QString("Radios (2)"));

        // Row 1 is Road, because Attic sorts before it.
        const QModelIndex road = page.model->index(1, 0, playlists);
        QCOMPARE(road.data(ZelTrackCategoryTreeModel::RoleType).toInt(), int(ctPlaylists));
        QCOMPARE(road.data(ZelTrackCategoryTreeModel::RoleId).toLongLong(), 5);
        QCOMPARE(road.data(ZelTrackCategoryTreeModel::RoleName).toString(), QString("Road"));
        // A path starts with the category's own text and goes down to the row. The playlist's step
        // holds its id besides its name, "Road$id$5$", so two playlists of one name would still
        // have different paths.
        QCOMPARE(road.data(ZelTrackCategoryTreeModel::RolePath).toStringList(),
            (QStringList { " !!Playlists", "Road$id$5$" }));
        // A role the model has no answer for, and the header, give an invalid QVariant.
        QVERIFY(!road.data(33).isValid());
        QVERIFY(!page.model->headerData(0, Qt::Horizontal).isValid());
    }

    // The pages' All Tracks counts. The cache holds three tracks: two in
    // library 1, one in library 2 (before, a page of one track showed the
    // cache's count, as did a page of an empty library).
    void allTracksCountsThePagesTracks_data()
    {
        QTest::addColumn<qint64>("libraryId");
        QTest::addColumn<QString>("text");
        QTest::newRow("Master List") << qint64(-1) << QStringLiteral("All Tracks (3)");
        QTest::newRow("library of two tracks") << qint64(1) << QStringLiteral("All Tracks (2)");
        QTest::newRow("library of one track") << qint64(2) << QStringLiteral("All Tracks (1)");
        QTest::newRow("library without tracks") << qint64(3) << QStringLiteral("All Tracks (0)");
    }

    // Built by hand and not with Page, whose tree is made for -1 whatever library the model gets.
    // Here the tree and the model must both be given the row's library, or the count would not be
    // that library's.
    void allTracksCountsThePagesTracks()
    {
        QFETCH(qint64, libraryId);
        QFETCH(QString, text);
        Caches caches(pageLibrary());
        EmptyPlayQueue queue;
        ZelCategoryTree tree(caches.tracks.get(), &queue, libraryId);
        tree.lock();
        tree.build();
        tree.unlock();
        ZelLibrary library = caches.tracks->getLibrary(libraryId);
        // Library 3 is not in the cache, so its look-up cannot be relied on to carry the id; it is
        // set for each row.
        library.id = libraryId;
        ZelTrackCategoryTreeModel model(
            library, caches.tracks.get(), &caches.playlists, &caches.radios, &tree);
        QCOMPARE(deliver(model, ttGetDefaultServerSettings, settingsReply(usualCategories)), 0);
        QCOMPARE(rowOfType(model, ctAllTracks).data().toString(), text);
    }

    void playlistWithoutTreeItemsShowsItsEntryCount()
    {
        // Entries of tracks the cache does not hold put nothing in the tree.
        QList<qint64> unknown;
        // Ids 900 to 911 make twelve entries, none of them among the cached tracks 1 to 3. The
        // row's count then has to come from the playlist's entries: 12.
        for (qint64 id = 900; id < 912; ++id)
            unknown.append(id);
        Page page({ playlistOf(5, "Road", unknown) });
        QCOMPARE(page.answer(), 0);
        const QModelIndex road = page.model->index(0, 0, rowOfType(*page.model, ctPlaylists));
        QCOMPARE(road.data().toString(), QString("Road (12)"));
    }

    // A name is shown as it is, whatever place markers it holds.
    void namesShownAsTheyAre_data()
    {
        // These names would go wrong if a pattern like "%1 (%2)" were filled by one arg call after
        // another. "Mix %2" would become "Mix %2 (%2)" and then "Mix 3 (3)"; "Best of %1" would
        // end as "Best of 3 (%2)", since arg fills the lowest marker it finds.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("count marker") << "Mix %2"
                                      << "Mix %2 (3)";
        QTest::newRow("name marker") << "Best of %1"
                                     << "Best of %1 (3)";
        QTest::newRow("both") << "%2 %1"
                              << "%2 %1 (3)";
    }

    void namesShownAsTheyAre()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Page page({ playlistOf(5, name, { 1, 2, 3 }) });
        QCOMPARE(page.answer(), 0);
        QCOMPARE(rowTexts(*page.model, rowOfType(*page.model, ctPlaylists)), QStringList { shown });
    }

    // The tree holds two genres, but the model gives a row just to the one on the path set with
    // setCategory. The last genre is used, so showing the first one by default would not pass.
    void genresShowOnlyTheRememberedPath()
    {
        Page page;
        QTreeView view;
        view.setModel(page.model.get());
        page.model->setTreeView(&view);
        QCOMPARE(page.answer(), 0);

        // Read from the tree and not from the model, which shows no genre until a path is set.
        const QList<ZelCategoryNodeRef> genres = page.tree->childItems(page.tree->categoryNodeRef(ctGenres));
        QCOMPARE(genres.size(), 2);
        const QStringList path = genres.last().path();
        page.model->setCategory(ctGenres, path);
        page.model->updateModel();
        // Looked up after updateModel, because a model index taken before a reset is no longer
        // valid.
        const QModelIndex genresRow = rowOfType(*page.model, ctGenres);
        QCOMPARE(page.model->rowCount(genresRow), 1);
        QCOMPARE(page.model->index(0, 0, genresRow).data(ZelTrackCategoryTreeModel::RolePath).toStringList(),
            path);
    }

    // Saving, updating and restoring have to come in this order: the reset drops the view's
    // selection and expansion, and restoring uses what was saved before it.
    void selectionAndExpansionSurviveAReset()
    {
        Page page({ playlistOf(5, "Road", { 1 }) });
        QTreeView view;
        view.setModel(page.model.get());
        page.model->setTreeView(&view);
        QCOMPARE(page.answer(), 0);

        const QStringList path = page.tree->childItems(page.tree->categoryNodeRef(ctGenres)).first().path();
        page.model->setCategory(ctGenres, path);
        page.model->updateModel();
        const QModelIndex genre = page.model->index(0, 0, rowOfType(*page.model, ctGenres));
        view.setCurrentIndex(genre);
        view.expand(rowOfType(*page.model, ctGenres));
        view.expand(rowOfType(*page.model, ctPlaylists));

        page.model->saveCurrentTreeView();
        page.model->updateModel();
        // Proves that the reset did collapse the row, so the checks after the restore cannot pass
        // on state that was never lost.
        QVERIFY(!view.isExpanded(rowOfType(*page.model, ctGenres)));
        page.model->restoreCurrentTreeView();

        // Compared by path, since indexes from before the reset cannot be compared with new ones.
        QCOMPARE(view.currentIndex().data(ZelTrackCategoryTreeModel::RolePath).toStringList(), path);
        QVERIFY(view.isExpanded(rowOfType(*page.model, ctGenres)));
        QVERIFY(view.isExpanded(rowOfType(*page.model, ctPlaylists)));
        QVERIFY(!view.isExpanded(rowOfType(*page.model, ctArtists)));
        QCOMPARE(page.model->categoryType(), int(ctGenres));

        // A path that is gone restores as far as it matches.
        page.model->setCategory(ctGenres, { " !!Genres", "Nowhere" });
        // The category step matches and "Nowhere" does not, so the category's row becomes current.
        // setCategory moves the selection itself, without updateModel.
        QCOMPARE(view.currentIndex(), rowOfType(*page.model, ctGenres));
    }

    // The page asks again when the two ids are equal or when either of them is -1, which stands
    // for all libraries.
    void categoryListAskedForMatchingLibrariesOnly_data()
    {
        QTest::addColumn<qint64>("pageLibraryId");
        QTest::addColumn<qint64>("changed");
        QTest::addColumn<bool>("asks");

        QTest::newRow("same library") << qint64(7) << qint64(7) << true;
        QTest::newRow("another library") << qint64(7) << qint64(8) << false;
        QTest::newRow("every library changed") << qint64(7) << qint64(-1) << true;
        QTest::newRow("master list") << qint64(-1) << qint64(8) << true;
    }

    void categoryListAskedForMatchingLibrariesOnly()
    {
        QFETCH(qint64, pageLibraryId);
        QFETCH(qint64, changed);
        QFETCH(bool, asks);

        Page page({}, {}, pageLibraryId);
        // Made after the page, so the request from the model's construction is not recorded and
        // the list holds just what updateTrackCategoriesList queues.
        Requests requests;
        ZelLibrary library;
        library.id = changed;
        page.model->updateTrackCategoriesList(library);
        QCOMPARE(requests.types(), asks ? QList<int> { ttGetDefaultServerSettings } : QList<int>());
    }

    // flags does more than answer: for a row that takes drops it also remembers the item, which
    // dropItem then returns. Each dropItem check must therefore follow the flags calls for its own
    // row, with no other drop row in between. The category row takes drops but cannot be dragged,
    // while a playlist can do both.
    void playlistsAcceptDropsAndDrag()
    {
        Page page({ playlistOf(5, "Road", { 1 }) });
        QCOMPARE(page.answer(), 0);
        const QModelIndex playlists = rowOfType(*page.model, ctPlaylists);
        const QModelIndex road = page.model->index(0, 0, playlists);
        const QModelIndex artists = rowOfType(*page.model, ctArtists);

        QVERIFY(page.model->flags(playlists) & Qt::ItemIsDropEnabled);
        QVERIFY(!(page.model->flags(playlists) & Qt::ItemIsDragEnabled));
        QCOMPARE(page.model->dropItem(), static_cast<CategoryTreeItem *>(playlists.internalPointer()));
        QVERIFY(page.model->flags(road) & Qt::ItemIsDropEnabled);
        QVERIFY(page.model->flags(road) & Qt::ItemIsDragEnabled);
        QCOMPARE(page.model->dropItem(), static_cast<CategoryTreeItem *>(road.internalPointer()));
        const Qt::ItemFlags plain = page.model->flags(artists);
        QVERIFY(plain & Qt::ItemIsSelectable);
        QVERIFY(!(plain & (Qt::ItemIsDropEnabled | Qt::ItemIsDragEnabled)));
    }

    // Each change of the playlists cache is followed by updatePlaylists, and the rows are looked
    // up anew afterwards. Beach, with the higher id, lands before Road, so the rebuild sorts as
    // the first build did.
    void playlistChangesRebuildTheTree()
    {
        Page page({ playlistOf(5, "Road", { 1 }) });
        QCOMPARE(page.answer(), 0);
        page.caches.setPlaylists({ playlistOf(5, "Road", { 1 }), playlistOf(9, "Beach", { 2, 3 }) });
        page.model->updatePlaylists();
        QCOMPARE(rowTexts(*page.model, rowOfType(*page.model, ctPlaylists)),
            (QStringList { "Beach (2)", "Road (1)" }));
        page.caches.setPlaylists({});
        page.model->updatePlaylists();
        // 0 also says that the category row itself is still there, as an invalid index would count
        // the top-level rows.
        QCOMPARE(page.model->rowCount(rowOfType(*page.model, ctPlaylists)), 0);
    }

    // The track table's filler walks the tree under its build mutex: the
    // model's own rebuilds of a category wait for it.
    void rebuildsWaitForTheBuildMutex_data()
    {
        QTest::addColumn<bool>("playlists");
        QTest::newRow("playlists") << true;
        QTest::newRow("radios") << false;
    }

    void rebuildsWaitForTheBuildMutex()
    {
        QFETCH(bool, playlists);

        Page page({ playlistOf(5, "Road", { 1 }) });
        QCOMPARE(page.answer(), 0);
        // Tells the test that the other thread has the mutex. Without it the rebuild could start
        // first and the test would prove nothing.
        QSemaphore locked;
        QAtomicInt released(0);
        std::unique_ptr<QThread> filler(QThread::create([&] {
            page.tree->lock();
            locked.release();
            // However long this holds the mutex, the model must wait for it.
            QThread::msleep(200);
            // Stored before the unlock, so a rebuild that waited for the mutex sees 1, while one
            // that did not wait would return during the sleep and see 0.
            released.storeRelease(1);
            page.tree->unlock();
        }));
        filler->start();
        QVERIFY(locked.tryAcquire(1, 60000));
        if (playlists)
            page.model->updatePlaylists();
        else
            page.model->updateRadios();
        QCOMPARE(released.loadAcquire(), 1);
        // The thread uses the test's locals by reference, so it has to end before they do.
        QVERIFY(filler->wait(60000));
    }
};

// The tests use a QTreeView, so they need the application object this macro creates. The moc
// output is included after it because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTrackCategoryTreeModel)
#include "tst_trackcategorytreemodel.moc"
