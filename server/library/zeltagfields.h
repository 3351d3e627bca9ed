#ifndef ZELTAGFIELDS_H
#define ZELTAGFIELDS_H

#include <QString>
#include <QStringList>

class ZelFullTrackInfo;

// The parts of a music file's tags that the tag write-back writes, as flags
// of a track's write-back mark (ZelMediaDb::markTrackForWriteBack): only the
// fields due are written into the file, every other tag and picture stays as
// the file has it.
class ZelTagFields
{
public:
    enum Field : quint32 {
        // Every field below (the mark of older files and of markers that
        // name none).
        Everything = 0x1,
        Title = 0x2,
        Artists = 0x4,
        AlbumArtist = 0x8,
        Album = 0x10,
        Year = 0x20,
        TrackNumber = 0x40,
        DiscNumber = 0x80,
        TracksTotal = 0x100,
        DiscsTotal = 0x200,
        // The genre and the sub-genre.
        Genre = 0x400,
        Composer = 0x800,
        Conductor = 0x1000,
        Orchestra = 0x2000,
        Grouping = 0x4000,
        Compilation = 0x8000,
        Gapless = 0x10000,
        Instruments = 0x20000,
        // The album's cover picture.
        Cover = 0x40000,
        AllFields = 0x7FFFE,
    };

    // The fields whose values differ between two readings of one track's
    // record: what an edit changed in the file's tags. The cover is not
    // among them: a new cover marks its tracks itself.
    static quint32 changed(const ZelFullTrackInfo &before, const ZelFullTrackInfo &after);
    // The fields that name an entry of a list editor's kind ("artist",
    // "genre", ...); 0 for an unknown kind.
    static quint32 ofListKind(const QString &kind);
    // Everything as every single field.
    static quint32 expanded(quint32 fields);

    // The names a record's lists give, in order, without empty ones.
    static QStringList artistNames(const ZelFullTrackInfo &info);
    static QStringList genreNames(const ZelFullTrackInfo &info);
    static QStringList instrumentNames(const ZelFullTrackInfo &info);
};

#endif // ZELTAGFIELDS_H
