// The category tree view driven through real mouse, key and drag events on
// a page's category model; its dialogs and boxes answered by ModalAnswerer.

#include "appstoredir.h"
#include "categorypagefixture.h"
#include "modalanswerer.h"
#include "windowshowwatcher.h"

#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace CategoryPageFixture;
using CacheFeed::Requests;

namespace {

// The texts of the entries of the next popup menu, which is then closed, or
// "<none>" when no menu showed while the event ran.
class MenuWatcher : public QObject
{
public:
    // The filter sits on the application object, so it sees the events of every widget and catches
    // a menu the view makes for itself, which the test has no pointer to.
    MenuWatcher() { qApp->installEventFilter(this); }
    ~MenuWatcher() override { qApp->removeEventFilter(this); }

    // The starting value stays when no menu shows. A menu without entries would leave an empty
    // list instead, so the two cases can be told apart.
    QStringList texts { QStringLiteral("<none>") };
    // The entry to trigger, or empty to close the menu.
    QString choose;

protected:
    // Notes the entries while the menu is being shown and leaves the choosing to a later call,
    // because the menu is not yet ready for keys during its own show event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *menu = qobject_cast<QMenu *>(watched)) {
                texts.clear();
                for (QAction *action : menu->actions())
                    texts.append(action->text());
                // The zero timer fires from the next event loop that runs. With the menu as
                // context object the call is dropped if the menu is destroyed first. The lambda
                // also uses this watcher, which therefore has to outlive the open menu.
                QTimer::singleShot(0, menu, [menu, this] {
                    for (QAction *action : menu->actions()) {
                        // Texts are compared with their mnemonic mark, so choose has to be "&Add
                        // Playlist" and not "Add Playlist".
                        if (action->text() == choose) {
                            // Return acts on the active entry, so the entry is made active first.
                            // The menu then closes by itself, which is why the lambda returns
                            // before close().
                            menu->setActiveAction(action);
                            QTest::keyClick(menu, Qt::Key_Return);
                            return;
                        }
                    }
                    menu->close();
                });
            }
        }
        // False lets the show event go on to the menu; true would swallow it.
        return false;
    }
};

// The point is in viewport coordinates, so events made with it go to view.viewport() and not to
// the view. The row must be laid out: under a collapsed parent visualRect() is empty and its
// centre hits nothing useful.
QPoint centreOf(const QTreeView &view, const QModelIndex &index)
{
    return view.visualRect(index).center();
}

} // namespace

// Each test builds a Page of its own, so selection, expansion and playlists do not carry over. The
// usual path is to queue the answers, send the event to the view, wait for the dialogs, then read
// the queued requests.
class TestCategoriesTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder is set first, since mkpath() below reads it back through appStoreDir(), and
        // the task manager is first asked for once the folder exists.
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    void rightClickOffersWhatFitsTheRow_data()
    {
        QTest::addColumn<int>("topRow"); // Playlists, Artists, Radios
        QTest::addColumn<int>("childRow"); // -1: the category itself
        QTest::addColumn<QStringList>("entries");

        // The rows are the fixture's fixed order: 0 Playlists, 1 Artists, 2 Radios. A childRow of
        // 0 under topRow 0 is the first playlist.
        QTest::newRow("Playlists") << 0 << -1 << QStringList { "&Add Playlist" };
        QTest::newRow("a playlist") << 0 << 0 << QStringList { "&Rename", "&Remove" };
        QTest::newRow("Artists") << 1 << -1 << QStringList { "<none>" };
        QTest::newRow("Radios") << 2 << -1 << QStringList { "&Add Radio" };
    }

    void rightClickOffersWhatFitsTheRow()
    {
        QFETCH(int, topRow);
        QFETCH(int, childRow);
        QFETCH(QStringList, entries);

        Page page;
        page.view.resize(300, 300);
        page.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        // A playlist's row has a place on screen only while its parent is open, so the tree is
        // expanded before centreOf() is asked.
        page.view.expandAll();
        QModelIndex index = page.model->index(topRow, 0);
        if (childRow >= 0)
            index = page.model->index(childRow, 0, index);
        // The watcher has to exist before the click, because the texts are compared straight after
        // it without any waiting.
        MenuWatcher menus;
        QTest::mouseClick(page.view.viewport(), Qt::RightButton, Qt::NoModifier, centreOf(page.view, index));
        QCOMPARE(menus.texts, entries);
        // The right press selects as a left one does.
        QCOMPARE(page.view.selectionModel()->selectedIndexes().value(0), index);
    }

    void addPlaylistOpensTheNameDialog()
    {
        Page page;
        page.view.resize(300, 300);
        page.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        ModalAnswerer answerer;
        QString openedWith;
        // The answer is queued before the click, since the dialog may open while the click or the
        // menu choice is still being handled.
        answerer.handle(typeNames({ "Evening" }, &openedWith));
        MenuWatcher menus;
        menus.choose = QStringLiteral("&Add Playlist");
        Requests requests;
        QTest::mouseClick(
            page.view.viewport(), Qt::RightButton, Qt::NoModifier, centreOf(page.view, page.playlistsRow()));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(openedWith, QString("Playlists"));
        // Comparing the whole list also proves that nothing else was queued besides the one
        // update.
        QCOMPARE(requests.types(), QList<int> { ttUpdatePlaylist });
        const ZelPlaylist sent = CacheFeed::readPayload<ZelPlaylist>(requests.last());
        // The id -1 marks a playlist that does not exist yet; the fixture's own playlists have the
        // ids 1 and 2.
        QCOMPARE(sent.id, qint64(-1));
        QCOMPARE(sent.Name, QString("Evening"));
    }

    void doubleClickRenamesWithoutExpanding()
    {
        Page page;
        page.view.resize(300, 300);
        page.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        page.view.expand(page.playlistsRow());
        // playlistRow() takes a playlist's id and not its row: 1 is "A", 2 is "B".
        const QModelIndex a = page.playlistRow(1);
        ModalAnswerer answerer;
        QString openedWith;
        answerer.handle(typeNames({ "Renamed" }, &openedWith));
        Requests requests;
        // The single click comes first because an item view accepts a double click only on the
        // index that was pressed last; otherwise it treats it as another press.
        QTest::mouseClick(page.view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(page.view, a));
        QTest::mouseDClick(page.view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(page.view, a));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(openedWith, QString("A"));
        QCOMPARE(CacheFeed::readPayload<ZelPlaylist>(requests.last()).Name, QString("Renamed"));

        // On the collapsed "Playlists" the name dialog opens and the row stays shut.
        page.view.collapse(page.playlistsRow());
        QString onPlaylists;
        answerer.handle(typeNames({}, &onPlaylists));
        const QPoint playlists = centreOf(page.view, page.playlistsRow());
        QTest::mouseClick(page.view.viewport(), Qt::LeftButton, Qt::NoModifier, playlists);
        QTest::mouseDClick(page.view.viewport(), Qt::LeftButton, Qt::NoModifier, playlists);
        // The number is the total since the answerer was made: the rename of A was the first, this
        // dialog is the second.
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(onPlaylists, QString("Playlists"));
        QVERIFY(!page.view.isExpanded(page.playlistsRow()));

        // A category that is no playlist or station asks nothing.
        const QPoint artists = centreOf(page.view, page.model->index(1, 0));
        // The point was taken after the collapse, when Artists had moved up to stand directly
        // below Playlists.
        QTest::mouseClick(page.view.viewport(), Qt::LeftButton, Qt::NoModifier, artists);
        QTest::mouseDClick(page.view.viewport(), Qt::LeftButton, Qt::NoModifier, artists);
        QCOMPARE(int(answerer.seen().size()), 2);
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void deleteKeysAskOncePerPlaylist_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onPlaylists");
        QTest::addColumn<int>("boxes");

        // The category row is no playlist, so the key asks nothing there. In the other cases the
        // number of boxes equals the two playlists selected.
        QTest::newRow("Delete on Playlists") << int(Qt::Key_Delete) << 0 << true << 0;
        QTest::newRow("Delete on two playlists") << int(Qt::Key_Delete) << 0 << false << 2;
        QTest::newRow("Ctrl+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << false << 2;
        QTest::newRow("Shift+Backspace") << int(Qt::Key_Backspace) << int(Qt::ShiftModifier) << false << 2;
    }

    void deleteKeysAskOncePerPlaylist()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, onPlaylists);
        QFETCH(int, boxes);

        // The view is never shown here. Rows are selected through the selection model and the key
        // goes to the widget itself, so no row position is needed.
        Page page;
        page.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        page.view.expand(page.playlistsRow());
        if (onPlaylists) {
            page.view.selectionModel()->select(page.playlistsRow(), QItemSelectionModel::Select);
        } else {
            // The Select flag adds to the selection without clearing it, so A and B are both
            // selected after the second call.
            page.view.selectionModel()->select(page.playlistRow(1), QItemSelectionModel::Select);
            page.view.selectionModel()->select(page.playlistRow(2), QItemSelectionModel::Select);
        }
        ModalAnswerer answerer;
        for (int i = 0; i < boxes; ++i)
            answerer.clickButton("OK");
        Requests requests;
        QTest::keyClick(&page.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The questions come once the key's handling is over, one after the
        // other.
        QVERIFY(answerer.seen().isEmpty());
        // Delivers the queued calls and nothing else. The checks below do not wait, so all boxes
        // must have been asked and answered by the time this returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(int(answerer.seen().size()), boxes);
        QCOMPARE(int(requests.types().count(ttRemovePlaylist)), boxes);
    }

    void menuActsOnThePlaylistRightClicked_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Remove after the tree reset") << "&Remove";
        QTest::newRow("Rename after the tree reset") << "&Rename";
    }

    // A playlist's menu acts on the playlist right-clicked, also when the
    // tree was reset while the menu was open (a change of the playlists
    // arrived) and another row is selected by the time the entry is chosen;
    // the question names that playlist.
    void menuActsOnThePlaylistRightClicked()
    {
        QFETCH(QString, entry);
        Page page;
        page.view.resize(300, 300);
        page.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        page.view.expand(page.playlistsRow());

        ModalAnswerer answerer;
        QString openedWith;
        if (entry == QLatin1String("&Remove"))
            answerer.clickButton(QStringLiteral("OK"));
        else
            answerer.handle(typeNames({ "Morning" }, &openedWith));
        Requests requests;
        bool chosen = false;
        // The callback sees other windows too, such as the question box or the name dialog; the
        // cast lets only menus through, and chosen only the first of them.
        WindowShowWatcher menus([&](QWidget *window) {
            auto *menu = qobject_cast<QMenu *>(window);
            if (!menu || chosen)
                return;
            chosen = true;
            // The tree is made anew under the open menu, and the page's
            // category, playlist B, is selected again.
            page.model->updatePlaylists();
            // The reset made the earlier indexes invalid and closed the branch, so rows are looked
            // up again here instead of being kept from before.
            page.view.expand(page.playlistsRow());
            // With B current, a menu that followed the selection would send id 2 and ask about
            // "B"; the checks below expect id 1 and "A".
            page.view.setCurrentIndex(page.playlistRow(2));
            for (QAction *action : menu->actions()) {
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
            }
        });
        QTest::mouseClick(
            page.view.viewport(), Qt::RightButton, Qt::NoModifier, centreOf(page.view, page.playlistRow(1)));
        // The menu may show only after the click has returned, so this runs the event loop until
        // the callback has been through.
        QTRY_VERIFY(chosen);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        if (entry == QLatin1String("&Remove")) {
            QCOMPARE(
                answerer.seen().first().text, QString("Do you really want to delete the playlist \"A\"?"));
            QCOMPARE(requests.types(), QList<int> { ttRemovePlaylist });
            QDataStream stream(requests.last()->payload());
            // The version has to match the one used for writing, and be set before the first read.
            // Only the id is read; the delete-file flag that follows it is left in the stream.
            stream.setVersion(ZEL_STREAM_VERSION);
            qint64 removed = -1;
            stream >> removed;
            QCOMPARE(removed, qint64(1));
        } else {
            QCOMPARE(openedWith, QString("A"));
            QCOMPARE(requests.types(), QList<int> { ttUpdatePlaylist });
            const ZelPlaylist sent = CacheFeed::readPayload<ZelPlaylist>(requests.last());
            QCOMPARE(sent.id, qint64(1));
            QCOMPARE(sent.Name, QString("Morning"));
        }
    }

    void dragOverCollapsedPlaylistsOpensIt()
    {
        Page page;
        page.view.resize(300, 300);
        // DropOnly makes the view accept drops without starting drags of its own.
        page.view.setDragDropMode(QAbstractItemView::DropOnly);
        page.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        QVERIFY(!page.view.isExpanded(page.playlistsRow()));
        QMimeData data;
        data.setData("__internal/rows", "1");
        const QPoint at = centreOf(page.view, page.playlistsRow());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The events go straight to the viewport, with no real drag running. The enter event comes
        // first, as in a real drag, where moves follow only an accepted enter.
        QApplication::sendEvent(page.view.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.view.viewport(), &move);
        // Checked without running the event loop, so the row has to open during the event itself;
        // a timer such as the tree's auto-expand delay could not have fired yet.
        QVERIFY(page.view.isExpanded(page.playlistsRow()));

        // Another row stays as it is.
        const QModelIndex radios = page.model->index(2, 0);
        // The centre is taken after Playlists opened, as its two children pushed Radios down. No
        // new enter is needed, because the drag has not left the viewport.
        QDragMoveEvent overRadios(
            centreOf(page.view, radios), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.view.viewport(), &overRadios);
        QVERIFY(!page.view.isExpanded(radios));
    }

    // A picture of the tree with its playlists open, saved in the folder
    // CORVANE_SHOTS names, for a person to look at.
    void picture()
    {
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        // An unset variable reads as an empty string, so ordinary runs skip here. QSKIP returns
        // from the test at once.
        if (shots.isEmpty())
            QSKIP("CORVANE_SHOTS names no folder for the pictures");
        Page page;
        page.view.resize(260, 200);
        page.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.view));
        page.view.expand(page.playlistsRow());
        page.view.setCurrentIndex(page.playlistRow(2));
        // save() does not create folders. It returns false when the folder is missing, and the
        // test then fails.
        QVERIFY(page.view.grab().save(shots + QStringLiteral("/categorytree.png")));
    }
};

// Builds the QApplication that the widgets and the qApp filter above rely on. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCategoriesTreeView)
#include "tst_categoriestreeview.moc"
