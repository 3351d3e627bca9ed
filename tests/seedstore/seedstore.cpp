// Writes the small known library of tests/testlib/seededstore.h into
// "Corvane.sqlite" of the store folder under $HOME, through the database
// layer as the server stores records. Run it with the HOME (and
// XDG_CONFIG_HOME) the server will get, before the server starts: the
// schema version goes into the settings there.
//
// Exit code 0 when every record was stored.

#include "appstoredir.h"
#include "seededstore.h"
#include "zelmediadb.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTextStream>

#include <cstdio>

namespace {

// Set by check() and never cleared again, so one failed record anywhere in the run decides the
// exit code that main() returns at its end.
bool failed = false;

// A failure is reported and remembered, but the run goes on. One run therefore names every step
// that failed, and the later steps still execute with whatever ids they were given.
void check(bool ok, const QString &what)
{
    if (ok)
        return;
    failed = true;
    QTextStream(stderr) << "seedstore: could not store " << what << '\n';
}

// The large library of SeededStore::syntheticOption.
void storeSyntheticLibrary(ZelMediaDb &db, const QList<qint64> &libraries, int count, int perAlbum)
{
    // The folder name is appended without a separator, so the store path has to end in one for the
    // covers to land in a subfolder.
    const QString covers = appStoreDir() + QStringLiteral("covers/");
    check(QDir().mkpath(covers), covers);
    QList<qint64> genres;
    for (int g = 1; g <= 20; ++g) {
        const ZelGenre genre
            = db.findOrCreateGenre(ZelGenre(-1, -1, QStringLiteral("Genre %1").arg(g)), -1, true);
        check(genre.id > 0, genre.Name);
        genres.append(genre.id);
    }
    // first is the number of tracks already placed and a the album number, from 1. With count 25
    // and perAlbum 10, first takes 0, 10 and 20, giving albums 1 to 3, the last with only 5
    // tracks. perAlbum must be above 0 or the loop would not advance; main() sees to that before
    // calling.
    for (int first = 0, a = 1; first < count; first += perAlbum, ++a) {
        // Albums go round the live libraries in turn. The slot indexes both the ids and the names,
        // which works because main() fills the ids in the order of the names.
        const int slot = (a - 1) % int(libraries.size());
        const QString path
            = QStringLiteral("/music/%1/Album %2").arg(SeededStore::liveLibraries.at(slot).toLower()).arg(a);
        ZelAlbum album(-1, libraries.at(slot), QStringLiteral("Album %1").arg(a), path);
        check(db.updateAlbum(album), album.Name);
        const ZelArtist artist
            = db.findOrCreateArtist(ZelArtist(-1, QStringLiteral("Artist %1").arg(a)), true);
        // The artist is linked only when it has a valid id; either failure is reported under the
        // artist's name.
        check(artist.id > 0 && db.setAlbumArtist(album.id, artist.id), artist.Name);

        QImage preview(48, 48, QImage::Format_RGB32);
        // The hue moves on by 37 degrees per album, so neighbours differ clearly: album 1 gets 37,
        // album 10 gets 370 % 360 = 10. As 37 and 360 share no factor, a hue comes back only after
        // 360 albums.
        preview.fill(QColor::fromHsv((a * 37) % 360, 160, 200));
        const QString scaled = covers + QStringLiteral("album%1_scaled.png").arg(a);
        check(preview.save(scaled), scaled);
        // Only the scaled picture is written to disk; the cover.jpg path is just recorded, and no
        // file is made there.
        ZelCoverArt cover(-1, path + QStringLiteral("/cover.jpg"), scaled, QString(), album.id);
        check(db.insertCoverArt(cover), scaled);

        // n runs on across albums, so titles are unique in the whole synthetic library, while n -
        // first restarts at 1 in each album. Track 11 with 10 per album is number 1 of album 2.
        for (int n = first + 1; n <= qMin(count, first + perAlbum); ++n) {
            ZelTrack track;
            track.idLibrary = album.idLibrary;
            track.idAlbum = album.id;
            track.FilePath = path;
            track.Title = QStringLiteral("Track %1").arg(n);
            track.FileName = track.Title + QStringLiteral(".flac");
            // Lengths range from 120 (n = 240) to 359 (n = 239).
            track.Duration = 120 + unsigned(n % 240);
            track.TrackNumber = quint32(n - first);
            track.DiscNumber = 1;
            track.SampleRate = 44100;
            track.BitsPerSample = 16;
            // The three steps stop at the first failure and share one message. All tracks of an
            // album get the same genre: album 1 takes index 1, "Genre 2", and album 20 wraps to
            // index 0, "Genre 1".
            check(db.updateTrack(track) && db.setTrackArtists(track.id, { artist.id })
                    && db.setTrackGenre(track.id, genres.at(a % genres.size())),
                track.Title);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString store = defaultAppStoreDir();
    if (!QDir().mkpath(store)) {
        QTextStream(stderr) << "seedstore: cannot make " << store << '\n';
        return 1;
    }
    setAppStoreDir(store);

    ZelMediaDb db;
    if (!db.isOpen()) {
        QTextStream(stderr) << "seedstore: cannot open " << ZelMediaDb::databaseFilePath() << '\n';
        return 1;
    }
    // Everything from here on is one transaction, ended by the commit at the bottom; the early
    // returns all lie before it.
    db.beginTransaction();

    QList<qint64> libraries;
    for (const QString &name : SeededStore::liveLibraries) {
        ZelLibrary library(-1, name, QStringLiteral("/music/") + name.toLower());
        check(db.updateLibrary(library), name);
        libraries.append(library.id);
    }
    // This library's id is not added to the list, so no album or track below is put into it.
    ZelLibrary gone(-1, SeededStore::deletedLibrary, QStringLiteral("/music/gone"), false, true);
    check(db.updateLibrary(gone), SeededStore::deletedLibrary);

    const ZelGenre jazz = db.findOrCreateGenre(ZelGenre(-1, -1, SeededStore::genre), -1, true);
    const ZelGenre cool = db.findOrCreateGenre(ZelGenre(-1, jazz.id, SeededStore::subGenre), jazz.id, true);
    const ZelGenre rock = db.findOrCreateGenre(ZelGenre(-1, -1, SeededStore::rockGenre), -1, true);
    check(jazz.id > 0 && cool.id > 0 && rock.id > 0, QStringLiteral("genres"));
    const ZelComposer composer = db.findOrCreateComposer(ZelComposer(-1, SeededStore::composer), true);
    check(composer.id > 0, SeededStore::composer);

    QList<qint64> albums;
    QList<qint64> albumArtists;
    // Library and album numbers in the seed tables count from 1, hence the - 1 at each lookup.
    // albums and albumArtists get one entry per seed album, even when an artist repeats, so the
    // tracks can look both up by the same number.
    for (const SeededStore::Album &each : SeededStore::albums) {
        const QString library = SeededStore::liveLibraries.at(each.library - 1);
        ZelAlbum album(-1, libraries.at(each.library - 1), each.name,
            QStringLiteral("/music/%1/%2").arg(library.toLower(), each.name));
        check(db.updateAlbum(album), each.name);
        const ZelArtist artist = db.findOrCreateArtist(ZelArtist(-1, each.artist), true);
        check(artist.id > 0 && db.setAlbumArtist(album.id, artist.id), each.artist);
        albums.append(album.id);
        albumArtists.append(artist.id);
    }

    QList<qint64> tracks;
    for (const SeededStore::Track &each : SeededStore::tracks) {
        const SeededStore::Album &album = SeededStore::albums.at(each.album - 1);
        const QString library = SeededStore::liveLibraries.at(album.library - 1);
        ZelTrack track;
        track.idLibrary = libraries.at(album.library - 1);
        track.idAlbum = albums.at(each.album - 1);
        track.FilePath = QStringLiteral("/music/%1/%2").arg(library.toLower(), album.name);
        // The number is padded to two digits: track 3 gives "03 " and then the title. The title is
        // filled in last, so a percent sign in it is not taken for a place marker.
        track.FileName
            = QStringLiteral("%1 %2.flac").arg(each.trackNumber, 2, 10, QLatin1Char('0')).arg(each.title);
        track.Title = each.title;
        track.Duration = each.duration;
        track.TrackNumber = quint32(each.trackNumber);
        track.DiscNumber = 1;
        track.SampleRate = 44100;
        track.BitsPerSample = 16;
        check(db.updateTrack(track), each.title);
        tracks.append(track.id);
        check(db.setTrackArtists(track.id, { albumArtists.at(each.album - 1) }), each.title + " artist");
        check(db.setTrackGenre(track.id, album.library == 1 ? cool.id : rock.id), each.title + " genre");
        if (each.album == 1)
            check(db.setTrackComposer(track.id, composer.id), each.title + " composer");
    }

    QList<qint64> stations;
    for (const SeededStore::Station &each : SeededStore::stations) {
        ZelRadio radio;
        radio.Title = each.title;
        radio.Url = each.url;
        radio.genre = ZelGenre(-1, -1, each.genre);
        check(db.updateRadio(radio), each.title);
        stations.append(radio.id);
    }

    ZelPlaylist playlist(-1, SeededStore::playlist);
    check(db.insertPlaylist(playlist), SeededStore::playlist);
    check(db.insertPlaylistEntry(ZelPlaylistEntry(1, tracks.first()), playlist.id, 0),
        QStringLiteral("entry 1"));
    check(db.insertPlaylistEntry(ZelPlaylistEntry(2, stations.first()), playlist.id, 1),
        QStringLiteral("entry 2"));
    // The third entry points at the playlist that holds it, so whoever follows playlist entries
    // recursively meets a cycle here.
    check(
        db.insertPlaylistEntry(ZelPlaylistEntry(3, playlist.id), playlist.id, 2), QStringLiteral("entry 3"));

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype option = arguments.indexOf(SeededStore::longAlbumOption);
    // Index 0 is the program's name and -1 means the option is absent, so only a position above 0
    // counts.
    if (option > 0) {
        // A missing or non-numeric value gives 0. That is reported and makes the exit code 1, yet
        // the album is still stored, without tracks.
        const int count = arguments.value(option + 1).toInt();
        check(count > 0, SeededStore::longAlbumOption);
        const QString path = QStringLiteral("/music/jazz/") + SeededStore::longAlbum;
        ZelAlbum album(-1, libraries.first(), SeededStore::longAlbum, path);
        check(db.updateAlbum(album), SeededStore::longAlbum);
        const ZelArtist artist = db.findOrCreateArtist(ZelArtist(-1, SeededStore::longAlbumArtist), true);
        check(artist.id > 0 && db.setAlbumArtist(album.id, artist.id), SeededStore::longAlbumArtist);
        for (int number = 1; number <= count; ++number) {
            ZelTrack track;
            track.idLibrary = libraries.first();
            track.idAlbum = album.id;
            track.FilePath = path;
            // Both markers take the same padded number: 7 gives "0007 Part 0007.flac", while the
            // title below stays "Part 7".
            track.FileName = QStringLiteral("%1 Part %1.flac").arg(number, 4, 10, QLatin1Char('0'));
            track.Title = QStringLiteral("Part %1").arg(number);
            track.Duration = 60;
            track.TrackNumber = quint32(number);
            track.DiscNumber = 1;
            track.SampleRate = 44100;
            track.BitsPerSample = 16;
            check(db.updateTrack(track) && db.setTrackArtists(track.id, { artist.id })
                    && db.setTrackGenre(track.id, cool.id),
                track.Title);
        }
    }

    const qsizetype synthetic = arguments.indexOf(SeededStore::syntheticOption);
    if (synthetic > 0) {
        const int count = arguments.value(synthetic + 1).toInt();
        check(count > 0, SeededStore::syntheticOption);
        const qsizetype perAlbumAt = arguments.indexOf(SeededStore::perAlbumOption);
        // The default applies only when the option is absent. Given without a usable number it
        // yields 0, which is reported, and the synthetic library is skipped.
        const int perAlbum
            = perAlbumAt > 0 ? arguments.value(perAlbumAt + 1).toInt() : SeededStore::syntheticTracksPerAlbum;
        check(perAlbum > 0, SeededStore::perAlbumOption);
        if (perAlbum > 0)
            storeSyntheticLibrary(db, libraries, count, perAlbum);
    }

    // Records that failed earlier do not prevent the commit: the rest is kept, and the exit code
    // tells the caller that the store is incomplete.
    if (!db.commitTransaction())
        check(false, QStringLiteral("the transaction"));
    return failed ? 1 : 0;
}
