/*
 * Fills the texts for one audio file from its tag, falling back on the file name, stored title,
 * folder or "Unknown" where the tag leaves gaps.
 */
#include "zelscannedtags.h"

#include "titleutils.h"
#include "zeltag.h"

const QString ZelScannedTags::unknown = QStringLiteral("Unknown");

ZelScannedTags::ZelScannedTags(ZelTag &tag, const QString &folderPath, const QString &fileName,
    const QString &storedTitle, bool sameArtist)
{
    title = scannedTitle(tag.title(), storedTitle, fileName);
    for (const QString &name : { tag.artist(), tag.artist2(), tag.artist3(), tag.artist4() }) {
        if (!name.isEmpty())
            artists.append(name);
    }
    // The album artist field, or the artist when the file has none.
    albumArtist = tag.albumArtist();
    if (albumArtist.isEmpty() && artists.isEmpty()) {
        albumArtist = unknown;
        artists.append(unknown);
    } else if (albumArtist.isEmpty() && sameArtist) {
        // The list has a first entry here, as an empty one took the branch above; without
        // sameArtist the album artist stays empty.
        albumArtist = artists.first();
    }
    album = tag.album();
    if (album.isEmpty()) {
        // Skipping empty parts makes "/music/Live/" give "Live"; "/" leaves no part, so the album
        // stays empty.
        const QStringList parts = folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            album = parts.last();
    }
    genre = tag.genre().isEmpty() ? unknown : tag.genre();
    subGenre = tag.subGenre();
}

QStringList ZelScannedTags::genrePath() const
{
    return subGenre.isEmpty() ? QStringList { genre } : QStringList { genre, subGenre };
}
