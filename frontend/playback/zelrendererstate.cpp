/*
 * Holds the transport flags and the near-end mark, and compares two states through the
 * validity-checking accessors.
 */
#include "zelrendererstate.h"

void ZelRendererState::setInvalid()
{
    valid = false;
    stopped = true;
    playing = false;
    paused = false;
    // The other setters keep this mark, so a caller that needs it after this one must set it
    // again.
    aboutToFinish = false;
}

void ZelRendererState::setStopped()
{
    valid = true;
    stopped = true;
    playing = false;
    paused = false;
}

void ZelRendererState::setPaused()
{
    valid = true;
    paused = true;
    playing = false;
    stopped = false;
}

void ZelRendererState::setPlaying()
{
    valid = true;
    playing = true;
    paused = false;
    stopped = false;
}

void ZelRendererState::updateAboutToFinish(quint64 position, quint64 duration)
{
    // Unsigned subtraction would wrap past the end, so that case comes first. With 200 s and
    // threshold 10, 191 gives true, 190 false.
    if (duration == 0)
        aboutToFinish = false;
    else if (position > duration)
        aboutToFinish = true;
    else
        aboutToFinish = aboutToFinishThreshold > 0 && duration - position < quint64(aboutToFinishThreshold);
}

bool ZelRendererState::operator==(const ZelRendererState &other) const
{
    if (!valid && !other.valid)
        return true;
    if (aboutToFinish != other.aboutToFinish)
        return false;
    // An invalid side answers false to all three, so no pair matches.
    return (isPlaying() && other.isPlaying()) || (isPaused() && other.isPaused())
        || (isStopped() && other.isStopped());
}
