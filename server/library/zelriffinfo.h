#ifndef ZELRIFFINFO_H
#define ZELRIFFINFO_H

#include "zelcoverfiles.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

// The tag of a WAV file kept in its RIFF "LIST" chunk of type "INFO": the
// standard INFO texts, our own sub-chunks for the custom fields, and "DVIM",
// the album's cover picture.
//
// Reading and rewriting go by one walk of the file's chunks, the RIFF
// chunk's and those after it. Reading is tolerant (a cut file gives what was
// read before the cut). A rewrite changes only what was set since reading:
// the sub-chunks of a field set take the new text where they stand, in every
// INFO list (or go, when it is empty), a field the file's first list lacks
// is added at its end, and every other sub-chunk, chunk and byte of the file
// stays as it was, ours or another program's, up to its last byte. It refuses any file it does not understand from its first byte
// to its last, and replaces the original only once the whole copy has been
// written.
class ZelRiffInfo
{
public:
    enum Field {
        Title,
        Genre,
        Artist,
        TrackText,
        YearText,
        Album,
        Composer,
        Grouping,
        Compilation,
        TracksTotal,
        DiscNumber,
        DiscsTotal,
        Gapless,
        AlbumArtist,
        Artist2,
        Artist3,
        Artist4,
        Instrument1,
        Instrument2,
        Instrument3,
        Instrument4,
        SubGenre,
        Conductor,
        Orchestra,
        FieldCount
    };

    explicit ZelRiffInfo(const QString &path);
    ~ZelRiffInfo();

    ZelRiffInfo(const ZelRiffInfo &) = delete;
    ZelRiffInfo &operator=(const ZelRiffInfo &) = delete;

    // 0 after reading, -1 when the file does not open for reading. What
    // was set before counts as read.
    int read();
    // Whether the file read has an INFO list, in its RIFF chunk or after it.
    bool hasInfoList() const { return m_hasInfoList; }
    // Whether the file read has an ID3 chunk, and where it starts (its
    // header), -1 for none: the first one, in the RIFF chunk or after it,
    // found by the walk a save goes by, which is the chunk the save writes
    // into. The tag library's own walk may miss it (it takes the first byte
    // of a chunk after odd data without a pad byte for the pad).
    bool hasId3Chunk() const { return m_id3ChunkAt >= 0; }
    qint64 id3ChunkOffset() const { return m_id3ChunkAt; }

    // The samples the file read holds, as players play them: where its
    // first "data" chunk's data starts (-1 for none) and how many bytes of
    // it they play (a data size of 0, as a recorder that never finished its
    // header leaves, or one past the end runs to the end of the file); with
    // a "fmt " chunk, their rate, sample size and length.
    struct Audio
    {
        qint64 offset = -1;
        qint64 bytes = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        qint64 lengthMs = 0;
    };
    Audio audio() const { return m_audio; }
    // What writeFile returns for a file it does not write, the file left as
    // it is.
    static constexpr int notWellFormed = -2;
    // Bytes after the RIFF chunk that are neither chunks nor an ID3v1 tag
    // (nor a few zero bytes, fewer than a chunk header or a sample frame):
    // samples past the sizes its header states, as a recording whose header
    // was last written before its end has.
    static constexpr int audioPastSizes = -3;
    // Over 4 GiB, more than the sizes of a RIFF file can state (they wrapped),
    // or would be once written.
    static constexpr int tooLarge = -4;

    // 0 after writing what was set since reading into the file, or when
    // nothing was (the file is then not touched); -1 when the file does not
    // open or the copy cannot be written; notWellFormed, audioPastSizes or
    // tooLarge for a file not understood from its first byte to its last.
    // Chunks after the RIFF chunk and an ID3v1 tag or zero bytes at the end
    // are kept; an ID3 chunk or an INFO list among them is the file's, and
    // one changed becomes part of the RIFF chunk with the chunks before it
    // (never those after it). New items go into the file's first INFO list.
    // The file is unchanged unless 0 is returned.
    // With into given, the file made anew is written into that file (an
    // existing one, truncated) and the source is left as it is. written, when
    // given, tells whether anything was written.
    int writeFile(const QString &into = QString(), bool *written = nullptr);
    // True when a field, the picture or the ID3 chunk was set to something
    // other than the file holds.
    bool hasChanges() const;

    // Writes the file's "DVIM" picture as the album's cover. Nothing is
    // written when the file had no picture or its bytes are not an image, so
    // a broken picture never replaces a good cover. True when written.
    bool saveCoverPicture() const;

    QString text(Field field) const { return m_fields[field]; }
    // A text the field does not hold already is written at the next
    // writeFile; an empty one removes the field's sub-chunks.
    void setText(Field field, const QString &value);
    QByteArray picture() const { return m_picture; }
    // The "DVIM" picture written at the next writeFile; empty bytes remove it.
    void setPicture(const QByteArray &picture);
    // The data of the file's ID3 chunk at the next writeFile (a rendered
    // ID3v2 tag), in the chunk's place; empty bytes remove the chunk. A file
    // without one gets none.
    void setId3Chunk(const QByteArray &tag);

    QString title() const { return m_fields[Title]; }
    QString genre() const { return m_fields[Genre]; }
    QString artist() const { return m_fields[Artist]; }
    QString album() const { return m_fields[Album]; }
    QString subGenre() const { return m_fields[SubGenre]; }
    QString artist2() const { return m_fields[Artist2]; }
    QString artist3() const { return m_fields[Artist3]; }
    QString artist4() const { return m_fields[Artist4]; }
    QString instrument1() const { return m_fields[Instrument1]; }
    QString instrument2() const { return m_fields[Instrument2]; }
    QString instrument3() const { return m_fields[Instrument3]; }
    QString instrument4() const { return m_fields[Instrument4]; }
    QString conductor() const { return m_fields[Conductor]; }
    QString orchestra() const { return m_fields[Orchestra]; }
    // The album artist, or the artist when there is none.
    QString albumArtist() const;
    // The number before the last "/" of the track text ("3/12" gives 3), or
    // the whole text's; 0 for no number. A file without our track items
    // ("TRCK", "ITRK") takes the text of its "IPRT" item, where ffmpeg and
    // the tag library keep the number; a track text set is written into all
    // three, where the file has them.
    int track() const;
    // The date's leading digits: "2005-03-14" is 2005.
    int year() const;
    int tracksTotal() const { return number(TracksTotal); }
    int discNumber() const { return number(DiscNumber); }
    int discsTotal() const { return number(DiscsTotal); }
    bool compilation() const { return number(Compilation) != 0; }
    bool gapless() const { return number(Gapless) != 0; }

    void setTitle(const QString &value) { setText(Title, value); }
    void setGenre(const QString &value) { setText(Genre, value); }
    void setArtist(const QString &value) { setText(Artist, value); }
    void setAlbum(const QString &value) { setText(Album, value); }
    void setComposer(const QString &value) { setText(Composer, value); }
    void setGrouping(const QString &value) { setText(Grouping, value); }
    void setAlbumArtist(const QString &value) { setText(AlbumArtist, value); }
    void setArtist2(const QString &value) { setText(Artist2, value); }
    void setArtist3(const QString &value) { setText(Artist3, value); }
    void setArtist4(const QString &value) { setText(Artist4, value); }
    void setInstrument1(const QString &value) { setText(Instrument1, value); }
    void setInstrument2(const QString &value) { setText(Instrument2, value); }
    void setInstrument3(const QString &value) { setText(Instrument3, value); }
    void setInstrument4(const QString &value) { setText(Instrument4, value); }
    void setSubGenre(const QString &value) { setText(SubGenre, value); }
    void setConductor(const QString &value) { setText(Conductor, value); }
    void setOrchestra(const QString &value) { setText(Orchestra, value); }
    // The numbers and flags change only a text that reads otherwise: a full
    // date of the same year, or a track number with its total ("3/12"),
    // stays as it is. A new track number keeps the total; 0 (or false)
    // removes the field, as no value.
    void setTrack(int value);
    void setYear(int value);
    void setTracksTotal(int value) { setNumber(TracksTotal, value); }
    void setDiscNumber(int value) { setNumber(DiscNumber, value); }
    void setDiscsTotal(int value) { setNumber(DiscsTotal, value); }
    void setCompilation(bool value) { setFlag(Compilation, value); }
    void setGapless(bool value) { setFlag(Gapless, value); }

private:
    struct Edit;

    int number(Field field) const;
    void setNumber(Field field, int value);
    void setFlag(Field field, bool value);
    QString coverFile(CoverFolder folder) const;
    void readInfoList(qint64 begin, qint64 end);
    void readInfoChunk(const QByteArray &id, const QByteArray &data);
    bool editInfoList(qint64 offset, qint64 length, bool padPresent, bool first, Edit &edit, bool *changed);
    void appendNewTexts(Edit &list, QSet<QByteArray> &present) const;
    void appendNewPicture(Edit &list, QSet<QByteArray> &present) const;
    void appendNewItems(Edit &list) const;

    QFile m_source;
    std::array<QString, FieldCount> m_fields;
    std::array<bool, FieldCount> m_changed {};
    QByteArray m_picture;
    // The text of the "IPRT" item, while reading.
    QString m_partText;
    bool m_pictureChanged = false;
    std::optional<QByteArray> m_id3Chunk;
    bool m_hasInfoList = false;
    qint64 m_id3ChunkAt = -1;
    Audio m_audio;
};

#endif // ZELRIFFINFO_H
