#ifndef ZELTAG_H
#define ZELTAG_H

#include "zeltagfields.h"
#include "zeltagreading.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ZelAlbum;
class ZelArtist;
class ZelCoverArt;
class ZelFullTrackInfo;
class ZelMediaDb;
class ZelStagingCopy;
class ZelTagChanges;
struct PreparedCover;

// The keys of one of our custom fields in each tag format: the description of
// an ID3v2 "TXXX" frame (also the ASF attribute name and the APE item key),
// the MP4 item key and the Xiph comment key.
struct ZelCustomField
{
    const char *longName;
    const char *mp4Key;
    const char *xiphKey;
};

// Indexed by the custom-field number used everywhere (0 album artist ... 17
// gapless).
extern const ZelCustomField customFieldTable[18];

// One music file's tags, read and written through TagLib: the generic tag,
// the audio properties, our eighteen custom fields in the file's own tag
// format, the embedded cover picture, and for WAV files the RIFF INFO list,
// which gives every field the file's ID3 chunk lacks.
//
// The custom fields are read once, at the first query; setters change the
// tags in memory and nothing reaches the file before save(), which writes
// only what was set: a WAV file's INFO list keeps every other item as it is.
class ZelTag
{
public:
    enum CustomField {
        AlbumArtistField,
        Artist2Field,
        Artist3Field,
        Artist4Field,
        Instrument1Field,
        Instrument2Field,
        Instrument3Field,
        Instrument4Field,
        SubGenreField,
        ConductorField,
        ComposerField,
        OrchestraField,
        TracksTotalField,
        DiscsTotalField,
        DiscNumberField,
        GroupingField,
        CompilationField,
        GaplessField,
        CustomFieldCount
    };

    // Whether opening a WAV file reads its INFO list too.
    enum class WavInfo {
        Read,
        Skip,
    };

    // Whether extractImage stores the picture or only looks for one.
    enum class ImageAction {
        Store,
        Probe,
    };

    ZelTag();
    ~ZelTag();

    ZelTag(const ZelTag &) = delete;
    ZelTag &operator=(const ZelTag &) = delete;

    // False for a path shorter than two characters, a file TagLib cannot
    // read, and a file without a tag or audio properties.
    bool open(const QString &path, WavInfo wavInfo = WavInfo::Read);
    // Opens the file named path through openPath, another name of the same
    // file (a descriptor's): the tag write-back's staging copy, which must
    // not be reopened by its name.
    bool openThrough(const QString &path, const QString &openPath, WavInfo wavInfo = WavInfo::Skip);
    bool isOpen() const;
    QString path() const;
    // Keeps what reading needs (the generic tag, the audio properties, the
    // custom fields and the embedded picture) as plain values and lets go of
    // the file and of TagLib's copy of it: a tag read on one thread and used
    // later on another holds no file open meanwhile. Afterwards the tag is
    // only read; setters, insertImage and save no longer reach the file.
    void detach();

    // The generic tag; "" or -1 when not open.
    QString title() const;
    QString artist() const;
    QString album() const;
    QString genre() const;
    int year() const;
    int track() const;

    // Audio properties; -1 when not open.
    int length() const;
    int sampleRate() const;
    int bitsPerSample() const;

    // The custom fields as the file held them at the first query.
    QString albumArtist();
    QString artist2();
    QString artist3();
    QString artist4();
    QString instrument1();
    QString instrument2();
    QString instrument3();
    QString instrument4();
    QString subGenre();
    QString conductor();
    QString composer();
    QString orchestra();
    QString grouping();
    int tracksTotal();
    int discsTotal();
    int discNumber();
    int gapless();
    bool isCompilation();
    QString customField(int index);

    // The part at index of a text of exactly two parts split at "/" ("3/12"
    // gives 3 and 12); 0 otherwise.
    static int numberPart(const QString &text, int index);

    // The name of a hidden copy beside the file fileName: a dot, the name
    // without its extension, the marker, then the extension. A folder entry
    // holds at most 255 bytes, so the name is shortened as far as the copy's
    // name needs: a copy must be possible for any file that exists.
    static QString hiddenCopyName(const QString &fileName, const QString &marker);

    void setTitle(const QString &value);
    void setArtist(const QString &value);
    void setAlbum(const QString &value);
    void setGenre(const QString &value);
    void setYear(int value);
    // A track field that holds a total beside the number keeps it.
    void setTrack(int value);

    void setAlbumArtist(const QString &value) { setCustomField(AlbumArtistField, value); }
    void setArtist2(const QString &value) { setCustomField(Artist2Field, value); }
    void setArtist3(const QString &value) { setCustomField(Artist3Field, value); }
    void setArtist4(const QString &value) { setCustomField(Artist4Field, value); }
    void setInstrument1(const QString &value) { setCustomField(Instrument1Field, value); }
    void setInstrument2(const QString &value) { setCustomField(Instrument2Field, value); }
    void setInstrument3(const QString &value) { setCustomField(Instrument3Field, value); }
    void setInstrument4(const QString &value) { setCustomField(Instrument4Field, value); }
    void setSubGenre(const QString &value) { setCustomField(SubGenreField, value); }
    void setConductor(const QString &value) { setCustomField(ConductorField, value); }
    void setComposer(const QString &value) { setCustomField(ComposerField, value); }
    void setOrchestra(const QString &value) { setCustomField(OrchestraField, value); }
    void setTracksTotal(int value) { setCustomField(TracksTotalField, QString::number(value)); }
    void setDiscsTotal(int value) { setCustomField(DiscsTotalField, QString::number(value)); }
    void setDiscNumber(int value) { setCustomField(DiscNumberField, QString::number(value)); }
    void setGrouping(const QString &value) { setCustomField(GroupingField, value); }
    void setCompilation(bool value)
    {
        setCustomField(CompilationField, value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void setGapless(bool value)
    {
        setCustomField(GaplessField, value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Writes the field in the form of the file's own tag format; formats
    // without a place for it (Ogg Vorbis, WavPack) get nothing. A total or
    // disc number above 0 also goes into the fields the file already keeps
    // it in ("TRACKNUMBER=1/11", "TRACKTOTAL", MP4's "trkn" and "disk").
    void setCustomField(int index, const QString &value);

    // What save() does about a save that fails part-way.
    enum class SaveGuard {
        // A copy of the file made first puts it back as it was.
        RestoreOnFailure,
        // The file is a scratch copy that the caller throws away when the
        // save fails (the tag write-back's, whose original is untouched):
        // no second copy is made, and a failed save leaves it as it is.
        ScratchCopy,
    };

    // The result of embedTrackInfo and writeChanges when the album's cover
    // was due and cannot be embedded (too large for the format's picture
    // block, no image): the file keeps its pictures; the other fields due
    // are written.
    static constexpr int coverNotEmbedded = -11;

    // The results of save(), embedTrackInfo and writeChanges for a WAV file
    // that our writer does not understand from its first byte to its last
    // and so leaves as it is: not a well-formed RIFF/WAVE (a chunk id that
    // is not plain text too); bytes after its RIFF chunk that are neither
    // chunks nor an ID3v1 tag, as a recording whose header was last written
    // before its end has; over 4 GiB, whose sizes wrapped.
    static constexpr int wavNotWellFormed = -12;
    static constexpr int wavAudioPastSizes = -13;
    static constexpr int wavTooLarge = -14;
    // The results of save(), embedTrackInfo and writeChanges for a file that
    // is not saved: its content is of no format the tag library knows,
    // though its name says one (written in that format's form, it was
    // damaged); its sizes run past its end, as in a damaged MP4 file whose
    // save the tag library padded to a gigabyte; the tag library refused
    // the save without a write failing; or the save would have grown it far
    // past what was written into it.
    static constexpr int contentUnknown = -15;
    static constexpr int sizesPastEnd = -16;
    static constexpr int saveRefused = -17;
    static constexpr int grewTooMuch = -18;
    // The problem line of the write-back's report for one of those results,
    // with %1 for the file's path; empty for any other result.
    static QString refusalLine(int result);

    // 0 when saved; -1 when the tags could not be written, -2 when a WAV
    // file's INFO list could not be, or a result above for a file not
    // written. On failure the file is put back as it was before the save,
    // unless it is a scratch copy.
    int save(SaveGuard guard = SaveGuard::RestoreOnFailure);

    // What a reader of the file learns from it now, for comparing a saved
    // copy with the file it was saved from.
    ZelTagReading reading();

    // Writes the fields of one track's record that are due (flags of
    // ZelTagFields) into its file, as ZelTagChanges plans them: only what the
    // file does not read as yet, every other tag and picture kept. The result
    // of save() (0 also when nothing had to be written, and then the file is
    // not touched), -10 when the file does not open, or coverNotEmbedded.
    static int embedTrackInfo(const ZelFullTrackInfo &info, quint32 fields = ZelTagFields::Everything);
    // Makes the planned changes in the file at path and saves it; 0 without
    // touching the file when there are none, -10 when it does not open, the
    // result of save(), or coverNotEmbedded once the other changes are saved
    // (the file is not touched when there are none).
    static int writeChanges(
        const QString &path, const ZelTagChanges &changes, SaveGuard guard = SaveGuard::RestoreOnFailure);
    // The same for the tag write-back, whose changes go into a staging copy
    // of the file at path that it renames over the file once filled: a file
    // that is written in place is copied and the copy written; a WAV file,
    // which our writer makes anew, is read once and made anew in the copy.
    // The copy is filled only when something was written.
    static int writeChanges(const QString &path, const ZelTagChanges &changes, ZelStagingCopy &copy);

    // Takes the embedded picture as the album's cover file and records it:
    // the file's front cover, else its first picture that is no back cover,
    // else its first; a WAV file's INFO picture counts as its front cover.
    // 0 on success or when nothing had to be done; -1 not open; -2 a FLAC
    // file without pictures or an MP4 or ASF file without a tag; -3 no ID3v2
    // tag in a file of another kind; -4 an album without id; -6 no picture.
    // The database (the calling thread's connection) may be null when only
    // probing.
    int extractImage(const ZelAlbum &album, const ZelArtist &albumArtist, ZelMediaDb *db,
        ImageAction action = ImageAction::Store);
    // The embedded picture extractImage would store (the same choice among
    // several), or nothing; nothing is logged.
    QByteArray embeddedPicture();
    // A cover made ahead from embedded picture bytes: extractImage stores it
    // instead of decoding the picture again when it finds the same bytes.
    void setPreparedPicture(const QByteArray &source, const PreparedCover &prepared);
    // The larger side of the picture the last extractImage stored as the
    // album's cover file when it placed the preview and the device bitmap
    // made from it as well; 0 when it placed fewer or none.
    int placedCoverSide() const;

    // Embeds the album's cover file into the tag (saved with save()) as its
    // front cover, before the pictures kept; a WAV file takes it into its
    // INFO list too. 0 when done or when the file has no tag to take it; -1
    // not open or an MP4 or ASF file without a tag; -2 no cover file; -3 the
    // cover is no image; -4 the cover is too large for the file's format (the
    // file keeps its pictures).
    int insertImage(const ZelAlbum &album, const ZelArtist &albumArtist);
    // Whether insertImage has a place for a picture in this file: Ogg,
    // Opus, Speex, WavPack, APE and Musepack files, and MP3 files without an
    // ID3v2 tag, take none here.
    bool canEmbedPicture() const;
    // Whether setCustomField has a place for the custom fields in this file.
    bool canHoldCustomFields() const;
    // Writes picture bytes (any image format) as the cover file of the record
    // (PNG) and stores the record with its previews; always 0.
    int storeExtractedImage(ZelCoverArt &cover, const ZelAlbum &album, const ZelArtist &albumArtist,
        const QByteArray &picture, ZelMediaDb &db);

private:
    // Makes the changes and saves them: writeChanges's result.
    int applyAndSave(const ZelTagChanges &changes, SaveGuard guard);

    enum class LogLines {
        All,
        None,
    };
    // The embedded picture's bytes: 0, or extractImage's error result.
    int findPicture(ImageAction action, LogLines logLines, QByteArray &picture);

    struct Private;
    std::unique_ptr<Private> d;
};

#endif // ZELTAG_H
