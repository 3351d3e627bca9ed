#ifndef ZELSCANNEDTAGS_H
#define ZELSCANNEDTAGS_H

#include <QString>
#include <QStringList>

class ZelTag;

// What a scan puts into the library for one file, read from its tags: the
// values a library scanned afresh shows. Where the file gives no value the
// scan makes one up (the "Unknown" artist and genre, the cleaned file name
// as title, the folder's name as album, the first artist as album artist),
// and those made-up values are here too.
class ZelScannedTags
{
public:
    // The name the scan gives a missing artist or genre.
    static const QString unknown;

    // storedTitle is the title the library holds for the file (empty for a
    // file scanned afresh); sameArtist is the server's setting that makes the
    // first artist the album artist of a file that names none.
    ZelScannedTags(ZelTag &tag, const QString &folderPath, const QString &fileName,
        const QString &storedTitle = QString(), bool sameArtist = false);

    QString title;
    // The track's artists in order, at most four; "Unknown" alone for a file
    // that names neither an artist nor an album artist.
    QStringList artists;
    QString albumArtist;
    QString album;
    // The genre ("Unknown" when the file names none) and the sub-genre
    // below it (empty when none): the track is filed under the last.
    QString genre;
    QString subGenre;

    // The genre path the track is filed under, top genre first.
    QStringList genrePath() const;
};

#endif // ZELSCANNEDTAGS_H
