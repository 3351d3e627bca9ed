#ifndef FORMATUTILS_H
#define FORMATUTILS_H

#include <QString>

// Display texts shared by the track table, the tag editor and the players.

// "m:ss"-style track length: "" for 0, "00:59", "01:15", "1:02:03".
QString formatDuration(quint32 seconds);

// Sample rate: "1000 Hz", "44.1 kHz", "1000 kHz", "1.5 MHz".
QString formatFrequency(int hertz);

// The audio format's name from the file's extension: "FLAC", "MP3",
// "Apple Lossless" for .m4a, "AIFF" for .aif; "" for a name without a dot.
QString formatNameForFile(const QString &fileName);

#endif // FORMATUTILS_H
