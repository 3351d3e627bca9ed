#include "zelsearchmediaqueue.h"

#include "logger.h"

#include <QMutexLocker>

ZelSearchMediaQueue *ZelSearchMediaQueue::instance()
{
    static QMutex mutex;
    static ZelSearchMediaQueue *queue = nullptr;
    QMutexLocker locker(&mutex);
    if (!queue) {
        queue = new ZelSearchMediaQueue;
        queue->start(QThread::InheritPriority);
        queue->setPriority(QThread::LowestPriority);
    }
    return queue;
}

ZelSearchMediaQueue::ZelSearchMediaQueue() = default;

void ZelSearchMediaQueue::addTask(const ZelSearchMediaTask &task)
{
    QMutexLocker locker(&m_listMutex);
    Logger::message(QStringLiteral("New task (%1) for dir \"%2\" added").arg(task.action).arg(task.path));
    m_tasks.append(task);
    m_listChanged.wakeOne();
}

void ZelSearchMediaQueue::cancelTask()
{
    Logger::message(QStringLiteral("ZelSearchMediaQueue::cancelTask()"));
    Logger::message(QStringLiteral("canceled"));
}

void ZelSearchMediaQueue::cancelAllTasks()
{
    Logger::message(QStringLiteral("ZelSearchMediaQueue::cancelAllTasks()"));
    {
        QMutexLocker locker(&m_listMutex);
        m_tasks.clear();
    }
    cancelTask();
}

bool ZelSearchMediaQueue::isIdle() const
{
    QMutexLocker locker(&m_idleMutex);
    return m_idle;
}

int ZelSearchMediaQueue::nextAction() const
{
    QMutexLocker locker(&m_listMutex);
    return m_tasks.isEmpty() ? 0 : m_tasks.first().action;
}

void ZelSearchMediaQueue::setIdle(bool idle)
{
    QMutexLocker locker(&m_idleMutex);
    m_idle = idle;
}

void ZelSearchMediaQueue::run()
{
    // An interruption request (the server's shut-down) ends the loop; the
    // wait is bounded so the request is seen within one poll.
    while (!isInterruptionRequested()) {
        QMutexLocker locker(&m_listMutex);
        if (m_tasks.isEmpty()) {
            m_listChanged.wait(&m_listMutex, 500);
            continue;
        }
        const ZelSearchMediaTask task = m_tasks.takeFirst();
        locker.unlock();
        Logger::debug(QStringLiteral("processAction ") + task.path);
        carryOut(task);
    }
}

void ZelSearchMediaQueue::carryOut(const ZelSearchMediaTask &task)
{
    setIdle(false);
    Logger::warning(QStringLiteral("ZelSearchMediaQueue: action %1 for \"%2\" skipped: scanning is not available "
                                   "in this build")
                        .arg(task.action)
                        .arg(task.path));
    setIdle(true);
}
