/*
 * Owns one thread with an event loop and runs the start and stop of its control points there,
 * while callers on other threads wait for the result. A control point moves to that thread when
 * added and to the remover's thread when removed. The mutex guards the list and the running flag
 * and stays held during those waits, so starts, stops and list changes follow one another.
 */
#include "zelupnpengine.h"

#include "zelupnpresult.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace {
// Runs the call on the control point's thread and waits for it.
template <typename F> auto onKitThread(ZelControlPoint *controlPoint, F call)
{
    // Filled in by the queued call, so the call must return a value; callers without a result
    // return 0.
    decltype(call()) result {};
    // A blocking queued call to the current thread would wait for itself for ever.
    if (controlPoint->thread() == QThread::currentThread())
        return call();
    QMetaObject::invokeMethod(
        controlPoint, [&] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}
} // namespace

ZelUpnpEngine::ZelUpnpEngine()
    : m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("upnp-kit"));
    m_thread->start();
}

ZelUpnpEngine::~ZelUpnpEngine()
{
    stop();
    // A copy, because removeControlPoint takes each one out of m_controlPoints.
    const QList<ZelControlPointReference> controlPoints = m_controlPoints;
    for (const ZelControlPointReference &controlPoint : controlPoints)
        removeControlPoint(controlPoint);
    // The thread ends last: the removals need its event loop, and a QThread must not be deleted
    // while running.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

int ZelUpnpEngine::addControlPoint(const ZelControlPointReference &controlPoint)
{
    // Qt cannot move an object with a parent to another thread.
    if (!controlPoint || controlPoint->parent())
        return ZelUpnpResult::Failure;
    QMutexLocker locker(&m_mutex);
    if (m_controlPoints.contains(controlPoint))
        return ZelUpnpResult::Success;
    controlPoint->moveToThread(m_thread);
    m_controlPoints.append(controlPoint);
    if (m_running)
        return onKitThread(controlPoint.get(), [&] { return controlPoint->startOnThread(); });
    return ZelUpnpResult::Success;
}

int ZelUpnpEngine::removeControlPoint(const ZelControlPointReference &controlPoint)
{
    QMutexLocker locker(&m_mutex);
    if (!m_controlPoints.removeOne(controlPoint))
        return ZelUpnpResult::NotFound;
    QThread *caller = QThread::currentThread();
    // moveToThread can only push an object away from its current thread, so it runs on the kit's
    // thread, after the stop.
    onKitThread(controlPoint.get(), [&] {
        controlPoint->stopOnThread();
        controlPoint->moveToThread(caller);
        return 0;
    });
    return ZelUpnpResult::Success;
}

int ZelUpnpEngine::start()
{
    QMutexLocker locker(&m_mutex);
    if (m_running)
        return ZelUpnpResult::Success;
    for (qsizetype i = 0; i < m_controlPoints.size(); ++i) {
        ZelControlPoint *controlPoint = m_controlPoints[i].get();
        const int result = onKitThread(controlPoint, [&] { return controlPoint->startOnThread(); });
        if (result != ZelUpnpResult::Success) {
            // If the third control point fails, the first two are stopped again and m_running
            // stays false.
            for (qsizetype j = 0; j < i; ++j) {
                ZelControlPoint *started = m_controlPoints[j].get();
                onKitThread(started, [&] {
                    started->stopOnThread();
                    return 0;
                });
            }
            return result;
        }
    }
    m_running = true;
    return ZelUpnpResult::Success;
}

int ZelUpnpEngine::stop()
{
    QMutexLocker locker(&m_mutex);
    if (!m_running)
        return ZelUpnpResult::Success;
    for (const ZelControlPointReference &controlPoint : std::as_const(m_controlPoints))
        onKitThread(controlPoint.get(), [&] {
            controlPoint->stopOnThread();
            return 0;
        });
    m_running = false;
    return ZelUpnpResult::Success;
}

bool ZelUpnpEngine::isRunning() const
{
    QMutexLocker locker(&m_mutex);
    return m_running;
}
