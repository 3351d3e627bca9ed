// The four caches against the real server on the seeded store: requests go
// out over the link and the replies come back through the reply executer.

#include "appstoredir.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zelallcoverartscontainer.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytype.h"
#include "zelcommunicationsocketcontroller.h"
#include "zeldbitemsquery.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelsettings.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int WAIT_MS = 30000;

ZelTaskManager *manager()
{
    return ZelTaskManager::instance();
}

struct Caches
{
    ZelPlaylistsContainer playlists;
    ZelRadiosContainer radios;
    ZelAllCoverArtsContainer covers;
    ZelAllTracksContainer tracks { &playlists, &radios, &covers };
};

QList<qint64> idsOf(const QList<ZelTrack> &tracks)
{
    QList<qint64> ids;
    for (const ZelTrack &track : tracks)
        ids.append(track.id);
    return ids;
}

template <typename T> QStringList namesOf(const QList<T> &records)
{
    QStringList names;
    for (const T &record : records)
        names.append(record.Name);
    return names;
}

// The names of the artists in the track's slots, empty slots (id -1) left out.
QStringList artistNames(const ZelFullTrackInfo &info)
{
    QStringList names;
    for (const ZelArtist &artist : info.artists) {
        if (artist.id != -1)
            names.append(artist.Name);
    }
    return names;
}

// What a track's record says, field by field, as text: names in order, with
// the ids and, for genres, the parents that place them.
QMap<QString, QString> fieldsOf(const ZelFullTrackInfo &info)
{
    const auto named
        = [](qint64 id, const QString &name) { return QStringLiteral("%1 #%2").arg(name).arg(id); };
    const auto list = [&](const auto &records) {
        QStringList texts;
        for (const auto &record : records)
            texts.append(named(record.id, record.Name));
        return texts.join(QStringLiteral(", "));
    };
    QMap<QString, QString> fields;
    const ZelTrack &track = info.track;
    fields.insert(QStringLiteral("track"),
        QStringLiteral("%1/%2 %3 s, no %4 disc %5, %6 Hz %7 bit, bpm %8, library %9 album %10")
            .arg(track.FilePath, track.FileName)
            .arg(track.Duration)
            .arg(track.TrackNumber)
            .arg(track.DiscNumber)
            .arg(track.SampleRate)
            .arg(track.BitsPerSample)
            .arg(track.BPM)
            .arg(track.idLibrary)
            .arg(track.idAlbum));
    const ZelAlbum &album = info.album;
    fields.insert(QStringLiteral("album"),
        QStringLiteral("%1 in %2, year %3, tracks %4 discs %5, compilation %6, gapless %7, released %8")
            .arg(named(album.id, album.Name), album.Path)
            .arg(album.Year)
            .arg(album.TracksTotal)
            .arg(album.DiscsTotal)
            .arg(album.Compilation)
            .arg(album.Gapless)
            .arg(album.ReleaseDate.toString(Qt::ISODate)));
    fields.insert(QStringLiteral("library"), named(info.library.id, info.library.Name));
    fields.insert(QStringLiteral("album artist"), named(info.albumArtist.id, info.albumArtist.Name));
    fields.insert(QStringLiteral("artists"), list(info.artists));
    fields.insert(QStringLiteral("composer"), named(info.composer.id, info.composer.Name));
    QStringList genres;
    for (const ZelGenre &genre : info.genres)
        genres.append(QStringLiteral("%1 under #%2").arg(named(genre.id, genre.Name)).arg(genre.idParent));
    fields.insert(QStringLiteral("genres"), genres.join(QStringLiteral(" > ")));
    fields.insert(QStringLiteral("grouping"), named(info.grouping.id, info.grouping.Name));
    fields.insert(QStringLiteral("instruments"), list(info.instruments));
    fields.insert(QStringLiteral("conductor"), named(info.conductor.id, info.conductor.Name));
    fields.insert(QStringLiteral("orchestra"), named(info.orchestra.id, info.orchestra.Name));
    QStringList covers;
    for (const ZelCoverArt &cover : info.coverArts)
        covers.append(
            QStringLiteral("#%1 of album %2: %3").arg(cover.id).arg(cover.idAlbum).arg(cover.FileName));
    fields.insert(QStringLiteral("cover arts"), covers.join(QStringLiteral(", ")));
    return fields;
}

// The Genre and Sub Genre columns of a track's row: the names of the first
// two genres of its path, as the table looks them up.
QStringList genreColumns(ZelAllTracksContainer &cache, qint64 idTrack)
{
    QStringList names;
    for (const qint64 id : cache.getTrackGenrePathIds(idTrack))
        names.append(cache.getGenre(id).Name);
    return names;
}

// Waits until every reply to requests queued so far has been delivered: the
// link answers in order, so a request of its own sent last answers last.
bool settle()
{
    RecordingListener marker;
    manager()->addGetServerVersionTask(marker.listenerId());
    return marker.waitForReplies(1, WAIT_MS);
}

} // namespace

class TestCachesAgainstServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

    // The whole library into the cache, and the id of the seeded track with
    // that title.
    static bool fill(Caches &caches)
    {
        QSignalSpy updated(&caches.tracks, &ZelAllTracksContainer::updateList);
        caches.tracks.refreshData();
        return updated.wait(WAIT_MS);
    }

    static qint64 trackId(ZelAllTracksContainer &cache, const QString &title)
    {
        for (const qint64 id : cache.getTrackIds(-1)) {
            if (cache.getTrack(id).Title == title)
                return id;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        m_server.startOrSkip();
    }

    void cleanupTestCase() { m_server.stop(); }

    void fullListAndLookUps()
    {
        LogCapture log;
        Caches caches;
        ZelAllTracksContainer &cache = caches.tracks;
        QSignalSpy texts(&cache, &ZelAllTracksContainer::setProgressText);
        QSignalSpy updated(&cache, &ZelAllTracksContainer::updateList);
        cache.refreshData();
        QVERIFY(updated.wait(WAIT_MS));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).toInt(), 1);
        QCOMPARE(updated.first().at(1).value<ZelLibrary>().id, qint64(-1));
        QStringList shown;
        for (const QList<QVariant> &text : std::as_const(texts))
            shown.append(text.first().toString());
        QCOMPARE(shown,
            (QStringList {
                "Requesting all tracks from the server", "Track list got. Processing...", QString() }));
        QVERIFY(log.contains(QStringLiteral("Tracks loaded: %1").arg(SeededStore::tracks.size() + 1)));

        const QList<qint64> ids = cache.getTrackIds(-1);
        QCOMPARE(ids.size(), SeededStore::tracks.size());
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
        QVERIFY(!ids.contains(-1));
        QStringList titles;
        for (const qint64 id : ids) {
            titles.append(cache.getTrack(id).Title);
            QCOMPARE(cache.getTrackGenreId(id), qint64(-1));
        }
        for (const SeededStore::Track &track : SeededStore::tracks)
            QVERIFY(titles.contains(track.title));

        // Unknown ids answer default records.
        QCOMPARE(cache.getTrack(9999).id, qint64(-1));
        QCOMPARE(cache.getAlbum(9999).id, qint64(-1));
        QCOMPARE(cache.getTrackAlbumId(9999), qint64(-1));
        QVERIFY(cache.getTrackArtistIds(9999).isEmpty());
        QCOMPARE(cache.getAlbumArtistId(9999), qint64(-1));

        // A track of the first album: its album, artist, composer and genre
        // path, top-level genre first.
        const qint64 lowTide = trackId(cache, QStringLiteral("Low Tide"));
        const ZelFullTrackInfo info = cache.getFullTrackInfo(lowTide);
        QCOMPARE(info.album.Name, SeededStore::albums.first().name);
        QCOMPARE(info.library.Name, SeededStore::liveLibraries.first());
        QCOMPARE(info.albumArtist.Name, SeededStore::albums.first().artist);
        QCOMPARE(artistNames(info), QStringList { SeededStore::albums.first().artist });
        QCOMPARE(info.composer.Name, SeededStore::composer);
        // The path runs from the top-level genre down to the track's own.
        const QList<qint64> path = cache.getTrackGenrePathIds(lowTide);
        QCOMPARE(path.size(), 2);
        QCOMPARE(info.genres.size(), 2);
        // The top-level genre is named too, though no track names it directly.
        QCOMPARE(info.genres.first().id, path.first());
        QCOMPARE(info.genres.first().Name, SeededStore::genre);
        QCOMPARE(info.genres.last().Name, SeededStore::subGenre);
        QCOMPARE(info.genres.last().idParent, path.first());
        QCOMPARE(cache.getAlbumArtistId(info.album.id), info.albumArtist.id);
        QCOMPARE(cache.getTrackIds(info.library.id).size(), 7);

        QCOMPARE(cache.findFullTrackInfoByFile(info.track.FilePath, info.track.FileName).track.id, lowTide);
        QCOMPARE(cache.findFullTrackInfoByFile(info.track.FilePath.toUpper(), info.track.FileName).track.id,
            qint64(-1));
    }

    void libraryLoads()
    {
        LogCapture log;
        Caches caches;
        ZelAllTracksContainer &cache = caches.tracks;
        QVERIFY(fill(caches));
        const QList<qint64> before = cache.getTrackIds(-1);
        const qint64 jazz = cache.getFullTrackInfo(before.first()).library.id;

        QSignalSpy added(&cache, &ZelAllTracksContainer::addTracks);
        QSignalSpy removed(&cache, &ZelAllTracksContainer::removeTracks);
        cache.loadLibrary(jazz);
        QVERIFY(log.contains(QStringLiteral("Load library:%1").arg(jazz)));
        QVERIFY(added.wait(WAIT_MS));
        QCOMPARE(added.first().at(0).value<QList<ZelTrack>>().size(), 7);
        QVERIFY(added.first().at(1).toBool());
        cache.loadLibrary(jazz);
        QVERIFY(QTest::qWaitFor([&] { return added.count() == 2; }, WAIT_MS));
        QCOMPARE(cache.getTrackIds(-1), before);

        // A track removed on the server meanwhile.
        const qint64 gone = trackId(cache, QStringLiteral("Gull Song"));
        ZelFullTrackInfo deleted = cache.getFullTrackInfo(gone);
        deleted.track.Deleted = true;
        RecordingListener removal;
        manager()->addUpdateTracksTask({ deleted }, removal.listenerId());
        QVERIFY(removal.waitForReplies(1, WAIT_MS));
        removed.clear();
        cache.loadLibrary(jazz);
        QVERIFY(QTest::qWaitFor([&] { return added.count() == 3; }, WAIT_MS));
        QCOMPARE(removed.count(), 2);
        QCOMPARE(idsOf(removed.at(1).first().value<QList<ZelTrack>>()), QList<qint64> { gone });
        QCOMPARE(cache.getTrack(gone).id, qint64(-1));
        QVERIFY(!cache.getTrackIds(-1).contains(gone));
        QCOMPARE(cache.getTrackIds(-1).size(), before.size() - 1);
    }

    void editsThroughTheServer()
    {
        Caches caches;
        ZelAllTracksContainer &cache = caches.tracks;
        QVERIFY(fill(caches));
        QSignalSpy removed(&cache, &ZelAllTracksContainer::removeTracks);
        QSignalSpy added(&cache, &ZelAllTracksContainer::addTracks);
        QSignalSpy ended(&cache, &ZelAllTracksContainer::endResetTracks);
        const auto edit = [&](const ZelFullTrackInfo &record) {
            ended.clear();
            removed.clear();
            added.clear();
            manager()->addUpdateTracksTask({ record }, cache.listenerId());
            return ended.wait(WAIT_MS);
        };

        // A new title: out of the views and back in.
        ZelFullTrackInfo record = cache.getFullTrackInfo(trackId(cache, QStringLiteral("Crossing")));
        record.track.Title = QStringLiteral("Crossing Again");
        QVERIFY(edit(record));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(idsOf(added.first().first().value<QList<ZelTrack>>()), QList<qint64> { record.track.id });
        QVERIFY(!added.first().at(1).toBool());
        QCOMPARE(cache.getTrack(record.track.id).Title, QStringLiteral("Crossing Again"));

        // A new BPM is no change of any view.
        record = cache.getFullTrackInfo(record.track.id);
        record.track.BPM = 131;
        QVERIFY(edit(record));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(added.count(), 0);

        // A second artist and a genre below the sub-genre.
        record = cache.getFullTrackInfo(trackId(cache, QStringLiteral("Salt Lantern")));
        record.artists = { record.artists.first(), ZelArtist(-1, QStringLiteral("Guest Horn")) };
        record.genres.append(ZelGenre(-1, record.genres.last().id, QStringLiteral("West Coast")));
        QVERIFY(edit(record));
        QVERIFY(fill(caches));
        const ZelFullTrackInfo stored = cache.getFullTrackInfo(record.track.id);
        QCOMPARE(artistNames(stored), (QStringList { SeededStore::albums.first().artist, "Guest Horn" }));
        // The genres come in the order of the track's path, each below the
        // one before it.
        const QList<qint64> path = cache.getTrackGenrePathIds(record.track.id);
        QCOMPARE(stored.genres.size(), path.size());
        QCOMPARE(path.size(), 3);
        for (int i = 0; i < path.size(); ++i)
            QCOMPARE(stored.genres.at(i).id, path.at(i));
        QStringList genreNames;
        for (const ZelGenre &genre : stored.genres)
            genreNames.append(genre.Name);
        QCOMPARE(genreNames, (QStringList { SeededStore::genre, SeededStore::subGenre, "West Coast" }));
        QCOMPARE(stored.genres.last().idParent, path.at(path.size() - 2));

        // A track the cache does not hold (its library was dropped) is not
        // taken in with the server's answer.
        record = cache.getFullTrackInfo(trackId(cache, QStringLiteral("Rust Bloom")));
        cache.clearData(record.library.id);
        QCOMPARE(cache.getTrack(record.track.id).id, qint64(-1));
        record.track.Title = QStringLiteral("Rust Bloom II");
        QVERIFY(edit(record));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(added.count(), 0);
        QCOMPARE(cache.getTrack(record.track.id).id, qint64(-1));
    }

    // A record taken from the cache and sent back with only its title
    // changed, as the tag clean-up sends it, keeps every other field: on the
    // server, in the cache after the reply, and in a fresh full list.
    void recordRoundTripKeepsTheRest_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *field : { "track", "album", "library", "album artist", "artists", "composer",
                 "genres", "grouping", "instruments", "conductor", "orchestra", "cover arts" })
            QTest::newRow(field) << QString::fromLatin1(field);
    }

    void recordRoundTripKeepsTheRest()
    {
        QFETCH(QString, field);
        Caches caches;
        ZelAllTracksContainer &cache = caches.tracks;
        QVERIFY(fill(caches));
        QSignalSpy ended(&cache, &ZelAllTracksContainer::endResetTracks);
        const auto send = [&](const ZelFullTrackInfo &record) {
            ended.clear();
            manager()->addUpdateTracksTask({ record }, cache.listenerId());
            return ended.wait(WAIT_MS);
        };

        // A Jazz track with every kind of link the seeded store lacks.
        // Earlier rows leave their title on it.
        qint64 id = -1;
        for (const qint64 each : cache.getTrackIds(-1)) {
            if (cache.getTrack(each).Title.startsWith(QStringLiteral("Harbour Lights")))
                id = each;
        }
        QVERIFY(id > 0);
        // The record names every genre of the path: a nameless one would
        // come back as a hole, under which the server files the rest anew.
        QCOMPARE(genreColumns(cache, id), (QStringList { SeededStore::genre, SeededStore::subGenre }));
        ZelFullTrackInfo record = cache.getFullTrackInfo(id);
        record.grouping = ZelGrouping(-1, QStringLiteral("Late Set"));
        record.instruments = { ZelInstrument(-1, QStringLiteral("Tenor Sax")),
            ZelInstrument(-1, QStringLiteral("Double Bass")) };
        record.conductor = ZelConductor(-1, QStringLiteral("Ivo Lind"));
        record.orchestra = ZelOrchestra(-1, QStringLiteral("Harbour Strings"));
        QVERIFY(send(record));
        QVERIFY(fill(caches));
        const ZelFullTrackInfo before = cache.getFullTrackInfo(id);
        QCOMPARE(genreColumns(cache, id), (QStringList { SeededStore::genre, SeededStore::subGenre }));
        QCOMPARE(before.grouping.Name, QStringLiteral("Late Set"));

        record = before;
        record.track.Title = QStringLiteral("Harbour Lights (%1)").arg(field);
        QVERIFY(send(record));
        QCOMPARE(cache.getTrack(id).Title, record.track.Title);
        QCOMPARE(fieldsOf(cache.getFullTrackInfo(id)).value(field), fieldsOf(before).value(field));
        if (field == QLatin1String("genres"))
            QCOMPARE(genreColumns(cache, id), (QStringList { SeededStore::genre, SeededStore::subGenre }));

        // What the server now holds, read afresh.
        Caches fresh;
        QVERIFY(fill(fresh));
        QCOMPARE(fresh.tracks.getTrack(id).Title, record.track.Title);
        QCOMPARE(fieldsOf(fresh.tracks.getFullTrackInfo(id)).value(field), fieldsOf(before).value(field));
        if (field == QLatin1String("genres"))
            QCOMPARE(
                genreColumns(fresh.tracks, id), (QStringList { SeededStore::genre, SeededStore::subGenre }));
    }

    void playlistsFromTheServer()
    {
        Caches caches;
        ZelPlaylistsContainer &playlists = caches.playlists;
        QSignalSpy updated(&playlists, &ZelPlaylistsContainer::updateList);
        playlists.refreshData();
        QVERIFY(updated.wait(WAIT_MS));
        QCOMPARE(updated.first().at(0).toInt(), 3);
        QCOMPARE(namesOf(playlists.playlists()), QStringList { SeededStore::playlist });
        const ZelPlaylist evening = playlists.playlists().first();
        QCOMPARE(evening.entries.size(), 3);
        QCOMPARE(caches.tracks.getPlaylists().size(), 1);
        QCOMPARE(caches.tracks.getPlaylist(evening.id).Name, SeededStore::playlist);

        // The stations of the server under the playlists cache's id.
        updated.clear();
        manager()->addGetDbItemsTask(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), playlists.listenerId());
        QVERIFY(settle());
        QCOMPARE(updated.count(), 0);
        QCOMPARE(namesOf(playlists.playlists()), QStringList { SeededStore::playlist });

        // A new playlist appears with the reply, under the server's id.
        playlists.updatePlaylist(ZelPlaylist(-1, QStringLiteral("Road Trip")), false);
        QCOMPARE(playlists.playlists().size(), 1);
        QVERIFY(updated.wait(WAIT_MS));
        QCOMPARE(namesOf(playlists.playlists()), (QStringList { SeededStore::playlist, "Road Trip" }));
        QVERIFY(playlists.playlists().last().id > 0);

        // Without reply: the copy changes at once, the server stores it.
        ZelPlaylist renamed = evening;
        renamed.Name = QStringLiteral("Late Mix");
        updated.clear();
        playlists.updatePlaylist(renamed, true);
        QCOMPARE(playlists.getPlaylist(evening.id).Name, QStringLiteral("Late Mix"));
        QVERIFY(settle());
        QCOMPARE(updated.count(), 0);
        playlists.refreshData();
        QVERIFY(updated.wait(WAIT_MS));
        QCOMPARE(playlists.getPlaylist(evening.id).Name, QStringLiteral("Late Mix"));

        updated.clear();
        playlists.removePlaylist(playlists.playlists().last().id, false);
        QCOMPARE(playlists.playlists().size(), 2);
        QVERIFY(updated.wait(WAIT_MS));
        QCOMPARE(namesOf(playlists.playlists()), QStringList { "Late Mix" });
    }

    void radiosFromTheServer()
    {
        Caches caches;
        ZelRadiosContainer &radios = caches.radios;
        QSignalSpy updated(&radios, &ZelRadiosContainer::updateList);
        radios.refreshData();
        // The stations, then their stream information.
        QVERIFY(QTest::qWaitFor([&] { return updated.count() == 2; }, WAIT_MS));
        QCOMPARE(updated.first().at(0).toInt(), 4);
        QStringList titles;
        for (const ZelRadio &radio : radios.radios())
            titles.append(radio.Title);
        QCOMPARE(
            titles, (QStringList { SeededStore::stations.at(0).title, SeededStore::stations.at(1).title }));
        const ZelRadio harbour = radios.radios().first();
        QCOMPARE(caches.tracks.getRadio(harbour.id).Url, SeededStore::stations.at(0).url);
        QCOMPARE(caches.tracks.getRadios().size(), 2);
        // Never analysed: no stream information.
        QCOMPARE(radios.getRadioInfo(harbour.id).Bitrate, 0.0);
        QVERIFY(radios.getRadioInfo(harbour.id).Name.isEmpty());

        // An unchanged poll announces nothing and asks for nothing more.
        radios.refreshData();
        QVERIFY(settle());
        QVERIFY(settle());
        QCOMPARE(updated.count(), 2);

        // A removal changes the list with its reply, then the information
        // is asked for again.
        radios.removeRadio(harbour.id);
        QCOMPARE(radios.radios().size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return updated.count() == 4; }, WAIT_MS));
        QCOMPARE(radios.radios().size(), 1);
        QCOMPARE(radios.getRadio(harbour.id).id, qint64(-1));
    }

    // The server takes a track removed from the library out of every
    // playlist; the playlists' copy follows, or the track stayed listed in
    // them, under the old counts, until the program started again. Last: it
    // removes a track of the seeded playlist.
    void playlistsFollowARemovedTrack()
    {
        Caches caches;
        QVERIFY(fill(caches));
        ZelPlaylistsContainer &playlists = caches.playlists;
        QSignalSpy updated(&playlists, &ZelPlaylistsContainer::updateList);
        playlists.refreshData();
        QVERIFY(updated.wait(WAIT_MS));
        QVERIFY(!playlists.playlists().isEmpty());
        const ZelPlaylist before = playlists.playlists().first();
        qint64 listed = -1;
        for (const ZelPlaylistEntry &entry : before.entries) {
            if (entry.typeCode() == 1)
                listed = entry.idEntry();
        }
        QCOMPARE(caches.tracks.getTrack(listed).id, listed);

        // As the track table removes a track from the library.
        ZelFullTrackInfo removed = caches.tracks.getFullTrackInfo(listed);
        removed.track.Deleted = true;
        updated.clear();
        manager()->addUpdateTracksTask({ removed }, caches.tracks.listenerId());
        QVERIFY(updated.wait(WAIT_MS));
        const ZelPlaylist after = playlists.getPlaylist(before.id);
        for (const ZelPlaylistEntry &entry : after.entries)
            QVERIFY(entry.typeCode() != 1 || entry.idEntry() != listed);
        // The copy holds what the server holds now.
        Caches fresh;
        QSignalSpy freshUpdated(&fresh.playlists, &ZelPlaylistsContainer::updateList);
        fresh.playlists.refreshData();
        QVERIFY(freshUpdated.wait(WAIT_MS));
        const auto entries = [](const ZelPlaylist &playlist) {
            QList<QPair<int, qint64>> pairs;
            for (const ZelPlaylistEntry &entry : playlist.entries)
                pairs.append({ entry.typeCode(), entry.idEntry() });
            return pairs;
        };
        QCOMPARE(entries(after), entries(fresh.playlists.getPlaylist(before.id)));
        QVERIFY(entries(before) != entries(after));
    }
};

QTEST_MAIN(TestCachesAgainstServer)
#include "tst_cachesagainstserver.moc"
