#ifndef FORMATUTILS_H
#define FORMATUTILS_H

#include <QByteArray>
#include <QString>

// Display texts shared by the track table, the tag editor and the players.

// "m:ss"-style track length: "" for 0, "00:59", "01:15", "1:02:03".
QString formatDuration(quint32 seconds);

// Sample rate: "1000 Hz", "44.1 kHz", "1000 kHz", "1.5 MHz".
QString formatFrequency(int hertz);

// The audio format's name from the file's extension: "FLAC", "MP3",
// "Apple Lossless" for .m4a, "AIFF" for .aif; "" for a name without a dot.
QString formatNameForFile(const QString &fileName);

// An address as it may be logged or shown: without the user name and
// password it may carry ("http://user:secret@host/..."), and without its
// query and fragment, which may carry a key ("?token=..."), also when it
// does not read as a URL. The scheme is read in any letter case.
QString addressWithoutSecrets(const QString &address);

// The address's UTF-8 bytes with every byte that addressWithoutSecrets
// leaves out turned into "*": as long as address.toUtf8(), for a copy of a
// file whose layout must not change.
QByteArray addressWithSecretsMasked(const QString &address);

#endif // FORMATUTILS_H
