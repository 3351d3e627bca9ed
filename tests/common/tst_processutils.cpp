/*
 * Tries process search and program start on real programs: a copy of sleep under an unusual name,
 * a small shell script and a path where nothing exists. initTestCase points the logger into the
 * temporary directory first, because the start test reads that log back to check what was
 * reported. It needs a system with sleep and /bin/sh.
 */
#include "processutils.h"

#include "logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestProcessUtils : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Logger::setFileName(m_dir.filePath("test.log"));
    }

    void searchProcessSkipsItself()
    {
        // Nothing else runs this test's executable.
        QVERIFY(!searchProcess(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    }

    void searchProcessFindsLongNames()
    {
        // Longer than the 15 characters a process's short name keeps, and
        // the name of no program that other tests run at the same time.
        const QString name = QStringLiteral("CorvaneProcessSearchProbe");
        const QString program = m_dir.filePath(name);
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Checked before the start too, so that the later hit can only come from the child.
        QVERIFY(!searchProcess(name));

        QProcess child;
        child.start(program, {"30"});
        QVERIFY(child.waitForStarted());
        QVERIFY(searchProcess(name));
        // The whole name has to match, in the same case: neither its first 15 characters nor a
        // lower-case copy may find the child.
        QVERIFY(!searchProcess(name.left(15)));
        QVERIFY(!searchProcess(name.toLower()));
        child.kill();
        // Waiting collects the killed child, so no ended process is left in the process table for
        // the last search to find.
        child.waitForFinished();
        QVERIFY(!searchProcess(name));
    }

    void runApplicationStartsDetachedProgram()
    {
        const QString marker = m_dir.filePath("started");
        const QString script = m_dir.filePath("start.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntouch \"$1\"\n");
        // Writes out buffered text and ends the write access; Linux refuses to execute a file that
        // is still open for writing.
        file.close();
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QVERIFY(runPrivileged(script, {marker}));
        // A detached program can't be waited for, so the test polls for the file the script
        // creates.
        QTRY_VERIFY(QFileInfo::exists(marker));
        QVERIFY(!runApplication(m_dir.filePath("missing-program"), {}));

        QFile log(m_dir.filePath("test.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains("Going to run priveleged: " + script));
        QVERIFY(text.contains("With arguments: " + marker));
        QVERIFY(text.contains("Application run successfully"));
        QVERIFY(text.contains("Unable to run application \"" + m_dir.filePath("missing-program") + "\""));
    }
};

QTEST_GUILESS_MAIN(TestProcessUtils)
#include "tst_processutils.moc"
