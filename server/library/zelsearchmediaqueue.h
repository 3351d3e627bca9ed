#ifndef ZELSEARCHMEDIAQUEUE_H
#define ZELSEARCHMEDIAQUEUE_H

#include "sprogressstate.h"
#include "zelsearchmediatask.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

class ZelSearchMedia;

// The one queue through which library scans and removals run, strictly one
// after the other, on a thread of their own. Scans (actions 1 to 5) each run
// on a fresh scan worker while this thread waits for it; removals (6 and 7)
// run on this thread.
class ZelSearchMediaQueue : public QThread
{
    Q_OBJECT

public:
    // Created and started on first use.
    static ZelSearchMediaQueue *instance();

    // A queue of its own, not started; for tests.
    ZelSearchMediaQueue();
    ~ZelSearchMediaQueue() override;

    // Callable from any thread; the task is copied.
    void addTask(const ZelSearchMediaTask &task);
    // Cancels the running job; pending jobs stay queued.
    void cancelTask();
    // Drops every pending job, then cancels the running one.
    void cancelAllTasks();
    // False exactly while a job is being carried out, from the moment it is
    // taken off the list.
    bool isIdle() const;
    // The action of the first pending job, 0 when none waits.
    int nextAction() const;

    // The longest pause of an empty queue before it looks again.
    static constexpr int pollMs = 500;

signals:
    void startProgress(const QString &labelText);
    void startAbstractProgress();
    void stopProgress();
    void stopAbstractProgress();
    void setProgress(int value);
    void changeProgressState(const sProgressState &state);
    void libraryAdded(qlonglong libId);
    void downloadCovers(const QSet<qlonglong> &albumIds);

protected:
    void run() override;

private:
    void carryOut(const ZelSearchMediaTask &task);
    void scan(const ZelSearchMediaTask &task);
    void removeLibrary(const ZelSearchMediaTask &task);
    void setIdle(bool idle);

    mutable QMutex m_listMutex;
    QWaitCondition m_listChanged;
    QList<ZelSearchMediaTask> m_tasks;
    QMutex m_workerMutex;
    ZelSearchMedia *m_worker = nullptr;
    mutable QMutex m_idleMutex;
    bool m_idle = true;
};

#endif // ZELSEARCHMEDIAQUEUE_H
