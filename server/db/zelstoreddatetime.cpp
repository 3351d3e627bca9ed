/*
 * Reads date-time text by its fixed digit positions and hands every text that does not fit to Qt's
 * general reader. zelStoredDateTime narrows a QString into a small stack buffer and passes it to
 * zelParseStoredDateTime, which also serves callers that already hold bytes. A refusal there is no
 * error: it leads to the QVariant conversion.
 */
#include "zelstoreddatetime.h"

#include <QVariant>

namespace {

constexpr qsizetype secondsForm = 19; // yyyy-MM-ddTHH:mm:ss
constexpr qsizetype millisecondsForm = 23; // yyyy-MM-ddTHH:mm:ss.zzz

// The number written in text[from, from + count), or -1 if a character is
// not a digit.
int digits(const char *text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

bool zelParseStoredDateTime(QByteArrayView text, QDateTime &parsed)
{
    const qsizetype size = text.size();
    // This test must come first: it keeps the fixed indexes below, up to c[18] or c[22] with
    // milliseconds, inside the view, which need not end in a null.
    if (size != secondsForm && size != millisecondsForm)
        return false;
    const char *c = text.data();
    if (c[4] != '-' || c[7] != '-' || c[10] != 'T' || c[13] != ':' || c[16] != ':')
        return false;
    if (size == millisecondsForm && c[19] != '.')
        return false;
    const int year = digits(c, 0, 4);
    const int month = digits(c, 5, 2);
    const int day = digits(c, 8, 2);
    const int hour = digits(c, 11, 2);
    const int minute = digits(c, 14, 2);
    const int second = digits(c, 17, 2);
    const int millisecond = size == millisecondsForm ? digits(c, 20, 3) : 0;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || millisecond < 0)
        return false;
    // Qt's reader has its own rules for what lies outside (year 0, hour 24):
    // those go to it.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (year == 0 || !date.isValid() || !time.isValid())
        return false;
    // parsed is written on success alone; after a refusal the caller's value is unchanged.
    parsed = QDateTime(date, time);
    return true;
}

QDateTime zelStoredDateTime(const QString &text)
{
    const qsizetype size = text.size();
    if (size == secondsForm || size == millisecondsForm) {
        char latin[millisecondsForm];
        bool plain = true;
        for (qsizetype i = 0; i < size && plain; ++i) {
            const char16_t unit = text.at(i).unicode();
            // Tested before the narrowing below counts: U+0130 cut to one byte would be 0x30 and
            // pass for the digit 0.
            plain = unit < 0x80;
            latin[i] = char(unit);
        }
        QDateTime parsed;
        if (plain && zelParseStoredDateTime(QByteArrayView(latin, size), parsed))
            return parsed;
    }
    return QVariant(text).toDateTime();
}
