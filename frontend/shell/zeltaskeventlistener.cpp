/*
 * Keeps a shared map from listener ids to live objects, so that a reply is addressed by number and
 * not by pointer. Constructors, assignment and the destructor keep the map in step with the
 * objects' lives; dispatch() looks the id up at delivery, and the id of an object already gone
 * finds nothing.
 */
#include "zeltaskeventlistener.h"

#include "frontendglobals.h"
#include "zeltask.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Guarded by the registry mutex.
qint64 &nextListenerId()
{
    static qint64 next = 0;
    return next;
}

} // namespace

ZelTaskEventListener::ZelTaskEventListener()
{
    registerListener();
}

ZelTaskEventListener::ZelTaskEventListener(const ZelTaskEventListener &)
{
    registerListener();
}

ZelTaskEventListener &ZelTaskEventListener::operator=(const ZelTaskEventListener &other)
{
    if (this != &other) {
        unregisterListener();
        registerListener();
    }
    return *this;
}

ZelTaskEventListener::~ZelTaskEventListener()
{
    unregisterListener();
}

void ZelTaskEventListener::registerListener()
{
    QMutexLocker locker(&listenerRegistryMutex());
    m_listenerId = nextListenerId()++;
    listenerRegistry().insert(m_listenerId, this);
}

void ZelTaskEventListener::unregisterListener()
{
    QMutexLocker locker(&listenerRegistryMutex());
    listenerRegistry().remove(m_listenerId);
}

void ZelTaskEventListener::dispatch(ZelTask *task, QDataStream *stream)
{
    if (!task)
        return;
    ZelTaskEventListener *listener = nullptr;
    {
        // Both locks end with this block, since a listener made or destroyed inside executeTask()
        // takes the registry mutex again.
        QMutexLocker registryLocker(&listenerRegistryMutex());
        QMutexLocker taskLocker(&task->mutex);
        if (task->listenerId >= 0)
            listener = listenerRegistry().value(task->listenerId, nullptr);
    }
    if (listener)
        listener->executeTask(task, stream);
}
