#ifndef ZELCATEGORYENTRY_H
#define ZELCATEGORYENTRY_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

class ZelTrackRef;
class ZelRadio;

// One track or radio station in a node of the category tree. Entries are map
// keys, so their order is the order a node lists its content in: by position
// (playlists and the play queue), then kind, then album (its album artist's
// name, empty when it has none, its name and its id, which are the same for
// every entry of one album), then disc, track number, title and id.
class ZelCategoryEntry
{
public:
    enum Kind {
        KindTrack = 1,
        KindRadio = 2,
    };

    ZelCategoryEntry() = default;
    // Position 0, kind 1, with the artists, album, numbers, title and genre
    // path of the track.
    explicit ZelCategoryEntry(const ZelTrackRef &track);
    // Position 0, kind 2, with the station's title, genre name and id.
    explicit ZelCategoryEntry(const ZelRadio &radio);

    bool operator<(const ZelCategoryEntry &other) const;

    // The artists text of a track: the album artist (when named) and the
    // track's named artists, sorted, each once, joined by ", ".
    static QString artistsText(const QString &albumArtist, const QStringList &artistNames);
    // The genres text of a track: its genre path's names joined by spaces.
    static QString genresText(const QStringList &genreNames);

    // The four texts a search reads of every entry come first, next to each
    // other, so a search over a long node reads one or two cache lines of
    // each entry rather than three.
    QString title;
    QString album;
    QString artists;
    QString genres;
    // The name of the album's album artist; empty when it has none.
    QString albumArtist;
    qint64 position = 0;
    int kind = 0;
    int trackNumber = -1;
    int discNumber = -1;
    qint64 albumId = -1;
    qint64 id = -1;
};

#endif // ZELCATEGORYENTRY_H
