// The tag editor dialog over a real library page: loading the selection, the
// value lists it asks for and their replies, the fields it fills and marks,
// the merge of changed tracks, the compilation box and the placement.

#include "appstoredir.h"
#include "cachefeed.h"
#include "frontendglobals.h"
#include "imagebytes.h"
#include "logger.h"
#include "loopbackhttp.h"
#include "modalanswerer.h"
#include "tracktreefixture.h"
#include "ui_edittagswidget.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zelcoverartwidget.h"
#include "zeldbitemsquery.h"
#include "zeledittagswidget.h"
#include "zelplayingqueryinterface.h"
#include "zelsettings.h"
#include "zeltask.h"
#include "zeltaskeventlistener.h"
#include "zeltaskexecuter.h"
#include "zeltasktype.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMutexLocker>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace TrackTreeFixture;

namespace {

// Both lists are empty, so the category tree is built with nothing playing and nothing queued.
// Page hands the tree a pointer to its own instance, which is why that member is declared ahead of
// the tree and so outlives it.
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
    // Both outlines put their track on album 1; the trailing 2 gives the library a second album.
    // Album ids count from 1 and names from 0, so id 1 is "Album 0". A test that wants two albums
    // moves the second track itself, in tracks[1].idAlbum and in links[1].idAlbum alike.
    TracksFeed::Library library = libraryOf(
        { { QStringLiteral("First"), 1, 1, 1, { 1 } }, { QStringLiteral("Second"), 1, 1, 2, { 1 } } }, 2);
    // An id of -1 stands for no record. With these links cleared, the matching fields start
    // without a value and can't add differences that a test did not ask for.
    for (ZelTrackLinks &links : library.links) {
        links.composerId = -1;
        links.groupingId = -1;
        links.conductorId = -1;
        links.orchestraId = -1;
        links.instrumentIds.clear();
        // The path runs from the genre to its sub-genre: ids 1 and 2 show as "Genre 0" and "Genre
        // 0.0" in the form. A test that needs tracks differing in the sub-genre alone changes the
        // second id, as { 1, 3 }.
        links.genrePathIds = { 1, 2 };
    }
    return library;
}

// Three tracks whose records have names, each list holding a name ahead of
// the tracks' own, so that a field that falls to its first entry shows
// another name: 1 "Song" on "Live" of Pim Oster, by Tern Quartet, composer
// C, genre Rock; 2 "Hit One" on "Greatest Hits" of Ada Hale (album 1),
// composer X; 3 "Hit Two" on "Greatest Hits" of Bo Reed (album 2),
// composer Y; 4 "Sun" and 5 "Snow" on the compilations "Summer Mix" and
// "Winter Mix" (albums 4 and 5).
TracksFeed::Library namedLibrary()
{
    // In each outline the number after the title is the album id and the list at the end holds
    // artist ids: "Song" is on album 3, "Live", by artist 4, "Tern Quartet". The album artist is a
    // separate link, so the performer and the album artist of that track are different people and
    // a mix-up of the two shows.
    TracksFeed::Library library = libraryOf(
        { { QStringLiteral("Song"), 3, 1, 1, { 4 } }, { QStringLiteral("Hit One"), 1, 1, 1, { 1 } },
            { QStringLiteral("Hit Two"), 2, 1, 1, { 2 } }, { QStringLiteral("Sun"), 4, 1, 1, { 1 } },
            { QStringLiteral("Snow"), 5, 1, 1, { 2 } } },
        5);
    // Two albums share this name on purpose. A lookup by name alone can't tell album 1 from album
    // 2, so the tests that use them see whether tracks and covers keep to their own album.
    library.albums[0].Name = QStringLiteral("Greatest Hits");
    library.albums[1].Name = QStringLiteral("Greatest Hits");
    library.albums[2].Name = QStringLiteral("Live");
    library.albums[3].Name = QStringLiteral("Summer Mix");
    library.albums[4].Name = QStringLiteral("Winter Mix");
    library.albums[3].Compilation = true;
    library.albums[4].Compilation = true;
    library.artists = { ZelArtist(1, QStringLiteral("Ada Hale")), ZelArtist(2, QStringLiteral("Bo Reed")),
        ZelArtist(3, QStringLiteral("Pim Oster")), ZelArtist(4, QStringLiteral("Tern Quartet")),
        ZelArtist(5, QStringLiteral("Zora Lind")) };
    library.composers = { ZelComposer(1, QStringLiteral("Ames")), ZelComposer(2, QStringLiteral("C")),
        ZelComposer(3, QStringLiteral("X")), ZelComposer(4, QStringLiteral("Y")) };
    // "Grunge" hangs under "Rock" although no track uses it. If the form filled in the first
    // sub-genre on its own, the sent genres would no longer be the single "-1:Rock:-1" that the
    // tests expect.
    library.genres = { ZelGenre(1, -1, QStringLiteral("Ambient")), ZelGenre(2, -1, QStringLiteral("Jazz")),
        ZelGenre(3, -1, QStringLiteral("Rock")), ZelGenre(4, 3, QStringLiteral("Grunge")) };
    // Both arrays run parallel to the tracks. The first track takes composer 2, "C", and genre 3,
    // "Rock"; the second takes composer 3, "X", and genre 2, "Jazz". Neither value is the first of
    // its list, so a field that fell back to the first entry would show "Ames" or "Ambient"
    // instead.
    const qint64 composers[] = { 2, 3, 4, 1, 1 };
    const qint64 genres[] = { 3, 2, 2, 2, 2 };
    for (int i = 0; i < 5; ++i) {
        ZelTrackLinks &links = library.links[i];
        links.composerId = composers[i];
        // A path of one id means a genre without a sub-genre.
        links.genrePathIds = { genres[i] };
        links.groupingId = -1;
        links.conductorId = -1;
        links.orchestraId = -1;
        links.instrumentIds.clear();
    }
    return library;
}

// Offers the data to the field as a drag, then drops it there.
void dropOn(QWidget *field, QMimeData *data)
{
    // The enter event has to come first, because a drop target decides there whether it takes the
    // data. Both events are sent rather than posted, so the field has handled them by the time
    // this returns and the caller may keep the data on its stack.
    const QPoint middle(field->width() / 2, field->height() / 2);
    QDragEnterEvent enter(middle, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(middle), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
}

// Counts the replies it gets, as the progress display would show them.
class ReplyCounter : public ZelTaskEventListener
{
public:
    int received = 0;
    void executeTask(ZelTask *task, QDataStream *) override
    {
        // The status is written with the task's mutex held. The count goes up only after that,
        // within the same handler, so a test that sees the count knows this listener has finished
        // with the status.
        QMutexLocker locker(&task->mutex);
        task->status = 0;
        ++received;
    }
};

// A library page: the caches, the category tree, the model on one node and
// its view, with the editor as the library widget makes it.
class Page
{
public:
    // The page keeps its own copy of the library for the replies, while the caches are filled from
    // the argument. Both start equal, so ids in replies match those in the tree; a later change to
    // page.library alters the replies only, which the "lists:reversed" step relies on.
    explicit Page(const TracksFeed::Library &made)
        : library(made)
        , caches(made)
    {
        // The tree is built under its own lock and before the model, which takes a pointer to it.
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &queue, -1);
        tree->lock();
        tree->build();
        tree->unlock();
        model = std::make_unique<ZelTrackTreeModel>(
            ZelLibrary(), caches.tracks.get(), &caches.covers, &caches.playlists, &caches.radios, tree.get());
        // Extended selection lets several rows be selected at once, and row behaviour makes one
        // row count with all its columns, as a user's click would. The editor reads its tracks
        // from this selection, so both settings shape what it loads.
        view->setModel(model.get());
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        editor = std::make_unique<ZelEditTagsWidget>(caches.tracks.get(), &caches.covers);
    }

    ~Page()
    {
        // The order follows who points to whom. The editor was given the view and the model, so it
        // goes first; the view shows the model, so it goes next. Events still queued are run last,
        // while the tree and the caches, being members, are still there.
        editor.reset();
        delete view;
        model.reset();
        QCoreApplication::processEvents();
    }

    bool show(ZelCategoryType type)
    {
        // QSignalSpy::wait() counts only signals that arrive while it runs, so the fill must end
        // from the event loop after the category is set. A fill that takes longer than a minute
        // gives false, and callers stop there instead of working on a half-filled list.
        QSignalSpy filled(model.get(), &ZelTrackTreeModel::dataFillFinished);
        model->setTrackCategoryType(type, tree->categoryNodeRef(type).path());
        const bool done = filled.wait(60000);
        view->expandAll();
        return done;
    }

    // The row of that record id (top level or under a top-level row).
    QModelIndex rowOf(qint64 id, int kind) const
    {
        // Role 35 is compared with the record id and role 32 with the kind of row: the tests pass
        // 1 for an album and 2 for a track. The kind is needed because ids repeat across kinds, as
        // album 1 and track 1 do. Only two levels are searched, and a record that isn't found
        // gives an invalid index.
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
        // The selection is set before the editor is given the model and the view, so that it is
        // complete when the last call makes the editor load. The last row plays the part of the
        // row under the cursor, so the list must not be empty.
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
        // Requests of other types, such as the one for a cover, and those of other listeners are
        // passed over. The replies are built from page.library as it is now, not as it was when
        // the question was sent. The returned count lets a test check that the full set was asked.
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
        // A QDataStream reads correctly only with the version it was written with, so the version
        // is set before the first read.
        QByteArray payload = task->data();
        QDataStream stream(payload);
        stream.setVersion(ZEL_STREAM_VERSION);
        ZelDbItemsQuery query;
        stream >> query;
        return query;
    }

    QByteArray replyFor(const ZelDbItemsQuery &query) const
    {
        // The query is passed back at the head of the reply, which is how the editor learns the
        // category a list belongs to. For a category without a case here the reply holds the query
        // alone.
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

    // Members are destroyed in reverse order of declaration, so the tree goes before the queue and
    // the caches it points to. A new member that refers to another belongs below it.
    TracksFeed::Library library;
    Caches caches;
    FakePlayQueue queue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackTreeModel> model;
    // This pointer owns the view: the destructor deletes it by hand, because the view has to go
    // after the editor and before the model.
    ZelTracksTreeView *view = new ZelTracksTreeView;
    std::unique_ptr<ZelEditTagsWidget> editor;
};

// One field of a sent record as text, for the expectations of the edit
// table: "album" (id:name), "link", "artists" and "genres" (id:name, joined
// with ","), "albumArtist", "title", "year", "number", "disc", "total",
// "discs", "gapless", "compilation".
QString fieldOf(const ZelFullTrackInfo &info, const QString &field)
{
    // The text shows at once whether a value was sent as a known record or as a new one: "3:Live"
    // is the stored album 3, "-1:Joined" a name without a record, and "-1:" an empty slot.
    auto record = [](qint64 id, const QString &name) { return QStringLiteral("%1:%2").arg(id).arg(name); };
    if (field == QLatin1String("album"))
        return record(info.album.id, info.album.Name);
    // The link is the album id in the track record itself, apart from info.album. The two can
    // differ: a track moved to a typed album goes out with album "-1:Joined" while its link still
    // names the album it came from.
    if (field == QLatin1String("link"))
        return QString::number(info.track.idAlbum);
    if (field == QLatin1String("artists")) {
        QStringList parts;
        for (const ZelArtist &artist : info.artists)
            parts.append(record(artist.id, artist.Name));
        return parts.join(QLatin1Char(','));
    }
    if (field == QLatin1String("genres")) {
        QStringList parts;
        // The parent id is added as a third part, so a genre sent by name alone reads
        // "-1:Rock:-1".
        for (const ZelGenre &genre : info.genres)
            parts.append(record(genre.id, genre.Name) + QStringLiteral(":%1").arg(genre.idParent));
        return parts.join(QLatin1Char(','));
    }
    if (field == QLatin1String("albumArtist"))
        return record(info.albumArtist.id, info.albumArtist.Name);
    if (field == QLatin1String("composer"))
        return record(info.composer.id, info.composer.Name);
    if (field == QLatin1String("title"))
        return info.track.Title;
    if (field == QLatin1String("year"))
        return QString::number(info.album.Year);
    if (field == QLatin1String("number"))
        return QString::number(info.track.TrackNumber);
    if (field == QLatin1String("disc"))
        return QString::number(info.track.DiscNumber);
    if (field == QLatin1String("total"))
        return QString::number(info.album.TracksTotal);
    if (field == QLatin1String("discs"))
        return QString::number(info.album.DiscsTotal);
    // The number is printed rather than 0 or 1, because the value holds bits: an expectation of 4
    // must fail when 1 is sent, although both mean that the box is checked.
    if (field == QLatin1String("gapless"))
        return QString::number(info.album.Gapless);
    if (field == QLatin1String("compilation"))
        return info.album.Compilation ? QStringLiteral("1") : QStringLiteral("0");
    // A misspelt field name gives a text that matches no sensible expectation, so the row fails
    // and shows the name instead of passing by chance.
    return QStringLiteral("?") + field;
}

// The track records of each tag edit among the requests sent.
QList<QList<ZelFullTrackInfo>> sentEdits(const CacheFeed::Requests &sent)
{
    // The outer list has one entry for each request and the inner one a record for each track.
    // Callers check that the outer size is 1 before they take the first entry, so an edit sent
    // twice is noticed.
    QList<QList<ZelFullTrackInfo>> edits;
    for (const ZelTaskPtr &task : sent.all()) {
        if (task->taskType == ttUpdateTracks)
            edits.append(CacheFeed::readPayload<QList<ZelFullTrackInfo>>(task));
    }
    return edits;
}

bool waitCursorShownFor(int caller)
{
    return ZelWaitCursor::instance()->callers().contains(caller);
}

} // namespace

// The tests drive the real editor with no server behind it. A Requests object records what the
// editor asks, the test answers through CacheFeed, edits the form with real key and mouse events,
// and reads the records out of the update request that Accept sends. Create the recorder before
// the step whose requests matter, since tests take what it holds as the outcome of that step.
class TestEditTagsWidget : public QObject
{
    Q_OBJECT

private:
    static Ui_EditTagsWidget *form(const Page &page) { return page.editor->ui; }
    // This is the album's id when one album row is all that is selected, and -1 as soon as a track
    // row is selected with it (see albumNodes).
    static qint64 containerId(const Page &page) { return page.editor->m_containerId; }
    // True for several tracks, and also for a lone album row that holds a single track.
    static bool applyToAll(const Page &page) { return page.editor->m_applyToAll; }
    // A track reached both through its album row and through its own row counts once here.
    static int loadedTracks(const Page &page) { return int(page.editor->m_tracks.size()); }

    // Makes one edit through the keyboard and mouse: "field=text" types the
    // text over the field, "field#text" walks to the list entry of that text,
    // "box!" clicks the box, "cover!" drops a picture onto the cover field.
    static void editForm(Ui_EditTagsWidget *ui, const QString &edit)
    {
        // The keys are the names used in the edit strings of the data tables. A name missing here
        // gives a null pointer, which the check below turns into a test failure that shows the
        // edit.
        const QMap<QString, QWidget *> fields { { QStringLiteral("title"), ui->nameComboBox },
            { QStringLiteral("album"), ui->albumComboBox }, { QStringLiteral("artist"), ui->artistComboBox },
            { QStringLiteral("artist2"), ui->artist2ComboBox },
            { QStringLiteral("albumArtist"), ui->albumArtistComboBox },
            { QStringLiteral("composer"), ui->composerComboBox },
            { QStringLiteral("genre"), ui->genreComboBox }, { QStringLiteral("sub"), ui->subGenreComboBox },
            { QStringLiteral("year"), ui->yearSpinBox }, { QStringLiteral("number"), ui->trackNumberSpinBox },
            { QStringLiteral("disc"), ui->discNumberSpinBox },
            { QStringLiteral("total"), ui->tracksTotalSpinBox },
            { QStringLiteral("discs"), ui->discsTotalSpinBox },
            { QStringLiteral("compilation"), ui->compilationCheckBox },
            { QStringLiteral("gapless"), ui->gaplessCheckBox },
            { QStringLiteral("cover"), ui->coverArtWidget } };
        // The first of the three marks splits the edit: "album#Album 2" gives the field "album",
        // the mark "#" and the text "Album 2". Only the first one counts, so the text itself may
        // contain these characters. An edit must hold a mark, since the character at that position
        // is read next.
        const qsizetype at = edit.indexOf(QRegularExpression(QStringLiteral("[=#!]")));
        QWidget *field = fields.value(edit.left(at));
        // A failed check leaves only this helper, not the test that called it. Callers therefore
        // look at QTest::currentTestFailed() after each edit and return.
        QVERIFY2(field, qPrintable(edit));
        const QChar how = edit.at(at);
        const QString text = edit.mid(at + 1);
        // This case must come before the general one for "!", which would click the cover field
        // instead of dropping a picture on it.
        if (edit == QLatin1String("cover!")) {
            // A picture dropped from another program onto the cover field.
            QImage picture(1024, 1024, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            QMimeData data;
            data.setHtml(QStringLiteral("<img>"));
            data.setImageData(picture);
            dropOn(ui->coverArtWidget, &data);
            // The field may take the picture after the drop has returned, so the state is polled
            // for up to 15 seconds rather than read once.
            QTRY_VERIFY_WITH_TIMEOUT(ui->coverArtWidget->isNewImage(), 15000);
        } else if (how == QLatin1Char('!')) {
            // On the indicator: a box wider than its label takes no click
            // in its middle.
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(6, field->height() / 2));
        } else if (how == QLatin1Char('#')) {
            // The entry is looked up first, and a text missing from the list fails the test here;
            // otherwise the walk below would have no end to reach.
            auto *box = qobject_cast<QComboBox *>(field);
            const int entry = box->findText(text);
            QVERIFY2(entry >= 0, qPrintable(edit));
            box->setFocus();
            // Walk to the entry with the arrow keys.
            while (box->currentIndex() != entry)
                QTest::keyClick(box, box->currentIndex() < entry ? Qt::Key_Down : Qt::Key_Up);
        } else {
            // A combo box hands out its line edit, while a spin box has it only as a child widget,
            // so it is searched for there. Both are then edited in the same way.
            QLineEdit *line = qobject_cast<QComboBox *>(field) ? qobject_cast<QComboBox *>(field)->lineEdit()
                                                               : field->findChild<QLineEdit *>();
            QVERIFY2(line, qPrintable(edit));
            line->setFocus();
            // The old text is selected and deleted before typing, so "sub=" with nothing after the
            // mark leaves the field empty.
            QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(line, Qt::Key_Delete);
            QTest::keyClicks(line, text);
            // A spin box may hold typed text back until it loses focus. Interpreting it now makes
            // the value count at once; deletedNumberIsCleared leaves this call out on purpose.
            if (auto *spin = qobject_cast<QSpinBox *>(field))
                spin->interpretText();
        }
    }

    // Loads every track of the page's all-tracks list with fresh lists.
    static void editAll(Page &page)
    {
        // The page must already show the all-tracks list, or rowOf finds no rows. The rows follow
        // the order of the library, so the library's last track is the one passed on as the
        // current row.
        QList<QModelIndex> rows;
        for (const ZelTrack &track : page.library.tracks)
            rows.append(page.rowOf(track.id, 2));
        // The recorder starts before the load and is answered after it, so the lists that this
        // load asked for are the ones answered. When this returns, the fields are filled and
        // enabled.
        CacheFeed::Requests requests;
        page.edit(rows);
        page.answerLists(requests);
    }

    // Shows the page's all-tracks list and the editor on every track of it,
    // exposed on the screen.
    static bool showEditingAll(Page &page)
    {
        // A list that could not be filled ends here with false. The wait for exposure at the end
        // lets later clicks and key presses reach a window that is really on the screen.
        if (!page.show(ctAllTracks))
            return false;
        editAll(page);
        page.editor->show();
        return QTest::qWaitForWindowExposed(page.editor.get());
    }

private slots:
    void initTestCase()
    {
        // The directory is set and created before the task manager is first asked for, so the
        // manager finds it in place whatever test runs first.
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

        // The queries are checked one by one before any is answered. Each is for library -1, the
        // id of a default library, and asks for unused values too, so a value that no track
        // carries can still be chosen.
        QList<quint64> kinds;
        for (const ZelTaskPtr &task : requests.all()) {
            QCOMPARE(task->taskType, int(ttGetDbItems));
            QCOMPARE(task->listenerId, page.editor->listenerId());
            const ZelDbItemsQuery query = Page::queryOf(task);
            QCOMPARE(query.library.id, qint64(-1));
            QVERIFY(query.showUnused);
            kinds.append(query.type);
        }
        // The whole list is compared, so a category asked twice, left out or moved fails the test.
        QCOMPARE(kinds, (QList<quint64> { 1, 3, 8, 5, 9, 6, 11 }));

        // Disabled, with the wait cursor, until the last reply.
        const QList<ZelTaskPtr> asked = requests.all();
        // The state is checked before each reply, the last one included. With seven questions the
        // fields must still be disabled after six answers and become enabled with the seventh.
        for (int i = 0; i < asked.size(); ++i) {
            QVERIFY(!form(page)->albumComboBox->isEnabled());
            QVERIFY(waitCursorShownFor(ZelWaitCursor::TagsEditor));
            CacheFeed::deliver(*page.editor, ttGetDbItems, page.replyFor(Page::queryOf(asked.at(i))));
        }
        QVERIFY(form(page)->albumComboBox->isEnabled());
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::TagsEditor));
        // These fields were filled by the last reply, since until then there were no lists to pick
        // the values from. The names start at 0, so the track on album 1 shows "Album 0".
        QCOMPARE(form(page)->nameComboBox->currentText(), QStringLiteral("First"));
        QCOMPARE(form(page)->albumComboBox->currentText(), QStringLiteral("Album 0"));
        QCOMPARE(form(page)->artistComboBox->currentText(), QStringLiteral("Artist 0"));
        QCOMPARE(form(page)->genreComboBox->currentText(), QStringLiteral("Genre 0"));
        QCOMPARE(form(page)->subGenreComboBox->currentText(), QStringLiteral("Genre 0.0"));
        QCOMPARE(form(page)->trackNumberSpinBox->value(), 1);

        // The lists are fresh now: the next edit asks nothing.
        requests.mark();
        // The remaining request is for the cover of the newly loaded track. With no list to wait
        // for, the fields are filled as soon as the track is loaded, without a wait cursor.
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
        // The empty entry, "Album 0" and "Album 1" make three. A refill that did not clear the box
        // first would leave more.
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
        // All replies but the last are delivered, so exactly one answer is outstanding when the
        // foreign one arrives.
        for (int i = 0; i < asked.size() - 1; ++i)
            CacheFeed::deliver(*page.editor, ttGetDbItems, page.replyFor(Page::queryOf(asked.at(i))));
        QVERIFY(!form(page)->albumComboBox->isEnabled());
        const int before = form(page)->orchestraComboBox->count();
        // This reply names a category the editor did not ask for and carries an empty list. It
        // still ends the wait, so one odd answer can't leave the form disabled for good, and the
        // unchanged entry count shows that nothing was put into the box.
        CacheFeed::deliver(*page.editor, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), QList<ZelArtist>()));
        QVERIFY(form(page)->albumComboBox->isEnabled());
        QCOMPARE(form(page)->orchestraComboBox->count(), before);
    }

    void twoDifferingTracks()
    {
        // The tracks are made to differ in album, year and sub-genre and left equal in artist and
        // disc, so the checks below see both kinds of field. The album is changed in the track and
        // in its links, which must agree.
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
        // A title and a track number belong to one track, so with two tracks loaded these fields
        // are disabled. Values that tracks may share stay open for editing in the list further
        // down.
        QCOMPARE(ui->nameComboBox->currentText(), keepExistingValue());
        QVERIFY(!ui->nameComboBox->isEnabled());
        QVERIFY(!ui->nameLabel->isEnabled());
        QVERIFY(!ui->trackNumberSpinBox->isEnabled());
        // The editor isn't on the screen here, so isVisible() would be false for every field.
        // isVisibleTo() tells whether the field would show if the editor did.
        QVERIFY(ui->nameComboBox->isVisibleTo(page.editor.get()));
        for (QWidget *field :
            QList<QWidget *> { ui->albumComboBox, ui->artistComboBox, ui->albumArtistComboBox,
                ui->genreComboBox, ui->composerComboBox, ui->yearSpinBox, ui->tracksTotalSpinBox,
                ui->discNumberSpinBox, ui->compilationCheckBox, ui->gaplessCheckBox, ui->acceptButton })
            QVERIFY2(field->isEnabled(), qPrintable(field->objectName()));

        QCOMPARE(ui->albumComboBox->currentText(), keepExistingValue());
        // For differing years the box holds 0 and shows a blank instead of the digit, so 0 doubles
        // as the sign for "no common value".
        QCOMPARE(ui->yearSpinBox->value(), 0);
        QCOMPARE(ui->yearSpinBox->text(), QStringLiteral(" "));
        // The tracks share genre 1 and differ in the sub-genre alone, yet both boxes show the
        // marker: the path is compared as a whole.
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
        // Both values are non-zero, so each album alone would show a checked box. They still count
        // as different, because the numbers are compared and not just on against off.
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

        // Gapless is stored in the album, so two values need two albums, and the second track is
        // moved to the second one.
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
        // The third state is offered only while the albums disagree. With equal values a click
        // must switch between on and off without passing through the partial state.
        QCOMPARE(gapless->isTristate(), threeState);
        QVERIFY(!form(page)->compilationCheckBox->isTristate());
    }

    void albumNodes_data()
    {
        QTest::addColumn<bool>("withTrack");
        QTest::addColumn<bool>("twoAlbums");
        QTest::addColumn<int>("tracks");

        // The last column is the number of tracks loaded, not of rows selected: an album row with
        // its own track gives two rows but one track.
        QTest::newRow("one album") << false << false << 1;
        QTest::newRow("album with a track of its own") << true << false << 1;
        QTest::newRow("album with another album's track") << true << true << 2;
    }

    void albumNodes()
    {
        QFETCH(bool, withTrack);
        QFETCH(bool, twoAlbums);
        QFETCH(int, tracks);

        // With the second track moved away, each album holds exactly one track. The album row
        // therefore stands for track 1, and track 2 is the one from outside.
        TracksFeed::Library library = twoTracks();
        library.tracks[1].idAlbum = library.albums.at(1).id;
        library.links[1].idAlbum = library.albums.at(1).id;
        Page page(library);
        QVERIFY(page.show(ctAlbums));
        const QModelIndex album = page.rowOf(library.albums.at(0).id, 1);
        QVERIFY(album.isValid());
        QList<QModelIndex> rows { album };
        // Track 2 lies on the other album and track 1 on the selected one.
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
        // One track row is enough to make this an edit of tracks, so the title field stays and
        // there is no container id.
        if (withTrack) {
            QCOMPARE(containerId(page), qint64(-1));
            QVERIFY(title->isVisibleTo(page.editor.get()));
            QVERIFY(label->isVisibleTo(page.editor.get()));
        } else {
            // For a lone album row the title is hidden but still filled, with the album's name.
            QCOMPARE(containerId(page), library.albums.at(0).id);
            QVERIFY(!title->isVisibleTo(page.editor.get()));
            QVERIFY(!label->isVisibleTo(page.editor.get()));
            QCOMPARE(title->currentText(), library.albums.at(0).Name);
        }
    }

    void albumIdAboveThirtyTwoBits()
    {
        TracksFeed::Library library = twoTracks();
        // The id is 4294967303, whose low 32 bits are 7. If it passed through a 32-bit integer on
        // its way, the editor would end up with album 7, which exists here and is named "Album 1",
        // so the mistake would show in both checks at the end.
        const qint64 bigId = (qint64(1) << 32) + 7;
        library.albums[0].id = bigId;
        // The id is repeated in the cover, the track and the links, and all of them must change
        // together or the album would lose its track and its cover.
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

        // Up to 500 changed tracks are merged into the lists in place. From 501 on the lists are
        // asked for again, which gives one request for each of the seven lists.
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
        // The first track is given an album and an artist whose ids, 50 and 60, appear in no list
        // the editor has received. The cache is fed with them before the editor is told, because
        // the merge has to find their names there.
        ZelFullTrackInfo moved = changed.fullTrack(0);
        moved.album = ZelAlbum(50, 1, QStringLiteral("Added album"), QStringLiteral("/music/1/added"));
        moved.track.idAlbum = 50;
        moved.artists = { ZelArtist(60, QStringLiteral("Added artist")) };
        moved.albumArtist = ZelArtist(60, QStringLiteral("Added artist"));
        TracksFeed::feedUpdatedTracks(*page.caches.tracks, { moved });

        QList<ZelTrack> tracks;
        // The same track is repeated, so the limit is tested on the length of the list and not on
        // the number of different tracks.
        for (int i = 0; i < count; ++i)
            tracks.append(moved.track);
        CacheFeed::Requests asked;
        page.editor->changeItems(tracks);
        QCOMPARE(asked.all().size(), requests);
        if (requests == 0) {
            // The position must be above 0 because the empty entry holds the first place in the
            // album box.
            QVERIFY(form(page)->albumComboBox->findText(QStringLiteral("Added album")) > 0);
            for (QComboBox *box :
                { form(page)->artistComboBox, form(page)->albumArtistComboBox, form(page)->artist4ComboBox })
                QVERIFY(box->findText(QStringLiteral("Added artist")) >= 0);
            // Inserted once, in name order, with the entries after it
            // standing for their shifted records.
            QCOMPARE(form(page)->albumComboBox->findText(QStringLiteral("Added album")), 1);
            // Before the merge "Album 0" stood at position 1, and the new album pushed it to 2. If
            // the records were not shifted along with the entries, the lookup below would return
            // the wrong album for it.
            form(page)->albumComboBox->setCurrentIndex(2);
            QCOMPARE(form(page)->albumComboBox->currentText(), QStringLiteral("Album 0"));
            ZelAlbum chosen;
            // A result of false means that the text belongs to a known record, and the record is
            // then filled in. A typed name gives true (see namesAlikeKeepTheirRecords).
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
        // "Album 1" is already in the box, here with another id, and must not appear a second
        // time. "Album 00" is new, so of the two received albums only one adds an entry.
        QList<ZelAlbum> received { ZelAlbum(99, 1, QStringLiteral("Album 1")),
            ZelAlbum(98, 1, QStringLiteral("Album 00")) };
        CacheFeed::deliver(*page.editor, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctAlbums, ZelLibrary(), true), received));
        QComboBox *albums = form(page)->albumComboBox;
        QCOMPARE(albums->count(), before + 1);
        QStringList names;
        for (int i = 0; i < albums->count(); ++i)
            names.append(albums->itemText(i));
        // The new name lands between its neighbours in name order, not at the end. "Album 0" is
        // missing from the reply and still there, so a further reply adds to the list and doesn't
        // replace it.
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
        // The tracks lie on different albums, so the field starts with the marker. Without this
        // check a field already showing "Album 0" would make the comparison after the click
        // worthless.
        QCOMPARE(form(page)->albumComboBox->currentText(), keepExistingValue());
        QVERIFY(form(page)->albumArtistComboBox->isEnabled());
        QTest::mouseClick(form(page)->compilationCheckBox, Qt::LeftButton);
        // The album of the first track takes the marker's place. The album artist and its label
        // are disabled at the same time, as a compilation leaves nothing to choose there.
        QCOMPARE(form(page)->albumComboBox->currentText(), QStringLiteral("Album 0"));
        QVERIFY(!form(page)->albumArtistComboBox->isEnabled());
        QVERIFY(!form(page)->albumArtistLabel->isEnabled());
    }

    void placement()
    {
        Page page(twoTracks());
        QVERIFY(showEditingAll(page));
        ZelEditTagsWidget *editor = page.editor.get();
        const QRect available = editor->screen()->availableGeometry();
        // The editor opens at the right edge of the free area with 25 pixels to spare: on a width
        // of 1920 an editor 600 wide starts at 1295.
        QCOMPARE(editor->pos().x(), available.width() - editor->width() - 25);
        // Vertically it is centred: with 1040 pixels free, an editor 700 high starts at 170. An
        // editor taller than the screen would give a negative offset, so the difference is cut to
        // 0 and the title bar stays in reach.
        QCOMPARE(editor->pos().y(), qMax(0, available.height() - editor->height()) / 2);

        // The computed place is for the first showing only. Once the user has moved the editor,
        // closing and showing it again must leave it where it was.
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
        // The lists are left unanswered, so the editor is still waiting when it is closed. Nothing
        // else would take the wait cursor away afterwards, so closing has to.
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
        // With no cover on the first track the editor must go on to the next one that has a cover,
        // which lies on the second album.
        if (!referenceHasCover)
            library.links[0].coverArtIds.clear();
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        QList<QModelIndex> rows { page.rowOf(1, 2), page.rowOf(2, 2) };
        CacheFeed::Requests lists;
        page.edit(rows);
        // This second recorder starts after the load and before the answers, so the cover request
        // it catches was sent while the replies were coming in. One request is expected although
        // two tracks are loaded.
        CacheFeed::Requests fromFill;
        page.answerLists(lists);
        QList<ZelTaskPtr> covers;
        for (const ZelTaskPtr &task : fromFill.all()) {
            if (task->taskType == ttGetCoverArt)
                covers.append(task);
        }
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers.first()->listenerId, page.editor->listenerId());
        // The payload begins with the album id, so reading that number alone is enough to tell
        // whose cover was asked for.
        QDataStream asked(covers.first()->data());
        asked.setVersion(ZEL_STREAM_VERSION);
        qint64 albumId = 0;
        asked >> albumId;
        QCOMPARE(albumId, library.albums.at(referenceHasCover ? 0 : 1).id);
        QVERIFY(waitCursorShownFor(ZelWaitCursor::SetCoverArt));

        // The picture is 512 pixels wide and high, so it isn't one of the small covers that
        // smallStoredCoverOpensNoWarning deals with.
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
        // The expected names are the empty entry and the three children of "Genre 0". Children of
        // another genre would show up here as extra entries.
        QStringList names;
        for (int i = 0; i < sub->count(); ++i)
            names.append(sub->itemText(i));
        QCOMPARE(names,
            (QStringList { QString(), QStringLiteral("Genre 0.0"), QStringLiteral("Genre 0.1"),
                QStringLiteral("Genre 0.2") }));
        QVERIFY(sub->isEnabled());

        // A typed genre has no sub-genres yet; an empty one disables them.
        genre->setEditText(QStringLiteral("Typed"));
        // The box is empty but stays enabled, so that a new sub-genre can be typed under the new
        // genre.
        QCOMPARE(sub->count(), 0);
        QVERIFY(sub->isEnabled());
        genre->setEditText(QString());
        QVERIFY(!sub->isEnabled());
        QVERIFY(!form(page)->subGenreLabel->isEnabled());
    }

    // Each row loads tracks (their albums, 1-based), edits the form through
    // the keyboard and mouse, confirms and answers the boxes; it checks the
    // boxes shown, the update-tracks request (or that none was sent), the
    // covers sent and the lists asked again at the next edit.
    //
    // An edit is "field=text" (the text typed over the field), "field#text"
    // (the list entry of that text chosen) or "box!" (a click on the box).
    // An expectation is "track:field=value" for the sent record of that
    // position (see fieldOf).
    void applyingEdits_data()
    {
        QTest::addColumn<QList<int>>("albums");
        QTest::addColumn<quint32>("gapless");
        QTest::addColumn<QStringList>("edits");
        // An empty answer means that no box is expected and no button is prepared. The last
        // column, if not empty, is a text that the log must contain.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("coversSent");
        QTest::addColumn<QList<int>>("askedNext");
        QTest::addColumn<QString>("logged");

        const QString combining = QStringLiteral("Possible data corruption");
        // Nothing is applied, and no list is asked for again, because the edit put no new name
        // into a field with a list.
        QTest::newRow("empty title") << QList<int> { 1 } << 0u << QStringList { QStringLiteral("title=") }
                                     << QStringLiteral("OK") << QStringList { QStringLiteral("Warning") }
                                     << false << QStringList() << 0 << QList<int>() << QString();
        // Cancelling the question sends nothing, yet the album list is asked for again at the next
        // edit: the typed name alone makes it count as out of date.
        QTest::newRow("three albums combined, cancelled")
            << QList<int> { 1, 2, 3 } << 0u << QStringList { QStringLiteral("album=Joined") }
            << QStringLiteral("Cancel") << QStringList { combining } << false << QStringList() << 0
            << QList<int> { ctAlbums } << QStringLiteral("Accepting has been cancelled.");
        // The third track goes out with the new album in its album record, id -1, while its link
        // still says 3, the album it is leaving. Three covers are sent for the three albums that
        // are joined.
        QTest::newRow("three albums combined, accepted")
            << QList<int> { 1, 2, 3 } << 0u << QStringList { QStringLiteral("album=Joined") }
            << QStringLiteral("OK") << QStringList { combining } << true
            << QStringList { QStringLiteral("0:album=-1:Joined"), QStringLiteral("1:album=-1:Joined"),
                   QStringLiteral("2:album=-1:Joined"), QStringLiteral("2:link=3") }
            << 3 << QList<int> { ctAlbums }
            << QStringLiteral("Track updating (and moving) procedure have been accepted.");
        // Two albums are joined without a question; the rows with three albums get one.
        QTest::newRow("two albums combined without a warning")
            << QList<int> { 1, 2 } << 0u << QStringList { QStringLiteral("album=Joined") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:album=-1:Joined"), QStringLiteral("1:album=-1:Joined") } << 2
            << QList<int> { ctAlbums } << QString();
        // The typed album replaces the album name and link only: the years
        // the spin box leaves blank stay each track's own.
        QTest::newRow("album typed over differing years keeps each year")
            << QList<int> { 1, 2 } << 0u << QStringList { QStringLiteral("album=Joined") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:album=-1:Joined"), QStringLiteral("1:album=-1:Joined"),
                   QStringLiteral("0:year=1960"), QStringLiteral("1:year=1961") }
            << 2 << QList<int> { ctAlbums } << QString();
        // The chosen name is already in the list, so the album list isn't asked for again, unlike
        // after a typed name. The album still goes out with id -1, as a name and not as the listed
        // record.
        QTest::newRow("album chosen over differing years keeps each year")
            << QList<int> { 1, 2 } << 0u << QStringList { QStringLiteral("album#Album 2") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:album=-1:Album 2"), QStringLiteral("1:album=-1:Album 2"),
                   QStringLiteral("0:year=1960"), QStringLiteral("1:year=1961") }
            << 2 << QList<int>() << QString();
        // The marker in the album field leaves each track on its own album, so there is nothing to
        // combine: no question, no cover, and both the album and the link of the third track are
        // still 3.
        QTest::newRow("kept album over three albums, no warning")
            << QList<int> { 1, 2, 3 } << 0u << QStringList { QStringLiteral("year=1999") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:album=1:Album 0"), QStringLiteral("2:album=3:Album 2"),
                   QStringLiteral("2:link=3"), QStringLiteral("2:year=1999") }
            << 0 << QList<int>() << QString();
        // The click puts the first track's album into the field, so the
        // combining warning comes before the move.
        QTest::newRow("compilation over kept albums moves into the first")
            << QList<int> { 1, 2, 3 } << 0u << QStringList { QStringLiteral("compilation!") }
            << QStringLiteral("OK") << QStringList { combining } << true
            << QStringList { QStringLiteral("0:album=1:Album 0"), QStringLiteral("2:album=1:Album 0"),
                   QStringLiteral("2:link=1"), QStringLiteral("2:compilation=1") }
            << 3 << QList<int> { ctAlbums }
            << QStringLiteral("Track updating (and moving) procedure have been accepted.");
        // Track 0 has artists 1 and 2, track 1 has artists 1 and 3. The first slot becomes artist
        // 4 in both, the second keeps 2 in one and 3 in the other, and the two unused slots stay
        // "-1:". A slot is thus replaced or kept by itself.
        QTest::newRow("differing years kept, artist 1 changed, artist 2 kept")
            << QList<int> { 1, 2 } << 0u << QStringList { QStringLiteral("artist#Artist 3") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:year=1960"), QStringLiteral("1:year=1961"),
                   QStringLiteral("0:artists=4:Artist 3,2:Artist 1,-1:,-1:"),
                   QStringLiteral("1:artists=4:Artist 3,3:Artist 2,-1:,-1:") }
            << 0 << QList<int>() << QString();
        QTest::newRow("typed year reaches every track")
            << QList<int> { 1, 2 } << 0u << QStringList { QStringLiteral("year=1999") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:year=1999"), QStringLiteral("1:year=1999") } << 0
            << QList<int>() << QString();
        // The sub-genre is emptied after the genre is chosen, since its box follows the genre. One
        // record is then sent for each track, by name, with -1 for the id and for the parent.
        QTest::newRow("genre without sub-genre")
            << QList<int> { 1, 2 } << 0u
            << QStringList { QStringLiteral("genre#Genre 1"), QStringLiteral("sub=") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:genres=-1:Genre 1:-1"),
                   QStringLiteral("1:genres=-1:Genre 1:-1") }
            << 0 << QList<int>() << QString();
        // A 0 typed into a number box for a single track is a real value and must be stored, not
        // taken as "leave as it is". Emptied artists leave four empty slots, and the album stays
        // record 1 although its totals change, so no cover is sent.
        QTest::newRow("one track, every field, zeros included")
            << QList<int> { 1 } << 0u
            << QStringList { QStringLiteral("title=Renamed"), QStringLiteral("artist="),
                   QStringLiteral("artist2="), QStringLiteral("year=0"), QStringLiteral("number=0"),
                   QStringLiteral("disc=0"), QStringLiteral("total=12"), QStringLiteral("discs=2"),
                   QStringLiteral("genre#Genre 1"), QStringLiteral("sub=") }
            << QString() << QStringList() << true
            << QStringList { QStringLiteral("0:title=Renamed"), QStringLiteral("0:artists=-1:,-1:,-1:,-1:"),
                   QStringLiteral("0:year=0"), QStringLiteral("0:number=0"), QStringLiteral("0:disc=0"),
                   QStringLiteral("0:total=12"), QStringLiteral("0:discs=2"),
                   QStringLiteral("0:album=1:Album 0"), QStringLiteral("0:genres=-1:Genre 1:-1") }
            << 0 << QList<int>() << QString();
        // The new name goes into the second slot with id -1 and makes the artist list, and only
        // that, out of date.
        QTest::newRow("typed artist is asked again")
            << QList<int> { 1 } << 0u << QStringList { QStringLiteral("artist2=Newcomer") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:artists=1:Artist 0,-1:Newcomer,-1:,-1:") } << 0
            << QList<int> { ctArtists } << QString();
        QTest::newRow("gapless checked")
            << QList<int> { 1 } << 0u << QStringList { QStringLiteral("gapless!") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:gapless=1") } << 0 << QList<int>()
            << QString();
        // The value 6 has two bits set and the box shows it as checked. One click clears it, and
        // the whole number has to become 0, not just one bit of it.
        QTest::newRow("gapless cleared whatever bits it held")
            << QList<int> { 1 } << 6u << QStringList { QStringLiteral("gapless!") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:gapless=0") } << 0 << QList<int>()
            << QString();
        // Bit 4 is the global gapless switch the server sets in every album
        // while it is on: a box the user left as it showed keeps the stored
        // value, or the album would stay gapless once the switch is off.
        QTest::newRow("gapless of the global switch kept by another edit")
            << QList<int> { 1 } << 4u << QStringList { QStringLiteral("year=1999") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:gapless=4") } << 0 << QList<int>()
            << QString();
        QTest::newRow("gapless of the global switch kept over two tracks")
            << QList<int> { 1, 2 } << 4u << QStringList { QStringLiteral("year=1999") } << QString()
            << QStringList() << true
            << QStringList { QStringLiteral("0:gapless=4"), QStringLiteral("1:gapless=4") } << 0
            << QList<int>() << QString();
        // Two clicks bring the box back to the state it first showed, so the stored 4 is sent
        // again. Reading the box alone would give 1.
        QTest::newRow("gapless unchecked and checked again")
            << QList<int> { 1 } << 4u
            << QStringList { QStringLiteral("gapless!"), QStringLiteral("gapless!") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:gapless=4") } << 0 << QList<int>()
            << QString();
        // The cover goes along because the track changes its album, although neither a picture nor
        // the album artist was touched.
        QTest::newRow("another album of that name, album artist unchanged")
            << QList<int> { 1 } << 0u << QStringList { QStringLiteral("album#Album 1") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:album=-1:Album 1") } << 1
            << QList<int>() << QString();
        // The album is unchanged here, so the new picture is the only reason to send a cover. The
        // count of 1 shows that it goes out once.
        QTest::newRow("dropped picture on the same album sent once")
            << QList<int> { 1 } << 0u << QStringList { QStringLiteral("cover!") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:album=1:Album 0") } << 1
            << QList<int>() << QString();
        // The dropped picture belongs to the same edit, so cancelling the question holds it back
        // as well.
        QTest::newRow("dropped picture, combining cancelled")
            << QList<int> { 1, 2, 3 } << 0u
            << QStringList { QStringLiteral("album=Joined"), QStringLiteral("cover!") }
            << QStringLiteral("Cancel") << QStringList { combining } << false << QStringList() << 0
            << QList<int> { ctAlbums } << QStringLiteral("Accepting has been cancelled.");
        // One track with a new album name is enough for the album to go out as a new record, and
        // its cover is sent with it.
        QTest::newRow("renamed album sends the cover")
            << QList<int> { 1 } << 0u << QStringList { QStringLiteral("album=Renamed") } << QString()
            << QStringList() << true << QStringList { QStringLiteral("0:album=-1:Renamed") } << 1
            << QList<int> { ctAlbums } << QString();
    }

    void applyingEdits()
    {
        QFETCH(QList<int>, albums);
        QFETCH(quint32, gapless);
        QFETCH(QStringList, edits);
        QFETCH(QString, answer);
        QFETCH(QStringList, boxes);
        QFETCH(bool, applied);
        QFETCH(QStringList, expected);
        QFETCH(int, coversSent);
        QFETCH(QList<int>, askedNext);
        QFETCH(QString, logged);

        QList<TrackOutline> outlines;
        // Each track gets artist 1 and one of its own: track 1 has artists 1 and 3, "Artist 0" and
        // "Artist 2". The first artist field thus starts with a common value and the second with
        // differing ones. Four albums are made, so at least one stays without a track.
        for (int i = 0; i < albums.size(); ++i)
            outlines.append(
                { QStringLiteral("Track %1").arg(i), albums.at(i), 1, i + 1, { 1, qint64(i + 2) } });
        TracksFeed::Library library = libraryOf(outlines, 4);
        for (ZelTrackLinks &links : library.links) {
            links.composerId = -1;
            links.groupingId = -1;
            links.conductorId = -1;
            links.orchestraId = -1;
            links.genrePathIds = { 1, 2 };
            // Every album under one album artist.
            links.albumArtistId = 1;
        }
        // The value is set on all albums, so the gapless box starts with a common state in rows
        // with several tracks too.
        for (ZelAlbum &album : library.albums)
            album.Gapless = gapless;
        Page page(library);
        QVERIFY(showEditingAll(page));
        Ui_EditTagsWidget *ui = form(page);
        ZelEditTagsWidget *editor = page.editor.get();

        // The edits run in the order given, because some depend on earlier ones, as the sub-genre
        // does on the genre.
        for (const QString &edit : std::as_const(edits)) {
            editForm(ui, edit);
            if (QTest::currentTestFailed())
                return;
        }

        // The log goes to a fresh directory, so a text found in it later was written by this row
        // and isn't left over from another.
        QTemporaryDir logDir;
        QVERIFY(logDir.isValid());
        Logger::setFileName(logDir.filePath(QStringLiteral("editor.log")));
        Logger::setEnabled(true);
        QSignalSpy closing(editor, &ZelEditTagsWidget::dialogAboutToClose);
        ModalAnswerer answerer;
        // The answer has to be prepared before the click. The box is modal and runs inside the
        // click, so the code after the click is reached only when the box is closed.
        if (!answer.isEmpty())
            answerer.clickButton(answer);
        CacheFeed::Requests sent;
        QTest::mouseClick(ui->acceptButton, Qt::LeftButton);

        // The signal comes once for each click on Accept, also in the rows where the edit is
        // turned down and the editor stays open.
        QCOMPARE(closing.size(), 1);
        QStringList titles;
        // The titles are compared in order and in full, so a box too many fails the row just as a
        // missing one does.
        for (const ModalAnswerer::Seen &seen : answerer.seen()) {
            QVERIFY(!seen.unexpected);
            titles.append(seen.title);
        }
        QCOMPARE(titles, boxes);
        if (boxes.value(0) == QLatin1String("Warning"))
            QCOMPARE(answerer.seen().first().text, QStringLiteral("Title field cannot be empty."));
        // The combined album is the one typed, else the first track's.
        QString combined = library.albums.at(0).Name;
        for (const QString &edit : std::as_const(edits)) {
            if (edit.startsWith(QLatin1String("album=")))
                combined = edit.mid(6);
        }
        // Each track in these rows is on an album of its own, so the number of albums serves for
        // both counts. The directory named is that of the first track's album.
        if (boxes.value(0) == QLatin1String("Possible data corruption"))
            QCOMPARE(answerer.seen().first().text,
                QStringLiteral("There are %1 tracks in %2 albums will be combined into the one album: "
                               "\"%3\". All this tracks wiil be moved into the one directory: \"%4\". "
                               "Are you sure?")
                    .arg(albums.size())
                    .arg(albums.size())
                    .arg(combined, library.albums.at(0).Path));
        // An edit that wasn't applied leaves the editor open, so that what was typed isn't lost.
        QCOMPARE(editor->isVisible(), !applied);
        if (!logged.isEmpty()) {
            QFile log(Logger::fileName());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(QString::fromUtf8(log.readAll()).contains(logged), qPrintable(logged));
        }
        // This holds for refused edits as well: whichever way the click ended, the cursor must be
        // released.
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::TracksSubmiter));

        QList<ZelTaskPtr> updates;
        int covers = 0;
        for (const ZelTaskPtr &task : sent.all()) {
            if (task->taskType == ttUpdateTracks)
                updates.append(task);
            else if (task->taskType == ttSetCoverArt)
                ++covers;
        }
        // The number is checked before the first request is opened below, so the list can't be
        // empty there.
        QCOMPARE(updates.size(), applied ? 1 : 0);
        QCOMPARE(covers, coversSent);
        if (applied) {
            QByteArray payload = updates.first()->data();
            QDataStream stream(payload);
            stream.setVersion(ZEL_STREAM_VERSION);
            QList<ZelFullTrackInfo> records;
            stream >> records;
            QCOMPARE(records.size(), albums.size());
            for (const QString &check : std::as_const(expected)) {
                // The first colon and the first equals sign are the ones that count. In
                // "2:album=-1:Joined" they are at 1 and 7, which gives record 2, the field "album"
                // and the value "-1:Joined" with its own colon left in place.
                const int colon = int(check.indexOf(QLatin1Char(':')));
                const int equals = int(check.indexOf(QLatin1Char('=')));
                const int position = check.left(colon).toInt();
                const QString field = check.mid(colon + 1, equals - colon - 1);
                QCOMPARE(fieldOf(records.at(position), field), check.mid(equals + 1));
            }
        }

        // The lists that may have gained a typed name are asked again.
        editor->hide();
        // The next edit is made on a hidden editor, and a new recorder keeps its requests apart
        // from those of Accept. A list that isn't out of date must not be asked for, so an empty
        // expectation is a check too.
        CacheFeed::Requests next;
        page.edit({ page.rowOf(1, 2) });
        QList<int> asked;
        for (const ZelTaskPtr &task : next.all()) {
            if (task->taskType == ttGetDbItems)
                asked.append(int(Page::queryOf(task).type));
        }
        QCOMPARE(asked, askedNext);
    }

    void aRefusedEditStaysOpen_data()
    {
        QTest::addColumn<int>("trackCount");
        QTest::addColumn<int>("albums");
        QTest::addColumn<bool>("coverTooLarge");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        const QString tracks = QStringLiteral(
            "The 40 tracks are more than the server takes in one request, so nothing was changed. Select "
            "fewer tracks and try again.");
        QTest::newRow("refused edit, the tracks too many")
            << 40 << 1 << false << QStringLiteral("Too many tracks") << tracks;
        // With two albums there are two covers to send, and neither may leave ahead of the refused
        // edit.
        QTest::newRow("refused edit of two albums, the tracks too many")
            << 40 << 2 << false << QStringLiteral("Too many tracks") << tracks;
        // The edit of one track is small: the picture is what is too large.
        QTest::newRow("refused edit, the cover picture too large")
            << 1 << 1 << true << QStringLiteral("Cover picture too large")
            << QStringLiteral("The cover picture is larger than the server takes in one request, so nothing "
                              "was changed. Choose a smaller picture and try again.");
    }

    // An edit larger than the server takes in one request sends nothing, the
    // new cover included; the message names what was too large, and the
    // editor stays open with what was typed and the chosen cover, so that
    // the edit can be made again. Within the limit the covers go, ahead of
    // the edit as always, and the editor closes.
    void aRefusedEditStaysOpen()
    {
        QFETCH(int, trackCount);
        QFETCH(int, albums);
        QFETCH(bool, coverTooLarge);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QList<TrackOutline> outlines;
        // The tracks take turns on the albums: with two albums they lie on 1, 2, 1, 2 and so on;
        // with one album all lie on 1.
        for (int i = 0; i < trackCount; ++i)
            outlines.append({ QStringLiteral("Track %1").arg(i), 1 + i % albums, 1, i + 1 });
        Page page(libraryOf(outlines, albums));
        QVERIFY(showEditingAll(page));
        Ui_EditTagsWidget *ui = form(page);
        editForm(ui, QStringLiteral("year=1999"));
        if (coverTooLarge) {
            // A picture of noise, which no compression makes small.
            QImage picture(1024, 1024, QImage::Format_RGB32);
            // The seed is fixed, so each run draws the same picture and gets the same size. The
            // unsigned product wraps around, which is what makes the numbers jump about.
            quint32 seed = 7;
            for (int y = 0; y < picture.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    // The upper 24 bits of the number become the colour and the top byte is set to
                    // full opacity.
                    line[x] = 0xff000000u | (seed >> 8);
                }
            }
            QMimeData data;
            data.setHtml(QStringLiteral("<img>"));
            data.setImageData(picture);
            dropOn(ui->coverArtWidget, &data);
            QTRY_VERIFY_WITH_TIMEOUT(ui->coverArtWidget->isNewImage(), 15000);
        } else {
            editForm(ui, QStringLiteral("cover!"));
        }
        if (QTest::currentTestFailed())
            return;

        // A limit just under the picture's request, or one the picture's
        // request keeps well within and the edit of every track exceeds.
        ZelTaskManager::CoverArtRequest cover;
        // The request is built here just as for sending, but only to measure it. Its size depends
        // on the compressed picture, so the limit can't be a fixed number in the test.
        QVERIFY(ui->coverArtWidget->saveRequest(
            page.library.artists.first(), page.library.albums.first(), &cover));
        QByteArray picture;
        QDataStream stream(&picture, QIODevice::WriteOnly);
        stream.setVersion(ZEL_STREAM_VERSION);
        // The fields are written in the order of the real request, so that the byte count is that
        // of its payload. One byte less as the limit refuses the picture; 1024 more lets it pass
        // while forty track records don't fit.
        stream << cover.albumArtist << cover.album << cover.image;
        ZelTaskManager *tasks = ZelTaskManager::instance();
        const qint64 limit = tasks->payloadLimit();
        tasks->setPayloadLimit(coverTooLarge ? picture.size() - 1 : picture.size() + 1024);

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        CacheFeed::Requests sent;
        QTest::mouseClick(ui->acceptButton, Qt::LeftButton);
        // The manager is shared by all tests, so the limit is put back right after the click,
        // before a failing check can leave the test.
        tasks->setPayloadLimit(limit);
        // The requests are filtered anew at each call, because the recorder goes on collecting.
        // Only covers and edits matter here; other requests of the editor are left out.
        const auto changes = [&sent] {
            QList<int> types;
            for (const int type : sent.types()) {
                if (type == ttSetCoverArt || type == ttUpdateTracks)
                    types.append(type);
            }
            return types;
        };
        QCOMPARE(changes(), QList<int>());
        // The wait allows for a message that opens only after the click has returned.
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, title);
        QCOMPARE(answerer.seen().first().text, text);
        QVERIFY(page.editor->isVisible());
        QCOMPARE(ui->yearSpinBox->value(), 1999);
        QVERIFY(ui->coverArtWidget->isNewImage());
        QVERIFY(ui->acceptButton->isEnabled());

        // Made again within the limit, the same edit goes.
        QTest::mouseClick(ui->acceptButton, Qt::LeftButton);
        // The recorder still holds everything since the first click, so this also shows that the
        // refused attempt sent nothing. One cover goes for each album and then the edit: with two
        // albums the order is cover, cover, edit.
        QCOMPARE(changes(), QList<int>(albums, ttSetCoverArt) << ttUpdateTracks);
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(!page.editor->isVisible());
        QList<quint32> years;
        // The edit is the last request, as the comparison above has shown, so the last payload can
        // be read as track records.
        for (const ZelFullTrackInfo &track : CacheFeed::readPayload<QList<ZelFullTrackInfo>>(sent.last()))
            years.append(track.album.Year);
        QCOMPARE(years, QList<quint32>(trackCount, 1999));
    }

    // Each row opens the tracks (ids), takes the steps and confirms; it
    // checks the one update-tracks request ("track:field=value", see
    // fieldOf) and the covers sent ("album artist|album id:album").
    //
    // A step is an edit of the form (editForm) or: "lists" (the value lists
    // asked since the last such step answered, in the order asked;
    // "lists:reversed" with the genres in reverse order), "cancel", "open"
    // (the same tracks again), "open:ID" (another track), "changed:N" (the
    // tracks cache reports N changed tracks), "download" (a link dropped on
    // the cover field, its answer held back) and "finish" (the download,
    // given up by the field, answered all the same).
    void editKeepsWhatTheUserChose_data()
    {
        QTest::addColumn<QList<int>>("tracks");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("covers");

        // One artist and three empty slots. Several rows share it, because a field that fell back
        // to the first entry of its list would show "Ada Hale" here.
        const QString ternQuartet = QStringLiteral("0:artists=4:Tern Quartet,-1:,-1:,-1:");
        // One changed track is merged into the lists that are in use. The fields must go on
        // standing for their own records while entries are added around them.
        QTest::newRow("tracks changed while open")
            << QList<int> { 1 } << QStringList { "lists", "changed:1" }
            << QStringList { "0:genres=-1:Rock:-1", ternQuartet, "0:composer=2:C" } << QStringList();
        // The editor is closed while the lists are still on their way, and opened again before
        // they are answered. The fields must be filled from replies that come after the second
        // opening.
        QTest::newRow("reopened before the lists came")
            << QList<int> { 1 } << QStringList { "cancel", "open", "lists" }
            << QStringList { ternQuartet, "0:album=3:Live", "0:composer=2:C", "0:genres=-1:Rock:-1" }
            << QStringList();
        // 501 is just above the number that is still merged, so the lists are asked for anew and
        // refilled under the open form. The typed title has to survive that refill.
        QTest::newRow("title typed, then 501 tracks changed")
            << QList<int> { 1 } << QStringList { "lists", "title=X", "changed:501", "lists" }
            << QStringList { "0:title=X", ternQuartet, "0:album=3:Live" } << QStringList();
        // The order of a reply must not decide which genre a track shows: the entry has to be
        // found by its record and not by its position.
        QTest::newRow("genres sent in another order")
            << QList<int> { 1 } << QStringList { "lists:reversed" } << QStringList { "0:genres=-1:Rock:-1" }
            << QStringList();
        // The cover is filed under the album artist, "Pim Oster", not under the performer typed
        // after the picture was dropped.
        QTest::newRow("picture dropped, then the artist typed")
            << QList<int> { 1 } << QStringList { "lists", "cover!", "artist=Nell Vance" }
            << QStringList { "0:artists=-1:Nell Vance,-1:,-1:,-1:" } << QStringList { "Pim Oster|3:Live" };
        // The albums have the same name but are two records with two album artists, so the one
        // picture goes out twice, each time with its own artist and album id.
        QTest::newRow("picture dropped over two album artists")
            << QList<int> { 2, 3 } << QStringList { "lists", "cover!" }
            << QStringList { "0:album=1:Greatest Hits", "1:album=2:Greatest Hits", "0:albumArtist=1:Ada Hale",
                   "1:albumArtist=2:Bo Reed" }
            << QStringList { "Ada Hale|1:Greatest Hits", "Bo Reed|2:Greatest Hits" };
        // The first click puts the first track's album into the field and the second has to undo
        // it. Each track then keeps its own album, link and composer.
        QTest::newRow("compilation clicked twice")
            << QList<int> { 2, 3 } << QStringList { "lists", "compilation!", "compilation!" }
            << QStringList { "0:album=1:Greatest Hits", "1:album=2:Greatest Hits", "0:link=1", "1:link=2",
                   "0:composer=3:X", "1:composer=4:Y", "1:compilation=0" }
            << QStringList();
        // Both albums are compilations already, so the box starts checked. Only a click may merge
        // albums; a box left alone while the year changes must not.
        QTest::newRow("compilations left checked stay apart")
            << QList<int> { 4, 5 } << QStringList { "lists", "year=2001" }
            << QStringList { "0:album=4:Summer Mix", "1:album=5:Winter Mix", "1:link=5", "1:year=2001",
                   "1:compilation=1" }
            << QStringList();
        // Two albums bear the chosen name. It is sent with id -1 under the chosen album artist, so
        // the track isn't tied to the record of the other artist's album.
        QTest::newRow("album of that name of another album artist")
            << QList<int> { 1 } << QStringList { "lists", "albumArtist#Bo Reed", "album#Greatest Hits" }
            << QStringList { "0:album=-1:Greatest Hits", "0:albumArtist=2:Bo Reed" }
            << QStringList { "Bo Reed|-1:Greatest Hits" };
        QTest::newRow("album typed over two albums")
            << QList<int> { 2, 3 } << QStringList { "lists", "album=Joined" }
            << QStringList { "0:album=-1:Joined", "1:album=-1:Joined", "0:link=1", "1:link=2" }
            << QStringList();
        // The download belongs to an edit of track 1 that was given up. Its picture must not turn
        // up in the later edit of track 2, where it would be sent as that album's cover.
        QTest::newRow("download of an edit that was cancelled")
            << QList<int> { 1 } << QStringList { "lists", "download", "cancel", "open:2", "finish" }
            << QStringList { "0:title=Hit One", "0:album=1:Greatest Hits" } << QStringList();
    }

    void editKeepsWhatTheUserChose()
    {
        QFETCH(QList<int>, tracks);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, covers);

        Page page(namedLibrary());
        QVERIFY(page.show(ctAllTracks));
        const auto rowsOf = [&page](const QList<int> &ids) {
            QList<QModelIndex> rows;
            for (const int id : ids)
                rows.append(page.rowOf(id, 2));
            return rows;
        };
        QList<QModelIndex> rows = rowsOf(tracks);
        ZelEditTagsWidget *editor = page.editor.get();
        Ui_EditTagsWidget *ui = form(page);
        const QByteArray coverPath("/cover.png");
        LoopbackHttp web;
        // The server holds its answer to this path until it is released, so a test can close the
        // editor with the download still running.
        web.setHeld(coverPath, LoopbackHttp::answer("image/png", imageBytes(Qt::red, "PNG", 600, 600)));

        // The recorder is created before the editor is first opened, so the first "lists" step
        // also answers what that opening asked.
        CacheFeed::Requests asked;
        const auto open = [&] {
            page.edit(rows);
            editor->show();
        };
        open();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("lists"))) {
                // Only the replies are reversed: the caches were filled when the page was made and
                // keep their order.
                if (step.endsWith(QLatin1String(":reversed")))
                    std::reverse(page.library.genres.begin(), page.library.genres.end());
                page.answerLists(asked);
                // The mark keeps the next "lists" step from answering the same questions a second
                // time.
                asked.mark();
            } else if (step == QLatin1String("cancel")) {
                QTest::mouseClick(ui->cancelButton, Qt::LeftButton);
                QVERIFY(!editor->isVisible());
            } else if (step == QLatin1String("open")) {
                open();
            } else if (step.startsWith(QLatin1String("open:"))) {
                // The number after the colon replaces the tracks from here on, so the record count
                // at the end is checked against the tracks opened last.
                rows = rowsOf({ step.mid(5).toInt() });
                open();
            } else if (step.startsWith(QLatin1String("changed:"))) {
                // The number follows the eight characters of "changed:". The list repeats the
                // library's second track, "Hit One", which is enough because only the length
                // decides between merging and asking anew.
                editor->changeItems(QList<ZelTrack>(step.mid(8).toInt(), page.library.tracks.at(1)));
            } else if (step == QLatin1String("download")) {
                QMimeData data;
                data.setUrls({ QUrl(web.base() + QString::fromLatin1(coverPath)) });
                dropOn(ui->coverArtWidget, &data);
                // The step ends only when the request has reached the server, so a following
                // "cancel" really interrupts a running download.
                QTRY_COMPARE_WITH_TIMEOUT(web.heldCount(coverPath), 1, 15000);
            } else if (step == QLatin1String("finish")) {
                // The held request disappears once the field has closed its connection. Only then
                // is the answer let go, and the field must still not show a new picture.
                QTRY_COMPARE_WITH_TIMEOUT(web.heldNow(), 0, 15000);
                web.release(coverPath);
                QVERIFY(!ui->coverArtWidget->isNewImage());
            } else {
                editForm(ui, step);
            }
            if (QTest::currentTestFailed())
                return;
        }

        CacheFeed::Requests sent;
        QTest::mouseClick(ui->acceptButton, Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QList<ZelTaskPtr> updates;
        QStringList sentCovers;
        for (const ZelTaskPtr &task : sent.all()) {
            if (task->taskType == ttUpdateTracks) {
                updates.append(task);
            } else if (task->taskType == ttSetCoverArt) {
                // A cover request starts with the artist and the album. The picture behind them
                // isn't read, as the expectation names only whom the cover is for.
                QDataStream stream(task->payload());
                stream.setVersion(ZEL_STREAM_VERSION);
                ZelArtist artist;
                ZelAlbum album;
                stream >> artist >> album;
                sentCovers.append(QStringLiteral("%1|%2:%3").arg(artist.Name).arg(album.id).arg(album.Name));
            }
        }
        QCOMPARE(updates.size(), 1);
        QList<ZelFullTrackInfo> records = CacheFeed::readPayload<QList<ZelFullTrackInfo>>(updates.first());
        QCOMPARE(records.size(), rows.size());
        for (const QString &check : std::as_const(expected)) {
            // The check is cut up as in applyingEdits: at its first colon and its first equals
            // sign, so the value may hold colons.
            const int colon = int(check.indexOf(QLatin1Char(':')));
            const int equals = int(check.indexOf(QLatin1Char('=')));
            const int position = check.left(colon).toInt();
            const QString field = check.mid(colon + 1, equals - colon - 1);
            QCOMPARE(fieldOf(records.at(position), field), check.mid(equals + 1));
        }
        // The covers are compared in the order sent, and an empty expectation means that none may
        // go.
        QCOMPARE(sentCovers, covers);
    }

    // Numbers beyond what the form's boxes take for typing (track 99, disc
    // 9) are stored in files of box sets and long albums: an edit of another
    // field sends them as they are. Each row loads the tracks (all on album
    // 1, with the numbers given), types a year and checks the sent records.
    void numbersBeyondTheBoxesKept_data()
    {
        QTest::addColumn<int>("tracks");
        QTest::addColumn<quint32>("number");
        QTest::addColumn<quint32>("total");
        QTest::addColumn<quint32>("disc");
        QTest::addColumn<quint32>("discs");
        QTest::addColumn<QStringList>("expected");

        // Track 120 is above the 99 that can be typed. A box that cut its value to the range would
        // send 99 back, although the user changed only the year.
        QTest::newRow("track 120 of 150")
            << 1 << 120u << 150u << 1u << 1u
            << QStringList { QStringLiteral("0:number=120"), QStringLiteral("0:total=150"),
                   QStringLiteral("0:year=1999") };
        QTest::newRow("disc 12 of 14")
            << 1 << 1u << 10u << 12u << 14u
            << QStringList { QStringLiteral("0:disc=12"), QStringLiteral("0:discs=14"),
                   QStringLiteral("0:number=1"), QStringLiteral("0:total=10") };
        // Both tracks carry the same numbers, so the fields show common values rather than blanks
        // and have to go back whole to each track.
        QTest::newRow("two tracks of disc 12 of 14, 150 tracks")
            << 2 << 120u << 150u << 12u << 14u
            << QStringList { QStringLiteral("0:disc=12"), QStringLiteral("1:disc=12"),
                   QStringLiteral("0:discs=14"), QStringLiteral("1:discs=14"), QStringLiteral("0:total=150"),
                   QStringLiteral("1:total=150"), QStringLiteral("1:year=1999") };
    }

    void numbersBeyondTheBoxesKept()
    {
        QFETCH(int, tracks);
        QFETCH(quint32, number);
        QFETCH(quint32, total);
        QFETCH(quint32, disc);
        QFETCH(quint32, discs);
        QFETCH(QStringList, expected);

        QList<TrackOutline> outlines;
        for (int i = 0; i < tracks; ++i)
            outlines.append({ QStringLiteral("Track %1").arg(i), 1, 1, 1, { 1 } });
        TracksFeed::Library library = libraryOf(outlines, 1);
        // The numbers are set on the finished library, over those of the outline, for every track
        // alike.
        for (ZelTrack &track : library.tracks) {
            track.TrackNumber = number;
            track.DiscNumber = disc;
        }
        library.albums[0].TracksTotal = total;
        library.albums[0].DiscsTotal = discs;
        Page page(library);
        QVERIFY(showEditingAll(page));
        Ui_EditTagsWidget *ui = form(page);
        editForm(ui, QStringLiteral("year=1999"));

        CacheFeed::Requests sent;
        QTest::mouseClick(ui->acceptButton, Qt::LeftButton);
        QVERIFY(!page.editor->isVisible());
        const QList<QList<ZelFullTrackInfo>> edits = sentEdits(sent);
        QCOMPARE(edits.size(), 1);
        const QList<ZelFullTrackInfo> &records = edits.first();
        QCOMPARE(records.size(), tracks);
        for (const QString &check : std::as_const(expected)) {
            const int colon = int(check.indexOf(QLatin1Char(':')));
            const int equals = int(check.indexOf(QLatin1Char('=')));
            const QString field = check.mid(colon + 1, equals - colon - 1);
            QCOMPARE(fieldOf(records.at(check.left(colon).toInt()), field), check.mid(equals + 1));
        }
    }

    // A number the user deletes from its box, then Accept clicked: the
    // track goes out without that number (0, shown blank), not with the
    // number the box held before.
    void deletedNumberIsCleared_data()
    {
        // The first column is the object name of the box, by which the form is searched; the
        // second is the name that fieldOf knows.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("field");
        QTest::newRow("year") << QStringLiteral("yearSpinBox") << QStringLiteral("year");
        QTest::newRow("tracks total") << QStringLiteral("tracksTotalSpinBox") << QStringLiteral("total");
        QTest::newRow("disc") << QStringLiteral("discNumberSpinBox") << QStringLiteral("disc");
    }

    void deletedNumberIsCleared()
    {
        QFETCH(QString, box);
        QFETCH(QString, field);
        TracksFeed::Library library = libraryOf({ { QStringLiteral("Track"), 1, 1, 1, { 1 } } }, 1);
        // All numbers start above 0, so a 0 in the sent record can only come from the deletion.
        library.tracks[0].TrackNumber = 3;
        library.tracks[0].DiscNumber = 1;
        library.albums[0].Year = 1999;
        library.albums[0].TracksTotal = 10;
        library.albums[0].DiscsTotal = 2;
        Page page(library);
        QVERIFY(page.show(ctAllTracks));
        editAll(page);
        Ui_EditTagsWidget *ui = form(page);
        page.editor->show();
        // The editor has to be the active window for the box to get the focus in earnest, since
        // part of the behaviour under test lies in how the box treats its text when the user moves
        // on.
        page.editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.editor.get()));

        auto *spin = page.editor->findChild<QSpinBox *>(box);
        QVERIFY(spin);
        QVERIFY(spin->value() > 0);
        QLineEdit *line = spin->findChild<QLineEdit *>();
        QVERIFY(line);
        // The text is deleted and nothing interprets it here. A spin box normally puts its
        // previous value back when it finds its text empty, so the old number would be sent if the
        // editor didn't take care of this case.
        spin->setFocus();
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(line, Qt::Key_Delete);
        QCOMPARE(line->text(), QString());

        CacheFeed::Requests sent;
        QTest::mouseClick(ui->acceptButton, Qt::LeftButton);
        QVERIFY(!page.editor->isVisible());
        const QList<QList<ZelFullTrackInfo>> edits = sentEdits(sent);
        QCOMPARE(edits.size(), 1);
        const QList<ZelFullTrackInfo> &records = edits.first();
        QCOMPARE(records.size(), 1);
        QCOMPARE(fieldOf(records.first(), field), QStringLiteral("0"));
    }

    // Escape closes the editor as Cancel does, also while it waits for the
    // lists.
    void escapeIsCancel()
    {
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        page.edit({ page.rowOf(1, 2) });
        ZelEditTagsWidget *editor = page.editor.get();
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QVERIFY(waitCursorShownFor(ZelWaitCursor::TagsEditor));
        // Accept is closed to the user while the lists are missing, but leaving must still be
        // possible.
        QVERIFY(!form(page)->acceptButton->isEnabled());
        QSignalSpy closing(editor, &ZelEditTagsWidget::dialogAboutToClose);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!editor->isVisible());
        QCOMPARE(closing.size(), 1);
        QVERIFY(!waitCursorShownFor(ZelWaitCursor::TagsEditor));
    }

    // A stored cover under 512 pixels is shown without the size warning:
    // its reply must not hold back the replies queued after it.
    void smallStoredCoverOpensNoWarning()
    {
        // The warning is switched on for this test; with the setting off, no box would open
        // whatever the editor did.
        ZelSettings::setCoverArtSizeWarning(true);
        Page page(twoTracks());
        QVERIFY(page.show(ctAllTracks));
        CacheFeed::Requests requests;
        page.edit({ page.rowOf(1, 2) });
        page.answerLists(requests);
        QVERIFY(requests.types().contains(ttGetCoverArt));

        ModalAnswerer answerer;
        ReplyCounter progress;
        QImage cover(300, 300, QImage::Format_RGB32);
        cover.fill(Qt::green);
        // The replies go through the executer's queue instead of being handed straight to the
        // listener, because the test is about one reply holding up the next. The task is given to
        // the executer and not deleted here.
        const auto queueReply = [](qint64 listener, int type, const QByteArray &payload) {
            auto *task = new ZelTask;
            task->taskType = type;
            task->listenerId = listener;
            task->status = ZelTask::tsReplyCopy;
            task->setData(payload);
            ZelTaskExecuter::instance()->addResponse(task);
        };
        // The cover is queued first and the progress reply second. A message box opened for the
        // cover would keep the second one waiting, and the counter would stay at 0 until the time
        // ran out.
        queueReply(page.editor->listenerId(), ttGetCoverArt, CacheFeed::payloadOf(cover));
        queueReply(progress.listenerId(), ttListenProgress, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(progress.received, 1, 15000);
        QVERIFY(answerer.seen().isEmpty());
        // The 300-pixel picture is shown scaled down to 200 by 200, which proves that the cover
        // was taken and not just dropped without a warning.
        QCOMPARE(form(page)->coverArtWidget->findChild<QLabel *>(QStringLiteral("artLabel"))->pixmap().size(),
            QSize(200, 200));
    }

    void namesAlikeKeepTheirRecords_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("id");

        // The entries around the pair are tested too: when two records share one entry, positions
        // in the box and in the record list no longer agree, and "Zed" is the third entry but the
        // fourth record.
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
        // The two records of one name are next to each other, with the higher id first, so the
        // order of the list and the order of the ids give different answers.
        const QList<ZelArtist> artists { ZelArtist(1, QStringLiteral("Alpha")),
            ZelArtist(3, QStringLiteral("Same")), ZelArtist(2, QStringLiteral("Same")),
            ZelArtist(4, QStringLiteral("Zed")) };
        CacheFeed::deliver(*page.editor, ttGetDbItems,
            CacheFeed::payloadOf(ZelDbItemsQuery(ctArtists, ZelLibrary(), true), artists));
        QComboBox *box = form(page)->artistComboBox;
        // Four records make three entries, as both named "Same" share one.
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
        // Either record of the pair has to lead to the shared entry, whichever of them the entry
        // itself stands for.
        page.editor->selectComboboxItemById(box, 2, page.editor->m_artists);
        QCOMPARE(box->currentText(), QStringLiteral("Same"));
        // A typed name is a new record.
        box->setEditText(QStringLiteral("Typed"));
        // True means a new record. The list is filled afresh by the call, so its first element is
        // the typed name and no longer the artist chosen before.
        QVERIFY(page.editor->recordsFromCombobox(chosen, box, page.editor->m_artists, true));
        QCOMPARE(chosen.first().id, qint64(-1));
    }
};

// The macro creates the QApplication that the widgets need and runs the private slots as tests.
// The class has Q_OBJECT and is declared in a source file, so its moc output is included below it.
QTEST_MAIN(TestEditTagsWidget)
#include "tst_edittagswidget.moc"
