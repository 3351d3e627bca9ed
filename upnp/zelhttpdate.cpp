/*
 * Converts between QDateTime and HTTP date text without using the locale. Reading splits the text
 * into words, picks one of three layouts by word count, and passes the parts to one shared builder
 * that checks ranges and yields UTC. Any failure on the way ends in an invalid QDateTime.
 */
#include "zelhttpdate.h"

#include <QList>
#include <QTimeZone>

namespace {
const char *const dayNames[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
const char *const monthNames[]
    = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Matches with exact letter case; 0 means no such month, which build() turns into an invalid
// result.
int monthOf(const QByteArray &name)
{
    for (int i = 0; i < 12; ++i)
        if (name == monthNames[i])
            return i + 1;
    return 0;
}

int number(const QByteArray &text, bool *ok)
{
    // At most four characters, enough for a year, so the conversion cannot overflow.
    if (text.isEmpty() || text.size() > 4) {
        *ok = false;
        return 0;
    }
    return text.toInt(ok);
}

QDateTime build(int year, int month, int day, const QByteArray &clock)
{
    const QList<QByteArray> parts = clock.split(':');
    if (parts.size() != 3 || month == 0)
        return {};
    bool ok1 = false, ok2 = false, ok3 = false;
    const int h = number(parts[0], &ok1), m = number(parts[1], &ok2), s = number(parts[2], &ok3);
    if (!ok1 || !ok2 || !ok3)
        return {};
    const QDate date(year, month, day);
    const QTime time(h, m, s);
    // Rejects impossible values such as 31 Feb or hour 24; QTime also refuses second 60.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}
} // namespace

QByteArray ZelHttpDate::format(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    // dayOfWeek() counts from 1 for Monday, hence the minus one. Numbers are padded with zeros, so
    // day 6 becomes "06".
    return QByteArray(dayNames[date.dayOfWeek() - 1]) + ", "
        + QByteArray::number(date.day()).rightJustified(2, '0') + ' ' + monthNames[date.month() - 1] + ' '
        + QByteArray::number(date.year()).rightJustified(4, '0') + ' '
        + QByteArray::number(clock.hour()).rightJustified(2, '0') + ':'
        + QByteArray::number(clock.minute()).rightJustified(2, '0') + ':'
        + QByteArray::number(clock.second()).rightJustified(2, '0') + " GMT";
}

QDateTime ZelHttpDate::parse(const QByteArray &text)
{
    // simplified() folds runs of spaces, so the padded day in "Nov  6" still gives five words. The
    // weekday is never checked against the date.
    const QList<QByteArray> words = text.simplified().split(' ');
    bool okDay = false, okYear = false;
    if (words.size() == 6 && words[0].endsWith(',') && words[5] == "GMT") {
        // Sun, 06 Nov 1994 08:49:37 GMT
        const int day = number(words[1], &okDay), year = number(words[3], &okYear);
        if (!okDay || !okYear)
            return {};
        return build(year, monthOf(words[2]), day, words[4]);
    }
    if (words.size() == 4 && words[0].endsWith(',') && words[3] == "GMT") {
        // Sunday, 06-Nov-94 08:49:37 GMT
        const QList<QByteArray> parts = words[1].split('-');
        if (parts.size() != 3)
            return {};
        const int day = number(parts[0], &okDay);
        int year = number(parts[2], &okYear);
        if (!okDay || !okYear)
            return {};
        // Two-digit years below 70 fall in the 2000s: 69 becomes 2069, 70 becomes 1970 and 94
        // becomes 1994.
        if (parts[2].size() == 2)
            year += year < 70 ? 2000 : 1900;
        return build(year, monthOf(parts[1]), day, words[2]);
    }
    if (words.size() == 5) {
        // Sun Nov  6 08:49:37 1994
        const int day = number(words[2], &okDay), year = number(words[4], &okYear);
        if (!okDay || !okYear)
            return {};
        return build(year, monthOf(words[1]), day, words[3]);
    }
    return {};
}
