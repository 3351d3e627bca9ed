/*
 * Checks the pace from both sides: competing threads must not get their turns too early, and a
 * cancelled wait must end long before its interval does. The ten-second limits on joining threads
 * only turn a hang into a failure.
 */
#include "zelrequestpace.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

class TestZelRequestPace : public QObject
{
    Q_OBJECT

private slots:
    // Turns taken by several threads at once are spread one interval apart:
    // twelve turns need at least eleven intervals.
    void spreadsTurnsOfSeveralThreads()
    {
        constexpr int interval = 20;
        ZelRequestPace pace(interval);
        QElapsedTimer clock;
        clock.start();
        QList<QThread *> threads;
        for (int i = 0; i < 4; ++i) {
            threads.append(QThread::create([&pace] {
                for (int turn = 0; turn < 3; ++turn)
                    pace.waitTurn({});
            }));
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(10000));
            delete thread;
        }
        // The first turn need not wait, so 4 threads with 3 turns each take at least 11 * 20 = 220
        // ms.
        QVERIFY(clock.elapsed() >= 11 * interval);
    }

    void aCancelEndsTheWait()
    {
        ZelRequestPace pace(60000);
        // Uses up the free turn, so the waiter's turn is a minute away.
        QVERIFY(pace.waitTurn({}));
        std::atomic<bool> cancelled { false };
        std::atomic<bool> result { true };
        QThread *waiter = QThread::create([&] { result = pace.waitTurn([&] { return cancelled.load(); }); });
        waiter->start();
        // Set before the wake-up: a waiter woken first could find the flag still false and go back
        // to waiting.
        cancelled = true;
        pace.wakeAll();
        QVERIFY(waiter->wait(10000));
        delete waiter;
        QVERIFY(!result);
        QVERIFY(!pace.pause(60000, [] { return true; }));
    }
};

QTEST_GUILESS_MAIN(TestZelRequestPace)
#include "tst_zelrequestpace.moc"
