#ifndef STREAMWATCHDOGTHREAD_H
#define STREAMWATCHDOGTHREAD_H

// The main controller's stream watchdog on a thread of its own, installed as
// the transcoder streams' hook for the object's life, as the server's main
// thread carries it; the caller's thread stays free to block in streams.

#include "zelstreamwatchdog.h"
#include "zelstreamwatchdoghook.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <utility>

class StreamWatchdogThread : public ZelStreamWatchdogHook
{
public:
    StreamWatchdogThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context, [this] { m_watchdog = new ZelStreamWatchdog; }, Qt::BlockingQueuedConnection);
        ZelStreamWatchdogHook::setInstance(this);
    }

    ~StreamWatchdogThread() override
    {
        ZelStreamWatchdogHook::setInstance(nullptr);
        QMetaObject::invokeMethod(
            &m_context, [this] { delete m_watchdog; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    void requestSetStream(ZelFfmpegStream *stream, int timeout) override
    {
        {
            const QMutexLocker locker(&m_armedMutex);
            m_armed.append(timeout);
        }
        m_watchdog->arm(stream, timeout);
    }
    void requestResetStream(ZelFfmpegStream *stream) override { m_watchdog->disarm(stream); }

    // The time-outs of the waits armed since the last call, in order: what
    // the streams waited for.
    QList<int> takeArmedTimeouts()
    {
        const QMutexLocker locker(&m_armedMutex);
        return std::exchange(m_armed, {});
    }

private:
    QMutex m_armedMutex;
    QList<int> m_armed;
    QThread m_thread;
    QObject m_context;
    ZelStreamWatchdog *m_watchdog = nullptr;
};

#endif // STREAMWATCHDOGTHREAD_H
