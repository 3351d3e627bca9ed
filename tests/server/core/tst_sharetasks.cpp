/*
 * Sends listing and adding requests for network shares over the link and checks the replies, the
 * stored rows and the log. The mount roots are pointed into the scratch store before the link
 * starts, so no request works on the default folders. A second database object in the test reads
 * what the handlers stored. Rows added by one test stay for the next, so the checks compare counts
 * before and after a request instead of absolute numbers. The final cleanup searches the log of
 * the whole run for the password.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "taskrequests.h"
#include "zelauthtoken.h"
#include "zelcommunicationservercontroller.h"
#include "zelmediadb.h"
#include "zelsharecommands.h"
#include "zelsharetaskhandlers.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDir>
#include <QtTest>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::Reply;
using LinkTest::TaskClient;

// The network-share requests, sent over the link to the real task manager
// with a database in a scratch store and the mount roots below it.
class TestShareTasks : public QObject
{
    Q_OBJECT

private:
    ScratchStore m_store;
    LogCapture m_log;
    TaskClient m_client;
    // Created in initTestCase and declared after m_store, so it is destroyed before the scratch
    // store is.
    std::unique_ptr<ZelMediaDb> m_db;
    // The password is a text that would not turn up in the log by chance, which gives the search
    // in cleanupTestCase its meaning.
    const ZelAuthToken m_auth { QStringLiteral("me"), QStringLiteral("Pa55-never-logged") };

    QString libraryRoot() const { return m_store.filePath(QStringLiteral("libs/")); }
    qint64 count(const QString &table)
    {
        // The table name is joined into the statement as it stands, so pass fixed names only.
        return DbRows::number(*m_db, QStringLiteral("select count(*) from ") + table);
    }

private slots:
    void initTestCase()
    {
        setShareMountRoots(m_store.filePath(QStringLiteral("smb")), libraryRoot());
        m_db = std::make_unique<ZelMediaDb>();
        ZelTaskManager::instance();
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
        QVERIFY(m_client.connect());
    }

    void cleanupTestCase()
    {
        m_client.client().close();
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
        // The roots are process-wide settings; they are changed back once the link and the manager
        // have stopped.
        setShareMountRoots(QStringLiteral("/mnt/zel_smb/"), QStringLiteral("/mnt/zel_libs/"));
        // The password of every request stayed out of the log.
        QVERIFY(!m_log.anyContains(m_auth.password()));
    }

    // Only the network and a single machine can be listed. A path that reaches a share or goes
    // below it is answered with an error, as is a machine name that is empty or "..".
    void listing_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("status");
        QTest::newRow("the network") << QStringList() << QStringLiteral("ok");
        QTest::newRow("a machine") << QStringList { "nas" } << QStringLiteral("ok");
        QTest::newRow("a share") << QStringList { "nas", "music" } << QStringLiteral("error");
        QTest::newRow("below a share") << QStringList { "nas", "music", ".." } << QStringLiteral("error");
        QTest::newRow("machine ..") << QStringList { "..", "etc" } << QStringLiteral("error");
        QTest::newRow("empty machine") << QStringList { "" } << QStringLiteral("error");
    }

    void listing()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, status);
        const Reply reply = m_client.ask(ttListNetworkShare, payloadOf(path, m_auth));
        PayloadReader reader(reply.payload);
        // The reply repeats the request's path and login before the status, then carries two
        // lists. Both are empty even in the rows with status "ok", so the status alone tells
        // success from refusal.
        QCOMPARE(reader.read<QStringList>(), path);
        const ZelAuthToken auth = reader.read<ZelAuthToken>();
        QCOMPARE(auth.login(), m_auth.login());
        QCOMPARE(reader.read<QString>(), status);
        QVERIFY(reader.read<QStringList>().isEmpty());
        QVERIFY(reader.read<QStringList>().isEmpty());
        QVERIFY(reader.ok() && reader.atEnd());
        // The log line is waited for, as it need not be there yet when the reply arrives.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_log.contains(QStringLiteral("Network path: ") + path.join('/')); }));
        // Nothing was made outside the browse root.
        QVERIFY(!QFileInfo::exists(m_store.filePath(QStringLiteral("etc"))));
    }

    // A share becomes a hidden library at its mount folder, named after the
    // last folder below the share or the share itself.
    void addingStoresAHiddenLibrary_data()
    {
        // Path parts are machine, share, then folders. For nas, media, Music, Rock and a new id of
        // 7, the library is named Rock and its path is the library root followed by
        // lib7/media/Music/Rock.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("below");
        QTest::newRow("a share") << QStringList { "nas", "music" } << QStringLiteral("music") << QString();
        QTest::newRow("a folder in a share") << QStringList { "nas", "media", "Music", "Rock" }
                                             << QStringLiteral("Rock") << QStringLiteral("/Music/Rock");
    }

    void addingStoresAHiddenLibrary()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, name);
        QFETCH(QString, below);
        const qint64 before = count(QStringLiteral("Library"));
        const Reply reply = m_client.ask(ttAddNetworkShare, payloadOf(path, m_auth));
        QVERIFY(reply.payload.isEmpty());
        QCOMPARE(count(QStringLiteral("Library")), before + 1);
        // The count has just grown by one and ids increase, so the greatest id belongs to the new
        // library.
        const qint64 id = DbRows::number(*m_db, QStringLiteral("select max(id) from Library"));
        const ZelLibrary library
            = m_db->getById<ZelLibrary>(QStringLiteral("Library"), QStringLiteral("id"), id);
        QCOMPARE(library.Name, name);
        QCOMPARE(library.Path, libraryRoot() + QStringLiteral("lib%1/").arg(id) + path.at(1) + below);
        // The Deleted flag is what keeps the new library hidden.
        QVERIFY(library.Deleted);

        const ZelNetworkShare share = m_db->getNetworkShare(id);
        QCOMPARE(share.machine, path.at(0));
        QCOMPARE(share.resource, path.at(1));
        // The first two parts have fields of their own; only the folders below the share are kept
        // here, an empty list for a plain share.
        QCOMPARE(share.path, path.mid(2));
        QCOMPARE(share.shareType, int(stNone));
        QCOMPARE(share.auth.login(), m_auth.login());
        QCOMPARE(share.auth.password(), m_auth.password());
    }

    // Names that would take the library's folder out of the mount root store
    // nothing; neither does a path without a share.
    void refusedPathsStoreNothing_data()
    {
        // Each row breaks one rule: a ".." as folder, share or machine, a slash inside a part, an
        // empty share, or no share at all.
        QTest::addColumn<QStringList>("path");
        QTest::newRow("climbs out") << QStringList { "nas", "music", "..", "etc" };
        QTest::newRow("slash in a folder") << QStringList { "nas", "music", "a/../../b" };
        QTest::newRow("share ..") << QStringList { "nas", ".." };
        QTest::newRow("machine ..") << QStringList { "..", "music" };
        QTest::newRow("empty share") << QStringList { "nas", "" };
        QTest::newRow("machine only") << QStringList { "nas" };
    }

    void refusedPathsStoreNothing()
    {
        QFETCH(QStringList, path);
        const qint64 libraries = count(QStringLiteral("Library"));
        const qint64 shares = count(QStringLiteral("NetworkShare"));
        const Reply reply = m_client.ask(ttAddNetworkShare, payloadOf(path, m_auth));
        // The reply to an accepted share is empty too, so only the unchanged row counts show the
        // refusal.
        QVERIFY(reply.payload.isEmpty());
        QCOMPARE(count(QStringLiteral("Library")), libraries);
        QCOMPARE(count(QStringLiteral("NetworkShare")), shares);
        // The log message is expected only for paths that name a share; the row with a machine
        // alone is checked by its counts.
        if (path.size() >= 2)
            QVERIFY(m_log.anyContains(QStringLiteral("was refused; nothing is stored")));
    }

    void safePaths()
    {
        QVERIFY(ZelShareTaskHandlers::isSafePath({ "nas", "music", "Rock" }));
        // Two dots are refused anywhere in a part, not only when they are the whole of it.
        QVERIFY(ZelShareTaskHandlers::isSafePath({ "nas", "music", "a..b" }) == false);
        QVERIFY(!ZelShareTaskHandlers::isSafePath({ "nas", "" }));
        // An empty part is accepted below the share, while the line above shows that an empty
        // share is not.
        QVERIFY(ZelShareTaskHandlers::isSafePath({ "nas", "music", "" }));
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestShareTasks)
#include "tst_sharetasks.moc"
