#include "zelabstracttaskmanager.h"

#include "logger.h"
#include "zelthreadbody.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QTimer>

ZelAbstractTaskManager::ZelAbstractTaskManager(QObject *parent)
    : QThread(parent)
{ }

ZelAbstractTaskManager::~ZelAbstractTaskManager()
{
    stop();
}

void ZelAbstractTaskManager::addTask(const ZelTaskPtr &task)
{
    if (!task)
        return;
    {
        QMutexLocker locker(&m_taskListMutex);
        if (m_taskList.contains(task))
            return;
        m_taskList.append(task);
    }
    wake();
}

void ZelAbstractTaskManager::removeTask(ZelTask *task)
{
    if (!task)
        return;
    ZelTaskPtr removed;
    {
        QMutexLocker locker(&m_taskListMutex);
        for (qsizetype i = 0; i < m_taskList.size(); ++i) {
            if (m_taskList.at(i).data() == task) {
                removed = m_taskList.takeAt(i);
                break;
            }
        }
    }
    // The task is deleted here, outside the list mutex, unless someone still
    // holds it.
}

ZelTaskPtr ZelAbstractTaskManager::findTaskBySeqNumber(quint32 seqNumber)
{
    QMutexLocker locker(&m_taskListMutex);
    for (const ZelTaskPtr &task : std::as_const(m_taskList)) {
        QMutexLocker taskLocker(&task->mutex);
        if (task->seqNumber == seqNumber)
            return task;
    }
    return {};
}

ZelTaskPtr ZelAbstractTaskManager::findTaskByStatus(int status)
{
    QMutexLocker locker(&m_taskListMutex);
    for (qsizetype i = 0; i < m_taskList.size(); ++i) {
        const ZelTaskPtr &task = m_taskList.at(i);
        QMutexLocker taskLocker(&task->mutex);
        if (task->status == status) {
            Logger::message(QStringLiteral("Number: %1").arg(i));
            return task;
        }
    }
    return {};
}

void ZelAbstractTaskManager::flushTasks()
{
    QList<ZelTaskPtr> ready;
    {
        QMutexLocker locker(&m_taskListMutex);
        for (const ZelTaskPtr &task : std::as_const(m_taskList)) {
            // A task whose mutex is held elsewhere is being worked on (the
            // task now executing, for one): leave it to the loop.
            if (!task->mutex.tryLock())
                continue;
            if (task->status == ZelTask::tsReady)
                ready.append(task);
            task->mutex.unlock();
        }
    }
    // Finished without the list mutex, so a finish operation may add, remove
    // or find tasks; the shared pointers keep the noted tasks alive meanwhile.
    for (const ZelTaskPtr &task : std::as_const(ready))
        finishTask(task.data());
    for (const ZelTaskPtr &task : std::as_const(ready))
        removeTask(task.data());
}

void ZelAbstractTaskManager::stop()
{
    requestInterruption();
    wake();
    if (QThread::currentThread() != this)
        wait();
}

void ZelAbstractTaskManager::wake()
{
    m_wakeRequested.store(true);
    // Before the loop runs its first pass comes at once; after it has ended
    // nothing waits, and Qt deletes the thread's event dispatcher: the loop
    // ends only once no wake-up is inside the dispatcher (see run()).
    QMutexLocker locker(&m_wakeMutex);
    if (!m_loopRunning)
        return;
    if (QAbstractEventDispatcher *dispatcher = eventDispatcher())
        dispatcher->wakeUp();
}

int ZelAbstractTaskManager::taskCount()
{
    QMutexLocker locker(&m_taskListMutex);
    return int(m_taskList.size());
}

void ZelAbstractTaskManager::run()
{
    {
        QMutexLocker locker(&m_wakeMutex);
        m_loopRunning = true;
    }
    const auto ended = qScopeGuard([this] {
        QMutexLocker locker(&m_wakeMutex);
        m_loopRunning = false;
    });
    zelRunThreadBody(QStringLiteral("ZelAbstractTaskManager::run()"), [this] {
        QTimer interval;
        interval.setSingleShot(true);
        interval.setTimerType(Qt::PreciseTimer);
        while (!isInterruptionRequested()) {
            m_wakeRequested.store(false);
            const bool advanced = processTasks();
            if (isInterruptionRequested())
                break;
            // A wake-up taken here came after the pass looked at the list.
            if (advanced || m_wakeRequested.exchange(false)) {
                QCoreApplication::processEvents();
                continue;
            }
            waitForWork(interval);
        }
    });
}

void ZelAbstractTaskManager::waitForWork(QTimer &interval)
{
    QAbstractEventDispatcher *dispatcher = eventDispatcher();
    if (!dispatcher) {
        msleep(POLL_INTERVAL_MS);
        return;
    }
    // The dispatcher handles what is pending and, when that was nothing,
    // waits until it has handled something: the interval's timer, an event
    // for an object of this thread, or the wakeUp() of wake(), which it
    // keeps when it comes before the wait.
    // The interval is there for tasks changed without a wake(); with no task
    // in the list there is none to change, and a new one comes through
    // addTask(), which wakes the loop: an idle manager then sleeps until an
    // event or a wake-up instead of waking 20 times a second for nothing.
    // A request that was sent waits for its reply, and whoever ends it wakes
    // the loop; the frontend's progress request stays sent for the
    // program's life, so it must not keep the loop polling either.
    if (!onlySentTasks())
        interval.start(POLL_INTERVAL_MS);
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    interval.stop();
}

bool ZelAbstractTaskManager::onlySentTasks()
{
    QMutexLocker locker(&m_taskListMutex);
    for (const ZelTaskPtr &task : std::as_const(m_taskList)) {
        QMutexLocker taskLocker(&task->mutex);
        if (task->status != ZelTask::tsSent)
            return false;
    }
    return true;
}

bool ZelAbstractTaskManager::processTasks()
{
    QList<ZelTaskPtr> done;
    ZelTaskPtr current;
    int currentStatus = ZelTask::tsDone;
    {
        QMutexLocker locker(&m_taskListMutex);
        for (const ZelTaskPtr &task : std::as_const(m_taskList)) {
            QMutexLocker taskLocker(&task->mutex);
            if (task->status == ZelTask::tsDone) {
                done.append(task);
            } else if (task->status == ZelTask::tsNew || task->status == ZelTask::tsReady) {
                current = task;
                currentStatus = task->status;
                break;
            }
        }
    }

    // Neither the list mutex nor the task's mutex is held during the call.
    bool advanced = false;
    if (current) {
        if (currentStatus == ZelTask::tsNew)
            startTask(current.data());
        else
            finishTask(current.data());
        // A task left where it was would make the next pass do the same
        // again: only a move counts as progress, so such a task is retried
        // at the interval instead of in a busy loop.
        QMutexLocker taskLocker(&current->mutex);
        advanced = current->status != currentStatus;
    }

    for (const ZelTaskPtr &task : std::as_const(done))
        removeTask(task.data());
    return advanced;
}
