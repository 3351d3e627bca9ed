/*
 * Turns a UPnP time text, hours:minutes:seconds with an optional fraction, into nanoseconds. A
 * text that does not fit gives 0, the same as a real zero.
 */
#include "zelpositioninfo.h"

#include <QStringList>

std::chrono::nanoseconds ZelPositionInfo::parseTime(const QString &text)
{
    QString value = text.trimmed();
    // The sign is dropped, not applied: "-0:01:00" gives 60 seconds.
    if (value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-')))
        value.remove(0, 1);
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::chrono::nanoseconds(0);
    bool ok = false;
    const qint64 hours = parts[0].toLongLong(&ok);
    // The limit keeps the result in range: a million hours are 3.6e18 nanoseconds, and a qint64
    // holds about 9.2e18.
    if (!ok || hours < 0 || hours > 1000000)
        return std::chrono::nanoseconds(0);
    const qint64 minutes = parts[1].toLongLong(&ok);
    if (!ok || minutes < 0 || minutes > 59)
        return std::chrono::nanoseconds(0);
    QString secondsText = parts[2];
    qint64 fraction = 0;
    const int dot = int(secondsText.indexOf(QLatin1Char('.')));
    if (dot >= 0) {
        QString digits = secondsText.mid(dot + 1);
        secondsText.truncate(dot);
        const int slash = int(digits.indexOf(QLatin1Char('/')));
        if (slash >= 0) {
            // At most nine digits a side, so the product below stays in
            // range; a longer fraction counts as none.
            const QString numeratorText = digits.left(slash);
            const QString denominatorText = digits.mid(slash + 1);
            const qint64 numerator = numeratorText.size() <= 9 ? numeratorText.toLongLong(&ok) : -1;
            bool denominatorOk = false;
            const qint64 denominator
                = denominatorText.size() <= 9 ? denominatorText.toLongLong(&denominatorOk) : 0;
            // For "1/4" this gives 250000000. A fraction that fails the test is dropped, and the
            // whole seconds still count.
            if (ok && denominatorOk && denominator > 0 && numerator >= 0 && numerator < denominator)
                fraction = numerator * 1000000000LL / denominator;
        } else if (!digits.isEmpty()) {
            // Padding or cutting to nine digits makes them nanoseconds: "5" becomes 500000000.
            digits = digits.left(9).leftJustified(9, QLatin1Char('0'));
            fraction = digits.toLongLong(&ok);
            if (!ok || fraction < 0)
                fraction = 0;
        }
    }
    // Parsed after the fraction was cut off; this also sets ok anew.
    const qint64 seconds = secondsText.toLongLong(&ok);
    if (!ok || seconds < 0 || seconds > 59)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(((hours * 60 + minutes) * 60 + seconds) * 1000000000LL + fraction);
}
