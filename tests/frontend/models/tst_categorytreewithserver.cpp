// The category tree model against the real server on the seeded store: the
// server's category list fills the tree, and a playlist made by dropping
// tracks on "Playlists" comes back from the server into the tree.

#include "appstoredir.h"
#include "emptyplayqueue.h"
#include "frontendlink.h"
#include "modalanswerer.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelplayingqueryinterface.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelsettings.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltrackcategorytreemodel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Checks the category tree and its model against a live server that one link starts for the whole
// class. The tests load the tracks through a fresh set of containers, wait for the update signal,
// and build a tree between lock and unlock. Two of them then put a model over the tree and drive
// the playlist name dialog through it, while the genre test reads the tree itself. What one test
// stores on the server is still there for the next, so expected playlists are read at the start of
// a test and not assumed.
constexpr int WAIT_MS = 30000;

} // namespace

class TestCategoryTreeWithServer : public QObject
{
    Q_OBJECT

private:
    // One server serves all the tests, so a playlist such as "Road" outlives the test that made
    // it.
    SeededServerLink m_server;

private slots:
    void initTestCase()
    {
        // Comes before the link starts, so the types are registered by the time a reply can
        // arrive.
        registerZelMetaTypes();
        m_server.startOrSkip();
    }

    void cleanupTestCase() { m_server.stop(); }

    void categoriesAndANewPlaylistComeFromTheServer()
    {
        ZelPlaylistsContainer playlists;
        ZelRadiosContainer radios;
        ZelAllCoverArtsContainer covers;
        // Keeps the addresses of the three containers, which are declared first and so destroyed
        // after it.
        ZelAllTracksContainer tracks(&playlists, &radios, &covers);
        // The spy exists before the refresh is asked, so the signal cannot slip past it.
        QSignalSpy loaded(&tracks, &ZelAllTracksContainer::updateList);
        tracks.refreshData();
        QVERIFY(loaded.wait(WAIT_MS));
        const QList<qint64> ids = tracks.getTrackIds(-1);
        // The drop below uses ids.at(0) and ids.at(1), so fewer than two tracks would leave
        // nothing to index.
        QVERIFY(ids.size() >= 2);

        EmptyPlayQueue queue;
        ZelCategoryTree tree(&tracks, &queue, -1);
        tree.lock();
        tree.build();
        tree.unlock();
        ZelTrackCategoryTreeModel model(ZelLibrary(), &tracks, &playlists, &radios, &tree);
        // As the library page wires them.
        connect(
            &playlists, &ZelPlaylistsContainer::updateList, &model, [&model] { model.updatePlaylists(); });
        // Nothing has run the event loop since the model was made, so it is still empty; the wait
        // on the next line runs the loop and lets the server's list in.
        QCOMPARE(model.rowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0, WAIT_MS);
        QVERIFY(rowOfType(model, ctPlaylists).isValid());
        // Becomes true if at least one saved server has both the address in use and a name.
        bool known = false;
        for (const ZelMediaServerInfo &server : ZelSettings::mediaServersList())
            known = known || (server.address == ZelSettings::mediaServerAddress() && !server.name.isEmpty());
        QVERIFY(known);

        ModalAnswerer answerer;
        // Set up before the drop, because the drop brings up the window that asks for the
        // playlist's name.
        answerer.handle([](QWidget *window) {
            window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->setText(QStringLiteral("Road"));
            window->findChild<QPushButton *>(QStringLiteral("acceptButton"))->click();
        });
        QMimeData data;
        // The ids go in reversed: with ids 10 and 11 the text is "11,10". The order checked at the
        // end can then only come from the drop, not from the track list.
        data.setData(QStringLiteral("__internal/rows"),
            QStringLiteral("%1,%2").arg(ids.at(1)).arg(ids.at(0)).toUtf8());
        // Row and column -1 with a valid parent is Qt's way of saying that the drop landed on the
        // item itself, not between its children.
        QVERIFY(model.dropMimeData(&data, Qt::CopyAction, -1, -1, rowOfType(model, ctPlaylists)));
        QCOMPARE(answerer.unexpectedCount(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount(rowOfType(model, ctPlaylists)) > 0, WAIT_MS);
        QModelIndex road;
        // Looked up again after the wait, since a plain QModelIndex is not meant to be kept while
        // the model changes.
        const QModelIndex playlistsRow = rowOfType(model, ctPlaylists);
        for (int row = 0; row < model.rowCount(playlistsRow); ++row) {
            if (model.index(row, 0, playlistsRow).data(ZelTrackCategoryTreeModel::RoleName) == "Road")
                road = model.index(row, 0, playlistsRow);
        }
        QVERIFY(road.isValid());
        // The display text adds the number of entries to the bare name that RoleName gives: two
        // dropped tracks make "Road (2)".
        QCOMPARE(road.data().toString(), QString("Road (2)"));
        const ZelPlaylist stored
            = playlists.getPlaylist(road.data(ZelTrackCategoryTreeModel::RoleId).toLongLong());
        QCOMPARE(stored.entries.size(), 2);
        QCOMPARE(stored.entries.at(0).idEntry(), ids.at(1));
        QCOMPARE(stored.entries.at(1).idEntry(), ids.at(0));
    }

    // A name of blanks is no name: the playlist-name dialog stays open, and
    // neither a new playlist nor a renamed one reaches the server.
    void blankPlaylistNameRefused_data()
    {
        // Picks the way to the dialog: false adds a new playlist, true edits the seeded one.
        QTest::addColumn<bool>("renaming");
        QTest::newRow("new playlist") << false;
        QTest::newRow("renamed playlist") << true;
    }

    void blankPlaylistNameRefused()
    {
        QFETCH(bool, renaming);
        ZelPlaylistsContainer playlists;
        ZelRadiosContainer radios;
        ZelAllCoverArtsContainer covers;
        ZelAllTracksContainer tracks(&playlists, &radios, &covers);
        QSignalSpy loaded(&tracks, &ZelAllTracksContainer::updateList);
        tracks.refreshData();
        QVERIFY(loaded.wait(WAIT_MS));
        // Made after the tracks have loaded, so an earlier playlist update is not taken for the
        // answer to this refresh.
        QSignalSpy listed(&playlists, &ZelPlaylistsContainer::updateList);
        playlists.refreshData();
        QVERIFY(listed.wait(WAIT_MS));
        const QList<ZelPlaylist> before = playlists.playlists();

        EmptyPlayQueue queue;
        ZelCategoryTree tree(&tracks, &queue, -1);
        tree.lock();
        tree.build();
        tree.unlock();
        ZelTrackCategoryTreeModel model(ZelLibrary(), &tracks, &playlists, &radios, &tree);
        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount(rowOfType(model, ctPlaylists)) > 0, WAIT_MS);

        ModalAnswerer answerer;
        bool stayedOpen = false;
        answerer.handle([&](QWidget *window) {
            auto *name = window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
            // Selecting first makes the three blanks replace a name already in the field;
            // otherwise they would be added to it and the name would not be blank.
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("   "));
            QTest::mouseClick(
                window->findChild<QAbstractButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
            // Read between the two clicks, because Cancel closes the window whatever the accept
            // button did.
            stayedOpen = window->isVisible();
            QTest::mouseClick(
                window->findChild<QAbstractButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        });
        if (renaming) {
            const QModelIndex playlistsRow = rowOfType(model, ctPlaylists);
            QModelIndex mix;
            for (int row = 0; row < model.rowCount(playlistsRow); ++row) {
                const QModelIndex index = model.index(row, 0, playlistsRow);
                if (index.data(ZelTrackCategoryTreeModel::RoleName).toString() == SeededStore::playlist)
                    mix = index;
            }
            QVERIFY(mix.isValid());
            // Passes the row's own id, not a new name: the name is typed in the dialog handled
            // above.
            model.setData(mix, mix.data(ZelTrackCategoryTreeModel::RoleId), 33);
        } else {
            model.addNewPlaylist();
        }
        // The handler sets stayedOpen, so the flag means nothing until one window has been
        // answered.
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QVERIFY(stayedOpen);

        // What the server holds now.
        ZelPlaylistsContainer stored;
        // A new container holds nothing from the earlier replies, so its list can only be what the
        // server sends now.
        QSignalSpy answered(&stored, &ZelPlaylistsContainer::updateList);
        stored.refreshData();
        QVERIFY(answered.wait(WAIT_MS));
        QStringList names;
        for (const ZelPlaylist &playlist : stored.playlists())
            names.append(playlist.Name);
        QStringList namesBefore;
        for (const ZelPlaylist &playlist : before)
            namesBefore.append(playlist.Name);
        // An accepted new playlist would make the list longer, and an accepted rename would change
        // one of its names.
        QCOMPARE(names, namesBefore);
    }

    // The seeded tracks name "Cool Jazz" and "Rock"; "Jazz", above "Cool
    // Jazz", is named by no track: every genre of the tree shows its name.
    void genresShowTheirNames()
    {
        ZelPlaylistsContainer playlists;
        ZelRadiosContainer radios;
        ZelAllCoverArtsContainer covers;
        ZelAllTracksContainer tracks(&playlists, &radios, &covers);
        QSignalSpy loaded(&tracks, &ZelAllTracksContainer::updateList);
        tracks.refreshData();
        QVERIFY(loaded.wait(WAIT_MS));

        EmptyPlayQueue queue;
        ZelCategoryTree tree(&tracks, &queue, -1);
        tree.lock();
        tree.build();
        tree.unlock();
        QStringList names;
        QStringList jazzNames;
        for (const ZelCategoryNodeRef &genre : tree.childItems(tree.categoryNodeRef(ctGenres))) {
            names.append(genre.name());
            // Only this genre's children are gathered, to show that the seeded subgenre hangs
            // below it.
            if (genre.name() == SeededStore::genre) {
                for (const ZelCategoryNodeRef &sub : tree.childItems(genre))
                    jazzNames.append(sub.name());
            }
        }
        // Sorted so that the comparison does not depend on the order in which the tree lists its
        // genres.
        names.sort();
        QCOMPARE(names, (QStringList { SeededStore::genre, SeededStore::rockGenre }));
        QCOMPARE(jazzNames, QStringList { SeededStore::subGenre });
    }
};

QTEST_MAIN(TestCategoryTreeWithServer)
#include "tst_categorytreewithserver.moc"
