/*
 * A mutex-guarded list feeds one worker loop, which sleeps on the condition until a task or the
 * stop flag arrives. It emits each task with the mutex released, so a directly connected slot can
 * itself call enqueue().
 */
#include "zelthreadedtaskexecutor.h"

#include "zelthreadbody.h"

#include <QMutexLocker>

ZelThreadedTaskExecutor::ZelThreadedTaskExecutor(QObject *parent)
    : QThread(parent)
{
    start(QThread::InheritPriority);
}

ZelThreadedTaskExecutor::~ZelThreadedTaskExecutor()
{
    exit();
    // The thread uses the mutex, condition and queue, so it must finish before they are destroyed.
    wait();
}

void ZelThreadedTaskExecutor::enqueue(const QVariant &task)
{
    QMutexLocker locker(&m_mutex);
    m_queue.append(task);
    m_condition.wakeOne();
}

void ZelThreadedTaskExecutor::exit()
{
    QMutexLocker locker(&m_mutex);
    m_stop = true;
    m_condition.wakeAll();
}

void ZelThreadedTaskExecutor::run()
{
    zelRunThreadBody(QStringLiteral("ZelThreadedTaskExecutor::run()"), [this] {
        forever
        {
            QVariant task;
            {
                QMutexLocker locker(&m_mutex);
                while (!m_stop && m_queue.isEmpty())
                    m_condition.wait(&m_mutex);
                if (m_stop)
                    return;
                task = m_queue.takeFirst();
            }
            emit executeTask(task);
        }
    });
}
