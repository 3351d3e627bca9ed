// The track context menu as the user meets it: the pop-up runs modally, so
// each test queues its answer before opening it; the answer reads the
// entries and chooses one with the mouse, or closes the pop-up with Escape.

#include "appstoredir.h"
#include "cachefeed.h"
#include "shownmenutext.h"
#include "zelcategorytype.h"
#include "zelcontextmenu.h"
#include "zeldbitemsquery.h"
#include "zelplaylist.h"
#include "zelplaylistscontainer.h"
#include "zelsettings.h"
#include "zeltasktype.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace CacheFeed;

namespace {

const QString addToPlaylist = QStringLiteral("Add to Playlist");

// Answers the pop-ups that open while it lives. A pop-up runs its own event
// loop, so the answer is given from a zero-delay timer once the menu shows:
// it records what the menu holds, then clicks the entry named by the next
// step of the path (a submenu opens and takes the step after it), or
// presses Escape when the path is done without a choice. A step naming an
// entry the menu lacks is recorded and the pop-up is closed, so a test
// fails instead of hanging.
class PopupAnswerer : public QObject
{
public:
    explicit PopupAnswerer(const QStringList &path = {})
        : m_path(path)
    {
        qApp->installEventFilter(this);
    }
    ~PopupAnswerer() override { qApp->removeEventFilter(this); }

    // The entries of the first pop-up, in order: their texts, "-" for a
    // separator, a submenu as its title with " >".
    QStringList entries;
    // The entries of its playlist submenu, and the data they carry.
    QStringList playlistNames;
    QList<qint64> playlistIds;
    QString title;
    QPoint position;
    QPointer<QMenu> menu;
    QList<QPointer<QAction>> playlistActions;
    bool anyDisabled = false;
    QSize tagEditorIconSize;
    QStringList missed;
    // When set (and CORVANE_SHOTS names a folder), each pop-up shown is saved
    // there as <shotName>-<level>.png for a person to look at.
    QString shotName;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *shown = qobject_cast<QMenu *>(watched)) {
                QPointer<QMenu> target(shown);
                QTimer::singleShot(0, this, [this, target] {
                    if (target)
                        answer(target);
                });
            }
        }
        return false;
    }

private:
    void answer(QMenu *shown)
    {
        if (!menu) {
            menu = shown;
            record(shown);
        }
        const QString folder = qEnvironmentVariable("CORVANE_SHOTS");
        if (!folder.isEmpty() && !shotName.isEmpty())
            shown->grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, shotName).arg(m_step));
        if (m_step >= m_path.size()) {
            // Escape closes the topmost pop-up only: once for a submenu,
            // again for the menu under it.
            for (int i = 0; i < 4; ++i) {
                if (auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                    QTest::keyClick(open, Qt::Key_Escape);
            }
            closeAll();
            return;
        }
        const QString wanted = m_path.at(m_step++);
        const QList<QAction *> actions = shown->actions();
        for (QAction *action : actions) {
            if (action->text() == wanted) {
                QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(action).center());
                return;
            }
        }
        missed.append(wanted);
        closeAll();
    }

    void record(QMenu *shown)
    {
        title = shown->title();
        position = shown->pos();
        for (QAction *action : shown->actions()) {
            anyDisabled = anyDisabled || !action->isEnabled();
            if (action->isSeparator()) {
                entries.append(QStringLiteral("-"));
            } else if (action->menu()) {
                entries.append(action->text() + QStringLiteral(" >"));
                if (action->text() == addToPlaylist) {
                    for (QAction *entry : action->menu()->actions()) {
                        playlistNames.append(shownMenuText(entry->text()));
                        playlistIds.append(entry->data().toLongLong());
                        playlistActions.append(entry);
                    }
                }
            } else {
                entries.append(action->text());
                if (action->text() == QStringLiteral("Open the tag editor"))
                    tagEditorIconSize = action->icon().actualSize(QSize(64, 64));
            }
        }
    }

    void closeAll()
    {
        while (auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            open->close();
    }

    QStringList m_path;
    int m_step = 0;
};

// The eight signals of a menu object, counted, with the order in which they
// came and whether each came before the pop-up call returned.
class Signals
{
public:
    explicit Signals(ZelContextMenu &menu)
    {
        watch(menu, &ZelContextMenu::ShuffleNow, "ShuffleNow");
        watch(menu, &ZelContextMenu::ShuffleNext, "ShuffleNext");
        watch(menu, &ZelContextMenu::PlayNow, "PlayNow");
        watch(menu, &ZelContextMenu::PlayNext, "PlayNext");
        watch(menu, &ZelContextMenu::AddToQueue, "AddToQueue");
        watch(menu, &ZelContextMenu::ShuffleToQueue, "ShuffleToQueue");
        watch(menu, &ZelContextMenu::OpenTagEdit, "OpenTagEdit");
        QObject::connect(&menu, &ZelContextMenu::AddToPlaylist, &menu, [this](qlonglong id) {
            seen.append(QStringLiteral("AddToPlaylist(%1)").arg(id));
            duringPopup.append(running);
        });
    }

    QStringList seen;
    QList<bool> duringPopup;
    bool running = false;

private:
    template <typename Signal> void watch(ZelContextMenu &menu, Signal signal, const char *name)
    {
        QObject::connect(&menu, signal, &menu, [this, name] {
            seen.append(QString::fromLatin1(name));
            duringPopup.append(running);
        });
    }
};

ZelPlaylistsContainer *cacheWith(const QList<ZelPlaylist> &playlists)
{
    auto *cache = new ZelPlaylistsContainer;
    deliver(*cache, ttGetDbItems, payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), playlists));
    return cache;
}

void setPlaySelectedSongOnly(const QVariant &value)
{
    if (value.isValid()) {
        ZelSettings::setPlaySelectedSongOnly(value.toBool());
    } else {
        QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
        settings.remove(QStringLiteral("General/PlaySelectedSongOnly"));
    }
}

// Opens the pop-up as the library widget does and returns once it closed.
void showMenu(ZelContextMenu &menu, Signals *watched, bool forceShuffle, qlonglong excludePlId = -1)
{
    if (watched)
        watched->running = true;
    menu.doShowContextMenu(QModelIndex(), 1, forceShuffle, excludePlId);
    if (watched)
        watched->running = false;
}

const QStringList allEntries
    = { QStringLiteral("Play Now"), QStringLiteral("Play Next"), QStringLiteral("Shuffle now"),
          QStringLiteral("Shuffle next"), QStringLiteral("Add to queue"), QStringLiteral("Shuffle to queue"),
          addToPlaylist + QStringLiteral(" >"), QStringLiteral("-"), QStringLiteral("Open the tag editor") };

} // namespace

class TestContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    void entries_data()
    {
        QTest::addColumn<bool>("forceShuffle");
        QTest::addColumn<QVariant>("playSelectedSongOnly");
        QTest::addColumn<QStringList>("expected");
        QStringList noShuffleNext = allEntries;
        noShuffleNext.removeAll(QStringLiteral("Shuffle next"));
        noShuffleNext.removeAll(QStringLiteral("Shuffle to queue"));
        QStringList noShuffle = noShuffleNext;
        noShuffle.removeAll(QStringLiteral("Shuffle now"));
        QTest::newRow("several rows") << true << QVariant(false) << allEntries;
        QTest::newRow("several rows, selected song only") << true << QVariant(true) << allEntries;
        QTest::newRow("one row, whole page plays") << false << QVariant(false) << noShuffleNext;
        QTest::newRow("one row, selected song only") << false << QVariant(true) << noShuffle;
        QTest::newRow("one row, setting never stored") << false << QVariant() << noShuffle;
    }

    void entries()
    {
        QFETCH(bool, forceShuffle);
        QFETCH(QVariant, playSelectedSongOnly);
        QFETCH(QStringList, expected);
        setPlaySelectedSongOnly(playSelectedSongOnly);
        std::unique_ptr<ZelPlaylistsContainer> cache(
            cacheWith({ ZelPlaylist(3, QStringLiteral("Evening")) }));
        ZelContextMenu menu(cache.get());
        QCursor::setPos(QPoint(140, 90));
        PopupAnswerer answerer;
        answerer.shotName = QStringLiteral("contextmenu-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        showMenu(menu, nullptr, forceShuffle);

        QCOMPARE(answerer.missed, QStringList());
        QCOMPARE(answerer.entries, expected);
        QCOMPARE(answerer.title, QStringLiteral("Context menu"));
        QCOMPARE(answerer.position, QPoint(140, 90));
        QVERIFY(!answerer.anyDisabled);
        QCOMPARE(answerer.tagEditorIconSize, QSize(32, 32));
        QCOMPARE(answerer.playlistNames, QStringList { QStringLiteral("Evening") });
    }

    void playlists_data()
    {
        QTest::addColumn<QList<ZelPlaylist>>("cached");
        QTest::addColumn<qlonglong>("excludePlId");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("ids");

        const QList<ZelPlaylist> mixedCase
            = { ZelPlaylist(1, QStringLiteral("beta")), ZelPlaylist(2, QStringLiteral("Alpha")),
                  ZelPlaylist(3, QStringLiteral("Zulu")), ZelPlaylist(4, QStringLiteral("alpha")) };
        QTest::newRow("by code units, case first")
            << mixedCase << -1LL << QStringList { "Alpha", "Zulu", "alpha", "beta" }
            << QList<qint64> { 2, 3, 4, 1 };
        QTest::newRow("one left out")
            << mixedCase << 3LL << QStringList { "Alpha", "alpha", "beta" } << QList<qint64> { 2, 4, 1 };
        QTest::newRow("no locale: accented after plain")
            << QList<ZelPlaylist> { ZelPlaylist(1, QString::fromUtf8("ärger")), ZelPlaylist(2, "zoo"),
                   ZelPlaylist(3, "Zoo") }
            << -1LL << QStringList { "Zoo", "zoo", QString::fromUtf8("ärger") } << QList<qint64> { 3, 2, 1 };
        // U+1F600 is the pair D83D DE00, below U+FF21 as code units though
        // above it as a code point.
        QTest::newRow("UTF-16 units, not code points")
            << QList<ZelPlaylist> { ZelPlaylist(1, QString::fromUtf8("\uFF21")),
                   ZelPlaylist(2, QString::fromUtf8("\U0001F600")) }
            << -1LL << QStringList { QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF21") }
            << QList<qint64> { 2, 1 };

        // Enough equal names that an unstable sort would mix them.
        QList<ZelPlaylist> many;
        const QStringList kinds = { QStringLiteral("Rock"), QStringLiteral("Jazz"), QStringLiteral("Mix") };
        for (int i = 0; i < 60; ++i)
            many.append(ZelPlaylist(1000 - i * 7 % 61, kinds.at(i % 3)));
        QStringList manyNames;
        QList<qint64> manyIds;
        for (const QString &kind :
            { QStringLiteral("Jazz"), QStringLiteral("Mix"), QStringLiteral("Rock") }) {
            for (const ZelPlaylist &playlist : std::as_const(many)) {
                if (playlist.Name == kind) {
                    manyNames.append(kind);
                    manyIds.append(playlist.id);
                }
            }
        }
        QTest::newRow("equal names keep the cache's order") << many << -1LL << manyNames << manyIds;

        // Shown as named: a menu would take a single "&" for its shortcut
        // mark ("Rock & Roll" showed as "Rock  Roll").
        QTest::newRow("ampersands") << QList<ZelPlaylist> { ZelPlaylist(1, QStringLiteral("Rock & Roll")),
            ZelPlaylist(2, QStringLiteral("&&Co&")) }
                                    << -1LL << QStringList { "&&Co&", "Rock & Roll" }
                                    << QList<qint64> { 2, 1 };
        QTest::newRow("only the shown playlist")
            << QList<ZelPlaylist> { ZelPlaylist(9, QStringLiteral("Shown")) } << 9LL << QStringList {}
            << QList<qint64> {};
        QTest::newRow("no playlists") << QList<ZelPlaylist> {} << -1LL << QStringList {} << QList<qint64> {};
    }

    void playlists()
    {
        QFETCH(QList<ZelPlaylist>, cached);
        QFETCH(qlonglong, excludePlId);
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, ids);
        std::unique_ptr<ZelPlaylistsContainer> cache(cacheWith(cached));
        QCOMPARE(cache->playlists().size(), cached.size());
        ZelContextMenu menu(cache.get());
        PopupAnswerer answerer;
        showMenu(menu, nullptr, false, excludePlId);

        // The submenu is there even when it has nothing to offer.
        QVERIFY(answerer.entries.contains(addToPlaylist + QStringLiteral(" >")));
        QCOMPARE(answerer.playlistNames, names);
        QCOMPARE(answerer.playlistIds, ids);
        // The cache keeps its own order.
        QCOMPARE(cache->playlists().size(), cached.size());
        for (qsizetype i = 0; i < cached.size(); ++i)
            QCOMPARE(cache->playlists().at(i).id, cached.at(i).id);
    }

    void choices_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("Play Now") << QStringList { "Play Now" } << QStringList { "PlayNow" };
        QTest::newRow("Play Next") << QStringList { "Play Next" } << QStringList { "PlayNext" };
        QTest::newRow("Shuffle now") << QStringList { "Shuffle now" } << QStringList { "ShuffleNow" };
        QTest::newRow("Shuffle next") << QStringList { "Shuffle next" } << QStringList { "ShuffleNext" };
        QTest::newRow("Add to queue") << QStringList { "Add to queue" } << QStringList { "AddToQueue" };
        QTest::newRow("Shuffle to queue")
            << QStringList { "Shuffle to queue" } << QStringList { "ShuffleToQueue" };
        QTest::newRow("Open the tag editor")
            << QStringList { "Open the tag editor" } << QStringList { "OpenTagEdit" };
        QTest::newRow("playlist above 2^32")
            << QStringList { addToPlaylist, "Far" } << QStringList { "AddToPlaylist(4294967303)" };
        QTest::newRow("playlist above 2^31")
            << QStringList { addToPlaylist, "Near" } << QStringList { "AddToPlaylist(2147483649)" };
        QTest::newRow("small playlist id")
            << QStringList { addToPlaylist, "Seven" } << QStringList { "AddToPlaylist(7)" };
        QTest::newRow("closed without a choice") << QStringList {} << QStringList {};
        QTest::newRow("playlists opened, then closed") << QStringList { addToPlaylist } << QStringList {};
    }

    void choices()
    {
        QFETCH(QStringList, path);
        QFETCH(QStringList, emitted);
        // 2^32 + 7 would read as 7, and 2^31 + 1 as a negative number, through
        // a 32-bit integer.
        std::unique_ptr<ZelPlaylistsContainer> cache(cacheWith(
            { ZelPlaylist(4294967303LL, QStringLiteral("Far")), ZelPlaylist(7, QStringLiteral("Seven")),
                ZelPlaylist(2147483649LL, QStringLiteral("Near")) }));
        ZelContextMenu menu(cache.get());
        Signals watched(menu);
        PopupAnswerer answerer(path);
        if (path.size() == 2)
            answerer.shotName = QStringLiteral("contextmenu-playlists");
        showMenu(menu, &watched, true);

        QCOMPARE(answerer.missed, QStringList());
        QCOMPARE(watched.seen, emitted);
        // Each came while the pop-up ran, before the call returned.
        QCOMPARE(watched.duringPopup, QList<bool>(emitted.size(), true));
        QVERIFY(!QApplication::activePopupWidget());
    }

    void choosingTwice()
    {
        std::unique_ptr<ZelPlaylistsContainer> cache(cacheWith({ ZelPlaylist(5, QStringLiteral("Late")) }));
        ZelContextMenu menu(cache.get());
        Signals watched(menu);
        {
            PopupAnswerer answerer({ addToPlaylist, QStringLiteral("Late") });
            showMenu(menu, &watched, false);
        }
        {
            PopupAnswerer answerer({ QStringLiteral("Play Next") });
            showMenu(menu, &watched, false);
        }
        QCOMPARE(
            watched.seen, (QStringList { QStringLiteral("AddToPlaylist(5)"), QStringLiteral("PlayNext") }));
    }

    void popupLifetime()
    {
        std::unique_ptr<ZelPlaylistsContainer> cache(cacheWith({ ZelPlaylist(5, QStringLiteral("Kept")) }));
        auto menu = std::make_unique<ZelContextMenu>(cache.get());
        QPointer<QMenu> firstMenu;
        QPointer<QAction> firstEntry;
        {
            PopupAnswerer answerer;
            showMenu(*menu, nullptr, true);
            firstMenu = answerer.menu;
            QCOMPARE(answerer.playlistActions.size(), 1);
            firstEntry = answerer.playlistActions.first();
        }
        QVERIFY(firstMenu);
        QVERIFY(firstEntry);

        // A new pop-up replaces the last one, its playlist entries with it.
        QPointer<QMenu> secondMenu;
        QPointer<QAction> secondEntry;
        {
            PopupAnswerer answerer;
            showMenu(*menu, nullptr, true);
            secondMenu = answerer.menu;
            QCOMPARE(answerer.playlistActions.size(), 1);
            secondEntry = answerer.playlistActions.first();
        }
        QVERIFY(!firstMenu);
        QVERIFY(!firstEntry);
        QVERIFY(secondMenu);
        QVERIFY(secondEntry);

        // The object takes its last pop-up with it.
        menu.reset();
        QVERIFY(!secondMenu);
        QVERIFY(!secondEntry);
    }
};

QTEST_MAIN(TestContextMenu)
#include "tst_contextmenu.moc"
