#ifndef ZELCOVERFILES_H
#define ZELCOVERFILES_H

#include <QString>

class QImage;

// The 160 x 160 16-bit (5-6-5) device bitmap that small-display players show:
// the source scaled to fit, centred between black bands when it is not square.
// Logs and writes nothing when the source cannot be loaded.
void writeDeviceBitmap(const QString &sourcePath, const QString &targetPath);

// Writes a 160 x 160 image in RGB16 as the device bitmap file (51266 bytes).
// The rows go out top row first although the stored height is positive:
// the players read them in that order. Returns 0 when written, -1 when the
// file cannot be opened, -2 when a row cannot be had.
int writeBmp565(const QString &targetPath, const QImage &pixels);

#endif // ZELCOVERFILES_H
