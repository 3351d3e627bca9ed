#ifndef ZELSTREAMCLOCK_H
#define ZELSTREAMCLOCK_H

#include <QtGlobal>

// Where a network renderer stands in the stream it plays, carried on by the
// clock between its answers. A renderer is asked for its place only every
// two seconds and tells it in whole seconds, cut: what it tells bounds the
// place it was at while the question was out, and the clock moves those
// bounds on while it plays. The place given out lies within the bounds,
// in their middle unless an earlier estimate still fits them: an answer
// that agrees narrows the bounds and moves nothing, one that does not (the
// renderer stalled, or sought on its own) sets them anew. Two answers in a
// row at the same place, a second or more apart, are a renderer that
// stands still (it waits for data): the place stays there until an answer
// moves on.
//
// Times are milliseconds on the caller's monotonic clock; places are
// milliseconds into the stream. No lock: the caller guards it.
class ZelStreamClock
{
public:
    // A place told in whole seconds covers the second after it; one told
    // with a fraction is taken as this close.
    static constexpr qint64 WholeSecondMs = 1000;
    static constexpr qint64 FractionMs = 10;
    // Two answers this far apart at the same place: the renderer stands
    // still.
    static constexpr qint64 StandingStillMs = 1500;
    // Known this closely, the place is not worth waiting for a better
    // moment to ask.
    static constexpr qint64 CloseEnoughMs = 100;

    // Nothing known: the place is 0 and does not move.
    void reset();
    // The renderer told placeMs (whole seconds cut, or with a fraction) in
    // answer to a question sent at askedMs, and the answer came at
    // answeredMs. The clock runs from then on.
    void takeAnswer(qint64 placeMs, bool wholeSeconds, qint64 askedMs, qint64 answeredMs);
    // Sets the place outright (a seek sent), give or take uncertaintyMs;
    // whether it runs stays as it was.
    void setPlace(qint64 placeMs, qint64 uncertaintyMs, qint64 nowMs);
    // The renderer stopped moving (paused, stopped, between streams), or
    // goes on from where it stood (resumed).
    void stop(qint64 nowMs);
    void start(qint64 nowMs);
    // The place does not run past the stream's length (0: not known).
    void setLength(qint64 lengthMs) { m_lengthMs = lengthMs; }

    // How long to wait before asking the renderer for its place, so that its
    // answer tells the most: asked as the middle of what is known of the
    // place turns a whole second, an answer in whole seconds tells on which
    // side of that turn the renderer was, and halves what is not known. 0:
    // ask now (nothing to learn that way, or known closely enough).
    qint64 questionDelayMs(qint64 nowMs) const;

    bool isKnown() const { return m_known; }
    // Whether the place moves with the clock now.
    bool isRunning() const { return m_known && m_running && !m_standingStill; }
    qint64 placeMs(qint64 nowMs) const;

private:
    // The place and its bounds at m_referenceMs; the clock adds the time
    // since while it runs.
    qint64 shifted(qint64 atReference, qint64 nowMs) const;

    bool m_known = false;
    bool m_running = false;
    bool m_standingStill = false;
    // The last answer's place and when it came (-1: none since the reset).
    qint64 m_lastAnswerPlaceMs = 0;
    qint64 m_lastAnswerMs = -1;
    qint64 m_referenceMs = 0;
    qint64 m_placeMs = 0;
    qint64 m_lowMs = 0;
    qint64 m_highMs = 0;
    qint64 m_lengthMs = 0;
};

#endif // ZELSTREAMCLOCK_H
