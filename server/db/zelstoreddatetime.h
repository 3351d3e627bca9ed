#ifndef ZELSTOREDDATETIME_H
#define ZELSTOREDDATETIME_H

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// Date-times are stored as the text Qt's SQLite driver writes for them,
// "yyyy-MM-ddTHH:mm:ss.zzz" in local time. Reading them through QVariant
// parses that text with the general ISO reader, which costs more than the
// rest of a track row together; these read the stored form directly and
// leave every other text to Qt, so the result is always the one QVariant
// gives.

// True, with the local date-time in `parsed`, when `text` is exactly
// "yyyy-MM-ddTHH:mm:ss" or "yyyy-MM-ddTHH:mm:ss.zzz" and names a valid date
// and time; false for anything else, which is left to zelStoredDateTime.
bool zelParseStoredDateTime(QByteArrayView text, QDateTime &parsed);

// The date-time QVariant(text).toDateTime() gives.
QDateTime zelStoredDateTime(const QString &text);

#endif // ZELSTOREDDATETIME_H
