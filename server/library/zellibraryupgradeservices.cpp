#include "zellibraryupgradeservices.h"

#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverfiles.h"
#include "zeltag.h"

ZelUpgradeServices::PictureProbe ZelLibraryUpgradeServices::probeEmbeddedPicture(const QString &filePath)
{
    ZelTag tag;
    // A WAV file's INFO list is read too: its "DVIM" picture is the album's
    // cover as we embed it, and a file marked for lack of one was rewritten
    // with the cover file's larger picture at the next save.
    if (!tag.open(filePath, ZelTag::WavInfo::Read))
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
