// The library page on caches fed as the server feeds them, without a link:
// tracks added to and removed from its category tree, the selection it hands
// the library area, and the requests its actions queue (which stay queued).

#include "categorypagefixture.h"
#include "modalanswerer.h"
#include "tracktreefixture.h"
#include "zelcategoriestreeview.h"
#include "zeledittagswidget.h"
#include "zellibrarypagewidget.h"
#include "zelstream.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QItemSelectionModel>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TrackTreeFixture;

namespace {

constexpr int WAIT_MS = 30000;

QSettings store()
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
}

// A page on the caches, shown, its first table filled.
struct PageRig
{
    explicit PageRig(const TracksFeed::Library &library, const ZelLibrary &shown = ZelLibrary())
        : caches(library)
        , editor(caches.tracks.get(), &caches.covers)
    {
        page = std::make_unique<ZelLibraryPageWidget>(
            shown, caches.tracks.get(), &caches.covers, &caches.playlists, &caches.radios, &editor, &queue);
        page->resize(900, 600);
        page->show();
        // The fill the page asked for when it was made.
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        filled.wait(WAIT_MS);
    }

    ~PageRig() { page.reset(); }

    bool waitForFill()
    {
        return QTest::qWaitFor([&] { return page->trackModel()->rowCount() > 0; }, WAIT_MS);
    }

    // Asks the table to show the category again and waits for the fill.
    bool refill()
    {
        QSignalSpy filled(page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        page->resetData();
        return filled.wait(WAIT_MS);
    }

    Caches caches;
    ZelEditTagsWidget editor;
    CategoryPageFixture::NoQueue queue;
    std::unique_ptr<ZelLibraryPageWidget> page;
};

// 3000 tracks: the first 2500 on an album of library 5, the rest on one of
// library 6.
TracksFeed::Library twoLibraries()
{
    TracksFeed::Library library = TracksFeed::syntheticLibrary(3000, 6, 6);
    for (qsizetype i = 0; i < library.tracks.size(); ++i) {
        const ZelAlbum &album = library.albums.at(i < 2500 ? 4 : 5);
        library.tracks[i].idAlbum = album.id;
        library.tracks[i].idLibrary = album.idLibrary;
        library.tracks[i].FilePath = album.Path;
        library.links[i].idAlbum = album.id;
        library.links[i].idLibrary = album.idLibrary;
        library.links[i].coverArtIds = { library.coverArts.at(album.id - 1).id };
    }
    return library;
}

void showAllTracks(qint64 libraryId)
{
    store().setValue(QStringLiteral("Library/category/Type_%1").arg(libraryId), int(ctAllTracks));
    store().setValue(QStringLiteral("Library/category/Path_%1").arg(libraryId),
        QStringList { QStringLiteral(" !!All Tracks") });
}

QStringList progressTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy) {
        const QString text = arguments.first().toString();
        if (text.startsWith(QStringLiteral("Adding tracks to")) || text.startsWith(QStringLiteral("Removing"))
            || text.startsWith(QStringLiteral("Update tracks")))
            texts.append(text);
    }
    return texts;
}

void select(ZelLibraryPageWidget &page, const QList<QModelIndex> &rows)
{
    QItemSelectionModel *selection = page.trackView()->selectionModel();
    selection->clearSelection();
    for (const QModelIndex &row : rows)
        selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

template <typename T> T payloadOf(const ZelTaskPtr &task)
{
    QDataStream in(task->payload());
    in.setVersion(ZEL_STREAM_VERSION);
    T value;
    zelReadList(in, value);
    return value;
}

QList<qint64> trackIdsOf(const QList<ZelFullTrackInfo> &tracks)
{
    QList<qint64> ids;
    for (const ZelFullTrackInfo &track : tracks)
        ids.append(track.track.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class TestLibraryPageItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        QVERIFY(CacheFeed::startWithoutLink());
    }

    void init() { store().remove(QStringLiteral("Library")); }

    // Removing every track empties the page's tree, with a progress line per
    // thousand; adding them back takes only the page's own library.
    void addAndRemoveOnALibraryPage()
    {
        const TracksFeed::Library library = twoLibraries();
        showAllTracks(5);
        PageRig rig(library, library.libraries.at(4));
        QVERIFY(rig.refill());
        QCOMPARE(rig.page->trackModel()->rowCount(), 2500);

        QSignalSpy progress(rig.page.get(), &ZelLibraryPageWidget::setProgressText);
        rig.page->removeItems(library.tracks);
        QCOMPARE(progressTexts(progress),
            QStringList({ QStringLiteral("Removing tracks from the: /music/5 (1000 of 3000)"),
                QStringLiteral("Removing tracks from the: /music/5 (2000 of 3000)"),
                QStringLiteral("Removing tracks from the: /music/5 (3000 of 3000)") }));
        QVERIFY(rig.refill());
        QCOMPARE(rig.page->trackModel()->rowCount(), 0);

        progress.clear();
        rig.page->addItems(library.tracks, false);
        QCOMPARE(progressTexts(progress),
            QStringList({ QStringLiteral("Adding tracks to the: /music/5 (1000 of 3000)"),
                QStringLiteral("Adding tracks to the: /music/5 (2000 of 3000)"),
                QStringLiteral("Update tracks into the table.") }));
        QVERIFY(rig.refill());
        QCOMPARE(rig.page->trackModel()->rowCount(), 2500);
        for (int row = 0; row < rig.page->trackModel()->rowCount(); row += 250)
            QVERIFY(rig.page->trackModel()->itemId(rig.page->trackModel()->index(row, 0)) <= 2500);

        // A rebuild of the whole tree reports its progress too.
        progress.clear();
        QSignalSpy rebuilt(rig.page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        rig.page->updateList(1, ZelLibrary());
        QStringList building;
        for (const QList<QVariant> &arguments : std::as_const(progress)) {
            if (arguments.first().toString().startsWith(QStringLiteral("Adding tracks in the library")))
                building.append(arguments.first().toString());
        }
        QVERIFY(!building.isEmpty());
        QVERIFY2(building.first().startsWith(
                     QStringLiteral("Adding tracks in the library \"/music/5\" (1000 of ")),
            qPrintable(building.first()));
        QVERIFY(rebuilt.wait(WAIT_MS));
        QCOMPARE(rig.page->trackModel()->rowCount(), 2500);

        // New tracks refill the table themselves.
        rig.page->removeItems(library.tracks);
        QSignalSpy filled(rig.page->trackModel(), &ZelTrackTreeModel::dataFillFinished);
        rig.page->addItems(library.tracks.mid(0, 10), true);
        QVERIFY(filled.wait(WAIT_MS));
        QCOMPARE(rig.page->trackModel()->rowCount(), 10);
    }

    // Pages change their trees while their fillers walk them: the tree's
    // build mutex keeps them apart, round after round.
    void pagesChangeTheirTreesWhileFilling()
    {
        const TracksFeed::Library library = twoLibraries();
        showAllTracks(-1);
        showAllTracks(5);
        PageRig master(library);
        PageRig five(library, library.libraries.at(4));
        const QList<ZelTrack> batch = library.tracks.mid(2000, 1000);
        for (int round = 0; round < 20; ++round) {
            master.page->resetData();
            five.page->resetData();
            master.page->removeItems(batch);
            five.page->removeItems(batch);
            QCoreApplication::processEvents();
            master.page->addItems(batch, round % 2 == 0);
            five.page->addItems(batch, round % 2 == 1);
            QCoreApplication::processEvents();
        }
        // Fills asked for in the rounds may still arrive: the last one counts.
        master.page->resetData();
        five.page->resetData();
        QTRY_COMPARE_WITH_TIMEOUT(master.page->trackModel()->rowCount(), 3000, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(five.page->trackModel()->rowCount(), 2500, WAIT_MS);

        // A page goes while its filler still walks the tree.
        five.page->resetData();
        five.page->addItems(batch, true);
        five.page.reset();
        master.page->resetData();
        QVERIFY(master.refill());
    }

    // One album group of one track is one track; of two, several.
    void severalTracksInTheSelection()
    {
        PageRig rig(libraryOf({ { "Alone", 1 }, { "First", 2, 1, 1 }, { "Second", 2, 1, 2 } }, 2));
        QVERIFY(rig.waitForFill());
        ZelTrackTreeModel *model = rig.page->trackModel();
        QCOMPARE(model->rowCount(), 2);
        QModelIndex single;
        QModelIndex pair;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex group = model->index(row, 0);
            (model->rowCount(group) == 1 ? single : pair) = group;
        }
        QVERIFY(single.isValid() && pair.isValid());

        select(*rig.page, { single });
        QCOMPARE(rig.page->selectedRowCount(), 1);
        QVERIFY(!rig.page->selectionHasSeveralTracks());
        select(*rig.page, { pair });
        QVERIFY(rig.page->selectionHasSeveralTracks());
        select(*rig.page, { model->index(0, 0, pair) });
        QVERIFY(!rig.page->selectionHasSeveralTracks());
        select(*rig.page, { single, model->index(0, 0, pair) });
        QVERIFY(rig.page->selectionHasSeveralTracks());

        // A group and one of its own tracks: the track comes with the group.
        QList<QPair<qlonglong, int>> entries;
        bool container = false;
        select(*rig.page, { pair, model->index(1, 0, pair) });
        QCOMPARE(rig.page->collectQueueEntries(entries, &container, false), 0);
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.at(0).first != entries.at(1).first);
        QVERIFY(container);

        // Nothing selected: the first row only.
        rig.page->selectNone();
        QCOMPARE(rig.page->selectedRowCount(), 0);
        QCOMPARE(rig.page->collectQueueEntries(entries, nullptr, false), 0);
        QCOMPARE(entries.size(), model->rowCount(model->index(0, 0)));
    }

    // Without a selection the clean-up takes only tracks without an album or
    // an artist; with one it takes every selected track, also the tracks of
    // a selected group. Each request shows the wait cursor.
    void cleanupRequests()
    {
        TracksFeed::Library library = libraryOf(
            { { "Tagged", 1 }, { "No artist", 1, 1, 2, {} }, { "Other", 2 }, { "Also other", 2, 1, 2 } }, 2);
        library.links[2].idAlbum = -1;
        PageRig rig(library);
        QVERIFY(rig.waitForFill());
        CacheFeed::Requests requests;
        rig.page->cleanupTracks();
        QCOMPARE(requests.types(), QList<int> { ttCleanupTracks });
        QCOMPARE(trackIdsOf(payloadOf<QList<ZelFullTrackInfo>>(requests.last())), QList<qint64>({ 2, 3 }));
        QCOMPARE(ZelWaitCursor::instance()->callers().count(0), 1);
        ZelWaitCursor::instance()->hide(0);

        requests.mark();
        select(*rig.page, { rig.page->trackModel()->index(0, 0) });
        const QModelIndex group = rig.page->trackModel()->index(0, 0);
        QList<qint64> expected;
        for (int row = 0; row < rig.page->trackModel()->rowCount(group); ++row)
            expected.append(rig.page->trackModel()->itemId(rig.page->trackModel()->index(row, 0, group)));
        std::sort(expected.begin(), expected.end());
        rig.page->cleanupTracks();
        QCOMPARE(requests.types(), QList<int> { ttCleanupTracks });
        QCOMPARE(trackIdsOf(payloadOf<QList<ZelFullTrackInfo>>(requests.last())), expected);
        ZelWaitCursor::instance()->hide(0);
    }

    // Each album is asked for once; albums 0 and -1 never.
    void coverRequests()
    {
        TracksFeed::Library library
            = libraryOf({ { "A", 1 }, { "B", 1, 1, 2 }, { "C", 2 }, { "D", 3 }, { "E", 3, 1, 2 } }, 3);
        library.links[3].idAlbum = 0;
        library.links[4].idAlbum = -1;
        PageRig rig(library);
        QVERIFY(rig.waitForFill());
        CacheFeed::Requests requests;
        rig.page->downloadMissingCoverArts();
        QCOMPARE(requests.types(), QList<int> { ttDownloadCoverArts });
        QList<qint64> ids;
        for (const ZelAlbum &album : payloadOf<QList<ZelAlbum>>(requests.last()))
            ids.append(album.id);
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, QList<qint64>({ 1, 2 }));
        ZelWaitCursor::instance()->hide(0);
    }

    // On a Playlists page Delete asks about the playlist while the category
    // tree has the focus; with the table focused the playlist stays.
    void deleteOnAPlaylistsPage()
    {
        PageRig rig(libraryOf({ { "One", 1 }, { "Two", 2 } }, 2));
        rig.caches.setPlaylists({ CategoryPageFixture::playlistOf(1, "A", { 1, 2 }) });
        QByteArray reply;
        {
            QDataStream out(&reply, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << QString("Den") << QString("classic") << false;
            zelWriteList(out, CategoryPageFixture::categories);
        }
        rig.page->updateList(3, ZelLibrary());
        CacheFeed::deliver(*rig.page->categoryModel(), ttGetDefaultServerSettings, reply);
        ZelTrackCategoryTreeModel *categories = rig.page->categoryModel();
        const QModelIndex playlists = categories->index(0, 0);
        QCOMPARE(playlists.data(ZelTrackCategoryTreeModel::RoleType).toInt(), int(ctPlaylists));
        rig.page->categoryView()->expand(playlists);
        const QModelIndex playlist = categories->index(0, 0, playlists);
        QVERIFY(playlist.isValid());
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        QTest::mouseClick(rig.page->categoryView()->viewport(), Qt::LeftButton, {},
            rig.page->categoryView()->visualRect(playlist).center());
        QCOMPARE(rig.page->categoryType(), int(ctPlaylists));

        ModalAnswerer answerer;
        CacheFeed::Requests requests;
        rig.page->trackView()->setFocus();
        QTRY_VERIFY(rig.page->trackView()->hasFocus());
        rig.page->deleteSelection();
        QCOMPARE(answerer.seen().size(), 0);

        rig.page->categoryView()->setFocus();
        QTRY_VERIFY(rig.page->categoryView()->hasFocus());
        answerer.clickButton(QStringLiteral("Cancel"));
        rig.page->deleteSelection();
        // The question comes from the event loop.
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Delete playlist"));
        QVERIFY(!requests.types().contains(ttRemovePlaylist));
        answerer.clickButton(QStringLiteral("OK"));
        rig.page->deleteSelection();
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(requests.types(), QList<int> { ttRemovePlaylist });

        // The page about to go (the libraries reloaded, the link lost) while
        // the question asks: it closes, nothing is deleted, and it says so.
        CacheFeed::Requests afterwards;
        answerer.handle(
            [&](QWidget *) { rig.page->closeEditors(QStringLiteral("The library was reloaded")); });
        answerer.clickButton(QStringLiteral("OK"));
        rig.page->deleteSelection();
        QVERIFY(answerer.waitForAnswered(4));
        QCOMPARE(answerer.seen().at(2).title, QStringLiteral("Delete playlist"));
        QCOMPARE(answerer.seen().at(3).title, QStringLiteral("Delete playlist"));
        QCOMPARE(answerer.seen().at(3).text, QStringLiteral("The library was reloaded; nothing was deleted"));
        QVERIFY(!afterwards.types().contains(ttRemovePlaylist));
        QCOMPARE(answerer.unexpectedCount(), 0);
    }
};

QTEST_MAIN(TestLibraryPageItems)
#include "tst_librarypageitems.moc"
