/*
 * Turns the row a query or cursor stands on into a record, value by value, by column position.
 * Small overloaded helpers hide whether the row comes from a QSqlQuery or a ZelRowCursor, so the
 * track and link-table templates are written once for both. The public readers call those
 * templates or read a QSqlQuery directly, and give a default record when there is no row. No state
 * is kept between calls, but the positions must match the order of the selected columns.
 */
#include "zelrowreaders.h"

#include "zelrowcursor.h"
#include "zelsecretbox.h"
#include "zelstoreddatetime.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// A query just executed is active but stands before its first row, so the caller has to move it
// before a reader gives anything but defaults.
bool onRow(const QSqlQuery &query)
{
    return query.isActive() && query.isValid();
}

bool onRow(const ZelRowCursor &row)
{
    return row.isValid();
}

qint64 int64At(const QSqlQuery &query, int position)
{
    return query.value(position).toLongLong();
}

qint64 int64At(const ZelRowCursor &row, int position)
{
    return row.int64At(position);
}

// Tells NULL from a stored 0, which int64At cannot: it gives 0 for both.
bool nullAt(const QSqlQuery &query, int position)
{
    return query.isNull(position);
}

bool nullAt(const ZelRowCursor &row, int position)
{
    return row.isNull(position);
}

// The unsigned 32-bit fields keep the low 32 bits of what is stored.
template <typename Row> quint32 uint32At(const Row &row, int position)
{
    // The step through quint64 wraps negative numbers instead of refusing them: -1 becomes
    // 4294967295, and 4294967297 becomes 1.
    return quint32(quint64(int64At(row, position)));
}

// Has no cursor overload because the records read through a cursor, tracks and link rows, take no
// signed 32-bit value.
qint32 int32At(const QSqlQuery &query, int position)
{
    return query.value(position).toInt();
}

// Any number but 0 is true, so 2 and -1 are too; NULL reads as false.
template <typename Row> bool flagAt(const Row &row, int position)
{
    return int64At(row, position) != 0;
}

QString textAt(const QSqlQuery &query, int position)
{
    return query.value(position).toString();
}

QString textAt(const ZelRowCursor &row, int position)
{
    return row.textAt(position);
}

// The type is checked because a date-time may arrive as text, which needs the stored-format
// parser; a value of another type is left to QVariant's own conversion.
QDateTime dateTimeAt(const QSqlQuery &query, int position)
{
    const QVariant value = query.value(position);
    if (value.typeId() == QMetaType::QString)
        return zelStoredDateTime(value.toString());
    return value.toDateTime();
}

// Parses the UTF-8 bytes where they stand, which spares a QString for each value that succeeds.
// What that parser declines goes to zelStoredDateTime, the function the QSqlQuery overload uses
// for text.
QDateTime dateTimeAt(const ZelRowCursor &row, int position)
{
    // utf8At() is empty for NULL and for an empty text alike, so NULL is settled first.
    if (row.isNull(position))
        return QDateTime();
    QDateTime parsed;
    if (zelParseStoredDateTime(row.utf8At(position), parsed))
        return parsed;
    return zelStoredDateTime(row.textAt(position));
}

// Serves the records made of just an id and a name, in that order. T needs a default constructor
// and the fields id and Name.
template <typename T> T readIdName(const QSqlQuery &query)
{
    T record;
    if (!onRow(query))
        return record;
    record.id = int64At(query, 0);
    record.Name = textAt(query, 1);
    return record;
}

// One mapping for both row kinds, so a track read in bulk and one read through a query cannot
// differ in column order. Positions 0 to 17 follow trackColumns(): a column moved there must move
// here too.
template <typename Row> ZelTrack trackFrom(const Row &query)
{
    ZelTrack track;
    if (!onRow(query))
        return track;
    track.id = int64At(query, 0);
    track.idLibrary = int64At(query, 1);
    // A NULL album id becomes -1; int64At alone would turn it into 0.
    track.idAlbum = nullAt(query, 2) ? -1 : int64At(query, 2);
    track.FileName = textAt(query, 3);
    track.FilePath = textAt(query, 4);
    track.Title = textAt(query, 5);
    track.Added = dateTimeAt(query, 6);
    track.Duration = uint32At(query, 7);
    // Sizes are stored as 64-bit numbers: files above 4 GiB keep their size.
    track.Size = int64At(query, 8);
    track.TrackNumber = uint32At(query, 9);
    track.DiscNumber = uint32At(query, 10);
    track.BPM = uint32At(query, 11);
    track.SampleRate = uint32At(query, 12);
    track.BitsPerSample = uint32At(query, 13);
    track.Active = flagAt(query, 14);
    track.Deleted = flagAt(query, 15);
    track.NeedToUpdate = flagAt(query, 16);
    track.Modified = dateTimeAt(query, 17);
    return track;
}

// The row (7, 42) gives idOwner 7 and idLinked 42; with "select *", the table's own column order
// decides which is which.
template <typename Row> ZelLinkTable linkTableFrom(const Row &query)
{
    ZelLinkTable link;
    if (!onRow(query))
        return link;
    link.idOwner = int64At(query, 0);
    link.idLinked = int64At(query, 1);
    return link;
}

// An empty slot differs from a missing row: (5, 9, NULL, NULL, NULL) gives id1 9 and 0 in the
// other slots, while no row leaves -1 everywhere.
template <typename Row> ZelMultyLinkTable multyLinkTableFrom(const Row &query)
{
    ZelMultyLinkTable link;
    if (!onRow(query))
        return link;
    link.idTrack = int64At(query, 0);
    link.id1 = int64At(query, 1);
    link.id2 = int64At(query, 2);
    link.id3 = int64At(query, 3);
    link.id4 = int64At(query, 4);
    return link;
}

} // namespace

ZelTrack readTrack(const QSqlQuery &query)
{
    return trackFrom(query);
}

ZelTrack readTrack(const ZelRowCursor &row)
{
    return trackFrom(row);
}

// Position 4 is selected but not read, and the later positions still count it.
ZelAlbum readAlbum(const QSqlQuery &query)
{
    ZelAlbum album;
    if (!onRow(query))
        return album;
    album.id = int64At(query, 0);
    album.idLibrary = int64At(query, 1);
    album.Name = textAt(query, 2);
    album.Path = textAt(query, 3);
    // Position 4 is the template.
    album.ReleaseDate = dateTimeAt(query, 5);
    album.TracksTotal = uint32At(query, 6);
    album.DiscsTotal = uint32At(query, 7);
    album.Year = uint32At(query, 8);
    album.Compilation = flagAt(query, 9);
    album.Gapless = uint32At(query, 10);
    return album;
}

// Position 0 is not read; positions 1 and 2 go to the constructor in that order.
ZelPlaylistEntry readPlaylistEntry(const QSqlQuery &query)
{
    if (!onRow(query))
        return ZelPlaylistEntry();
    return ZelPlaylistEntry(int32At(query, 1), int64At(query, 2));
}

ZelLibrary readLibrary(const QSqlQuery &query)
{
    ZelLibrary library;
    if (!onRow(query))
        return library;
    library.id = int64At(query, 0);
    library.Name = textAt(query, 1);
    library.Path = textAt(query, 2);
    library.Active = flagAt(query, 3);
    library.Deleted = flagAt(query, 4);
    return library;
}

// A NULL parent gives 0 here, not -1 as a track's NULL album does.
ZelGenre readGenre(const QSqlQuery &query)
{
    ZelGenre genre;
    if (!onRow(query))
        return genre;
    genre.id = int64At(query, 0);
    genre.Name = textAt(query, 1);
    // Position 2 is the template.
    genre.idParent = int64At(query, 3);
    return genre;
}

ZelArtist readArtist(const QSqlQuery &query)
{
    return readIdName<ZelArtist>(query);
}

ZelComposer readComposer(const QSqlQuery &query)
{
    return readIdName<ZelComposer>(query);
}

ZelGrouping readGrouping(const QSqlQuery &query)
{
    return readIdName<ZelGrouping>(query);
}

ZelConductor readConductor(const QSqlQuery &query)
{
    return readIdName<ZelConductor>(query);
}

ZelOrchestra readOrchestra(const QSqlQuery &query)
{
    return readIdName<ZelOrchestra>(query);
}

ZelInstrument readInstrument(const QSqlQuery &query)
{
    return readIdName<ZelInstrument>(query);
}

ZelCoverArt readCoverArt(const QSqlQuery &query)
{
    ZelCoverArt cover;
    if (!onRow(query))
        return cover;
    cover.id = int64At(query, 0);
    cover.FileName = textAt(query, 1);
    cover.scaledFileName = textAt(query, 2);
    cover.BmpFileName = textAt(query, 3);
    cover.idAlbum = int64At(query, 4);
    cover.maxAxisResolution = int32At(query, 5);
    return cover;
}

ZelPlaylist readPlaylist(const QSqlQuery &query)
{
    ZelPlaylist playlist;
    if (!onRow(query))
        return playlist;
    playlist.id = int64At(query, 0);
    playlist.Name = textAt(query, 1);
    playlist.FileName = textAt(query, 2);
    return playlist;
}

ZelRadio readRadio(const QSqlQuery &query)
{
    ZelRadio radio;
    if (!onRow(query))
        return radio;
    radio.id = int64At(query, 0);
    radio.Title = textAt(query, 1);
    radio.Url = textAt(query, 2);
    radio.genre.id = int64At(query, 3);
    radio.Autopopulated = flagAt(query, 4);
    return radio;
}

ZelRadioInfo readRadioInfo(const QSqlQuery &query)
{
    ZelRadioInfo info;
    if (!onRow(query))
        return info;
    info.idRadio = int64At(query, 0);
    info.MediaFormat = textAt(query, 1);
    info.SampleRate = int32At(query, 2);
    info.Channels = int32At(query, 3);
    // Read as a double, so a fraction such as 127.5 is not rounded away as int32At would do.
    info.Bitrate = query.value(4).toDouble();
    info.Name = textAt(query, 5);
    info.Description = textAt(query, 6);
    info.Genre = textAt(query, 7);
    info.Server = textAt(query, 8);
    info.Url = textAt(query, 9);
    return info;
}

ZelNetworkShare readNetworkShare(const QSqlQuery &query)
{
    ZelNetworkShare share;
    if (!onRow(query))
        return share;
    share.idLibrary = int64At(query, 0);
    share.shareType = int32At(query, 1);
    share.machine = textAt(query, 2);
    share.resource = textAt(query, 3);
    // "music//flac/" gives the two folders music and flac, and an empty text gives an empty list,
    // not one blank folder.
    share.path = textAt(query, 4).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString stored = textAt(query, 6);
    QString password;
    // Keeping the stored form is what makes passwordUnreadable() true and lets a later store write
    // it back unchanged.
    if (!ZelSecretBox::open(stored, password))
        share.sealedPassword = stored;
    share.auth = ZelAuthToken(textAt(query, 5), password);
    return share;
}

ZelLinkTable readLinkTable(const QSqlQuery &query)
{
    return linkTableFrom(query);
}

ZelLinkTable readLinkTable(const ZelRowCursor &row)
{
    return linkTableFrom(row);
}

ZelMultyLinkTable readMultyLinkTable(const QSqlQuery &query)
{
    return multyLinkTableFrom(query);
}

ZelMultyLinkTable readMultyLinkTable(const ZelRowCursor &row)
{
    return multyLinkTableFrom(row);
}

// -1 means no row; a NULL in the first column still gives 0.
qint64 readId(const QSqlQuery &query)
{
    return onRow(query) ? int64At(query, 0) : -1;
}
