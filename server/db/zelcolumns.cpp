/*
 * Supplies the fixed column part of select statements, one list per record type, without the
 * select or from around it. Every column is written with its table's real name, so a statement
 * that uses a list must have that table in its from clause under that name, not under an alias.
 * Apart from the exceptions below, aliases carry a prefix for their type, which lets the lists of
 * joined tables stand side by side in one statement. The functions share no state and can be
 * called in any order.
 */
#include "zelcolumns.h"

// Peculiarities other statements rely on: the track list ends with a blank;
// the album list has no blank before Album.Gapless and gives Album.idLibrary
// the alias libraryId (no statement selects albums and libraries together);
// CoverArt.maxAxisResolution keeps its own name as alias. The Template
// columns are selected for the statements that filter on them; no reader
// takes them.

QString trackColumns()
{
    // The compiler joins adjacent literals with nothing between them, so each piece must bring its
    // own comma and blank. Values are counted from 0: id is 0, Title 5, Added 6 and Modified 17. A
    // column put in after Title would move Added to 7 and shift all that follow.
    return QStringLiteral(
        "Track.id as trackId, Track.idLibrary as trackIdLibrary, Track.idAlbum as trackIdAlbum, "
        "Track.FileName as trackFileName, Track.FilePath as trackFilePath, Track.Title as trackTitle, "
        "Track.Added as trackAdded, Track.Duration as trackDuration, Track.Size as trackSize, "
        "Track.TrackNumber as trackTrackNumber, Track.DiscNumber as trackDiscNumber, Track.BPM as trackBpm, "
        "Track.SampleRate as trackSampleRate, Track.BitsPerSample as trackBitsPerSample, "
        "Track.Active as trackActive, Track.Deleted as trackDeleted, Track.NeedToUpdate as "
        "trackNeedToUpdate, "
        "Track.Modified as trackModified ");
}

QString albumColumns()
{
    // Template holds position 4 although it is not read; without it ReleaseDate would slip from 5
    // to 4.
    return QStringLiteral("Album.id as albumId, Album.idLibrary as libraryId, Album.Name as albumName, "
                          "Album.Path as albumPath, "
                          "Album.Template as albumTemplate, Album.ReleaseDate as albumReleaseDate, "
                          "Album.TracksTotal as albumTracksTotal, Album.DiscsTotal as albumDiscsTotal, "
                          "Album.Year as albumYear, "
                          "Album.Compilation as albumCompilation,Album.Gapless as albumGapless");
}

QString playlistEntryColumns()
{
    // Position 0 is the playlist's id; the entry has no id of its own in this list.
    return QStringLiteral(
        "PlaylistEntry.idPlaylist as playlistEntryIdPlaylist, PlaylistEntry.TypeCode as "
        "playlistEntryTypeCode, "
        "PlaylistEntry.idEntry as playlistEntryIdEntry, PlaylistEntry.OrderKey as playlistEntryOrderKey");
}

QString libraryColumns()
{
    return QStringLiteral(
        "Library.id as libraryId, Library.Name as libraryName, Library.Path as libraryPath, "
        "Library.Active as libraryActive, Library.Deleted as libraryDeleted");
}

QString genreColumns()
{
    // The table is GenreTree but the aliases say genre, so a from clause and a condition on an
    // alias use different words.
    return QStringLiteral(
        "GenreTree.id as genreId, GenreTree.Name as genreName, GenreTree.Template as genreTemplate, "
        "GenreTree.idParent as genreIdParent");
}

QString artistColumns()
{
    // Artist, composer, grouping, conductor, orchestra and instrument share one shape: id at 0,
    // Name at 1, Template at 2. A change to one breaks that likeness.
    return QStringLiteral(
        "Artist.id as artistId, Artist.Name as artistName, Artist.Template as artistTemplate");
}

QString composerColumns()
{
    return QStringLiteral(
        "Composer.id as composerId, Composer.Name as composerName, Composer.Template as composerTemplate");
}

QString groupingColumns()
{
    return QStringLiteral(
        "Grouping.id as groupingId, Grouping.Name as groupingName, Grouping.Template as groupingTemplate");
}

QString conductorColumns()
{
    return QStringLiteral("Conductor.id as conductorId, Conductor.Name as conductorName, Conductor.Template "
                          "as conductorTemplate");
}

QString orchestraColumns()
{
    return QStringLiteral("Orchestra.id as orchestraId, Orchestra.Name as orchestraName, Orchestra.Template "
                          "as orchestraTemplate");
}

QString instrumentColumns()
{
    return QStringLiteral("Instrument.id as instrumentId, Instrument.Name as instrumentName, "
                          "Instrument.Template as instrumentTemplate");
}

QString coverArtColumns()
{
    return QStringLiteral(
        "CoverArt.id as coverArtId, CoverArt.FileName as coverArtFileName, "
        "CoverArt.scaledFileName as coverArtScaledFileName, CoverArt.BmpFileName as coverArtBmpFileName, "
        "CoverArt.idAlbum as coverArtIdAlbum, CoverArt.maxAxisResolution as maxAxisResolution");
}

QString playlistColumns()
{
    // Position 2 is FileName here, where the name lists above have Template.
    return QStringLiteral(
        "Playlist.id as playlistId, Playlist.Name as playlistName, Playlist.FileName as playlistFileName");
}

QString radioColumns()
{
    return QStringLiteral("Radio.id as radioId, Radio.Title as radioTitle, Radio.Url as radioUrl, "
                          "Radio.idGenre as radioIdGenre, "
                          "Radio.Autopopulated as radioAutopopulated");
}

QString radioInfoColumns()
{
    // radioInfoId is the idRadio column, so it holds the id of the radio described. Url appears in
    // Radio too; the prefixes keep radioUrl and radioInfoUrl apart in a join.
    return QStringLiteral(
        "RadioInfo.idRadio as radioInfoId, RadioInfo.MediaFormat as radioInfoMediaFormat, "
        "RadioInfo.SampleRate as radioInfoSampleRate, RadioInfo.Channels as radioInfoChannels, "
        "RadioInfo.Bitrate as radioInfoBitrate, RadioInfo.Name as radioInfoName, "
        "RadioInfo.Description as radioInfoDescription, RadioInfo.Genre as radioInfoGenre, "
        "RadioInfo.Server as radioInfoServer, RadioInfo.Url as radioInfoUrl");
}

QString networkShareColumns()
{
    // Login and Password come with every row, at positions 5 and 6.
    return QStringLiteral(
        "NetworkShare.idLibrary as shareIdLibrary, NetworkShare.ShareType as shareShareType, "
        "NetworkShare.Machine as shareMachine, NetworkShare.Resource as shareResource, "
        "NetworkShare.Path as sharePath, NetworkShare.Login as shareLogin, NetworkShare.Password as "
        "sharePassword");
}
