#include "filetreefixture.h"
#include "logcapture.h"
#include "zelnativemediawatcher.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QDateTime someTimeAgo = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);

// Scratch folders, each modified at someTimeAgo, and a watcher on a clock
// that the test moves on by hand.
class WatchedTree
{
public:
    explicit WatchedTree(const QStringList &folders = {})
        : watcher([this] { return now; })
        , reports(&watcher, &ZelMediaWatcher::directoriesChanged)
    {
        for (const QString &folder : folders)
            tree.makeFolder(folder);
        // Only once all are made: making a folder changes its parent's time.
        for (const QString &folder : folders)
            FileTreeFixture::setModified(tree.path(folder), someTimeAgo);
    }

    QString path(const QString &relative) const { return tree.path(relative); }

    // Watches the folder and waits until the helper thread has walked it
    // and every given folder below it is watched.
    bool watch(const QString &relative, const QStringList &below = {})
    {
        watcher.addDirectory(path(relative));
        return QTest::qWaitFor(
            [&] {
                const QStringList watched = watcher.watchedDirectories();
                return watched.contains(path(relative))
                    && std::all_of(below.begin(), below.end(),
                        [&](const QString &folder) { return watched.contains(path(folder)); });
            },
            5000);
    }

    // The first notice opens the start-up window, in which every notice is
    // dropped; most tests begin after it.
    void passStartupWindow()
    {
        watcher.changed(tree.root());
        advance(ZelNativeMediaWatcher::startupQuietMs);
    }

    bool touch(const QString &relative, qint64 movedMs = 60000)
    {
        return FileTreeFixture::setModified(path(relative), someTimeAgo.addMSecs(movedMs));
    }

    void notice(const QString &relative) { watcher.changed(path(relative)); }
    void advance(qint64 msecs) { now = now.addMSecs(msecs); }

    // The batch is looked at once the quiet time after the last notice passed.
    void tickAfterQuietTime()
    {
        advance(ZelNativeMediaWatcher::quietMs);
        watcher.process();
    }

    QStringList lastReport() const
    {
        return reports.isEmpty() ? QStringList() : reports.last().first().toStringList();
    }

    QStringList paths(const QStringList &relatives) const
    {
        QStringList result;
        for (const QString &relative : relatives)
            result.append(path(relative));
        return result;
    }

    FileTreeFixture tree;
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    ZelNativeMediaWatcher watcher;
    QSignalSpy reports;
};

} // namespace

// Notices are fed to the watcher's slot by hand and the batch timer's tick is
// called directly, so the waits of tens of seconds pass on the fake clock.
// The system's own notices for these folders reach the watcher only while a
// test waits on its event loop.
class TestZelNativeMediaWatcher : public QObject
{
    Q_OBJECT

private slots:
    void noticesInTheStartupWindowAreDropped()
    {
        WatchedTree tree({ "Music" });
        QVERIFY(tree.watch("Music"));
        QVERIFY(tree.touch("Music"));

        tree.notice("Music");
        tree.advance(ZelNativeMediaWatcher::startupQuietMs - 1);
        tree.notice("Music");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 0);

        tree.notice("Music");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));
    }

    void aBurstOfNoticesGivesOneReportAfterTheQuietTime()
    {
        WatchedTree tree({ "Music" });
        QVERIFY(tree.watch("Music"));
        tree.passStartupWindow();
        QVERIFY(tree.touch("Music"));

        for (int i = 0; i < 10; ++i) {
            tree.notice("Music");
            tree.advance(500);
        }
        // The first tick comes 10 s after the last notice, within the quiet time.
        tree.advance(ZelNativeMediaWatcher::batchIntervalMs - 500);
        tree.watcher.process();
        QCOMPARE(tree.reports.count(), 0);

        tree.advance(ZelNativeMediaWatcher::quietMs - ZelNativeMediaWatcher::batchIntervalMs);
        tree.watcher.process();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));

        // Reported once: the batch is gone, and so is the change.
        tree.tickAfterQuietTime();
        tree.notice("Music");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
    }

    void reportsOnlyModificationTimesThatMoved_data()
    {
        QTest::addColumn<int>("movedMs");
        QTest::addColumn<bool>("reported");
        QTest::newRow("unchanged") << 0 << false;
        QTest::newRow("100 ms") << 100 << false;
        QTest::newRow("101 ms") << 101 << true;
        QTest::newRow("within the same second") << 600 << true;
        QTest::newRow("a minute") << 60000 << true;
        QTest::newRow("backwards") << -60000 << false;
    }

    void reportsOnlyModificationTimesThatMoved()
    {
        QFETCH(int, movedMs);
        QFETCH(bool, reported);
        WatchedTree tree({ "Music" });
        QVERIFY(tree.touch("Music", 200));
        QVERIFY(tree.watch("Music"));
        tree.passStartupWindow();
        QVERIFY(tree.touch("Music", 200 + movedMs));

        tree.notice("Music");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), reported ? 1 : 0);
    }

    void aDeletedFolderIsReported()
    {
        WatchedTree tree({ "Music", "Music/Album" });
        QVERIFY(tree.watch("Music", { "Music/Album" }));
        tree.passStartupWindow();

        QVERIFY(QDir(tree.path("Music/Album")).removeRecursively());
        tree.notice("Music/Album");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music/Album" }));
    }

    void ignoresNoticesForExactlyThatPath()
    {
        WatchedTree tree({ "Music", "Music/Album" });
        QVERIFY(tree.watch("Music", { "Music/Album" }));
        tree.passStartupWindow();
        QVERIFY(tree.touch("Music"));
        QVERIFY(tree.touch("Music/Album"));

        LogCapture log;
        tree.watcher.ignoreChanges(tree.path("Music"), 3000);
        // A shorter quiet time asked later does not cut the first one short.
        tree.watcher.ignoreChanges(tree.path("Music"), 1000);
        tree.advance(2999);
        tree.notice("Music");
        QCOMPARE(log.count(QStringLiteral("... ignore change")), 1);
        tree.notice("Music/Album");
        QCOMPARE(log.count(QStringLiteral("... ignore change")), 1);
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music/Album" }));

        // Once the time is over, notices for the path count again.
        tree.notice("Music");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 2);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));
    }

    void reportsTopLevelFoldersByPathElement()
    {
        const QStringList folders { "Music", "Music/Album", "Music Box", "Music2" };
        WatchedTree tree(folders);
        QVERIFY(tree.watch("", folders));
        tree.passStartupWindow();
        // Notices in an order unlike the sorted one, with a repeat. "Music Box"
        // sorts between "Music" and "Music/Album".
        for (const QString &folder : { "Music/Album", "Music2", "Music", "Music Box", "Music/Album" }) {
            QVERIFY(tree.touch(folder));
            tree.notice(folder);
        }
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music", "Music Box", "Music2" }));
    }

    void removingAFolderLeavesItsNamesakeSiblingWatched()
    {
        WatchedTree tree({ "Music", "Music/Album", "Music2" });
        QVERIFY(tree.watch("Music", { "Music/Album" }));
        QVERIFY(tree.watch("Music2"));

        tree.watcher.removeDirectory(tree.path("Music"));
        QCOMPARE(tree.watcher.watchedDirectories(), tree.paths({ "Music2" }));

        // Removing from another thread is handed to the watcher's thread.
        QThread *other = QThread::create([&] { tree.watcher.removeDirectory(tree.path("Music2") + "/"); });
        other->start();
        QVERIFY(other->wait(5000));
        delete other;
        QTRY_VERIFY(tree.watcher.watchedDirectories().isEmpty());
    }

    void aCopiedTreeIsWatchedToItsBottom()
    {
        WatchedTree tree({ "Music" });
        QVERIFY(tree.watch("Music"));
        tree.passStartupWindow();

        tree.tree.makeFile("incoming/Artist/Album/CD1/01.flac");
        tree.tree.makeFolder("incoming/Artist/Album/CD2");
        // Moved in at once, as a copy finishing in a temporary place would be:
        // the system's only notice is the one for "Music".
        QVERIFY(QDir().rename(tree.path("incoming/Artist"), tree.path("Music/Artist")));
        for (const QString &folder :
            { "Music/Artist", "Music/Artist/Album", "Music/Artist/Album/CD1", "Music/Artist/Album/CD2" })
            QTRY_VERIFY(tree.watcher.watchedDirectories().contains(tree.path(folder)));
    }

    void removingEverythingDropsThePendingReport()
    {
        WatchedTree tree({ "Music" });
        QVERIFY(tree.watch("Music"));
        tree.passStartupWindow();
        QVERIFY(tree.touch("Music"));
        tree.notice("Music");

        tree.watcher.removeAllDirectories();
        QVERIFY(tree.watcher.watchedDirectories().isEmpty());
        tree.tickAfterQuietTime();
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 0);
    }

    void refusesNetworkPathsAndMissingFolders()
    {
        WatchedTree tree;
        LogCapture log;
        tree.watcher.addDirectory(QStringLiteral("//server/share/Music"));
        QVERIFY(log.contains(QStringLiteral("Can't add network paths to the file system watcher.")));

        tree.watcher.addDirectory(tree.path("missing"));
        QTRY_VERIFY(log.contains(QStringLiteral("Won't add '%1' to FileWatcher.").arg(tree.path("missing"))));
        QVERIFY(tree.watcher.watchedDirectories().isEmpty());
    }

    void doesNotWalkALinkBackUp()
    {
        WatchedTree tree({ "Music", "Music/Album", "away" });
        QVERIFY(!tree.tree.makeLink("Music/Album/up", tree.path("Music")).isEmpty());
        QVERIFY(!tree.tree.makeLink("Music/away", tree.path("away")).isEmpty());
        QVERIFY(tree.watch("Music", { "Music/away" }));
        QStringList watched = tree.watcher.watchedDirectories();
        watched.sort();
        QCOMPARE(watched, tree.paths({ "Music", "Music/Album", "Music/away" }));
    }
};

QTEST_GUILESS_MAIN(TestZelNativeMediaWatcher)
#include "tst_zelnativemediawatcher.moc"
