#include "zeltag.h"

#include "filestatus.h"
#include "id3v2nesting.h"
#include "logger.h"
#include "mp4nesting.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcoverart.h"
#include "zelcoverfiles.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"
#include "zelriffinfo.h"
#include "zelstagingcopy.h"
#include "zeltagchanges.h"
#include "zeltagfilestream.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QList>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/unknownframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

const ZelCustomField customFieldTable[18] = {
    { "DVA Album Artist", "DVAA", "ALBUMARTIST" },
    { "DVA Artist 2", "DVA2", "DVA2" },
    { "DVA Artist 3", "DVA3", "DVA3" },
    { "DVA Artist 4", "DVA4", "DVA4" },
    { "DVA Instrument 1", "DVI1", "DVI1" },
    { "DVA Instrument 2", "DVI2", "DVI2" },
    { "DVA Instrument 3", "DVI3", "DVI3" },
    { "DVA Instrument 4", "DVI4", "DVI4" },
    { "DVA Sub Genre", "DVSG", "DVSG" },
    { "DVA Conductor", "DVCt", "CONDUCTOR" },
    { "DVA Composer", "DVCm", "COMPOSER" },
    { "DVA Orchestra", "DVOc", "DVOc" },
    { "DVA Tracks Total", "DVTT", "DVTT" },
    { "DVA Discs Total", "DVDT", "DVDT" },
    { "DVA Disc Number", "DVDN", "DVDN" },
    { "DVA Grouping", "DVGr", "DVGr" },
    { "DVA Compilation", "DVCp", "DVCp" },
    { "DVA Gapless", "DVGs", "DVGs" },
};

namespace {

constexpr int fieldCount = ZelTag::CustomFieldCount;
constexpr int coverSide = 512;
// The most bytes a FLAC metadata block holds.
constexpr qint64 maxFlacBlockSize = 0xFFFFFF;
const char asfCoverName[] = "Drovan Audio Cover Art";

QString toQString(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

TagLib::String toTagString(const QString &text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

TagLib::String latin1(const char *text)
{
    return TagLib::String(text, TagLib::String::Latin1);
}

QByteArray toBytes(const TagLib::ByteVector &bytes)
{
    return QByteArray(bytes.data(), int(bytes.size()));
}

TagLib::ByteVector toByteVector(const QByteArray &bytes)
{
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

QString joined(const TagLib::StringList &list)
{
    QStringList parts;
    for (const TagLib::String &text : list)
        parts.append(toQString(text));
    return parts.join(QLatin1Char(' '));
}

bool isNumeric(int index)
{
    return (index >= ZelTag::TracksTotalField && index <= ZelTag::DiscNumberField)
        || index == ZelTag::CompilationField || index == ZelTag::GaplessField;
}

// Pictures that stand for the album's cover: a new cover replaces them. Every
// picture kind numbers its types alike (0 other, 3 front cover, 4 back cover).
bool isCoverPictureType(int type)
{
    return type == TagLib::FLAC::Picture::Other || type == TagLib::FLAC::Picture::FrontCover;
}

// One picture a file's tags hold, with its type; a picture without one (an
// MP4 cover) counts as "other".
struct TaggedPicture
{
    int type = TagLib::FLAC::Picture::Other;
    TagLib::ByteVector data;
};

// Which of a file's pictures is the album's: its front cover, else the first
// that is no back cover, else the first; -1 for none. The same for every
// format, whatever order the pictures are stored in.
qsizetype albumPictureIndex(const QList<TaggedPicture> &pictures)
{
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (pictures.at(i).type == TagLib::FLAC::Picture::FrontCover)
            return i;
    }
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (pictures.at(i).type != TagLib::FLAC::Picture::BackCover)
            return i;
    }
    return pictures.isEmpty() ? -1 : 0;
}

// Whether bytes are a picture in a format Qt reads, by their header.
bool looksLikeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

// The INFO field of a WAV file that holds each custom field.
constexpr ZelRiffInfo::Field infoFieldOf[] = {
    ZelRiffInfo::AlbumArtist,
    ZelRiffInfo::Artist2,
    ZelRiffInfo::Artist3,
    ZelRiffInfo::Artist4,
    ZelRiffInfo::Instrument1,
    ZelRiffInfo::Instrument2,
    ZelRiffInfo::Instrument3,
    ZelRiffInfo::Instrument4,
    ZelRiffInfo::SubGenre,
    ZelRiffInfo::Conductor,
    ZelRiffInfo::Composer,
    ZelRiffInfo::Orchestra,
    ZelRiffInfo::TracksTotal,
    ZelRiffInfo::DiscsTotal,
    ZelRiffInfo::DiscNumber,
    ZelRiffInfo::Grouping,
    ZelRiffInfo::Compilation,
    ZelRiffInfo::Gapless,
};
static_assert(std::size(infoFieldOf) == ZelTag::CustomFieldCount);

// The cover file of an album, named after its album artist.
QString albumCoverFile(const ZelAlbum &album, const ZelArtist &albumArtist, CoverFolder folder)
{
    return coverFilePath(albumArtist.Name, album, QStringLiteral("png"), folder);
}

// A line the search for the embedded picture logs; storeOnly lines are left
// out when only probing.
struct PictureNote
{
    bool storeOnly;
    bool debug;
    QString text;
};

// Whether the reader TagLib chose recognises the file's content. Only the
// MPEG and RIFF readers need asking: the others find their own header or
// call the file invalid, and TagLib then looks at the content itself.
bool contentMatches(TagLib::File *file, TagLib::IOStream *stream)
{
    if (dynamic_cast<TagLib::MPEG::File *>(file))
        return TagLib::MPEG::File::isSupported(stream);
    if (dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return TagLib::RIFF::WAV::File::isSupported(stream);
    if (dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return TagLib::RIFF::AIFF::File::isSupported(stream);
    return true;
}

// A reader for the format the content shows, in TagLib's own order of
// detection; null when none knows it.
TagLib::File *fileByContent(TagLib::IOStream *stream)
{
    using TagLib::AudioProperties;
    constexpr AudioProperties::ReadStyle style = AudioProperties::Fast;
    // The reader TagLib chose first left the stream anywhere, and a RIFF
    // reader takes the place it finds the stream at for the file's start.
    stream->seek(0);
    TagLib::File *file = nullptr;
    if (TagLib::MPEG::File::isSupported(stream))
        file = new TagLib::MPEG::File(stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
    else if (TagLib::Ogg::Vorbis::File::isSupported(stream))
        file = new TagLib::Ogg::Vorbis::File(stream, true, style);
    else if (TagLib::FLAC::File::isSupported(stream))
        file = new TagLib::FLAC::File(stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
    else if (TagLib::WavPack::File::isSupported(stream))
        file = new TagLib::WavPack::File(stream, true, style);
    else if (TagLib::TrueAudio::File::isSupported(stream))
        file = new TagLib::TrueAudio::File(stream, true, style);
    else if (TagLib::MP4::File::isSupported(stream))
        file = new TagLib::MP4::File(stream, true, style);
    else if (TagLib::ASF::File::isSupported(stream))
        file = new TagLib::ASF::File(stream, true, style);
    else if (TagLib::RIFF::AIFF::File::isSupported(stream))
        file = new TagLib::RIFF::AIFF::File(stream, true, style);
    else if (TagLib::RIFF::WAV::File::isSupported(stream))
        file = new TagLib::RIFF::WAV::File(stream, true, style);
    else if (TagLib::APE::File::isSupported(stream))
        file = new TagLib::APE::File(stream, true, style);
    if (file && !file->isValid()) {
        delete file;
        file = nullptr;
    }
    return file;
}

// Whether the stream begins as a WAV file does: "RIFF", a size, "WAVE".
bool startsAsWav(TagLib::IOStream *stream)
{
    stream->seek(0);
    const TagLib::ByteVector head = stream->readBlock(12);
    stream->seek(0);
    return head.size() == 12 && head.startsWith("RIFF") && head.containsAt("WAVE", 8);
}

// The name of the reader that knows a file's format.
QString formatName(TagLib::File *file)
{
    const std::pair<bool, const char *> formats[] = {
        { dynamic_cast<TagLib::MPEG::File *>(file) != nullptr, "MPEG" },
        { dynamic_cast<TagLib::FLAC::File *>(file) != nullptr, "FLAC" },
        { dynamic_cast<TagLib::MP4::File *>(file) != nullptr, "MP4" },
        { dynamic_cast<TagLib::ASF::File *>(file) != nullptr, "ASF" },
        { dynamic_cast<TagLib::Ogg::Vorbis::File *>(file) != nullptr, "Ogg Vorbis" },
        { dynamic_cast<TagLib::Ogg::FLAC::File *>(file) != nullptr, "Ogg FLAC" },
        { dynamic_cast<TagLib::Ogg::Opus::File *>(file) != nullptr, "Opus" },
        { dynamic_cast<TagLib::Ogg::Speex::File *>(file) != nullptr, "Speex" },
        { dynamic_cast<TagLib::RIFF::WAV::File *>(file) != nullptr, "WAV" },
        { dynamic_cast<TagLib::RIFF::AIFF::File *>(file) != nullptr, "AIFF" },
        { dynamic_cast<TagLib::APE::File *>(file) != nullptr, "APE" },
        { dynamic_cast<TagLib::WavPack::File *>(file) != nullptr, "WavPack" },
        { dynamic_cast<TagLib::TrueAudio::File *>(file) != nullptr, "TrueAudio" },
        { dynamic_cast<TagLib::MPC::File *>(file) != nullptr, "Musepack" },
    };
    for (const auto &[is, name] : formats) {
        if (is)
            return QString::fromLatin1(name);
    }
    return file ? QStringLiteral("other") : QString();
}

// The tag library keeps a frame's header, with its flags, to itself; a
// member pointer taken in a class derived from the frame reaches it.
struct FrameHeader : TagLib::ID3v2::Frame
{
    static Header *of(TagLib::ID3v2::Frame *frame) { return (frame->*(&FrameHeader::header))(); }
};

// Frames an ID3v2 tag would be rendered without, which then read otherwise
// than they were read: a text in an encoding the tag library cannot write
// (an invalid encoding byte) comes out empty and the frame is dropped, and
// a frame it knows that carries the "discard when the tag is altered" flag
// is dropped, whatever else was edited (a title, where only the album was).
// That flag is for frames the editor does not know; the text read is kept,
// in a valid encoding.
void keepFramesAsRead(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return;
    const auto valid = [](TagLib::String::Type type) { return type <= TagLib::String::UTF8; };
    for (TagLib::ID3v2::Frame *frame : tag->frameList()) {
        if (dynamic_cast<TagLib::ID3v2::UnknownFrame *>(frame))
            continue;
        FrameHeader::of(frame)->setTagAlterPreservation(false);
        if (auto *text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(frame)) {
            if (!valid(text->textEncoding()))
                text->setTextEncoding(TagLib::String::UTF8);
        } else if (auto *comment = dynamic_cast<TagLib::ID3v2::CommentsFrame *>(frame)) {
            if (!valid(comment->textEncoding()))
                comment->setTextEncoding(TagLib::String::UTF8);
        } else if (auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame)) {
            if (!valid(picture->textEncoding()))
                picture->setTextEncoding(TagLib::String::UTF8);
        } else if (auto *lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame)) {
            if (!valid(lyrics->textEncoding()))
                lyrics->setTextEncoding(TagLib::String::UTF8);
        }
    }
}

// Which count a format's own number field holds.
enum class Count {
    Track,
    Disc,
};

// What a format's own track or disc field holds: "3/12" or "3" in a text
// field, a pair in MP4; total 0 when the field holds none.
struct NumberPair
{
    bool present = false;
    int number = 0;
    int total = 0;
};

NumberPair pairFromText(const QString &text)
{
    NumberPair pair;
    pair.present = true;
    if (text.contains(QLatin1Char('/'))) {
        pair.number = ZelTag::numberPart(text, 0);
        pair.total = ZelTag::numberPart(text, 1);
    } else {
        pair.number = text.trimmed().toInt();
    }
    return pair;
}

QString pairText(int number, int total)
{
    return total > 0 ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
}

// The Xiph fields that hold a total on their own, in the names taggers use.
QList<const char *> xiphTotalKeys(Count count)
{
    if (count == Count::Track)
        return { "TRACKTOTAL", "TOTALTRACKS" };
    return { "DISCTOTAL", "TOTALDISCS" };
}

} // namespace

struct ZelTag::Private
{
    bool open = false;
    QString path;
    // Where the file is opened when it is not path itself (openThrough).
    QString openPath;
    bool tagsRead = false;
    std::array<QString, fieldCount> cache;
    // What setCustomField last wrote, per field, for the INFO list of a WAV
    // file (the cache keeps the values as read).
    std::array<std::optional<QString>, fieldCount> written;
    // What the generic setters and insertImage set since the file was read,
    // for the INFO list of a WAV file.
    struct GenericSet
    {
        std::optional<QString> title;
        std::optional<QString> artist;
        std::optional<QString> album;
        std::optional<QString> genre;
        std::optional<int> year;
        std::optional<int> track;
    };
    GenericSet genericSet;
    std::optional<QByteArray> coverSet;
    std::unique_ptr<ZelTagFileStream> stream;
    std::unique_ptr<TagLib::FileRef> ref;
    std::unique_ptr<ZelRiffInfo> info;
    // A WAV file's ID3 tag, read from the chunk our walk of the file finds
    // (the one a save writes into), in place of the one TagLib's own walk
    // found: the two walks part where a chunk with odd data lacks its pad
    // byte, and TagLib then takes the first byte of an ID3 chunk after it
    // for the pad and misses the chunk, so a save wrote into a chunk the
    // scan had not read.
    std::unique_ptr<TagLib::ID3v2::Tag> wavId3;
    // True when the INFO list was read: what the file's tag lacks is read
    // from it.
    bool infoRead = false;
    // True when the file begins as a WAV file and the WAV reader does not
    // take it: it is read by the reader its name gives, and never saved.
    bool contentUnknown = false;
    // An embedded picture's cover made ahead, and the bytes it was made from.
    QByteArray preparedSource;
    PreparedCover prepared;
    int placedCoverSide = 0;

    // What detach() kept of the file.
    struct Detached
    {
        QString title;
        QString artist;
        QString album;
        QString genre;
        int year = 0;
        int track = 0;
        int length = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        int pictureFound = -6;
        QByteArray picture;
        QList<PictureNote> pictureNotes;
    };
    std::optional<Detached> detached;

    Private() { resetCache(); }

    void resetCache()
    {
        for (int i = 0; i < fieldCount; ++i)
            cache[i] = isNumeric(i) ? QStringLiteral("0") : QString();
    }

    void release()
    {
        wavId3.reset();
        ref.reset();
        stream.reset();
        info.reset();
        infoRead = false;
        contentUnknown = false;
        detached.reset();
        open = false;
    }

    TagLib::File *file() const { return ref ? ref->file() : nullptr; }
    TagLib::Tag *tag() const
    {
        if (!open || !ref)
            return nullptr;
        return wavId3 ? wavId3.get() : ref->tag();
    }
    template <typename T> T *as() const { return dynamic_cast<T *>(file()); }

    // The ID3v2 tag: for MPEG, TrueAudio and FLAC files their own (made in
    // memory when missing); for other files the generic tag when it is one.
    TagLib::ID3v2::Tag *id3v2Tag() const
    {
        if (auto *mpeg = as<TagLib::MPEG::File>())
            return mpeg->ID3v2Tag(true);
        if (auto *tta = as<TagLib::TrueAudio::File>())
            return tta->ID3v2Tag(true);
        if (auto *flac = as<TagLib::FLAC::File>())
            return flac->ID3v2Tag(true);
        return dynamic_cast<TagLib::ID3v2::Tag *>(tag());
    }

    // The ID3v2 tag of MPEG and TrueAudio files without making one, or the
    // generic tag of other files when it is one.
    TagLib::ID3v2::Tag *existingId3v2Tag() const
    {
        if (auto *mpeg = as<TagLib::MPEG::File>())
            return mpeg->ID3v2Tag(false);
        if (auto *tta = as<TagLib::TrueAudio::File>())
            return tta->ID3v2Tag(false);
        return dynamic_cast<TagLib::ID3v2::Tag *>(tag());
    }

    // The Xiph comment of a FLAC or Ogg file, without making one.
    TagLib::Ogg::XiphComment *xiphComment() const
    {
        if (auto *flac = as<TagLib::FLAC::File>())
            return flac->xiphComment(false);
        return dynamic_cast<TagLib::Ogg::XiphComment *>(tag());
    }

    // The APE tag of an APE or WavPack file, without making one.
    TagLib::APE::Tag *apeTag() const
    {
        if (auto *ape = as<TagLib::APE::File>())
            return ape->APETag(false);
        if (auto *wavPack = as<TagLib::WavPack::File>())
            return wavPack->APETag(false);
        return nullptr;
    }

    // The track or disc field of the file's own tag format, and its total.
    NumberPair commonPair(Count count) const;
    // Rewrites that field when the file has it; a field it lacks stays away.
    void setCommonPair(Count count, int number, int total);
    // The total the file keeps in a field of its own (Xiph), or 0.
    int commonTotal(Count count) const;
    // A total or disc number set in our own field goes into the fields the
    // file already keeps it in, so that they do not contradict it.
    void followInCommonFields(int index, int value);
    // A composer or grouping set in our own field goes into the frames the
    // file already keeps it in (ID3v2 "TCOM" and "TIT1", MP4 "\251wrt"),
    // which the reader takes when our field is missing: a name removed would
    // come back from them, and other players would go on showing the old one.
    void followInOwnFrames(int index, const QString &value);

    void readTags();
    void readOwnTags();
    // A WAV file's ID3 tag from the chunk our walk found (an empty one when
    // it found none), in place of TagLib's; false for a tag whose chapters
    // nest too deep to be read (TagLib's walk, which the check before
    // opening follows, may not have come to that chunk).
    bool takeWalkedId3Tag()
    {
        const qint64 at = info->id3ChunkOffset();
        if (at < 0) {
            wavId3 = std::make_unique<TagLib::ID3v2::Tag>();
            return true;
        }
        const qint64 tagAt = at + 8;
        if (id3v2TagAtNestsDeeperThan(*stream, tagAt, stream->length() - tagAt, maxId3v2ChapterNesting))
            return false;
        wavId3 = std::make_unique<TagLib::ID3v2::Tag>(file(), long(tagAt));
        return true;
    }
    // A WAV file's samples as our walk found them, where TagLib found no
    // format for them: it gives nothing for a file whose data size is 0 (a
    // recorder that never finished its header), which players play to its
    // end. Nothing otherwise.
    std::optional<ZelRiffInfo::Audio> walkedAudio() const
    {
        if (!infoRead || !open || !ref || !ref->audioProperties() || ref->audioProperties()->sampleRate() > 0)
            return std::nullopt;
        const ZelRiffInfo::Audio audio = info->audio();
        if (audio.sampleRate <= 0 || audio.bytes <= 0)
            return std::nullopt;
        return audio;
    }
    // The custom fields the file's tag lacks, from a WAV file's INFO list.
    void takeInfoFields();
    // The INFO value of a WAV file for a generic field its tag lacks, unless
    // a setter set the field since.
    template <typename T>
    T withInfo(const T &own, const std::optional<T> &set, T (ZelRiffInfo::*read)() const) const
    {
        const bool lacking = own == T();
        return lacking && infoRead && !set ? (info.get()->*read)() : own;
    }
    // True when a setter or insertImage changed the tags since reading.
    bool changedSinceRead() const
    {
        return genericSet.title || genericSet.artist || genericSet.album || genericSet.genre
            || genericSet.year || genericSet.track || coverSet
            || std::any_of(written.cbegin(), written.cend(), [](const auto &value) { return bool(value); });
    }
    // Saves the tags the file has, each in the version it has: an ID3v2.3
    // tag stays 2.3, and no tag the file lacks is added (TagLib's own save
    // of an MP3 file writes ID3v2.4 and appends an ID3v1 copy of it).
    bool saveKeepingLayout();
    int saveInto(const QString &target, bool *written);
    // Why the tag library is not to save the file: 0, or contentUnknown or
    // sizesPastEnd.
    int refusal() const;
    // save()'s result for a save of the tag library's that failed.
    int failedSave() const;
    // The embedded picture's bytes: 0, or extractImage's error result; the
    // lines to log go to notes.
    int readPicture(QByteArray &picture, QList<PictureNote> &notes) const;
    void copyIntoInfo();
};

void ZelTag::Private::readTags()
{
    if (!open || tagsRead)
        return;
    tagsRead = true;
    readOwnTags();
    if (infoRead)
        takeInfoFields();
}

void ZelTag::Private::readOwnTags()
{
    TagLib::ID3v2::Tag *id3 = id3v2Tag();
    if (id3) {
        for (TagLib::ID3v2::Frame *frame : id3->frameList()) {
            const TagLib::ByteVector id = frame->frameID();
            const QString text = toQString(frame->toString());
            if (id == "TCOM") {
                cache[ComposerField] = text;
            } else if (id == "COMM") {
                cache[GaplessField] = text;
            } else if (id == "TIT1") {
                cache[GroupingField] = text;
            } else if (id == "TRCK") {
                cache[TracksTotalField] = QString::number(numberPart(text, 1));
            } else if (id == "TPOS") {
                // "2" alone is the second disc, as "2/3" is; only the total
                // needs the slash.
                cache[DiscNumberField] = QString::number(pairFromText(text).number);
                cache[DiscsTotalField] = QString::number(numberPart(text, 1));
            } else if (text.endsWith(QLatin1String("compilation"))) {
                cache[CompilationField] = QStringLiteral("1");
            }
        }
    }
    auto *mp4 = as<TagLib::MP4::File>();
    TagLib::MP4::Tag *mp4Tag = mp4 ? mp4->tag() : nullptr;
    if (mp4Tag) {
        const TagLib::MP4::ItemMap &items = mp4Tag->itemMap();
        for (auto it = items.begin(); it != items.end(); ++it) {
            const TagLib::StringList strings = it->second.toStringList();
            if (toQString(it->first).endsWith(QLatin1String("wrt")) && !strings.isEmpty())
                cache[ComposerField] = toQString(strings.front());
        }
    }

    auto *asf = as<TagLib::ASF::File>();
    auto *ape = as<TagLib::APE::File>();
    if (id3) {
        for (TagLib::ID3v2::Frame *frame : id3->frameList("TXXX")) {
            auto *user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
            if (!user)
                continue;
            const TagLib::StringList fields = user->fieldList();
            for (int i = 0; i < fieldCount; ++i) {
                if (user->description() == latin1(customFieldTable[i].longName) && !fields.isEmpty())
                    cache[i] = toQString(fields.back());
            }
        }
    } else if (mp4Tag) {
        for (int i = 0; i < fieldCount; ++i) {
            const TagLib::String key = latin1(customFieldTable[i].mp4Key);
            if (mp4Tag->contains(key))
                cache[i] = joined(mp4Tag->item(key).toStringList());
        }
    } else if (asf && asf->tag()) {
        const TagLib::ASF::AttributeListMap &attributes = asf->tag()->attributeListMap();
        for (int i = 0; i < fieldCount; ++i) {
            const TagLib::String name = latin1(customFieldTable[i].longName);
            if (attributes.contains(name) && !attributes[name].isEmpty())
                cache[i] = toQString(attributes[name].front().toString());
        }
    } else if (ape && ape->hasAPETag()) {
        const TagLib::APE::ItemListMap &items = ape->APETag(false)->itemListMap();
        for (int i = 0; i < fieldCount; ++i) {
            const TagLib::String key = latin1(customFieldTable[i].longName).upper();
            if (items.contains(key))
                cache[i] = toQString(items[key].toString());
        }
    }

    // Any Xiph comment (FLAC, Ogg Vorbis, Opus, Speex): they all keep the
    // fields under the same keys. For FLAC files these values override what
    // an ID3v2 tag in the same file gave.
    if (TagLib::Ogg::XiphComment *xiph = xiphComment()) {
        const TagLib::Ogg::FieldListMap &fields = xiph->fieldListMap();
        for (int i = 0; i < fieldCount; ++i) {
            const TagLib::String key = latin1(customFieldTable[i].xiphKey).upper();
            if (fields.contains(key))
                cache[i] = joined(fields[key]);
        }
    }

    // Other programs keep the totals and the disc number in the common
    // fields of a Xiph comment, an MP4 tag or an APE tag ("TRACKNUMBER=1/11",
    // "TRACKTOTAL", "trkn", "disk"): where our own fields give no value, the
    // file's are read, or the next save writes 0 over them. An ID3v2 tag's
    // TRCK and TPOS were read above.
    if (!xiphComment() && !as<TagLib::MP4::File>() && !apeTag())
        return;
    if (cache[TracksTotalField].toInt() <= 0) {
        if (const int total = commonTotal(Count::Track); total > 0)
            cache[TracksTotalField] = QString::number(total);
    }
    if (cache[DiscsTotalField].toInt() <= 0) {
        if (const int total = commonTotal(Count::Disc); total > 0)
            cache[DiscsTotalField] = QString::number(total);
    }
    if (cache[DiscNumberField].toInt() <= 0) {
        if (const int number = commonPair(Count::Disc).number; number > 0)
            cache[DiscNumberField] = QString::number(number);
    }
}

namespace {

// The version an ID3v2 tag is written in: the one it was read in, where
// TagLib can write that; a tag made now is written in TagLib's own.
TagLib::ID3v2::Version id3v2Version(TagLib::ID3v2::Tag *tag)
{
    const unsigned major = tag ? tag->header()->majorVersion() : 4;
    return major <= 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
}

// save()'s result for our WAV writer's.
int wavSaveResult(int written)
{
    switch (written) {
    case 0:
        return 0;
    case ZelRiffInfo::notWellFormed:
        return ZelTag::wavNotWellFormed;
    case ZelRiffInfo::audioPastSizes:
        return ZelTag::wavAudioPastSizes;
    case ZelRiffInfo::tooLarge:
        return ZelTag::wavTooLarge;
    default:
        return -2;
    }
}

} // namespace

bool ZelTag::Private::saveKeepingLayout()
{
    keepFramesAsRead(existingId3v2Tag());
    if (auto *flac = as<TagLib::FLAC::File>(); flac && flac->hasID3v2Tag())
        keepFramesAsRead(flac->ID3v2Tag());
    if (auto *mpeg = as<TagLib::MPEG::File>()) {
        int tags = TagLib::MPEG::File::ID3v2;
        if (mpeg->hasID3v1Tag())
            tags |= TagLib::MPEG::File::ID3v1;
        if (mpeg->hasAPETag())
            tags |= TagLib::MPEG::File::APE;
        const TagLib::ID3v2::Version version
            = mpeg->hasID3v2Tag() ? id3v2Version(mpeg->ID3v2Tag()) : TagLib::ID3v2::v4;
        return mpeg->save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
    }
    if (auto *wav = as<TagLib::RIFF::WAV::File>(); wav && info) {
        // Written with the INFO list, in one copy, by our own writer: TagLib
        // moves the ID3 chunk to the end of the file and drops one without
        // frames. A file without an ID3 chunk gets none, its INFO list takes
        // the values; one with an ID3 chunk gets the values set there too,
        // which is what readers take first.
        if (info->hasId3Chunk() && changedSinceRead()) {
            TagLib::ID3v2::Tag *tag = existingId3v2Tag();
            info->setId3Chunk(
                tag->frameList().isEmpty() ? QByteArray() : toBytes(tag->render(id3v2Version(tag))));
        }
        return true;
    }
    if (auto *wav = as<TagLib::RIFF::WAV::File>()) {
        const TagLib::ID3v2::Version version
            = wav->hasID3v2Tag() ? id3v2Version(wav->ID3v2Tag()) : TagLib::ID3v2::v4;
        return wav->save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version);
    }
    if (auto *aiff = as<TagLib::RIFF::AIFF::File>())
        return aiff->save(aiff->hasID3v2Tag() ? id3v2Version(aiff->tag()) : TagLib::ID3v2::v4);
    return ref->save();
}

// A WAV file read with its INFO list, made anew by our writer into the
// target; the file itself is left as it is.
int ZelTag::Private::saveInto(const QString &target, bool *written)
{
    if (!info || !saveKeepingLayout())
        return -1;
    copyIntoInfo();
    return wavSaveResult(info->writeFile(target, written));
}

int ZelTag::Private::refusal() const
{
    if (contentUnknown)
        return ZelTag::contentUnknown;
    // The tag library takes an atom's size as read, also one past the end
    // of the file or of the atom around it, and fills what it believes it
    // replaces with padding: a damaged file of 1.5 KB was padded to 1.3 GB,
    // held in memory twice over while it was made.
    if (as<TagLib::MP4::File>() && mp4AtomsRunPastTheirEnds(*stream))
        return ZelTag::sizesPastEnd;
    return 0;
}

int ZelTag::Private::failedSave() const
{
    if (stream->sizeLimitReached())
        return ZelTag::grewTooMuch;
    if (stream->writeFailed() || stream->readOnly())
        return -1;
    return ZelTag::saveRefused;
}

NumberPair ZelTag::Private::commonPair(Count count) const
{
    const bool track = count == Count::Track;
    if (TagLib::Ogg::XiphComment *xiph = xiphComment()) {
        const TagLib::Ogg::FieldListMap &fields = xiph->fieldListMap();
        const TagLib::String key = track ? "TRACKNUMBER" : "DISCNUMBER";
        if (fields.contains(key) && !fields[key].isEmpty())
            return pairFromText(toQString(fields[key].front()));
        return {};
    }
    if (auto *mp4 = as<TagLib::MP4::File>()) {
        const TagLib::String key = track ? "trkn" : "disk";
        if (!mp4->tag() || !mp4->tag()->contains(key))
            return {};
        const TagLib::MP4::Item::IntPair pair = mp4->tag()->item(key).toIntPair();
        return { true, pair.first, pair.second };
    }
    if (TagLib::APE::Tag *ape = apeTag()) {
        const TagLib::String key = track ? "TRACK" : "DISC";
        const TagLib::APE::ItemListMap &items = ape->itemListMap();
        return items.contains(key) ? pairFromText(toQString(items[key].toString())) : NumberPair();
    }
    if (TagLib::ID3v2::Tag *id3 = existingId3v2Tag()) {
        const TagLib::ID3v2::FrameList frames = id3->frameList(track ? "TRCK" : "TPOS");
        return frames.isEmpty() ? NumberPair() : pairFromText(toQString(frames.front()->toString()));
    }
    return {};
}

void ZelTag::Private::setCommonPair(Count count, int number, int total)
{
    const bool track = count == Count::Track;
    const QString text = pairText(number, total);
    if (TagLib::Ogg::XiphComment *xiph = xiphComment()) {
        const TagLib::String key = track ? "TRACKNUMBER" : "DISCNUMBER";
        if (xiph->contains(key))
            xiph->addField(key, toTagString(text), true);
    } else if (auto *mp4 = as<TagLib::MP4::File>()) {
        const TagLib::String key = track ? "trkn" : "disk";
        if (mp4->tag() && mp4->tag()->contains(key))
            mp4->tag()->setItem(key, TagLib::MP4::Item(number, std::max(total, 0)));
    } else if (TagLib::APE::Tag *ape = apeTag()) {
        const TagLib::String key = track ? "TRACK" : "DISC";
        if (ape->itemListMap().contains(key))
            ape->addValue(key, toTagString(text), true);
    } else if (TagLib::ID3v2::Tag *id3 = existingId3v2Tag()) {
        const TagLib::ID3v2::FrameList frames = id3->frameList(track ? "TRCK" : "TPOS");
        if (!frames.isEmpty())
            frames.front()->setText(toTagString(text));
    }
}

int ZelTag::Private::commonTotal(Count count) const
{
    const NumberPair pair = commonPair(count);
    if (pair.total > 0)
        return pair.total;
    if (TagLib::Ogg::XiphComment *xiph = xiphComment()) {
        const TagLib::Ogg::FieldListMap &fields = xiph->fieldListMap();
        for (const char *key : xiphTotalKeys(count)) {
            if (fields.contains(key) && !fields[key].isEmpty()) {
                const int total = toQString(fields[key].front()).trimmed().toInt();
                if (total > 0)
                    return total;
            }
        }
    }
    return 0;
}

void ZelTag::Private::followInCommonFields(int index, int value)
{
    // 0 is no value: what the file's own fields hold stays.
    if (value <= 0)
        return;
    const Count count = index == TracksTotalField ? Count::Track : Count::Disc;
    const NumberPair pair = commonPair(count);
    if (index == DiscNumberField) {
        if (pair.present)
            setCommonPair(count, value, pair.total);
        return;
    }
    if (pair.total > 0)
        setCommonPair(count, pair.number, value);
    if (TagLib::Ogg::XiphComment *xiph = xiphComment()) {
        for (const char *key : xiphTotalKeys(count)) {
            if (xiph->contains(key))
                xiph->addField(key, TagLib::String::number(value), true);
        }
    }
}

void ZelTag::Private::followInOwnFrames(int index, const QString &value)
{
    if (TagLib::ID3v2::Tag *id3 = existingId3v2Tag()) {
        const TagLib::ByteVector id = index == ComposerField ? "TCOM" : "TIT1";
        if (value.isEmpty()) {
            id3->removeFrames(id);
        } else {
            for (TagLib::ID3v2::Frame *frame : id3->frameList(id))
                frame->setText(toTagString(value));
        }
    }
    auto *mp4 = as<TagLib::MP4::File>();
    if (index == ComposerField && mp4 && mp4->tag() && mp4->tag()->contains("\251wrt")) {
        if (value.isEmpty())
            mp4->tag()->removeItem("\251wrt");
        else
            mp4->tag()->setItem("\251wrt", TagLib::MP4::Item(TagLib::StringList(toTagString(value))));
    }
}

// What the tag lacks is read from the INFO list, as the generic getters do:
// a file whose INFO list alone holds a field reads it. Nothing of the list
// goes into the tag, so a save writes into the file only what was set.
void ZelTag::Private::takeInfoFields()
{
    const ZelRiffInfo &riff = *info;
    for (int index = 0; index < fieldCount; ++index) {
        const ZelRiffInfo::Field field = infoFieldOf[index];
        if (!isNumeric(index)) {
            if (cache[index].isEmpty())
                cache[index] = riff.text(field);
            continue;
        }
        const int number = field == ZelRiffInfo::Compilation ? int(riff.compilation())
            : field == ZelRiffInfo::Gapless                  ? int(riff.gapless())
                                                             : riff.text(field).toInt();
        if (cache[index].toInt() == 0 && number > 0)
            cache[index] = QString::number(number);
    }
}

// The INFO list gets the values set since reading, each only where it reads
// otherwise: a full date of the same year stays, and a field not set keeps
// its sub-chunks as they are. A file whose tags are in its ID3 chunk alone
// keeps them there: it gets no INFO list, as no file gets a tag type it
// lacks.
void ZelTag::Private::copyIntoInfo()
{
    ZelRiffInfo &riff = *info;
    if (!riff.hasInfoList() && riff.hasId3Chunk())
        return;
    if (genericSet.title)
        riff.setTitle(*genericSet.title);
    if (genericSet.artist)
        riff.setArtist(*genericSet.artist);
    if (genericSet.album)
        riff.setAlbum(*genericSet.album);
    if (genericSet.genre)
        riff.setGenre(*genericSet.genre);
    if (genericSet.year)
        riff.setYear(*genericSet.year);
    if (genericSet.track)
        riff.setTrack(*genericSet.track);
    for (int index = 0; index < fieldCount; ++index) {
        if (!written[index])
            continue;
        const QString &value = *written[index];
        switch (const ZelRiffInfo::Field field = infoFieldOf[index]) {
        case ZelRiffInfo::TracksTotal:
            riff.setTracksTotal(value.toInt());
            break;
        case ZelRiffInfo::DiscsTotal:
            riff.setDiscsTotal(value.toInt());
            break;
        case ZelRiffInfo::DiscNumber:
            riff.setDiscNumber(value.toInt());
            break;
        case ZelRiffInfo::Compilation:
            riff.setCompilation(value.toInt() != 0);
            break;
        case ZelRiffInfo::Gapless:
            riff.setGapless(value.toInt() != 0);
            break;
        default:
            riff.setText(field, value);
        }
    }
    // A track text that holds the total ("3/12") keeps it in step with the
    // total set, as the other formats' track fields do.
    const int total = written[TracksTotalField] ? written[TracksTotalField]->toInt() : 0;
    const QString trackText = riff.text(ZelRiffInfo::TrackText);
    const qsizetype slash = trackText.lastIndexOf(QLatin1Char('/'));
    if (total > 0 && slash >= 0 && trackText.mid(slash + 1).toInt() != total)
        riff.setText(ZelRiffInfo::TrackText, trackText.left(slash + 1) + QString::number(total));
    if (coverSet)
        riff.setPicture(*coverSet);
}

ZelTag::ZelTag()
    : d(std::make_unique<Private>())
{ }

ZelTag::~ZelTag() = default;

bool ZelTag::open(const QString &path, WavInfo wavInfo)
{
    if (path.size() < 2)
        return false;
    d->release();
    d->path = path;
    d->stream = std::make_unique<ZelTagFileStream>(path, d->openPath);
    // TagLib reads nested atoms and chapter frames by recursion; a file that
    // nests them deeper than any real one would run this thread out of stack.
    if (d->stream->isOpen()
        && ((mayBeMp4File(*d->stream) && mp4AtomsNestDeeperThan(*d->stream, maxMp4Nesting))
            || id3v2TagsNestDeeperThan(*d->stream, maxId3v2ChapterNesting))) {
        Logger::warning(
            QStringLiteral("ZelTag::open(): atoms or chapters nested too deep, not read: ") + path);
        d->release();
        return false;
    }
    if (d->stream->isOpen() && startsAsWav(d->stream.get())) {
        // "RIFF", a size and "WAVE" at the start are a WAV file's, whatever
        // its name and whatever else its first bytes hold. Read by another
        // reader (its name's, or the MPEG reader finding a frame header among
        // the samples), a save put an ID3v2 tag in front of "RIFF", rewrote
        // an ID3 tag inside the file's ID3 chunk without its sizes, or put an
        // APE tag after the RIFF chunk.
        auto *wav = new TagLib::RIFF::WAV::File(d->stream.get(), true, TagLib::AudioProperties::Fast);
        if (wav->isValid()) {
            d->ref = std::make_unique<TagLib::FileRef>(wav);
        } else {
            delete wav;
            d->contentUnknown = true;
            d->stream->seek(0);
        }
    }
    if (d->stream->isOpen() && !d->ref) {
        d->ref = std::make_unique<TagLib::FileRef>(d->stream.get(), true, TagLib::AudioProperties::Fast);
        // TagLib goes by the extension first, and its MPEG and RIFF readers
        // take a file of another format too: a FLAC file named ".mp3" would
        // get an ID3v2 tag in front of its own header when saved, and be no
        // FLAC file afterwards. A file whose content another reader knows is
        // read by that one.
        if (d->ref && !d->ref->isNull() && !contentMatches(d->ref->file(), d->stream.get())) {
            if (TagLib::File *byContent = fileByContent(d->stream.get())) {
                d->ref.reset();
                d->ref = std::make_unique<TagLib::FileRef>(byContent);
            }
        }
    }
    if (!d->ref || d->ref->isNull() || !d->ref->tag() || !d->ref->audioProperties()) {
        d->release();
        return false;
    }
    d->open = true;
    // A WAV file is told by what TagLib opened, not by its name: a ".riff"
    // file, or a WAV file under another name, written by TagLib's own WAV
    // save would get an ID3 chunk and keep its INFO list's old values.
    if (wavInfo == WavInfo::Read && d->as<TagLib::RIFF::WAV::File>()) {
        d->info = std::make_unique<ZelRiffInfo>(d->openPath.isEmpty() ? path : d->openPath);
        d->infoRead = d->info->read() == 0;
        if (d->infoRead && !d->takeWalkedId3Tag()) {
            Logger::warning(
                QStringLiteral("ZelTag::open(): atoms or chapters nested too deep, not read: ") + path);
            d->release();
            return false;
        }
    }
    return d->open;
}

void ZelTag::detach()
{
    if (!d->open || d->detached)
        return;
    d->readTags();
    Private::Detached kept;
    kept.title = title();
    kept.artist = artist();
    kept.album = album();
    kept.genre = genre();
    kept.year = year();
    kept.track = track();
    kept.length = length();
    kept.sampleRate = sampleRate();
    kept.bitsPerSample = bitsPerSample();
    kept.pictureFound = d->readPicture(kept.picture, kept.pictureNotes);
    d->detached = std::move(kept);
    d->wavId3.reset();
    d->ref.reset();
    d->stream.reset();
}

int ZelTag::placedCoverSide() const
{
    return d->placedCoverSide;
}

void ZelTag::setPreparedPicture(const QByteArray &source, const PreparedCover &prepared)
{
    d->preparedSource = source;
    d->prepared = prepared;
}

bool ZelTag::isOpen() const
{
    return d->open;
}

QString ZelTag::path() const
{
    return d->path;
}

QString ZelTag::title() const
{
    if (d->detached)
        return d->detached->title;
    if (!d->tag())
        return QString();
    return d->withInfo(toQString(d->tag()->title()), d->genericSet.title, &ZelRiffInfo::title);
}

QString ZelTag::artist() const
{
    if (d->detached)
        return d->detached->artist;
    if (!d->tag())
        return QString();
    return d->withInfo(toQString(d->tag()->artist()), d->genericSet.artist, &ZelRiffInfo::artist);
}

QString ZelTag::album() const
{
    if (d->detached)
        return d->detached->album;
    if (!d->tag())
        return QString();
    return d->withInfo(toQString(d->tag()->album()), d->genericSet.album, &ZelRiffInfo::album);
}

QString ZelTag::genre() const
{
    if (d->detached)
        return d->detached->genre;
    if (!d->tag())
        return QString();
    return d->withInfo(toQString(d->tag()->genre()), d->genericSet.genre, &ZelRiffInfo::genre);
}

int ZelTag::year() const
{
    if (d->detached)
        return d->detached->year;
    if (!d->tag())
        return -1;
    return d->withInfo(int(d->tag()->year()), d->genericSet.year, &ZelRiffInfo::year);
}

int ZelTag::track() const
{
    if (d->detached)
        return d->detached->track;
    if (!d->tag())
        return -1;
    return d->withInfo(int(d->tag()->track()), d->genericSet.track, &ZelRiffInfo::track);
}

int ZelTag::length() const
{
    if (d->detached)
        return d->detached->length;
    const TagLib::AudioProperties *properties = d->open ? d->ref->audioProperties() : nullptr;
    if (const auto walked = d->walkedAudio())
        return int(walked->lengthMs / 1000);
    return properties ? properties->lengthInSeconds() : -1;
}

int ZelTag::sampleRate() const
{
    if (d->detached)
        return d->detached->sampleRate;
    const TagLib::AudioProperties *properties = d->open ? d->ref->audioProperties() : nullptr;
    if (const auto walked = d->walkedAudio())
        return walked->sampleRate;
    return properties ? properties->sampleRate() : -1;
}

int ZelTag::bitsPerSample() const
{
    if (d->detached)
        return d->detached->bitsPerSample;
    if (!d->open)
        return -1;
    if (auto *mp4 = d->as<TagLib::MP4::File>())
        return mp4->audioProperties() ? mp4->audioProperties()->bitsPerSample() : 0;
    if (auto *ape = d->as<TagLib::APE::File>())
        return ape->audioProperties() ? ape->audioProperties()->bitsPerSample() : 0;
    if (auto *tta = d->as<TagLib::TrueAudio::File>())
        return tta->audioProperties() ? tta->audioProperties()->bitsPerSample() : 0;
    if (auto *wavPack = d->as<TagLib::WavPack::File>())
        return wavPack->audioProperties() ? wavPack->audioProperties()->bitsPerSample() : 0;
    if (auto *wav = d->as<TagLib::RIFF::WAV::File>()) {
        if (const auto walked = d->walkedAudio())
            return walked->bitsPerSample;
        return wav->audioProperties() ? wav->audioProperties()->bitsPerSample() : 0;
    }
    if (auto *flac = d->as<TagLib::FLAC::File>())
        return flac->audioProperties() ? flac->audioProperties()->bitsPerSample() : 0;
    if (auto *aiff = d->as<TagLib::RIFF::AIFF::File>())
        return aiff->audioProperties() ? aiff->audioProperties()->bitsPerSample() : 0;
    return 0;
}

QString ZelTag::customField(int index)
{
    if (index < 0 || index >= fieldCount)
        return QString();
    d->readTags();
    return d->cache[index];
}

QString ZelTag::albumArtist()
{
    const QString value = customField(AlbumArtistField);
    if (value.isEmpty())
        return artist();
    Logger::debug(QStringLiteral("Artist: ") + value);
    return value;
}

QString ZelTag::artist2()
{
    return customField(Artist2Field);
}

QString ZelTag::artist3()
{
    return customField(Artist3Field);
}

QString ZelTag::artist4()
{
    return customField(Artist4Field);
}

QString ZelTag::instrument1()
{
    return customField(Instrument1Field);
}

QString ZelTag::instrument2()
{
    return customField(Instrument2Field);
}

QString ZelTag::instrument3()
{
    return customField(Instrument3Field);
}

QString ZelTag::instrument4()
{
    return customField(Instrument4Field);
}

QString ZelTag::subGenre()
{
    return customField(SubGenreField);
}

QString ZelTag::conductor()
{
    return customField(ConductorField);
}

QString ZelTag::composer()
{
    return customField(ComposerField);
}

QString ZelTag::orchestra()
{
    return customField(OrchestraField);
}

QString ZelTag::grouping()
{
    return customField(GroupingField);
}

int ZelTag::tracksTotal()
{
    return customField(TracksTotalField).toInt();
}

int ZelTag::discsTotal()
{
    return customField(DiscsTotalField).toInt();
}

int ZelTag::discNumber()
{
    return customField(DiscNumberField).toInt();
}

int ZelTag::gapless()
{
    return customField(GaplessField).toInt();
}

bool ZelTag::isCompilation()
{
    return customField(CompilationField).toInt() != 0;
}

int ZelTag::numberPart(const QString &text, int index)
{
    if (text.isEmpty())
        return 0;
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || index < 0 || index > 1)
        return 0;
    bool ok = false;
    const int value = parts.at(index).toInt(&ok, 10);
    return ok ? value : 0;
}

void ZelTag::setTitle(const QString &value)
{
    if (!d->tag())
        return;
    d->genericSet.title = value;
    // TagLib reads several values of a field (two artists in a Vorbis
    // comment or an MP4 item) as one joined text; that text written back
    // made them one value. The same text leaves the field as it is.
    if (TagLib::Tag *tag = d->tag(); toQString(tag->title()) != value)
        tag->setTitle(toTagString(value));
}

void ZelTag::setArtist(const QString &value)
{
    if (!d->tag())
        return;
    d->genericSet.artist = value;
    // The same text leaves the field and its several values as they are.
    if (TagLib::Tag *tag = d->tag(); toQString(tag->artist()) != value)
        tag->setArtist(toTagString(value));
}

void ZelTag::setAlbum(const QString &value)
{
    if (!d->tag())
        return;
    d->genericSet.album = value;
    // The same text leaves the field and its several values as they are.
    if (TagLib::Tag *tag = d->tag(); toQString(tag->album()) != value)
        tag->setAlbum(toTagString(value));
}

void ZelTag::setGenre(const QString &value)
{
    if (!d->tag())
        return;
    d->genericSet.genre = value;
    // The same text leaves the field and its several values as they are.
    if (TagLib::Tag *tag = d->tag(); toQString(tag->genre()) != value)
        tag->setGenre(toTagString(value));
}

void ZelTag::setYear(int value)
{
    if (TagLib::Tag *tag = d->tag()) {
        d->genericSet.year = std::max(value, 0);
        tag->setYear(unsigned(std::max(value, 0)));
    }
}

void ZelTag::setTrack(int value)
{
    TagLib::Tag *tag = d->tag();
    if (!tag)
        return;
    d->genericSet.track = std::max(value, 0);
    // TagLib writes the number alone: "1/11" became "1", and MP4's pair lost
    // its total, which is what the file told every program of the count.
    const NumberPair before = d->commonPair(Count::Track);
    tag->setTrack(unsigned(std::max(value, 0)));
    if (value > 0 && before.total > 0)
        d->setCommonPair(Count::Track, value, before.total);
}

void ZelTag::setCustomField(int index, const QString &value)
{
    if (!d->open || index < 0 || index >= fieldCount)
        return;
    const ZelCustomField &keys = customFieldTable[index];
    const TagLib::String text = toTagString(value);
    // An empty value takes the field out of the file: a name removed from
    // the library leaves no trace there, where an empty text would stand.
    const bool remove = value.isEmpty();
    TagLib::Ogg::XiphComment *comment = d->xiphComment();
    if (auto *flac = d->as<TagLib::FLAC::File>()) {
        // A file without a comment block (one a tag editor removed, or one
        // tagged with ID3 only) gets one: the fields have no other place in
        // a FLAC file, and the save would otherwise drop them unnoticed.
        comment = remove ? flac->xiphComment(false) : flac->xiphComment(true);
    }
    bool written = false;
    if (comment || d->as<TagLib::FLAC::File>()) {
        // A Xiph comment (FLAC, Ogg) takes the fields under their own keys.
        // Several values of a field (two composers) were read joined by a
        // space; that same text written back made them one value.
        const TagLib::String key = latin1(keys.xiphKey).upper();
        if (comment) {
            const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
            if (remove)
                comment->removeFields(key);
            else if (!fields.contains(key) || joined(fields[key]) != value)
                comment->addField(latin1(keys.xiphKey), text, true);
        }
        written = true;
    } else if (TagLib::ID3v2::Tag *id3 = d->id3v2Tag()) {
        // Only the first frame of that description goes; others stay. A
        // removal takes them all, or the reader would find the next.
        const TagLib::ID3v2::FrameList frames = id3->frameList("TXXX");
        for (TagLib::ID3v2::Frame *frame : frames) {
            auto *user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
            if (user && user->description() == latin1(keys.longName)) {
                id3->removeFrame(frame, true);
                if (!remove)
                    break;
            }
        }
        if (!remove) {
            auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(latin1(keys.longName));
            frame->setText(text);
            id3->addFrame(frame);
        }
        written = true;
    } else if (auto *mp4 = d->as<TagLib::MP4::File>(); mp4 && mp4->tag()) {
        // As for Xiph fields: the joined text read keeps the several values.
        const TagLib::String key = latin1(keys.mp4Key);
        if (remove)
            mp4->tag()->removeItem(key);
        else if (!mp4->tag()->contains(key) || joined(mp4->tag()->item(key).toStringList()) != value)
            mp4->tag()->setItem(key, TagLib::MP4::Item(TagLib::StringList(text)));
        written = true;
    } else if (auto *asf = d->as<TagLib::ASF::File>(); asf && asf->tag()) {
        asf->tag()->removeItem(latin1(keys.longName));
        if (!remove)
            asf->tag()->addAttribute(latin1(keys.longName), TagLib::ASF::Attribute(text));
        written = true;
    } else if (auto *ape = d->as<TagLib::APE::File>(); ape && ape->hasAPETag()) {
        ape->APETag(false)->removeItem(latin1(keys.longName));
        if (!remove)
            ape->APETag(false)->addValue(latin1(keys.longName), text, true);
        written = true;
    }
    if (written)
        d->written[index] = value;
    if (index == TracksTotalField || index == DiscsTotalField || index == DiscNumberField)
        d->followInCommonFields(index, value.toInt());
    if (index == ComposerField || index == GroupingField)
        d->followInOwnFrames(index, value);
}

QString ZelTag::hiddenCopyName(const QString &fileName, const QString &marker)
{
    constexpr qsizetype maxNameBytes = 255;
    const QFileInfo file(fileName);
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    QString base = file.completeBaseName();
    const auto name = [&] { return QLatin1Char('.') + base + marker + suffix; };
    while (!base.isEmpty() && QFile::encodeName(name()).size() > maxNameBytes) {
        base.chop(1);
        // Never half of a surrogate pair.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return name();
}

int ZelTag::save(SaveGuard guard)
{
    if (!d->open || !d->ref)
        return -1;
    if (const int refused = d->refusal(); refused != 0)
        return refused;
    if (guard == SaveGuard::ScratchCopy) {
        if (!d->saveKeepingLayout() || d->stream->writeFailed())
            return d->failedSave();
        if (d->info) {
            d->copyIntoInfo();
            return wavSaveResult(d->info->writeFile());
        }
        return 0;
    }
    // TagLib writes in place; a copy beside the file (a dot-name, which
    // scanning skips) puts it back when any part of the save fails. A song
    // that is a link is written where the link leads, so that is the file
    // copied and put back: put back in the link's place, the copy replaced
    // the link.
    const QString canonical = QFileInfo(d->path).canonicalFilePath();
    const QString target = canonical.isEmpty() ? d->path : canonical;
    const QFileInfo file(target);
    const QString backup = file.absolutePath() + QLatin1Char('/')
        + hiddenCopyName(file.fileName(), QStringLiteral(".zelsave"));
    QFile::remove(backup);
    // Made under its own name at once: a copy made under a temporary name
    // of Qt's and renamed left that name behind when stopped.
    // It keeps the file's mode, which it takes again when it is put back.
    if (!ZelStagingCopy::copyFile(target, backup)
        || !QFile::setPermissions(backup, QFile::permissions(target))) {
        QFile::remove(backup);
        Logger::error(QStringLiteral("ZelTag::save(): no copy of ") + d->path
            + QStringLiteral(" could be made; not saved"));
        return -1;
    }
    auto restore = [&](int result) {
        if (std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(target).constData()) != 0)
            Logger::error(QStringLiteral("ZelTag::save(): could not put back ") + target
                + QStringLiteral(" from ") + backup);
        return result;
    };
    if (!d->saveKeepingLayout() || d->stream->writeFailed())
        return restore(d->failedSave());
    if (d->info) {
        d->copyIntoInfo();
        if (const int result = wavSaveResult(d->info->writeFile()); result != 0)
            return restore(result);
    }
    QFile::remove(backup);
    return 0;
}

ZelTagReading ZelTag::reading()
{
    ZelTagReading reading;
    if (!d->open || !d->ref || d->detached)
        return reading;
    reading.format = formatName(d->file());
    reading.size = d->stream->length();
    reading.title = title();
    reading.artist = artist();
    reading.album = album();
    reading.genre = genre();
    reading.year = year();
    reading.track = track();
    for (int index = 0; index < fieldCount; ++index)
        reading.custom[size_t(index)] = customField(index);
    if (const QByteArray picture = embeddedPicture(); !picture.isEmpty())
        reading.picture = QCryptographicHash::hash(picture, QCryptographicHash::Sha256);
    if (const TagLib::AudioProperties *properties = d->ref->audioProperties()) {
        reading.lengthMs = properties->lengthInMilliseconds();
        reading.sampleRate = properties->sampleRate();
        reading.channels = properties->channels();
        reading.bitrate = properties->bitrate();
    }
    reading.bitsPerSample = bitsPerSample();
    if (auto *mpeg = d->as<TagLib::MPEG::File>()) {
        // The frames from the first to the end of the last; a save writes
        // only the tags around them.
        const long first = mpeg->firstFrameOffset();
        const long last = mpeg->lastFrameOffset();
        if (first >= 0 && last >= first) {
            const TagLib::MPEG::Header lastFrame(mpeg, last, false);
            reading.audioOffset = first;
            reading.audioSize
                = std::min<qint64>(qint64(last) + lastFrame.frameLength(), reading.size) - first;
        }
    }
    if (d->infoRead) {
        const ZelRiffInfo &info = *d->info;
        if (const ZelRiffInfo::Audio audio = info.audio(); audio.offset >= 0) {
            reading.audioOffset = audio.offset;
            reading.audioSize = audio.bytes;
        }
        ZelTagReading::InfoList &list = reading.info;
        list.read = true;
        list.title = info.title();
        list.artist = info.artist();
        list.album = info.album();
        list.genre = info.genre();
        list.year = info.year();
        list.track = info.track();
        for (int index = 0; index < fieldCount; ++index) {
            const ZelRiffInfo::Field field = infoFieldOf[index];
            if (!isNumeric(index)) {
                list.custom[size_t(index)] = info.text(field);
                continue;
            }
            const int number = field == ZelRiffInfo::Compilation ? int(info.compilation())
                : field == ZelRiffInfo::Gapless                  ? int(info.gapless())
                                                                 : info.text(field).toInt();
            list.custom[size_t(index)] = number != 0 ? QString::number(number) : QString();
        }
    }
    return reading;
}

QString ZelTag::refusalLine(int result)
{
    switch (result) {
    case wavNotWellFormed:
        return QStringLiteral("Track is not a well-formed WAV file: %1");
    case wavAudioPastSizes:
        return QStringLiteral("Track holds audio past the sizes in its WAV header: %1");
    case wavTooLarge:
        return QStringLiteral("Track is too large for a WAV file: %1");
    case contentUnknown:
        return QStringLiteral("Track was not written, its content is of no format known here: %1");
    case sizesPastEnd:
        return QStringLiteral("Track was not written, its sizes run past its end (a damaged file): %1");
    case saveRefused:
        return QStringLiteral("Track was not written, the tag library refused to save it: %1");
    case grewTooMuch:
        return QStringLiteral(
            "Track was not written, saving it would have grown it far past what was written into it: %1");
    default:
        return QString();
    }
}

int ZelTag::embedTrackInfo(const ZelFullTrackInfo &info, quint32 fields)
{
    Logger::message(QStringLiteral("FileName: ") + info.track.FileName);
    const QString path = info.track.FilePath + QLatin1Char('/') + info.track.FileName;
    const ZelTagChanges changes = ZelTagChanges::plan(info, fields, path);
    if (!changes.isReadable())
        return -10;
    return writeChanges(path, changes);
}

int ZelTag::writeChanges(const QString &path, const ZelTagChanges &changes, SaveGuard guard)
{
    if (changes.isEmpty())
        return 0;
    ZelTag tag;
    if (!tag.open(path))
        return -10;
    return tag.applyAndSave(changes, guard);
}

int ZelTag::applyAndSave(const ZelTagChanges &changes, SaveGuard guard)
{
    // A cover that cannot go in is the file's problem, told as such: saved
    // without a word, the file read as written and its mark was cleared.
    const int cover = changes.applyTo(*this);
    if (cover != 0 && !changes.changesFields())
        return coverNotEmbedded;
    // Bounded while it is written: a writer that takes a damaged size for
    // true grows the file by whatever that size says.
    d->stream->setSizeLimit(d->stream->length() + changes.growthAllowance());
    const int saved = save(guard);
    d->stream->setSizeLimit(-1);
    return saved != 0 ? saved : cover != 0 ? coverNotEmbedded : 0;
}

bool ZelTag::openThrough(const QString &path, const QString &openPath, WavInfo wavInfo)
{
    d->openPath = openPath;
    const bool opened = open(path, wavInfo);
    d->openPath.clear();
    return opened;
}

int ZelTag::writeChanges(const QString &path, const ZelTagChanges &changes, ZelStagingCopy &copy)
{
    if (changes.isEmpty())
        return 0;
    ZelTag tag;
    if (!tag.open(path))
        return -10;
    if (!tag.d->info) {
        // Written in place, so into a copy of the file's bytes, reached
        // through the descriptor that made it.
        tag.d->release();
        if (!copy.make())
            return -1;
        ZelTag staged;
        if (!staged.openThrough(copy.path(), copy.openPath()))
            return -10;
        const int result = staged.applyAndSave(changes, SaveGuard::ScratchCopy);
        if (result == -1)
            copy.noteError(staged.d->stream->writeError());
        return result;
    }
    const int cover = changes.applyTo(tag);
    if (cover != 0 && !changes.changesFields())
        return coverNotEmbedded;
    if (!copy.reserve())
        return -1;
    bool written = false;
    // The writer tells a failed write by its result alone; the system's
    // word for it is the last one given, the write's.
    errno = 0;
    const int saved = tag.d->saveInto(copy.openPath(), &written);
    const int cause = errno;
    if ((saved == -1 || saved == -2) && cause != 0)
        copy.noteError(QString::fromLocal8Bit(std::strerror(cause)));
    if (saved != 0)
        return saved;
    if (written)
        copy.setFilled();
    return cover != 0 ? coverNotEmbedded : 0;
}

int ZelTag::extractImage(
    const ZelAlbum &album, const ZelArtist &albumArtist, ZelMediaDb *db, ImageAction action)
{
    const bool probe = action == ImageAction::Probe;
    d->placedCoverSide = 0;
    if (!d->open || (!probe && !db)) {
        Logger::debug(QStringLiteral("ZelTag::extractImage: File is not linked"));
        return -1;
    }
    if (!probe && album.id < 0) {
        Logger::debug(QStringLiteral("ZelTag::extractImage: (artist().length() == 0) || (album.id < 0)"));
        return -4;
    }
    if (!probe && d->info)
        d->info->saveCoverPicture();

    ZelCoverArt cover(-1);
    cover.idAlbum = album.id;
    if (!probe) {
        cover.FileName = albumCoverFile(album, albumArtist, CoverFolder::Create);
        if (QFileInfo::exists(cover.FileName)) {
            if (fileStatus(cover.FileName).created < fileStatus(d->path).created) {
                Logger::debug(QStringLiteral("extractImage. ") + cover.FileName
                    + QStringLiteral(" is older than ") + d->path);
            } else {
                const QList<ZelCoverArt> existing = db->getAlbumCoverArts(album.id).toList();
                for (const ZelCoverArt &known : existing) {
                    if (known.FileName == cover.FileName && !known.scaledFileName.isEmpty()
                        && !known.BmpFileName.isEmpty() && known.maxAxisResolution >= 1)
                        return 0;
                }
                const QImage image(cover.FileName);
                if (image.isNull())
                    return 0;
                const QSize fitted = image.size().scaled(coverSide, coverSide, Qt::KeepAspectRatio);
                cover.maxAxisResolution = std::max(fitted.width(), fitted.height());
                cover.scaledFileName
                    = scaledCoverPath(cover.FileName, albumArtist.Name, album, CoverRefresh::Force, image);
                cover.BmpFileName
                    = deviceCoverPath(cover.FileName, albumArtist.Name, album, CoverRefresh::Force, image);
                db->updateCoverArt(cover);
                return 0;
            }
        }
    }

    QByteArray picture;
    const int found = findPicture(action, LogLines::All, picture);
    if (found == 0 && !probe)
        storeExtractedImage(cover, album, albumArtist, picture, *db);
    return found;
}

QByteArray ZelTag::embeddedPicture()
{
    QByteArray picture;
    return d->open && findPicture(ImageAction::Probe, LogLines::None, picture) == 0 ? picture : QByteArray();
}

int ZelTag::findPicture(ImageAction action, LogLines logLines, QByteArray &picture)
{
    QList<PictureNote> found;
    const QList<PictureNote> *notes = &found;
    int result = 0;
    if (d->detached) {
        picture = d->detached->picture;
        result = d->detached->pictureFound;
        notes = &d->detached->pictureNotes;
    } else {
        result = d->readPicture(picture, found);
    }
    const bool probe = action == ImageAction::Probe;
    for (const PictureNote &note : *notes) {
        if (logLines == LogLines::None || (note.storeOnly && probe))
            continue;
        if (note.debug)
            Logger::debug(note.text);
        else
            Logger::message(note.text);
    }
    return result;
}

int ZelTag::Private::readPicture(QByteArray &picture, QList<PictureNote> &notes) const
{
    QList<TaggedPicture> pictures;
    // Where the attached-picture frames of an ID3v2 tag start among them.
    qsizetype firstFrame = -1;
    if (auto *flac = as<TagLib::FLAC::File>()) {
        const TagLib::List<TagLib::FLAC::Picture *> blocks = flac->pictureList();
        if (blocks.isEmpty()) {
            notes.append({ true, true, QStringLiteral("Image list is empty") });
            return -2;
        }
        for (const TagLib::FLAC::Picture *block : blocks)
            pictures.append({ int(block->type()), block->data() });
    } else if (auto *mp4 = as<TagLib::MP4::File>()) {
        if (!mp4->tag()) {
            notes.append({ true, true, QStringLiteral("MP4 tag is NULL") });
            return -2;
        }
        const TagLib::MP4::ItemMap &items = mp4->tag()->itemMap();
        for (auto it = items.begin(); it != items.end(); ++it) {
            for (const TagLib::MP4::CoverArt &cover : it->second.toCoverArtList())
                pictures.append({ TagLib::FLAC::Picture::Other, cover.data() });
        }
    } else if (auto *asf = as<TagLib::ASF::File>()) {
        if (!asf->tag()) {
            notes.append({ true, true, QStringLiteral("ASF tag is NULL") });
            return -2;
        }
        const TagLib::ASF::AttributeListMap &attributes = asf->tag()->attributeListMap();
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            for (const TagLib::ASF::Attribute &attribute : it->second) {
                if (attribute.type() != TagLib::ASF::Attribute::BytesType)
                    continue;
                // TagLib decodes pictures only under "WM/Picture"; ours has a
                // name of its own.
                TagLib::ASF::Picture asfPicture;
                asfPicture.parse(attribute.toByteVector());
                if (asfPicture.isValid())
                    pictures.append({ int(asfPicture.type()), asfPicture.picture() });
            }
        }
    } else {
        TagLib::ID3v2::Tag *id3 = existingId3v2Tag();
        const bool ownId3v2 = as<TagLib::MPEG::File>() || as<TagLib::TrueAudio::File>();
        if (!id3 && !ownId3v2) {
            notes.append({ false, false, QStringLiteral("There are no id3v2 tags") });
            return -3;
        }
        // A WAV file's INFO picture is the album's cover as we write it.
        if (infoRead && looksLikeImage(info->picture()))
            pictures.append({ TagLib::FLAC::Picture::FrontCover, toByteVector(info->picture()) });
        firstFrame = pictures.size();
        for (TagLib::ID3v2::Frame *frame : id3 ? id3->frameList("APIC") : TagLib::ID3v2::FrameList()) {
            if (auto *attached = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
                pictures.append({ int(attached->type()), attached->picture() });
        }
    }

    const qsizetype chosen = albumPictureIndex(pictures);
    if (chosen < 0)
        return -6;
    picture = toBytes(pictures.at(chosen).data);
    if (firstFrame >= 0 && chosen >= firstFrame) {
        notes.append({ true, true, QStringLiteral("Extract image from AttachedPictureFrame") });
        notes.append({ true, true, QStringLiteral("Size: %1").arg(picture.size()) });
    }
    return 0;
}

int ZelTag::storeExtractedImage(ZelCoverArt &cover, const ZelAlbum &album, const ZelArtist &albumArtist,
    const QByteArray &picture, ZelMediaDb &db)
{
    Logger::debug(QStringLiteral("Extracting image from tags"));
    // Made ahead on another thread for these very bytes, or made here. The
    // format is read from the bytes: most embedded covers are JPEG.
    const PreparedCover prepared = d->prepared.isValid() && d->preparedSource == picture
        ? d->prepared
        : prepareCover(decodeClearedImage(picture));
    Logger::debug(QStringLiteral("Image opened..."));
    if (!prepared.isValid())
        return 0;
    Logger::debug(QStringLiteral("Successful"));
    Logger::debug(QStringLiteral("Try to write image"));
    if (!placePreparedCover(prepared, cover.FileName))
        return 0;
    Logger::debug(QStringLiteral("Image writed"));
    cover.maxAxisResolution = prepared.maxSide;
    // The previews were made from the picture just written, with it.
    cover.scaledFileName = placePreparedPreview(prepared, cover.FileName, albumArtist.Name, album);
    cover.BmpFileName = placePreparedDeviceCover(prepared, albumArtist.Name, album);
    if (preparedCoverPlacedWhole(prepared))
        d->placedCoverSide = prepared.maxSide;
    db.updateCoverArt(cover);
    return 0;
}

int ZelTag::insertImage(const ZelAlbum &album, const ZelArtist &albumArtist)
{
    Logger::debug(QStringLiteral("ZelTag::insertImage"));
    if (!d->open) {
        Logger::debug(QStringLiteral("ZelTag::insertImage: File is not linked"));
        return -1;
    }
    const QString path = albumCoverFile(album, albumArtist, CoverFolder::Existing);
    if (!QFileInfo::exists(path)) {
        Logger::debug(QStringLiteral("ZelTag::insertImage: Cover art file is not exists"));
        return -2;
    }
    if (QImage(path).isNull()) {
        Logger::debug(QStringLiteral("ZelTag::insertImage: Cover art file is broken"));
        return -3;
    }
    QFile coverFile(path);
    if (!coverFile.open(QIODevice::ReadOnly))
        return -2;
    // Embedded as stored, without decoding and encoding again.
    const QByteArray coverBytes = coverFile.readAll();
    const TagLib::ByteVector bytes = toByteVector(coverBytes);
    Logger::debug(QStringLiteral("File name: ") + path);

    TagLib::ID3v2::Tag *id3 = nullptr;
    if (d->as<TagLib::MPEG::File>() || d->as<TagLib::TrueAudio::File>()) {
        id3 = d->existingId3v2Tag();
    } else if (auto *flac = d->as<TagLib::FLAC::File>()) {
        auto *picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        picture->setDescription("Front Cover");
        picture->setData(bytes);
        // A metadata block's length has 24 bits. TagLib writes a longer block
        // with its length cut short and says the save succeeded: the file is
        // no FLAC file afterwards. The file keeps the pictures it has.
        const qint64 blockSize = qint64(picture->render().size());
        if (blockSize > maxFlacBlockSize) {
            delete picture;
            Logger::error(QStringLiteral("ZelTag::insertImage: the cover %1 (%2 bytes) is larger than a FLAC "
                                         "picture block can hold; %3 keeps its pictures")
                              .arg(path)
                              .arg(bytes.size())
                              .arg(d->path));
            return -4;
        }
        // The earlier front covers go; the other pictures (a back cover, a
        // booklet page) stay, behind the new one, which readers take first.
        TagLib::List<TagLib::FLAC::Picture *> kept;
        const TagLib::List<TagLib::FLAC::Picture *> pictures = flac->pictureList();
        for (TagLib::FLAC::Picture *old : pictures) {
            const bool cover = isCoverPictureType(old->type());
            flac->removePicture(old, cover);
            if (!cover)
                kept.append(old);
        }
        Logger::debug(QStringLiteral("Image data size: %1").arg(bytes.size()));
        flac->addPicture(picture);
        for (TagLib::FLAC::Picture *old : kept)
            flac->addPicture(old);
        return 0;
    } else if (auto *mp4 = d->as<TagLib::MP4::File>()) {
        Logger::debug(QStringLiteral("Save cover into mp4 file"));
        if (!mp4->tag()) {
            Logger::debug(QStringLiteral("ZelTag::insertImage: MP4 tag is null"));
            return -1;
        }
        // The first picture of the item is the cover; further ones stay.
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytes));
        if (mp4->tag()->contains("covr")) {
            const TagLib::MP4::CoverArtList old = mp4->tag()->item("covr").toCoverArtList();
            for (auto it = old.begin(); it != old.end(); ++it) {
                if (it != old.begin())
                    covers.append(*it);
            }
        }
        mp4->tag()->setItem("covr", TagLib::MP4::Item(covers));
        return 0;
    } else if (auto *asf = d->as<TagLib::ASF::File>()) {
        if (!asf->tag()) {
            Logger::debug(QStringLiteral("ZelTag::insertImage: ASF tag is null"));
            return -1;
        }
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setPicture(bytes);
        asf->tag()->removeItem(asfCoverName);
        asf->tag()->addAttribute(asfCoverName, TagLib::ASF::Attribute(picture));
        return 0;
    } else {
        id3 = dynamic_cast<TagLib::ID3v2::Tag *>(d->tag());
        // A WAV file takes the cover into its INFO list too ("DVIM").
        if (d->info)
            d->coverSet = coverBytes;
    }
    if (id3) {
        // The earlier front covers go; the other pictures (a back cover, an
        // artist's photo) stay, behind the new one, which readers take first.
        TagLib::ID3v2::FrameList kept;
        const TagLib::ID3v2::FrameList pictures = id3->frameList("APIC");
        for (TagLib::ID3v2::Frame *old : pictures) {
            auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(old);
            const bool cover = !picture || isCoverPictureType(picture->type());
            id3->removeFrame(old, cover);
            if (!cover)
                kept.append(old);
        }
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setTextEncoding(TagLib::String::Latin1);
        // ID3v2.3 and 2.4 name the format by its MIME type ("PNG" is the
        // format name of ID3v2.2's picture frame, which readers going by the
        // MIME type do not show).
        frame->setMimeType("image/png");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setDescription("asd");
        frame->setPicture(bytes);
        id3->addFrame(frame);
        for (TagLib::ID3v2::Frame *old : kept)
            id3->addFrame(old);
    }
    return 0;
}

bool ZelTag::canEmbedPicture() const
{
    // The same choice of place as insertImage's.
    if (!d->open)
        return false;
    if (d->as<TagLib::MPEG::File>() || d->as<TagLib::TrueAudio::File>())
        return d->existingId3v2Tag() != nullptr;
    if (d->as<TagLib::FLAC::File>())
        return true;
    if (auto *mp4 = d->as<TagLib::MP4::File>())
        return mp4->tag() != nullptr;
    if (auto *asf = d->as<TagLib::ASF::File>())
        return asf->tag() != nullptr;
    return dynamic_cast<TagLib::ID3v2::Tag *>(d->tag()) != nullptr || d->info;
}

bool ZelTag::canHoldCustomFields() const
{
    // The same choice of place as setCustomField's; an MP3 or TrueAudio
    // file is given an ID3v2 tag for them.
    if (!d->open)
        return false;
    if (d->as<TagLib::FLAC::File>() || d->xiphComment() || d->as<TagLib::MPEG::File>()
        || d->as<TagLib::TrueAudio::File>() || d->existingId3v2Tag())
        return true;
    if (auto *mp4 = d->as<TagLib::MP4::File>())
        return mp4->tag() != nullptr;
    if (auto *asf = d->as<TagLib::ASF::File>())
        return asf->tag() != nullptr;
    if (auto *ape = d->as<TagLib::APE::File>())
        return ape->hasAPETag();
    return false;
}
