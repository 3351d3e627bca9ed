/*
 * Checks how network shares are browsed, mounted and unmounted, without a share client to talk to.
 * The tests work at three levels: the front that takes a path of machine, share and folders, the
 * single back ends, and the combinator that picks a back end for each machine. Mount roots are
 * global settings, so they are pointed at fresh folders below one temporary directory before each
 * test. Results are read from returned values, exception classes, the folders left on disk and the
 * captured log.
 */
#include "logcapture.h"
#include "zelauthexception.h"
#include "zelauthtoken.h"
#include "zellibrary.h"
#include "zelnetworkshare.h"
#include "zelsecurityexception.h"
#include "zelshareaccess.h"
#include "zelsharecommands.h"
#include "zelsharescombinator.h"
#include "zelsmbmacshare.h"
#include "zelsmbshare.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// A back end that names the machines it is given and answers with its tag.
class TaggedShare : public ZelShareInterface
{
public:
    // The tag shows up in every resource and mount answer, so a result tells which back end
    // produced it: tag "first" asked for machine "both" lists "first:both".
    TaggedShare(const QStringList &machines, const QString &tag, int type)
        : m_machines(machines)
        , m_tag(tag)
        , m_type(type)
    { }

    QStringList listMachines() override { return m_machines; }
    QStringList listResources(const QString &machine, const ZelAuthToken &) override
    {
        return { m_tag + QLatin1Char(':') + machine };
    }
    QString mount(const QString &machine, const QString &resource, const ZelAuthToken &) override
    {
        return m_tag + QLatin1Char('/') + machine + QLatin1Char('/') + resource;
    }
    void unmount(const QString &mountPath) override { unmounted.append(mountPath); }
    int shareType(const QString &) override { return m_type; }

    // Public so that a test can read which paths were passed on, in order and with repeats.
    QStringList unmounted;

private:
    QStringList m_machines;
    QString m_tag;
    int m_type;
};

// Whether the call raises exactly the exception class E (not only a base).
template <typename E> bool raises(const std::function<void()> &call)
{
    // The order of the handlers decides the result: E and classes derived from it give true, while
    // a base of E or an unrelated exception falls to the catch-all and gives false. A call that
    // returns normally gives false too.
    try {
        call();
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace

class TestZelShareAccess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_browseRoot;
    QString m_libraryRoot;
    const ZelAuthToken m_auth { QStringLiteral("me"), QStringLiteral("pw-never-logged") };

    QStringList entriesBelow(const QString &folder) const
    {
        // Hidden entries are included, so a dot-named leftover would also be noticed.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void init()
    {
        // QtTest calls init() before every test function and every data row, so the static counter
        // gives each of them its own roots: smb1/ and libs1/, then smb2/ and libs2/. Folders made
        // by one test can't be mistaken for another's, although m_dir lives as long as the test
        // object.
        static int round = 0;
        ++round;
        m_browseRoot = m_dir.filePath(QStringLiteral("smb%1/").arg(round));
        m_libraryRoot = m_dir.filePath(QStringLiteral("libs%1/").arg(round));
        QVERIFY(QDir().mkpath(m_browseRoot));
        setShareMountRoots(m_browseRoot, m_libraryRoot);
    }

    void cleanupTestCase()
    {
        setShareMountRoots(QStringLiteral("/mnt/zel_smb/"), QStringLiteral("/mnt/zel_libs/"));
    }

    // Without a share client every command answers nothing.
    void behaviourWithoutAShareClient()
    {
        QCOMPARE(runShareCommand(QStringLiteral("list_smb"), {}), QString());
        ZelShareAccess access;
        const QPair<QStringList, QStringList> root = access.browse({}, m_auth);
        QVERIFY(root.first.isEmpty() && root.second.isEmpty());
        const QPair<QStringList, QStringList> machine = access.browse({ QStringLiteral("nas") }, m_auth);
        QVERIFY(machine.first.isEmpty() && machine.second.isEmpty());
        // From two path elements on, a share has to be reached, and failing at that raises; with
        // none or one the answer was just two empty lists.
        QVERIFY(raises<ZelGeneralException>([&] {
            access.browse({ QStringLiteral("nas"), QStringLiteral("music") }, m_auth);
        }));
        QVERIFY(raises<ZelGeneralException>([&] {
            access.browse({ QStringLiteral("nas"), QStringLiteral("music"), QStringLiteral("..") }, m_auth);
        }));
        QCOMPARE(access.shareType(QStringLiteral("nas")), int(stNone));

        ZelSmbShare smb;
        ZelSmbMacShare mac;
        QVERIFY(smb.listMachines().isEmpty());
        // Asked directly, a back end raises for the same machine that browse() answered with empty
        // lists. Its share type, in contrast, is fixed and needs no listing first.
        QVERIFY(raises<ZelGeneralException>([&] { smb.listResources(QStringLiteral("nas"), m_auth); }));
        QVERIFY(raises<ZelGeneralException>([&] { mac.listResources(QStringLiteral("nas"), m_auth); }));
        QCOMPARE(smb.shareType(QStringLiteral("nas")), int(stSmb));
        QCOMPARE(mac.shareType(QStringLiteral("nas")), int(stMacSmb));
        QVERIFY(entriesBelow(m_browseRoot).isEmpty());
    }

    void outputLines()
    {
        // Only the empty line is dropped. The error text stays as an ordinary line, and the order
        // is kept.
        QCOMPARE(shareCommandLines(QStringLiteral("auth failed\n\nMusic\nC$\n")),
            (QStringList { "auth failed", "Music", "C$" }));
        QVERIFY(shareCommandLines(QString()).isEmpty());
    }

    // Machine and share names come from a peer and become folders below the
    // browse root: none may be empty or climb out of it.
    void badNamesRaiseBeforeAnythingIsMade_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::newRow("machine ..") << QStringList { ".." };
        QTest::newRow("machine .. with a share") << QStringList { "..", "etc" };
        QTest::newRow("machine with a slash") << QStringList { "a/b", "music" };
        QTest::newRow("empty machine") << QStringList { "", "music" };
        QTest::newRow("share ..") << QStringList { "nas", ".." };
        QTest::newRow("share with a slash") << QStringList { "nas", "../../tmp" };
        QTest::newRow("empty share") << QStringList { "nas", "" };
    }

    void badNamesRaiseBeforeAnythingIsMade()
    {
        QFETCH(QStringList, path);
        ZelShareAccess access;
        QVERIFY(raises<ZelSecurityException>([&] { access.browse(path, m_auth); }));
        ZelSmbShare smb;
        // Mounting takes a machine and a share, so the row with only a machine is tried through
        // browse() alone.
        if (path.size() == 2)
            QVERIFY(raises<ZelSecurityException>([&] { smb.mount(path.at(0), path.at(1), m_auth); }));
        QVERIFY(entriesBelow(m_browseRoot).isEmpty());
        // The browse root lies directly below m_dir, so machine ".." with share "etc" would end up
        // as m_dir/etc, outside the folder checked just above.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("etc"))));
    }

    // A share is mounted once; a folder left from an earlier run is unmounted
    // first. The password never reaches the log.
    void mountMakesTheFolderOnce()
    {
        LogCapture log;
        const QString folder = m_browseRoot + QStringLiteral("nas/music");
        {
            ZelSmbShare smb;
            QCOMPARE(smb.mount(QStringLiteral("nas"), QStringLiteral("music"), m_auth), folder);
            QVERIFY(QFileInfo(folder).isDir());
            QCOMPARE(log.count(QStringLiteral("Access to (mount) ") + folder), 1);
            QVERIFY(!log.anyContains(QStringLiteral("Queried to unmount")));

            // The same object already holds this mount: the access is logged again, making two,
            // but nothing is unmounted in between.
            QCOMPARE(smb.mount(QStringLiteral("nas"), QStringLiteral("music"), m_auth), folder);
            QCOMPARE(log.count(QStringLiteral("Access to (mount) ") + folder), 2);
            QVERIFY(!log.anyContains(QStringLiteral("Queried to unmount")));
        }
        // Destroyed, the back end unmounted what it had mounted.
        QCOMPARE(log.count(QStringLiteral("Queried to unmount ") + folder), 1);

        ZelSmbMacShare mac;
        QCOMPARE(mac.mount(QStringLiteral("nas"), QStringLiteral("music"), m_auth), folder);
        // The folder is still on disk but this new object did not mount it, so it counts as a
        // leftover and is unmounted first. That adds one to the line logged when the first back
        // end was destroyed.
        QCOMPARE(log.count(QStringLiteral("Queried to unmount ") + folder), 2);
        mac.unmount(m_browseRoot + QStringLiteral("never/mounted"));
        QVERIFY(log.contains(
            QStringLiteral("Queried to unmount ") + m_browseRoot + QStringLiteral("never/mounted")));
        QVERIFY(!log.anyContains(m_auth.password()));
    }

    void mountFailsWhenTheFolderCannotBeMade()
    {
        // A plain file where the machine's folder would go.
        QFile blocker(m_browseRoot + QStringLiteral("nas"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ZelSmbShare smb;
        QVERIFY(raises<ZelGeneralException>(
            [&] { smb.mount(QStringLiteral("nas"), QStringLiteral("music"), m_auth); }));
    }

    // The first back end to name a machine serves it; a machine no listing
    // named has none.
    void combinatorServesByFirstNamer()
    {
        ZelSharesCombinator combinator;
        auto *first = new TaggedShare({ "both", "one" }, QStringLiteral("first"), stMacSmb);
        auto *second = new TaggedShare({ "both", "two" }, QStringLiteral("second"), stSmb);
        combinator.addShare(first);
        combinator.addShare(second);
        // Adding the same back end again, or a null one, must change nothing. The unmount check at
        // the end proves it: a second registration would record "/x" twice in first.
        combinator.addShare(first);
        combinator.addShare(nullptr);

        // Machines are assigned to back ends by listMachines(), so before that call even a machine
        // that both know has no type. Afterwards "both" belongs to first, which was added earlier,
        // and appears once in the merged list.
        QCOMPARE(combinator.shareType(QStringLiteral("both")), int(stNone));
        QCOMPARE(combinator.listMachines(), (QStringList { "both", "one", "two" }));
        QCOMPARE(combinator.listResources(QStringLiteral("both"), m_auth), QStringList { "first:both" });
        QCOMPARE(combinator.listResources(QStringLiteral("two"), m_auth), QStringList { "second:two" });
        QCOMPARE(combinator.mount(QStringLiteral("two"), QStringLiteral("s"), m_auth),
            QStringLiteral("second/two/s"));
        QCOMPARE(combinator.shareType(QStringLiteral("both")), int(stMacSmb));
        QCOMPARE(combinator.shareType(QStringLiteral("two")), int(stSmb));
        // An unassigned machine gives an empty answer here, not an exception.
        QVERIFY(combinator.listResources(QStringLiteral("other"), m_auth).isEmpty());
        QCOMPARE(combinator.mount(QStringLiteral("other"), QStringLiteral("s"), m_auth), QString());

        // A mount path does not tell which machine it belongs to, so the call goes to both back
        // ends.
        combinator.unmount(QStringLiteral("/x"));
        QCOMPARE(first->unmounted, QStringList { "/x" });
        QCOMPARE(second->unmounted, QStringList { "/x" });
    }

    void libraryMountPath()
    {
        ZelLibrary library(7, QStringLiteral("Music"), QString());
        ZelNetworkShare share;
        share.resource = QStringLiteral("music");
        // The folder is built from the library's id and the share's resource, 7 and "music" giving
        // lib7/music; the library's own name, "Music", plays no part.
        QCOMPARE(shareLibraryMountPath(library, share), m_libraryRoot + QStringLiteral("lib7/music"));
    }
};

QTEST_GUILESS_MAIN(TestZelShareAccess)
#include "tst_zelshareaccess.moc"
