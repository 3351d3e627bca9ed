#include "filetreefixture.h"
#include "logcapture.h"
#include "zelnativemediawatcher.h"
#include "zelthreadedtaskexecutor.h"

#include <QSemaphore>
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

    // Notices in the first five minutes after the watcher was made are
    // held until they end; most tests begin after them.
    void passStartupWindow() { advance(ZelNativeMediaWatcher::startupQuietMs); }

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
    // Notices in the start-up window are not handled in it; the folder is
    // handled once when the window ends, as a notice arriving then.
    void noticesInTheStartupWindowWaitForItsEnd()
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

    void aFolderCopiedInDuringTheStartupWindowIsReportedWhenItEnds()
    {
        WatchedTree tree({ "Music" });
        QVERIFY(tree.watch("Music"));
        tree.notice("Music");

        tree.tree.makeFile("incoming/Album/01.flac");
        QVERIFY(QDir().rename(tree.path("incoming/Album"), tree.path("Music/Album")));
        QVERIFY(tree.touch("Music"));
        tree.advance(1000);
        tree.notice("Music");
        tree.advance(ZelNativeMediaWatcher::startupQuietMs);
        QVERIFY(!tree.watcher.watchedDirectories().contains(tree.path("Music/Album")));

        // The first tick after the window handles what was noticed in it:
        // the new folder is watched, and the report follows the quiet time.
        tree.watcher.process();
        QTRY_VERIFY(tree.watcher.watchedDirectories().contains(tree.path("Music/Album")));
        QCOMPARE(tree.reports.count(), 0);
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));
    }

    void theStartupQuietCountsFromTheStart_data()
    {
        QTest::addColumn<qint64>("firstNoticeMs");
        QTest::addColumn<bool>("held");
        QTest::newRow("first notice six minutes after start") << qint64(6 * 60 * 1000) << false;
        QTest::newRow("file added and file deleted 1 s after start") << qint64(1000) << true;
    }

    // The first changes of a server up for a while are reported after the
    // quiet time alone; changes in the first five minutes after the start
    // are held until those end, then reported after the quiet time.
    void theStartupQuietCountsFromTheStart()
    {
        QFETCH(qint64, firstNoticeMs);
        QFETCH(bool, held);
        WatchedTree tree({ "Music", "Music/Added", "Music/Deleted" });
        tree.tree.makeFile("Music/Deleted/01.flac");
        QVERIFY(FileTreeFixture::setModified(tree.path("Music/Deleted"), someTimeAgo));
        QVERIFY(tree.watch("Music", { "Music/Added", "Music/Deleted" }));

        tree.advance(firstNoticeMs);
        tree.tree.makeFile("Music/Added/01.flac");
        QVERIFY(QFile::remove(tree.path("Music/Deleted/01.flac")));
        tree.notice("Music/Added");
        tree.notice("Music/Deleted");
        const QStringList changed = tree.paths({ "Music/Added", "Music/Deleted" });
        tree.watcher.process();
        QCOMPARE(tree.reports.count(), 0);
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), held ? 0 : 1);
        if (!held) {
            QCOMPARE(tree.lastReport(), changed);
            return;
        }

        // Five minutes after the start, not after the first notice: the held
        // folders are handled as noticed then, and reported after the quiet.
        tree.advance(ZelNativeMediaWatcher::startupQuietMs - firstNoticeMs - ZelNativeMediaWatcher::quietMs);
        LogCapture log;
        tree.watcher.releaseHeldNotices();
        QVERIFY(log.texts().contains(
            QStringLiteral("ZelNativeMediaWatcher: 2 folder(s) noticed while starting up")));
        tree.watcher.process();
        QCOMPARE(tree.reports.count(), 0);
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), changed);
    }

    // A file rewritten in place (a tag edited by another program) leaves the
    // folder's time alone; its close after writing reports the folder. A file
    // only opened for writing and closed (as reading tags does) reports
    // nothing, and a silenced folder stays silent.
    void aFileRewrittenInPlaceReportsItsFolder()
    {
        WatchedTree tree({ "Music", "Read", "Quiet" });
        const QString song = tree.path("Music/song.mp3");
        const QString untouched = tree.path("Read/old.mp3");
        const QString silenced = tree.path("Quiet/song.mp3");
        for (const QString &file : { song, untouched, silenced }) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.write(QByteArray(4096, 'a')) == 4096);
            out.close();
            QVERIFY(FileTreeFixture::setModified(file, someTimeAgo));
        }
        for (const QString &folder : { "Music", "Read", "Quiet" }) {
            QVERIFY(FileTreeFixture::setModified(tree.path(folder), someTimeAgo));
            QVERIFY(tree.watch(folder));
        }
        tree.passStartupWindow();
        tree.tickAfterQuietTime();
        tree.reports.clear();
        LogCapture log;

        tree.watcher.ignoreChanges(tree.path("Quiet"), 60000);
        const auto rewrite = [](const QString &file, bool write) {
            QFile inPlace(file);
            if (!inPlace.open(QIODevice::ReadWrite))
                return false;
            const bool written = !write || (inPlace.seek(10) && inPlace.write("new tag") == 7);
            inPlace.close();
            return written;
        };
        QVERIFY(rewrite(untouched, false));
        QVERIFY(rewrite(silenced, true));
        QVERIFY(rewrite(song, true));
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ");
        // The closes arrive in order: the last one seen means the others were.
        QTRY_VERIFY(log.contains(noticed + tree.path("Music")));
        QVERIFY(!log.contains(noticed + tree.path("Read")));
        QVERIFY(log.contains(noticed + tree.path("Quiet")));
        QCOMPARE(log.count(QStringLiteral("... ignore change")), 1);
        QCOMPARE(QFileInfo(tree.path("Music")).lastModified().toUTC(), someTimeAgo);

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

    // A watched folder moved away (a library's folder renamed) is gone from
    // its path: the system watcher says nothing of it, yet it is noticed and
    // reported as a deleted folder is.
    void aFolderMovedAwayIsReported()
    {
        WatchedTree tree({ "Music", "Music/Album" });
        QVERIFY(tree.watch("Music", { "Music/Album" }));
        tree.passStartupWindow();
        LogCapture log;
        QVERIFY(QDir().rename(tree.path("Music"), tree.path("Moved")));
        QTRY_VERIFY(log.texts().contains(
            QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + tree.path("Music")));
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));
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

        // The silenced notice is looked at once the quiet time is over, as
        // one arriving then: the folder's time moved, so it is reported.
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 2);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));

        // Once the time is over, notices for the path count again.
        QVERIFY(tree.touch("Music", 120000));
        tree.notice("Music");
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 3);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music" }));
    }

    void aChangeWhileAFolderIsSilencedShowsWhenTheSilenceEnds_data()
    {
        QTest::addColumn<bool>("ownChangeOnly");
        QTest::addColumn<bool>("fileCopiedIn");
        QTest::newRow("a file copied in 10 s after the tag write-back wrote there") << false << true;
        QTest::newRow("only the tag write-back's own change") << true << false;
    }

    // The tag write-back silences a folder for a minute while it writes
    // there. A notice in that minute waits for its end instead of being
    // dropped: a file copied in meanwhile shows up the quiet time after it,
    // while the write-back's own change, taken as seen, shows nothing.
    void aChangeWhileAFolderIsSilencedShowsWhenTheSilenceEnds()
    {
        QFETCH(bool, ownChangeOnly);
        QFETCH(bool, fileCopiedIn);
        WatchedTree tree({ "Music", "Music/Album" });
        QVERIFY(tree.watch("Music", { "Music/Album" }));
        tree.passStartupWindow();
        tree.tickAfterQuietTime();
        tree.reports.clear();

        // The write-back's file replaced, and the folder's time taken as seen.
        tree.watcher.ignoreChanges(tree.path("Music/Album"), 60000);
        QVERIFY(tree.touch("Music/Album", 10000));
        tree.watcher.acceptOwnChange(tree.path("Music/Album"));
        tree.notice("Music/Album");
        tree.advance(10000);
        if (fileCopiedIn) {
            tree.tree.makeFile("Music/Album/02 New.flac");
            QVERIFY(tree.touch("Music/Album", 20000));
            tree.notice("Music/Album");
        }
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 0);

        // The minute ends: the notices are looked at as arriving now, and
        // reported the quiet time after that.
        tree.advance(60000);
        tree.watcher.releaseDeferredNotices();
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), ownChangeOnly ? 0 : 1);
        if (!ownChangeOnly)
            QCOMPARE(tree.lastReport(), tree.paths({ "Music/Album" }));
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), ownChangeOnly ? 0 : 1);
    }

    void anotherProgramsChangeBetweenTheWriteBacksShows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a file moved in between two of the write-back's replacements") << "moved in";
        QTest::newRow("a file deleted between them") << "deleted";
        QTest::newRow("only the write-back's replacements") << "none";
        QTest::newRow("a file moved in under the name being replaced, which then is not replaced")
            << "moved in under that name";
    }

    // The tag write-back replaces file after file in a folder, each time
    // taking the folder's time as seen. A file another program moves in (a
    // finished download renamed into place) or deletes meanwhile changes
    // only that time, which the next replacement took as the write-back's
    // own: the change never showed. Watched by name, it shows once the
    // minute is over; the replacements themselves, named beforehand, still
    // show nothing.
    void anotherProgramsChangeBetweenTheWriteBacksShows()
    {
        QFETCH(QString, change);
        WatchedTree tree({ "Music", "Music/Album", "Music/Other", "Incoming" });
        const QString album = tree.path("Music/Album");
        for (const char *name : { "Music/Album/01 One.mp3", "Music/Album/02 Two.mp3",
                 "Music/Album/03 Old.mp3", "Incoming/04 New.mp3" })
            QVERIFY(!tree.tree.makeFile(name).isEmpty());
        for (const char *folder : { "Music/Album", "Incoming" })
            QVERIFY(FileTreeFixture::setModified(tree.path(folder), someTimeAgo));
        QVERIFY(tree.watch("Music", { "Music/Album", "Music/Other" }));
        tree.passStartupWindow();
        tree.tickAfterQuietTime();
        tree.reports.clear();
        LogCapture log;

        // As the write-back replaces a file: silenced, a copy written under a
        // dot-name, the name to be replaced told, the rename, the folder's
        // time taken as seen.
        // Another program may move a file in under the very name between the
        // write-back's look at the file and its rename: the write-back then
        // sees the file changed and leaves it, its copy removed.
        const bool movedInUnderTheName = change == QLatin1String("moved in under that name");
        const auto replace = [&](const QString &name) {
            tree.watcher.ignoreChanges(album, 60000);
            const QString copyName = QStringLiteral(".") + name + QStringLiteral(".zelupdate-abc123.mp3");
            const QString copy = album + QLatin1Char('/') + copyName;
            QFile out(copy);
            if (!out.open(QIODevice::WriteOnly) || out.write("new tags") != 8)
                return false;
            out.close();
            tree.watcher.expectOwnReplacement(album, copyName, name);
            if (movedInUnderTheName && name == QLatin1String("02 Two.mp3")) {
                if (::rename(QFile::encodeName(tree.path("Incoming/04 New.mp3")).constData(),
                        QFile::encodeName(album + QLatin1Char('/') + name).constData())
                    != 0)
                    return false;
                // Seen by the watcher before the write-back gives up its
                // rename: events come in order, so once a file made later
                // in another folder is seen, this move was.
                if (tree.tree.makeFile("Music/Other/sentinel.mp3").isEmpty() || !QTest::qWaitFor([&] {
                        return log.contains(QStringLiteral("ZelNativeMediaWatcher: possibly changed: ")
                            + tree.path("Music/Other"));
                    }))
                    return false;
                tree.watcher.forgetOwnReplacement(album, copyName, name);
                if (!QFile::remove(copy))
                    return false;
            } else if (::rename(QFile::encodeName(copy).constData(),
                           QFile::encodeName(album + QLatin1Char('/') + name).constData())
                != 0) {
                return false;
            }
            tree.watcher.acceptOwnChange(album);
            return true;
        };
        QVERIFY(replace(QStringLiteral("01 One.mp3")));
        tree.advance(10000);
        if (change == QLatin1String("moved in"))
            QVERIFY(QFile::rename(tree.path("Incoming/04 New.mp3"), album + QStringLiteral("/04 New.mp3")));
        else if (change == QLatin1String("deleted"))
            QVERIFY(QFile::remove(album + QStringLiteral("/03 Old.mp3")));
        QVERIFY(replace(QStringLiteral("02 Two.mp3")));
        // The events of the folders come in order: once a file written in
        // another folder after them is seen, these were.
        QVERIFY(!tree.tree.makeFile("Music/Other/later.mp3").isEmpty());
        QTRY_VERIFY(log.contains(
            QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + tree.path("Music/Other")));
        tree.tickAfterQuietTime();
        QCOMPARE(tree.lastReport(), tree.paths({ "Music/Other" }));

        // The minute after the last replacement ends: the folder's notices are
        // looked at, and reported the quiet time after that.
        tree.advance(60000);
        tree.watcher.releaseDeferredNotices();
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), change == QLatin1String("none") ? 1 : 2);
        if (change != QLatin1String("none"))
            QCOMPARE(tree.lastReport(), tree.paths({ "Music/Album" }));
    }

    // Every changed folder is reported once, also one inside another
    // changed folder: a folder's refresh does not scan the folders it
    // already knows below it, so one folded into its parent went unscanned.
    void reportsEveryChangedFolderOnce()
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
        QCOMPARE(tree.lastReport(), tree.paths({ "Music", "Music Box", "Music/Album", "Music2" }));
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

    // A library removed and the one inside it added again, one right after
    // the other on another thread (the scan queue does so): the walk of the
    // inner tree may run before the watcher's thread has carried out the
    // removal, and must still find every inner folder to watch. The helper
    // thread is let finish its walk while this thread turns no events, which
    // is the order that once left the inner folders unwatched.
    void aTreeAddedRightAfterARemovalIsWatchedWhole()
    {
        WatchedTree tree({ "Music", "Music/Inner", "Music/Inner/Album" });
        QVERIFY(tree.watch("Music", { "Music/Inner", "Music/Inner/Album" }));
        auto *executor = tree.watcher.findChild<ZelThreadedTaskExecutor *>();
        QVERIFY(executor);
        QSemaphore walked;
        const QVariant marker(QStringLiteral("walked"));
        connect(
            executor, &ZelThreadedTaskExecutor::executeTask, executor,
            [&](const QVariant &task) {
                if (task == marker)
                    walked.release();
            },
            Qt::DirectConnection);

        QThread *other = QThread::create([&] {
            tree.watcher.removeDirectory(tree.path("Music"));
            tree.watcher.addDirectory(tree.path("Music/Inner"));
            executor->enqueue(marker);
        });
        other->start();
        QVERIFY(other->wait(10000));
        delete other;
        QVERIFY(walked.tryAcquire(1, 10000));

        // Once the removal and the new watches have been carried out.
        const auto watched = [&tree] {
            QStringList folders = tree.watcher.watchedDirectories();
            folders.sort();
            return folders;
        };
        QTRY_COMPARE(watched(), tree.paths({ "Music/Inner", "Music/Inner/Album" }));
    }

    // Removal goes by whole path elements, and a path that names no folder
    // (empty, or a mere text prefix) removes nothing.
    void removeMatchesWholeElements_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("inTree");
        QTest::addColumn<QStringList>("left");
        const QStringList all { "Jazz", "Rock", "Rock/Live", "Rockabilly" };
        QTest::newRow("the folder and what is below it")
            << "Rock" << true << QStringList { "Jazz", "Rockabilly" };
        QTest::newRow("with a trailing slash") << "Rock/" << true << QStringList { "Jazz", "Rockabilly" };
        QTest::newRow("a sibling with a longer name")
            << "Rockabilly" << true << QStringList { "Jazz", "Rock", "Rock/Live" };
        QTest::newRow("a parent") << "" << true << QStringList {};
        QTest::newRow("an empty path names no folder") << "" << false << all;
        QTest::newRow("a text prefix that is no folder") << "Ro" << true << all;
    }

    void removeMatchesWholeElements()
    {
        QFETCH(QString, removed);
        QFETCH(bool, inTree);
        QFETCH(QStringList, left);
        WatchedTree tree({ "Jazz", "Rock", "Rock/Live", "Rockabilly" });
        QVERIFY(tree.watch("Rock", { "Rock/Live" }));
        QVERIFY(tree.watch("Rockabilly"));
        QVERIFY(tree.watch("Jazz"));

        tree.watcher.removeDirectory(inTree ? tree.path(removed) : removed);
        QStringList watched = tree.watcher.watchedDirectories();
        watched.sort();
        QCOMPARE(watched, tree.paths(left));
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

    // A tree watched once its first scan is done: a folder that changed
    // while the scan ran (a file copied into an album the walk had passed,
    // an album folder made after the walk) is reported, so that it is
    // scanned again; one that did not change since the scan began is not.
    void aFolderChangedWhileItsScanRanIsReported_data()
    {
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("nothing changed") << QStringList {};
        QTest::newRow("a file added to a scanned album") << QStringList { "Music/Album" };
        QTest::newRow("an album folder made after the walk") << QStringList { "Music", "Music/New" };
    }

    void aFolderChangedWhileItsScanRanIsReported()
    {
        QFETCH(QStringList, changed);
        WatchedTree tree({ "Music", "Music/Album", "Music/Other" });
        tree.passStartupWindow();
        const QDateTime scanBegan = someTimeAgo.addSecs(30);
        for (const QString &folder : changed)
            tree.tree.makeFolder(folder);
        for (const QString &folder : changed)
            QVERIFY(FileTreeFixture::setModified(tree.path(folder), scanBegan.addSecs(30)));

        tree.watcher.addScannedDirectory(tree.path("Music"), scanBegan);
        QTRY_VERIFY(tree.watcher.watchedDirectories().contains(tree.path("Music/Other")));
        tree.tickAfterQuietTime();
        if (changed.isEmpty()) {
            QCOMPARE(tree.reports.count(), 0);
        } else {
            QCOMPARE(tree.reports.count(), 1);
            QCOMPARE(tree.lastReport(), tree.paths(changed));
        }
    }

    // A folder watched under two paths (a link to it inside the library, or
    // two libraries naming it differently) is one watch of the system's,
    // which tells of its changes under one of the paths only: both are
    // reported, or the tracks under the other kept files gone and lacked
    // the new ones.
    void aFolderWatchedUnderTwoPathsIsReportedUnderBoth_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a file written") << "written";
        QTest::newRow("a file moved in") << "moved";
        QTest::newRow("a file removed") << "removed";
        QTest::newRow("a file rewritten in place") << "in place";
    }

    void aFolderWatchedUnderTwoPathsIsReportedUnderBoth()
    {
        QFETCH(QString, change);
        WatchedTree tree({ "Music", "Music/Album" });
        const QString song = tree.path("Music/Album/song.mp3");
        QVERIFY(!tree.tree.makeFile("Music/Album/song.mp3").isEmpty());
        QVERIFY(!tree.tree.makeLink("Music/Alias", tree.path("Music/Album")).isEmpty());
        for (const QString &path : { song, tree.path("Music/Album"), tree.path("Music") })
            QVERIFY(FileTreeFixture::setModified(path, someTimeAgo));
        QVERIFY(tree.watch("Music", { "Music/Album", "Music/Alias" }));
        tree.passStartupWindow();
        tree.tickAfterQuietTime();
        tree.reports.clear();

        LogCapture log;
        if (change == QLatin1String("in place")) {
            QFile file(song);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write("new tag"), qint64(7));
            file.close();
        } else if (change == QLatin1String("moved")) {
            const QString outside = tree.tree.makeFile("new.mp3");
            QVERIFY(FileTreeFixture::setModified(outside, someTimeAgo));
            QVERIFY(QFile::rename(outside, tree.path("Music/Album/new.mp3")));
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(song));
        } else {
            QVERIFY(!tree.tree.makeFile("Music/Album/new.mp3").isEmpty());
        }
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ");
        QTRY_VERIFY(log.contains(noticed + tree.path("Music/Album"))
            || log.contains(noticed + tree.path("Music/Alias")));
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QCOMPARE(tree.lastReport(), tree.paths({ "Music/Album", "Music/Alias" }));
    }

    // A folder moved from one library into another keeps its system watch,
    // which tells of it under the old path: a file removed from it at its
    // new place is reported there too.
    void aFolderMovedIntoAnotherLibraryIsReportedAtItsNewPlace()
    {
        WatchedTree tree({ "A", "A/Album", "B" });
        QVERIFY(!tree.tree.makeFile("A/Album/song.mp3").isEmpty());
        QVERIFY(FileTreeFixture::setModified(tree.path("A/Album"), someTimeAgo));
        QVERIFY(tree.watch("A", { "A/Album" }));
        QVERIFY(tree.watch("B"));
        tree.passStartupWindow();
        tree.tickAfterQuietTime();

        QVERIFY(QDir().rename(tree.path("A/Album"), tree.path("B/Album")));
        QTRY_VERIFY(tree.watcher.watchedDirectories().contains(tree.path("B/Album")));
        tree.tickAfterQuietTime();
        tree.reports.clear();

        LogCapture log;
        QVERIFY(QFile::remove(tree.path("B/Album/song.mp3")));
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ");
        QTRY_VERIFY(
            log.contains(noticed + tree.path("A/Album")) || log.contains(noticed + tree.path("B/Album")));
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        QVERIFY2(tree.lastReport().contains(tree.path("B/Album")), qPrintable(tree.lastReport().join(", ")));
    }

    // A folder made anew where a watched one was moved away from, or where
    // a folder inside the moved one was, is watched there: the system watches
    // of the old paths went with the moved folders.
    void aFolderMadeWhereOneWasMovedAwayIsWatched_data()
    {
        QTest::addColumn<QString>("made");
        QTest::newRow("the moved folder") << "A/Album";
        QTest::newRow("a folder inside it") << "A/Album/Disc";
    }

    void aFolderMadeWhereOneWasMovedAwayIsWatched()
    {
        QFETCH(QString, made);
        WatchedTree tree({ "A", "A/Album", "A/Album/Disc", "B" });
        QVERIFY(tree.watch("A", { "A/Album", "A/Album/Disc" }));
        QVERIFY(tree.watch("B"));
        tree.passStartupWindow();
        tree.tickAfterQuietTime();

        QVERIFY(QDir().rename(tree.path("A/Album"), tree.path("B/Album")));
        QTRY_VERIFY(tree.watcher.watchedDirectories().contains(tree.path("B/Album/Disc")));
        tree.tickAfterQuietTime();
        QVERIFY(!tree.tree.makeFolder(made).isEmpty());
        for (const QString &folder : { QStringLiteral("A/Album"), made })
            QVERIFY(FileTreeFixture::setModified(tree.path(folder), someTimeAgo));
        tree.notice("A");
        tree.tickAfterQuietTime();
        QTRY_VERIFY(tree.watcher.watchedDirectories().contains(tree.path(made)));
        tree.reports.clear();

        LogCapture log;
        const QString outside = tree.tree.makeFile("new.mp3");
        QVERIFY(QFile::rename(outside, tree.path(made + "/new.mp3")));
        QTRY_VERIFY(
            log.contains(QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + tree.path(made)));
        tree.tickAfterQuietTime();
        QCOMPARE(tree.reports.count(), 1);
        // With the folders above it whose new entries, seen by name, are
        // taken only now.
        const QStringList report = tree.lastReport();
        QVERIFY2(report.contains(tree.path(made)), qPrintable(report.join(", ")));
        for (const QString &path : report)
            QVERIFY2(tree.path(made).startsWith(path), qPrintable(report.join(", ")));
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
