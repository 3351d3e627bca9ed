#ifndef ZELSTREAMWATCHDOGHOOK_H
#define ZELSTREAMWATCHDOGHOOK_H

class ZelFfmpegStream;

// The main controller's stream watchdog, as the transcoder streams reach it.
// The controller sits above the media server (it links it), so it installs
// itself here when it is built; with nothing installed a stream bounds its
// waits by itself.
//
// requestSetStream arms the watchdog for one wait of a stream: unless the
// stream disarms it with requestResetStream first, the watchdog calls the
// stream's checkSemaphoreState once that many milliseconds have passed. Both
// take effect before they return. The watchdog takes the stream's mutex
// inside its own, so a stream never calls them while it holds its mutex.
class ZelStreamWatchdogHook
{
public:
    virtual ~ZelStreamWatchdogHook() = default;

    virtual void requestSetStream(ZelFfmpegStream *stream, int timeout) = 0;
    virtual void requestResetStream(ZelFfmpegStream *stream) = 0;

    // The installed hook, or nullptr.
    static ZelStreamWatchdogHook *instance();
    // Installs a hook (not owned); nullptr removes it.
    static void setInstance(ZelStreamWatchdogHook *hook);
};

#endif // ZELSTREAMWATCHDOGHOOK_H
