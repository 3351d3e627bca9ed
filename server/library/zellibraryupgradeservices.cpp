#include "zellibraryupgradeservices.h"

#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverfiles.h"
#include "zeltag.h"

ZelUpgradeServices::PictureProbe ZelLibraryUpgradeServices::probeEmbeddedPicture(const QString &filePath)
{
    ZelTag tag;
    if (!tag.open(filePath, ZelTag::WavInfo::Skip))
        return PictureProbe::NotOpened;
    if (tag.extractImage(ZelAlbum(), ZelArtist(), nullptr, ZelTag::ImageAction::Probe) == 0)
        return PictureProbe::HasPicture;
    // A file the write-back could give no cover to is not marked for one.
    return tag.canEmbedPicture() ? PictureProbe::NoPicture : PictureProbe::NoPlace;
}

QString ZelLibraryUpgradeServices::deviceCoverPath(
    const QString &coverFile, const QString &artistName, const ZelAlbum &album, bool force)
{
    return ::deviceCoverPath(
        coverFile, artistName, album, force ? CoverRefresh::Force : CoverRefresh::WhenStale);
}
