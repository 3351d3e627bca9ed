/*
 * Supplies the default upgrade services and the process-wide pointer that can replace them. The
 * picture probe first makes sure the file opens and has readable audio, then finds its concrete
 * TagLib type and looks where that format keeps pictures. Two helpers turn the tag into an answer,
 * and they differ when nothing is found: ID3v2 gives NoPicture, a Xiph comment NoPlace.
 */
#include "zelupgradeservices.h"

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <atomic>

namespace {

std::atomic<ZelUpgradeServices *> installed { nullptr };

ZelUpgradeServices::PictureProbe probeId3v2(const TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return ZelUpgradeServices::PictureProbe::NoPicture;
    // A tag without APIC frames, ID3v2's attached pictures, yields an empty list here.
    return tag->frameListMap()["APIC"].isEmpty() ? ZelUpgradeServices::PictureProbe::NoPicture
                                                 : ZelUpgradeServices::PictureProbe::HasPicture;
}

// The tag write-back puts no picture into a Xiph comment: a file without
// one has no place for the cover.
ZelUpgradeServices::PictureProbe probeXiph(TagLib::Ogg::XiphComment *comment)
{
    return comment && !comment->pictureList().isEmpty() ? ZelUpgradeServices::PictureProbe::HasPicture
                                                        : ZelUpgradeServices::PictureProbe::NoPlace;
}

} // namespace

ZelUpgradeServices::~ZelUpgradeServices() = default;

ZelUpgradeServices::PictureProbe ZelUpgradeServices::probeEmbeddedPicture(const QString &filePath)
{
    using Probe = PictureProbe;
    if (filePath.size() < 2)
        return Probe::NotOpened;
    // Kept in a variable of its own so that the pointer from constData() stays valid while the
    // file is opened.
    const QByteArray path = QFile::encodeName(filePath);
    // true asks TagLib to read the audio properties too; without them the sample-rate test below
    // would turn down every file.
    TagLib::FileRef ref(path.constData(), true);
    // TagLib takes any file with a known extension as valid; one whose audio
    // could not be read has no sample rate.
    if (ref.isNull() || !ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
        return Probe::NotOpened;

    // The file belongs to ref, so the pointers cast from it below must not be deleted or outlive
    // this call.
    TagLib::File *file = ref.file();
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        if (!flac->pictureList().isEmpty())
            return Probe::HasPicture;
        // A FLAC file can carry an ID3v2 tag beside its own picture blocks; it is consulted only
        // when those blocks are empty.
        return flac->hasID3v2Tag() ? probeId3v2(flac->ID3v2Tag()) : Probe::NoPicture;
    }
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        const TagLib::MP4::Tag *tag = mp4->tag();
        return tag && tag->contains("covr") ? Probe::HasPicture : Probe::NoPicture;
    }
    if (auto *asf = dynamic_cast<TagLib::ASF::File *>(file)) {
        const TagLib::ASF::Tag *tag = asf->tag();
        return tag && tag->attributeListMap().contains("WM/Picture") ? Probe::HasPicture : Probe::NoPicture;
    }
    // An MP3 file with no ID3v2 tag, say with ID3v1 alone, answers NoPicture and not NoPlace,
    // since such a tag could still be added.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return mpeg->hasID3v2Tag() ? probeId3v2(mpeg->ID3v2Tag()) : Probe::NoPicture;
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return wav->hasID3v2Tag() ? probeId3v2(wav->ID3v2Tag()) : Probe::NoPicture;
    // For AIFF, tag() is itself the ID3v2 tag.
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return aiff->hasID3v2Tag() ? probeId3v2(aiff->tag()) : Probe::NoPicture;
    if (auto *vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file))
        return probeXiph(vorbis->tag());
    // FLAC inside Ogg is a class of its own in TagLib, unrelated to the FLAC::File tested above,
    // so that cast does not catch it.
    if (auto *oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File *>(file))
        return probeXiph(oggFlac->tag());
    if (auto *opus = dynamic_cast<TagLib::Ogg::Opus::File *>(file))
        return probeXiph(opus->tag());
    if (auto *speex = dynamic_cast<TagLib::Ogg::Speex::File *>(file))
        return probeXiph(speex->tag());
    // Other formats carry no picture the players could use, nor one the tag
    // write-back could give them.
    return Probe::NoPlace;
}

QString ZelUpgradeServices::deviceCoverPath(const QString &, const QString &, const ZelAlbum &, bool)
{
    return QString();
}

ZelUpgradeServices &ZelUpgradeServices::instance()
{
    static ZelUpgradeServices defaults;
    // Loaded once into a local, so the null test and the result agree even if setInstance() runs
    // in between.
    ZelUpgradeServices *services = installed.load();
    return services ? *services : defaults;
}

void ZelUpgradeServices::setInstance(ZelUpgradeServices *services)
{
    // The object must outlive its use, as instance() hands out references to it that a later
    // setInstance() does not recall.
    installed.store(services);
}
