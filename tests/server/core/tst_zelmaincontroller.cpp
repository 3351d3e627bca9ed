#include "zelmaincontroller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Tasks = QList<ZelSearchMediaTask>;

class TestZelMainController : public QObject
{
    Q_OBJECT

private slots:
    void changedFolderTasks_data()
    {
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("rescanned");

        const QString f = "/m/Lib";
        QTest::newRow("nothing changed") << QStringList{f + "/A", f + "/B/CD1"} << QStringList{f + "/A", f + "/B"}
                                         << QStringList{};
        QTest::newRow("new folder") << QStringList{f + "/A"} << QStringList{f + "/A", f + "/New"}
                                    << QStringList{f + "/New"};
        QTest::newRow("vanished folder") << QStringList{f + "/A", f + "/Gone", f + "/Gone/CD2"}
                                         << QStringList{f + "/A"}
                                         << QStringList{f + "/Gone", f + "/Gone/CD2"};
        QTest::newRow("new before vanished") << QStringList{f + "/Old"} << QStringList{f + "/New"}
                                             << QStringList{f + "/New", f + "/Old"};
        // By text, "Rock" would cover the stored "Rockabilly" and hide both.
        QTest::newRow("prefix sibling") << QStringList{f + "/Rockabilly"} << QStringList{f + "/Rock"}
                                        << QStringList{f + "/Rock", f + "/Rockabilly"};
        QTest::newRow("prefix sibling both present")
            << QStringList{f + "/Rock", f + "/Rockabilly"} << QStringList{f + "/Rock", f + "/Rockabilly"}
            << QStringList{};
        // A stored folder outside the changed one (the database's folder match
        // treats "_" as a wildcard) is not this folder's business.
        QTest::newRow("outside the folder") << QStringList{"/m/LibX/A"} << QStringList{} << QStringList{};
        QTest::newRow("case matters") << QStringList{f + "/abba"} << QStringList{f + "/ABBA"}
                                      << QStringList{f + "/ABBA", f + "/abba"};
    }

    void changedFolderTasks()
    {
        QFETCH(QStringList, known);
        QFETCH(QStringList, present);
        QFETCH(QStringList, rescanned);
        const QString folder = "/m/Lib";
        const Tasks tasks = ZelMainController::changedFolderTasks(folder, known, present);

        QCOMPARE(tasks.size(), rescanned.size() + 1);
        for (int i = 0; i < rescanned.size(); ++i) {
            QCOMPARE(tasks.at(i).action, 2);
            QCOMPARE(tasks.at(i).path, rescanned.at(i));
            QVERIFY(tasks.at(i).recursive);
            QVERIFY(!tasks.at(i).finalReport);
        }
        // The changed folder itself comes last, alone and with the report.
        const ZelSearchMediaTask &last = tasks.last();
        QCOMPARE(last.action, 2);
        QCOMPARE(last.path, folder);
        QVERIFY(!last.recursive);
        QVERIFY(last.finalReport);
    }

    void presentSubFolders()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Album"));
        QVERIFY(QDir(dir.path()).mkpath(".hidden"));
        QFile file(dir.filePath("song.mp3"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QStringList found = ZelMainController::presentSubFolders(dir.path());
        found.sort();
        QCOMPARE(found, (QStringList{dir.path() + "/.hidden", dir.path() + "/Album"}));
        // A folder that cannot be listed has no sub-folders.
        QVERIFY(ZelMainController::presentSubFolders(dir.filePath("missing")).isEmpty());
    }

    // Only folders count: a pipe or a dangling link in a library folder is no
    // sub-folder to rescan, and a folder replaced by a dangling link (a
    // linked folder on a disk that is gone) has vanished, so the tracks
    // stored below it are rescanned. A link to a folder is a folder.
    void presentSubFoldersAreFolders()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Album"));
        QVERIFY(QFile::link(dir.filePath("Album"), dir.filePath("Linked")));
        QVERIFY(QFile::link(dir.filePath("unplugged/Disk"), dir.filePath("Gone")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);

        QStringList found = ZelMainController::presentSubFolders(dir.path());
        found.sort();
        QCOMPARE(found, (QStringList{dir.path() + "/Album", dir.path() + "/Linked"}));

        const Tasks tasks = ZelMainController::changedFolderTasks(dir.path(), {dir.path() + "/Gone/CD1"}, found);
        QCOMPARE(tasks.size(), 4);
        QCOMPARE(tasks.at(2).path, dir.path() + "/Gone/CD1");
        QVERIFY(tasks.at(2).recursive);
    }
};

QTEST_GUILESS_MAIN(TestZelMainController)
#include "tst_zelmaincontroller.moc"
