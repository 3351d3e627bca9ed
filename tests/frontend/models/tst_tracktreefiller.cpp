// The track tree filler on its thread over a category tree built from a
// tracks cache fed with a synthetic library, with playlists, stations and a
// play queue.

#include "tracktreefixture.h"
#include "tracktreeitemcontainer.h"
#include "zelcategorytree.h"
#include "zelplayingqueryinterface.h"
#include "zeltrackref.h"
#include "zeltracktreemodelfiller.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace TrackTreeFixture;
using TracksFeed::Library;

namespace {

class FakePlayQueue : public ZelPlayingQueryInterface
{
public:
    QList<QPair<qlonglong, int>> items;
    QList<QPair<qlonglong, int>> playingItems() override { return items; }
    QList<QPair<qlonglong, int>> queueItems() override { return items; }
};

// Tracks as they are, stations as "radio <id>", groups as "<name>: <rows>".
QString describe(const TrackTreeItem *item)
{
    if (item->kind() == TrackTreeItem::KindRadio)
        return QStringLiteral("radio %1").arg(item->radioId());
    if (item->kind() == TrackTreeItem::KindTrack)
        return QString::number(item->trackId());
    QStringList rows;
    for (int row = 0; row < item->childCount(true); ++row)
        rows.append(describe(item->child(row, true)));
    return item->categoryInfo().name + QStringLiteral(": ") + rows.join(QLatin1Char(' '));
}

QStringList rowsOf(const TrackTreeItem *root)
{
    QStringList rows;
    for (int row = 0; row < root->childCount(true); ++row)
        rows.append(describe(root->child(row, true)));
    return rows;
}

// A library page's share of the filler: the caches, the page's category
// tree and the filler thread, with the trees it handed over.
class Page
{
public:
    explicit Page(const Library &library, const QList<ZelPlaylist> &playlists = {},
        const QList<ZelRadio> &stations = {}, const QList<QPair<qlonglong, int>> &queue = {})
        : caches(library)
    {
        caches.setPlaylists(playlists);
        caches.setRadios(stations);
        playQueue.items = queue;
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &playQueue, -1);
        tree->lock();
        tree->build();
        tree->unlock();
        filler = std::make_unique<ZelTrackTreeModelFiller>(
            caches.tracks.get(), &caches.covers, &caches.playlists, &caches.radios);
        QObject::connect(
            filler.get(), &ZelTrackTreeModelFiller::finished, &receiver,
            [this](TrackTreeItemContainer *root) { roots.emplace_back(root); }, Qt::QueuedConnection);
        filler->start(QThread::LowestPriority);
    }
    ~Page()
    {
        filler.reset();
        QCoreApplication::processEvents();
    }

    QStringList pathOf(ZelCategoryType type) { return tree->categoryNodeRef(type).path(); }

    // The tree of one request; null when none came.
    TrackTreeItemContainer *fill(const QStringList &path, const QString &text = QString())
    {
        const size_t before = roots.size();
        filler->requestFill(tree.get(), text, path);
        if (!QTest::qWaitFor([&] { return roots.size() > before; }, 60000))
            return nullptr;
        return roots.back().get();
    }

    Caches caches;
    FakePlayQueue playQueue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackTreeModelFiller> filler;
    QObject receiver;
    std::vector<std::unique_ptr<TrackTreeItemContainer>> roots;
};

ZelRadio station(qint64 id, const QString &title)
{
    ZelRadio radio;
    radio.id = id;
    radio.Title = title;
    radio.Url = QStringLiteral("http://127.0.0.1/") + title;
    return radio;
}

} // namespace

class TestTrackTreeFiller : public QObject
{
    Q_OBJECT

private slots:
    void missingPath()
    {
        Page page(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer *root
            = page.fill({ QStringLiteral(" !!Albums"), QStringLiteral("gone$id$1$") });
        QVERIFY(root);
        QCOMPARE(root->categoryInfo().type, 0);
        QCOMPARE(root->childCount(false), 0);
        QVERIFY(!root->parentItem());
    }

    void allTracks()
    {
        Page page(TracksFeed::syntheticLibrary(12, 3));
        const QStringList path = page.pathOf(ctAllTracks);
        TrackTreeItemContainer *root = page.fill(path);
        QVERIFY(root);
        QCOMPARE(root->categoryInfo().type, int(ctAllTracks));
        QCOMPARE(root->childCount(true), 12);
        QList<qint64> ids;
        for (int row = 0; row < 12; ++row) {
            const TrackTreeItem *item = root->child(row, true);
            QCOMPARE(item->position(), row);
            QCOMPARE(item->row(), row);
            QCOMPARE(item->itemText(),
                path.join(QLatin1Char('/')) + QStringLiteral("/%1.track.wav").arg(item->trackId()));
            ids.append(item->trackId());
        }
        // In the tree's order: album by album.
        QCOMPARE(ids.mid(0, 4), (QList<qint64> { 1, 4, 7, 10 }));

        // The filter text of the request is applied to the new tree.
        root = page.fill(path, QStringLiteral("track 1"));
        QVERIFY(root);
        QCOMPARE(rowsOf(root), (QStringList { "2", "11", "12" }));
    }

    // Every request is a fill of its own; the last one reads the latest.
    void quickRequests()
    {
        Page page(TracksFeed::syntheticLibrary(60, 6));
        const size_t before = page.roots.size();
        page.filler->requestFill(page.tree.get(), QString(), page.pathOf(ctAlbums));
        page.filler->requestFill(page.tree.get(), QString(), page.pathOf(ctArtists));
        page.filler->requestFill(page.tree.get(), QString(), page.pathOf(ctAllTracks));
        QTRY_COMPARE_WITH_TIMEOUT(page.roots.size(), before + 3, 60000);
        QCOMPARE(page.roots.back()->categoryInfo().type, int(ctAllTracks));
        QCOMPARE(page.roots.back()->childCount(true), 60);
        // None comes uncalled for: the filler answers in order, so one more
        // request's tree would come after any that was not asked for.
        page.filler->requestFill(page.tree.get(), QString(), page.pathOf(ctAlbums));
        QTRY_VERIFY_WITH_TIMEOUT(page.roots.size() >= before + 4, 60000);
        QCOMPARE(page.roots.size(), before + 4);
        QCOMPARE(page.roots.back()->categoryInfo().type, int(ctAlbums));
    }

    void playlists()
    {
        // Tracks 1, 4, 7 are on album 1 ("Album 0"), 2 on album 2, 3 on 3.
        // The playlist's id is that of album 1: its first entries still
        // form a group.
        ZelPlaylist mix(1, QStringLiteral("Mix"));
        mix.entries = { { 3, 1 }, { 3, 4 }, { 3, 2 }, { 3, 7 }, { 1, 3 }, { 2, 9 }, { 1, 5 } };
        Page page(TracksFeed::syntheticLibrary(12, 3), { mix }, { station(9, QStringLiteral("Harbour")) });
        const QStringList path { QStringLiteral(" !!Playlists"), QStringLiteral("Mix$id$1$") };
        TrackTreeItemContainer *root = page.fill(path);
        QVERIFY(root);
        QCOMPARE(root->categoryInfo().type, int(ctPlaylists));
        QCOMPARE(
            rowsOf(root), (QStringList { "Album 0: 1 4", "Album 1: 2", "Album 0: 7", "3", "radio 9", "5" }));
        const TrackTreeItem *firstGroup = root->child(0, true);
        QCOMPARE(firstGroup->categoryInfo().type, 1);
        QCOMPARE(firstGroup->categoryInfo().id, qint64(1));
        QCOMPARE(firstGroup->categoryInfo().secondName, QStringLiteral("Artist 0"));
        QCOMPARE(firstGroup->categoryInfo().coverAlbumId, qint64(1));
        // Positions count the rows in entry order, groups taking the next.
        QCOMPARE(firstGroup->child(1, true)->position(), 1);
        QCOMPARE(root->child(2, true)->position(), 3);
        QCOMPARE(root->child(5, true)->position(), 6);
        QCOMPARE(root->child(4, true)->data(37).toString(), QStringLiteral("Harbour"));

        // The cached playlist shrank before the tree was built again: the
        // positions beyond it make nothing.
        ZelPlaylist shorter = mix;
        shorter.entries = mix.entries.mid(0, 2);
        page.caches.setPlaylists({ shorter });
        root = page.fill(path);
        QVERIFY(root);
        QCOMPARE(rowsOf(root), (QStringList { "Album 0: 1 4" }));
    }

    void playQueue()
    {
        Page page(TracksFeed::syntheticLibrary(12, 3), {}, { station(9, QStringLiteral("Harbour")) },
            { { 5, 1 }, { 7, 1 }, { 5, 1 }, { 9, 2 }, { 2, 1 } });
        TrackTreeItemContainer *root = page.fill(page.pathOf(ctPlaybackQueue));
        QVERIFY(root);
        QCOMPARE(root->categoryInfo().type, int(ctPlaybackQueue));
        QCOMPARE(rowsOf(root), (QStringList { "5", "7", "5", "radio 9", "2" }));
        for (int row = 0; row < 5; ++row)
            QCOMPARE(root->child(row, true)->position(), row);
    }

    // A station of the radio category is a station row, not a track row of
    // the same id.
    void radioCategory()
    {
        ZelRadio jazz = station(3, QStringLiteral("Harbour"));
        jazz.genre = ZelGenre(1, -1, QStringLiteral("Jazz"));
        Page page(TracksFeed::syntheticLibrary(12, 3), {}, { jazz });
        TrackTreeItemContainer *root = page.fill(page.pathOf(ctRadios) + QStringList { "Jazz" });
        QVERIFY(root);
        QCOMPARE(rowsOf(root), QStringList { "radio 3" });
        QCOMPARE(root->child(0, true)->data(37).toString(), QStringLiteral("Harbour"));
    }

    // A node whose first track's album has no cover shows the cover of the
    // first album after it that has one.
    void groupCover()
    {
        Library library
            = libraryOf({ { "a", 1, 1, 1, { 1 } }, { "b", 2, 1, 1, { 1 } }, { "c", 2, 1, 2, { 2 } } });
        library.coverArts.removeFirst();
        for (ZelTrackLinks &links : library.links) {
            if (links.idAlbum == 1)
                links.coverArtIds.clear();
            // One album artist, so all three are filed under one artist.
            links.albumArtistId = 1;
        }
        Page page(library);
        TrackTreeItemContainer *root = page.fill(page.pathOf(ctArtists));
        QVERIFY(root);
        QCOMPARE(rowsOf(root), (QStringList { "Artist 0: 1 2 3" }));
        const TrackTreeCategoryInfo info = root->child(0, true)->categoryInfo();
        QCOMPARE(info.type, 1);
        QCOMPARE(info.id, qint64(1));
        QCOMPARE(info.coverAlbumId, qint64(2));
        // The artist's own name stays: the album artist is not shown for it.
        QCOMPARE(info.secondName, QString());
        QCOMPARE(info.keyPath, page.pathOf(ctArtists) + QStringList { "Artist 0" });
    }

    // Fills on the filler thread while this thread changes the category tree
    // as a page does, under the build mutex.
    void fillsBesideTreeChanges()
    {
        const Library library = TracksFeed::syntheticLibrary(2000, 120);
        ZelPlaylist mix(4, QStringLiteral("Mix"));
        mix.entries = { { 3, 1 }, { 1, 2 }, { 2, 9 } };
        Page page(library, { mix }, { station(9, QStringLiteral("Harbour")) }, { { 5, 1 } });
        const QList<QStringList> paths { page.pathOf(ctAllTracks), page.pathOf(ctAlbums),
            page.pathOf(ctArtistsAlbums), page.pathOf(ctGenres), page.pathOf(ctPlaylists) };
        constexpr int rounds = 300;
        const size_t before = page.roots.size();
        for (int round = 0; round < rounds; ++round) {
            page.filler->requestFill(
                page.tree.get(), round % 3 ? QString() : QStringLiteral("1"), paths.at(round % paths.size()));
            const ZelTrackRef track(page.caches.tracks.get(), 1 + (round * 37) % 2000);
            page.tree->lock();
            page.tree->removeTrackFromTree(track);
            page.tree->addTrackToTree(track);
            if (round % 10 == 0) {
                page.tree->updateCategory(ctPlaylists);
                page.tree->updateCategory(ctPlaybackQueue);
            }
            page.tree->unlock();
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE_WITH_TIMEOUT(page.roots.size(), before + rounds, 120000);
        // The last fill saw the tree as it stands: every track once.
        QSet<qint64> ids;
        TrackTreeItemContainer *root = page.fill(paths.first());
        QVERIFY(root);
        for (int row = 0; row < root->childCount(true); ++row)
            ids.insert(root->child(row, true)->trackId());
        QCOMPARE(ids.size(), 2000);
    }
};

QTEST_MAIN(TestTrackTreeFiller)
#include "tst_tracktreefiller.moc"
