/*
 * Works out which tag fields of a track are due for writing, as a bit mask, and gives the name
 * lists behind the multi-valued ones. Two records are compared field by field, or a list editor's
 * kind is mapped straight to its bits; either way the results can be OR-ed together. A mask may
 * hold the Everything bit instead of single fields, so it goes through the expansion before single
 * bits are tested. Nothing here keeps state or touches a file.
 */
#include "zeltagfields.h"

#include "zelfulltrackinfo.h"
#include "zelmediadb.h"

// The database keeps these two flags of the marks itself (old marks, and the
// upgrade's cover marks).
static_assert(ZelTagFields::Everything == ZelMediaDb::writeBackEverything);
static_assert(ZelTagFields::Cover == ZelMediaDb::writeBackCover);

namespace {

template <typename Record> QStringList names(const QList<Record> &records)
{
    QStringList list;
    for (const Record &record : records) {
        // Entries without a name vanish here, so a list of "A", "" and "B" compares equal to "A"
        // and "B".
        if (!record.Name.isEmpty())
            list.append(record.Name);
    }
    return list;
}

bool albumGapless(const ZelAlbum &album)
{
    // Only the album's own mark goes into its files; the other bits carry
    // the server's global switch.
    return (album.Gapless & ZelAlbum::gfAlbumMask) != 0;
}

} // namespace

QStringList ZelTagFields::artistNames(const ZelFullTrackInfo &info)
{
    return names(info.artists);
}

QStringList ZelTagFields::genreNames(const ZelFullTrackInfo &info)
{
    return names(info.genres);
}

QStringList ZelTagFields::instrumentNames(const ZelFullTrackInfo &info)
{
    return names(info.instruments);
}

// Each differing value sets its own bit: a new title and a new year give 0x2 | 0x20 = 0x22, and
// equal records give 0.
quint32 ZelTagFields::changed(const ZelFullTrackInfo &before, const ZelFullTrackInfo &after)
{
    quint32 fields = 0;
    const auto differ = [&fields](bool different, Field field) {
        if (different)
            fields |= field;
    };
    differ(before.track.Title != after.track.Title, Title);
    // Lists compare in order, so the same artists in another order count as a change.
    differ(artistNames(before) != artistNames(after), Artists);
    differ(before.albumArtist.Name != after.albumArtist.Name, AlbumArtist);
    differ(before.album.Name != after.album.Name, Album);
    differ(before.album.Year != after.album.Year, Year);
    differ(before.track.TrackNumber != after.track.TrackNumber, TrackNumber);
    differ(before.track.DiscNumber != after.track.DiscNumber, DiscNumber);
    differ(before.album.TracksTotal != after.album.TracksTotal, TracksTotal);
    differ(before.album.DiscsTotal != after.album.DiscsTotal, DiscsTotal);
    differ(genreNames(before) != genreNames(after), Genre);
    differ(before.composer.Name != after.composer.Name, Composer);
    differ(before.conductor.Name != after.conductor.Name, Conductor);
    differ(before.orchestra.Name != after.orchestra.Name, Orchestra);
    differ(before.grouping.Name != after.grouping.Name, Grouping);
    differ(before.album.Compilation != after.album.Compilation, Compilation);
    // Compared as booleans, so a difference in the other Gapless bits alone marks nothing.
    differ(albumGapless(before.album) != albumGapless(after.album), Gapless);
    differ(instrumentNames(before) != instrumentNames(after), Instruments);
    return fields;
}

// Kinds match exactly, including case.
quint32 ZelTagFields::ofListKind(const QString &kind)
{
    // An artist is named by the artist fields and, as the album artist of
    // the album, by every file of it.
    if (kind == QLatin1String("artist"))
        return Artists | AlbumArtist;
    if (kind == QLatin1String("composer"))
        return Composer;
    if (kind == QLatin1String("grouping"))
        return Grouping;
    if (kind == QLatin1String("conductor"))
        return Conductor;
    if (kind == QLatin1String("orchestra"))
        return Orchestra;
    if (kind == QLatin1String("instrument"))
        return Instruments;
    if (kind == QLatin1String("genre"))
        return Genre;
    return 0;
}

// The result never holds the Everything bit, and bits outside AllFields are dropped: 0x1 becomes
// 0x7FFFE, 0x80004 becomes 0x4.
quint32 ZelTagFields::expanded(quint32 fields)
{
    return (fields & Everything) ? quint32(AllFields) : (fields & AllFields);
}
