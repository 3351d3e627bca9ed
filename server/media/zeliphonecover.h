#ifndef ZELIPHONECOVER_H
#define ZELIPHONECOVER_H

#include <QString>

// The 160 x 160 cover that mobile control points fetch: the picture at
// sourcePath scaled smoothly to cover 160 x 160 (aspect kept, the shorter
// side 160, nothing cut), saved at targetPath in the format its extension
// names. Written only when the source exists and the target is missing or
// older than the source. The target is replaced in one step, so a request
// that reads it meanwhile gets the old file or the new one, never a part.
void writeIPhoneCover(const QString &sourcePath, const QString &targetPath);

#endif // ZELIPHONECOVER_H
