/*
 * Tests the logger through the files it leaves behind: a test writes lines with Logger and reads
 * them back with lines(). The logger's file name and on/off switch are shared by the whole
 * process, so init sets both again and clears the old files before each test. The program has two
 * roles. Run normally it is the test runner; started by lineFromAStaticDestructorIsWritten with an
 * environment variable set, it is a child that logs one line from main and another while its
 * static objects are destroyed, and the parent then reads the child's log.
 */
#include "logger.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Serves as both switch and argument: a process that finds it set acts as the child and logs to
// the path it holds.
const char lateLineVariable[] = "CORVANE_TEST_LOG_FROM_STATIC_DESTRUCTOR";

// Made before main, so destroyed after every static the logger makes when it
// writes its first line; its destructor logs, as a singleton's shut-down may.
struct LogsWhenDestroyed
{
    ~LogsWhenDestroyed()
    {
        // The variable is unset in the normal run, so the test runner itself logs nothing here
        // when it ends.
        if (qEnvironmentVariableIsSet(lateLineVariable))
            Logger::warning(QStringLiteral("line from a static destructor"));
    }
} logsWhenDestroyed;

// The child run: one line in main, the second from the destructor above.
int logThenExit(const QString &path)
{
    // The file name is set once for both lines; the destructor relies on it still being in force
    // after main has returned.
    Logger::setFileName(path);
    Logger::warning(QStringLiteral("line from main"));
    // main passes this value on by returning, and that return is what lets the static destructors
    // run.
    return 0;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private:
    // Deletes the directory and the logs in it when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_log;

    // Reads the log afresh on each call. A file that can't be opened gives an empty list, which is
    // why callers check the size first or use value(), which returns an empty string for a missing
    // index. Skipping empty parts drops the piece after the final line break.
    QStringList lines() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row. Logging has to
    // be switched on again because disabledSwitchKeepsWarningsAndErrors leaves it off.
    void init()
    {
        m_log = m_dir.filePath("test.log");
        QFile::remove(m_log);
        QFile::remove(m_dir.filePath("test1.log"));
        QFile::remove(m_dir.filePath("test2.log"));
        Logger::setFileName(m_log);
        Logger::setEnabled(true);
    }

    void lineLayout_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("tag");
        QTest::newRow("message") << int(mtMessage) << " [MESSAGE] ";
        QTest::newRow("warning") << int(mtWarning) << " [WARNING] ";
        QTest::newRow("error") << int(mtError) << " [ ERROR ] ";
        QTest::newRow("debug") << int(mtDebug) << " [ DEBUG ] ";
        // A level without a tag of its own still gets one nine characters wide, brackets included,
        // so the messages stay aligned.
        QTest::newRow("unknown") << 9 << " [  ???  ] ";
    }

    // The last argument of prepareString decides whether the process id and thread number appear:
    // with true they stand between time and tag, with false the tag follows the time directly.
    void lineLayout()
    {
        QFETCH(int, level);
        QFETCH(QString, tag);
        const QString line = Logger::prepareString("hello", MessageType(level), true);
        // The tag is escaped because its brackets and question marks would otherwise be read as
        // pattern syntax.
        const QRegularExpression re(
            QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+:\\d{3}\\]")
            + QRegularExpression::escape(tag) + "hello$");
        QVERIFY2(re.match(line).hasMatch(), qPrintable(line));
        const QString console = Logger::prepareString("hello", MessageType(level), false);
        QVERIFY2(QRegularExpression("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                     + QRegularExpression::escape(tag) + "hello$")
                     .match(console)
                     .hasMatch(),
            qPrintable(console));
    }

    // A dropped line still returns true, so the result says that nothing failed, not that
    // something was written. The missing file shows that dropped lines don't create it either.
    void disabledSwitchKeepsWarningsAndErrors()
    {
        Logger::setEnabled(false);
        QVERIFY(Logger::message("m"));
        QVERIFY(Logger::debug("d"));
        QVERIFY(!QFile::exists(m_log));
        QVERIFY(Logger::warning("w"));
        QVERIFY(Logger::error("e"));
        const QStringList written = lines();
        QCOMPARE(written.size(), 2);
        QVERIFY(written[0].endsWith(" [WARNING] w"));
        QVERIFY(written[1].endsWith(" [ ERROR ] e"));
    }

    void locatedForm()
    {
        // A name without a slash passes through whole, in contrast to the full path below.
        QVERIFY(Logger::message("player", "f", 7, "x"));
        QVERIFY(lines().value(0).endsWith(" [MESSAGE] File: player, Func: f, line: 7, msg: x"));
        // A build path (__FILE__) is cut to the source file's name.
        QVERIFY(Logger::debug("/home/builder/src/server/db/zelmediadb_services.cpp", "g", 8, "y"));
        QVERIFY(lines().value(1).endsWith(" File: zelmediadb_services.cpp, Func: g, line: 8, msg: y"));
    }

    // Numbers are handed out on first use, so the main thread has to ask before the new one for
    // the difference to be exactly one. Qt Test runs the slots in the order they are declared, and
    // the tests that let other threads log stand further down.
    void threadNumbersFollowFirstUse()
    {
        const int mine = Logger::currentThreadNumber();
        QCOMPARE(Logger::currentThreadNumber(), mine);
        int other = 0;
        QThread *thread = QThread::create([&other] { other = Logger::currentThreadNumber(); });
        thread->start();
        // The wait has to come first: a QThread must not be destroyed while running, and the
        // lambda writes the result without a lock.
        thread->wait();
        delete thread;
        QCOMPARE(other, mine + 1);
    }

    // The time is the UTC clock's when the line is made, in the form
    // QDateTime gives, also across a change of the second; the thread part
    // is the pid and the number of the thread that logs.
    void lineStampAndThreadPart()
    {
        const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");
        // The thread number is filled up to three digits: thread 1 of process 4321 gives "
        // [4321:001]".
        const QString threadPart = QStringLiteral(" [%1:%2]")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(Logger::currentThreadNumber(), 3, 10, QLatin1Char('0'));
        QString firstSecond;
        bool secondChanged = false;
        QElapsedTimer timer;
        timer.start();
        // Runs until the second changes, so lines from both sides of the change are checked. That
        // takes about a second at most; the 5000 ms limit only matters if the stamp stands still.
        while (!secondChanged && timer.elapsed() < 5000) {
            const QDateTime before = QDateTime::currentDateTimeUtc();
            const QString line = Logger::prepareString("x", mtDebug, true);
            const QDateTime after = QDateTime::currentDateTimeUtc();
            const QString stamp = line.left(format.size());
            const QDateTime at = QDateTime::fromString(stamp, format);
            QVERIFY2(at.isValid(), qPrintable(line));
            // fromString takes the text as local time, so date and time are put together again as
            // UTC before they are compared with the two clock readings around the call.
            const QDateTime atUtc(at.date(), at.time(), Qt::UTC);
            QCOMPARE(atUtc.toString(format), stamp);
            QVERIFY2(before <= atUtc && atUtc <= after, qPrintable(line));
            QCOMPARE(line.mid(format.size()), threadPart + QStringLiteral(" [ DEBUG ] x"));
            // Cuts the ".zzz" off the 23 characters of the stamp, leaving text that changes once a
            // second.
            const QString second = stamp.left(19);
            if (firstSecond.isEmpty())
                firstSecond = second;
            else if (second != firstSecond)
                secondChanged = true;
        }
        QVERIFY(secondChanged);

        QString other;
        int otherNumber = 0;
        QThread *thread = QThread::create([&] {
            otherNumber = Logger::currentThreadNumber();
            other = Logger::prepareString("y", mtWarning, true);
        });
        thread->start();
        thread->wait();
        delete thread;
        // With equal numbers the next check couldn't tell whose number the line carries.
        QVERIFY(otherNumber != Logger::currentThreadNumber());
        QCOMPARE(other.mid(format.size()),
            QStringLiteral(" [%1:%2]")
                    .arg(QCoreApplication::applicationPid())
                    .arg(otherNumber, 3, 10, QLatin1Char('0'))
                + QStringLiteral(" [WARNING] y"));
    }

    // The limit itself is still allowed: a file of exactly MAX_LOG_SIZE bytes takes the next line,
    // and one byte more moves the file away first.
    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("at limit") << Logger::MAX_LOG_SIZE << false;
        QTest::newRow("one above") << Logger::MAX_LOG_SIZE + 1 << true;
    }

    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        auto writeFile = [](const QString &path, const QByteArray &content) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
        writeFile(m_dir.filePath("test1.log"), "part1");
        writeFile(m_dir.filePath("test2.log"), "part2");
        {
            QFile f(m_log);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Only the length matters for the rotation, so the file is stretched rather than
            // filled. The block closes it before the logger writes.
            QVERIFY(f.resize(size));
        }
        QVERIFY(Logger::warning("next"));
        // The files move up by one: the full log becomes test1.log and the old test1.log becomes
        // test2.log, so "part2" is gone. The new log holds just the line that set off the
        // rotation.
        if (rotated) {
            QCOMPARE(QFileInfo(m_dir.filePath("test1.log")).size(), size);
            QFile two(m_dir.filePath("test2.log"));
            QVERIFY(two.open(QIODevice::ReadOnly));
            QCOMPARE(two.readAll(), QByteArray("part1"));
            QCOMPARE(lines().size(), 1);
        } else {
            QVERIFY(QFileInfo(m_log).size() > size);
            QFile two(m_dir.filePath("test2.log"));
            QVERIFY(two.open(QIODevice::ReadOnly));
            QCOMPARE(two.readAll(), QByteArray("part2"));
        }
    }

    void qtMessagesAreRouted()
    {
        const QtMessageHandler previous = installLoggerMessageHandler();
        qWarning("careful");
        // The old handler goes back before the check, because a failing QVERIFY leaves the
        // function at once and would keep the logger's handler installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY(lines().value(0).endsWith(" [WARNING] [Qt] careful"));
    }

    // The file stays open between lines; each way it can be replaced under
    // the logger sends the next line to a new file at the path.
    void lineAfterTheFileWasDeletedLandsInANewFile()
    {
        QVERIFY(Logger::warning("before"));
        QVERIFY(QFile::remove(m_log));
        QVERIFY(Logger::warning("after"));
        const QStringList written = lines();
        // "before" went away with the deleted file, so a single line shows that the second call
        // made a new one.
        QCOMPARE(written.size(), 1);
        QVERIFY(written[0].endsWith(" [WARNING] after"));
    }

    void lineAfterTheFileWasRenamedAwayLandsInANewFile()
    {
        QVERIFY(Logger::warning("before"));
        const QString moved = m_dir.filePath("moved.log");
        // QFile::rename refuses to overwrite an existing file.
        QFile::remove(moved);
        QVERIFY(QFile::rename(m_log, moved));
        // A rename is noticed by path, which is looked at about once a second.
        QTRY_VERIFY_WITH_TIMEOUT((Logger::warning("after"), QFile::exists(m_log)), 5000);
        // Lines logged before the rename was noticed went to the moved file, so the old file may
        // hold several "after" lines, while the new one starts with such a line.
        QVERIFY(lines().value(0).endsWith(" [WARNING] after"));
        QFile old(moved);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(old.readAll().contains(" [WARNING] before\n"));
    }

    // The size that decides a rotation is counted while the file is open.
    void lineAfterARotationLandsInTheNewFile()
    {
        QVERIFY(Logger::warning("first"));
        const QString big(int(Logger::MAX_LOG_SIZE), QLatin1Char('x'));
        // The message alone is as long as the limit, so with its time and tag it takes the file
        // above it. The size is looked at before a line is written, so it is the following line
        // that rotates.
        QVERIFY(Logger::warning(big));
        QVERIFY(QFileInfo(m_log).size() > Logger::MAX_LOG_SIZE);
        QVERIFY(Logger::warning("next"));
        QVERIFY(QFileInfo(m_dir.filePath("test1.log")).size() > Logger::MAX_LOG_SIZE);
        const QStringList written = lines();
        QCOMPARE(written.size(), 1);
        QVERIFY(written[0].endsWith(" [WARNING] next"));
    }

    void concurrentWritersProduceWholeLines()
    {
        // Both threads together write 4000 lines of some 350 bytes, about 1.4 MB. That has to stay
        // below MAX_LOG_SIZE, or a rotation would take lines out of the file that is counted
        // below.
        constexpr int perThread = 2000;
        const QString longText(300, QLatin1Char('a'));
        const auto writer = [&](const QString &name) {
            // Name and text are captured by value because the thread runs after this call has
            // returned, when a reference to the parameter would no longer be valid.
            return QThread::create([name, longText] {
                for (int i = 0; i < perThread; ++i)
                    Logger::warning(QStringLiteral("%1 %2 %3").arg(name).arg(i).arg(longText));
            });
        };
        QThread *one = writer(QStringLiteral("one"));
        QThread *two = writer(QStringLiteral("two"));
        one->start();
        two->start();
        QVERIFY(one->wait(60000));
        QVERIFY(two->wait(60000));
        delete one;
        delete two;

        const QRegularExpression whole(
            QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+:\\d{3}\\] "
                           "\\[WARNING\\] (one|two) (\\d+) a{300}$"));
        // Holds the index expected next from each thread; a name not seen yet starts at 0. The two
        // threads may interleave in any way.
        QHash<QString, int> next;
        const QStringList written = lines();
        QCOMPARE(written.size(), 2 * perThread);
        for (const QString &line : written) {
            const QRegularExpressionMatch match = whole.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(120)));
            // Each thread's lines keep their order.
            QCOMPARE(match.captured(2).toInt(), next[match.captured(1)]++);
        }
    }

    void lineFromAStaticDestructorIsWritten()
    {
        QProcess child;
        // The child gets the parent's environment plus the one variable, so it starts under the
        // same conditions as this process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(lateLineVariable), m_log);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // A crash during static destruction would show here even if both lines had reached the
        // file.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList written = lines();
        // The parent logs nothing in this test, so both lines come from the child.
        QCOMPARE(written.size(), 2);
        QVERIFY(written.at(0).endsWith(QStringLiteral("line from main")));
        QVERIFY(written.at(1).endsWith(QStringLiteral("line from a static destructor")));
    }

    void hexDump()
    {
        const QString path = m_dir.filePath("dump.bin");
        // The cast is needed because 0xab, 171, doesn't fit a signed char and braces forbid
        // narrowing.
        const char bytes[] = { 0x01, char(0xab), 0x10 };
        QVERIFY(saveDataToFile(path, bytes, 3, true));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Each byte is filled up to two places with a blank, not a zero, and followed by a space;
        // a line break ends the dump.
        QCOMPARE(f.readAll(), QByteArray(" 1 ab 10 \n"));
    }
};

int main(int argc, char *argv[])
{
    // Has to come before the test run: a child that went on to the tests would start a child of
    // its own, and so on.
    if (qEnvironmentVariableIsSet(lateLineVariable))
        return logThenExit(qEnvironmentVariable(lateLineVariable));
    QCoreApplication app(argc, argv);
    TestLogger test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_logger.moc"
