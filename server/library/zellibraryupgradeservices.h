#ifndef ZELLIBRARYUPGRADESERVICES_H
#define ZELLIBRARYUPGRADESERVICES_H

#include "zelupgradeservices.h"

// The library's answers to what the schema upgrade asks of the tag layer and
// the cover files, installed by the server before it services the database.
class ZelLibraryUpgradeServices : public ZelUpgradeServices
{
public:
    // Through the tag layer, a WAV file's INFO picture counting too.
    PictureProbe probeEmbeddedPicture(const QString &filePath) override;
    QString deviceCoverPath(
        const QString &coverFile, const QString &artistName, const ZelAlbum &album, bool force) override;
};

#endif // ZELLIBRARYUPGRADESERVICES_H
