#ifndef ZELRENDERERSTATE_H
#define ZELRENDERERSTATE_H

#include <QMetaType>
#include <QtGlobal>

// The transport state of the active renderer as an output last recorded it.
// While the state is not valid (the renderer is changing state, or nothing
// is known yet) none of playing, paused or stopped is answered true.
class ZelRendererState
{
public:
    ZelRendererState() = default;

    void setInvalid();
    // Each makes the state valid with exactly the named flag set; the
    // about-to-finish flag is left as it was.
    void setStopped();
    void setPaused();
    void setPlaying();

    bool isPlaying() const { return valid && playing; }
    bool isPaused() const { return valid && paused; }
    bool isStopped() const { return valid && stopped; }
    bool isValid() const { return valid; }

    bool isAboutToFinish() const { return aboutToFinish; }
    void setAboutToFinish(bool value) { aboutToFinish = value; }
    void setAboutToFinishThreshold(qint64 seconds) { aboutToFinishThreshold = seconds; }

    // Marks the track as about to finish when it has run past its end or has
    // fewer than the threshold's seconds left; a track of unknown length
    // (duration 0) never is.
    void updateAboutToFinish(quint64 position, quint64 duration);

    // Two unknown states are equal whatever their flags, so an output does
    // not announce one unknown state after another; a known state never
    // equals an unknown one.
    bool operator==(const ZelRendererState &other) const;
    bool operator!=(const ZelRendererState &other) const { return !(*this == other); }

    bool playing = false;
    bool paused = false;
    bool stopped = true;
    bool valid = false;
    // The track has reached its end or is within the threshold of it: a stop
    // seen now is the natural end, so the queue advances.
    bool aboutToFinish = false;
    qint64 aboutToFinishThreshold = 10;
};

Q_DECLARE_METATYPE(ZelRendererState)

#endif // ZELRENDERERSTATE_H
