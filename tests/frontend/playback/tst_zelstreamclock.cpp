#include "zelstreamclock.h"

#include <QtTest>

// The renderer's place as the clock carries it on from its answers, read at a
// moment: what the bar shows between two position answers.
class TestZelStreamClock : public QObject
{
    Q_OBJECT

private slots:
    void placeBetweenAnswers_data()
    {
        // Steps on the caller's clock (ms): "answer:<place>:<asked>:<answered>"
        // (a place in whole seconds), "stop:<at>", "start:<at>". The place
        // read at readAt lies in the second that starts at shownSecond.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<qint64>("readAt");
        QTest::addColumn<qint64>("shownSecond");

        QTest::newRow("playing, between two answers")
            << QStringList { "answer:20000:0:5" } << qint64(1500) << qint64(21);
        QTest::newRow("paused after an answer")
            << QStringList { "answer:20000:0:5", "stop:1000" } << qint64(5000) << qint64(21);
        QTest::newRow("paused, then playing on")
            << QStringList { "answer:20000:0:5", "stop:1000", "start:4000" } << qint64(5000) << qint64(22);
        // The renderer sought elsewhere on its own.
        QTest::newRow("an answer that disagrees")
            << QStringList { "answer:20000:0:5", "answer:10000:2000:2005" } << qint64(2005) << qint64(10);
        // Two answers at one place: it waits for data. Its second answer
        // took 1.3 s to come, which put the place a second on, where the
        // renderer never was.
        QTest::newRow("standing still, answered slowly")
            << QStringList { "answer:26000:0:5", "answer:26000:2000:3300" } << qint64(6000) << qint64(26);
    }

    void placeBetweenAnswers()
    {
        QFETCH(QStringList, steps);
        QFETCH(qint64, readAt);
        QFETCH(qint64, shownSecond);

        ZelStreamClock clock;
        clock.setLength(60000);
        for (const QString &step : std::as_const(steps)) {
            const QStringList parts = step.split(QLatin1Char(':'));
            if (parts.at(0) == QLatin1String("answer"))
                clock.takeAnswer(
                    parts.at(1).toLongLong(), true, parts.at(2).toLongLong(), parts.at(3).toLongLong());
            else if (parts.at(0) == QLatin1String("stop"))
                clock.stop(parts.at(1).toLongLong());
            else if (parts.at(0) == QLatin1String("start"))
                clock.start(parts.at(1).toLongLong());
            else
                QFAIL(qPrintable(step));
        }
        QCOMPARE(clock.placeMs(readAt) / 1000, shownSecond);
    }
};

QTEST_APPLESS_MAIN(TestZelStreamClock)
#include "tst_zelstreamclock.moc"
