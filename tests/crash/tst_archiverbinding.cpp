/*
 * Checks how ArchiverBinding behaves when the library it is given cannot be used: missing, lacking
 * the wanted function, or named without a path. In these cases the binding must stay unbound and
 * the log shows whether the failure was reported. init() runs before each test and removes the
 * log, so what loggedText() returns comes from that test alone.
 */
#include "archiverbinding.h"

#include "logcapture.h"
#include "logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestArchiverBinding : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A real shared library that has no "ArchiveDirectory".
    static QString libraryWithoutExport()
    {
        return QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6");
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        Logger::setFileName(m_dir.filePath("crash.log"));
        // The log would otherwise keep the lines of the test before, and the checks for an empty
        // log and for a single entry would fail.
        QFile::remove(Logger::fileName());
    }

    void defaultPathIsBesideTheProgram()
    {
        QCOMPARE(ArchiverBinding::defaultLibraryPath(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/libzel_archiver.so"));
    }

    void missingLibraryStaysEmptyQuietly()
    {
        const ArchiverBinding binding(m_dir.filePath("libzel_archiver.so"));
        QVERIFY(!binding.isBound());
        QVERIFY(!binding.archive(m_dir.path()));
        QVERIFY(!QFileInfo::exists(m_dir.path() + ".zip"));
        QVERIFY(loggedText().isEmpty());
    }

    void libraryWithoutTheExportIsLoggedOnce()
    {
        // Tells a missing Qt library apart from a missing function; without the file the binding
        // would stay empty for the wrong reason.
        QVERIFY(QFileInfo::exists(libraryWithoutExport()));
        const ArchiverBinding binding(libraryWithoutExport());
        QVERIFY(!binding.isBound());
        QVERIFY(!binding.archive(m_dir.path()));
        // Counted after archive() was called as well: the one line covers both binding and use, so
        // a failed binding is not reported again with each attempt.
        QCOMPARE(loggedText().count("[archiver] Function not found"), 1);
    }

    void relativeNameIsNotSearchedFor()
    {
        // Through the search order this name would load (and be logged as
        // lacking the export); by itself it names no file here.
        const ArchiverBinding binding(QFileInfo(libraryWithoutExport()).fileName());
        QVERIFY(!binding.isBound());
        QVERIFY(loggedText().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestArchiverBinding)
#include "tst_archiverbinding.moc"
