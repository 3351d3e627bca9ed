#ifndef SEEDEDSTORE_H
#define SEEDEDSTORE_H

// What the seeding program (tests/seedstore) writes into a fresh store
// folder's "Corvane.sqlite", for tests that run the real server on a small
// known library. The records are stored in this order into an empty file,
// so their ids are the positions below, counting from 1.
//
//   ServerProgram server;
//   QVERIFY(server.seed());      // before start()
//   QVERIFY(server.start());
//
// Later tests may add records at the end of a list: never reorder them.

#include <QList>
#include <QString>
#include <QStringList>

namespace SeededStore {

// Libraries: "Jazz" (1) and "Rock" (2) live, "Gone" (3) marked deleted.
inline const QStringList liveLibraries { QStringLiteral("Jazz"), QStringLiteral("Rock") };
inline const QString deletedLibrary = QStringLiteral("Gone");

struct Album
{
    QString name;
    int library; // 1 Jazz, 2 Rock
    QString artist;
};

inline const QList<Album> albums {
    { QStringLiteral("Blue Harbour"), 1, QStringLiteral("Mira Olsen Quartet") },
    { QStringLiteral("Night Ferry"), 1, QStringLiteral("Tomas Vell") },
    { QStringLiteral("Loud Orchard"), 2, QStringLiteral("The Pale Rivets") },
};

struct Track
{
    QString title;
    int album; // 1-based index into albums
    int trackNumber;
    unsigned duration; // seconds
};

inline const QList<Track> tracks {
    { QStringLiteral("Low Tide"), 1, 1, 241 },
    { QStringLiteral("Salt Lantern"), 1, 2, 198 },
    { QStringLiteral("Harbour Lights"), 1, 3, 305 },
    { QStringLiteral("Gull Song"), 1, 4, 177 },
    { QStringLiteral("Ferry at Two"), 2, 1, 263 },
    { QStringLiteral("Crossing"), 2, 2, 221 },
    { QStringLiteral("Late Deck"), 2, 3, 289 },
    { QStringLiteral("Rust Bloom"), 3, 1, 184 },
    { QStringLiteral("Orchard Fire"), 3, 2, 203 },
    { QStringLiteral("Pale Static"), 3, 3, 232 },
};

// Genres: "Jazz" with the sub-genre "Cool Jazz" (the Jazz albums' tracks),
// "Rock" (the rest). The composer "Ada Wren" wrote the first album's tracks.
inline const QString genre = QStringLiteral("Jazz");
inline const QString subGenre = QStringLiteral("Cool Jazz");
inline const QString rockGenre = QStringLiteral("Rock");
inline const QString composer = QStringLiteral("Ada Wren");

// One playlist, "Evening Mix": track 1 (type 1), station 1 (type 2) and an
// entry of type 3 naming the playlist itself.
inline const QString playlist = QStringLiteral("Evening Mix");

// Two stations (invented names, addresses on a reserved test domain).
struct Station
{
    QString title;
    QString url;
    QString genre;
};

inline const QList<Station> stations {
    { QStringLiteral("Harbour FM"), QStringLiteral("http://radio.example.invalid/harbour"),
        QStringLiteral("Jazz") },
    { QStringLiteral("Rivet Radio"), QStringLiteral("http://radio.example.invalid/rivet"),
        QStringLiteral("Rock") },
};

// Stored only when the seeding program is given "--long-album N": after
// everything above, the album "Long Player" of library "Jazz" by the artist
// "Endless Quartet", holding N tracks "Part 1" to "Part N", for tests of
// groups larger than a screenful.
inline const QString longAlbumOption = QStringLiteral("--long-album");
inline const QString longAlbum = QStringLiteral("Long Player");
inline const QString longAlbumArtist = QStringLiteral("Endless Quartet");

// Stored only when the seeding program is given "--synthetic N": after
// everything above, N tracks "Track n" on N / 10 albums "Album a" (ten
// tracks each, the last one the rest), the albums taking turns between the
// live libraries, each by an artist "Artist a" of its own, in a genre
// "Genre g" of twenty, and with a cover whose 48-pixel preview is written
// into the store's "covers/" folder. For benchmarks of a large library.
// "--per-album K" after it puts K tracks on each album instead of ten.
inline const QString syntheticOption = QStringLiteral("--synthetic");
inline constexpr int syntheticTracksPerAlbum = 10;
inline const QString perAlbumOption = QStringLiteral("--per-album");

} // namespace SeededStore

#endif // SEEDEDSTORE_H
