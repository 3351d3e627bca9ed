/*
 * Checks the crash reporter from outside, through the state it leaves in the process, the folders
 * it makes and the messages it logs; no test raises a signal. The signal handlers, the alternate
 * stack, the store folder and the working folder belong to the whole process, so tests that change
 * them put them back or start by clearing them. Each test starts its log capture before it acts,
 * and builds files in temporary folders, except the one that uses the documents folder. Dumps are
 * covered by searching, deleting and writing one on request.
 */
#include "zelcrashreporter.h"

#include "appstoredir.h"
#include "filetreefixture.h"
#include "logcapture.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

using Handler = void (*)(int);

void markerHandler(int) { }

// What is installed for the signal now.
struct sigaction installedAction(int signal)
{
    // Starts zeroed, so if the query fails the caller sees no flags and isOurs() answers false.
    struct sigaction action
    {
    };
    sigaction(signal, nullptr, &action);
    return action;
}

// Tells the reporter's handlers from markerHandler by flags alone: the marker is installed with
// sa_flags 0, while both flags are required here. SA_ONSTACK lets a handler run even when the
// normal stack is exhausted.
bool isOurs(const struct sigaction &action)
{
    return (action.sa_flags & SA_SIGINFO) && (action.sa_flags & SA_ONSTACK);
}

// A sparse file of the size: nothing is written to the disk.
bool makeSparseFile(const QString &path, qint64 size)
{
    // Opening creates the file, and resize() then sets its length without writing data, so the 1.7
    // GB rows of searchDumps_data() stay cheap.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

class TestZelCrashReporter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test and each data row, so no test inherits a store folder
    // whose temporary directory is already gone.
    void init() { setAppStoreDir(QString()); }

    void firstReporterInstallsTheHandlersLastRestoresThem()
    {
        LogCapture log;
        // The underscore is needed: Qt defines "signals" as a macro.
        const int signals_[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
        // A handler of the program's own, which the reporters must put back.
        struct sigaction before
        {
        };
        before.sa_handler = markerHandler;
        sigemptyset(&before.sa_mask);
        for (int signal : signals_)
            QCOMPARE(sigaction(signal, &before, nullptr), 0);

        // The test library may have an alternate stack of its own already.
        stack_t stackBefore {};
        QCOMPARE(sigaltstack(nullptr, &stackBefore), 0);

        // Held by pointer so that the first reporter can be destroyed before the second; plain
        // locals would go in reverse order.
        auto first
            = std::make_unique<ZelCrashReporter>(QStringLiteral("frontend"), ZelCrashReporter::Mailing);
        QCOMPARE(ZelCrashReporter::componentName(), QStringLiteral("frontend"));
        for (int signal : signals_)
            QVERIFY2(isOurs(installedAction(signal)), qPrintable(QString::number(signal)));
        stack_t stack {};
        QCOMPARE(sigaltstack(nullptr, &stack), 0);
        // SS_DISABLE would mean that there is no alternate stack, and SA_ONSTACK would then have
        // no effect.
        QVERIFY(!(stack.ss_flags & SS_DISABLE));

        auto second
            = std::make_unique<ZelCrashReporter>(QStringLiteral("backend"), ZelCrashReporter::NoAbilities);
        QCOMPARE(ZelCrashReporter::componentName(), QStringLiteral("backend"));
        // Two reporters, one installation. Counted before any reporter goes, because the
        // "unsetting up" message contains this text too.
        QCOMPARE(log.count("setting up SEH exception handler"), 1);

        first.reset();
        QVERIFY(!log.contains("unsetting up SEH exception handler"));
        for (int signal : signals_)
            QVERIFY(isOurs(installedAction(signal)));

        second.reset();
        QCOMPARE(log.count("unsetting up SEH exception handler"), 1);
        for (int signal : signals_) {
            const struct sigaction after = installedAction(signal);
            // Checked before sa_handler is read: with SA_SIGINFO set, the address would be in
            // sa_sigaction, which may share its storage.
            QVERIFY(!(after.sa_flags & SA_SIGINFO));
            QCOMPARE(reinterpret_cast<void *>(after.sa_handler), reinterpret_cast<void *>(&markerHandler));
        }
        QCOMPARE(sigaltstack(nullptr, &stack), 0);
        QCOMPARE(stack.ss_sp, stackBefore.ss_sp);
        QCOMPARE(stack.ss_flags, stackBefore.ss_flags);
        // An empty handler left on SIGSEGV would return to the faulting instruction and repeat it
        // endlessly, so a real crash in a later test would hang.
        for (int signal : signals_)
            std::signal(signal, SIG_DFL);
    }

    void reportFolderIsMadeInTheStoreFolder()
    {
        LogCapture log;
        QTemporaryDir dir;
        const QString store = dir.filePath("store") + "/";
        QVERIFY(QDir().mkpath(store));
        setAppStoreDir(store);
        const ZelCrashReporter reporter(QStringLiteral("backend"), ZelCrashReporter::NoAbilities);
        // Looked at before crashesToSendDir() is called, which shows that construction made the
        // folder. The counts of 1 below show that asking for the path does not make it again.
        QVERIFY(QFileInfo(store + "CrashesToSend").isDir());
        QCOMPARE(ZelCrashReporter::crashesToSendDir(), store + "CrashesToSend");
        QCOMPARE(log.count("Creating CrashesToSend directory"), 1);
        QCOMPARE(log.count("Directory has been created"), 1);
    }

    void reporterBuiltBeforeTheStoreFolderIsKnownWaitsForIt()
    {
        // Built at load, as the frontend's is: nothing may appear in the
        // folder the program was started in.
        LogCapture log;
        QTemporaryDir dir;
        const QString startFolder = dir.filePath("start");
        QVERIFY(QDir().mkpath(startFolder));
        const QString previous = QDir::currentPath();
        // With an empty store path, a relative "CrashesToSend" would land in the working folder.
        // Moving to an empty one makes that visible, and the path is asked for before moving back
        // so that this call is covered as well.
        QVERIFY(QDir::setCurrent(startFolder));
        const ZelCrashReporter reporter(QStringLiteral("frontend"), ZelCrashReporter::NoAbilities);
        QVERIFY(ZelCrashReporter::crashesToSendDir().isEmpty());
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(!QFileInfo::exists(startFolder + "/CrashesToSend"));
        QVERIFY(!log.contains("Creating CrashesToSend directory"));

        const QString store = dir.filePath("later") + "/";
        QVERIFY(QDir().mkpath(store));
        setAppStoreDir(store);
        // The same reporter serves: the path is worked out from the current store folder, not
        // fixed at construction.
        QCOMPARE(ZelCrashReporter::crashesToSendDir(), store + "CrashesToSend");
        QVERIFY(QFileInfo(store + "CrashesToSend").isDir());
    }

    void withoutDumpsFolderNothingIsFoundAndNothingMade()
    {
        // The test's HOME is fresh: no documents folder, no dumps folder.
        LogCapture log;
        const ZelCrashReporter reporter(QStringLiteral("frontend"), ZelCrashReporter::NoAbilities);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!QFileInfo::exists(documents + "/Corvane crash dumps"));
        QVERIFY(reporter.searchDumps().isEmpty());
        QVERIFY(log.contains("No crash dumps dir yet"));
        QVERIFY(log.contains("Searching for crash dumps in "));
        QVERIFY(!QFileInfo::exists(documents + "/Corvane crash dumps"));

        QCOMPARE(ZelCrashReporter::dumpsFolder(true), documents + "/Corvane crash dumps");
        QVERIFY(QFileInfo(documents + "/Corvane crash dumps").isDir());
        QCOMPARE(ZelCrashReporter::dumpsFolder(false), documents + "/Corvane crash dumps");
        // Deletes the whole documents folder, so this test must run with a throwaway HOME. It also
        // restores the precondition checked at the top.
        QVERIFY(QDir(documents).removeRecursively());
    }

    void searchDumps_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        // "offered" means the search returns the file, "kept" that it still exists afterwards.
        // They differ for files that are not taken as dumps: those are left out but not deleted.
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("kept");

        QTest::newRow("small dump") << "2012-03-05 14-07-09 (frontend).dmp" << qint64(10) << true << true;
        // The limit is inclusive: 1700000000 bytes is still offered, while 1700000001 is deleted
        // by the search itself.
        QTest::newRow("exactly the limit") << "a.dmp" << qint64(1700000000) << true << true;
        QTest::newRow("one byte over") << "b.dmp" << qint64(1700000001) << false << false;
        QTest::newRow("upper-case extension") << "crash.DMP" << qint64(10) << false << true;
        QTest::newRow("dmp inside the name") << "report.dmp.txt" << qint64(10) << false << true;
        QTest::newRow("hidden dump") << ".x.dmp" << qint64(10) << false << true;
    }

    void searchDumps()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, offered);
        QFETCH(bool, kept);

        LogCapture log;
        FileTreeFixture tree;
        const QString folder = tree.makeFolder("dumps");
        const QString path = folder + "/" + name;
        QVERIFY(makeSparseFile(path, size));
        // A sub-folder named like a dump is not one, nor is what it holds.
        tree.makeFile("dumps/sub.dmp/inner.dmp");

        const ZelCrashReporter reporter(QStringLiteral("frontend"), ZelCrashReporter::NoAbilities);
        const QStringList found = reporter.searchDumps(folder);
        // Comparing the whole list also proves, in every row, that neither sub.dmp nor inner.dmp
        // was picked up.
        QCOMPARE(found, offered ? QStringList { path } : QStringList());
        QCOMPARE(QFileInfo::exists(path), kept);
        QCOMPARE(log.contains("File is too big, removing it!"), !kept);
        QVERIFY(log.contains(QStringLiteral("Searching for crash dumps in %1").arg(folder)));
    }

    void deleteDumpsSaysHowEachWent()
    {
        LogCapture log;
        FileTreeFixture tree;
        const QString first = tree.makeFile("first.dmp");
        // Only a path, with no file behind it. It stands in the middle to show that a failed
        // deletion does not stop the ones after it.
        const QString missing = tree.path("missing.dmp");
        const QString second = tree.makeFile("second.dmp");
        ZelCrashReporter::deleteDumps({ first, missing, second });
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!QFileInfo::exists(second));
        QCOMPARE(log.texts(),
            QStringList({ QStringLiteral("Deleting crash dump '%1'... success").arg(first),
                QStringLiteral("Deleting crash dump '%1'... error").arg(missing),
                QStringLiteral("Deleting crash dump '%1'... success").arg(second) }));
    }

    void dumpWithoutCrashHoldsThreadsAndModules()
    {
        LogCapture log;
        FileTreeFixture tree;
        const ZelCrashReporter reporter(QStringLiteral("backend"), ZelCrashReporter::NoAbilities);
        // Drops what the constructor logged, since the final check compares the complete list of
        // messages.
        log.clear();
        const QString path = tree.path("asked.dmp");
        // The encoded name is a temporary that lives until the call returns. The null argument
        // means no signal is being reported, hence no "signal:" line below.
        QVERIFY(ZelCrashReporter::writeMinidump(QFile::encodeName(path).constData(), nullptr));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith("Corvane crash dump, format 1\ncomponent: backend\n"));
        QVERIFY(!text.contains("\nsignal: "));
        // The calling thread must come first in the list: for thread id 4242 the text has
        // "threads:", then a line with just 4242.
        QVERIFY(text.contains(QStringLiteral("\nthreads:\n%1\n").arg(gettid())));
        QVERIFY(text.contains("\nmodules:\n"));
        QVERIFY(text.contains("tst_zelcrashreporter"));
        // The closing line shows that the dump was written through to its end.
        QVERIFY(text.endsWith("end of dump\n"));
        QCOMPARE(log.texts(), QStringList({ "Writting minidump into file: " + path, "Dump has been wrote" }));
    }
};

QTEST_GUILESS_MAIN(TestZelCrashReporter)
#include "tst_zelcrashreporter.moc"
