#include "zelstreamclock.h"

#include <algorithm>

void ZelStreamClock::reset()
{
    m_known = false;
    m_running = false;
    m_standingStill = false;
    m_lastAnswerMs = -1;
    m_referenceMs = 0;
    m_placeMs = m_lowMs = m_highMs = 0;
}

qint64 ZelStreamClock::shifted(qint64 atReference, qint64 nowMs) const
{
    return isRunning() ? atReference + std::max<qint64>(0, nowMs - m_referenceMs) : atReference;
}

void ZelStreamClock::takeAnswer(qint64 placeMs, bool wholeSeconds, qint64 askedMs, qint64 answeredMs)
{
    const bool standsStill = m_lastAnswerMs >= 0 && placeMs == m_lastAnswerPlaceMs
        && answeredMs - m_lastAnswerMs >= StandingStillMs;
    // The renderer took its place at some moment while the question was
    // out, and has moved on since by at most the time the question took;
    // one that stands still has not moved on (a slow answer put its place
    // a second on, shown where it never was).
    const qint64 way = standsStill ? 0 : std::max<qint64>(0, answeredMs - askedMs);
    const qint64 low = placeMs;
    const qint64 high = placeMs + (wholeSeconds ? WholeSecondMs : FractionMs) + way;
    m_lastAnswerPlaceMs = placeMs;
    m_lastAnswerMs = answeredMs;
    if (!standsStill && isRunning()) {
        const qint64 knownLow = shifted(m_lowMs, answeredMs);
        const qint64 knownHigh = shifted(m_highMs, answeredMs);
        const qint64 estimate = shifted(m_placeMs, answeredMs);
        const qint64 narrowLow = std::max(knownLow, low);
        const qint64 narrowHigh = std::min(knownHigh, high);
        if (narrowLow < narrowHigh) {
            m_lowMs = narrowLow;
            m_highMs = narrowHigh;
            // An estimate that still fits stays, so the place shown does not
            // jump back and forth with every answer.
            m_placeMs
                = estimate >= narrowLow && estimate < narrowHigh ? estimate : (narrowLow + narrowHigh) / 2;
            m_referenceMs = answeredMs;
            return;
        }
    }
    m_known = true;
    m_running = true;
    m_standingStill = standsStill;
    m_referenceMs = answeredMs;
    m_lowMs = low;
    m_highMs = high;
    m_placeMs = (low + high) / 2;
}

void ZelStreamClock::setPlace(qint64 placeMs, qint64 uncertaintyMs, qint64 nowMs)
{
    m_known = true;
    m_standingStill = false;
    m_lastAnswerMs = -1;
    m_referenceMs = nowMs;
    m_placeMs = placeMs;
    m_lowMs = placeMs - uncertaintyMs;
    m_highMs = placeMs + uncertaintyMs;
}

void ZelStreamClock::stop(qint64 nowMs)
{
    // An answer after the renderer plays again at the place of the last one
    // before is no sign that it stands still.
    m_lastAnswerMs = -1;
    if (!isRunning()) {
        m_running = false;
        return;
    }
    m_placeMs = placeMs(nowMs);
    m_lowMs = shifted(m_lowMs, nowMs);
    m_highMs = shifted(m_highMs, nowMs);
    m_referenceMs = nowMs;
    m_running = false;
}

void ZelStreamClock::start(qint64 nowMs)
{
    if (!m_known || m_running)
        return;
    m_referenceMs = nowMs;
    m_running = true;
}

qint64 ZelStreamClock::placeMs(qint64 nowMs) const
{
    if (!m_known)
        return 0;
    const qint64 place = std::max<qint64>(0, shifted(m_placeMs, nowMs));
    return m_lengthMs > 0 ? std::min(place, std::max(m_lengthMs, m_placeMs)) : place;
}

qint64 ZelStreamClock::questionDelayMs(qint64 nowMs) const
{
    if (!isRunning())
        return 0;
    const qint64 low = shifted(m_lowMs, nowMs);
    const qint64 high = shifted(m_highMs, nowMs);
    if (high - low <= CloseEnoughMs)
        return 0;
    const qint64 middle = std::max<qint64>(0, (low + high) / 2);
    return (WholeSecondMs - middle % WholeSecondMs) % WholeSecondMs;
}
