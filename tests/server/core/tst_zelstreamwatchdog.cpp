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

    void disarmedInTimeIsNeverChecked()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const stream = standIn(0);
        watchdog.arm(stream, 100);
        QTest::qWait(50);
        watchdog.disarm(stream);
        QTest::qWait(200);
        QVERIFY(m_checks.isEmpty());
        // Back to the idle tick once nothing is armed.
        QVERIFY(!watchdog.timer().isSingleShot());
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
    // times out on its own deadline, the long one is left alone until its own.
    void shortNextToLongTimesOutNeitherEarly()
    {
        ZelStreamWatchdog watchdog;
        watch(watchdog);
        ZelFfmpegStream *const longWait = standIn(1);
        ZelFfmpegStream *const shortWait = standIn(2);
        watchdog.arm(longWait, 1200);
        QTest::qWait(200);
        watchdog.arm(shortWait, 100);

        QTRY_COMPARE_WITH_TIMEOUT(m_checks.size(), 1, 2000);
        QCOMPARE(m_checks.at(0).stream, shortWait);
        QVERIFY2(m_checks.at(0).at >= 300, qPrintable(QString::number(m_checks.at(0).at)));
        QVERIFY(watchdog.isArmed(longWait));

        QTRY_COMPARE_WITH_TIMEOUT(m_checks.size(), 2, 3000);
        QCOMPARE(m_checks.at(1).stream, longWait);
        QVERIFY2(m_checks.at(1).at >= 1200, qPrintable(QString::number(m_checks.at(1).at)));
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
