#ifndef ZELFFMPEGSTREAM_H
#define ZELFFMPEGSTREAM_H

// One stream that the server reads from the transcoder. The stream arms the
// main controller's watchdog before each wait on a system semaphore and
// disarms it afterwards; when a wait outlives its time-out, the watchdog calls
// checkSemaphoreState on the main thread.
class ZelFfmpegStream
{
public:
    virtual ~ZelFfmpegStream() = default;

    // The watchdog's action: mark the pending wait as timed out and release
    // the semaphore it waits on, so the wait returns.
    virtual void checkSemaphoreState() {}
};

#endif // ZELFFMPEGSTREAM_H
