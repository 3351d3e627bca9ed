#ifndef ZELABSTRACTTASKMANAGER_H
#define ZELABSTRACTTASKMANAGER_H

#include "zeltask.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>

class QTimer;

// The thread that drives tasks through their life in both programs. Each
// pass advances at most one task, the first in list order that waits to be
// started (status 1) or finished (status 3), and deletes tasks that are done
// (status 0). A derived class says what starting and finishing mean.
//
// Passes follow each other at once while a pass advanced a task. Otherwise
// the thread waits in its event dispatcher, so objects living on it get
// their events at once, until addTask(), wake() or stop() ends the wait, or
// for at most 50 ms: a task changed without telling the manager is still
// seen within one interval.
//
// Ownership: the manager owns the tasks in its list through shared pointers.
// removeTask() takes a task out of the list; the task itself is deleted when
// the last holder lets go, so a task handed out by a find operation (or being
// started or finished) is never deleted under its user's feet.
//
// Locks: the list mutex first, then a task's own mutex, never the reverse.
// startTask() and finishTask() are always called with no lock held, so they
// may add, remove and find tasks.
class ZelAbstractTaskManager : public QThread
{
    Q_OBJECT

public:
    static constexpr int POLL_INTERVAL_MS = 50;

    explicit ZelAbstractTaskManager(QObject *parent = nullptr);
    // Stops the loop if it still runs. A derived class must call stop() in its
    // own destructor, because the loop calls its hooks.
    ~ZelAbstractTaskManager() override;

    // Appends the task (its status set by the caller, normally 1); the manager
    // shares its ownership from then on. A task is handed over as a shared
    // pointer, so no second owner can ever adopt the same raw pointer; a null
    // task, or one already in the list, is ignored.
    void addTask(const ZelTaskPtr &task);
    // Takes the task out of the list; it is deleted once no one holds it any
    // more. A null task, or one not in the list, is ignored.
    void removeTask(ZelTask *task);

    // The first task with that sequence number or status, or null.
    ZelTaskPtr findTaskBySeqNumber(quint32 seqNumber);
    ZelTaskPtr findTaskByStatus(int status);

    // Finishes and removes every task in status 3 whose mutex is free at
    // once, so replies already waiting go out while a long task still runs.
    // Call it from the manager's own thread (from inside startTask() or
    // finishTask()), or while the loop is not running, so that no task is
    // finished twice.
    void flushTasks();

    // Asks the loop to end after its current pass and waits for the thread.
    // Called from the manager's own thread it only asks.
    void stop();

    // Ends the loop's wait: call it after changing a task's status from
    // outside the manager. Safe from any thread.
    void wake();

    int taskCount();

protected:
    void run() override;

    // Start a task that is in status 1 / finish a task that is in status 3.
    // The task stays valid for the whole call.
    virtual void startTask(ZelTask *task) = 0;
    virtual void finishTask(ZelTask *task) = 0;

    // One pass of the loop without the event processing and the wait; true
    // when it started or finished a task.
    bool processTasks();

    // Derived managers may walk the list themselves, under the list mutex.
    QList<ZelTaskPtr> m_taskList;
    QMutex m_taskListMutex;

private:
    // Waits in the thread's event dispatcher until an event arrives, wake()
    // is called or, while the list holds a task that is not waiting for its
    // reply, the interval ends.
    void waitForWork(QTimer &interval);
    // Every task of the list (none at all, too) is a sent request.
    bool onlySentTasks();

    // Set by wake() and taken by the loop before it decides to wait, so a
    // wake-up that comes between a pass and the wait is not lost.
    std::atomic<bool> m_wakeRequested { false };
    // Whether run() is inside its loop, under its own mutex: wake() calls
    // the thread's event dispatcher only while it holds the mutex and the
    // loop runs, and run() clears the flag under the mutex before the
    // thread ends and its dispatcher is deleted.
    QMutex m_wakeMutex;
    bool m_loopRunning = false;
};

#endif // ZELABSTRACTTASKMANAGER_H
