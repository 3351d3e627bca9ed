#include "zelffmpegstream.h"
#include "zelstreamwatchdog.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

// Each stream keeps its own deadline: the watchdog frees a stream when its
// own wait overran, never because another stream armed a shorter one.
class TestZelStreamWatchdog : public QObject
{
    Q_OBJECT

private:
    struct Check
    {
        ZelFfmpegStream *stream;
        qint64 at;
    };
    QList<Check> m_checks;
    QElapsedTimer m_clock;
    // The watchdog only keeps and compares stream pointers here (its check is
    // replaced), so distinct addresses stand in for streams; a real stream
    // would connect to a transcoder.
    char m_standIns[8] = {};
    ZelFfmpegStream *standIn(int i) { return reinterpret_cast<ZelFfmpegStream *>(m_standIns + i); }

    void watch(ZelStreamWatchdog &watchdog)
    {
        m_checks.clear();
        m_clock.start();
        watchdog.setCheckFunction([this](ZelFfmpegStream *stream) {
            m_checks.append({ stream, m_clock.elapsed() });
        });
    }

private slots:
    void idleTickFindsNothing()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        QVERIFY(watchdog.timer().isActive());
        QCOMPARE(watchdog.timer().interval(), ZelStreamWatchdog::IDLE_TICK_MS);
        QVERIFY(!watchdog.timer().isSingleShot());
        QTest::qWait(350);
        QVERIFY(m_checks.isEmpty());
    }

    // The checks run on the watchdog's own thread, this one: a disarm made
    // before this thread gets back to its events comes before any check,
    // however long the machine keeps it from them. The deadline then passes
    // and the timer ticks past it without checking the stream.
    void disarmedInTimeIsNeverChecked()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const stream = standIn(0);
        watchdog.arm(stream, 100);
        // Ends after the stream's own deadline, made just before it.
        const QDeadlineTimer deadline(100);
        QVERIFY(watchdog.timer().isSingleShot());
        watchdog.disarm(stream);
        // Back to the idle tick once nothing is armed.
        QVERIFY(!watchdog.timer().isSingleShot());
        // The watchdog's own slot comes first at each tick.
        bool tickedPastTheDeadline = false;
        QObject context;
        connect(&watchdog.timer(), &QTimer::timeout, &context,
            [&] { tickedPastTheDeadline = tickedPastTheDeadline || deadline.hasExpired(); });
        QVERIFY(QTest::qWaitFor([&] { return tickedPastTheDeadline; }, 10000));
        QVERIFY(m_checks.isEmpty());
    }

    void overrunIsCheckedOnce()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const stream = standIn(0);
        watchdog.arm(stream, 100);
        QTRY_COMPARE_WITH_TIMEOUT(m_checks.size(), 1, 2000);
        QVERIFY2(m_checks.first().at >= 100, qPrintable(QString::number(m_checks.first().at)));
        QVERIFY(!watchdog.isArmed(stream));
        QTest::qWait(250);
        QCOMPARE(m_checks.size(), 1);
    }

    // A long wait armed first and a short one armed next to it: the short one
    // times out on its own deadline, the long one is left alone, and the
    // timer then waits for the long one's. The long wait is far longer than
    // any stall of a loaded machine, and nothing here waits for it: a short
    // wait held back until the long one's deadline is not checked within
    // the test's time at all.
    void shortNextToLongTimesOutNeitherEarly()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const longWait = standIn(1);
        ZelFfmpegStream *const shortWait = standIn(2);
        const int longMs = 120000;
        watchdog.arm(longWait, longMs);
        watchdog.arm(shortWait, 100);

        QTRY_COMPARE_WITH_TIMEOUT(m_checks.size(), 1, 30000);
        QCOMPARE(m_checks.at(0).stream, shortWait);
        QVERIFY2(m_checks.at(0).at >= 100, qPrintable(QString::number(m_checks.at(0).at)));
        QVERIFY(watchdog.isArmed(longWait));
        QVERIFY(watchdog.timer().isSingleShot());
        QVERIFY2(watchdog.timer().remainingTime() > longMs - 30000,
            qPrintable(QString::number(watchdog.timer().remainingTime())));
        watchdog.disarm(longWait);
        QVERIFY(!watchdog.timer().isSingleShot());
    }

    // A later, longer registration does not postpone an earlier short one.
    void longAfterShortDoesNotPostpone()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const shortWait = standIn(2);
        ZelFfmpegStream *const longWait = standIn(1);
        watchdog.arm(shortWait, 200);
        watchdog.arm(longWait, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_checks.size(), 1, 1000);
        QCOMPARE(m_checks.at(0).stream, shortWait);
        QVERIFY(watchdog.isArmed(longWait));
        watchdog.disarm(longWait);
    }

    // Streams arm and disarm from their own threads; the disarm takes effect
    // before it returns, so a stream that disarms in its destructor is never
    // checked afterwards.
    void armAndDisarmFromAnotherThread()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const stream = standIn(0);
        QThread *worker = QThread::create([&] {
            watchdog.arm(stream, 100);
            QThread::msleep(30);
            watchdog.disarm(stream);
        });
        worker->start();
        QVERIFY(worker->wait(2000));
        delete worker;
        QTest::qWait(250);
        QVERIFY(m_checks.isEmpty());

        ZelFfmpegStream *const overrun = standIn(3);
        QThread *second = QThread::create([&] { watchdog.arm(overrun, 50); });
        second->start();
        QVERIFY(second->wait(2000));
        delete second;
        QTRY_COMPARE_WITH_TIMEOUT(m_checks.size(), 1, 2000);
        QCOMPARE(m_checks.at(0).stream, overrun);
    }
};

QTEST_GUILESS_MAIN(TestZelStreamWatchdog)
#include "tst_zelstreamwatchdog.moc"
