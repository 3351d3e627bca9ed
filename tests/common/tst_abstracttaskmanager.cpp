#include "logger.h"
#include "zelabstracttaskmanager.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records each start and finish by sequence number; what a start or finish
// does to the task is up to the test.
class RecordingManager : public ZelAbstractTaskManager
{
public:
    ~RecordingManager() override { stop(); }

    QStringList calls;
    QList<QThread *> callThreads;
    std::function<void(ZelTask *)> onStart = [](ZelTask *task) { setStatus(task, ZelTask::tsSent); };
    std::function<void(ZelTask *)> onFinish = [](ZelTask *task) { setStatus(task, ZelTask::tsDone); };

    using ZelAbstractTaskManager::processTasks;

    static void setStatus(ZelTask *task, int status)
    {
        QMutexLocker locker(&task->mutex);
        task->status = status;
    }

    static int statusOf(ZelTask *task)
    {
        QMutexLocker locker(&task->mutex);
        return task->status;
    }

    ZelTask *add(quint32 seqNumber, int status)
    {
        auto *task = new ZelTask(0, 1, seqNumber);
        task->status = status;
        addTask(ZelTaskPtr(task));
        return task;
    }

    QList<quint32> seqNumbers()
    {
        QMutexLocker locker(&m_taskListMutex);
        QList<quint32> numbers;
        for (const ZelTaskPtr &task : std::as_const(m_taskList))
            numbers << task->seqNumber;
        return numbers;
    }

protected:
    void startTask(ZelTask *task) override
    {
        calls << QStringLiteral("start %1").arg(task->seqNumber);
        callThreads << QThread::currentThread();
        onStart(task);
    }
    void finishTask(ZelTask *task) override
    {
        calls << QStringLiteral("finish %1").arg(task->seqNumber);
        callThreads << QThread::currentThread();
        onFinish(task);
    }
};

// A bare event dispatcher for the manager's thread: it hands out posted
// events and waits for wakeUp(). A wake-up still inside it when Qt closes it
// down (just before deleting it), or one that comes after, is counted: a
// real dispatcher would be written to after its end. Each wake-up stays in
// a little, as a system call may, so an overlap is seen rather than left to
// chance.
class WatchedDispatcher : public QAbstractEventDispatcher
{
public:
    explicit WatchedDispatcher(std::atomic<int> *lateWakeUps)
        : m_lateWakeUps(lateWakeUps)
    { }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        QCoreApplication::sendPostedEvents();
        if (flags & QEventLoop::WaitForMoreEvents) {
            ++m_waits;
            std::unique_lock<std::mutex> locker(m_mutex);
            m_woken.wait(locker, [this] { return m_wakeUp; });
            m_wakeUp = false;
        }
        return true;
    }
    void registerSocketNotifier(QSocketNotifier *) override { }
    void unregisterSocketNotifier(QSocketNotifier *) override { }
    void registerTimer(int, qint64, Qt::TimerType, QObject *) override { ++m_timersStarted; }
    bool unregisterTimer(int) override { return true; }
    bool unregisterTimers(QObject *) override { return true; }
    QList<TimerInfo> registeredTimers(QObject *) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void interrupt() override { wakeUp(); }
    // Timers started on the dispatcher (it never fires them) and waits
    // begun in it, so far.
    int timersStarted() const { return m_timersStarted.load(); }
    int waits() const { return m_waits.load(); }
    void wakeUp() override
    {
        ++m_inside;
        if (m_closing.load())
            ++*m_lateWakeUps;
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_wakeUp = true;
        }
        m_woken.notify_all();
        QElapsedTimer stay;
        stay.start();
        while (stay.nsecsElapsed() < 50000) { }
        --m_inside;
    }
    void closingDown() override
    {
        m_closing.store(true);
        if (m_inside.load() > 0)
            ++*m_lateWakeUps;
    }

private:
    std::atomic<int> *m_lateWakeUps;
    std::atomic<bool> m_closing { false };
    std::atomic<int> m_inside { 0 };
    std::atomic<int> m_timersStarted { 0 };
    std::atomic<int> m_waits { 0 };
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wakeUp = false;
};

} // namespace

class TestAbstractTaskManager : public QObject
{
    Q_OBJECT

private slots:
    // Each row: the statuses of tasks 1, 2, 3... in list order, then per pass
    // the calls made and the sequence numbers left in the list.
    void passes_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<QStringList>>("callsPerPass");
        QTest::addColumn<QList<QList<quint32>>>("listPerPass");

        QTest::newRow("empty list") << QList<int> {} << QList<QStringList> { {} }
                                    << QList<QList<quint32>> { {} };
        QTest::newRow("only the first waiting task advances")
            << QList<int> { 4, 1, 3 } << QList<QStringList> { { "start 2" }, { "finish 3" }, {} }
            << QList<QList<quint32>> { { 1, 2, 3 }, { 1, 2, 3 }, { 1, 2 } };
        QTest::newRow("done tasks at the head go in one pass")
            << QList<int> { 0, 0, 2 } << QList<QStringList> { {} } << QList<QList<quint32>> { { 3 } };
        QTest::newRow("a done task behind a waiting one goes in a later pass") << QList<int> { 1,
            0 } << QList<QStringList> { { "start 1" }, {} } << QList<QList<quint32>> { { 1, 2 }, { 1 } };
        QTest::newRow("other statuses are passed over")
            << QList<int> { 2, 4, 5 } << QList<QStringList> { {} } << QList<QList<quint32>> { { 1, 2, 3 } };
    }

    void passes()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<QStringList>, callsPerPass);
        QFETCH(QList<QList<quint32>>, listPerPass);

        RecordingManager manager;
        for (int i = 0; i < statuses.size(); ++i)
            manager.add(quint32(i + 1), statuses.at(i));
        for (int pass = 0; pass < callsPerPass.size(); ++pass) {
            manager.calls.clear();
            manager.processTasks();
            QCOMPARE(manager.calls, callsPerPass.at(pass));
            QCOMPARE(manager.seqNumbers(), listPerPass.at(pass));
        }
    }

    void nullAndRepeatedTasksAreIgnored()
    {
        RecordingManager manager;
        manager.add(1, ZelTask::tsSent);
        manager.addTask(nullptr);
        manager.removeTask(nullptr);
        QCOMPARE(manager.seqNumbers(), QList<quint32> { 1 });

        // Handed over twice, a task is still listed (and finished) once.
        const ZelTaskPtr task(new ZelTask(0, 1, 2));
        task->status = ZelTask::tsSent;
        manager.addTask(task);
        manager.addTask(task);
        QCOMPARE(manager.seqNumbers(), (QList<quint32> { 1, 2 }));
    }

    void findByStatusLogsTheIndex()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("find.log");
        Logger::setFileName(log);
        Logger::setEnabled(true);

        RecordingManager manager;
        manager.add(1, ZelTask::tsSent);
        manager.add(2, ZelTask::tsNew);
        ZelTask *third = manager.add(3, ZelTask::tsReady);
        manager.add(4, ZelTask::tsReady);
        QCOMPARE(manager.findTaskByStatus(ZelTask::tsReady).data(), third);
        QVERIFY(!manager.findTaskByStatus(ZelTask::tsExecuting));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("[MESSAGE] Number: 2")), qPrintable(text));
    }

    void findBySeqNumber()
    {
        RecordingManager manager;
        manager.add(7, ZelTask::tsSent);
        ZelTask *second = manager.add(8, ZelTask::tsSent);
        manager.add(8, ZelTask::tsSent);
        QCOMPARE(manager.findTaskBySeqNumber(8).data(), second);
        QVERIFY(!manager.findTaskBySeqNumber(9));
    }

    // A task found by its number stays usable after the loop removed it.
    void foundTaskOutlivesItsRemoval()
    {
        RecordingManager manager;
        manager.add(5, ZelTask::tsSent);
        ZelTaskPtr found = manager.findTaskBySeqNumber(5);
        QVERIFY(found);
        const QWeakPointer<ZelTask> watch = found;

        RecordingManager::setStatus(found.data(), ZelTask::tsDone);
        manager.processTasks();
        QVERIFY(!manager.findTaskBySeqNumber(5));
        QCOMPARE(manager.taskCount(), 0);
        {
            QMutexLocker locker(&found->mutex);
            QCOMPARE(found->seqNumber, 5u);
        }
        found.reset();
        QVERIFY(watch.isNull());
    }

    void flushFinishesReadyTasksWhoseMutexIsFree()
    {
        RecordingManager manager;
        manager.add(1, ZelTask::tsReady);
        ZelTask *busy = manager.add(2, ZelTask::tsReady);
        manager.add(3, ZelTask::tsSent);
        manager.add(4, ZelTask::tsReady);

        // Another thread holds the second task's mutex throughout the flush.
        QSemaphore locked;
        QSemaphore release;
        QThread *holder = QThread::create([&] {
            QMutexLocker locker(&busy->mutex);
            locked.release();
            release.acquire();
        });
        holder->start();
        locked.acquire();
        manager.flushTasks();
        release.release();
        holder->wait();
        delete holder;

        QCOMPARE(manager.calls, (QStringList { "finish 1", "finish 4" }));
        QCOMPARE(manager.seqNumbers(), (QList<quint32> { 2, 3 }));
    }

    // The finish operation may change the list: flushing must not deadlock on
    // the list mutex, and what the finish added stays.
    void flushAllowsFinishToChangeTheList()
    {
        RecordingManager manager;
        manager.add(1, ZelTask::tsReady);
        manager.add(2, ZelTask::tsSent);
        manager.onFinish = [&manager](ZelTask *task) {
            RecordingManager::setStatus(task, ZelTask::tsDone);
            if (ZelTaskPtr other = manager.findTaskBySeqNumber(2))
                manager.removeTask(other.data());
            manager.add(3, ZelTask::tsNew);
        };
        manager.flushTasks();
        QCOMPARE(manager.calls, QStringList { "finish 1" });
        QCOMPARE(manager.seqNumbers(), QList<quint32> { 3 });
    }

    // The thread runs its passes on its own thread and ends on request.
    void threadRunsAndStopsOnRequest()
    {
        RecordingManager manager;
        ZelTask *task = manager.add(1, ZelTask::tsNew);
        manager.start();
        QTRY_COMPARE_WITH_TIMEOUT(RecordingManager::statusOf(task), int(ZelTask::tsSent), 2000);
        // Whoever ends a sent request wakes the loop, as a reply does.
        RecordingManager::setStatus(task, ZelTask::tsDone);
        manager.wake();
        QTRY_COMPARE_WITH_TIMEOUT(manager.taskCount(), 0, 2000);

        QElapsedTimer timer;
        timer.start();
        manager.stop();
        QVERIFY(manager.isFinished());
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(manager.calls, QStringList { "start 1" });
        QCOMPARE(manager.callThreads.value(0), static_cast<QThread *>(&manager));
    }

    // While the loop waits for work, objects living on its thread get their
    // events, and tasks added meanwhile are started in list order.
    void waitingLoopServesEventsAndNewTasks()
    {
        RecordingManager manager;
        QObject resident;
        manager.start();
        resident.moveToThread(&manager);
        QAtomicInt delivered = 0;
        QAtomicPointer<QThread> deliveredOn = nullptr;
        QMetaObject::invokeMethod(
            &resident,
            [&] {
                deliveredOn = QThread::currentThread();
                delivered.ref();
            },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.loadRelaxed(), 1, 2000);
        QCOMPARE(deliveredOn.loadRelaxed(), static_cast<QThread *>(&manager));

        for (quint32 seqNumber = 1; seqNumber <= 5; ++seqNumber)
            manager.add(seqNumber, ZelTask::tsNew);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.findTaskByStatus(ZelTask::tsNew), 2000);
        manager.stop();
        QCOMPARE(manager.calls, (QStringList { "start 1", "start 2", "start 3", "start 4", "start 5" }));
    }

    // A start that leaves its task waiting holds the tasks behind it; the
    // loop tries it again rather than losing it.
    void taskLeftWaitingIsTriedAgain()
    {
        RecordingManager manager;
        QAtomicInt starts = 0;
        manager.onStart = [&starts](ZelTask *task) {
            if (starts.fetchAndAddRelaxed(1) >= 2)
                RecordingManager::setStatus(task, ZelTask::tsSent);
        };
        manager.add(1, ZelTask::tsNew);
        manager.add(2, ZelTask::tsReady);
        manager.start();
        QTRY_COMPARE_WITH_TIMEOUT(manager.taskCount(), 1, 2000);
        manager.stop();
        QCOMPARE(manager.calls, (QStringList { "start 1", "start 1", "start 1", "finish 2" }));
    }

    // A request that was sent waits for its reply, and whoever ends it wakes
    // the loop: with nothing but such requests in the list the loop waits
    // without the interval, instead of passing over them 20 times a second
    // (the frontend's progress request stays sent for the program's life).
    void sentRequestsLetTheLoopSleep()
    {
        std::atomic<int> lateWakeUps { 0 };
        RecordingManager manager;
        auto *dispatcher = new WatchedDispatcher(&lateWakeUps);
        manager.setEventDispatcher(dispatcher);
        ZelTask *task = manager.add(1, ZelTask::tsNew);
        manager.start();
        QTRY_COMPARE_WITH_TIMEOUT(RecordingManager::statusOf(task), int(ZelTask::tsSent), 2000);
        // Each wake-up makes a pass and a wait again.
        for (int round = 0; round < 3; ++round) {
            const int waits = dispatcher->waits();
            manager.wake();
            QTRY_VERIFY_WITH_TIMEOUT(dispatcher->waits() > waits, 2000);
        }
        QCOMPARE(dispatcher->timersStarted(), 0);

        // A request waiting to go out keeps the interval.
        manager.onStart = [](ZelTask *) {};
        manager.add(2, ZelTask::tsNew);
        QTRY_VERIFY_WITH_TIMEOUT(dispatcher->timersStarted() > 0, 2000);
        manager.stop();
    }

    // wake() may come from any thread at any moment, also while the loop's
    // thread ends and Qt deletes its event dispatcher: no wake-up may still
    // be in the dispatcher then. Rounds of a stop met by threads that keep
    // waking the manager, on a dispatcher that notices a wake-up overlapping
    // its closing down.
    void wakeWhileTheThreadEnds()
    {
        std::atomic<int> lateWakeUps { 0 };
        for (int round = 0; round < 40; ++round) {
            RecordingManager manager;
            manager.setEventDispatcher(new WatchedDispatcher(&lateWakeUps));
            manager.start();
            QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), 2000);
            std::atomic<bool> done { false };
            std::vector<std::thread> wakers;
            for (int i = 0; i < 2; ++i) {
                wakers.emplace_back([&] {
                    while (!done.load())
                        manager.wake();
                });
            }
            manager.stop();
            QVERIFY(manager.isFinished());
            // After the end, before any start again.
            manager.wake();
            done.store(true);
            for (std::thread &waker : wakers)
                waker.join();
        }
        QCOMPARE(lateWakeUps.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAbstractTaskManager)
#include "tst_abstracttaskmanager.moc"
