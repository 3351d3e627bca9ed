// Editing playlists and stations through the category tree model: drops,
// the page's "Add to Playlist", the name dialog and the deletion boxes
// (answered by ModalAnswerer), read back as the requests the caches queue.

#include "appstoredir.h"
#include "categorypagefixture.h"
#include "modalanswerer.h"
#include "zeltasktype.h"
#include "zeltrackcategorytreemodel.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace CategoryPageFixture;
using namespace TrackTreeFixture;
using CacheFeed::deliver;
using CacheFeed::readPayload;
using CacheFeed::Requests;

namespace {

// The caller owns the data and passes only a raw pointer to the model, so it has to be kept in a
// variable for as long as the model may read it.
std::unique_ptr<QMimeData> dragData(const QString &format, const QByteArray &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(format, text);
    return data;
}

// The playlists sent, each with whether the reply is wanted.
struct Sent
{
    // The two lists run in parallel: the entry at a position in withReply belongs to the playlist
    // at the same position.
    QList<ZelPlaylist> playlists;
    QList<bool> withReply;
};

// Keeps the order of the queue and passes over other request types, so first() and last() tell
// which of two playlists was sent earlier.
Sent sentPlaylists(const Requests &requests)
{
    Sent sent;
    for (const ZelTaskPtr &task : requests.all()) {
        if (task->taskType != ttUpdatePlaylist)
            continue;
        sent.playlists.append(readPayload<ZelPlaylist>(task));
        // A listenerId of -1 means that nobody waits for the reply.
        sent.withReply.append(task->listenerId != -1);
    }
    return sent;
}

} // namespace

// Most tests call the model directly, without a view, and compare the queued requests with the
// fixture's playlists: A with id 1 and the tracks 1, 2, 3, and B with id 2 and the track 3. Where
// a dialog is expected, its answer is queued before the call that opens it.
class TestCategoryTreeEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    // Runs before every test and every data row. The list is static and shared by all models, so
    // ids left behind by a failed test would otherwise end up in the next one.
    void init() { ZelTrackCategoryTreeModel::pendingDropIds.clear(); }

    void tracksDroppedOnPlaylistsMakeANewPlaylist()
    {
        Page page;
        ModalAnswerer answerer;
        // A value the dialog cannot open with, so that the empty text expected below proves the
        // handler really wrote it.
        QString openedWith = "unset";
        bool stayedOpen = false;
        // The empty name is tried first and must be refused with the dialog still open, which
        // stayedOpen records; "Road" is then accepted.
        answerer.handle(typeNames({ "", "Road" }, &openedWith, &stayedOpen));
        Requests requests;
        const auto data = dragData("__internal/rows", "2,1");
        // Row and column -1 with a valid parent is Qt's way of saying that the drop landed on the
        // item itself and not between its children.
        QVERIFY(page.model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, page.playlistsRow()));
        // The dialog opens from the event loop, once the drop has returned.
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(openedWith, QString());
        QVERIFY(stayedOpen);
        const Sent sent = sentPlaylists(requests);
        QCOMPARE(sent.playlists.size(), 1);
        QCOMPARE(sent.playlists.first().id, qint64(-1));
        QCOMPARE(sent.playlists.first().Name, QString("Road"));
        // The tracks keep the order of the dragged text, 2 before 1; they are not sorted.
        QCOMPARE(entryIds(sent.playlists.first()), (QList<qint64> { 2, 1 }));
    }

    void dropsOnAPlaylist_data()
    {
        QTest::addColumn<qint64>("shown"); // the playlist the page shows, -1 none
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("copyOnDrop");
        QTest::addColumn<QList<qint64>>("target"); // B's entries sent, with a reply
        QTest::addColumn<QList<qint64>>("source"); // A's entries sent without one; empty: A not sent

        const int move = Qt::MoveAction;
        const int copy = Qt::CopyAction;
        // An empty source list stands for "A is not sent at all", not for an A left without
        // entries.
        const QList<qint64> none;
        // The numbers under "__internal/rows" are track ids. B holds 3 already and becomes 3, 3,
        // so duplicates are kept.
        QTest::newRow("track already there is added again")
            << qint64(-1) << "__internal/rows" << QByteArray("3") << move << false << QList<qint64> { 3, 3 }
            << none;
        // The first number of "__internal/plItemNumbers" is the playlist's id, the rest are
        // positions in it. "1,0,1" is playlist 1, positions 0 and 1, thus the tracks 1 and 2: B
        // becomes 3, 1, 2 and A keeps only 3.
        QTest::newRow("entries moved from the shown playlist")
            << qint64(1) << "__internal/plItemNumbers" << QByteArray("1,0,1") << move << false
            << QList<qint64> { 3, 1, 2 } << QList<qint64> { 3 };
        QTest::newRow("entries copied with the copy action")
            << qint64(1) << "__internal/plItemNumbers" << QByteArray("1,0,1") << copy << false
            << QList<qint64> { 3, 1, 2 } << none;
        // The action is a move here, yet A is left alone: the copy-on-drop switch wins over the
        // action.
        QTest::newRow("entries copied with copy on drop")
            << qint64(1) << "__internal/plItemNumbers" << QByteArray("1,0,1") << move << true
            << QList<qint64> { 3, 1, 2 } << none;
        // A paste: the user made the target current after copying; the
        // entries come from the playlist the data names.
        QTest::newRow("entries of another playlist pasted on the current one")
            << qint64(2) << "__internal/plItemNumbers" << QByteArray("1,0,1") << copy << false
            << QList<qint64> { 3, 1, 2 } << none;
        // The page shows B, but the entries are taken out of A, since the id in the data and not
        // the shown playlist decides the source.
        QTest::newRow("entries of another playlist cut and pasted on the current one")
            << qint64(2) << "__internal/plItemNumbers" << QByteArray("1,0,1") << move << false
            << QList<qint64> { 3, 1, 2 } << QList<qint64> { 3 };
        // Tracks given by id belong to no playlist position, so even a move takes nothing away
        // from the shown playlist A.
        QTest::newRow("tracks moved from another category stay")
            << qint64(1) << "__internal/rows" << QByteArray("1") << move << false << QList<qint64> { 3, 1 }
            << none;
    }

    void dropsOnAPlaylist()
    {
        QFETCH(qint64, shown);
        QFETCH(QString, format);
        QFETCH(QByteArray, text);
        QFETCH(int, action);
        QFETCH(bool, copyOnDrop);
        QFETCH(QList<qint64>, target);
        QFETCH(QList<qint64>, source);

        Page page;
        if (shown != -1)
            page.show(shown);
        // With an invalid index this role sets the model's copy-on-drop switch; no item gets a
        // name.
        QVERIFY(page.model->setData(QModelIndex(), copyOnDrop, ZelTrackCategoryTreeModel::RoleName));
        Requests requests;
        const auto data = dragData(format, text);
        QVERIFY(page.model->dropMimeData(data.get(), Qt::DropAction(action), -1, -1, page.playlistRow(2)));

        const Sent sent = sentPlaylists(requests);
        // A move sends two playlists, the shortened source and the grown target; a copy sends the
        // target alone.
        QCOMPARE(sent.playlists.size(), source.isEmpty() ? 1 : 2);
        if (!source.isEmpty()) {
            // The source goes out before the target and without a listener, so only the target's
            // update brings back a reply.
            QCOMPARE(sent.playlists.first().id, qint64(1));
            QCOMPARE(entryIds(sent.playlists.first()), source);
            QVERIFY(!sent.withReply.first());
        }
        QCOMPARE(sent.playlists.last().id, qint64(2));
        QCOMPARE(entryIds(sent.playlists.last()), target);
        QVERIFY(sent.withReply.last());
        // Pending ids are for playlists still waiting for a name; a drop on an existing one must
        // leave none behind.
        QVERIFY(ZelTrackCategoryTreeModel::pendingDropIds.isEmpty());
    }

    void pasteOnTheShownPlaylist_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<qint64>>("entries"); // empty: nothing changes

        // "1,0" is position 0 of playlist 1, dropped on playlist 1 itself. Despite the move action
        // nothing is removed, doubled or reordered.
        QTest::newRow("its own entries stay")
            << "__internal/plItemNumbers" << QByteArray("1,0") << QList<qint64>();
        // Track 2 goes to the end although A has it already: 1, 2, 3 becomes 1, 2, 3, 2.
        QTest::newRow("tracks are appended")
            << "__internal/rows" << QByteArray("2") << QList<qint64> { 1, 2, 3, 2 };
    }

    void pasteOnTheShownPlaylist()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, text);
        QFETCH(QList<qint64>, entries);

        Page page;
        page.show(1);
        Requests requests;
        const auto data = dragData(format, text);
        QVERIFY(page.model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, page.playlistRow(1)));
        const Sent sent = sentPlaylists(requests);
        // The playlist is sent once in both cases, also when its entries have not changed.
        QCOMPARE(sent.playlists.size(), 1);
        const QList<qint64> unchanged { 1, 2, 3 };
        QCOMPARE(entryIds(sent.playlists.first()), entries.isEmpty() ? unchanged : entries);
    }

    void addToPlaylistFromAPlaylistPageCopies()
    {
        Page page;
        page.show(1);
        Requests requests;
        // Playlist 1, positions 1 and 2, which are the tracks 2 and 3. Added to B's 3 they give 3,
        // 2, 3.
        const auto data = dragData("__internal/plItemNumbers", "1,1,2");
        page.model->addTracksToPlaylist(data.get(), 2);
        const Sent sent = sentPlaylists(requests);
        QCOMPARE(sent.playlists.size(), 1);
        QCOMPARE(sent.playlists.first().id, qint64(2));
        QCOMPARE(entryIds(sent.playlists.first()), (QList<qint64> { 3, 2, 3 }));
        // Looks into the cache as well, since A could have been changed there without a request
        // being sent.
        QCOMPARE(entryIds(page.caches.playlists.getPlaylist(1)), (QList<qint64> { 1, 2, 3 }));
    }

    void playQueueClipboardAddsNothing()
    {
        Page page;
        Requests requests;
        const auto data = dragData("__internal/playingQueueNumbers", "0,1");
        // The play queue's format is refused even on a playlist that takes tracks and playlist
        // entries.
        QVERIFY(!page.model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, page.playlistRow(2)));
        page.model->addTracksToPlaylist(data.get(), 2);
        // Sending B again is allowed as long as it still holds just its track 3; with nothing sent
        // the loop has nothing to check.
        for (const ZelPlaylist &playlist : sentPlaylists(requests).playlists)
            QCOMPARE(entryIds(playlist), QList<qint64> { 3 });
        QVERIFY(ZelTrackCategoryTreeModel::pendingDropIds.isEmpty());
    }

    void cancelledNameTakesNoItemsIntoTheNextPlaylist()
    {
        Page page;
        ModalAnswerer answerer;
        answerer.handle(cancelName());
        const auto data = dragData("__internal/rows", "1,2");
        // The drop reports success although the name is cancelled later, because it returns before
        // the dialog is asked.
        QVERIFY(page.model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, page.playlistsRow()));
        QVERIFY(answerer.waitForAnswered(1));
        // Cancelling has to drop the waiting ids 1 and 2; otherwise they would become the entries
        // of "Fresh" below.
        QVERIFY(ZelTrackCategoryTreeModel::pendingDropIds.isEmpty());

        QString openedWith;
        answerer.handle(typeNames({ "Fresh" }, &openedWith));
        Requests requests;
        page.model->addNewPlaylist();
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(answerer.unexpectedCount(), 0);
        // This way in suggests a name, whereas the dialog after a drop opens empty.
        QCOMPARE(openedWith, QString("New Playlist"));
        const Sent sent = sentPlaylists(requests);
        QCOMPARE(sent.playlists.size(), 1);
        QCOMPARE(sent.playlists.first().Name, QString("Fresh"));
        QVERIFY(sent.playlists.first().entries.isEmpty());
    }

    void renameKeepsThePlaylistFile()
    {
        Page page({ playlistOf(1, "A", { 1 }, "/music/lists/a.m3u") });
        ModalAnswerer answerer;
        QString openedWith;
        answerer.handle(typeNames({ "Trip" }, &openedWith));
        Requests requests;
        // The value carries the id to act on. The same role opens the name dialog on a playlist
        // and the station editor on the Radios row, so the row's kind decides.
        QVERIFY(page.model->setData(page.playlistRow(1), qint64(1), 33));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(openedWith, QString("A"));
        const Sent sent = sentPlaylists(requests);
        QCOMPARE(sent.playlists.size(), 1);
        QCOMPARE(sent.playlists.first().id, qint64(1));
        QCOMPARE(sent.playlists.first().Name, QString("Trip"));
        // The whole playlist is sent, not just its name, so the file name and the entries have to
        // travel along unchanged or the update would lose them.
        QCOMPARE(sent.playlists.first().FileName, QString("/music/lists/a.m3u"));
        QCOMPARE(entryIds(sent.playlists.first()), QList<qint64> { 1 });
    }

    void deletingAPlaylistAsks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("buttons");
        // One number holds two facts: -1 for no request, 0 for a removal that keeps the file, 1
        // for one that deletes it too.
        QTest::addColumn<int>("removed"); // -1 nothing sent, else the delete-file flag

        const QStringList three { "Cancel", "From the Corvane", "From the disk" }; // sorted
        QTest::newRow("with file, cancel") << "/m/a.m3u"
                                           << "Cancel" << three << -1;
        QTest::newRow("with file, from the library") << "/m/a.m3u"
                                                     << "From the Corvane" << three << 0;
        QTest::newRow("with file, from the disk") << "/m/a.m3u"
                                                  << "From the disk" << three << 1;
        // Without a file there is no choice of where to delete from. The empty button list means
        // that the labels are not compared in these rows.
        QTest::newRow("without file, ok") << ""
                                          << "OK" << QStringList() << 0;
        QTest::newRow("without file, cancel") << ""
                                              << "Cancel" << QStringList() << -1;
    }

    void deletingAPlaylistAsks()
    {
        QFETCH(QString, file);
        QFETCH(QString, answer);
        QFETCH(QStringList, buttons);
        QFETCH(int, removed);

        Page page({ playlistOf(1, "A", { 1 }, file) });
        ModalAnswerer answerer;
        answerer.clickButton(answer);
        Requests requests;
        // Setting RoleId does not change an id: it asks whether to delete the playlist whose id is
        // the value.
        QVERIFY(page.model->setData(page.playlistRow(1), qint64(1), ZelTrackCategoryTreeModel::RoleId));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QString("Delete playlist"));
        QCOMPARE(answerer.seen().first().text, QString("Do you really want to delete the playlist \"A\"?"));
        if (!buttons.isEmpty()) {
            // The box lays its buttons out by role, as the style wants.
            QStringList shown = answerer.seen().first().buttons;
            // Sorting makes the comparison independent of the platform's button order; the
            // expected list is written in sorted order for this.
            shown.sort();
            QCOMPARE(shown, buttons);
        }
        if (removed == -1) {
            QVERIFY(requests.all().isEmpty());
            // Leaves before requests.last(), which needs at least one request.
            return;
        }
        QCOMPARE(requests.types(), QList<int> { ttRemovePlaylist });
        // The payload is the id followed by the delete-file flag, and has to be read in that order
        // with the writer's stream version.
        QDataStream in(requests.last()->payload());
        in.setVersion(ZEL_STREAM_VERSION);
        qint64 id = 0;
        bool deleteFile = false;
        in >> id >> deleteFile;
        QCOMPARE(id, qint64(1));
        QCOMPARE(int(deleteFile), removed);
    }

    void deletingAStationAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ok") << "OK" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }

    void deletingAStationAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, removed);

        Page page({}, { station(3, "Harbour", "http://h.invalid/") });
        ModalAnswerer answerer;
        answerer.clickButton(answer);
        Requests requests;
        // Stations have no rows of their own here: the Radios row says what kind of item is meant,
        // and the value 3 says which station.
        QVERIFY(page.model->setData(page.model->index(2, 0), qint64(3), ZelTrackCategoryTreeModel::RoleId));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().first().title, QString("Delete radio"));
        QCOMPARE(answerer.seen().first().text, QString("Do you really want to delete this radio?"));
        // Cancel must queue nothing at all, so the whole list is compared and not just the count
        // of removals.
        QCOMPARE(requests.types(), removed ? QList<int> { ttRemoveRadio } : QList<int>());
        if (removed)
            QCOMPARE(readPayload<qint64>(requests.last()), qint64(3));
    }

    void radioCheck_data()
    {
        QTest::addColumn<ZelRadio>("radio");
        QTest::addColumn<QString>("warning"); // empty: accepted

        // The id -1 marks a new station; only for those is a title already in use refused.
        QTest::newRow("new with a taken title")
            << station(-1, "Harbour", "http://a.invalid/x") << "Radio with same name already exists";
        // Titles are compared with regard to case, so "harbour" may stand beside "Harbour".
        QTest::newRow("title differs in case") << station(-1, "harbour", "http://a.invalid/x") << "";
        // Any id other than -1 counts as an edited station, and the title check is passed over
        // even though station 3 has the same title.
        QTest::newRow("edited station may share a title")
            << station(9, "Harbour", "http://a.invalid/x") << "";
        // With both fields blank only the title is asked for, so the title is checked before the
        // url. Fields holding just spaces count as blank.
        QTest::newRow("no title, no url") << station(-1, "  ", "") << "Please, set title";
        QTest::newRow("no url") << station(-1, "Fresh", " ") << "Please, set url";
    }

    void radioCheck()
    {
        QFETCH(ZelRadio, radio);
        QFETCH(QString, warning);

        Page page({}, { station(3, "Harbour", "http://h.invalid/") });
        ModalAnswerer answerer;
        if (!warning.isEmpty())
            answerer.clickButton("OK");
        Requests requests;
        // Spaces around the title must not hide a duplicate: "  Harbour " still has to clash with
        // "Harbour". An accepted title is sent trimmed.
        radio.Title = QStringLiteral("  ") + radio.Title + QStringLiteral(" ");
        // The call does more than check: a station that passes is also queued for storing, as the
        // ttUpdateRadio below shows.
        QCOMPARE(page.model->validateRadio(radio), warning.isEmpty());
        QCOMPARE(answerer.unexpectedCount(), 0);
        if (!warning.isEmpty()) {
            // Shown without waiting: the check runs inside the editor's button.
            QVERIFY(answerer.waitForAnswered(1));
            QCOMPARE(answerer.unexpectedCount(), 0);
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().first().title, QString("Warning"));
            QCOMPARE(answerer.seen().first().text, warning);
            QVERIFY(requests.all().isEmpty());
            return;
        }
        QCOMPARE(requests.types(), QList<int> { ttUpdateRadio });
        const ZelRadio sentRadio = readPayload<ZelRadio>(requests.last());
        QCOMPARE(sentRadio.Title, radio.Title.trimmed());
    }

    void radioEditorStoresCheckedStations_data()
    {
        QTest::addColumn<bool>("fromRadiosRow"); // else the page's "new station"
        QTest::newRow("edit on Radios") << true;
        QTest::newRow("new station") << false;
    }

    void radioEditorStoresCheckedStations()
    {
        QFETCH(bool, fromRadiosRow);

        Page page({}, { station(3, "Harbour", "http://h.invalid/") });
        ModalAnswerer answerer;
        QStringList titlesOpened;
        // The handler runs later, inside waitForAnswered(), and writes to titlesOpened by
        // reference, so that list has to live until then. A QVERIFY in here returns from the
        // lambda only, not from the test.
        answerer.handle([&](QWidget *window) {
            // The fields are found by object name; renaming them in the editor makes these lookups
            // return null.
            auto *title = window->findChild<QLineEdit *>(QStringLiteral("titleLineEdit"));
            auto *url = window->findChild<QLineEdit *>(QStringLiteral("urlLineEdit"));
            auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
            QVERIFY(title && url && accept);
            titlesOpened.append(title->text());
            title->setText(QStringLiteral("Harbour"));
            url->setText(QStringLiteral("http://other.invalid/"));
            accept->click(); // the taken title is refused with a warning
            // The refusal keeps the editor open with its fields, and the warning does not block,
            // so this handler can go on to correct the title.
            QVERIFY(window->isVisible());
            title->setText(QStringLiteral("Lighthouse"));
            accept->click();
        });
        // Queued second because the warning is the second window to show; seen() below relies on
        // the same order, with the editor at 0 and the warning at 1.
        answerer.clickButton(QStringLiteral("OK"));
        Requests requests;
        if (fromRadiosRow)
            QVERIFY(page.model->setData(page.model->index(2, 0), qint64(-1), 33));
        else
            page.model->addNewRadio();
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(answerer.unexpectedCount(), 0);
        // One empty title means that the editor opened once and blank, even when asked for on the
        // Radios row while a station exists.
        QCOMPARE(titlesOpened, QStringList { QString() });
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).text, QString("Radio with same name already exists"));
        // The refused attempt must not have been stored, so two clicks on the accept button give
        // one update.
        QCOMPARE(requests.types().count(ttUpdateRadio), 1);
        const ZelRadio sent = readPayload<ZelRadio>(requests.all().last());
        QCOMPARE(sent.id, qint64(-1));
        QCOMPARE(sent.Title, QString("Lighthouse"));
        QCOMPARE(sent.Url, QString("http://other.invalid/"));
    }

    void dragsPlaylistsAndChecksDropTargets()
    {
        Page page;
        // mimeData() hands over a new object that the caller has to delete, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(page.model->mimeData({ page.playlistRow(2) }));
        QCOMPARE(data->data("__internal/playlist"), QByteArray("2"));
        // A category gives data without formats, not a null pointer, so the result can be used
        // without a check.
        std::unique_ptr<QMimeData> nothing(page.model->mimeData({ page.model->index(1, 0) }));
        QVERIFY(nothing->formats().isEmpty());

        // The drop check follows the item of the latest flags query.
        page.model->flags(page.model->index(1, 0));
        // With an invalid index this role is a question: may the dragged item be dropped here? The
        // same value gets false after flags() on Artists and true after flags() on B, so the flags
        // query has to come just before it.
        QVERIFY(!page.model->setData(QModelIndex(), qint64(1), ZelTrackCategoryTreeModel::RoleType));
        page.model->flags(page.playlistRow(2));
        QVERIFY(page.model->setData(QModelIndex(), qint64(1), ZelTrackCategoryTreeModel::RoleType));
        QVERIFY(!page.model->setData(QModelIndex(), qint64(999), ZelTrackCategoryTreeModel::RoleType));
        const auto tracks = dragData("__internal/rows", "1");
        // Track drops need a fitting target: both Artists and the empty area, given as an invalid
        // index, turn them away.
        QVERIFY(!page.model->dropMimeData(tracks.get(), Qt::CopyAction, -1, -1, page.model->index(1, 0)));
        QVERIFY(!page.model->dropMimeData(tracks.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    }
};

// The tests need a QApplication, since they open real dialogs and message boxes.
QTEST_MAIN(TestCategoryTreeEditing)
#include "tst_categorytreeediting.moc"
