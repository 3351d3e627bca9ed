// The track table model against the real server on the seeded store: an
// edit submitted from the table goes out over the link, and the server's
// answer reaches the tracks cache and, from there, the table.

#include "appstoredir.h"
#include "emptyplayqueue.h"
#include "frontendlink.h"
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
#include "zeltracktreemodel.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int WAIT_MS = 30000;

QList<qint64> shownIds(const ZelTrackTreeModel &model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.itemId(model.index(row, 0)));
    return ids;
}

} // namespace

class TestTrackTreeModelWithServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        m_server.startOrSkip();
    }

    void cleanupTestCase() { m_server.stop(); }

    // A track removed from the library through the table's command channel
    // comes back in the server's answer and leaves the table.
    void removedTrackLeavesTheTable()
    {
        ZelPlaylistsContainer playlists;
        ZelRadiosContainer radios;
        ZelAllCoverArtsContainer covers;
        ZelAllTracksContainer tracks(&playlists, &radios, &covers);
        QSignalSpy loaded(&tracks, &ZelAllTracksContainer::updateList);
        tracks.refreshData();
        QVERIFY(loaded.wait(WAIT_MS));
        const QList<qint64> ids = tracks.getTrackIds(-1);
        QCOMPARE(ids.size(), SeededStore::tracks.size());

        EmptyPlayQueue queue;
        ZelCategoryTree tree(&tracks, &queue, -1);
        tree.lock();
        tree.build();
        tree.unlock();
        const qint64 id = ids.first();
        const ZelLibrary library = tracks.getLibrary(tracks.getTrackLibraryId(id));
        ZelTrackTreeModel model(library, &tracks, &covers, &playlists, &radios, &tree);
        // As the library page wires them.
        connect(&tracks, &ZelAllTracksContainer::removeTracks, &model,
            [&](const QList<ZelTrack> &changed) { model.updateTracks(ZelLibrary(), changed); });
        connect(&tracks, &ZelAllTracksContainer::addTracks, &model,
            [&](const QList<ZelTrack> &changed, bool) { model.updateTracks(ZelLibrary(), changed); });

        QSignalSpy filled(&model, &ZelTrackTreeModel::dataFillFinished);
        model.setTrackCategoryType(ctAllTracks, tree.categoryNodeRef(ctAllTracks).path());
        QVERIFY(filled.wait(WAIT_MS));
        QVERIFY(shownIds(model).contains(id));
        const int rows = model.rowCount();

        QSignalSpy removed(&tracks, &ZelAllTracksContainer::removeTracks);
        QVERIFY(model.setData(QModelIndex(), id, 33));
        QVERIFY(model.submit());
        QVERIFY(removed.wait(WAIT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(!shownIds(model).contains(id), WAIT_MS);
        QCOMPARE(model.rowCount(), rows - 1);
        QVERIFY(tracks.getTrack(id).Deleted);
    }
};

QTEST_MAIN(TestTrackTreeModelWithServer)
#include "tst_tracktreemodelwithserver.moc"
