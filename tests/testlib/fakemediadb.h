/*
 * Answers the media database's queries from containers that a test fills beforehand. The add
 * helpers return the new id, which the test passes on as the library, album, parent or genre of
 * later records; most links are written straight into the link hashes. Nothing checks that a
 * linked id exists, so a test can also build dangling links, and look-ups then fall back to their
 * defaults. A station's genre and a track's genre path are put together at query time, so they
 * follow later changes to the genres.
 */
#ifndef FAKEMEDIADB_H
#define FAKEMEDIADB_H

#include "zelmediadbinterface.h"
#include "zelrecords.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

// An in-memory ZelMediaDbInterface for tests: records and links live in plain
// public containers, and the add* helpers hand out fresh ids (one counter for
// every kind, so an id of one kind never collides with another). Look-ups
// answer like the real database: a default record, -1 or an empty list when
// nothing is found. Playlists and stations are listed in id order, live
// tracks in id order. Look-ups only read, so several threads may share one
// fake as long as nobody changes it meanwhile.
class FakeMediaDb : public ZelMediaDbInterface
{
public:
    // Records.
    QHash<qint64, ZelLibrary> libraries;
    // A QMap, unlike the hashes around it, because getTrackIds() relies on its ascending key
    // order.
    QMap<qint64, ZelTrack> tracks;
    QHash<qint64, ZelAlbum> albums;
    QHash<qint64, ZelArtist> artists;
    QHash<qint64, ZelComposer> composers;
    QHash<qint64, ZelGrouping> groupings;
    QHash<qint64, ZelConductor> conductors;
    QHash<qint64, ZelOrchestra> orchestras;
    QHash<qint64, ZelInstrument> instruments;
    QHash<qint64, ZelCoverArt> coverArts;
    QHash<qint64, ZelGenre> genres;
    QMap<qint64, ZelPlaylist> playlists;
    // A station's genre is stored as its id only and completed on look-up.
    QMap<qint64, ZelRadio> radios;
    // Keyed by the station's id, not by an id of its own.
    QHash<qint64, ZelRadioInfo> radioInfos;

    // Links. A track's album and library come from its record.
    QHash<qint64, QList<qint64>> trackArtists;
    QHash<qint64, QList<qint64>> trackInstruments;
    QHash<qint64, QList<qint64>> albumCoverArts;
    // The only link hash an add helper fills: addAlbum() does so when given an artist. In the
    // single-valued hashes a missing key means no link, which the getters report as -1.
    QHash<qint64, qint64> albumArtist;
    QHash<qint64, qint64> trackComposer;
    QHash<qint64, qint64> trackConductor;
    QHash<qint64, qint64> trackOrchestra;
    QHash<qint64, qint64> trackGenre;
    QHash<qint64, qint64> trackGrouping;

    // Starts at 1, so neither 0 nor -1 is ever handed out and both stay free to mean "none".
    qint64 nextId = 1;

    // Builders.
    qint64 addLibrary(const QString &name, const QString &path)
    {
        const qint64 id = nextId++;
        libraries.insert(id, ZelLibrary(id, name, path));
        return id;
    }

    qint64 addArtist(const QString &name) { return addNamed(artists, name); }
    qint64 addComposer(const QString &name) { return addNamed(composers, name); }
    qint64 addGrouping(const QString &name) { return addNamed(groupings, name); }
    qint64 addConductor(const QString &name) { return addNamed(conductors, name); }
    qint64 addOrchestra(const QString &name) { return addNamed(orchestras, name); }
    qint64 addInstrument(const QString &name) { return addNamed(instruments, name); }

    qint64 addGenre(const QString &name, qint64 idParent = -1)
    {
        const qint64 id = nextId++;
        // The parent is stored unchecked; the default of -1 makes a top genre, where
        // getTrackGenrePathIds() stops climbing.
        genres.insert(id, ZelGenre(id, idParent, name));
        return id;
    }

    qint64 addAlbum(qint64 idLibrary, const QString &name, const QString &path = QString(),
        bool compilation = false, qint64 idAlbumArtist = -1)
    {
        const qint64 id = nextId++;
        ZelAlbum album(id, idLibrary, name, path);
        album.Compilation = compilation;
        albums.insert(id, album);
        // Without an artist no entry is made, so getAlbumArtistId() falls back to -1.
        if (idAlbumArtist != -1)
            albumArtist.insert(id, idAlbumArtist);
        return id;
    }

    qint64 addTrack(qint64 idLibrary, qint64 idAlbum, const QString &title,
        const QString &filePath = QString(), quint32 trackNumber = 0, quint32 discNumber = 0)
    {
        const qint64 id = nextId++;
        ZelTrack track(id);
        track.idLibrary = idLibrary;
        track.idAlbum = idAlbum;
        track.Title = title;
        track.FilePath = filePath;
        // The file name comes from the title, whatever filePath says: the title "One" gives
        // "One.mp3".
        track.FileName = title + QStringLiteral(".mp3");
        track.TrackNumber = trackNumber;
        track.DiscNumber = discNumber;
        tracks.insert(id, track);
        return id;
    }

    qint64 addRadio(const QString &title, qint64 idGenre = -1, const QString &url = QString())
    {
        const qint64 id = nextId++;
        ZelRadio radio;
        radio.id = id;
        radio.Title = title;
        radio.Url = url;
        // Only the id is set here. Code that reads radios directly sees a genre without its name;
        // getRadio() and getRadios() fill it in.
        radio.genre.id = idGenre;
        radios.insert(id, radio);
        return id;
    }

    qint64 addPlaylist(const QString &name, const QList<ZelPlaylistEntry> &entries = {})
    {
        const qint64 id = nextId++;
        ZelPlaylist playlist(id, name);
        playlist.entries = entries;
        playlists.insert(id, playlist);
        return id;
    }

    // ZelMediaDbInterface.
    ZelLibrary getLibrary(qint64 id) override { return libraries.value(id); }
    ZelTrack getTrack(qint64 id) override { return tracks.value(id); }
    ZelAlbum getAlbum(qint64 id) override { return albums.value(id); }
    // Ids of 0 and below give a default artist even if a test stored a record under such a key;
    // getInstrument() does the same, while the other record look-ups go straight to their
    // container.
    ZelArtist getArtist(qint64 id) override { return id > 0 ? artists.value(id) : ZelArtist(); }
    ZelComposer getComposer(qint64 id) override { return composers.value(id); }
    ZelGrouping getGrouping(qint64 id) override { return groupings.value(id); }
    ZelConductor getConductor(qint64 id) override { return conductors.value(id); }
    ZelOrchestra getOrchestra(qint64 id) override { return orchestras.value(id); }
    ZelInstrument getInstrument(qint64 id) override
    {
        return id > 0 ? instruments.value(id) : ZelInstrument();
    }
    ZelCoverArt getCoverArt(qint64 id) override { return coverArts.value(id); }
    ZelGenre getGenre(qint64 id) override { return genres.value(id); }
    ZelPlaylist getPlaylist(qint64 id) override { return playlists.value(id); }
    ZelRadio getRadio(qint64 id) override { return completeRadio(radios.value(id)); }
    ZelRadioInfo getRadioInfo(qint64 idRadio) override { return radioInfos.value(idRadio); }

    QList<qint64> getTrackArtistIds(qint64 idTrack) override { return trackArtists.value(idTrack); }
    QList<qint64> getTrackInstrumentIds(qint64 idTrack) override { return trackInstruments.value(idTrack); }
    QList<qint64> getAlbumCoverArtIds(qint64 idAlbum) override { return albumCoverArts.value(idAlbum); }
    qint64 getAlbumArtistId(qint64 idAlbum) override { return albumArtist.value(idAlbum, -1); }
    qint64 getTrackComposerId(qint64 idTrack) override { return trackComposer.value(idTrack, -1); }
    qint64 getTrackConductorId(qint64 idTrack) override { return trackConductor.value(idTrack, -1); }
    qint64 getTrackOrchestraId(qint64 idTrack) override { return trackOrchestra.value(idTrack, -1); }
    qint64 getTrackGenreId(qint64 idTrack) override { return trackGenre.value(idTrack, -1); }
    qint64 getTrackGroupingId(qint64 idTrack) override { return trackGrouping.value(idTrack, -1); }
    // An unknown track gives the idAlbum of a default ZelTrack, not a -1 chosen here;
    // getTrackLibraryId() works the same way.
    qint64 getTrackAlbumId(qint64 idTrack) override { return tracks.value(idTrack).idAlbum; }
    qint64 getTrackLibraryId(qint64 idTrack) override { return tracks.value(idTrack).idLibrary; }

    // The live tracks of libraries not marked deleted (a hidden library's
    // tracks stay in the database).
    QList<qint64> getTrackIds(qint64 idLibrary) override
    {
        QList<qint64> ids;
        // std::as_const keeps the loop on the const iterators: the non-const begin() may detach a
        // shared container, which would be a write during a look-up.
        for (const ZelTrack &track : std::as_const(tracks)) {
            // An idLibrary of -1 asks for every library. A track whose library has no record is
            // judged by the Deleted flag of a default ZelLibrary.
            if (!track.Deleted && !libraries.value(track.idLibrary).Deleted
                && (idLibrary == -1 || track.idLibrary == idLibrary))
                ids.append(track.id);
        }
        return ids;
    }

    QList<ZelPlaylist> getPlaylists() override { return playlists.values(); }

    QList<ZelRadio> getRadios() override
    {
        QList<ZelRadio> result;
        for (const ZelRadio &radio : std::as_const(radios))
            result.append(completeRadio(radio));
        return result;
    }

    QList<qint64> getTrackGenrePathIds(qint64 idTrack) override
    {
        QList<qint64> path;
        qint64 id = trackGenre.value(idTrack, -1);
        // Bounded by the number of genres, so a broken parent loop ends.
        while (id != -1 && genres.contains(id) && path.size() <= genres.size()) {
            // Climbs from the track's genre to the top, prepending, so the top genre comes first:
            // with genre 1 the parent of genre 2, a track of genre 2 gives 2, then 1, 2. A parent
            // without a record ends the path. Two genres that are each other's parent give three
            // entries, one of them repeated, before the size check stops the loop.
            path.prepend(id);
            id = genres.value(id).idParent;
        }
        return path;
    }

private:
    // Record needs a constructor taking an id and a name; libraries and genres take more and so
    // have their own helpers. Names are not compared, so adding the same name twice makes two
    // records.
    template <class Record> qint64 addNamed(QHash<qint64, Record> &hash, const QString &name)
    {
        const qint64 id = nextId++;
        hash.insert(id, Record(id, name));
        return id;
    }

    ZelRadio completeRadio(ZelRadio radio)
    {
        // Works on a copy, so the stored station keeps just its genre id. The check leaves the
        // default record of an unknown station alone. A genre id without a record, such as -1, is
        // replaced by a default ZelGenre. For example, with genre 1 "Jazz" and station 2 added
        // with idGenre 1, getRadio(2) carries the name "Jazz".
        if (radio.id > 0)
            radio.genre = getGenre(radio.genre.id);
        return radio;
    }
};

#endif // FAKEMEDIADB_H
