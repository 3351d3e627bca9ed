#ifndef ZELSEARCHMEDIAQUEUE_H
#define ZELSEARCHMEDIAQUEUE_H

#include "zelsearchmediatask.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

// The one queue through which library scans and removals run, strictly one
// after the other, on a thread of their own.
//
// The scan worker is not part of this build yet: jobs are accepted, taken off
// the queue in order and logged, but nothing is scanned.
class ZelSearchMediaQueue : public QThread
{
    Q_OBJECT

public:
    // Created and started on first use.
    static ZelSearchMediaQueue *instance();

    // Callable from any thread; the task is copied.
    void addTask(const ZelSearchMediaTask &task);
    // Cancels the running job; pending jobs stay queued.
    void cancelTask();
    // Drops every pending job, then cancels the running one.
    void cancelAllTasks();
    // False exactly while a job is being carried out.
    bool isIdle() const;
    // The action of the first pending job, 0 when none waits.
    int nextAction() const;

signals:
    void startProgress(const QString &labelText);
    void startAbstractProgress();
    void stopProgress();
    void stopAbstractProgress();
    void setProgress(int value);
    void libraryAdded(qlonglong libId);
    void downloadCovers(const QSet<qlonglong> &albumIds);

protected:
    void run() override;

private:
    ZelSearchMediaQueue();
    void carryOut(const ZelSearchMediaTask &task);
    void setIdle(bool idle);

    mutable QMutex m_listMutex;
    QWaitCondition m_listChanged;
    QList<ZelSearchMediaTask> m_tasks;
    mutable QMutex m_idleMutex;
    bool m_idle = true;
};

#endif // ZELSEARCHMEDIAQUEUE_H
