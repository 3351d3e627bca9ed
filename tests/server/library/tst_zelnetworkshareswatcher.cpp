/*
 * Runs the share watcher on a scratch database and scratch folders and judges it by the log lines
 * and folders it leaves. The first two tests call its static methods directly, one table row at a
 * time; the last one starts the watcher and changes rows and files under it between passes. All
 * tests share one scratch store, so each keeps to its own sub-folder. The mount roots must point
 * into that store before a mount path is worked out.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "zellibrary.h"
#include "zelmediadb.h"
#include "zelnetworkshare.h"
#include "zelnetworkshareswatcher.h"
#include "zelsearchmediaqueue.h"
#include "zelsharecommands.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// True only when the file opened and took all four bytes. An existing file is emptied first, and
// the parent folder must already exist, as QFile creates none.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}

// The log line that stands for one queued job, matched by its exact text: queued(6, "/a") gives:
// New task (6) for dir "/a" added. The tests below expect 6 with a hidden library and 1 with one
// brought back.
QString queued(int action, const QString &path)
{
    return QStringLiteral("New task (%1) for dir \"%2\" added").arg(action).arg(path);
}

} // namespace

class TestZelNetworkSharesWatcher : public QObject
{
    Q_OBJECT

private:
    ScratchStore m_store;

    QString folder(const QString &name)
    {
        const QString path = m_store.filePath(name);
        QDir().mkpath(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        setShareMountRoots(m_store.filePath(QStringLiteral("smb")), m_store.filePath(QStringLiteral("libs")));
        ZelSearchMediaQueue::instance();
    }

    void cleanupTestCase()
    {
        setShareMountRoots(QStringLiteral("/mnt/zel_smb/"), QStringLiteral("/mnt/zel_libs/"));
        // The interruption has to be asked for before the wait, which only blocks until the thread
        // ends or five seconds have passed.
        ZelSearchMediaQueue::instance()->requestInterruption();
        ZelSearchMediaQueue::instance()->wait(5000);
    }

    // A name ending in a slash stands for a sub-folder, and a lone "-" for a folder that is not
    // created. An empty list still creates the folder, so "empty" and "missing" are different
    // cases.
    void reachability_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("one music file") << QStringList { "a.mp3" } << true;
        QTest::newRow("a sub-folder") << QStringList { "disc1/" } << true;
        QTest::newRow("empty") << QStringList() << false;
        QTest::newRow("hidden file only") << QStringList { ".hidden" } << false;
        QTest::newRow("hidden picture") << QStringList { ".folder.jpg" } << true;
        QTest::newRow("missing") << QStringList { "-" } << false;
    }

    void reachability()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, reachable);
        // The row's name is part of the path, so files made for one row cannot make the next one
        // reachable.
        const QString path = m_store.filePath(QStringLiteral("reach/") + QTest::currentDataTag());
        if (files != QStringList { "-" })
            QVERIFY(QDir().mkpath(path));
        for (const QString &file : files) {
            if (file.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path + QLatin1Char('/') + file));
            else if (file != QLatin1String("-"))
                QVERIFY(touch(path + QLatin1Char('/') + file));
        }
        QCOMPARE(
            ZelNetworkSharesWatcher::isLibraryReachable(ZelLibrary(1, QStringLiteral("L"), path)), reachable);
    }

    // Only the two share types have a mount; a stored name that would climb
    // out of the library root mounts nothing.
    void mountsBelowTheLibraryRoot_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("mounted");
        QTest::newRow("smb") << int(stSmb) << QStringLiteral("nas") << true;
        QTest::newRow("mac") << int(stMacSmb) << QStringLiteral("nas") << true;
        QTest::newRow("no back end") << int(stNone) << QStringLiteral("nas") << false;
        QTest::newRow("machine ..") << int(stSmb) << QStringLiteral("..") << false;
    }

    void mountsBelowTheLibraryRoot()
    {
        QFETCH(int, type);
        QFETCH(QString, machine);
        QFETCH(bool, mounted);
        // Counts on across the rows, so each has a library id and a mount folder of its own: the
        // first row run gets 41 and "libs/lib41/music". A folder left by one row cannot decide the
        // check of another.
        static qint64 id = 40;
        const ZelLibrary library(++id, QStringLiteral("L"), QString());
        ZelNetworkShare share;
        share.idLibrary = library.id;
        share.shareType = type;
        share.machine = machine;
        share.resource = QStringLiteral("music");
        const QString path = shareLibraryMountPath(library, share);
        // The path is the same kind for each row, also for those that mount nothing, so the
        // refusal has to come from the mount call and not from the path.
        QCOMPARE(path, m_store.filePath(QStringLiteral("libs/lib%1/music").arg(id)));
        ZelNetworkSharesWatcher::mountLibraryShare(library, share);
        // The folder's existence is what counts as mounted here, so it is checked before the
        // unmount.
        QCOMPARE(QFileInfo(path).isDir(), mounted);
        ZelNetworkSharesWatcher::unmountLibraryShare(library, share);
    }

    // One job per change, not one per pass: a visible share library whose
    // folder is empty is hidden once, a hidden one whose folder holds music
    // is brought back once, and a share whose library is gone is passed over.
    void queuesEachChangeOnce()
    {
        ZelMediaDb db;
        const QString emptyPath = folder(QStringLiteral("shares/empty"));
        const QString fullPath = folder(QStringLiteral("shares/full"));
        QVERIFY(touch(fullPath + QStringLiteral("/song.mp3")));
        const qint64 visible = DbRows::insert(db,
            QStringLiteral("insert into Library (Name, Path, Active, Deleted) values ('empty', ?, 1, 0)"),
            { emptyPath });
        const qint64 hidden = DbRows::insert(db,
            QStringLiteral("insert into Library (Name, Path, Active, Deleted) values ('full', ?, 1, 1)"),
            { fullPath });
        // This library has no NetworkShare row, so the watcher must not name it in the log.
        const qint64 local = DbRows::library(db, QStringLiteral("local"));
        for (qint64 id : { visible, hidden })
            QVERIFY(DbRows::exec(db,
                QStringLiteral(
                    "insert into NetworkShare (idLibrary, ShareType, Machine, Resource) values (?, 0, "
                    "'nas', 'music')"),
                { id }));
        // A share row left behind by a library that is gone.
        QVERIFY(DbRows::exec(db, QStringLiteral("pragma foreign_keys = off")));
        // SQLite accepts the unknown library id 999 only while foreign keys are not enforced, a
        // setting that belongs to the connection.
        QVERIFY(DbRows::exec(db,
            QStringLiteral(
                "insert into NetworkShare (idLibrary, ShareType, Machine, Resource) values (999, 0, "
                "'nas', 'gone')")));

        // Declared before the watcher, so it catches the lines of the first pass and outlives the
        // watcher.
        LogCapture log;
        ZelNetworkSharesWatcher watcher;
        watcher.start();
        // After three passes, a job queued on every pass would have been logged more than once.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.passes() >= 3, 15000);

        QCOMPARE(log.count(queued(6, emptyPath)), 1);
        QCOMPARE(log.count(QStringLiteral("Hide share's lib %1").arg(visible)), 1);
        QCOMPARE(log.count(queued(1, fullPath)), 1);
        QCOMPARE(log.count(QStringLiteral("Unhide share's lib %1").arg(hidden)), 1);
        QVERIFY(!log.anyContains(QStringLiteral("lib 999")));
        QVERIFY(!log.anyContains(QStringLiteral("share's lib %1").arg(local)));
        // The total also catches a job for a folder that none of the checks above name.
        QCOMPARE(log.texts().filter(QStringLiteral("New task (")).size(), 2);

        // Hidden (as the queue would do it), the library's folder comes back
        // and is lost again: brought back once, then hidden once more.
        QVERIFY(touch(emptyPath + QStringLiteral("/song.mp3")));
        // Only this second step makes row and folder disagree: visible with music needs no job,
        // hidden with music needs action 1. The same holds below, where hidden and empty needs
        // none, and visible and empty needs action 6.
        QVERIFY(DbRows::exec(db, QStringLiteral("update Library set Deleted = 1 where id = ?"), { visible }));
        QTRY_COMPARE_WITH_TIMEOUT(log.count(queued(1, emptyPath)), 1, 10000);
        QVERIFY(QFile::remove(emptyPath + QStringLiteral("/song.mp3")));
        QVERIFY(DbRows::exec(db, QStringLiteral("update Library set Deleted = 0 where id = ?"), { visible }));
        // Two, because the job from the first passes is still in the log.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(queued(6, emptyPath)), 2, 10000);
        // The watcher is stopped before the last count, so no later pass can add a line to it.
        QVERIFY(watcher.stop(5000));
        QCOMPARE(log.count(queued(1, emptyPath)), 1);
    }
};

QTEST_GUILESS_MAIN(TestZelNetworkSharesWatcher)
#include "tst_zelnetworkshareswatcher.moc"
