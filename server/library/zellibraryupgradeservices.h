#ifndef ZELLIBRARYUPGRADESERVICES_H
#define ZELLIBRARYUPGRADESERVICES_H

#include "zelupgradeservices.h"

// The library's answers to what the schema upgrade asks of the cover files,
// installed by the server before it services the database.
class ZelLibraryUpgradeServices : public ZelUpgradeServices
{
public:
    QString deviceCoverPath(
        const QString &coverFile, const QString &artistName, const ZelAlbum &album, bool force) override;
};

#endif // ZELLIBRARYUPGRADESERVICES_H
