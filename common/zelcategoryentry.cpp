#include "zelcategoryentry.h"

#include "zelrecords.h"
#include "zeltrackref.h"

#include <QStringList>

#include <algorithm>

ZelCategoryEntry::ZelCategoryEntry(const ZelTrackRef &track)
    : kind(KindTrack)
{
    const ZelTrack record = track.track();
    const ZelAlbum albumRecord = track.album();

    albumArtist = track.albumArtist().Name;
    QStringList names;
    const QList<ZelArtist> trackArtists = track.artists();
    for (const ZelArtist &artist : trackArtists)
        names.append(artist.Name);
    artists = artistsText(albumArtist, names);

    album = albumRecord.Name;
    albumId = albumRecord.id;
    trackNumber = int(record.TrackNumber);
    discNumber = int(record.DiscNumber);
    title = record.Title;
    id = record.id;

    QStringList genreNames;
    const QList<ZelGenre> path = track.genres();
    for (const ZelGenre &genre : path)
        genreNames.append(genre.Name);
    genres = genresText(genreNames);
}

QString ZelCategoryEntry::artistsText(const QString &albumArtist, const QStringList &artistNames)
{
    QStringList names;
    if (!albumArtist.isEmpty())
        names.append(albumArtist);
    for (const QString &name : artistNames) {
        if (!name.isEmpty())
            names.append(name);
    }
    names.sort();
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names.join(QStringLiteral(", "));
}

QString ZelCategoryEntry::genresText(const QStringList &genreNames)
{
    return genreNames.join(QLatin1Char(' '));
}

ZelCategoryEntry::ZelCategoryEntry(const ZelRadio &radio)
    : title(radio.Title)
    , genres(radio.genre.Name)
    , kind(KindRadio)
    , id(radio.id)
{ }

bool ZelCategoryEntry::operator<(const ZelCategoryEntry &other) const
{
    if (position != other.position)
        return position < other.position;
    if (kind != other.kind)
        return kind < other.kind;
    // Albums are told apart by what every entry of one album shares: the
    // artists text differs between tracks of one album, and letting it decide
    // between albums made the order intransitive (x < y < z < x), which a map
    // answers with duplicate and misplaced keys. Within one album these are
    // equal and the numbers decide.
    if (albumArtist != other.albumArtist)
        return albumArtist < other.albumArtist;
    if (album != other.album)
        return album < other.album;
    if (albumId != other.albumId)
        return albumId < other.albumId;
    if (discNumber != other.discNumber)
        return discNumber < other.discNumber;
    if (trackNumber != other.trackNumber)
        return trackNumber < other.trackNumber;
    if (title != other.title)
        return title < other.title;
    return id < other.id;
}
