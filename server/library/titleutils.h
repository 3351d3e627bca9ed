#ifndef TITLEUTILS_H
#define TITLEUTILS_H

#include <QString>

// Track titles made from file names, for files whose tags give none, and the
// clean-up of titles before they are looked up.

// The name without a short extension: the last "." and what follows it go
// only when at most four characters follow, so "Track 01.flac" gives
// "Track 01" while "Track.backup" and a name without a dot stay as they are.
QString stripExtension(const QString &fileName);

// Removes what file names and title tags often carry around the title:
// underscores (become spaces), em dashes (become "-"), a leading track number
// ("1 ", "1-", "07.", "12 " below 30), a leading dash, a leading " - " and
// enclosing double quotes. "01_-_My_Song" gives "My Song"; "45 My Song" keeps
// its number. A text shorter than three characters only has its underscores
// and dashes replaced.
QString cleanTitle(const QString &text);

// The title a scan gives a track: the tag's title, or without one the title
// stored so far, or without that the cleaned file name; a title that cleans
// to the cleaned file name is that name. A file name that cleans to nothing
// but blanks stands as it is.
QString scannedTitle(const QString &tagTitle, const QString &storedTitle, const QString &fileName);

// For a name look-up: "_", "-", ".", "[", "]" and "," become spaces; nothing
// else changes, not even the spaces at the ends.
QString normalizeName(const QString &name);

// The title for the next, wider search: a leading track number from 1 to 29
// goes, otherwise the first of the shortest words. "07 Hey Jude" gives
// "Hey Jude", "Let It Be" gives "Let Be", "Yesterday" gives "".
QString shortenTitle(const QString &title);

#endif // TITLEUTILS_H
