#ifndef STREAMWATCHDOGTHREAD_H
#define STREAMWATCHDOGTHREAD_H

// The main controller's stream watchdog on a thread of its own, installed as
// the transcoder streams' hook for the object's life, as the server's main
// thread carries it; the caller's thread stays free to block in streams.

#include "zelstreamwatchdog.h"
#include "zelstreamwatchdoghook.h"

#include <QObject>
#include <QThread>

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

    void requestSetStream(ZelFfmpegStream *stream, int timeout) override { m_watchdog->arm(stream, timeout); }
    void requestResetStream(ZelFfmpegStream *stream) override { m_watchdog->disarm(stream); }

private:
    QThread m_thread;
    QObject m_context;
    ZelStreamWatchdog *m_watchdog = nullptr;
};

#endif // STREAMWATCHDOGTHREAD_H
