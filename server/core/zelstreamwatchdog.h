#ifndef ZELSTREAMWATCHDOG_H
#define ZELSTREAMWATCHDOG_H

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QTimer>

#include <functional>

class ZelFfmpegStream;

// Frees transcoding streams whose wait on a system semaphore outlives its
// time-out. A stream arms the watchdog before each wait and disarms it after;
// each armed stream keeps its own deadline, so a short wait of one stream
// never cuts short the long wait of another. The timer always points at the
// earliest deadline; with nothing armed it ticks every 100 ms.
//
// The object lives on the main thread, where the checks run. arm and disarm
// may be called from any thread and take effect at once: after disarm returns
// the stream is never checked again, so a stream disarms in its destructor.
// A check runs under the watchdog's mutex and takes the stream's own mutex, so
// a stream must not hold its mutex while it arms or disarms.
class ZelStreamWatchdog : public QObject
{
    Q_OBJECT

public:
    static constexpr int IDLE_TICK_MS = 100;
    using CheckFunction = std::function<void(ZelFfmpegStream *)>;

    explicit ZelStreamWatchdog(QObject *parent = nullptr);

    // What a check does to a stream that overran; by default
    // ZelFfmpegStream::checkSemaphoreState.
    void setCheckFunction(CheckFunction check);

    void arm(ZelFfmpegStream *stream, int timeoutMs);
    void disarm(ZelFfmpegStream *stream);
    bool isArmed(ZelFfmpegStream *stream) const;

    const QTimer &timer() const { return m_timer; }

public slots:
    void checkSemaphores();

private slots:
    void reschedule();

private:
    void requestReschedule();

    QTimer m_timer;
    mutable QMutex m_mutex;
    // In arming order, which is also the order of the checks.
    QList<QPair<ZelFfmpegStream *, QDeadlineTimer>> m_armed;
    CheckFunction m_check;
};

#endif // ZELSTREAMWATCHDOG_H
