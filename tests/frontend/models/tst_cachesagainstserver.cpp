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
};

QTEST_MAIN(TestCachesAgainstServer)
#include "tst_cachesagainstserver.moc"
