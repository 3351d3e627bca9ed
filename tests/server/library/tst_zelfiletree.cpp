/*
 * Builds small folder trees on disk, walks them with ZelFileTree::create and compares the nodes
 * that come back with the expected paths, counts and log lines. The helpers flatten a tree into
 * path lists, so one comparison covers all its levels. Walking and sorting are separate steps, so
 * tests either sort the paths themselves or call sortTree before they rely on order. The store
 * folder is a setting shared by the whole process, and the test that changes it has to put it
 * back.
 */
#include "appstoredir.h"
#include "filetreefixture.h"
#include "logcapture.h"
#include "zelfiletree.h"
#include "zelscancanceller.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Every folder of the tree below node, as full paths, in walk order.
QStringList folderPaths(const QSharedPointer<ZelFileTree> &node)
{
    // A child's path goes in before those below it, so parents precede their descendants. The
    // starting node itself is left out, and a node without children gives an empty list.
    QStringList paths;
    for (const QSharedPointer<ZelFileTree> &child : node->children()) {
        paths.append(child->fullPath());
        paths += folderPaths(child);
    }
    return paths;
}

// Lists a node's own files before those of its children, so in a single chain of folders the
// deepest file comes last. It reads the file lists and not the counts, so a node whose files were
// released adds nothing of its own.
QStringList filePaths(const QSharedPointer<ZelFileTree> &node)
{
    QStringList paths;
    for (const fileStatus &file : node->files())
        paths.append(file.path);
    for (const QSharedPointer<ZelFileTree> &child : node->children())
        paths += filePaths(child);
    return paths;
}

// Goes one level down and keeps the order of the children, which makes the effect of sortTree
// visible.
QStringList childNames(const QSharedPointer<ZelFileTree> &node)
{
    QStringList names;
    for (const QSharedPointer<ZelFileTree> &child : node->children())
        names.append(child->name());
    return names;
}

} // namespace

class TestZelFileTree : public QObject
{
    Q_OBJECT

private slots:
    void keepsFoldersWithFilesAndVisibleEntries()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("music");
        tree.makeFile("music/top.mp3");
        tree.makeFile("music/Album/01.flac");
        // Two hidden files with different outcomes: the cover image is expected in the result, the
        // text file is not.
        tree.makeFile("music/Album/.Folder.jpg");
        tree.makeFile("music/Album/.notes.txt");
        tree.makeFile("music/.hidden/02.flac");
        // None of the three nested folders holds a file, so the whole chain has to disappear, not
        // just its innermost folder.
        tree.makeFolder("music/Empty/Deeper/Still");

        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        // The root's name is its full path, whereas a child's name is just its own folder name.
        QCOMPARE(node->name(), root);
        QCOMPARE(node->fullPath(), root);
        QCOMPARE(folderPaths(node), QStringList { root + "/Album" });
        QStringList files = filePaths(node);
        // The tree has not been sorted, so the order of the walk is not relied on.
        files.sort();
        QCOMPARE(
            files, (QStringList { root + "/Album/.Folder.jpg", root + "/Album/01.flac", root + "/top.mp3" }));
        // The count covers the subtree: one file in the root and two in Album.
        QCOMPARE(node->fileCount(), 3);
        QCOMPARE(node->children().first()->fileCount(), 2);
        const fileStatus song = node->files().first();
        QVERIFY(song.isFile);
        QCOMPARE(song.size, qint64(1));
    }

    void keepsAnEmptyRoot()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("empty");
        // The empty subfolder is dropped while the equally empty root stays, so a caller still
        // gets a node to work with.
        tree.makeFolder("empty/sub");
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        QCOMPARE(node->fileCount(), 0);
        QVERIFY(node->children().isEmpty());

        // A folder that does not exist also gives an empty node. A null result is what a walk
        // cancelled from the start returns, so the two cases can be told apart.
        const QSharedPointer<ZelFileTree> missing
            = ZelFileTree::create(tree.path("nowhere"), ZelScanCanceller());
        QVERIFY(missing);
        QCOMPARE(missing->fileCount(), 0);
    }

    void rootWithFinalSlashGivesSinglySeparatedPaths()
    {
        FileTreeFixture tree;
        tree.makeFile("music/a.mp3");
        tree.makeFile("music/Album/b.mp3");
        // The slash stays part of the root path, and joining must not add a second one: "music/"
        // and "a.mp3" give "music/a.mp3", not "music//a.mp3".
        const QString root = tree.path("music") + "/";
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        QCOMPARE(node->files().first().path, root + "a.mp3");
        QCOMPARE(node->children().first()->fullPath(), root + "Album");
        QCOMPARE(node->children().first()->files().first().path, root + "Album/b.mp3");
    }

    // Each row puts the link "music/a/link" with the given target next to
    // "music/a/song.mp3"; targets starting with "@" are taken relative to the
    // scratch folder.
    void followsOrRefusesLinks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("walked");
        QTest::addColumn<bool>("warned");
        // The first three targets contain the link itself, so following any of them would lead
        // back to the link without end.
        QTest::newRow("to its own folder") << "@music/a" << false << true;
        QTest::newRow("to the root") << "@music" << false << true;
        QTest::newRow("above the root") << "@" << false << true;
        QTest::newRow("out of the tree") << "@elsewhere" << true << false;
        // "mus" is a textual prefix of "music" but not a parent folder of it. A comparison that
        // ignores folder boundaries would refuse this link.
        QTest::newRow("target text inside the path") << "@mus" << true << false;
        // Being inside the tree is no reason to refuse a link; only a target that contains the
        // link closes a loop.
        QTest::newRow("to a sibling in the tree") << "@music/b" << true << false;
        // There is nothing to walk, but it is not a cycle either, so no warning is expected.
        QTest::newRow("dangling") << "@missing" << false << false;
    }

    void followsOrRefusesLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, walked);
        QFETCH(bool, warned);
        FileTreeFixture tree;
        const QString root = tree.makeFolder("music");
        tree.makeFile("music/a/song.mp3");
        tree.makeFile("music/b/other.mp3");
        tree.makeFile("elsewhere/away.mp3");
        tree.makeFile("mus/near.mp3");
        tree.makeFile("top.mp3");
        // Dropping the "@" leaves a path below the scratch folder; the bare "@" stands for that
        // folder itself.
        const QString link = tree.makeLink("music/a/link", tree.path(target.mid(1)));
        QVERIFY(!link.isEmpty());

        LogCapture log;
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        // A followed link appears under its own path in the tree, not under the path of its
        // target.
        QCOMPARE(folderPaths(node).contains(link), walked);
        QCOMPARE(log.contains(QStringLiteral("FS cycle detected: ") + link), warned);
        // The check above rules out only a warning about this link; this one rules out a cycle
        // warning about any path.
        if (!warned)
            QVERIFY(!log.anyContains(QStringLiteral("FS cycle detected")));
        // A link is never listed as a file.
        QVERIFY(!filePaths(node).contains(link));
    }

    // A link out of the tree to a folder whose own link climbs to that
    // folder's parent: the climb is refused at once, not walked 50 deep.
    void linkOutOfTheTreeToALoopEnds()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("lib/music");
        tree.makeFile("lib/music/song.mp3");
        tree.makeFile("outer/ext/away.mp3");
        const QString out = tree.makeLink("lib/music/out", tree.path("outer/ext"));
        // Seen from the walk, out/up leads to outer, which contains outer/ext, the folder that out
        // stands for. Neither is a parent of lib/music, so comparing targets with the root's own
        // path would miss the loop; the real location of the folder being walked has to count.
        tree.makeLink("outer/ext/up", tree.path("outer"));

        LogCapture log;
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        QCOMPARE(folderPaths(node), QStringList { out });
        // One file is song.mp3 and the other away.mp3, reached once through the link.
        QCOMPARE(node->fileCount(), 2);
        // The warning names the path as walked, through the link, not the resolved one.
        QVERIFY(log.contains(QStringLiteral("FS cycle detected: ") + out + "/up"));
    }

    void walksFiftyLevelsDeep()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("deep");
        QString relative = "deep";
        // Makes one folder more than the walk will enter, each holding one file. At level 3 the
        // file is deep/d/d/d/level3.mp3.
        for (int level = 1; level <= 51; ++level) {
            relative += "/d";
            tree.makeFile(relative + QString("/level%1.mp3").arg(level));
        }
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        // The first folder below the root is level 1, so levels 1 to 50 are read and the file at
        // level 51 is left out without the walk failing.
        QCOMPARE(node->fileCount(), 50);
        const QStringList files = filePaths(node);
        QCOMPARE(files.size(), 50);
        // Each folder's file is listed before the deeper ones, so the last entry shows where the
        // walk stopped.
        QVERIFY(files.last().endsWith("/level50.mp3"));
    }

    void cancelledWalks()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("music");
        for (int i = 0; i < 5; ++i)
            tree.makeFile(QString("music/f%1/song.mp3").arg(i));

        // Cancelled at the very first check, the walk has nothing to return and gives null.
        QVERIFY(!ZelFileTree::create(root, ZelScanCanceller([] { return true; })));

        // Cancelled after a few folders: the part walked so far comes back.
        int checks = 0;
        // The first four checks let the walk go on, and the fifth and later ones cancel it. The
        // number of checks made per folder is not fixed here, so the test asks only for fewer than
        // all five files.
        const QSharedPointer<ZelFileTree> part
            = ZelFileTree::create(root, ZelScanCanceller([&checks] { return ++checks > 4; }));
        QVERIFY(part);
        QVERIFY(part->fileCount() < 5);
    }

    // The store folder (reached directly or through a link) and the kernel's
    // virtual file systems are never walked.
    void skipsTheStoreAndVirtualFileSystems()
    {
        // The rule holds for the starting folder as well: the result is an empty node, not null.
        const QSharedPointer<ZelFileTree> proc = ZelFileTree::create("/proc", ZelScanCanceller());
        QVERIFY(proc);
        QCOMPARE(proc->fileCount(), 0);
        QVERIFY(proc->children().isEmpty());

        FileTreeFixture tree;
        const QString root = tree.makeFolder("home");
        // This is a music file, so only the rule about the store keeps it out of the result.
        tree.makeFile("home/Corvane/gapless/x.wav");
        tree.makeFile("home/Corvane/backend.log");
        tree.makeFile("home/Music/a.mp3");
        tree.makeLink("home/Music/store", tree.path("home/Corvane"));
        // Set with a final slash, which must not stop the comparison with folder paths that have
        // none.
        setAppStoreDir(tree.path("home/Corvane/"));
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        // Starting the walk inside the store must not get round the rule.
        const QSharedPointer<ZelFileTree> inside
            = ZelFileTree::create(tree.path("home/Corvane/gapless"), ZelScanCanceller());
        // Reset before the first check, because a failing QVERIFY returns from the test at once
        // and would leave the setting in place for the tests that follow.
        setAppStoreDir(QString());
        QVERIFY(node);
        QCOMPARE(filePaths(node), QStringList { tree.path("home/Music/a.mp3") });
        QVERIFY(inside);
        QCOMPARE(inside->fileCount(), 0);
    }

    void sortsFoldersByNameAndFilesByAge()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("music");
        // The mixed case tells the orders apart: uppercase letters sort before lowercase ones, so
        // alpha comes last, where an order that ignores case would put it first.
        for (const char *name : { "alpha", "Gamma", "Beta" })
            tree.makeFile(QString("music/%1/song.mp3").arg(name));

        // Creation times are kept to the second: each file is made in a later
        // second than the one before, newest first by name.
        QDateTime previous;
        // If a file was created in second 7, the loop waits until the clock reads at least 8100
        // milliseconds before it makes the next one.
        for (const char *name : { "c.mp3", "b.mp3", "a.mp3" }) {
            // The file system's clock runs a tick behind the wall clock: wait a
            // little past the next second.
            if (previous.isValid())
                QTRY_VERIFY_WITH_TIMEOUT(
                    QDateTime::currentMSecsSinceEpoch() >= (previous.toSecsSinceEpoch() + 1) * 1000 + 100,
                    3000);
            const QString file = tree.makeFile(QString("music/%1").arg(name));
            // Read back from the file itself, since this stored time, not the wall clock, is what
            // the sort compares.
            const QDateTime created = fileStatus(file).created;
            QVERIFY(created.isValid());
            // Makes sure the ages really differ, as equal times would leave the order of the files
            // open.
            QVERIFY(!previous.isValid() || created > previous);
            previous = created;
        }

        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        node->sortTree();
        QCOMPARE(childNames(node), (QStringList { "Beta", "Gamma", "alpha" }));
        QStringList names;
        for (const fileStatus &file : node->files())
            names.append(fileNameOfPath(file.path));
        // Oldest first, which is the reverse of the order by name, so a sort by name would fail
        // here.
        QCOMPARE(names, (QStringList { "c.mp3", "b.mp3", "a.mp3" }));
    }

    // A folder's files are let go of while other threads read them (a cover
    // job the scan dropped may still be running): each read gives all of
    // them or none, and the rest of the tree stays.
    void releaseWhileRead()
    {
        FileTreeFixture tree;
        const QString root = tree.makeFolder("music");
        QStringList expected;
        for (int i = 0; i < 40; ++i)
            expected.append(tree.makeFile(QString("music/%1.mp3").arg(i)));
        tree.makeFile("music/Sub/a.mp3");
        const QSharedPointer<ZelFileTree> node = ZelFileTree::create(root, ZelScanCanceller());
        QVERIFY(node);
        // Sorted as text, 10.mp3 comes before 2.mp3. The readers sort their lists in the same way,
        // so the two can be compared directly.
        expected.sort();

        // Both readers write to these counters, so they are atomic; the verdict is left to the
        // test thread after the joins.
        std::atomic<int> reads { 0 };
        std::atomic<int> wrong { 0 };
        const auto reader = [&] {
            for (;;) {
                QStringList paths;
                // The list is fetched once per round, so what is checked is the result of a single
                // call and not a mix of several.
                for (const fileStatus &file : node->files())
                    paths.append(file.path);
                paths.sort();
                ++reads;
                // An empty list means the files were released and is the reader's only way out. A
                // partly filled one counts as wrong below.
                if (paths.isEmpty())
                    return;
                if (paths != expected)
                    ++wrong;
            }
        };
        std::thread first(reader);
        std::thread second(reader);
        // Released once both readers are under way.
        while (reads.load() < 2)
            QThread::yieldCurrentThread();
        // Ends both readers, since their next read comes back empty. The joins have to come before
        // the test returns because the readers use its local variables by reference.
        node->releaseFiles();
        first.join();
        second.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(node->files().isEmpty());
        // The count is kept when the list goes: 40 files here and one in Sub still make 41, though
        // the paths now show only the one in Sub.
        QCOMPARE(node->fileCount(), 41);
        QCOMPARE(filePaths(node), QStringList { root + "/Sub/a.mp3" });
    }

    void pathParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");
        // The split is at the last slash, which belongs to neither part.
        QTest::newRow("file") << "C:/Music/a.mp3"
                              << "a.mp3"
                              << "C:/Music";
        // Nothing follows the last slash, so the file name is empty and the folder loses its
        // slash.
        QTest::newRow("final slash") << "C:/Music/"
                                     << ""
                                     << "C:/Music";
        // Without a slash the whole text is the file name and there is no folder.
        QTest::newRow("no slash") << "a.mp3"
                                  << "a.mp3"
                                  << "";
        // The folder of a file directly under the root is an empty string, not "/".
        QTest::newRow("root file") << "/a.mp3"
                                   << "a.mp3"
                                   << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void pathParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        // Both functions work on the text alone, so these paths need not exist and a drive letter
        // is fine on any platform.
        QCOMPARE(fileNameOfPath(path), fileName);
        QCOMPARE(folderOfPath(path), folder);
    }
};

QTEST_GUILESS_MAIN(TestZelFileTree)
#include "tst_zelfiletree.moc"
