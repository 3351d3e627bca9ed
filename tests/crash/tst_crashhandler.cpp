/*
 * Starts a helper program that crashes on purpose, then judges the crash handler by what is left
 * behind: the exit status, the dump file and the log. crashIn() points the environment to a
 * temporary home and runs the helper through a shell, which outlives the crash and prints the
 * status. One test walks through the kinds of crash and expects a complete dump; the other blocks
 * the dumps folder and expects the process to end by its signal all the same. Both compare the log
 * from the handler's first line to its end.
 */
#include "peerprocess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <csignal>

// The crash handler in a real crash: a helper program holding a reporter
// crashes on purpose in a fresh home folder of its own.
class TestCrashHandler : public QObject
{
    Q_OBJECT

private:
    static QString helperPath() { return QStringLiteral(CRASH_HELPER_PATH); }

    // Gives the bare messages of a log. A file that cannot be opened gives an empty list, which
    // the tests then report as a missing first line.
    static QStringList logTexts(const QString &path)
    {
        // Matches up to the first pair of bracketed groups, two numbers and then capitals. The
        // lazy start keeps brackets inside the message itself from being cut away.
        static const QRegularExpression head(QStringLiteral("^.*? \\[\\d+:\\d+\\] \\[[ A-Z?]+\\] "));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList texts;
        for (QString line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            texts.append(line.remove(head));
        return texts;
    }

    // Runs the helper in the home folder; its output ends with "status=N",
    // where a death by signal S gives 128 + S. No core file is left.
    static PeerResult crashIn(const QTemporaryDir &home, const QString &mode)
    {
        // These change the test's own environment, which the shell and the helper inherit. The
        // config folder is moved too, so that settings of the user running the test play no part.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        // With sh -c the words after the script become $0 and $1, here the helper's path and the
        // mode; quoted, they survive spaces. The echo follows a semicolon, so it also runs after
        // the helper has died.
        return runPeer(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("ulimit -c 0; \"$0\" \"$1\"; echo \"status=$?\""),
                helperPath(), mode },
            60000);
    }

private slots:
    void crashLeavesOneDumpAndEndsByItsSignal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        // The expected status follows from the signal: on Linux SIGSEGV is 11, so the shell prints
        // status=139, and SIGABRT, 6, gives status=134.
        QTest::newRow("null write") << "null-write" << int(SIGSEGV);
        QTest::newRow("abort") << "abort" << int(SIGABRT);
        QTest::newRow("division by zero") << "divide-by-zero" << int(SIGFPE);
        QTest::newRow("stack overflow") << "stack-overflow" << int(SIGSEGV);
        QTest::newRow("stack overflow on a worker thread") << "worker-stack-overflow" << int(SIGSEGV);
    }

    void crashLeavesOneDumpAndEndsByItsSignal()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A second is allowed on either side of the run for the time stamp in the dump's name.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const PeerResult result = crashIn(home, mode);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QVERIFY(result.finished);
        QVERIFY2(
            result.output.contains(QStringLiteral("status=%1").arg(128 + signal)), qPrintable(result.output));

        const QString dumps = home.filePath("Documents/Corvane crash dumps");
        // Hidden files are listed as well, so a leftover working file beside the dump would make
        // the count wrong.
        const QStringList files = QDir(dumps).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(files.size(), 1);
        static const QRegularExpression name(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d) \\(frontend\\)\\.dmp$"));
        const QRegularExpressionMatch match = name.match(files.first());
        QVERIFY2(match.hasMatch(), qPrintable(files.first()));
        // The handler formats the time by hand: it must be the UTC time.
        QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh-mm-ss"));
        // fromString() takes the text as local time. This relabels the same digits as UTC without
        // shifting them; a conversion would move the time by the zone's offset.
        stamp.setTimeSpec(Qt::UTC);
        // The name holds whole seconds, so the lower bound loses its milliseconds: with
        // 12:00:04.700 as the bound, a stamp of 12:00:04 is still accepted.
        QVERIFY2(
            stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(match.captured(1)));

        const QString dumpPath = dumps + "/" + files.first();
        QFile dump(dumpPath);
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(dump.readAll());
        QVERIFY(text.startsWith("Corvane crash dump, format 1\ncomponent: frontend\n"));
        QVERIFY(text.contains(QStringLiteral("\nsignal: %1\n").arg(signal)));
        QVERIFY(text.contains("\nregisters:\n"));
        // An overflow leaves the stack pointer in the guard page: nothing to copy.
        const QString stackBytes = mode.endsWith("stack-overflow") ? "\\d+" : "[1-9]\\d*";
        // The two overflow modes may report 0 bytes; in the other modes the number has to start
        // with a digit from 1 to 9.
        QVERIFY(text.contains(QRegularExpression("\nstack: " + stackBytes + " bytes from 0x")));
        QVERIFY(text.contains(QRegularExpression("\nbacktrace:\n0x[0-9a-f]+\n")));
        QVERIFY(text.contains(QRegularExpression("\nthreads:\n\\d+\n")));
        // The module map names the program itself.
        QVERIFY(text.contains(QRegularExpression("\nmodules:\n[\\s\\S]*crash_helper\n")));
        // The closing line shows that the handler got through the whole dump and did not fail
        // again part of the way.
        QVERIFY(text.endsWith("end of dump\n"));

        const QStringList log = logTexts(home.filePath("Corvane/frontend.log"));
        const QStringList expected {
            QStringLiteral("Some crash occured, going to write a dump"),
            QStringLiteral("About to write minidump to ") + dumpPath,
            QStringLiteral("Writting minidump into file: ") + dumpPath,
            QStringLiteral("Dump has been wrote"),
        };
        const int start = int(log.indexOf(expected.first()));
        QVERIFY2(start >= 0, qPrintable(log.join('\n')));
        // Compared to the end of the log, so a further line after the last expected one fails too.
        // Lines from before the crash are left out by start.
        QCOMPARE(log.mid(start), expected);
    }

    void dumpsFolderThatCannotBeMadeStillEndsTheProcess()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A file where the dumps folder belongs.
        QVERIFY(QDir().mkpath(home.filePath("Documents")));
        QFile blocker(home.filePath("Documents/Corvane crash dumps"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const PeerResult result = crashIn(home, QStringLiteral("null-write"));
        QVERIFY(result.finished);
        // The status must be that of the crash itself: a handler that exited by itself, or hung,
        // after failing to store the dump would not give 139.
        QVERIFY2(result.output.contains(QStringLiteral("status=%1").arg(128 + SIGSEGV)),
            qPrintable(result.output));
        const QStringList log = logTexts(home.filePath("Corvane/frontend.log"));
        const QStringList expected {
            QStringLiteral("Some crash occured, going to write a dump"),
            QStringLiteral("Can't find or make dir ") + blocker.fileName(),
            QStringLiteral("Can't get crash dumps path to store one to"),
        };
        const int start = int(log.indexOf(expected.first()));
        QVERIFY2(start >= 0, qPrintable(log.join('\n')));
        QCOMPARE(log.mid(start), expected);
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
