#include "zeltaskexecuter.h"

#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskeventlistener.h"

#include <QDataStream>
#include <QMutexLocker>

#include <memory>
#include <mutex>

ZelTaskExecuter *ZelTaskExecuter::instance()
{
    static std::once_flag made;
    static ZelTaskExecuter *executer = nullptr;
    std::call_once(made, [] { executer = new ZelTaskExecuter; });
    return executer;
}

ZelTaskExecuter::ZelTaskExecuter()
    : m_timer(this)
{
    m_timer.setInterval(DELIVERY_INTERVAL_MS);
    connect(&m_timer, &QTimer::timeout, this, &ZelTaskExecuter::processTasks);
}

void ZelTaskExecuter::addResponse(ZelTask *task)
{
    if (!task)
        return;
    bool first = false;
    {
        QMutexLocker locker(&m_queueMutex);
        first = m_queue.isEmpty();
        m_queue.append(task);
    }
    // One call per batch: a delivery takes everything queued until it ends.
    // The timer runs only while replies wait: an idle program is not woken
    // ten times a second for an empty queue.
    if (first) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_timer.start();
                processTasks();
            },
            Qt::QueuedConnection);
    }
}

int ZelTaskExecuter::queuedCount()
{
    QMutexLocker locker(&m_queueMutex);
    return int(m_queue.size());
}

void ZelTaskExecuter::processTasks()
{
    // A delivery already running (a listener's dialog holds it) takes what
    // is queued once it goes on: nothing needs waking until then.
    m_timer.stop();
    if (m_delivering)
        return;
    m_delivering = true;

    QMutexLocker locker(&m_queueMutex);
    while (!m_queue.isEmpty()) {
        std::unique_ptr<ZelTask> task(m_queue.takeFirst());
        locker.unlock();
        {
            // The listener reads a copy of its own, so it may keep the stream
            // positioned wherever it likes while the task is dispatched.
            const QByteArray payload = task->payload();
            QDataStream stream(payload);
            stream.setVersion(ZEL_STREAM_VERSION);
            ZelTaskEventListener::dispatch(task.get(), &stream);
            task.reset();
        }
        locker.relock();
    }
    locker.unlock();

    m_delivering = false;
}
