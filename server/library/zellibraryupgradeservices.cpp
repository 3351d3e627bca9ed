#include "zellibraryupgradeservices.h"

#include "zelcoverfiles.h"

QString ZelLibraryUpgradeServices::deviceCoverPath(
    const QString &coverFile, const QString &artistName, const ZelAlbum &album, bool force)
{
    return ::deviceCoverPath(
        coverFile, artistName, album, force ? CoverRefresh::Force : CoverRefresh::WhenStale);
}
