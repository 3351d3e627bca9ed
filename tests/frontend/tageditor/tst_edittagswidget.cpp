// The tag editor dialog over a real library page: loading the selection, the
// value lists it asks for and their replies, the fields it fills and marks,
// the merge of changed tracks, the compilation box and the placement.

#include "appstoredir.h"
#include "cachefeed.h"
#include "frontendglobals.h"
#include "tracktreefixture.h"
#include "ui_edittagswidget.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zeledittagswidget.h"
#include "zelplayingqueryinterface.h"
#include "zeltasktype.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace TrackTreeFixture;

namespace {

class FakePlayQueue : public ZelPlayingQueryInterface
{
public:
    QList<QPair<qlonglong, int>> playingItems() override { return {}; }
    QList<QPair<qlonglong, int>> queueItems() override { return {}; }
};

// Two tracks on albums 1 and 2 of a small library, every link cleared but
// the album, the artist and the genre path; a test changes what it needs
// before the page is built.
TracksFeed::Library twoTracks()
{
    TracksFeed::Library library = libraryOf(
        { { QStringLiteral("First"), 1, 1, 1, { 1 } }, { QStringLiteral("Second"), 1, 1, 2, { 1 } } }, 2);
    for (ZelTrackLinks &links : library.links) {
        links.composerId = -1;
        links.groupingId = -1;
        links.conductorId = -1;
        links.orchestraId = -1;
        links.instrumentIds.clear();
        links.genrePathIds = { 1, 2 };
    }
    return library;
}

// A library page: the caches, the category tree, the model on one node and
// its view, with the editor as the library widget makes it.
class Page
{
public:
    explicit Page(const TracksFeed::Library &made)
        : library(made)
        , caches(made)
    {
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &queue, -1);
        tree->lock();
        tree->build();
        tree->unlock();
        model = std::make_unique<ZelTrackTreeModel>(
            ZelLibrary(), caches.tracks.get(), &caches.covers, &caches.playlists, &caches.radios, tree.get());
        view->setModel(model.get());
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        editor = std::make_unique<ZelEditTagsWidget>(caches.tracks.get(), &caches.covers);
    }

    ~Page()
    {
        editor.reset();
        delete view;
        model.reset();
        QCoreApplication::processEvents();
    }

    bool show(ZelCategoryType type)
    {
        QSignalSpy filled(model.get(), &ZelTrackTreeModel::dataFillFinished);
        model->setTrackCategoryType(type, tree->categoryNodeRef(type).path());
        const bool done = filled.wait(60000);
        view->expandAll();
        return done;
    }

    // The row of that record id (top level or under a top-level row).
    QModelIndex rowOf(qint64 id, int kind) const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex top = model->index(row, 0);
            if (top.data(35).toLongLong() == id && top.data(32).toInt() == kind)
                return top;
            for (int child = 0; child < model->rowCount(top); ++child) {
                const QModelIndex index = model->index(child, 0, top);
                if (index.data(35).toLongLong() == id && index.data(32).toInt() == kind)
                    return index;
            }
        }
        return QModelIndex();
    }

    // Selects whole rows, as a click and shift-clicks do, and loads them.
    void edit(const QList<QModelIndex> &rows)
    {
        view->selectionModel()->clearSelection();
        for (const QModelIndex &index : rows)
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        editor->setModel(model.get());
        editor->setTreeView(view);
        editor->ensureItemSelected(rows.last());
        editor->setMediaItem(rows.last());
    }

    // The value-list replies to what the editor asked since the mark, in
    // the order asked, from the library; the number answered.
    int answerLists(const CacheFeed::Requests &requests)
    {
        int answered = 0;
        for (const ZelTaskPtr &task : requests.all()) {
            if (task->taskType != ttGetDbItems || task->listenerId != editor->listenerId())
                continue;
            ++answered;
            CacheFeed::deliver(*editor, ttGetDbItems, replyFor(queryOf(task)));
        }
        return answered;
    }

    static ZelDbItemsQuery queryOf(const ZelTaskPtr &task)
    {
        QByteArray payload = task->data();
        QDataStream stream(payload);
        stream.setVersion(ZEL_STREAM_VERSION);
        ZelDbItemsQuery query;
        stream >> query;
        return query;
    }

    QByteArray replyFor(const ZelDbItemsQuery &query) const
    {
        switch (query.type) {
        case ctAlbums:
            return CacheFeed::payloadOf(query, library.albums);
        case ctArtists:
            return CacheFeed::payloadOf(query, library.artists);
        case ctGenres:
            return CacheFeed::payloadOf(query, library.genres);
        case ctComposers:
            return CacheFeed::payloadOf(query, library.composers);
        case ctGroupings:
            return CacheFeed::payloadOf(query, library.groupings);
        case ctConductors:
            return CacheFeed::payloadOf(query, library.conductors);
        case ctOrchestras:
            return CacheFeed::payloadOf(query, library.orchestras);
        default:
            return CacheFeed::payloadOf(query);
        }
    }

    TracksFeed::Library library;
    Caches caches;
    FakePlayQueue queue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackTreeModel> model;
    ZelTracksTreeView *view = new ZelTracksTreeView;
    std::unique_ptr<ZelEditTagsWidget> editor;
};

bool waitCursorShownFor(int caller)
{
    return ZelWaitCursor::instance()->callers().contains(caller);
}

} // namespace

class TestEditTagsWidget : public QObject
{
    Q_OBJECT

private:
    static Ui_EditTagsWidget *form(const Page &page) { return page.editor->ui; }
    static qint64 containerId(const Page &page) { return page.editor->m_containerId; }
    static bool applyToAll(const Page &page) { return page.editor->m_applyToAll; }
    static int loadedTracks(const Page &page) { return int(page.editor->m_tracks.size()); }

    // Loads every track of the page's all-tracks list with fresh lists.
    static void editAll(Page &page)
    {
        QList<QModelIndex> rows;
        for (const ZelTrack &track : page.library.tracks)
            rows.append(page.rowOf(track.id, 2));
        CacheFeed::Requests requests;
        page.edit(rows);
        page.answerLists(requests);
    }

private slots:
    void initTestCase()
    {
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    void firstEditAsksEveryListThenNone()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        CacheFeed::Requests requests;
        page.edit({ page.rowOf(1, 2) });

        QList<quint64> kinds;
        for (const ZelTaskPtr &task : requests.all()) {
            QCOMPARE(task->taskType, int(ttGetDbItems));
            QCOMPARE(task->listenerId, page.editor->listenerId());
            const ZelDbItemsQuery query = Page::queryOf(task);
            QCOMPARE(query.library.id, qint64(-1));
            QVERIFY(query.showUnused);
            kinds.append(query.type);
        }
        QCOMPARE(kinds, (QList<quint64> { 1, 3, 8, 5, 9, 6, 11 }));

        // Disabled, with the wait cursor, until the last reply.
        const QList<ZelTaskPtr> asked = requests.all();
        for (int i = 0; i < asked.size(); ++i) {
            QVERIFY(!form(page)->albumComboBox->isEnabled());
            QVERIFY(waitCursorShownFor(ZelWaitCursor::TagsEditor));
            CacheFeed::deliver(*page.editor, ttGetDbItems, page.replyFor(Page::queryOf(asked.at(i))));
        }
        QVERIFY(form(page)->albumComboBox->isEnabled());
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::TagsEditor));
        QCOMPARE(form(page)->nameComboBox->currentText(), QStringLiteral("First"));
        QCOMPARE(form(page)->albumComboBox->currentText(), QStringLiteral("Album 0"));
        QCOMPARE(form(page)->artistComboBox->currentText(), QStringLiteral("Artist 0"));
        QCOMPARE(form(page)->genreComboBox->currentText(), QStringLiteral("Genre 0"));
        QCOMPARE(form(page)->subGenreComboBox->currentText(), QStringLiteral("Genre 0.0"));
        QCOMPARE(form(page)->trackNumberSpinBox->value(), 1);

        // The lists are fresh now: the next edit asks nothing.
        requests.mark();
        page.edit({ page.rowOf(2, 2) });
        QCOMPARE(requests.types(), QList<int> { ttGetCoverArt });
        QVERIFY(form(page)->albumComboBox->isEnabled());
        QCOMPARE(form(page)->nameComboBox->currentText(), QStringLiteral("Second"));
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::TagsEditor));
        // Emptied lists are asked again, each once, and filled anew.
        page.editor->resetCachedLists();
        requests.mark();
        page.edit({ page.rowOf(2, 2) });
        QCOMPARE(page.answerLists(requests), 7);
        QCOMPARE(form(page)->albumComboBox->count(), 3);
        QCOMPARE(form(page)->nameComboBox->currentText(), QStringLiteral("Second"));
    }

    void otherCategoryReplyCountsAsAnswered()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        CacheFeed::Requests requests;
        page.edit({ page.rowOf(1, 2) });
        const QList<ZelTaskPtr> asked = requests.all();
        for (int i = 0; i < asked.size() - 1; ++i)
            CacheFeed::deliver(*page.editor, ttGetDbItems, page.replyFor(Page::queryOf(asked.at(i))));
        QVERIFY(!form(page)->albumComboBox->isEnabled());
        const int before = form(page)->orchestraComboBox->count();
        CacheFeed::deliver(*page.editor, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), QList<ZelArtist>()));
        QVERIFY(form(page)->albumComboBox->isEnabled());
        QCOMPARE(form(page)->orchestraComboBox->count(), before);
    }

    void twoDifferingTracks()
    {
        TracksFeed::Library library = twoTracks();
        library.links[1].genrePathIds = { 1, 3 };
        library.tracks[1].idAlbum = library.albums.at(1).id;
        library.links[1].idAlbum = library.albums.at(1).id;
        library.albums[1].Year = library.albums.at(0).Year + 1;
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        Ui_EditTagsWidget *ui = form(page);

        QCOMPARE(loadedTracks(page), 2);
        QVERIFY(applyToAll(page));
        QCOMPARE(ui->nameComboBox->currentText(), keepExistingValue());
        QVERIFY(!ui->nameComboBox->isEnabled());
        QVERIFY(!ui->nameLabel->isEnabled());
        QVERIFY(!ui->trackNumberSpinBox->isEnabled());
        QVERIFY(ui->nameComboBox->isVisibleTo(page.editor.get()));
        for (QWidget *field :
            QList<QWidget *> { ui->albumComboBox, ui->artistComboBox, ui->albumArtistComboBox,
                ui->genreComboBox, ui->composerComboBox, ui->yearSpinBox, ui->tracksTotalSpinBox,
                ui->discNumberSpinBox, ui->compilationCheckBox, ui->gaplessCheckBox, ui->acceptButton })
            QVERIFY2(field->isEnabled(), qPrintable(field->objectName()));

        QCOMPARE(ui->albumComboBox->currentText(), keepExistingValue());
        QCOMPARE(ui->yearSpinBox->value(), 0);
        QCOMPARE(ui->yearSpinBox->text(), QStringLiteral(" "));
        QCOMPARE(ui->genreComboBox->currentText(), keepExistingValue());
        QCOMPARE(ui->subGenreComboBox->currentText(), keepExistingValue());
        QCOMPARE(ui->artistComboBox->currentText(), QStringLiteral("Artist 0"));
        QCOMPARE(ui->discNumberSpinBox->value(), 1);
    }

    void checkBoxStates_data()
    {
        QTest::addColumn<quint32>("firstGapless");
        QTest::addColumn<quint32>("secondGapless");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("threeState");

        QTest::newRow("both off") << 0u << 0u << int(Qt::Unchecked) << false;
        QTest::newRow("different gapless bits") << 1u << 2u << int(Qt::PartiallyChecked) << true;
        QTest::newRow("one on") << 0u << 1u << int(Qt::PartiallyChecked) << true;
        QTest::newRow("equal on") << 1u << 1u << int(Qt::Checked) << false;
    }

    void checkBoxStates()
    {
        QFETCH(quint32, firstGapless);
        QFETCH(quint32, secondGapless);
        QFETCH(int, state);
        QFETCH(bool, threeState);

        TracksFeed::Library library = twoTracks();
        library.tracks[1].idAlbum = library.albums.at(1).id;
        library.links[1].idAlbum = library.albums.at(1).id;
        library.albums[0].Gapless = firstGapless;
        library.albums[1].Gapless = secondGapless;
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        QCheckBox *gapless = form(page)->gaplessCheckBox;
        QCOMPARE(int(gapless->checkState()), state);
        QCOMPARE(gapless->isTristate(), threeState);
        QVERIFY(!form(page)->compilationCheckBox->isTristate());
    }

    void albumNodes_data()
    {
        QTest::addColumn<bool>("withTrack");
        QTest::addColumn<bool>("twoAlbums");
        QTest::addColumn<int>("tracks");

        QTest::newRow("one album") << false << false << 1;
        QTest::newRow("album with a track of its own") << true << false << 1;
        QTest::newRow("album with another album's track") << true << true << 2;
    }

    void albumNodes()
    {
        QFETCH(bool, withTrack);
        QFETCH(bool, twoAlbums);
        QFETCH(int, tracks);

        TracksFeed::Library library = twoTracks();
        library.tracks[1].idAlbum = library.albums.at(1).id;
        library.links[1].idAlbum = library.albums.at(1).id;
        Page page(library);
        QVERIFY(page.show(ctAlbums));
        const QModelIndex album = page.rowOf(library.albums.at(0).id, 1);
        QVERIFY(album.isValid());
        QList<QModelIndex> rows { album };
        if (withTrack)
            rows.append(page.rowOf(twoAlbums ? 2 : 1, 2));
        CacheFeed::Requests requests;
        page.edit(rows);
        // Every column of a row is selected; each row counts once.
        QVERIFY(page.view->getSelectedIndexes().size() > rows.size());
        page.answerLists(requests);

        QCOMPARE(loadedTracks(page), tracks);
        QVERIFY(applyToAll(page));
        QLabel *label = form(page)->nameLabel;
        QComboBox *title = form(page)->nameComboBox;
        if (withTrack) {
            QCOMPARE(containerId(page), qint64(-1));
            QVERIFY(title->isVisibleTo(page.editor.get()));
            QVERIFY(label->isVisibleTo(page.editor.get()));
        } else {
            QCOMPARE(containerId(page), library.albums.at(0).id);
            QVERIFY(!title->isVisibleTo(page.editor.get()));
            QVERIFY(!label->isVisibleTo(page.editor.get()));
            QCOMPARE(title->currentText(), library.albums.at(0).Name);
        }
    }

    void albumIdAboveThirtyTwoBits()
    {
        TracksFeed::Library library = twoTracks();
        const qint64 bigId = (qint64(1) << 32) + 7;
        library.albums[0].id = bigId;
        library.coverArts[0].idAlbum = bigId;
        library.tracks[0].idAlbum = bigId;
        library.links[0].idAlbum = bigId;
        // The album whose id the low 32 bits give, with the other track.
        library.albums[1].id = 7;
        library.coverArts[1].idAlbum = 7;
        library.tracks[1].idAlbum = 7;
        library.links[1].idAlbum = 7;
        Page page(library);
        QVERIFY(page.show(ctAlbums));
        const QModelIndex album = page.rowOf(bigId, 1);
        QVERIFY(album.isValid());
        CacheFeed::Requests requests;
        page.edit({ album });
        page.answerLists(requests);
        QCOMPARE(containerId(page), bigId);
        QCOMPARE(form(page)->nameComboBox->currentText(), QStringLiteral("Album 0"));
    }

    void changedTracksMergeOrRefresh_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("requests");

        QTest::newRow("500 merged") << 500 << 0;
        QTest::newRow("501 refreshed") << 501 << 7;
    }

    void changedTracksMergeOrRefresh()
    {
        QFETCH(int, count);
        QFETCH(int, requests);

        TracksFeed::Library library = twoTracks();
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        // A third album and artist known to the cache only.
        TracksFeed::Library changed = library;
        ZelFullTrackInfo moved = changed.fullTrack(0);
        moved.album = ZelAlbum(50, 1, QStringLiteral("Added album"), QStringLiteral("/music/1/added"));
        moved.track.idAlbum = 50;
        moved.artists = { ZelArtist(60, QStringLiteral("Added artist")) };
        moved.albumArtist = ZelArtist(60, QStringLiteral("Added artist"));
        TracksFeed::feedUpdatedTracks(*page.caches.tracks, { moved });

        QList<ZelTrack> tracks;
        for (int i = 0; i < count; ++i)
            tracks.append(moved.track);
        CacheFeed::Requests asked;
        page.editor->changeItems(tracks);
        QCOMPARE(asked.all().size(), requests);
        if (requests == 0) {
            QVERIFY(form(page)->albumComboBox->findText(QStringLiteral("Added album")) > 0);
            for (QComboBox *box :
                { form(page)->artistComboBox, form(page)->albumArtistComboBox, form(page)->artist4ComboBox })
                QVERIFY(box->findText(QStringLiteral("Added artist")) >= 0);
            // Inserted once, in name order, with the entries after it
            // standing for their shifted records.
            QCOMPARE(form(page)->albumComboBox->findText(QStringLiteral("Added album")), 1);
            form(page)->albumComboBox->setCurrentIndex(2);
            QCOMPARE(form(page)->albumComboBox->currentText(), QStringLiteral("Album 0"));
            ZelAlbum chosen;
            QVERIFY(
                !page.editor->recordFromCombobox(chosen, form(page)->albumComboBox, page.editor->m_albums));
            QCOMPARE(chosen.id, library.albums.at(0).id);
        }
    }

    void receivedAlbumOfPresentName()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        const int before = form(page)->albumComboBox->count();
        QList<ZelAlbum> received { ZelAlbum(99, 1, QStringLiteral("Album 1")),
            ZelAlbum(98, 1, QStringLiteral("Album 00")) };
        CacheFeed::deliver(*page.editor, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctAlbums, ZelLibrary(), true), received));
        QComboBox *albums = form(page)->albumComboBox;
        QCOMPARE(albums->count(), before + 1);
        QStringList names;
        for (int i = 0; i < albums->count(); ++i)
            names.append(albums->itemText(i));
        QCOMPARE(names,
            (QStringList { QString(), QStringLiteral("Album 0"), QStringLiteral("Album 00"),
                QStringLiteral("Album 1") }));
    }

    void compilationClickReplacesMarker()
    {
        TracksFeed::Library library = twoTracks();
        library.tracks[1].idAlbum = library.albums.at(1).id;
        library.links[1].idAlbum = library.albums.at(1).id;
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        QCOMPARE(form(page)->albumComboBox->currentText(), keepExistingValue());
        QVERIFY(form(page)->albumArtistComboBox->isEnabled());
        QTest::mouseClick(form(page)->compilationCheckBox, Qt::LeftButton);
        QCOMPARE(form(page)->albumComboBox->currentText(), QStringLiteral("Album 0"));
        QVERIFY(!form(page)->albumArtistComboBox->isEnabled());
        QVERIFY(!form(page)->albumArtistLabel->isEnabled());
    }

    void placement()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        ZelEditTagsWidget *editor = page.editor.get();
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        const QRect available = editor->screen()->availableGeometry();
        QCOMPARE(editor->pos().x(), available.width() - editor->width() - 25);
        QCOMPARE(editor->pos().y(), qMax(0, available.height() - editor->height()) / 2);

        editor->move(40, 30);
        QSignalSpy closing(editor, &ZelEditTagsWidget::dialogAboutToClose);
        QTest::mouseClick(form(page)->cancelButton, Qt::LeftButton);
        QCOMPARE(closing.size(), 1);
        QVERIFY(!editor->isVisible());
        editor->show();
        QCOMPARE(editor->pos(), QPoint(40, 30));
        editor->hide();
    }

    void closingWhileWaitingReleasesCursor()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        page.edit({ page.rowOf(1, 2) });
        QVERIFY(waitCursorShownFor(ZelWaitCursor::TagsEditor));
        page.editor->show();
        QTest::mouseClick(form(page)->cancelButton, Qt::LeftButton);
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::TagsEditor));
    }

    void coverRequestedAndShown_data()
    {
        QTest::addColumn<bool>("referenceHasCover");

        QTest::newRow("the first track's cover") << true;
        QTest::newRow("a later track's cover") << false;
    }

    void coverRequestedAndShown()
    {
        QFETCH(bool, referenceHasCover);

        TracksFeed::Library library = twoTracks();
        library.tracks[1].idAlbum = library.albums.at(1).id;
        library.links[1].idAlbum = library.albums.at(1).id;
        if (!referenceHasCover)
            library.links[0].coverArtIds.clear();
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        QList<QModelIndex> rows { page.rowOf(1, 2), page.rowOf(2, 2) };
        CacheFeed::Requests lists;
        page.edit(rows);
        CacheFeed::Requests fromFill;
        page.answerLists(lists);
        QList<ZelTaskPtr> covers;
        for (const ZelTaskPtr &task : fromFill.all()) {
            if (task->taskType == ttGetCoverArt)
                covers.append(task);
        }
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers.first()->listenerId, page.editor->listenerId());
        QDataStream asked(covers.first()->data());
        asked.setVersion(ZEL_STREAM_VERSION);
        qint64 albumId = 0;
        asked >> albumId;
        QCOMPARE(albumId, library.albums.at(referenceHasCover ? 0 : 1).id);
        QVERIFY(waitCursorShownFor(ZelWaitCursor::SetCoverArt));

        QImage cover(512, 512, QImage::Format_RGB32);
        cover.fill(Qt::red);
        QCOMPARE(CacheFeed::deliver(*page.editor, ttGetCoverArt, CacheFeed::payloadOf(cover)), 0);
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::SetCoverArt));
    }

    void subGenresFollowTheGenre()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        CacheFeed::Requests requests;
        page.edit({ page.rowOf(1, 2) });
        page.answerLists(requests);
        QComboBox *genre = form(page)->genreComboBox;
        QComboBox *sub = form(page)->subGenreComboBox;
        QCOMPARE(genre->currentText(), QStringLiteral("Genre 0"));
        QStringList names;
        for (int i = 0; i < sub->count(); ++i)
            names.append(sub->itemText(i));
        QCOMPARE(names,
            (QStringList { QString(), QStringLiteral("Genre 0.0"), QStringLiteral("Genre 0.1"),
                QStringLiteral("Genre 0.2") }));
        QVERIFY(sub->isEnabled());

        // A typed genre has no sub-genres yet; an empty one disables them.
        genre->setEditText(QStringLiteral("Typed"));
        QCOMPARE(sub->count(), 0);
        QVERIFY(sub->isEnabled());
        genre->setEditText(QString());
        QVERIFY(!sub->isEnabled());
        QVERIFY(!form(page)->subGenreLabel->isEnabled());
    }

    void namesAlikeKeepTheirRecords_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("id");

        QTest::newRow("before the pair") << "Alpha" << qint64(1);
        QTest::newRow("the pair") << "Same" << qint64(2);
        QTest::newRow("after the pair") << "Zed" << qint64(4);
    }

    void namesAlikeKeepTheirRecords()
    {
        QFETCH(QString, entry);
        QFETCH(qint64, id);

        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        const QList<ZelArtist> artists { ZelArtist(1, QStringLiteral("Alpha")),
            ZelArtist(3, QStringLiteral("Same")), ZelArtist(2, QStringLiteral("Same")),
            ZelArtist(4, QStringLiteral("Zed")) };
        CacheFeed::deliver(*page.editor, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctArtists, ZelLibrary(), true), artists));
        QComboBox *box = form(page)->artistComboBox;
        QCOMPARE(box->count(), 3);
        box->setCurrentIndex(box->findText(entry));
        QList<ZelArtist> chosen;
        QVERIFY(!page.editor->recordsFromCombobox(chosen, box, page.editor->m_artists, true));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().Name, entry);
        // Of two records of one name the first in the list stands.
        QCOMPARE(chosen.first().id, entry == QLatin1String("Same") ? page.editor->m_artists.at(1).id : id);

        // Selecting by id finds the entry of the record's name.
        page.editor->selectComboboxItemById(box, 4, page.editor->m_artists);
        QCOMPARE(box->currentText(), QStringLiteral("Zed"));
        page.editor->selectComboboxItemById(box, 2, page.editor->m_artists);
        QCOMPARE(box->currentText(), QStringLiteral("Same"));
        // A typed name is a new record.
        box->setEditText(QStringLiteral("Typed"));
        QVERIFY(page.editor->recordsFromCombobox(chosen, box, page.editor->m_artists, true));
        QCOMPARE(chosen.first().id, qint64(-1));
    }
};

QTEST_MAIN(TestEditTagsWidget)
#include "tst_edittagswidget.moc"
