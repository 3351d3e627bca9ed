// A group row of 1 500 tracks dragged out of the track table onto a playlist
// of the category tree, against the real server on the seeded store with a
// long album added: every track of the group reaches the playlist.

#include "appstoredir.h"
#include "emptyplayqueue.h"
#include "frontendlink.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "tracktreeitem.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zelplayingqueryinterface.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltracktreemodel.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Drives a drag from the track table to a playlist with the real caches and models on both ends.
// The caches fill from the server, the category tree is built over the tracks cache, and both
// models read that tree. The table packs the artist's row into mime data, the category model takes
// the drop, and the changed playlist returns through the playlists cache. The order is fixed:
// tracks before the tree, table rows before the drag, category rows before the drop.
constexpr int WAIT_MS = 60000;
constexpr int LONG_ALBUM_TRACKS = 1500;

} // namespace

class TestGroupDragWithServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        // The arguments are set before the start, so the long album is in the store when the
        // caches first ask.
        m_server.setSeedArguments({ SeededStore::longAlbumOption, QString::number(LONG_ALBUM_TRACKS) });
        m_server.startOrSkip();
    }

    void cleanupTestCase() { m_server.stop(); }

    void artistOf1500TracksDroppedOnAPlaylist()
    {
        ZelPlaylistsContainer playlists;
        ZelRadiosContainer radios;
        ZelAllCoverArtsContainer covers;
        ZelAllTracksContainer tracks(&playlists, &radios, &covers);
        // Both spies exist before the refreshes, so an early answer is not missed.
        QSignalSpy loaded(&tracks, &ZelAllTracksContainer::updateList);
        QSignalSpy playlistsLoaded(&playlists, &ZelPlaylistsContainer::updateList);
        tracks.refreshData();
        playlists.refreshData();
        QVERIFY(loaded.wait(WAIT_MS));
        // This answer may come while the line above waits for the tracks. A wait now would want a
        // second signal and run out, so the recorded count is looked at first.
        QVERIFY(!playlistsLoaded.isEmpty() || playlistsLoaded.wait(WAIT_MS));
        QCOMPARE(tracks.getTrackIds(-1).size(), SeededStore::tracks.size() + LONG_ALBUM_TRACKS);
        const ZelPlaylist before = playlists.getPlaylist(1);
        QCOMPARE(before.Name, SeededStore::playlist);

        EmptyPlayQueue queue;
        ZelCategoryTree tree(&tracks, &queue, -1);
        tree.lock();
        tree.build();
        tree.unlock();

        // The artist's row in the Artists table.
        ZelTrackTreeModel table(ZelLibrary(), &tracks, &covers, &playlists, &radios, &tree);
        QSignalSpy filled(&table, &ZelTrackTreeModel::dataFillFinished);
        table.setTrackCategoryType(ctArtists, tree.categoryNodeRef(ctArtists).path());
        // The wait counts signals from here on, so it relies on the fill ending in the event loop,
        // not inside the call above.
        QVERIFY(filled.wait(WAIT_MS));
        QModelIndex artist;
        for (int row = 0; row < table.rowCount(); ++row) {
            const QModelIndex index = table.index(row, 0);
            if (index.data(TrackTreeItem::RoleName).toString() == SeededStore::longAlbumArtist)
                artist = index;
        }
        QVERIFY(artist.isValid());
        std::unique_ptr<QMimeData> data(table.mimeData({ artist }));

        // Dropped on the playlist in the category tree.
        ZelTrackCategoryTreeModel categories(ZelLibrary(), &tracks, &playlists, &radios, &tree);
        connect(&playlists, &ZelPlaylistsContainer::updateList, &categories,
            [&categories] { categories.updatePlaylists(); });
        QTRY_VERIFY_WITH_TIMEOUT(categories.rowCount() > 0, WAIT_MS);
        const QModelIndex playlistsRow = rowOfType(categories, ctPlaylists);
        QVERIFY(playlistsRow.isValid());
        QModelIndex target;
        for (int row = 0; row < categories.rowCount(playlistsRow); ++row) {
            const QModelIndex index = categories.index(row, 0, playlistsRow);
            if (index.data(ZelTrackCategoryTreeModel::RoleId).toLongLong() == before.id)
                target = index;
        }
        QVERIFY(target.isValid());
        playlistsLoaded.clear();
        // Row and column -1 mean a drop on the target itself, not between its children. The result
        // only tells that the drop was taken; the new entries show with the next updateList.
        QVERIFY(categories.dropMimeData(data.get(), Qt::CopyAction, -1, -1, target));
        QVERIFY(playlistsLoaded.wait(WAIT_MS));

        // The server's answer: every track of the artist, once each.
        const ZelPlaylist after = playlists.getPlaylist(before.id);
        QCOMPARE(after.entries.size(), before.entries.size() + LONG_ALBUM_TRACKS);
        QSet<qint64> added;
        // New entries come after the old ones: with 3 before, the check starts at index 3.
        for (qsizetype i = before.entries.size(); i < after.entries.size(); ++i) {
            const qint64 id = after.entries.at(i).idEntry();
            QCOMPARE(
                tracks.getArtist(tracks.getTrackArtistIds(id).value(0)).Name, SeededStore::longAlbumArtist);
            added.insert(id);
        }
        // A set drops repeats: 1 500 entries with one track twice would leave 1 499 ids.
        QCOMPARE(added.size(), LONG_ALBUM_TRACKS);
    }
};

QTEST_MAIN(TestGroupDragWithServer)
#include "tst_groupdragwithserver.moc"
