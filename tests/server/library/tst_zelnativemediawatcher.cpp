#include "zelnativemediawatcher.h"

#include <QtTest>

// Removing a folder from the watch list goes by whole path elements.
class TestZelNativeMediaWatcher : public QObject
{
    Q_OBJECT

private slots:
    void removeMatchesWholeElements_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("left");
        const QString rock = QStringLiteral("/music/Rock");
        const QString rockabilly = QStringLiteral("/music/Rockabilly");
        const QString live = QStringLiteral("/music/Rock/Live");
        const QString jazz = QStringLiteral("/music/Jazz");
        QTest::newRow("the folder and what is below it") << rock << QStringList { rockabilly, jazz };
        QTest::newRow("with a trailing slash")
            << QStringLiteral("/music/Rock/") << QStringList { rockabilly, jazz };
        QTest::newRow("a sibling with a longer name") << rockabilly << QStringList { rock, live, jazz };
        QTest::newRow("a parent") << QStringLiteral("/music") << QStringList {};
        QTest::newRow("an empty path names no folder")
            << QString() << QStringList { rock, rockabilly, live, jazz };
        QTest::newRow("a text prefix that is no folder")
            << QStringLiteral("/music/Ro") << QStringList { rock, rockabilly, live, jazz };
    }

    void removeMatchesWholeElements()
    {
        QFETCH(QString, removed);
        QFETCH(QStringList, left);
        ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();
        watcher->removeAllDirectories();
        for (const QString &path : { QStringLiteral("/music/Rock"), QStringLiteral("/music/Rockabilly"),
                 QStringLiteral("/music/Rock/Live"), QStringLiteral("/music/Jazz") })
            watcher->addDirectory(path);
        watcher->removeDirectory(removed);
        QCOMPARE(watcher->watchedDirectories(), left);
    }
};

QTEST_GUILESS_MAIN(TestZelNativeMediaWatcher)
#include "tst_zelnativemediawatcher.moc"
