#ifndef CACHEFEED_H
#define CACHEFEED_H

// Replies handed to a frontend cache (or any other listener: a settings
// page, the main window) as the reply executer hands them, and the requests
// the caches queued, for in-process tests of the caches (linking
// Corvane::FrontendModels) without a link: the program's task manager keeps
// every request queued while no link thread runs.
//
//   CacheFeed::Requests requests;          // what is queued from now on
//   cache.refreshData();
//   QCOMPARE(requests.types(), QList<int> { ttGetDbItems });
//   CacheFeed::deliver(cache, ttGetDbItems, CacheFeed::payloadOf(query, list));

#include "appstoredir.h"
#include "streamhelpers.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskeventlistener.h"
#include "zeltaskmanager.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QIODevice>
#include <QList>
#include <QMutexLocker>

namespace CacheFeed {

using ::payloadOf;

// The store folder and the task manager, made on the test's thread; call
// from initTestCase(). No link runs, so every request stays queued.
inline bool startWithoutLink()
{
    setAppStoreDir(defaultAppStoreDir());
    if (!QDir().mkpath(appStoreDir()))
        return false;
    ZelTaskManager::instance();
    return true;
}

// Hands the listener a reply of that type and payload; answers the task's
// status once the listener returned (0 when it marked the reply handled).
inline int deliver(ZelTaskEventListener &listener, int type, const QByteArray &payload = QByteArray())
{
    ZelTask task;
    task.taskType = type;
    task.status = ZelTask::tsReplyCopy;
    task.listenerId = listener.listenerId();
    task.setData(payload);
    QDataStream stream(payload);
    stream.setVersion(ZEL_STREAM_VERSION);
    listener.executeTask(&task, &stream);
    QMutexLocker locker(&task.mutex);
    return task.status;
}

// The requests queued with the program's task manager since the object was
// made, oldest first. Without a link nothing leaves the queue.
class Requests
{
public:
    Requests()
        : m_from(ZelTaskManager::instance()->queuedTasks().size())
    { }

    QList<ZelTaskPtr> all() const { return ZelTaskManager::instance()->queuedTasks().mid(m_from); }

    QList<int> types() const
    {
        QList<int> result;
        for (const ZelTaskPtr &task : all())
            result.append(task->taskType);
        return result;
    }

    // The last request queued, or a task of type 0 when there is none.
    ZelTaskPtr last() const
    {
        const QList<ZelTaskPtr> tasks = all();
        return tasks.isEmpty() ? ZelTaskPtr(new ZelTask) : tasks.last();
    }

    // Forgets what was queued so far.
    void mark() { m_from = ZelTaskManager::instance()->queuedTasks().size(); }

private:
    qsizetype m_from;
};

// The queued requests themselves, not copies, oldest first: a test playing
// the link's part marks one sent or answered (under the task's mutex).
inline QList<ZelTaskPtr> liveRequests()
{
    // The list is the manager's own: reached as a derived class reaches it.
    struct Access : ZelTaskManager
    {
        static QList<ZelTaskPtr> of(ZelTaskManager *manager)
        {
            QMutexLocker locker(&(manager->*(&Access::m_taskListMutex)));
            return manager->*(&Access::m_taskList);
        }
    };
    return Access::of(ZelTaskManager::instance());
}

// Reads a request's payload at the link's stream version.
template <typename T> T readPayload(const ZelTaskPtr &task)
{
    QDataStream stream(task->payload());
    stream.setVersion(ZEL_STREAM_VERSION);
    T value;
    stream >> value;
    return value;
}

} // namespace CacheFeed

#endif // CACHEFEED_H
