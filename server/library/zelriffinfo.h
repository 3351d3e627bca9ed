#ifndef ZELRIFFINFO_H
#define ZELRIFFINFO_H

#include "zelcoverfiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>

// The tag of a WAV file kept in its RIFF "LIST" chunk of type "INFO": the
// standard INFO texts, our own sub-chunks for the custom fields, and "DVIM",
// the album's cover picture.
//
// Reading is tolerant (a cut file gives what was read before the cut); a
// rewrite refuses any file that is not a well-formed RIFF/WAVE, and replaces
// the original only once the whole copy has been written.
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

    // 0 after reading, -1 when the file does not open for reading.
    int read();
    // 0 after rewriting the file with the fields as they stand now; -1 when
    // the file does not open or the copy cannot be written; -2 when the file
    // is not a well-formed RIFF/WAVE. The file is unchanged unless 0 is
    // returned.
    int writeFile();

    // The album's cover file as it stands in the covers folder, written as
    // "DVIM"; empty when there is none.
    QByteArray coverPicture() const;
    // Writes the file's "DVIM" picture as the album's cover. Nothing is
    // written when the file had no picture or its bytes are not an image, so
    // a broken picture never replaces a good cover. True when written.
    bool saveCoverPicture() const;

    QString text(Field field) const { return m_fields[field]; }
    void setText(Field field, const QString &value) { m_fields[field] = value; }
    QByteArray picture() const { return m_picture; }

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
    // the whole text's; 0 for no number.
    int track() const;
    int year() const { return number(YearText); }
    int tracksTotal() const { return number(TracksTotal); }
    int discNumber() const { return number(DiscNumber); }
    int discsTotal() const { return number(DiscsTotal); }
    bool compilation() const { return number(Compilation) != 0; }
    bool gapless() const { return number(Gapless) != 0; }

    void setTitle(const QString &value) { m_fields[Title] = value; }
    void setGenre(const QString &value) { m_fields[Genre] = value; }
    void setArtist(const QString &value) { m_fields[Artist] = value; }
    void setAlbum(const QString &value) { m_fields[Album] = value; }
    void setComposer(const QString &value) { m_fields[Composer] = value; }
    void setGrouping(const QString &value) { m_fields[Grouping] = value; }
    void setAlbumArtist(const QString &value) { m_fields[AlbumArtist] = value; }
    void setArtist2(const QString &value) { m_fields[Artist2] = value; }
    void setArtist3(const QString &value) { m_fields[Artist3] = value; }
    void setArtist4(const QString &value) { m_fields[Artist4] = value; }
    void setInstrument1(const QString &value) { m_fields[Instrument1] = value; }
    void setInstrument2(const QString &value) { m_fields[Instrument2] = value; }
    void setInstrument3(const QString &value) { m_fields[Instrument3] = value; }
    void setInstrument4(const QString &value) { m_fields[Instrument4] = value; }
    void setSubGenre(const QString &value) { m_fields[SubGenre] = value; }
    void setConductor(const QString &value) { m_fields[Conductor] = value; }
    void setOrchestra(const QString &value) { m_fields[Orchestra] = value; }
    void setTrack(int value) { m_fields[TrackText] = QString::number(value); }
    void setYear(int value) { m_fields[YearText] = QString::number(value); }
    void setTracksTotal(int value) { m_fields[TracksTotal] = QString::number(value); }
    void setDiscNumber(int value) { m_fields[DiscNumber] = QString::number(value); }
    void setDiscsTotal(int value) { m_fields[DiscsTotal] = QString::number(value); }
    void setCompilation(bool value)
    {
        m_fields[Compilation] = value ? QStringLiteral("1") : QStringLiteral("0");
    }
    void setGapless(bool value) { m_fields[Gapless] = value ? QStringLiteral("1") : QStringLiteral("0"); }

private:
    int number(Field field) const;
    QString coverFile(CoverFolder folder) const;
    void readInfoList(qint64 begin, qint64 end);
    void readInfoChunk(const QByteArray &id, const QByteArray &data);
    QByteArray newInfoList() const;

    QFile m_source;
    std::array<QString, FieldCount> m_fields;
    QByteArray m_picture;
};

#endif // ZELRIFFINFO_H
