#include "appversion.h"
#include "archiverbinding.h"
#include "crashglobals.h"
#include "filesizelimit.h"
#include "logcapture.h"
#include "reportfiles.h"
#include "scratchfiles.h"
#include "scratchstore.h"
#include "zelcrashreporter.h"
#include "zipentries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

// Forming a report folder from the handed-over files, the media folder and
// the store's logs, and packing it into mail-sized pieces with the real
// archiver library.
class TestReportPacking : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScratchStore> m_store;
    std::unique_ptr<LogCapture> m_log;

    QString sendFolder() const { return m_store->dir() + "CrashesToSend"; }

    // The one report formed in the send folder: its path without suffix.
    QString formedReport() const
    {
        const QStringList descs = QDir(sendFolder()).entryList({ "*.desc.txt" }, QDir::Files);
        if (descs.size() == 1)
            return sendFolder() + "/" + descs.first().chopped(int(strlen(".desc.txt")));
        const QStringList folders = QDir(sendFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return folders.size() == 1 ? sendFolder() + "/" + folders.first() : QString();
    }

    static QByteArray joinPieces(const QString &report)
    {
        QByteArray zip;
        for (int n = 1;
             QFileInfo::exists(report + QStringLiteral(".zip.part%1").arg(n, 3, 10, QLatin1Char('0'))); ++n)
            zip += readFileBytes(report + QStringLiteral(".zip.part%1").arg(n, 3, 10, QLatin1Char('0')));
        return zip;
    }

private slots:
    void initTestCase() { QVERIFY(archiverBinding().bindLibrary(QStringLiteral(ZEL_ARCHIVER_PATH))); }

    void init()
    {
        m_log = std::make_unique<LogCapture>();
        m_store = std::make_unique<ScratchStore>();
    }

    void cleanup()
    {
        m_store.reset();
        m_log.reset();
        const QString dumps = ZelCrashReporter::dumpsFolder(false);
        if (!dumps.isEmpty())
            QDir(dumps).removeRecursively();
        archiverBinding().bindLibrary(QStringLiteral(ZEL_ARCHIVER_PATH));
    }

    void emptyReportCarriesVersionAndLogs()
    {
        QVERIFY(writeFileBytes(m_store->filePath("frontend.log"), "front\n"));
        QVERIFY(writeFileBytes(m_store->filePath("Backend.log"), "back\n"));
        QVERIFY(writeFileBytes(m_store->filePath("secret.key"), "sealing key"));
        QVERIFY(writeFileBytes(m_store->filePath("notes.LOG"), "not a log"));
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.formReport({}, QString());

        const QString report = formedReport();
        const QString name = QFileInfo(report).fileName();
        QVERIFY2(QRegularExpression("^\\d{4}(_\\d\\d){5}_\\d{3}$").match(name).hasMatch(), qPrintable(name));
        QCOMPARE(QDir(sendFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ name + ".desc.txt", name + ".zip.part001" }));

        const QByteArray expected = "Version: " + ZelAppFullVersion().toUtf8() + "\n"
            + "List of files must be attached:\n" + "Log file: " + m_store->filePath("Backend.log").toUtf8()
            + "\n" + "Log file: " + m_store->filePath("frontend.log").toUtf8() + "\n";
        QCOMPARE(readFileBytes(report + ".desc.txt"), expected);
        const QMap<QString, QByteArray> entries = zipEntries(report + ".zip.part001");
        QCOMPARE(entries.keys(), QStringList({ "Backend.log", "desc.txt", "frontend.log" }));
        QCOMPARE(entries.value("desc.txt"), expected);
        QCOMPARE(entries.value("frontend.log"), QByteArray("front\n"));
        QVERIFY(m_log->contains("We're going to form a report from 0 files"));
        QVERIFY(m_log->anyContains("File: zelcrashreporter.cpp, Func: ZelCrashReporter::formReport, line: "));
        QVERIFY(m_log->anyContains(", msg: Copy media files"));
        QVERIFY(m_log->contains("About to copy logs. Bye-bye"));
        QVERIFY(m_log->contains("[reporter] putting the desc file near the archived directory"));
    }

    void filesReachTheReportWithoutLoss()
    {
        // The database is copied, a dump moved, the media folder copied; a
        // second file of one name cannot be placed and stays where it was.
        const QByteArray database = "SQLite format 3";
        QVERIFY(writeFileBytes(m_store->databasePath(), database));
        const QString dumps = ZelCrashReporter::dumpsFolder(true);
        const QString dump = dumps + "/2012-03-05 14-07-09 (frontend).dmp";
        QVERIFY(writeFileBytes(dump, "dump one"));
        QTemporaryDir other;
        const QString sameName = other.filePath("2012-03-05 14-07-09 (frontend).dmp");
        QVERIFY(writeFileBytes(sameName, "dump two"));
        QVERIFY(writeFileBytes(sendFolder() + "/soundtraks/b.wav", "bbb"));
        QVERIFY(writeFileBytes(sendFolder() + "/soundtraks/A.wav", "aaa"));
        QVERIFY(writeFileBytes(sendFolder() + "/soundtraks/.hidden.wav", "h"));

        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        const QStringList files { m_store->databasePath(), dump, sameName };
        reporter.formReport(files, QStringLiteral("It stopped.\nTwice."));

        const QString report = formedReport();
        const QString moved = report + "/2012-03-05 14-07-09 (frontend).dmp";
        const QString failure = QStringLiteral("Unable to move '%1' to '%2'").arg(sameName, moved);
        const QByteArray expected = "It stopped.\nTwice.\n\nVersion: " + ZelAppFullVersion().toUtf8() + "\n"
            + "List of files must be attached:\n" + files.join('\n').toUtf8() + "\n" + failure.toUtf8() + "\n"
            + "Media file: " + sendFolder().toUtf8() + "/soundtraks/A.wav\n"
            + "Media file: " + sendFolder().toUtf8() + "/soundtraks/b.wav\n";
        QCOMPARE(readFileBytes(report + ".desc.txt"), expected);
        QVERIFY(m_log->errors().contains(failure));

        QCOMPARE(readFileBytes(m_store->databasePath()), database);
        QVERIFY(!QFileInfo::exists(dump));
        QCOMPARE(readFileBytes(sameName), QByteArray("dump two"));
        QVERIFY(QFileInfo::exists(sendFolder() + "/soundtraks/A.wav"));

        const QMap<QString, QByteArray> entries = zipEntries(report + ".zip.part001");
        QCOMPARE(entries.value("Corvane.sqlite"), database);
        QCOMPARE(entries.value("2012-03-05 14-07-09 (frontend).dmp"), QByteArray("dump one"));
        QCOMPARE(entries.value("A.wav"), QByteArray("aaa"));
        QVERIFY(!entries.contains(".hidden.wav"));
        QVERIFY(!QFileInfo::exists(report));
        QVERIFY(!QFileInfo::exists(report + ".zip"));
    }

    // The database copy of a report holds every concealed address with its
    // user, password, query and fragment masked, wherever it lies (across
    // the copy's blocks too), and keeps its size; the database stays whole.
    void databaseCopyHoldsNoAddressSecrets()
    {
        const QString address = QStringLiteral("http://fan:s3cret@radio.example/live.mp3?key=k3y");
        const QByteArray masked = "http://***********radio.example/live.mp3********";
        QByteArray database(3 * 1024 * 1024, 'x');
        for (const qint64 at : { qint64(0), qint64(1024 * 1024 - 12), qint64(2 * 1024 * 1024 + 5) })
            database.replace(at, address.size(), address.toUtf8());
        QVERIFY(writeFileBytes(m_store->databasePath(), database));

        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.concealAddresses({ address, QStringLiteral("http://radio.example/plain") });
        reporter.formReport({ m_store->databasePath() }, QString());

        const QString report = formedReport();
        const QByteArray copy = zipEntries(report + ".zip.part001").value("Corvane.sqlite");
        QCOMPARE(copy.size(), database.size());
        QCOMPARE(copy.count(masked), 3);
        for (const char *secret : { "fan", "s3cret", "k3y" })
            QVERIFY2(!copy.contains(secret), secret);
        QCOMPARE(readFileBytes(m_store->databasePath()), database);
    }

    void unmovableDumpStaysWithItsLine()
    {
        // On another file system the move is a copy, which the file size
        // limit stops: the dump must not be lost.
        QTemporaryDir shm(QStringLiteral("/dev/shm/corvane-test-XXXXXX"));
        QVERIFY(shm.isValid());
        const QString dump = shm.filePath("big.dmp");
        QVERIFY(writeFileBytes(dump, QByteArray(256 * 1024, 'd')));
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        {
            FileSizeLimit limit(128 * 1024);
            QVERIFY(limit.isActive());
            reporter.formReport({ dump }, QString());
        }
        const QString report = formedReport();
        QCOMPARE(readFileBytes(dump), QByteArray(256 * 1024, 'd'));
        const QString failure = QStringLiteral("Unable to move '%1' to '%2'").arg(dump, report + "/big.dmp");
        QVERIFY(m_log->errors().contains(failure));
        QVERIFY(readFileBytes(report + ".desc.txt").contains(failure.toUtf8() + "\n"));
        const QMap<QString, QByteArray> entries = zipEntries(report + ".zip.part001");
        QVERIFY2(!entries.contains("big.dmp"), QByteArray::number(entries.value("big.dmp").size()));
    }

    // The disk fills while the description is written: the report is not
    // made from a cut description, and the dump moved into it is back where
    // it was, to be offered again.
    void descriptionThatCannotBeWrittenPutsTheFilesBack()
    {
        const QString dumps = ZelCrashReporter::dumpsFolder(true);
        QVERIFY(!dumps.isEmpty());
        const QString dump = dumps + "/2026-01-02 03-04-05 (frontend).dmp";
        QVERIFY(writeFileBytes(dump, "Corvane crash dump, format 1\n"));
        QString description;
        for (int line = 0; description.size() < 256 * 1024; ++line)
            description += QStringLiteral("Line %1 of what happened before the crash.\n").arg(line);
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        {
            FileSizeLimit limit(128 * 1024);
            QVERIFY(limit.isActive());
            reporter.formReport({ dump }, description);
        }
        QCOMPARE(readFileBytes(dump), QByteArray("Corvane crash dump, format 1\n"));
        QCOMPARE(QDir(sendFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        QVERIFY(m_log->errors().contains("Unable to write description file"));
    }

    // Asked to stop while a report is formed (here while the database is
    // copied; it comes through a pipe the test feeds): the report is dropped,
    // the dump moved into it is back where it was, and nothing of the report
    // is left in the send folder.
    void aStopWhileFormingDropsTheReport()
    {
        QVERIFY(writeFileBytes(m_store->filePath("frontend.log"), "front\n"));
        const QString dumps = ZelCrashReporter::dumpsFolder(true);
        QVERIFY(!dumps.isEmpty());
        const QString dump = dumps + "/2026-01-02 03-04-05 (frontend).dmp";
        QVERIFY(writeFileBytes(dump, "Corvane crash dump, format 1\n"));
        const QString database = m_store->filePath("Corvane.sqlite");
        QCOMPARE(::mkfifo(QFile::encodeName(database).constData(), 0600), 0);
        // A write after the copy has given the pipe up fails, and does not
        // end the test.
        const auto previous = ::signal(SIGPIPE, SIG_IGN);

        ZelCrashReporter reporter(QStringLiteral("frontend"), ZelCrashReporter::NoAbilities);
        reporter.setReport({ dump, database }, QStringLiteral("It stopped."));
        reporter.start();
        {
            // Opens once the copy has opened the other end.
            // The copy takes blocks of 1 MiB.
            const QByteArray block(1024 * 1024, 'q');
            QFile pipe(database);
            QVERIFY(pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QCOMPARE(pipe.write(block), qint64(block.size()));
            reporter.requestStop();
            // A further block wakes a copy waiting for it; it then sees the
            // stop.
            pipe.write(block);
            QVERIFY(reporter.wait(10000));
        }
        ::signal(SIGPIPE, previous);
        QCOMPARE(QDir(sendFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        QCOMPARE(readFileBytes(dump), QByteArray("Corvane crash dump, format 1\n"));
        QVERIFY(m_log->texts().contains(
            QStringLiteral("[reporter] The report being formed is dropped: the program is ending")));
    }

    void withoutPackingTheFolderStays_data()
    {
        QTest::addColumn<bool>("libraryBound");
        QTest::addColumn<int>("abilities");
        QTest::newRow("no library") << false << int(ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        QTest::newRow("packing off") << true << int(ZelCrashReporter::NoAbilities);
    }

    void withoutPackingTheFolderStays()
    {
        QFETCH(bool, libraryBound);
        QFETCH(int, abilities);
        if (!libraryBound)
            QVERIFY(!archiverBinding().bindLibrary(QString()));
        QVERIFY(writeFileBytes(m_store->filePath("backend.log"), "back\n"));
        ZelCrashReporter reporter(QStringLiteral("backend"), ZelCrashReporter::Abilities(abilities));
        reporter.formReport({}, QString());

        const QString report = formedReport();
        QVERIFY(QFileInfo(report).isDir());
        QCOMPARE(QDir(report).entryList(QDir::Files), QStringList({ "backend.log", "desc.txt" }));
        QCOMPARE(QDir(sendFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        const QStringList errors = m_log->errors();
        QCOMPARE(errors,
            QStringList(
                { "Unable to archive directory " + report, "Unable to open file to split: " + report + ".zip",
                    "Unable to split file " + report + ".zip" }));
    }

    void reportFolderThatCannotBeMadeMovesNothing()
    {
        setAppStoreDir(QString());
        QTemporaryDir other;
        const QString dump = other.filePath("x.dmp");
        QVERIFY(writeFileBytes(dump, "x"));
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.formReport({ dump }, QString());
        QCOMPARE(m_log->errors(), QStringList({ "Unable to create folder for the report being sent" }));
        QVERIFY(QFileInfo::exists(dump));
    }

    void splitFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("pieceSize");
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<qint64>("lastSize");

        const qint64 report = 3145728;
        QTest::newRow("two whole pieces")
            << 2 * report << report << QStringList { ".part001", ".part002" } << report;
        QTest::newRow("one byte more")
            << 2 * report + 1 << report << QStringList { ".part001", ".part002", ".part003" } << qint64(1);
        QTest::newRow("empty file") << qint64(0) << report << QStringList() << qint64(0);
        QStringList many;
        for (int n = 1; n <= 1001; ++n)
            many.append(QStringLiteral(".part%1").arg(n, 3, 10, QLatin1Char('0')));
        QTest::newRow("numbers widen past 999") << qint64(1001) << qint64(1) << many << qint64(1);
    }

    void splitFile()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, pieceSize);
        QFETCH(QStringList, suffixes);
        QFETCH(qint64, lastSize);

        QTemporaryDir dir;
        const QString path = dir.filePath("r.zip");
        QByteArray content(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            content[i] = char(i * 7 + i / 251);
        QVERIFY(writeFileBytes(path, content));

        QStringList expected;
        for (const QString &suffix : suffixes)
            expected.append(path + suffix);
        const QStringList pieces = ::splitFile(path, pieceSize);
        QCOMPARE(pieces, expected);
        QByteArray joined;
        for (const QString &piece : pieces)
            joined += readFileBytes(piece);
        QVERIFY(joined == content);
        if (!pieces.isEmpty())
            QCOMPARE(QFileInfo(pieces.last()).size(), lastSize);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1 + pieces.size());
    }

    void splitFileLeavesNoPieceWhenOneCannotBeWritten_data()
    {
        QTest::addColumn<bool>("blockSecondPiece");
        QTest::addColumn<QString>("failedPiece");
        // A folder where the second piece belongs: it cannot be opened.
        QTest::newRow("second piece cannot be made") << true << ".part002";
        // The file size limit stops the first piece part-way.
        QTest::newRow("first piece cannot be written") << false << ".part001";
    }

    void splitFileLeavesNoPieceWhenOneCannotBeWritten()
    {
        QFETCH(bool, blockSecondPiece);
        QFETCH(QString, failedPiece);

        QTemporaryDir dir;
        const QString path = dir.filePath("r.zip");
        QVERIFY(writeFileBytes(path, QByteArray(3 * 1024 * 1024, 'z')));
        QStringList pieces;
        if (blockSecondPiece) {
            QVERIFY(QDir().mkpath(path + ".part002"));
            pieces = ::splitFile(path, 1024 * 1024);
            QVERIFY(QDir().rmdir(path + ".part002"));
        } else {
            FileSizeLimit limit(512 * 1024);
            QVERIFY(limit.isActive());
            pieces = ::splitFile(path, 1024 * 1024);
        }
        QVERIFY(pieces.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "r.zip" }));
        QCOMPARE(m_log->errors(), QStringList({ "Unable to write to file: " + path + failedPiece }));
    }

    void splitFileOfAMissingFile()
    {
        QVERIFY(::splitFile("/nonexistent/r.zip", 10).isEmpty());
        QCOMPARE(m_log->errors(), QStringList({ "Unable to open file to split: /nonexistent/r.zip" }));
    }

    void moveOrCopyFileFollowsLinksAndNeverReplaces()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("real.dmp");
        QVERIFY(writeFileBytes(target, "real"));
        const QString link = dir.filePath("link.dmp");
        QVERIFY(QFile::link(target, link));
        QVERIFY(QDir().mkpath(dir.filePath("report")));
        QVERIFY(moveOrCopyFile(link, dir.filePath("report/link.dmp")));
        QCOMPARE(readFileBytes(dir.filePath("report/link.dmp")), QByteArray("real"));
        QVERIFY(!QFileInfo(dir.filePath("report/link.dmp")).isSymLink());
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo(link).isSymLink());

        const QString other = dir.filePath("other.dmp");
        QVERIFY(writeFileBytes(other, "other"));
        QVERIFY(!moveOrCopyFile(other, dir.filePath("report/link.dmp")));
        QCOMPARE(readFileBytes(other), QByteArray("other"));
        QCOMPARE(readFileBytes(dir.filePath("report/link.dmp")), QByteArray("real"));
    }
};

QTEST_GUILESS_MAIN(TestReportPacking)
#include "tst_reportpacking.moc"
