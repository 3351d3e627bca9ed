#include "zeltrackpositioninfo.h"

QString formatPlaybackTime(qint64 seconds)
{
    // The magnitude is taken unsigned, so even the smallest qint64 has one.
    const quint64 magnitude = seconds < 0 ? 0 - quint64(seconds) : quint64(seconds);
    const quint64 rest = magnitude % 60;
    QString text = seconds < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 60) + QLatin1Char(':');
    if (rest < 10)
        text += QLatin1Char('0');
    return text + QString::number(rest);
}

QString ZelTrackPositionInfo::positionText() const
{
    return formatPlaybackTime(position);
}

QString ZelTrackPositionInfo::remainingText() const
{
    // Wrapping subtraction: a renderer's nonsense figures give nonsense text,
    // never undefined behaviour.
    return formatPlaybackTime(qint64(quint64(duration) - quint64(position)));
}
